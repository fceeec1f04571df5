/*
 * Gives scripts their methods and attributes on a star system. The Lua functions find their
 * StarSystem at stack index 1 through Self, ask it or the galaxy's caches for the answer and leave
 * one value, or none after exporting or exploring. Lists become Lua arrays counted from 1. Nothing
 * is reachable from scripts until RegisterClass has bound the functions, and there the name
 * ExportToLua gets two implementations, one of them for untrusted scripts. The only state kept
 * between calls is s_exportFiles, which both exports read.
 */
#include "lua/bindings/LuaStarSystem.h"

#include "lua/LuaGameHooks.h"

#include "core/EnumNameTable.h"
#include "filesystem/FileSystem.h"
#include "galaxy/Economy.h"
#include "galaxy/Faction.h"
#include "galaxy/Galaxy.h"
#include "galaxy/Sector.h"
#include "lua/bindings/LuaFaction.h"
#include "lua/bindings/LuaGalaxy.h"
#include "lua/bindings/LuaSystemBody.h"
#include "lua/bindings/LuaSystemPath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

template <>
const char *LuaObject<StarSystem>::s_type = "StarSystem";

namespace {
	// Null stands for FileSystem::userFiles. The pointer is not owned, so a source set here has to
	// outlive the exports made with it.
	FileSystem::FileSourceFS *s_exportFiles = nullptr;

	// The state parameter is unused, as CheckFromLua takes only the stack index. A method's own
	// arguments start at index 2.
	StarSystem *Self(lua_State *) { return LuaObject<StarSystem>::CheckFromLua(1); }

	// Takes lists of raw pointers and of RefCountedPtr alike. lua_rawseti pops the path it stores,
	// so the table is on top again after each round.
	template <typename List>
	int PushPaths(lua_State *l, const List &bodies)
	{
		lua_createtable(l, int(bodies.size()), 0);
		int i = 0;
		for (const auto &b : bodies) {
			LuaObject<SystemPath>::PushToLua(b->GetPath());
			lua_rawseti(l, -2, ++i);
		}
		return 1;
	}

	int l_get_station_paths(lua_State *l) { return PushPaths(l, Self(l)->GetSpaceStations()); }
	int l_get_body_paths(lua_State *l) { return PushPaths(l, Self(l)->GetBodies()); }

	int l_get_body_by_path(lua_State *l)
	{
		StarSystem *s = Self(l);
		const SystemPath *path = LuaObject<SystemPath>::CheckFromLua(2);
		SystemBody *body = s->GetBodyByPath(*path);
		if (!body)
			return luaL_error(l, "StarSystem:GetBodyByPath(): no body %d in %s", int(path->bodyIndex), s->GetName().c_str());
		LuaObject<SystemBody>::PushToLua(body);
		return 1;
	}

	int l_get_stars(lua_State *l)
	{
		const auto &stars = Self(l)->GetStars();
		lua_createtable(l, int(stars.size()), 0);
		int i = 0;
		for (SystemBody *b : stars) {
			LuaObject<SystemBody>::PushToLua(b);
			lua_rawseti(l, -2, ++i);
		}
		return 1;
	}

	int l_get_jumpable(lua_State *l)
	{
		lua_newtable(l);
		int i = 0;
		for (const auto &b : Self(l)->GetBodies())
			if (b->GetSuperType() == SystemBodyType::SUPERTYPE_STAR) {
				LuaObject<SystemBody>::PushToLua(b.Get());
				lua_rawseti(l, -2, ++i);
			}
		return 1;
	}

	int l_get_commodity_base_price_alterations(lua_State *l)
	{
		StarSystem *s = Self(l);
		const Economy::CommodityId id = Economy::GetCommodityIdByName(luaL_checkstring(l, 2));
		// The id indexes the system's trade levels, so 0 and ids at or past their number give 0
		// without a lookup. With 10 levels, ids 1 to 9 are looked up.
		lua_pushnumber(l, id != 0 && id < s->GetNumTradeLevels() ? s->GetTradeLevel(id) : 0);
		return 1;
	}

	int l_is_commodity_legal(lua_State *l)
	{
		StarSystem *s = Self(l);
		const Economy::CommodityId id = Economy::GetCommodityIdByName(luaL_checkstring(l, 2));
		// The tests run left to right, so IsCommodityLegal sees only an id the system has a flag
		// for. Without a flag, or with id 0, the answer is true.
		lua_pushboolean(l, id == 0 || id >= s->GetNumCommodityLegalFlags() || s->IsCommodityLegal(id));
		return 1;
	}

