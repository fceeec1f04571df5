/*
 * Turns the calls of a faction script into a Faction object and hands it to a FactionsDatabase.
 * l_new wraps a Builder in a Lua userdata; the setters fetch it through Check, write to its
 * faction and leave the builder as their result. The database comes from a pointer that Register
 * keeps in the Lua registry, so Register has to run before a script builds anything. A homeworld
 * given without a system index is searched for at once, through the sector and star system caches
 * of the database's galaxy.
 */
#include "galaxy/LuaFactionBuilder.h"
#include "lua/LuaUtils.h"

#include "galaxy/Economy.h"
#include "galaxy/FactionsDatabase.h"
#include "galaxy/Galaxy.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "lua/LuaConstants.h"

#include <map>
#include <memory>

namespace {
	constexpr const char *TypeName = "Faction";

	struct Builder {
		// Owned by the builder until registered is set, by the database after that; null once l_gc
		// has run.
		Faction *faction;
		bool registered;
		// Set when no homeworld was found. Nothing clears it, so a later homeworld call does not
		// make the faction addable again.
		bool skip;
	};

	// A missing registry entry reads as null here, as does a null database passed to Register;
	// both raise the Lua error, so callers need no null check.
	FactionsDatabase *DatabaseOf(lua_State *l)
	{
		lua_getfield(l, LUA_REGISTRYINDEX, "KxFactionsDatabase");
		auto *db = static_cast<FactionsDatabase *>(lua_touserdata(l, -1));
		lua_pop(l, 1);
		if (!db)
			luaL_error(l, "factions can only be built while the factions are loaded");
		return db;
	}

	// A builder whose finaliser has run (a script finaliser later in the same cycle may still hold
	// it) has no faction left to build.
	Builder *Check(lua_State *l, int index = 1)
	{
		auto *b = static_cast<Builder *>(luaL_checkudata(l, index, TypeName));
		if (!b->faction)
			luaL_error(l, "Object is no longer valid");
		return b;
	}

	int l_new(lua_State *l)
	{
		const char *name = luaL_checkstring(l, 2);
		// Looked up only for its error, before anything is allocated.
		FactionsDatabase *db = DatabaseOf(l);
		(void)db;
		auto *b = static_cast<Builder *>(lua_newuserdata(l, sizeof(Builder)));
		// The fields are set before the metatable, because l_gc may read them from then on. If
		// creating the Faction throws, l_gc finds null, and deleting null does nothing.
		b->faction = nullptr;
		b->registered = false;
		b->skip = false;
		luaL_setmetatable(l, TypeName);
		b->faction = new Faction();
		b->faction->name = name;
		return 1;
	}

	template <std::string Faction::*Field>
	int l_string(lua_State *l)
	{
		Builder *b = Check(l);
		b->faction->*Field = luaL_checkstring(l, 2);
		// Drops the arguments so that the builder is on top and becomes the result, which lets
		// script calls chain.
		lua_settop(l, 1);
		return 1;
	}

	template <double Faction::*Field>
	int l_number(lua_State *l)
	{
		Builder *b = Check(l);
		b->faction->*Field = luaL_checknumber(l, 2);
		lua_settop(l, 1);
		return 1;
	}

	int l_govtype_weight(lua_State *l)
	{
		Builder *b = Check(l);
		const char *gov = luaL_checkstring(l, 2);
		const lua_Integer weight = kx_lua_check_int32(l, 3);
		const int type = LuaConstants::GetConstant(l, "PolitGovType", gov);
		// Accepts the values 2 to 16, so neither GOV_INVALID nor GOV_NONE can be given a weight.
		if (type < GOV_EARTHCOLONIAL || type > GOV_DISORDER)
			return luaL_error(l, "government type out of range: Faction{%s}:govtype_weight('%s', %d)",
				b->faction->name.c_str(), gov, int(weight));
		if (weight < 0)
			return luaL_error(l, "weight must be a positive integer: Faction{%s}:govtype_weight('%s', %d)",
				b->faction->name.c_str(), gov, int(weight));
		b->faction->govtypeWeights.emplace_back(PolitGovType(type), int32_t(weight));
		// Must stay the sum of the weights in the list; a repeated type adds another entry and
		// counts again.
		b->faction->govtypeWeightsTotal += int32_t(weight);
		lua_settop(l, 1);
		return 1;
	}

