/*
 * Lets scripts read and steer the system map. The methods get the view as a C++ argument, so
 * script arguments start at stack index 2, and they work on the view, its viewport or its transfer
 * planner. Enumeration names and values are checked before they are passed on, with errors that
 * name the method. Projected objects leave as tables built by PushProjectable; ForgetGone runs
 * before that, and because pushing to Lua can run finalisers that change the map, the data is
 * copied and system bodies are held. The three planner methods share one set of keys.
 */
#include "lua/bindings/LuaSystemView.h"
#include "lua/LuaUtils.h"

#include "core/EnumNameTable.h"
#include "core/Log.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "galaxy/TransferPlanner.h"
#include "galaxy/systemmap/SystemMapViewport.h"
#include "lua/LuaColor.h"
#include "lua/LuaManager.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaVector.h"
#include "lua/LuaVector2.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaStarSystem.h"
#include "lua/bindings/LuaSystemBody.h"
#include "ship/Player.h"
#include "world/GameContext.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

template <>
const char *LuaObject<SystemView>::s_type = "SystemView";

namespace {
	// The method's full name from the closure's first upvalue, for error texts.
	const char *FullName(lua_State *l)
	{
		// Upvalue 1 belongs to the closure now running, so this works only during a call of a
		// method registered below.
		return lua_tostring(l, lua_upvalueindex(1));
	}

	// The value of a name in an enumeration; a Lua error naming the method and the name when the
	// enumeration has no such name.
	int CheckEnumName(lua_State *l, int index, const char *enumName)
	{
		const char *name = luaL_checkstring(l, index);
		const int value = EnumNameTable::GetValue(enumName, name);
		// A negative value means an unknown name. luaL_error does not return, so callers get 0 or
		// more and can use the result as an index.
		if (value < 0)
			luaL_error(l, "%s: unknown %s '%s'", FullName(l), enumName, name);
		return value;
	}

	// An integer that must be a value of the enumeration.
	int32_t CheckEnumValue(lua_State *l, int index, const char *enumName)
	{
		const lua_Integer value = kx_lua_check_int32(l, index);
		// The range is tested before the lookup, so the cast to int cannot change the value. The
		// error text clamps the number because %d takes an int.
		if (value < 0 || value > INT32_MAX || !EnumNameTable::GetString(enumName, int(value)))
			luaL_error(l, "%s: %d is no value of %s", FullName(l), int(std::clamp<lua_Integer>(value, INT32_MIN, INT32_MAX)),
				enumName);
		return int32_t(value);
	}

	// One value is pushed in both cases, nil for a value without a name, so callers can return
	// this call directly.
	int PushEnumName(lua_State *l, const char *enumName, int value)
	{
		const char *name = EnumNameTable::GetString(enumName, value);
		if (name)
			lua_pushstring(l, name);
		else
			lua_pushnil(l);
		return 1;
	}

	// The object table of a projectable: its type and, unless NONE, its base and reference (none for
	// the planned burn). Taken by value: the table's allocation may run a finaliser that changes
	// the map's projectables or selection.
	void PushProjectable(lua_State *l, const Projectable p)
	{
		// Holds the system body until it is pushed below: a collection started by lua_newtable
		// could otherwise drop the last reference to it.
		const RefCountedPtr<SystemBody> held(p.ref && p.base == Projectable::SYSTEMBODY ? static_cast<SystemBody *>(p.ref) : nullptr);
		lua_newtable(l);
		lua_pushinteger(l, p.type);
		lua_setfield(l, -2, "type");
		// For NONE the table has only the field type, so a script can test that before it reads
		// base or ref.
		if (p.type == Projectable::NONE)
			return;
		lua_pushinteger(l, p.base);
		lua_setfield(l, -2, "base");
		// The planner's projectables refer to the planner itself, which scripts have no object for.
		if (p.ref && p.base != Projectable::PLANNER) {
			// The base decides which class ref is cast to, so the two must agree wherever a
			// Projectable is made, as in l_set_selected_object.
			if (p.base == Projectable::SYSTEMBODY)
				LuaObject<SystemBody>::PushToLua(static_cast<SystemBody *>(p.ref));
			else
				LuaObject<Body>::PushToLua(static_cast<Body *>(p.ref));
			lua_setfield(l, -2, "ref");
		}
	}