	// Walks the cube of sectors around this system and then measures each system found, since the
	// cube's corners lie beyond the range. The result is in scan order, not sorted by distance,
	// and leaves out the system itself.
	int l_get_nearby_systems(lua_State *l)
	{
		StarSystem *s = Self(l);
		const double range = luaL_checknumber(l, 2);
		// NaN would select every system and an infinite range the whole galaxy, sector by sector.
		if (!std::isfinite(range))
			return luaL_error(l, "StarSystem:GetNearbySystems(): the range must be a finite number");
		// The number of arguments decides, so an explicit nil in third place counts as a filter
		// and fails the type check.
		const bool filter = lua_gettop(l) > 2;
		if (filter)
			luaL_checktype(l, 3, LUA_TFUNCTION);
		Galaxy *galaxy = s->GetGalaxy();
		const SystemPath &here = s->GetPath();
		// DistanceBetween takes a sector and an index into it, so this system's index is checked
		// once before the scan. The reference holds the sector while others are fetched.
		RefCountedPtr<Sector> own = galaxy->GetSectorCache()->GetCached(here.SectorOnly());
		if (!own || here.systemIndex >= own->m_systems.size())
			return luaL_error(l, "StarSystem:GetNearbySystems(): %s is not a system of its sector", s->GetName().c_str());
		// Sector coordinates are 32-bit: a huge range visits up to their ends instead of wrapping.
		const int64_t n = int64_t(std::clamp(std::ceil(range / 8.0), -1.0, 4294967296.0));
		// A range of 10 gives n = 2, so 5 sectors on each axis and 125 in all. A range of -20
		// gives -2, clamped to -1, and the loops start past their end and visit nothing. The
		// counters are 64-bit so that they can step past INT32_MAX and finish.
		auto from = [n](int32_t c) { return std::max<int64_t>(int64_t(c) - n, INT32_MIN); };
		auto to = [n](int32_t c) { return std::min<int64_t>(int64_t(c) + n, INT32_MAX); };
		lua_newtable(l);
		int count = 0;
		for (int64_t x = from(here.sectorX); x <= to(here.sectorX); ++x)
			for (int64_t y = from(here.sectorY); y <= to(here.sectorY); ++y)
				for (int64_t z = from(here.sectorZ); z <= to(here.sectorZ); ++z) {
					const SystemPath sectorPath { int32_t(x), int32_t(y), int32_t(z) };
					RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetCached(sectorPath);
					if (!sector)
						continue;
					for (uint32_t i = 0; i < sector->m_systems.size(); ++i) {
						const SystemPath path(sectorPath.sectorX, sectorPath.sectorY, sectorPath.sectorZ, i);
						if (path.IsSameSystem(here))
							continue;
						if (Sector::DistanceBetween(own.Get(), here.systemIndex, sector.Get(), i) > range)
							continue;
						// Fetched only after the distance test, which needs just the sector data,
						// because a system missing from the cache may have to be generated.
						RefCountedPtr<StarSystem> other = galaxy->GetStarSystemCache()->GetCached(path);
						if (!other)
							continue; // a system that cannot be generated is not reported as nil
						if (filter) {
							// lua_call consumes the function, so a copy is pushed for each system.
							// The answer is popped before going on, which puts the result table
							// back on top for lua_rawseti. Nil and false drop the system; any
							// other value, even 0, keeps it.
							lua_pushvalue(l, 3);
							LuaObject<StarSystem>::PushToLua(other.Get());
							lua_call(l, 1, 1);
							const bool keep = lua_toboolean(l, -1);
							lua_pop(l, 1);
							if (!keep)
								continue;
						}
						LuaObject<StarSystem>::PushToLua(other.Get());
						lua_rawseti(l, -2, ++count);
					}
				}
		return 1;
	}

	int l_distance_to(lua_State *l)
	{
		StarSystem *s = Self(l);
		// Null here means that argument 2 is not a SystemPath; it is then read as a StarSystem,
		// whose path is used.
		const SystemPath *other = LuaObject<SystemPath>::GetFromLua(2);
		if (!other)
			other = &LuaObject<StarSystem>::CheckFromLua(2)->GetPath();
		if (s->GetPath().systemIndex == SystemPath::NONE || other->systemIndex == SystemPath::NONE)
			return luaL_error(l, "Cannot compare non-systemPaths");
		lua_pushnumber(l, LuaGalaxy::Distance(l, s->GetGalaxy(), s->GetPath(), *other));
		return 1;
	}

