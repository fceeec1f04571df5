// Custom systems written as Lua scripts: the two builder classes "CustomSystem" and
// "CustomSystemBody", the state the scripts run in and the running of the scripts.

#include "core/InternedString.h"
#include "core/Log.h"
#include "core/Random.h"
#include "filesystem/FileSystem.h"
#include "galaxy/CustomSystemsDatabase.h"
#include "galaxy/Faction.h"
#include "galaxy/FactionsDatabase.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/StarSystemGenerator.h"
#include "lua/LuaConstants.h"
#include "lua/LuaDiagnostics.h"
#include "lua/LuaFixed.h"
#include "lua/LuaUtils.h"
#include "lua/LuaVector.h"

#include <climits>
#include <cmath>
#include <stdexcept>

namespace {
	using BT = SystemBodyType;

	// Set while LoadLuaScripts or LoadSystemFromLuaScript runs scripts, and null outside those
	// runs. The builder functions are handed only a lua_State, so this is how they reach the
	// database and its galaxy.
	CustomSystemsDatabase *s_running = nullptr;

	const char SystemType[] = "CustomSystem";
	const char BodyType[] = "CustomSystemBody";

	// A userdata holds one pointer: the record while the script owns it, null once it moved on
	// (a body into its system, a system into the database).
	template <typename T>
	T **Slot(lua_State *l, int index, const char *type)
	{
		return static_cast<T **>(luaL_checkudata(l, index, type));
	}

	// Takes the record from argument 1, the object before the colon in a script's call. luaL_error
	// does not return, so callers get a non-null pointer; a setter or a second add_to_sector on a
	// system already added ends in the error.
	CustomSystem *Sys(lua_State *l)
	{
		CustomSystem *cs = *Slot<CustomSystem>(l, 1, SystemType);
		if (!cs)
			luaL_error(l, "this custom system was already added to its sector");
		return cs;
	}

	CustomSystemBody *Body(lua_State *l, int index = 1)
	{
		CustomSystemBody *b = *Slot<CustomSystemBody>(l, index, BodyType);
		if (!b)
			luaL_error(l, "this custom system body already belongs to a system");
		return b;
	}

	// Accepts a fixed userdata, taken over through its raw value, or a plain Lua number, converted
	// from double. A numeric string is refused, because lua_type reports it as a string.
	fixed CheckFixed(lua_State *l, int index)
	{
		switch (lua_type(l, index)) {
		case LUA_TUSERDATA:
			return fixed::FromRaw(*LuaFixed::CheckFromLua(l, index));
		case LUA_TNUMBER:
			return fixed::FromDouble(lua_tonumber(l, index));
		default:
			luaL_error(l, "Bad datatype. Expected fixed or float, got %s", luaL_typename(l, index));
			return fixed();
		}
	}

	bool IsStar(int type) { return type >= BT::TYPE_STAR_MIN && type <= BT::TYPE_STAR_MAX; }

	// ---- CustomSystem

	int l_csys_new(lua_State *l)
	{
		const char *name = luaL_checkstring(l, 2);
		luaL_checktype(l, 3, LUA_TTABLE);
		auto cs = std::make_unique<CustomSystem>();
		cs->name = name;
		int n = 0;
		// Reads up to four star type names. The list ends at the first nil or gravpoint, so two
		// stars followed by nothing leave numStars at 2, and an empty list leaves it at 0.
		for (int i = 1; i <= 4; ++i) {
			lua_rawgeti(l, 3, i);
			const int type = lua_type(l, -1);
			if (type == LUA_TNIL) {
				lua_pop(l, 1);
				break;
			}
			if (type != LUA_TSTRING)
				return luaL_error(l, "system star %d is not a string constant", i);
			const int value = LuaConstants::GetConstantFromArg(l, "BodyType", -1);
			lua_pop(l, 1);
			if (value == BT::TYPE_GRAVPOINT)
				break;
			if (!IsStar(value))
				return luaL_error(l, "system star %d does not have a valid star type", i);
			cs->primaryType[n++] = BT::BodyType(value);
		}
		cs->numStars = n;
		// The userdata is allocated while cs still owns the record, and the pointer is in the slot
		// before the metatable is set, because from then on l_csys_gc may read it.
		CustomSystem **slot = static_cast<CustomSystem **>(lua_newuserdata(l, sizeof(CustomSystem *)));
		*slot = cs.release();
		luaL_setmetatable(l, SystemType);
		return 1;
	}

