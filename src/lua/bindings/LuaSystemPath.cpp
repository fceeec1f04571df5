/*
 * Gives scripts path values: the coordinates of a sector with an optional system and body index,
 * which they can build, compare, measure, resolve into star systems and bodies, and save. Paths
 * reach Lua through PushToLua, which looks the value up in a table in the registry and makes a new
 * userdata when it finds no live one. Resolving goes from sector to system to body through the
 * current galaxy, and an index that names nothing is a Lua error. Loading a saved path ends in the
 * same PushToLua, so restored paths share their userdata too.
 */
#include "lua/bindings/LuaSystemPath.h"
#include "lua/LuaUtils.h"

#include "lua/LuaGameHooks.h"

#include "galaxy/Galaxy.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "lua/bindings/LuaGalaxy.h"
#include "lua/bindings/LuaStarSystem.h"
#include "lua/bindings/LuaSystemBody.h"

#include <cstring>
#include <nlohmann/json.hpp>

template <>
const char *LuaObject<SystemPath>::s_type = "SystemPath";

template <>
void LuaObject<SystemPath>::PushToLua(const SystemPath &given)
{
	PushToLua(Lua::manager->GetLuaState(), given);
}

template <>
void LuaObject<SystemPath>::PushToLua(lua_State *l, const SystemPath &given)
{
	// Copied before anything is allocated (a finaliser run there may change the path's owner).
	const SystemPath value = given;
	// Four slots are the deepest this function itself goes, for example [userdata, table, key,
	// userdata] just before the rawset. One value is left on return.
	luaL_checkstack(l, 4, "pushing a SystemPath");
	lua_getfield(l, LUA_REGISTRYINDEX, "SystemPaths");
	// The first push in a Lua state makes the table. A second reference is pushed for lua_setfield
	// to pop, so the table itself stays on the stack for the lookup.
	if (lua_isnil(l, -1)) {
		lua_pop(l, 1);
		lua_newtable(l);
		// Mode "v" makes the values weak: the table alone keeps no userdata alive, and an entry
		// goes when its userdata is collected. With strong values, paths once pushed would pile up
		// in memory.
		lua_createtable(l, 0, 1);
		lua_pushliteral(l, "v");
		lua_setfield(l, -2, "__mode");
		lua_setmetatable(l, -2);
		lua_pushvalue(l, -1);
		lua_setfield(l, LUA_REGISTRYINDEX, "SystemPaths");
	}
	// The key is the raw bytes of the five numbers, 20 in all, so equal paths give equal Lua
	// strings and a difference in one number gives another key. The length is passed along because
	// the bytes may hold zeros.
	const int32_t fields[5] = { value.sectorX, value.sectorY, value.sectorZ, int32_t(value.systemIndex), int32_t(value.bodyIndex) };
	char key[sizeof fields];
	std::memcpy(key, fields, sizeof fields);
	lua_pushlstring(l, key, sizeof key);
	lua_pushvalue(l, -1);
	lua_rawget(l, -3);
	if (!lua_isnil(l, -1)) {
		lua_replace(l, -3); // [found, key]
		lua_pop(l, 1);
		return;
	}
	lua_pop(l, 1); // [table, key]
	auto *wrapper = new (LuaObjectBase::Allocate(l, sizeof(LuaCopyObject<SystemPath>))) LuaCopyObject<SystemPath>(l, value);
	LuaObjectBase::Register(l, wrapper); // [table, key, userdata]
	// A finaliser run by the allocations above may have pushed the same path: that one is it.
	lua_pushvalue(l, -2);
	lua_rawget(l, -4);
	if (!lua_isnil(l, -1)) {
		// The new userdata is dropped and left to the collector. Returning it would give scripts
		// two objects for one path, and == would tell them apart.
		lua_replace(l, -4); // [found, key, userdata]
		lua_pop(l, 2);
		return;
	}
	lua_pop(l, 1);
	lua_pushvalue(l, -1);
	// The lower userdata is the return value; the upper one is the value that lua_rawset pops
	// together with the key. The last pop removes the table.
	lua_insert(l, -4); // [userdata, table, key, userdata]
	lua_rawset(l, -3);
	lua_pop(l, 1);
}