	// A false return and an exception both end as text in error, raised after the try block so
	// that no Lua error starts inside it. invalid_argument must be caught before exception, its
	// base class, or its message would never be used.
	int l_export_to_lua(lua_State *l)
	{
		StarSystem *s = Self(l);
		FileSystem::FileSourceFS &files = s_exportFiles ? *s_exportFiles : FileSystem::userFiles;
		std::string error;
		try {
			if (!files.MakeDirectory("exported_systems"))
				throw std::runtime_error("could not make the folder exported_systems");
			const std::string name = "exported_systems/" + FileSystem::SanitiseFileName(s->GetName()) + ".lua";
			const std::string full = FileSystem::NormalisePath(FileSystem::JoinPathBelow(files.GetRoot(), name));
			if (!s->ExportToLua(full))
				throw std::runtime_error("could not write " + full);
		} catch (const std::invalid_argument &) {
			error = "could not export system -- name forms an invalid path";
		} catch (const std::exception &e) {
			error = std::string("could not export system: ") + e.what();
		}
		if (!error.empty())
			return luaL_error(l, "%s", error.c_str());
		return 0;
	}

	// Untrusted scripts (mods, the console) export below the scripts' own folder,
	// "scriptfiles/exported_systems", opened folder by folder without following a link and
	// replaced relative to it: a link placed in the user folder's "exported_systems" led their
	// export onto the settings.
	int l_export_to_lua_untrusted(lua_State *l)
	{
		StarSystem *s = Self(l);
		FileSystem::FileSourceFS &files = s_exportFiles ? *s_exportFiles : FileSystem::userFiles;
		std::string error;
		{
			const std::string folderName = std::string(FileSystem::kScriptFilesFolder) + "/exported_systems";
			const std::string name = FileSystem::SanitiseFileName(s->GetName()) + ".lua";
			FileSystem::ConfinedResult why = FileSystem::ConfinedResult::OK;
			const FileSystem::ConfinedFolder folder = FileSystem::ConfinedFolder::Open(files.GetRoot(), folderName, true, &why);
			// errno is saved at once, before the string building below can change it.
			const int reason = errno;
			if (!folder.IsOpen()) {
				error = "could not export system: the folder " + folderName + " could not be made: " + FileSystem::DescribeConfinedResult(why, reason);
			} else {
				FileSystem::AtomicFileWriter out = folder.OpenAtomicWriter(name);
				if (!out.Write(s->ExportToLuaText()) || !out.Commit())
					error = "could not export system: could not write " + folderName + "/" + name + ": " + std::strerror(out.GetError());
			}
			// The message is copied to the Lua stack inside the block and raised after it, so the
			// folder and the writer are already destroyed when control leaves the function.
			if (!error.empty())
				lua_pushlstring(l, error.data(), error.size());
		}
		if (!error.empty())
			return lua_error(l);
		return 0;
	}

	// A numeric string also counts as a time. While a game runs, any other argument 2 is ignored
	// in favour of the game's clock; the type error arises only without a game.
	int l_explore(lua_State *l)
	{
		StarSystem *s = Self(l);
		// Without a time the running game's clock; without a game there is none, so one must be given.
		if (lua_isnumber(l, 2) || !LuaGameHooks::Get().GameRunning())
			s->ExploreSystem(luaL_checknumber(l, 2));
		else
			s->ExploreSystem(LuaGameHooks::Get().GameTime());
		return 0;
	}

	int l_attr_name(lua_State *l)
	{
		lua_pushstring(l, Self(l)->GetName().c_str());
		return 1;
	}

	int l_attr_other_names(lua_State *l)
	{
		const auto &names = Self(l)->GetOtherNames();
		lua_createtable(l, int(names.size()), 0);
		for (size_t i = 0; i < names.size(); ++i) {
			lua_pushstring(l, names[i].c_str());
			lua_rawseti(l, -2, int(i + 1));
		}
		return 1;
	}

	int l_attr_path(lua_State *l)
	{
		LuaObject<SystemPath>::PushToLua(Self(l)->GetPath());
		return 1;
	}

	// The seed is handed over as a signed 32-bit number, so 0xFFFFFFFF reads as -1 in Lua.
	int l_attr_seed(lua_State *l)
	{
		lua_pushinteger(l, lua_Integer(int32_t(Self(l)->GetSeed())));
		return 1;
	}

	int l_attr_lawlessness(lua_State *l)
	{
		lua_pushnumber(l, Self(l)->GetLawlessness().ToDouble());
		return 1;
	}

	int l_attr_population(lua_State *l)
	{
		lua_pushnumber(l, Self(l)->GetTotalPop().ToDouble());
		return 1;
	}