	int l_csys_seed(lua_State *l)
	{
		CustomSystem *cs = Sys(l);
		cs->seed = kx_lua_check_uint32(l, 2);
		// A seed of 0 counts as none: FillRandomValues then draws one from the system's name and
		// sector.
		cs->wantRandSeed = cs->seed == 0;
		// Cutting the stack to argument 1 returns the system itself, which lets a script chain its
		// calls. The other setters end the same way.
		lua_settop(l, 1);
		return 1;
	}

	int l_csys_explored(lua_State *l)
	{
		CustomSystem *cs = Sys(l);
		cs->explored = lua_toboolean(l, 2);
		cs->wantRandExplored = false;
		lua_settop(l, 1);
		return 1;
	}

	int l_csys_short_desc(lua_State *l)
	{
		Sys(l)->shortDesc = luaL_checkstring(l, 2);
		lua_settop(l, 1);
		return 1;
	}

	int l_csys_long_desc(lua_State *l)
	{
		Sys(l)->longDesc = luaL_checkstring(l, 2);
		lua_settop(l, 1);
		return 1;
	}

	int l_csys_faction(lua_State *l)
	{
		CustomSystem *cs = Sys(l);
		const std::string name = luaL_checkstring(l, 2);
		Galaxy *galaxy = s_running ? s_running->GetGalaxy() : nullptr;
		// A system with a faction name but no faction may still be on the waiting list under that
		// name. It is taken off before the name changes, as the withdrawal needs the old name.
		if (cs->faction == nullptr && !cs->factionName.empty() && galaxy)
			galaxy->GetFactions()->WithdrawWaitingSystem(cs, cs->factionName);
		cs->factionName = name;
		cs->faction = nullptr;
		if (galaxy) {
			FactionsDatabase *factions = galaxy->GetFactions();
			// Once the factions are loaded the name must resolve now, and GetNoFaction is the
			// answer for an unknown one. Before that, the raw pointer is registered to wait, which
			// is why l_csys_gc withdraws a system before deleting it.
			if (factions->IsLoaded()) {
				Faction *f = factions->GetFactionByName(name);
				if (f == factions->GetNoFaction())
					return luaL_argerror(l, 2, "Faction not found");
				cs->faction = f;
			} else {
				factions->RegisterWaitingSystem(cs, name);
			}
		}
		lua_settop(l, 1);
		return 1;
	}

	int l_csys_govtype(lua_State *l)
	{
		Sys(l)->govType = PolitGovType(LuaConstants::GetConstantFromArg(l, "PolitGovType", 2));
		lua_settop(l, 1);
		return 1;
	}

	int l_csys_lawlessness(lua_State *l)
	{
		CustomSystem *cs = Sys(l);
		cs->lawlessness = CheckFixed(l, 2);
		cs->wantRandLawlessness = false;
		lua_settop(l, 1);
		return 1;
	}

	// Counts the body itself and all levels below it. The recursion is bounded because
	// ReadHierarchy refuses trees deeper than kMaxCustomBodyDepth.
	int CountStars(const CustomSystemBody *b)
	{
		int n = IsStar(b->bodyData.type) ? 1 : 0;
		for (const auto &c : b->children)
			n += CountStars(c.get());
		return n;
	}

	// Reads the sequence at index: each body is taken from its userdata, followed by an optional
	// table of its own children, and appended to parent. depth is the parent's level, the root's
	// being 1. A body belongs to its parent before its children are read, so that a Lua error on
	// the way leaves every body taken so far in the tree that the root's userdata frees.
	void ReadHierarchy(lua_State *l, int index, CustomSystemBody *parent, const CustomSystemBody *root, int depth)
	{
		// For { a, { b, c }, d } the parent gets a and d, and a gets b and c. The sequence ends at
		// the first nil, and a table with no body before it is an error.
		luaL_checktype(l, index, LUA_TTABLE);
		luaL_checkstack(l, 4, "custom system hierarchy too deep");
		lua_rawgeti(l, index, 1);
		const bool empty = lua_isnil(l, -1);
		lua_pop(l, 1);
		if (!empty && depth >= kMaxCustomBodyDepth)
			luaL_error(l, "the bodies below '%s' are nested deeper than %d levels", parent->bodyData.name.c_str(), kMaxCustomBodyDepth);
		int i = 1;
		lua_rawgeti(l, index, i);
		while (!lua_isnil(l, -1)) {
			CustomSystemBody **slot = static_cast<CustomSystemBody **>(luaL_testudata(l, -1, BodyType));
			if (!slot)
				luaL_error(l, "element %d of the hierarchy of '%s' is not a CustomSystemBody", i, parent->bodyData.name.c_str());
			// The root's own slot stays filled while its tree is read, so it needs the extra
			// comparison: without it the root could become its own descendant and the tree a
			// cycle.
			if (!*slot || *slot == root)
				luaL_error(l, "element %d of the hierarchy of '%s' already belongs to a system", i, parent->bodyData.name.c_str());
			CustomSystemBody *body = *slot;
			*slot = nullptr;
			parent->children.emplace_back(body);
			lua_pop(l, 1);
			lua_rawgeti(l, index, ++i);
			// Several tables in a row all add children to the same body. The nested table is on
			// top of the stack, and lua_gettop turns that into an absolute index that stays valid
			// while the recursion pushes more.
			while (lua_istable(l, -1)) {
				ReadHierarchy(l, lua_gettop(l), body, root, depth + 1);
				lua_pop(l, 1);
				lua_rawgeti(l, index, ++i);
			}
		}
		lua_pop(l, 1);
	}