namespace {
	SystemPath *Self(lua_State *) { return LuaObject<SystemPath>::CheckFromLua(1); }

	// The galaxy that paths are resolved in; a Lua error when none is loaded.
	Galaxy *CurrentGalaxy(lua_State *l)
	{
		Galaxy *galaxy = LuaGalaxy::GetCurrent();
		if (!galaxy)
			luaL_error(l, "no galaxy is loaded");
		return galaxy;
	}

	// The number of arguments decides how deep the path goes: New(1, 2, 3) names a sector, New(1,
	// 2, 3, 0) the system with index 0 in it. An explicit nil counts as an argument and goes to
	// the integer check.
	int l_new(lua_State *l)
	{
		const int32_t x = int32_t(kx_lua_check_int32(l, 1)), y = int32_t(kx_lua_check_int32(l, 2)), z = int32_t(kx_lua_check_int32(l, 3));
		SystemPath path(x, y, z);
		// While a game runs, indices must name a system and a body of the game's galaxy (negative
		// ones, taken as unsigned, fail too); without one nothing is checked.
		const bool check = LuaGameHooks::Get().GameRunning();
		if (lua_gettop(l) > 3) {
			path.systemIndex = uint32_t(kx_lua_check_int32(l, 4));
			if (check) {
				// Comes before the body check, which asks the cache for this system and needs it
				// to exist. In a sector of 4 systems 0 to 3 pass; -1 becomes 4294967295 and fails.
				RefCountedPtr<Sector> sector = CurrentGalaxy(l)->GetSectorCache()->GetCached(path.SectorOnly());
				if (path.systemIndex >= sector->m_systems.size())
					return luaL_error(l, "System %d in sector <%d,%d,%d> does not exist", int(path.systemIndex), x, y, z);
			}
		}
		if (lua_gettop(l) > 4) {
			path.bodyIndex = uint32_t(kx_lua_check_int32(l, 5));
			if (check) {
				RefCountedPtr<StarSystem> system = CurrentGalaxy(l)->GetStarSystemCache()->GetCached(path.SystemOnly());
				if (path.bodyIndex >= system->GetNumBodies())
					return luaL_error(l, "Body %d in system <%d,%d,%d : %d ('%s')> does not exist", int(path.bodyIndex), x, y,
						z, int(path.systemIndex), system->GetName().c_str());
			}
		}
		LuaObject<SystemPath>::PushToLua(path);
		return 1;
	}

	int l_is_same_system(lua_State *l)
	{
		const SystemPath *a = Self(l), *b = LuaObject<SystemPath>::CheckFromLua(2);
		// A path without a system is an error here, not a plain false, so that a script notices it
		// has passed a sector.
		if (a->systemIndex == SystemPath::NONE)
			return luaL_error(l, "SystemPath:IsSameSystem() self argument does not refer to a system");
		if (b->systemIndex == SystemPath::NONE)
			return luaL_error(l, "SystemPath:IsSameSystem() argument #1 does not refer to a system");
		lua_pushboolean(l, a->IsSameSystem(*b));
		return 1;
	}

	int l_is_same_sector(lua_State *l)
	{
		lua_pushboolean(l, Self(l)->IsSameSector(*LuaObject<SystemPath>::CheckFromLua(2)));
		return 1;
	}

	int l_system_only(lua_State *l)
	{
		const SystemPath *p = Self(l);
		if (p->systemIndex == SystemPath::NONE)
			return luaL_error(l, "SystemPath:SystemOnly() self argument does not refer to a system");
		LuaObject<SystemPath>::PushToLua(p->SystemOnly());
		return 1;
	}

	// Needs no check, unlike SystemOnly, because a path of any depth has a sector.
	int l_sector_only(lua_State *l)
	{
		LuaObject<SystemPath>::PushToLua(Self(l)->SectorOnly());
		return 1;
	}

