#pragma once
// The Lua class "Galaxy" (a sector's star systems, a system by path) and the galaxy that scripts
// resolve paths in: the seam LuaGalaxy::current, which the game fills at start-up with the running
// game's galaxy (null between games).

#include "core/Seam.h"
#include "galaxy/Galaxy.h"
#include "lua/LuaObject.h"

class SystemPath;

template <>
const char *LuaObject<Galaxy>::s_type;
template <>
void LuaObject<Galaxy>::RegisterClass();

namespace LuaGalaxy {
	// The source of the galaxy scripts resolve paths in; it may give null (no game runs).
	extern Seam<Galaxy *()> current;
	// Main thread. Fills the source with one galaxy, held while it is current; null empties it.
	void SetCurrent(Galaxy *galaxy);
	// What the source gives; null when it is empty.
	Galaxy *GetCurrent();
	// The distance between the systems of two paths of galaxy; a Lua error when either names no
	// system of its sector.
	float Distance(lua_State *l, Galaxy *galaxy, const SystemPath &a, const SystemPath &b);
} // namespace LuaGalaxy