	// A faction whose idx is 0xFFFFFFFF reads as nil, just like no faction, so scripts have one
	// case to test.
	int l_attr_faction(lua_State *l)
	{
		Faction *f = Self(l)->GetFaction();
		if (!f || f->idx == 0xFFFFFFFFu)
			lua_pushnil(l);
		else
			LuaObject<Faction>::PushToLua(f);
		return 1;
	}

	int l_attr_govtype(lua_State *l)
	{
		const char *name = EnumNameTable::GetString("PolitGovType", Self(l)->GetSysPolit());
		if (name)
			lua_pushstring(l, name);
		else
			lua_pushnil(l);
		return 1;
	}

	int l_attr_explored(lua_State *l)
	{
		lua_pushboolean(l, Self(l)->GetExplored() != StarSystem::eUNEXPLORED);
		return 1;
	}

	int l_attr_number_of_stars(lua_State *l)
	{
		lua_pushinteger(l, lua_Integer(Self(l)->GetNumStars()));
		return 1;
	}

	int l_attr_number_of_stations(lua_State *l)
	{
		lua_pushinteger(l, lua_Integer(Self(l)->GetSpaceStations().size()));
		return 1;
	}

	int l_attr_number_of_bodies(lua_State *l)
	{
		lua_pushinteger(l, lua_Integer(Self(l)->GetNumBodies()));
		return 1;
	}

	// The root is looked up again by its own path, so scripts get the same object as from
	// GetBodyByPath. A system without a root gives nil.
	int l_attr_root_system_body(lua_State *l)
	{
		StarSystem *s = Self(l);
		SystemBody *root = s->GetRootBody();
		LuaObject<SystemBody>::PushToLua(root ? s->GetBodyByPath(root->GetPath()) : nullptr);
		return 1;
	}

	int l_attr_short_description(lua_State *l)
	{
		lua_pushstring(l, Self(l)->GetShortDescription().c_str());
		return 1;
	}

	int l_attr_long_description(lua_State *l)
	{
		lua_pushstring(l, Self(l)->GetLongDescription().c_str());
		return 1;
	}

	int l_attr_gov_description(lua_State *l)
	{
		lua_pushstring(l, Polit::GetGovernmentDesc(Self(l)->GetSysPolit()).c_str());
		return 1;
	}

	int l_attr_econ_description(lua_State *l)
	{
		lua_pushstring(l, Polit::GetEconomicDesc(Self(l)->GetSysPolit()).c_str());
		return 1;
	}
} // namespace

void LuaStarSystem::SetExportFiles(FileSystem::FileSourceFS *files)
{
	s_exportFiles = files;
}

template <>
void LuaObject<StarSystem>::RegisterClass()
{
	static const luaL_Reg methods[] = {
		{ "GetStationPaths", l_get_station_paths },
		{ "GetBodyPaths", l_get_body_paths },
		{ "GetBodyByPath", l_get_body_by_path },
		{ "GetStars", l_get_stars },
		{ "GetJumpable", l_get_jumpable },
		{ "GetCommodityBasePriceAlterations", l_get_commodity_base_price_alterations },
		{ "IsCommodityLegal", l_is_commodity_legal },
		{ "GetNearbySystems", l_get_nearby_systems },
		{ "DistanceTo", l_distance_to },
		{ "ExportToLua", l_export_to_lua },
		{ "Explore", l_explore },
		{ nullptr, nullptr },
	};
	static const luaL_Reg attrs[] = {
		{ "name", l_attr_name },
		{ "other_names", l_attr_other_names },
		{ "path", l_attr_path },
		{ "seed", l_attr_seed },
		{ "lawlessness", l_attr_lawlessness },
		{ "population", l_attr_population },
		{ "faction", l_attr_faction },
		{ "govtype", l_attr_govtype },
		{ "explored", l_attr_explored },
		{ "numberOfStars", l_attr_number_of_stars },
		{ "numberOfStations", l_attr_number_of_stations },
		{ "numberOfBodies", l_attr_number_of_bodies },
		{ "rootSystemBody", l_attr_root_system_body },
		{ "shortDescription", l_attr_short_description },
		{ "longDescription", l_attr_long_description },
		{ "govDescription", l_attr_gov_description },
		{ "econDescription", l_attr_econ_description },
		{ nullptr, nullptr },
	};
	// An entry here carries the same name as the one in methods that it stands in for. Like the
	// other tables, it must end with the null pair, which marks its end.
	static const luaL_Reg untrusted[] = {
		{ "ExportToLua", l_export_to_lua_untrusted },
		{ nullptr, nullptr },
	};
	LuaObjectBase::CreateClass(s_type, nullptr, methods, attrs, nullptr, untrusted);
}