	int l_csys_bodies(lua_State *l)
	{
		CustomSystem *cs = Sys(l);
		CustomSystemBody *root = Body(l, 2);
		luaL_checktype(l, 3, LUA_TTABLE);
		if (cs->sBody)
			return luaL_error(l, "the bodies of system %s are already set", cs->name.c_str());
		if (root->bodyData.type > BT::TYPE_STAR_MAX)
			return luaL_error(l, "first body does not have a valid star type");
		if (root->bodyData.type != cs->primaryType[0] && root->bodyData.type != BT::TYPE_GRAVPOINT)
			return luaL_error(l, "first body type does not match the system's primary star type");
		ReadHierarchy(l, 3, root, root, 1);
		// The tree changes owner only after it was read in full. Until then the root's userdata
		// frees it; from here on the system does, also when the star count below raises an error.
		cs->sBody.reset(root);
		*Slot<CustomSystemBody>(l, 2, BodyType) = nullptr;
		const int stars = CountStars(root);
		if (stars != cs->numStars)
			return luaL_error(l, "expected %d star(s) in system %s, but found %d (did you forget star types in CustomSystem:new?)",
				cs->numStars, cs->name.c_str(), stars);
		lua_settop(l, 1);
		return 1;
	}

	int l_csys_other_names(lua_State *l)
	{
		CustomSystem *cs = Sys(l);
		cs->otherNames.clear();
		if (lua_istable(l, 2)) {
			lua_pushnil(l);
			while (lua_next(l, 2)) {
				const int type = lua_type(l, -1);
				if (type == LUA_TSTRING || type == LUA_TNUMBER) {
					lua_pushvalue(l, -1); // tostring would change the key that lua_next reads
					cs->otherNames.emplace_back(lua_tostring(l, -1));
					lua_pop(l, 1);
				}
				lua_pop(l, 1);
			}
		}
		lua_settop(l, 1);
		return 1;
	}

	// The checks of a body tree. Faults that would make the system unusable are Lua errors (the
	// system is not added), the rest only log.
	void SanityChecks(lua_State *l, CustomSystemBody *b)
	{
		SystemBodyData &d = b->bodyData;
		const bool special = d.type == BT::TYPE_GRAVPOINT || d.type == BT::TYPE_STARPORT_ORBITAL ||
			d.type == BT::TYPE_STARPORT_SURFACE;
		if (d.name.empty())
			luaL_error(l, "custom system body with name not set!");
		if (!special) {
			if (d.radius <= fixed() && d.mass <= fixed())
				luaL_error(l, "custom system body '%s' with both radius ans mass left undefined!", d.name.c_str());
			if (d.radius <= fixed())
				Log::LogPrintf(Log::Severity::Info, "Warning: 'radius' is %f for body '%s'\n", d.radius.ToDouble(), d.name);
			if (d.mass <= fixed())
				Log::LogPrintf(Log::Severity::Info, "Warning: 'mass' is %f for body '%s'\n", d.mass.ToDouble(), d.name);
			if (d.averageTemp <= 0)
				Log::LogPrintf(Log::Severity::Info, "Warning: 'averageTemp' is %i for body '%s'\n", d.averageTemp, d.name);
		}
		if (d.type == BT::TYPE_STAR_S_BH || d.type == BT::TYPE_STAR_IM_BH || d.type == BT::TYPE_STAR_SM_BH) {
			// For a mass of 10 this is 2 * 10 * 1474.957 / 6.955e8, about 4.24e-5. A smaller
			// radius, such as 0, is raised to it.
			const double r = 2.0 * d.mass.ToDouble() * 1474.9565530666664 / 6.955e8;
			if (d.radius.ToDouble() < r) {
				Log::LogPrintf(Log::Severity::Info, "Warning: Blackhole radius defaulted to Schwarzschild radius (%f Sol radii)\n", r);
				d.radius = fixed::FromDouble(r);
			}
		}
		for (const auto &c : b->children)
			SanityChecks(l, c.get());
	}

