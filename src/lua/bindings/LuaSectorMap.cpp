/*
 * Turns script calls into calls on a SectorMap. The constructor takes the game's parts from the
 * shared seams, adds a galaxy and an object holding the script's click function, and moves them
 * into the new map as one context. After that a script steers the map and calls Draw, which first
 * advances it by the frame time. Methods whose arguments need a check or a conversion go through
 * the small functions here, and the rest are bound straight to the SectorMap's own members. A
 * failed check leaves by luaL_error, which does not return, so the map is not touched after it.
 */
#include "lua/bindings/LuaSectorMap.h"

#include "galaxy/Faction.h"
#include "galaxy/GalaxyGenerator.h"
#include "lua/LuaColor.h"
#include "lua/LuaManager.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaRef.h"
#include "lua/LuaVector2.h"
#include "lua/bindings/LuaFaction.h"
#include "lua/bindings/LuaGalaxy.h"
#include "lua/bindings/LuaSystemPath.h"

#include <cmath>

template <>
const char *LuaObject<SectorMap>::s_type = "SectorMap";

namespace {
	// At namespace scope, so that the seams are listed from the start of the process.
	LuaSectorMap::Services s_services;
} // namespace

LuaSectorMap::Services &LuaSectorMap::GetServices()
{
	return s_services;
}

namespace {
	// The callbacks of a script's map: a label click calls the script's function with the path;
	// every system is drawn with its label.
	class Callbacks : public SectorMapContext::Callbacks {
	public:
		// Holds the function by reference because clicks come long after the constructor call has
		// ended and its stack slots are gone.
		explicit Callbacks(const LuaRef &function) :
			m_function(function) {}
		// The map passes no Lua state, so the manager's is used. The function is pushed first and
		// the path after it, which makes a call with one argument and no results.
		void OnClickLabel(const SystemPath &path) override
		{
			lua_State *l = Lua::manager->GetLuaState();
			m_function.PushCopyToStack();
			LuaObject<SystemPath>::PushToLua(path);
			kx_lua_protected_call(l, 1, 0);
		}
		int PickLabelFlags(const SystemPath &) override { return 0; }

	private:
		LuaRef m_function;
	};

	int l_sectormap_new(lua_State *l)
	{
		// The function is looked for at the top of the stack, so it must be the last argument.
		// With an empty stack index 1 is checked instead of 0: it counts as no value and gives the
		// usual argument error.
		luaL_checktype(l, lua_gettop(l) > 0 ? lua_gettop(l) : 1, LUA_TFUNCTION);
		const LuaSectorMap::Services &services = LuaSectorMap::GetServices();
		// An unfilled seam gives a Parts whose members are null, so the one test below covers both
		// a game that set nothing up and a part that is not running.
		const LuaSectorMap::Parts parts = services.parts.Or(LuaSectorMap::Parts());
		if (!parts.input || !parts.config || !parts.renderer || !parts.ui)
			return luaL_error(l, "SectorMap: a map needs the game's renderer, input, UI and configuration, which are not running");
		RefCountedPtr<Galaxy> galaxy = services.makeGalaxy ? services.makeGalaxy() : GalaxyGenerator::Create();
		if (!galaxy)
			return luaL_error(l, "SectorMap: no galaxy could be made for the map");
		// Index -1 is still the function checked at the start, so whatever is added above this
		// line must leave the stack as it found it.
		const LuaRef function(l, -1);
		SectorMapContext context;
		context.galaxy = galaxy;
		context.input = parts.input;
		context.config = parts.config;
		context.renderer = parts.renderer;
		context.ui = parts.ui;
		context.callbacks = std::make_unique<Callbacks>(function);
		// This map is handed over to Lua's collector, unlike the sector view's map, which is
		// pushed as an object the engine owns.
		LuaObject<SectorMap>::PushToLuaGC(new SectorMap(std::move(context)));
		return 1;
	}

	// The path at index, which must name a system of its sector.
	const SystemPath &CheckSystemPath(lua_State *l, SectorMap *map, int index, const char *method)
	{
		// The result refers to the script's own path object, so use it while that argument is
		// still on the stack and do not store it.
		const SystemPath *path = LuaObject<SystemPath>::CheckFromLua(index);
		if (!map->FindSystem(*path))
			luaL_error(l, "SectorMap.%s: the path names no system of its sector", method);
		return *path;
	}

	int l_set_faction_visible(lua_State *l, SectorMap *map)
	{
		// The count is tested because lua_toboolean reads an absent argument as false, and a
		// forgotten flag would then hide the faction.
		if (lua_gettop(l) < 3)
			return luaL_error(l, "Invalid number of arguments for function %s", "SectorMap.SetFactionVisible");
		const Faction *faction = LuaObject<Faction>::CheckFromLua(2);
		map->SetFactionVisible(faction, lua_toboolean(l, 3));
		return 0;
	}

	int l_goto_sector_path(lua_State *l, SectorMap *map)
	{
		if (lua_gettop(l) < 2)
			return luaL_error(l, "Invalid number of arguments for function %s", "SectorMap.GotoSectorPath");
		// The path is not looked up here, so a script can go to a sector with no system in it.
		// GotoSystemPath does look it up.
		map->GotoSector(*LuaObject<SystemPath>::CheckFromLua(2));
		return 0;
	}

	int l_goto_system_path(lua_State *l, SectorMap *map)
	{
		if (lua_gettop(l) < 2)
			return luaL_error(l, "Invalid number of arguments for function %s", "SectorMap.GotoSystemPath");
		map->GotoSystem(CheckSystemPath(l, map, 2, "GotoSystemPath"));
		return 0;
	}