	int l_get_system(lua_State *l, SystemView *view)
	{
		// The local reference holds the system during the push. Without a system there is no
		// result, which a script reads as nil.
		RefCountedPtr<StarSystem> system = view->GetViewport()->GetSystem();
		if (!system)
			return 0;
		LuaObject<StarSystem>::PushToLua(system.Get());
		return 1;
	}

	int l_clear_selected_object(lua_State *, SystemView *view)
	{
		view->GetViewport()->ClearSelectedObject();
		return 0;
	}

	// Works in three steps: it lists the special objects, lets the viewport group its projections
	// by the gap in argument 2, and turns the groups into an array of tables.
	int l_get_projected_grouped(lua_State *l, SystemView *view)
	{
		const vector2d gapArg = *LuaVector2::CheckFromLua(l, 2);
		const vector2f gap(float(gapArg.x), float(gapArg.y));
		std::vector<Projectable> specials;
		Body *playerBody = GameContext::Get().GetPlayer();
		// The cast gives null when there is no player or the body is of another class; then there
		// is neither a combat nor a navigation target.
		Player *player = dynamic_cast<Player *>(playerBody);
		Body *navTarget = player ? player->GetNavTarget() : nullptr;
		// The flag bits read below follow this order: 1 for the player, 2 for the combat target, 4
		// for the navigation target. The combat entry is added even when it is null, which keeps
		// the navigation target third. A change of order must be made in both places.
		specials.emplace_back(Projectable::OBJECT, Projectable::PLAYER, playerBody);
		specials.emplace_back(Projectable::OBJECT, Projectable::SHIP, player ? player->GetCombatTarget() : nullptr);
		if (navTarget) {
			// The system body is tried first, so a target that has one is listed as that system
			// body and not as the world object.
			if (SystemBody *sbody = navTarget->GetSystemBody())
				specials.emplace_back(Projectable::OBJECT, Projectable::SYSTEMBODY, sbody);
			else if (navTarget->IsType(PhysicsObjectType::SHIP))
				specials.emplace_back(Projectable::OBJECT, Projectable::SHIP, navTarget);
			else
				specials.emplace_back(Projectable::OBJECT, Projectable::BODY, navTarget);
		}
		// The projections stay from the map's last update while it is not shown: what has left the
		// world since is dropped first.
		view->ForgetGone();
		const SystemMapViewport *viewport = view->GetViewport();
		const std::vector<SystemMapViewport::GroupInfo> groups = viewport->GroupProjectables(specials, gap);
		// Copies, with the system bodies they refer to held: the pushes allocate, and a finaliser
		// run there may have the map project again or show another system.
		const std::vector<Projectable> projected = viewport->GetProjected();
		// These references last until the function returns, so the raw SystemBody pointers in the
		// copied list stay valid through the pushes below.
		std::vector<RefCountedPtr<SystemBody>> held;
		for (const Projectable &p : projected)
			if (p.ref && p.base == Projectable::SYSTEMBODY)
				held.emplace_back(static_cast<SystemBody *>(p.ref));
		lua_createtable(l, int(groups.size()), 0);
		// Counts only the groups written, so the array has no holes: if the second of three groups
		// is empty, the other two land at 1 and 2.
		int n = 0;
		for (const SystemMapViewport::GroupInfo &group : groups) {
			if (group.members.empty())
				continue;
			lua_createtable(l, 0, 7);
			LuaVector::PushToLua(l, vector3d(group.screenpos.x, group.screenpos.y, group.screenpos.z));
			lua_setfield(l, -2, "screenCoordinates");
			// Members are indices into the copied list, so list and groups must come from the same
			// projection. The first member stands for the whole group and gives its size and main
			// object.
			const Projectable &main = projected.at(size_t(group.members.front()));
			lua_pushnumber(l, main.screensize);
			lua_setfield(l, -2, "screenSize");
			PushProjectable(l, main);
			lua_setfield(l, -2, "mainObject");
			// The field objects exists only for two or more members and repeats the main object as
			// its first entry. A lone object is found in mainObject alone.
			if (group.members.size() > 1) {
				lua_createtable(l, int(group.members.size()), 0);
				int m = 0;
				for (int32_t index : group.members) {
					PushProjectable(l, projected.at(size_t(index)));
					lua_rawseti(l, -2, ++m);
				}
				lua_setfield(l, -2, "objects");
			}
			// Flags of 5, for example, are 4 + 1: the group holds the player and the navigation
			// target but not the combat target.
			lua_pushboolean(l, (group.flags & 1u) != 0);
			lua_setfield(l, -2, "hasPlayer");
			lua_pushboolean(l, (group.flags & 2u) != 0);
			lua_setfield(l, -2, "hasCombatTarget");
			// Without a navigation target the field is left out, so a script reads nil and not
			// false.
			if (navTarget) {
				lua_pushboolean(l, (group.flags & 4u) != 0);
				lua_setfield(l, -2, "hasNavTarget");
			}
			lua_rawseti(l, -2, ++n);
		}
		return 1;
	}