	// A fixed value in [-1, 1): three draws as fractions, times 2/3, minus one.
	fixed Triangle(Random &rng)
	{
		// Three draws of 0.25 sum to 0.75, times 2/3 is 0.5, minus one gives -0.5. Values near 0
		// are more likely than those near the ends.
		const fixed sum = rng.Fixed() + rng.Fixed() + rng.Fixed();
		return sum * fixed::FromRaw(0xAAAAAAAA) - fixed::FromInt(1);
	}

	fixed TwoPiTimes(double unit) { return fixed::FromDouble(unit * 2.0 * M_PI); }

	// Works through the tree from the top down with one random stream passed along. The order of
	// the draws is part of the result: an added, removed or moved draw can change the values of
	// later bodies.
	void FillBody(CustomSystem *cs, CustomSystemBody *b, Random &rng)
	{
		SystemBodyData &d = b->bodyData;
		if (b->wantRandSeed)
			d.seed = rng.Int32();
		// With 32 fraction bits the factor is 1.225, so a density of 2 given by the script is
		// stored as 2.45. Zero stays zero, which the gas giant test below takes as not given.
		if (d.atmosDensity != fixed())
			d.atmosDensity = d.atmosDensity * fixed::FromRaw(0x139999999);
		const bool gasGiant = d.type == BT::TYPE_PLANET_GAS_GIANT && d.atmosDensity == fixed();
		const bool rings = b->ringStatus == CustomSystemBody::WANT_RANDOM_RINGS || b->ringStatus == CustomSystemBody::WANT_RINGS;
		// The stream is reseeded from the body's seed and the sector only if something has to be
		// drawn, which is why the seed is settled first. Otherwise the stream simply runs on to
		// the next body.
		if (b->wantRandOffset || b->wantRandPhase || b->wantRandArgPeriapsis || gasGiant || rings) {
			const uint32_t words[5] = { d.seed, uint32_t(cs->sectorX), uint32_t(cs->sectorY), uint32_t(cs->sectorZ), UNIVERSE_SEED };
			rng.Seed(words, 5);
			if (b->wantRandOffset)
				d.orbitalOffset = TwoPiTimes(rng.Double());
			if (b->wantRandPhase)
				d.orbitalPhase = TwoPiTimes(rng.Double());
			if (b->wantRandArgPeriapsis)
				d.argOfPeriapsis = TwoPiTimes(rng.Double());
			if (rings)
				StarSystemLegacyGeneratorBase::MakeRings(d, b->ringStatus == CustomSystemBody::WANT_RINGS);
			if (gasGiant) {
				// This is |1.05 + 8 * t| for t in [-1, 1), so t = -0.5 gives |-2.95| = 2.95. The
				// oxidizing value is drawn second and lies between 0 and 0.3.
				d.atmosDensity = (fixed::FromRaw(0x10CCCCCCC) + fixed::FromInt(8) * Triangle(rng)).Abs();
				d.atmosOxidizing = fixed::FromRaw(0x4CCCCCCC) * Triangle(rng).Abs();
			}
		}
		for (const auto &c : b->children)
			FillBody(cs, c.get(), rng);
	}

	// A drawn system seed depends on nothing but the name, the sector and UNIVERSE_SEED, so the
	// same system gets the same seed on every run. The sector must therefore be set before the
	// call.
	void FillRandomValues(CustomSystem *cs)
	{
		uint32_t words[5] = { 0, uint32_t(cs->sectorX), uint32_t(cs->sectorY), uint32_t(cs->sectorZ), UNIVERSE_SEED };
		Random rng(UNIVERSE_SEED);
		if (cs->wantRandSeed) {
			words[0] = InternedString::Hash(cs->name.data(), cs->name.size()); // FNV-1a
			rng.Seed(words, 5);
			cs->seed = rng.Int32();
			cs->wantRandSeed = false;
		}
		if (cs->sBody)
			FillBody(cs, cs->sBody.get(), rng);
	}