	int l_distance_to(lua_State *l)
	{
		const SystemPath *a = Self(l);
		// Argument 2 may be a path or a star system. GetFromLua gives null for a value that is no
		// path, and CheckFromLua then raises the error if it is no star system either.
		const SystemPath *b = LuaObject<SystemPath>::GetFromLua(2);
		if (!b)
			b = &LuaObject<StarSystem>::CheckFromLua(2)->GetPath();
		if (a->systemIndex == SystemPath::NONE)
			return luaL_error(l, "SystemPath:DistanceTo() self argument does not refer to a system");
		if (b->systemIndex == SystemPath::NONE)
			return luaL_error(l, "SystemPath:DistanceTo() argument #1 does not refer to a system");
		lua_pushnumber(l, LuaGalaxy::Distance(l, CurrentGalaxy(l), *a, *b));
		return 1;
	}

	// The sector is asked first because it knows how many systems there are; the system cache is
	// reached only with an index below that count. Callers turn sector paths away beforehand with
	// an error text of their own.
	RefCountedPtr<StarSystem> SystemAt(lua_State *l, const SystemPath &path)
	{
		Galaxy *galaxy = CurrentGalaxy(l);
		RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetCached(path.SectorOnly());
		if (path.systemIndex >= sector->m_systems.size())
			luaL_error(l, "System %d in sector <%d,%d,%d> does not exist", int(path.systemIndex), path.sectorX, path.sectorY, path.sectorZ);
		return galaxy->GetStarSystemCache()->GetCached(path.SystemOnly());
	}

	int l_get_star_system(lua_State *l)
	{
		const SystemPath path = *Self(l);
		if (path.IsSectorPath())
			return luaL_error(l, "SystemPath:GetStarSystem() self argument does not refer to a system");
		RefCountedPtr<StarSystem> system = SystemAt(l, path);
		LuaObject<StarSystem>::PushToLua(system.Get());
		return 1;
	}

	int l_get_system_body(lua_State *l)
	{
		const SystemPath path = *Self(l);
		if (path.IsSectorPath())
			return luaL_error(l, "Path <%d,%d,%d> does not name a system or body", path.sectorX, path.sectorY, path.sectorZ);
		RefCountedPtr<StarSystem> system = SystemAt(l, path);
		// Tested only after the system is found, since the error text uses its name. The local
		// reference holds the system until the body has been pushed.
		if (path.bodyIndex == SystemPath::NONE)
			return luaL_error(l, "Path <%d,%d,%d : %d ('%s')> does not name a body", path.sectorX, path.sectorY, path.sectorZ,
				int(path.systemIndex), system->GetName().c_str());
		SystemBody *body = system->GetBodyByPath(path);
		if (!body)
			return luaL_error(l, "Body %d in system <%d,%d,%d : %d ('%s')> does not exist", int(path.bodyIndex), path.sectorX,
				path.sectorY, path.sectorZ, int(path.systemIndex), system->GetName().c_str());
		LuaObject<SystemBody>::PushToLua(body);
		return 1;
	}

	int l_is_system_path(lua_State *l)
	{
		lua_pushboolean(l, Self(l)->IsSystemPath());
		return 1;
	}

	int l_is_sector_path(lua_State *l)
	{
		lua_pushboolean(l, Self(l)->IsSectorPath());
		return 1;
	}

	int l_is_body_path(lua_State *l)
	{
		lua_pushboolean(l, Self(l)->IsBodyPath());
		return 1;
	}

	int l_parse_string(lua_State *l)
	{
		const char *text = luaL_checkstring(l, 1);
		SystemPath path;
		try {
			path = SystemPath::Parse(text);
		} catch (const SystemPath::ParseFailure &) {
			// Text that does not parse gives no result, which a script reads as nil, and raises no
			// error.
			return 0;
		}
		// A system or body index in the text is dropped: the result is a sector path.
		LuaObject<SystemPath>::PushToLua(path.SectorOnly());
		return 1;
	}

	// Scripts see NONE as nil, so an absent index cannot be taken for a number, while index 0
	// stays 0.
	int Index(lua_State *l, uint32_t index)
	{
		if (index == SystemPath::NONE)
			lua_pushnil(l);
		else
			lua_pushinteger(l, lua_Integer(int32_t(index)));
		return 1;
	}