	// The first system of sector (x, y, z), walking the sectors from there, that has space
	// stations; the body index is the parent carrying the most of them. systemIndex stays
	// NONE when the walk reaches an axis plane or the edge of the galaxy.
	void FindHomeworld(Galaxy *galaxy, int32_t &x, int32_t &y, int32_t &z, uint32_t &systemIndex, uint32_t &bodyIndex, int step)
	{
		for (int k = 0; systemIndex == SystemPath::NONE; ++k) {
			// A start on an axis plane ends the walk before any sector is read, whichever way it
			// was to go.
			if (x == 0 || y == 0 || z == 0 || x == 90 || x == -90 || y == 90 || y == -90 || z == 90 || z == -90)
				return;
			RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetCached(SystemPath(x, y, z));
			for (const Sector::System &rec : sector->m_systems) {
				RefCountedPtr<StarSystem> sys = galaxy->GetStarSystemCache()->GetCached(rec.GetPath());
				if (sys->GetSpaceStations().empty())
					continue;
				// Counts stations per parent. The strict comparison below lets the first parent in
				// path order win a tie, and body 0 stands when no station has a parent.
				std::map<SystemPath, int, SystemPath::LessFull> perParent;
				for (const SystemBody *station : sys->GetSpaceStations())
					if (station->GetParent())
						++perParent[station->GetParent()->GetPath()];
				int most = 0;
				bodyIndex = 0;
				for (const auto &[path, count] : perParent)
					if (count > most) {
						most = count;
						bodyIndex = path.bodyIndex;
					}
				systemIndex = rec.idx;
				return;
			}
			// The axes take turns, x then y then z. Step +1 leads away from the axis planes and -1
			// towards them: from (3, -2, 5), +1 visits (4, -2, 5), (4, -3, 5), (4, -3, 6), while
			// -1 visits (2, -2, 5), (2, -1, 5), (2, -1, 4).
			int32_t &axis = k % 3 == 0 ? x : k % 3 == 1 ? y
														: z;
			axis += axis < 0 ? -step : step;
		}
	}

	int l_homeworld(lua_State *l)
	{
		Builder *b = Check(l);
		const int32_t x = int32_t(kx_lua_check_int32(l, 2));
		const int32_t y = int32_t(kx_lua_check_int32(l, 3));
		const int32_t z = int32_t(kx_lua_check_int32(l, 4));
		const lua_Integer si = kx_lua_check_int32(l, 5);
		const lua_Integer bi = kx_lua_check_int32(l, 6);
		Faction *f = b->faction;
		f->hasHomeworld = true;
		// A negative system index asks for the search, which also replaces a body index the script
		// gave if it finds a system.
		uint32_t systemIndex = si >= 0 ? uint32_t(si) : SystemPath::NONE;
		uint32_t bodyIndex = bi >= 0 ? uint32_t(bi) : SystemPath::NONE;
		int32_t hx = x, hy = y, hz = z;
		if (systemIndex == SystemPath::NONE) {
			Galaxy *galaxy = DatabaseOf(l)->GetGalaxy();
			FindHomeworld(galaxy, hx, hy, hz, systemIndex, bodyIndex, +1);
			if (systemIndex == SystemPath::NONE) {
				// The outward walk has moved the coordinates, so the inward one starts again from
				// the script's sector.
				hx = x, hy = y, hz = z;
				FindHomeworld(galaxy, hx, hy, hz, systemIndex, bodyIndex, -1);
			}
			// With both walks fruitless the script carries on without an error, but
			// l_add_to_factions will add nothing and l_gc will delete the faction.
			if (systemIndex == SystemPath::NONE)
				b->skip = true;
		}
		f->homeworld = SystemPath(hx, hy, hz, systemIndex, bodyIndex);
		lua_settop(l, 1);
		return 1;
	}

	int l_illegal_goods_probability(lua_State *l)
	{
		Builder *b = Check(l);
		const char *name = luaL_checkstring(l, 2);
		const lua_Integer probability = kx_lua_check_int32(l, 3);
		if (probability < 0 || probability > 100)
			return luaL_error(l, "argument (probability 0-100) out of range: Faction{%s}:IllegalGoodsProbability('%s', %d)",
				b->faction->name.c_str(), name, int(probability));
		const Economy::CommodityId id = Economy::GetCommodityIdByName(name);
		if (id == 0)
			return luaL_error(l, "Faction[%s]: Invalid commodity name %s passed to IllegalGoodsProbability.",
				b->faction->name.c_str(), name);
		// A second call for the same commodity replaces the first probability.
		b->faction->illegalGoodsProbabilities[id] = uint32_t(probability);
		lua_settop(l, 1);
		return 1;
	}