	int l_csys_add_to_sector(lua_State *l)
	{
		CustomSystem *cs = Sys(l);
		const lua_Integer x = kx_lua_check_int32(l, 2), y = kx_lua_check_int32(l, 3), z = kx_lua_check_int32(l, 4);
		const vector3d pos = *LuaVector::CheckFromLua(l, 5);
		if (!s_running)
			return luaL_error(l, "no custom-system database is loading");
		for (const lua_Integer c : { x, y, z })
			if (c < INT32_MIN || c > INT32_MAX)
				return luaL_error(l, "sector coordinate %s of system %s does not fit 32 bits", std::to_string(c).c_str(), cs->name.c_str());
		// Sector units: 0 to 1 along each axis.
		for (const double c : { pos.x, pos.y, pos.z })
			if (!std::isfinite(c) || c < 0.0 || c > 1.0)
				return luaL_error(l, "position %f of system %s is outside its sector (0 to 1)", c, cs->name.c_str());
		// This runs before the slot is emptied, so an error here leaves the system with its
		// userdata, which frees it. A system without bodies skips the checks.
		if (cs->sBody)
			SanityChecks(l, cs->sBody.get());
		cs->sectorX = int32_t(x);
		cs->sectorY = int32_t(y);
		cs->sectorZ = int32_t(z);
		// The position goes from sector fractions to eight units per sector side: 0.5 becomes 4.0.
		cs->pos = vector3f(float(pos.x) * 8.0f, float(pos.y) * 8.0f, float(pos.z) * 8.0f);
		FillRandomValues(cs);
		*Slot<CustomSystem>(l, 1, SystemType) = nullptr;
		// The slot is emptied first because the database now owns the system and may free it at
		// once, when it drops one; l_csys_gc must not delete it again.
		s_running->AddCustomSystem(std::unique_ptr<CustomSystem>(cs));
		return 0;
	}

	int l_csys_gc(lua_State *l)
	{
		CustomSystem **slot = Slot<CustomSystem>(l, 1, SystemType);
		if (*slot) {
			// A system that waited for its faction must not stay on the faction's list.
			if (s_running && s_running->GetGalaxy() && !(*slot)->factionName.empty())
				s_running->GetGalaxy()->GetFactions()->WithdrawWaitingSystem(*slot, (*slot)->factionName);
			delete *slot;
			*slot = nullptr;
		}
		return 0;
	}

	// ---- CustomSystemBody

	int Self(lua_State *l)
	{
		lua_settop(l, 1);
		return 1;
	}

	// A value that should not be negative is stored all the same, with a line in the log.
	fixed CheckNonNegative(lua_State *l, const CustomSystemBody *b, const char *method)
	{
		const fixed value = CheckFixed(l, 2);
		if (value < fixed())
			Log::LogPrintf(Log::Severity::Info, "Error: Custom system definition: Value cannot be negative (%lf) for %s : %s\n",
				value.ToDouble(), b->bodyData.name, method);
		return value;
	}

	int l_csb_new(lua_State *l)
	{
		const char *name = luaL_checkstring(l, 2);
		const int type = LuaConstants::GetConstantFromArg(l, "BodyType", 3);
		if (type < 0 || type > BT::TYPE_MAX)
			return luaL_error(l, "body '%s' does not have a valid type", name);
		auto b = std::make_unique<CustomSystemBody>();
		b->bodyData.name = name;
		b->bodyData.type = BT::BodyType(type);
		CustomSystemBody **slot = static_cast<CustomSystemBody **>(lua_newuserdata(l, sizeof(CustomSystemBody *)));
		*slot = b.release();
		luaL_setmetatable(l, BodyType);
		return 1;
	}

	int l_csb_seed(lua_State *l)
	{
		CustomSystemBody *b = Body(l);
		b->bodyData.seed = kx_lua_check_uint32(l, 2);
		b->wantRandSeed = false;
		return Self(l);
	}

	// Setters of one fixed field, warned when negative or not.
	template <fixed SystemBodyData::*Field, bool Warn>
	int l_csb_fixed(lua_State *l)
	{
		CustomSystemBody *b = Body(l);
		lua_Debug ar;
		// The function does not know the name it was registered under, so the name for the log is
		// taken from the running call, stack level 0. Lua cannot always tell one; then it is "?".
		const char *method = lua_getstack(l, 0, &ar) && lua_getinfo(l, "n", &ar) && ar.name ? ar.name : "?";
		b->bodyData.*Field = Warn ? CheckNonNegative(l, b, method) : CheckFixed(l, 2);
		return Self(l);
	}

	int l_csb_radius_km(lua_State *l)
	{
		// The stored unit is 6371 km, so 12742 becomes 2. luaL_checknumber takes plain numbers,
		// not fixed values.
		Body(l)->bodyData.radius = fixed::FromDouble(luaL_checknumber(l, 2) / 6371.0);
		return Self(l);
	}