	int l_get_selected_object(lua_State *l, SystemView *view)
	{
		// Comes before the read so that an object that has left the world is not handed to a
		// script. A table is returned in each case, at the least with its type.
		view->ForgetGone();
		PushProjectable(l, view->GetViewport()->SelectedObject());
		return 1;
	}

	int l_get_orbit_planner_start_time(lua_State *l, SystemView *view)
	{
		const TransferPlanner *planner = view->GetPlanner();
		const double start = planner ? planner->GetStartTime() : 0.0;
		// A start closer to zero than 1, or a missing planner, counts as no start time: 0.5 gives
		// no result, 1.0 is returned.
		if (std::abs(start) < 1.0)
			return 0;
		lua_pushnumber(l, start);
		return 1;
	}

	int l_get_orbit_planner_time(lua_State *l, SystemView *view)
	{
		// Read from the viewport's mapTime, so it works without a planner.
		lua_pushnumber(l, view->GetViewport()->mapTime);
		return 1;
	}

	int l_accelerate_time(lua_State *l, SystemView *view)
	{
		// An explicit nil goes back to real time. A call with no argument is not the same: it
		// reaches luaL_checknumber, which raises an error.
		if (lua_gettop(l) >= 2 && lua_isnil(l, 2)) {
			view->GetViewport()->SetRealTime();
			return 0;
		}
		view->GetViewport()->AccelerateTime(float(luaL_checknumber(l, 2)));
		return 0;
	}

	int l_set_selected_object(lua_State *l, SystemView *view)
	{
		const int32_t type = CheckEnumValue(l, 2, "ProjectableTypes");
		const int32_t base = CheckEnumValue(l, 3, "ProjectableBases");
		void *ref = nullptr;
		// The base chooses the class argument 4 must have, matching the cast in PushProjectable.
		// An object of the wrong class is a Lua error, so nothing is selected under a false type.
		if (base == Projectable::SYSTEMBODY)
			ref = LuaObject<SystemBody>::CheckFromLua(4);
		else
			ref = LuaObject<Body>::CheckFromLua(4);
		// A body out of the world is not selected (the selection reads back as type NONE).
		view->SelectObject(Projectable(type, base, ref));
		return 0;
	}

	int l_view_selected_object(lua_State *, SystemView *view)
	{
		// Runs first so that the view is not asked to show an object that has left the world.
		view->ForgetGone();
		view->ViewSelectedObject();
		return 0;
	}

	int l_reset_viewpoint(lua_State *, SystemView *view)
	{
		view->GetViewport()->ResetViewpoint();
		return 0;
	}

	int l_set_visibility(lua_State *l, SystemView *view)
	{
		// The text goes to the viewport as it is, with no enumeration check here, unlike colour
		// slots and modes.
		view->GetViewport()->SetVisibility(luaL_checkstring(l, 2));
		return 0;
	}