	// Truncates and keeps the low eight bits: 0.5 gives 127, 1.0 gives 255, and 1.5 gives 382,
	// hence 126. The step through int64_t keeps negative input defined, as converting a negative
	// float straight to an unsigned type is not.
	uint8_t Channel(double v) { return uint8_t(uint32_t(int64_t(float(v) * 255.0f))); }

	int l_colour(lua_State *l)
	{
		Builder *b = Check(l);
		const double r = luaL_checknumber(l, 2), g = luaL_checknumber(l, 3), bl = luaL_checknumber(l, 4);
		b->faction->colour = Color(Channel(r), Channel(g), Channel(bl), 255);
		lua_settop(l, 1);
		return 1;
	}

	int l_claim(lua_State *l)
	{
		Builder *b = Check(l);
		const int32_t x = int32_t(kx_lua_check_int32(l, 2));
		const int32_t y = int32_t(kx_lua_check_int32(l, 3));
		const int32_t z = int32_t(kx_lua_check_int32(l, 4));
		// When left out, the index is stored as the unsigned form of -99, 4294967197.
		const int32_t index = int32_t(kx_lua_opt_int32(l, 5, -99));
		b->faction->claims.emplace_back(x, y, z, uint32_t(index));
		lua_settop(l, 1);
		return 1;
	}

	int l_add_to_factions(lua_State *l)
	{
		Builder *b = Check(l);
		if (b->skip)
			return 0;
		if (b->registered)
			return luaL_error(l, "faction '%s' already added\n", b->faction->name.c_str());
		FactionsDatabase *db = DatabaseOf(l);
		Faction *f = b->faction;
		// Defaults apply only when the script set no probability at all; a single entry switches
		// them off for all goods. A default legality of 0.75 becomes a probability of 25.
		if (f->illegalGoodsProbabilities.empty())
			for (const Economy::CommodityInfo &c : Economy::GetCommodities())
				if (c.defaultLegality < fixed::FromInt(1))
					f->illegalGoodsProbabilities[c.id] = uint32_t(((fixed::FromInt(1) - c.defaultLegality) * 100).ToInt32());
		// Set before the handover, so that l_gc leaves the faction alone even if AddFaction throws
		// and the unique_ptr deletes it.
		b->registered = true;
		db->AddFaction(std::unique_ptr<Faction>(f));
		return 0;
	}

	int l_gc(lua_State *l)
	{
		// Does not use Check, which would raise an error on a builder already finalised.
		auto *b = static_cast<Builder *>(luaL_checkudata(l, 1, TypeName));
		if (!b->registered)
			delete b->faction;
		b->faction = nullptr;
		return 0;
	}

	const luaL_Reg Methods[] = {
		{ "new", l_new },
		{ "description_short", l_string<&Faction::description_short> },
		{ "description", l_string<&Faction::description> },
		{ "govtype_weight", l_govtype_weight },
		{ "homeworld", l_homeworld },
		{ "foundingDate", l_number<&Faction::foundingDate> },
		{ "expansionRate", l_number<&Faction::expansionRate> },
		{ "military_name", l_string<&Faction::military_name> },
		{ "police_name", l_string<&Faction::police_name> },
		{ "police_ship", l_string<&Faction::police_ship> },
		{ "illegal_goods_probability", l_illegal_goods_probability },
		{ "colour", l_colour },
		{ "add_to_factions", l_add_to_factions },
		{ "claim", l_claim },
		{ "__gc", l_gc },
		{ nullptr, nullptr },
	};
} // namespace

void LuaFactionBuilder::Register(lua_State *l, FactionsDatabase *database)
{
	// Only the pointer is stored, so the database must outlive its use by scripts.
	lua_pushlightuserdata(l, database);
	lua_setfield(l, LUA_REGISTRYINDEX, "KxFactionsDatabase");
	luaL_newmetatable(l, TypeName);
	luaL_setfuncs(l, Methods, 0);
	// The metatable is its own __index and also the global, so one table serves both Faction:new
	// and the methods of a builder.
	lua_pushvalue(l, -1);
	lua_setfield(l, -2, "__index");
	lua_setglobal(l, TypeName);
}
