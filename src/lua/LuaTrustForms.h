#pragma once
// Functions with a form of their own for untrusted code (a save that may not replace the
// player's, say). The trusted form runs when the caller is trusted (kx_lua_caller_is_trusted),
// the untrusted one otherwise; the object system hands untrusted code the untrusted form itself
// when it looks such a function up, so that what untrusted code holds keeps its limits whoever
// ends up calling it, as with protected functions and io.open.

#include <lua.hpp>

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
