#pragma once
// Texts that show where a script failed and with what values: tracebacks, stack dumps with the
// parameters and locals of every level, one-line dumps of values, and warnings with the call
// stack. They only read the state; everything runs on the main thread.
//
// A chunk is shown by its label: the file path without the "@[T] " or "@" prefix of file chunks,
// Lua's short source for anything else.

#include <string>

struct lua_State;
struct lua_Debug;

// "stack traceback:\n" and one line "\t{label}:{line} in {function}\n" per level from level up.
// Of a deep stack only the first 12 and the last 10 levels are shown, with "\t...\n" between.
std::string kx_lua_traceback(lua_State *l, int level);
// "stack dump:\n" and per level its position, function, parameters, variable arguments and locals;
// deep stacks are cut as in kx_lua_traceback.
std::string kx_lua_dumpstack(lua_State *l, int level);
// One value as text. Tables are shown with their entries (30 or more as "{ ... }"); recordIndex,
// when above 0, is the stack index of a table that notes the tables already shown, which then
// show as "[R]". Nesting deeper than a fixed limit shows as "{ ... }", so a table that holds itself
// ends even without a record table.
std::string kx_lua_dump_value(lua_State *l, int index, int depth = 0, int recordIndex = 0);
// Logs the dump of the value at index at Info.
void kx_lua_log_value(lua_State *l, int index);
// Logs "Lua Warning: " and the printf-style message (cut to 1023 characters), then one line per
// level of the Lua call stack.
void kx_lua_warn(lua_State *l, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The label of a chunk (needs the "S" fields of ar).
std::string kx_lua_chunk_label(const lua_Debug &ar);
// The text of the value at index for messages: strings and numbers as they are, anything else as
// "(error object is a <type> value)". Never raises an error.
std::string kx_lua_error_text(lua_State *l, int index);