	int l_set_color(lua_State *l, SystemView *view)
	{
		const int slot = CheckEnumName(l, 2, "SystemViewColorIndex");
		const Color color = *LuaColor::CheckFromLua(l, 3);
		SystemMapViewport *viewport = view->GetViewport();
		// The enumeration could name more slots than the viewport has colours, so the upper bound
		// is tested here. CheckEnumName has already ruled out negative slots.
		if (slot >= int(viewport->colors.size()))
			luaL_error(l, "%s: unknown SystemViewColorIndex '%s'", FullName(l), lua_tostring(l, 2));
		viewport->colors[size_t(slot)] = color;
		return 0;
	}

	int l_set_rotate_mode(lua_State *l, SystemView *view)
	{
		// lua_toboolean accepts any value: nil or a missing argument turns the mode off, and the
		// number 0 turns it on.
		view->GetViewport()->SetRotateMode(lua_toboolean(l, 2));
		return 0;
	}

	int l_set_zoom_mode(lua_State *l, SystemView *view)
	{
		view->GetViewport()->SetZoomMode(lua_toboolean(l, 2));
		return 0;
	}

	int l_get_display_mode(lua_State *l, SystemView *view)
	{
		// Scripts get the mode as a name, in the form SetDisplayMode takes, so a saved mode can be
		// put back.
		return PushEnumName(l, "SystemViewMode", view->GetDisplayMode());
	}

	int l_set_display_mode(lua_State *l, SystemView *view)
	{
		view->SetDisplayMode(SystemView::Mode(CheckEnumName(l, 2, "SystemViewMode")));
		return 0;
	}

	int l_get_system_selection_mode(lua_State *l, SystemView *view)
	{
		return PushEnumName(l, "SystemSelectionMode", view->GetSystemSelectionMode());
	}

	int l_set_system_selection_mode(lua_State *l, SystemView *view)
	{
		// The cast relies on CheckEnumName, which lets through only values that have a name in the
		// enumeration.
		view->SetSystemSelectionMode(SystemView::SystemSelectionMode(CheckEnumName(l, 2, "SystemSelectionMode")));
		return 0;
	}

	int l_get_zoom(lua_State *l, SystemView *view)
	{
		lua_pushnumber(l, view->GetViewport()->GetZoom());
		return 1;
	}

	int l_atlas_view_planet_gap(lua_State *l, SystemView *)
	{
		const float radius = float(luaL_checknumber(l, 2));
		// The gap grows with the radius but does not fall below 1.33: radius 5 gives 3, while
		// radius 2 would give 1.2 and so gets 1.33.
		lua_pushnumber(l, std::max(1.33f, radius * 0.6f));
		return 1;
	}

	int l_atlas_view_pixel_per_unit(lua_State *l, SystemView *view)
	{
		lua_pushnumber(l, view->GetViewport()->AtlasViewPixelPerUnit());
		return 1;
	}

	// The planner's velocity directions by key; -1 for the other keys.
	int DvDirection(const std::string &key)
	{
		// Callers test for 0 or more and otherwise go on to the keys "starttime" and "factor", so
		// the direction constants must not be negative.
		if (key == "prograde")
			return TransferPlanner::kPrograde;
		if (key == "normal")
			return TransferPlanner::kNormal;
		if (key == "radial")
			return TransferPlanner::kRadial;
		return -1;
	}

	TransferPlanner *CheckPlanner(lua_State *l, SystemView *view)
	{
		TransferPlanner *planner = view->GetPlanner();
		// luaL_error leaves the method, so callers can use the returned pointer without a test of
		// their own.
		if (!planner)
			luaL_error(l, "%s: the view has no transfer planner", FullName(l));
		return planner;
	}

	void UnknownPlannerKey(const std::string &key)
	{
		// An unknown key is only logged and the script runs on, whereas an unknown enumeration
		// name stops it with an error.
		Log::LogPrintf(Log::Severity::Warning, "Unknown transfer planner key %s\n", key);
	}

