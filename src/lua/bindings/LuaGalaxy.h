#pragma once
// The Lua class "Galaxy" (a sector's star systems, a system by path) and the galaxy that scripts
// resolve paths in: the program that loads a galaxy makes it current here.

#include "galaxy/Galaxy.h"
#include "lua/LuaObject.h"

class SystemPath;

template <>
const char *LuaObject<Galaxy>::s_type;
template <>
void LuaObject<Galaxy>::RegisterClass();

namespace LuaGalaxy {
	// Main thread. The galaxy is held while it is current; null clears it.
	void SetCurrent(Galaxy *galaxy);
	Galaxy *GetCurrent();
	// The distance between the systems of two paths of galaxy; a Lua error when either names no
	// system of its sector.
	float Distance(lua_State *l, Galaxy *galaxy, const SystemPath &a, const SystemPath &b);
} // namespace LuaGalaxy