	// A path that names no system is an error here and not a plain false.
	int l_is_centered_on(lua_State *l, SectorMap *map)
	{
		if (lua_gettop(l) < 2)
			return luaL_error(l, "Invalid number of arguments for function %s", "SectorMap.IsCenteredOn");
		lua_pushboolean(l, map->IsCenteredOn(CheckSystemPath(l, map, 2, "IsCenteredOn")));
		return 1;
	}

	int l_set_size(lua_State *l, SectorMap *map)
	{
		if (lua_gettop(l) < 2)
			return luaL_error(l, "Invalid number of arguments for function %s", "SectorMap.SetSize");
		const vector2d size = *LuaVector2::CheckFromLua(l, 2);
		// A target side is a 16-bit count of pixels; NaN fails both tests.
		auto ok = [](double side) { return side >= 1.0 && side <= 65535.0; };
		// For example 0.5 x 600 is refused for its x and 800 x 65536 for its y, while a fraction
		// such as 800.5 passes.
		if (!ok(size.x) || !ok(size.y))
			return luaL_error(l, "SectorMap.SetSize: each side must be 1 to 65535 pixels, got %f x %f", size.x, size.y);
		map->SetSize(size);
		return 0;
	}

	int l_get_galaxy(lua_State *l, SectorMap *map)
	{
		Galaxy *galaxy = map->GetGalaxy();
		if (!galaxy)
			lua_pushnil(l);
		else
			LuaObject<Galaxy>::PushToLua(galaxy);
		return 1;
	}

	// Gives an array of rows with a faction and its visible flag. With A and B seen and B hidden,
	// A's row has true and B's has false. The set is sorted by pointer, so scripts must not count
	// on the order of the rows.
	int l_get_factions(lua_State *l, SectorMap *map)
	{
		const std::set<const Faction *> seen = map->GetSeenFactions();
		const std::set<const Faction *> hidden = map->GetHiddenFactions();
		lua_createtable(l, int(seen.size()), 0);
		int i = 1;
		for (const Faction *faction : seen) {
			lua_createtable(l, 0, 2);
			LuaObject<Faction>::PushToLua(const_cast<Faction *>(faction));
			lua_setfield(l, -2, "faction");
			lua_pushboolean(l, hidden.count(faction) == 0);
			lua_setfield(l, -2, "visible");
			// Stores the finished row in the outer table and pops it, so the outer table is on top
			// again for the next round.
			lua_rawseti(l, -2, i++);
		}
		return 1;
	}

	// The matches come back as an array counted from 1, which is an empty table when nothing is
	// found.
	int l_search_nearby(lua_State *l, SectorMap *map)
	{
		if (lua_gettop(l) < 2)
			return luaL_error(l, "Invalid number of arguments for function %s", "SectorMap.SearchNearbyStarSystemsByName");
		std::string text;
		LuaPull(l, 2, text);
		const std::vector<SystemPath> paths = map->SearchNearbyStarSystemsByName(text);
		lua_createtable(l, int(paths.size()), 0);
		for (size_t i = 0; i < paths.size(); ++i) {
			LuaObject<SystemPath>::PushToLua(paths[i]);
			lua_rawseti(l, -2, int(i + 1));
		}
		return 1;
	}

	int l_draw(lua_State *, SectorMap *map)
	{
		const LuaSectorMap::Services &services = LuaSectorMap::GetServices();
		// Update runs before Draw so that the picture shows this frame's movement. With no frame
		// time set the step is 0 seconds and the map is still drawn.
		map->Update(services.frameTime.Or(0.0f));
		map->Draw();
		return 0;
	}
} // namespace

template <>
void LuaObject<SectorMap>::RegisterClass()
{
	LuaMetaType metaType(s_type);
	metaType.CreateMetaType(Lua::manager->GetLuaState());
	// AddMethod binds a member function as it is, and AddFunction takes one of the wrappers above.
	// A method that gains an argument needing a check has to move from the first to the second.
	metaType.BeginMembers()
		.AddConstructor(&l_sectormap_new)
		.AddMethod("GetZoomLevel", &SectorMap::GetZoomLevel)
		.AddMethod("SetDrawVerticalLines", &SectorMap::SetDrawVerticalLines)
		.AddFunction("SetFactionVisible", &l_set_faction_visible)
		.AddMethod("SetDrawUninhabitedLabels", &SectorMap::SetDrawUninhabitedLabels)
		.AddFunction("GotoSectorPath", &l_goto_sector_path)
		.AddFunction("GotoSystemPath", &l_goto_system_path)
		.AddMethod("SetRotateMode", &SectorMap::SetRotateMode)
		.AddMethod("SetZoomMode", &SectorMap::SetZoomMode)
		.AddMethod("ResetView", &SectorMap::ResetView)
		.AddFunction("IsCenteredOn", &l_is_centered_on)
		.AddMethod("SetLabelParams", &SectorMap::SetLabelParams)
		.AddMethod("SetLabelsVisibility", &SectorMap::SetLabelsVisibility)
		.AddFunction("SetSize", &l_set_size)
		.AddFunction("GetGalaxy", &l_get_galaxy)
		.AddFunction("GetFactions", &l_get_factions)
		.AddFunction("SearchNearbyStarSystemsByName", &l_search_nearby)
		.AddFunction("Draw", &l_draw)
		.EndMembers();
	LuaObjectBase::CreateClassFromMetaType(metaType);
}
