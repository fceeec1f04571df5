/*
 * Lets scripts fetch star systems from a galaxy and holds the galaxy that paths are resolved in.
 * Lookups go through the sector cache first, because the sector's system list decides which
 * indexes exist, and only then through the star system cache. SetCurrent and GetCurrent work on
 * one shared source, which may be empty.
 */
#include "lua/bindings/LuaGalaxy.h"
#include "lua/LuaUtils.h"

#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "lua/bindings/LuaStarSystem.h"
#include "lua/bindings/LuaSystemPath.h"

template <>
const char *LuaObject<Galaxy>::s_type = "Galaxy";

namespace {
	// Owns a reference for as long as the galaxy is current; the function put into the seam only
	// reads this pointer.
	RefCountedPtr<Galaxy> s_current;

	Galaxy *Self(lua_State *) { return LuaObject<Galaxy>::CheckFromLua(1); }

	int l_get_sector(lua_State *l)
	{
		Galaxy *galaxy = Self(l);
		const SystemPath path(int32_t(kx_lua_check_int32(l, 2)), int32_t(kx_lua_check_int32(l, 3)), int32_t(kx_lua_check_int32(l, 4)));
		RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetCached(path);
		const size_t count = sector->m_systems.size();
		lua_createtable(l, int(count), 0);
		for (size_t i = 0; i < count; ++i) {
			// System indexes count from 0 and Lua lists from 1, so the system with index 0 is
			// found at [1] of the result.
			RefCountedPtr<StarSystem> system = galaxy->GetStarSystemCache()->GetCached(SystemPath(path.sectorX, path.sectorY, path.sectorZ, uint32_t(i)));
			LuaObject<StarSystem>::PushToLua(system.Get());
			lua_rawseti(l, -2, int(i + 1));
		}
		return 1;
	}

	int l_get_star_system(lua_State *l)
	{
		Galaxy *galaxy = Self(l);
		const SystemPath path = *LuaObject<SystemPath>::CheckFromLua(2);
		if (path.IsSectorPath())
			return luaL_error(l, "Galaxy:GetStarSystem() path argument does not refer to a system");
		RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetCached(path.SectorOnly());
		// An index past the end gives nil, while a path without a system is an error. With 3
		// systems, indexes 0 to 2 pass and 3 returns nil. The test comes before the star system
		// cache is asked.
		if (path.systemIndex >= sector->m_systems.size()) {
			lua_pushnil(l);
			return 1;
		}
		RefCountedPtr<StarSystem> system = galaxy->GetStarSystemCache()->GetCached(path.SystemOnly());
		LuaObject<StarSystem>::PushToLua(system.Get());
		return 1;
	}
} // namespace

Seam<Galaxy *()> LuaGalaxy::current { "LuaGalaxy.current", Seams::Game };

void LuaGalaxy::SetCurrent(Galaxy *galaxy)
{
	// Set before the source is filled, so the source gives the new galaxy from its first call.
	s_current.Reset(galaxy);
	if (galaxy)
		current.Fill("LuaGalaxy::SetCurrent", [] { return s_current.Get(); });
	else
		current.Clear();
}

Galaxy *LuaGalaxy::GetCurrent()
{
	// An empty seam is tested for and not called, so callers get null between games.
	return current ? current() : nullptr;
}

float LuaGalaxy::Distance(lua_State *l, Galaxy *galaxy, const SystemPath &a, const SystemPath &b)
{
	// The two references keep both sectors alive while DistanceBetween works on their raw
	// pointers. Both paths may lie in the same sector.
	RefCountedPtr<Sector> sa = galaxy->GetSectorCache()->GetCached(a.SectorOnly());
	RefCountedPtr<Sector> sb = galaxy->GetSectorCache()->GetCached(b.SectorOnly());
	if (a.systemIndex >= sa->m_systems.size() || b.systemIndex >= sb->m_systems.size())
		luaL_error(l, "the path names no system of its sector");
	return Sector::DistanceBetween(sa.Get(), a.systemIndex, sb.Get(), b.systemIndex);
}

template <>
void LuaObject<Galaxy>::RegisterClass()
{
	static const luaL_Reg methods[] = {
		{ "GetSector", l_get_sector },
		{ "GetStarSystem", l_get_star_system },
		{ nullptr, nullptr },
	};
	static const luaL_Reg attrs[] = { { nullptr, nullptr } };
	LuaObjectBase::CreateClass(s_type, nullptr, methods, attrs, nullptr);
}