	int l_csb_equatorial_to_polar_radius(lua_State *l)
	{
		CustomSystemBody *b = Body(l);
		const fixed value = CheckFixed(l, 2);
		if (value < fixed::FromInt(1))
			return luaL_error(l, "Error: Custom system definition: Equatorial to Polar radius ratio cannot be less than 1.");
		if (value > fixed::FromInt(10000))
			return luaL_error(l, "Error: Custom system definition: Equatorial to Polar radius ratio cannot be greater than 10000.0.");
		b->bodyData.aspectRatio = value;
		return Self(l);
	}

	int l_csb_temp(lua_State *l)
	{
		CustomSystemBody *b = Body(l);
		b->bodyData.averageTemp = int32_t(kx_lua_check_int32(l, 2));
		// The colour update takes no argument and works on the stored data, so the temperature has
		// to be set first.
		b->bodyData.UpdateColorFromTemperature();
		return Self(l);
	}

	int l_csb_orbital_offset(lua_State *l)
	{
		CustomSystemBody *b = Body(l);
		b->bodyData.orbitalOffset = CheckFixed(l, 2);
		// An offset of 0 is a valid choice, so a flag and not the value tells FillBody to leave it
		// alone. The script method "longitude" ends here as well.
		b->wantRandOffset = false;
		return Self(l);
	}

	// [0, 2π), with 2π as a script's own 2 * math.pi turns into a fixed value.
	bool IsAngle(fixed value) { return value >= fixed() && value < fixed::FromDouble(2.0 * M_PI); }

	int l_csb_orbital_phase_at_start(lua_State *l)
	{
		CustomSystemBody *b = Body(l);
		const fixed value = CheckFixed(l, 2);
		if (!IsAngle(value))
			return luaL_error(l, "Error: Custom system definition: Orbital phase at game start must be between 0 and 2 PI radians (including 0 but not 2 PI).");
		b->bodyData.orbitalPhase = value;
		b->wantRandPhase = false;
		return Self(l);
	}

	int l_csb_rotational_phase_at_start(lua_State *l)
	{
		CustomSystemBody *b = Body(l);
		const fixed value = CheckFixed(l, 2);
		if (!IsAngle(value))
			return luaL_error(l, "Error: Custom system definition: Rotational phase at start must be between 0 and 2 PI radians (including 0 but not 2 PI).\n"
								 " The rotational phase is the phase of the body's spin about it's axis at game start.");
		b->bodyData.rotationPhase = value;
		return Self(l);
	}

	int l_csb_height_map(lua_State *l)
	{
		CustomSystemBody *b = Body(l);
		const std::string name = luaL_checkstring(l, 2);
		const lua_Integer kind = kx_lua_check_int32(l, 3);
		if (kind < 0 || kind > 1)
			return luaL_error(l, "invalid terrain fractal type");
		std::string path;
		try {
			path = FileSystem::JoinPathBelow("heightmaps", name);
		} catch (const std::exception &) {
			// An empty path marks the failure, so a name that JoinPathBelow refuses and one that
			// leads to the folder itself end in the same error below.
			path.clear();
		}
		// The name is relative to the height-map folder and must stay below it.
		if (path.empty() || path == "heightmaps" || path == "heightmaps/")
			return luaL_error(l, "height map '%s' of body '%s' is outside the height-map folder", name.c_str(), b->bodyData.name.c_str());
		b->bodyData.heightMapFilename = path;
		b->bodyData.heightMapFractal = uint32_t(kind);
		return Self(l);
	}

	int l_csb_space_station_type(lua_State *l)
	{
		Body(l)->bodyData.spaceStationType = luaL_checkstring(l, 2);
		return Self(l);
	}

	int l_csb_rings(lua_State *l)
	{
		CustomSystemBody *b = Body(l);
		// The boolean form leaves the details to FillBody, which has rings generated for true. The
		// long form gives inner radius, outer radius and a colour table.
		if (lua_isboolean(l, 2)) {
			b->ringStatus = lua_toboolean(l, 2) ? CustomSystemBody::WANT_RINGS : CustomSystemBody::WANT_NO_RINGS;
			return Self(l);
		}
		const fixed inner = CheckFixed(l, 2);
		const fixed outer = CheckFixed(l, 3);
		luaL_checktype(l, 4, LUA_TTABLE);
		// Red, green and blue are required; alpha keeps 0.85 if the fourth entry is missing or not
		// a number.
		float rgba[4] = { 0.0f, 0.0f, 0.0f, 0.85f };
		for (int i = 0; i < 4; ++i) {
			lua_rawgeti(l, 4, i + 1);
			if (i < 3 && lua_type(l, -1) != LUA_TNUMBER)
				return luaL_error(l, "ring colour component %d is not a number", i + 1);
			if (lua_type(l, -1) == LUA_TNUMBER)
				rgba[i] = float(lua_tonumber(l, -1));
			lua_pop(l, 1);
		}
		// Clamping comes before the conversion, since a float outside the byte's range has no
		// defined result. The fraction is cut off: 0.5 gives 127.5 and so 127, the default alpha
		// 0.85 gives 216.
		auto byte = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
		// The arguments were checked above, so an error leaves the body's ring data as it was.
		// This status also keeps FillBody from generating rings over the given ones.
		b->ringStatus = CustomSystemBody::WANT_CUSTOM_RINGS;
		b->bodyData.ringsMinRadius = inner;
		b->bodyData.ringsMaxRadius = outer;
		b->bodyData.ringsBaseColor = Color(byte(rgba[0]), byte(rgba[1]), byte(rgba[2]), byte(rgba[3]));
		return Self(l);
	}

