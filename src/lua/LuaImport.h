#pragma once
// Scripts load one another by module name: require "ui.widgets.button" runs ui/widgets/button.lua
// (or .../button/init.lua, at the top of the game data or below "libs/") once per state and hands
// back what it returned. A name that no file provides is looked up in the registry table
// "CoreImports", where the engine publishes its modules and classes.
//
// Registry tables of each state: "Imports" (file path -> the file's value), "ImportPaths" (module
// name -> file path) and "CoreImports".

#include <string>

struct lua_State;

// Resolves name. True with the module pushed, or false with the error text pushed; raises no Lua
// error of its own (a failing module file ends the program). A module that is imported again
// while its file is still running fails, naming the module.
bool kx_lua_import_core(lua_State *l, const std::string &name);
// kx_lua_import_core that logs a failure at Info (nothing pushed) and pops the module when
// popResult is set.
bool kx_lua_import(lua_State *l, const std::string &name, bool popResult = false);
// Imports every module file below the module folder, breadth first; failures are logged.
void kx_lua_import_recursive(lua_State *l, const std::string &folder);
// The dotted module name of the file chunk running at level ("" for chunks not from a file).
std::string kx_lua_get_caller_module_prefix(lua_State *l, int level = 1);
// Pushes CoreImports, walks (creating) the tables of every component of name but the last and
// leaves that table and, above it, the last component. False when name has no component (the
// table CoreImports is left pushed alone).
bool kx_lua_split_table_path(lua_State *l, const std::string &name);
// Opener of the "package" library for luaL_requiref; also sets the globals require and import.
int kx_lua_open_import(lua_State *l);

// Slash path to dotted module name: the components before each "/" joined by "." (the text after the
// last "/" is ignored, empty components are skipped); empty when a component holds a ".".
std::string kx_lua_path_to_module(const std::string &path);