	// The number is required for each key, but for "factor" only its sign counts: 0.1 and 50 both
	// raise the factor once, and 0 or a negative number lowers it once.
	int l_transfer_planner_add(lua_State *l, SystemView *view)
	{
		const std::string key = luaL_checkstring(l, 2);
		const double delta = luaL_checknumber(l, 3);
		TransferPlanner *planner = CheckPlanner(l, view);
		if (const int direction = DvDirection(key); direction >= 0)
			planner->AddDv(direction, delta);
		else if (key == "starttime")
			planner->AddStartTime(delta);
		else if (key == "factor")
			delta > 0.0 ? planner->IncreaseFactor() : planner->DecreaseFactor();
		else
			UnknownPlannerKey(key);
		return 0;
	}

	int l_transfer_planner_get(lua_State *l, SystemView *view)
	{
		const std::string key = luaL_checkstring(l, 2);
		TransferPlanner *planner = CheckPlanner(l, view);
		// The factor is handed out as ten times the planner's own value, so 1 reads as 10.
		if (const int direction = DvDirection(key); direction >= 0)
			lua_pushnumber(l, planner->GetDv(direction));
		else if (key == "starttime")
			lua_pushnumber(l, planner->GetStartTime());
		else if (key == "factor")
			lua_pushnumber(l, planner->GetFactor() * 10.0);
		else {
			UnknownPlannerKey(key);
			// Nothing has been pushed on this branch, so the result count must be 0; the other
			// branches have pushed one number each.
			return 0;
		}
		return 1;
	}

	// Takes the same keys as the add and get methods, so a new key has to be added to all three.
	int l_transfer_planner_reset(lua_State *l, SystemView *view)
	{
		const std::string key = luaL_checkstring(l, 2);
		TransferPlanner *planner = CheckPlanner(l, view);
		if (const int direction = DvDirection(key); direction >= 0)
			planner->ResetDv(direction);
		else if (key == "starttime")
			planner->ResetStartTime();
		else if (key == "factor")
			planner->ResetFactor();
		else
			UnknownPlannerKey(key);
		return 0;
	}
} // namespace

template <>
void LuaObject<SystemView>::RegisterClass()
{
	// The member list must be closed by EndMembers before the class is made from the finished
	// metatype. The names given here are the ones scripts call.
	LuaMetaType metaType(s_type);
	metaType.CreateMetaType(Lua::manager->GetLuaState());
	metaType.BeginMembers()
		.AddFunction("GetSystem", &l_get_system)
		.AddFunction("ClearSelectedObject", &l_clear_selected_object)
		.AddFunction("GetProjectedGrouped", &l_get_projected_grouped)
		.AddFunction("GetSelectedObject", &l_get_selected_object)
		.AddFunction("GetOrbitPlannerStartTime", &l_get_orbit_planner_start_time)
		.AddFunction("GetOrbitPlannerTime", &l_get_orbit_planner_time)
		.AddFunction("AccelerateTime", &l_accelerate_time)
		.AddFunction("SetSelectedObject", &l_set_selected_object)
		.AddFunction("ViewSelectedObject", &l_view_selected_object)
		.AddFunction("ResetViewpoint", &l_reset_viewpoint)
		.AddFunction("SetVisibility", &l_set_visibility)
		.AddFunction("SetColor", &l_set_color)
		.AddFunction("SetRotateMode", &l_set_rotate_mode)
		.AddFunction("SetZoomMode", &l_set_zoom_mode)
		.AddFunction("GetDisplayMode", &l_get_display_mode)
		.AddFunction("SetDisplayMode", &l_set_display_mode)
		.AddFunction("GetSystemSelectionMode", &l_get_system_selection_mode)
		.AddFunction("SetSystemSelectionMode", &l_set_system_selection_mode)
		.AddFunction("GetZoom", &l_get_zoom)
		.AddFunction("AtlasViewPlanetGap", &l_atlas_view_planet_gap)
		.AddFunction("AtlasViewPixelPerUnit", &l_atlas_view_pixel_per_unit)
		.AddFunction("TransferPlannerAdd", &l_transfer_planner_add)
		.AddFunction("TransferPlannerGet", &l_transfer_planner_get)
		.AddFunction("TransferPlannerReset", &l_transfer_planner_reset)
		.EndMembers();
	LuaObjectBase::CreateClassFromMetaType(metaType);
}