	int l_csb_gc(lua_State *l)
	{
		CustomSystemBody **slot = Slot<CustomSystemBody>(l, 1, BodyType);
		// Frees a body that never found a place in a tree, or a root whose "bodies" call failed,
		// with what it had taken in. For a moved body the slot is null and delete does nothing.
		delete *slot;
		*slot = nullptr;
		return 0;
	}

	using SBD = SystemBodyData;

	void MakeClass(lua_State *l, const char *name, const luaL_Reg *methods)
	{
		// One table plays three parts: the metatable that Slot checks for, its own __index so that
		// objects find the methods, and the global class whose "new" the scripts call. That is
		// also why __gc sits in the method lists.
		luaL_newmetatable(l, name);
		luaL_setfuncs(l, methods, 0);
		lua_pushvalue(l, -1);
		lua_setfield(l, -2, "__index");
		lua_setglobal(l, name);
	}
} // namespace

CustomSystemsDatabase *CustomSystemsDatabase::Running()
{
	return s_running;
}

lua_State *CustomSystemsDatabase::CreateLuaState()
{
	lua_State *l = luaL_newstate();
	kx_lua_open_standard_base(l);
	LuaVector::Register(l);
	LuaFixed::Register(l);
	LuaConstants::Register(l);

	// Short forms for the scripts: f is fixed.new and v is Vector3.New. The registrations above
	// must come first, as they provide the tables read here.
	lua_getglobal(l, "fixed");
	lua_getfield(l, -1, "new");
	lua_setglobal(l, "f");
	lua_pop(l, 1);
	lua_getglobal(l, "Vector3");
	lua_getfield(l, -1, "New");
	lua_setglobal(l, "v");
	lua_pop(l, 1);

	static const luaL_Reg systemMethods[] = {
		{ "new", l_csys_new },
		{ "seed", l_csys_seed },
		{ "explored", l_csys_explored },
		{ "short_desc", l_csys_short_desc },
		{ "long_desc", l_csys_long_desc },
		{ "faction", l_csys_faction },
		{ "govtype", l_csys_govtype },
		{ "lawlessness", l_csys_lawlessness },
		{ "bodies", l_csys_bodies },
		{ "other_names", l_csys_other_names },
		{ "add_to_sector", l_csys_add_to_sector },
		{ "__gc", l_csys_gc },
		{ nullptr, nullptr },
	};
	// Some script names differ from the field they set: ocean_cover sets volatileLiquid, ice_cover
	// volatileIces. Latitude and inclination write the same field, as do longitude and
	// orbital_offset, so the later call of a pair wins.
	static const luaL_Reg bodyMethods[] = {
		{ "new", l_csb_new },
		{ "seed", l_csb_seed },
		{ "radius", l_csb_fixed<&SBD::radius, true> },
		{ "radius_km", l_csb_radius_km },
		{ "equatorial_to_polar_radius", l_csb_equatorial_to_polar_radius },
		{ "mass", l_csb_fixed<&SBD::mass, true> },
		{ "temp", l_csb_temp },
		{ "semi_major_axis", l_csb_fixed<&SBD::semiMajorAxis, true> },
		{ "eccentricity", l_csb_fixed<&SBD::eccentricity, true> },
		{ "orbital_offset", l_csb_orbital_offset },
		{ "orbital_phase_at_start", l_csb_orbital_phase_at_start },
		{ "latitude", l_csb_fixed<&SBD::inclination, false> },
		{ "inclination", l_csb_fixed<&SBD::inclination, false> },
		{ "longitude", l_csb_orbital_offset },
		{ "rotation_period", l_csb_fixed<&SBD::rotationPeriod, true> },
		{ "rotational_phase_at_start", l_csb_rotational_phase_at_start },
		{ "axial_tilt", l_csb_fixed<&SBD::axialTilt, true> },
		{ "height_map", l_csb_height_map },
		{ "metallicity", l_csb_fixed<&SBD::metallicity, true> },
		{ "volcanicity", l_csb_fixed<&SBD::volcanicity, true> },
		{ "atmos_density", l_csb_fixed<&SBD::atmosDensity, true> },
		{ "atmos_oxidizing", l_csb_fixed<&SBD::atmosOxidizing, true> },
		{ "ocean_cover", l_csb_fixed<&SBD::volatileLiquid, true> },
		{ "ice_cover", l_csb_fixed<&SBD::volatileIces, true> },
		{ "space_station_type", l_csb_space_station_type },
		{ "life", l_csb_fixed<&SBD::life, true> },
		{ "rings", l_csb_rings },
		{ "__gc", l_csb_gc },
		{ nullptr, nullptr },
	};
	MakeClass(l, SystemType, systemMethods);
	MakeClass(l, BodyType, bodyMethods);
	return l;
}

