#pragma once
// The Lua value type "fixed": a full userdata holding the raw 64-bit value of a 32.32 fixed-point
// number. Registered in the states that run custom-system scripts. Arithmetic stays in fixed
// point; mixing with Lua numbers is an argument error.

#include <lua.hpp>

#include <cstdint>

class LuaFixed {
public:
	// The global "fixed" (new, deg2rad) and the registry metatable "fixed".
	static void Register(lua_State *l);
	// The raw value at index; Lua's argument error naming "fixed" for anything else.
	static int64_t *CheckFromLua(lua_State *l, int index);
	static void PushToLua(lua_State *l, int64_t raw);
};
