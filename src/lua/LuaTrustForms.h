#pragma once
// Functions with a form of their own for untrusted code (a save that may not replace the
// player's, say). The trusted form runs when the caller is trusted (kx_lua_caller_is_trusted),
// the untrusted one otherwise; the object system hands untrusted code the untrusted form itself
// when it looks such a function up, so that what untrusted code holds keeps its limits whoever
// ends up calling it, as with protected functions and io.open.

#include <lua.hpp>

#include <string>

// Pushes a closure that runs trusted or untrusted by its caller, each guarded as
// kx_lua_push_guarded does under the name.
void kx_lua_push_split(lua_State *l, lua_CFunction trusted, lua_CFunction untrusted, const char *name);
// True when the value at index is a kx_lua_push_split closure.
bool kx_lua_is_split(lua_State *l, int index);
// [ ] -> [the untrusted form of the kx_lua_push_split closure at index]
void kx_lua_push_untrusted_form(lua_State *l, int index);
// Inside a function that a kx_lua_push_guarded closure runs: the name it was pushed with ("?"
// when there is none). One function can so serve several entries and still name the one called.
const char *kx_lua_guarded_name(lua_State *l);

// What untrusted code keeps as its own (saves, settings sections) belongs to its owner: the mod
// whose files it was read from, or the console. A chunk read from a file source is owned by that
// source: its folder (or archive) relative to the user folder ("mods/autosaver"), or its whole
// root when it lies elsewhere; chunks of the user folder itself ("console.lua") count as the
// console, as do the console's lines (noted by the console). Text chunks that nobody noted an
// owner for share the empty owner.
//
// Notes the owner of an untrusted chunk name (kx_lua_load_chunk calls it).
void kx_lua_set_chunk_owner(lua_State *l, const char *chunkName, const std::string &owner);
// The owner of the nearest untrusted Lua function on the call stack, trusted frames (a library
// calling what a script handed it) and C functions skipped; "" when there is none (the engine or
// a coroutine calling a function directly) or it has no owner noted. Owners are not trust: call it only where the caller
// is already known to be untrusted.
std::string kx_lua_caller_owner(lua_State *l);