bool CustomSystemsDatabase::RunScript(lua_State *l, const std::string &path)
{
	FileSystem::FileInfo info;
	bool escapes = false;
	try {
		info = FileSystem::gameDataFiles.Lookup(FileSystem::NormalisePath(path));
	} catch (const std::exception &) {
		escapes = true; // ".." above the data, or an absolute path
	}
	auto *source = dynamic_cast<FileSystem::FileSourceFS *>(info.GetSource());
	if (!escapes && !info.Exists()) {
		Log::Warning("could not read Lua file '{}'\n", path);
		return false;
	}
	// The file must be one of the installed data folder and really lie there, links resolved.
	if (escapes || !source || !source->IsTrusted() || !source->IsInsideRoot(FileSystem::JoinPath(source->GetRoot(), info.GetPath()))) {
		Log::Warning("Custom system script '{}' is not in the installed data folder; not run\n", path);
		return false;
	}
	RefCountedPtr<FileSystem::FileData> code = info.Read();
	if (!code) {
		Log::Warning("could not read Lua file '{}'\n", path);
		return false;
	}
	// The scripts of one load share the state, so the ways out below restore the stack height and
	// leave no error message behind.
	const int top = lua_gettop(l);
	if (kx_lua_load_chunk(l, *code) != LUA_OK) {
		Log::Warning("Custom system script '{}' does not load: {}\n", path, kx_lua_error_text(l, -1));
		lua_settop(l, top);
		return false;
	}
	// Each script gets globals of its own that fall through to the shared ones.
	kx_lua_give_fresh_environment(l);
	// A failing script ends only itself. Systems it added before the error stay in the database,
	// as add_to_sector hands them over at once.
	if (lua_pcall(l, 0, 0, 0) != LUA_OK) {
		Log::Warning("Custom system script '{}' failed: {}\n", path, kx_lua_error_text(l, -1));
		lua_settop(l, top);
		return false;
	}
	lua_settop(l, top);
	return true;
}

const CustomSystem *CustomSystemsDatabase::LoadSystemFromLuaScript(const std::string &path)
{
	CustomSystemsDatabase *outer = s_running;
	s_running = this;
	// Cleared so that a system from an earlier run is not returned when this script adds nothing.
	m_lastAdded = nullptr;
	lua_State *l = CreateLuaState();
	RunScript(l, path);
	// Closing the state runs the __gc functions of the remaining userdata. l_csys_gc needs
	// s_running to withdraw a waiting system, so the previous value comes back only afterwards.
	lua_close(l);
	s_running = outer;
	return m_lastAdded;
}

void CustomSystemsDatabase::LoadLuaScripts()
{
	std::vector<std::string> scripts;
	try {
		for (FileSystem::FileEnumerator e = FileSystem::gameDataFiles.RecursiveEnumerate(m_folder, 0); !e.Finished(); e.Next()) {
			const std::string &p = e.Current().GetPath();
			if (p.size() > 4 && p.compare(p.size() - 4, 4, ".lua") == 0)
				scripts.push_back(p);
		}
	} catch (const std::exception &e) {
		// The paths are collected before the first script runs, and if listing fails part way,
		// those found so far are still run.
		Log::Warning("could not list custom systems in '{}': {}\n", m_folder, e.what());
	}
	if (scripts.empty())
		return;
	CustomSystemsDatabase *outer = s_running;
	s_running = this;
	// One state serves all scripts, run in the order of the listing. The order counts, as a later
	// system can replace an earlier one of the same name in its sector.
	lua_State *l = CreateLuaState();
	for (const std::string &p : scripts)
		RunScript(l, p);
	lua_close(l);
	s_running = outer;
}