	int l_attr_sector_x(lua_State *l)
	{
		lua_pushinteger(l, Self(l)->sectorX);
		return 1;
	}
	int l_attr_sector_y(lua_State *l)
	{
		lua_pushinteger(l, Self(l)->sectorY);
		return 1;
	}
	int l_attr_sector_z(lua_State *l)
	{
		lua_pushinteger(l, Self(l)->sectorZ);
		return 1;
	}
	int l_attr_system_index(lua_State *l) { return Index(l, Self(l)->systemIndex); }
	int l_attr_body_index(lua_State *l) { return Index(l, Self(l)->bodyIndex); }

	// The deepest part present picks the form: sector 1,-2,3 with system 4 and body 5 gives
	// "<1,-2,3 : 4, 5>", without the body "<1,-2,3 : 4>".
	int l_path_tostring(lua_State *l)
	{
		const SystemPath *p = Self(l);
		if (p->bodyIndex != SystemPath::NONE)
			lua_pushfstring(l, "<%d,%d,%d : %d, %d>", p->sectorX, p->sectorY, p->sectorZ, int(p->systemIndex), int(p->bodyIndex));
		else if (p->systemIndex != SystemPath::NONE)
			lua_pushfstring(l, "<%d,%d,%d : %d>", p->sectorX, p->sectorY, p->sectorZ, int(p->systemIndex));
		else
			lua_pushfstring(l, "<%d,%d,%d>", p->sectorX, p->sectorY, p->sectorZ);
		return 1;
	}

	bool Serialize(lua_State *l, Json &out)
	{
		const SystemPath *p = LuaObject<SystemPath>::GetFromLua(-1);
		if (!p)
			return false;
		out = Json::array({ p->sectorX, p->sectorY, p->sectorZ, p->systemIndex, p->bodyIndex });
		return true;
	}

	// All elements are checked before the push, so a false result leaves the Lua stack as it was.
	bool Deserialize(lua_State *, const Json &in)
	{
		if (!in.is_array() || in.size() < 3 || in.size() > 5)
			return false;
		// Indices left out of the array stay at -1, which the casts in the push turn into
		// 4294967295.
		int32_t v[5] = { 0, 0, 0, -1, -1 };
		for (size_t i = 0; i < in.size(); ++i) {
			if (!in[i].is_number_integer())
				return false;
			// Unsigned numbers are narrowed through uint32_t, so a saved index of 4294967295
			// becomes -1 here and 4294967295 again in the push. A negative coordinate such as -2
			// takes the signed branch.
			v[i] = in[i].is_number_unsigned() ? int32_t(uint32_t(in[i].get<uint64_t>())) : int32_t(in[i].get<int64_t>());
		}
		LuaObject<SystemPath>::PushToLua(SystemPath(v[0], v[1], v[2], uint32_t(v[3]), uint32_t(v[4])));
		return true;
	}
} // namespace

template <>
void LuaObject<SystemPath>::RegisterClass()
{
	// New and ParseString take plain arguments from position 1; the others expect the path there,
	// as a colon call supplies it.
	static const luaL_Reg methods[] = {
		{ "New", l_new },
		{ "IsSameSystem", l_is_same_system },
		{ "IsSameSector", l_is_same_sector },
		{ "SystemOnly", l_system_only },
		{ "SectorOnly", l_sector_only },
		{ "DistanceTo", l_distance_to },
		{ "GetStarSystem", l_get_star_system },
		{ "GetSystemBody", l_get_system_body },
		{ "IsSystemPath", l_is_system_path },
		{ "IsSectorPath", l_is_sector_path },
		{ "IsBodyPath", l_is_body_path },
		{ "ParseString", l_parse_string },
		{ nullptr, nullptr },
	};
	static const luaL_Reg attrs[] = {
		{ "sectorX", l_attr_sector_x },
		{ "sectorY", l_attr_sector_y },
		{ "sectorZ", l_attr_sector_z },
		{ "systemIndex", l_attr_system_index },
		{ "bodyIndex", l_attr_body_index },
		{ nullptr, nullptr },
	};
	static const luaL_Reg meta[] = {
		{ "__tostring", l_path_tostring },
		{ nullptr, nullptr },
	};
	LuaObjectBase::CreateClass(s_type, nullptr, methods, attrs, meta);
	// The two functions must keep the same order of numbers, because loading goes by position
	// alone.
	LuaObjectBase::RegisterSerializer(s_type, Serialize, Deserialize);
}
