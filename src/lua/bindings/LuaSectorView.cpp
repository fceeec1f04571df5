/*
 * Lets scripts read the sector view's paths and route and change them. The wrappers check and
 * convert their arguments, call the view and push its answer. The checks share one source for
 * error texts, the method name stored with the running closure, so they work only inside a method
 * registered with that name. Route positions are counted from 1 in Lua and from 0 in the view, and
 * are converted in one place. AutoRoute is the one method of several steps: it plans into a local
 * list and replaces the view's route only on success.
 */
#include "lua/bindings/LuaSectorView.h"

#include "lua/LuaManager.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaUtils.h"
#include "lua/bindings/LuaSectorMap.h"
#include "lua/bindings/LuaSystemPath.h"

#include <cstdint>
#include <string>

template <>
const char *LuaObject<SectorView>::s_type = "SectorView";

namespace {
	// The method's full name from the closure's first upvalue, for error texts.
	const char *FullName(lua_State *l)
	{
		// The text belongs to the closure, so the pointer holds while the method runs. Outside
		// such a closure there would be no name to read.
		return lua_tostring(l, lua_upvalueindex(1));
	}

	// The path at index, which must name a system of its sector.
	SystemPath CheckSystemPath(lua_State *l, SectorView *view, int index)
	{
		// Copied out of the Lua object, so the result does not depend on the script keeping its
		// path.
		const SystemPath path = *LuaObject<SystemPath>::CheckFromLua(index);
		if (!view->GetMap()->FindSystem(path))
			luaL_error(l, "%s: the path names no system of its sector", FullName(l));
		return path;
	}

	SystemPath CheckPathArgument(lua_State *l, SectorView *view, int index)
	{
		// Tested first, so that a missing path is reported under the method's name and not as a
		// wrong type.
		if (lua_gettop(l) < index)
			luaL_error(l, "Invalid number of arguments for function %s", FullName(l));
		return CheckSystemPath(l, view, index);
	}

	// A 1-based index argument as the view's 0-based one; a whole number within 32 bits.
	int64_t CheckIndex(lua_State *l, int index)
	{
		// The value is widened to 64 bits before 1 is taken off, so the lowest 32-bit number does
		// not overflow. Lua's 1 becomes 0 and 0 becomes -1; whether such a position exists in the
		// route is not tested here.
		return int64_t(kx_lua_check_int32(l, index)) - 1;
	}

	// An absent flag is an error because lua_toboolean would read it as false. A nil that is
	// written out counts as an argument and does mean false.
	bool CheckFlag(lua_State *l)
	{
		if (lua_gettop(l) < 2)
			luaL_error(l, "Invalid number of arguments for function %s", FullName(l));
		return lua_toboolean(l, 2);
	}

	int l_get_current_system_path(lua_State *, SectorView *view)
	{
		LuaObject<SystemPath>::PushToLua(view->GetCurrentSystem());
		return 1;
	}

	int l_set_draw_out_range_labels(lua_State *l, SectorView *view)
	{
		view->SetDrawOutRangeLabels(CheckFlag(l));
		return 0;
	}

	int l_set_automatic_system_selection(lua_State *l, SectorView *view)
	{
		view->SetAutomaticSystemSelection(CheckFlag(l));
		return 0;
	}

	int l_clear_route(lua_State *, SectorView *view)
	{
		view->ClearRoute();
		return 0;
	}

	int l_get_selected_system_path(lua_State *, SectorView *view)
	{
		LuaObject<SystemPath>::PushToLua(view->GetSelected());
		return 1;
	}

	int l_get_hyperspace_target_system_path(lua_State *, SectorView *view)
	{
		LuaObject<SystemPath>::PushToLua(view->GetHyperspaceTarget());
		return 1;
	}

	int l_add_to_route(lua_State *l, SectorView *view)
	{
		view->AddToRoute(CheckPathArgument(l, view, 2));
		return 0;
	}

	int l_set_selected_path(lua_State *l, SectorView *view)
	{
		view->SetSelected(CheckPathArgument(l, view, 2));
		return 0;
	}

	int l_switch_to_path(lua_State *l, SectorView *view)
	{
		view->SwitchToPath(CheckPathArgument(l, view, 2));
		return 0;
	}

	int l_reset_view(lua_State *, SectorView *view)
	{
		view->ResetView();
		return 0;
	}

	int l_set_hyperspace_target(lua_State *l, SectorView *view)
	{
		view->SetHyperspaceTarget(CheckPathArgument(l, view, 2));
		return 0;
	}

	int l_reset_hyperspace_target(lua_State *, SectorView *view)
	{
		view->ResetHyperspaceTarget();
		return 0;
	}

	int l_get_map(lua_State *, SectorView *view)
	{
		// Pushed without handing over ownership: the map stays the view's.
		LuaObject<SectorMap>::PushToLua(view->GetMap());
		return 1;
	}

	// The script gets the view's own true or false, as with moving down and removing.
	int l_move_route_item_up(lua_State *l, SectorView *view)
	{
		lua_pushboolean(l, view->MoveRouteItemUp(CheckIndex(l, 2)));
		return 1;
	}

	int l_move_route_item_down(lua_State *l, SectorView *view)
	{
		lua_pushboolean(l, view->MoveRouteItemDown(CheckIndex(l, 2)));
		return 1;
	}

	int l_remove_route_item(lua_State *l, SectorView *view)
	{
		lua_pushboolean(l, view->RemoveRouteItem(CheckIndex(l, 2)));
		return 1;
	}

	int l_update_route_item(lua_State *l, SectorView *view)
	{
		// The index is read before the path, so when both are bad the script is told about the
		// index.
		const int64_t index = CheckIndex(l, 2);
		view->UpdateRouteItem(index, CheckSystemPath(l, view, 3));
		return 0;
	}

	int l_get_route_size(lua_State *l, SectorView *view)
	{
		lua_pushinteger(l, lua_Integer(view->GetRoute().size()));
		return 1;
	}

	// Without arguments the route runs from the current system to the selected one. Nil keeps a
	// default, so AutoRoute(nil, path) changes just the destination. These paths skip the lookup
	// the other methods make, which leaves the answer to the planner.
	int l_auto_route(lua_State *l, SectorView *view)
	{
		SystemPath from = view->GetCurrentSystem();
		SystemPath to = view->GetSelected();
		if (lua_gettop(l) >= 2 && !lua_isnil(l, 2))
			from = *LuaObject<SystemPath>::CheckFromLua(2);
		if (lua_gettop(l) >= 3 && !lua_isnil(l, 3))
			to = *LuaObject<SystemPath>::CheckFromLua(3);
		std::string result;
		std::vector<SystemPath> route;
		// The answer and the list are declared outside the lambda so that they outlive the guarded
		// call. It returns 0 because it pushes nothing.
		kx_lua_guard(l, FullName(l), [&] {
			result = view->AutoRoute(from, to, route);
			return 0;
		});
		// With an answer other than "OKAY" the view keeps the route it had. Clearing it before the
		// search would lose it on failure.
		if (result == "OKAY") {
			view->ClearRoute();
			for (const SystemPath &entry : route)
				view->AddToRoute(entry);
		}
		lua_pushstring(l, result.c_str());
		return 1;
	}

	int l_get_route(lua_State *l, SectorView *view)
	{
		// A copy: each push allocates, and a finaliser run there may edit the route.
		const std::vector<SystemPath> route = view->GetRoute();
		lua_createtable(l, int(route.size()), 0);
		for (size_t i = 0; i < route.size(); ++i) {
			LuaObject<SystemPath>::PushToLua(route[i]);
			// The vector counts from 0 and Lua arrays from 1, so entry 0 is stored under key 1.
			lua_rawseti(l, -2, int(i + 1));
		}
		return 1;
	}
} // namespace

template <>
void LuaObject<SectorView>::RegisterClass()
{
	LuaMetaType metaType(s_type);
	metaType.CreateMetaType(Lua::manager->GetLuaState());
	// Each entry is a wrapper from above and no constructor is added, so a script gets a view only
	// when the engine pushes one.
	metaType.BeginMembers()
		.AddFunction("GetCurrentSystemPath", &l_get_current_system_path)
		.AddFunction("SetDrawOutRangeLabels", &l_set_draw_out_range_labels)
		.AddFunction("SetAutomaticSystemSelection", &l_set_automatic_system_selection)
		.AddFunction("ClearRoute", &l_clear_route)
		.AddFunction("GetSelectedSystemPath", &l_get_selected_system_path)
		.AddFunction("GetHyperspaceTargetSystemPath", &l_get_hyperspace_target_system_path)
		.AddFunction("AddToRoute", &l_add_to_route)
		.AddFunction("SetSelectedPath", &l_set_selected_path)
		.AddFunction("SwitchToPath", &l_switch_to_path)
		.AddFunction("ResetView", &l_reset_view)
		.AddFunction("SetHyperspaceTarget", &l_set_hyperspace_target)
		.AddFunction("ResetHyperspaceTarget", &l_reset_hyperspace_target)
		.AddFunction("GetMap", &l_get_map)
		.AddFunction("MoveRouteItemUp", &l_move_route_item_up)
		.AddFunction("MoveRouteItemDown", &l_move_route_item_down)
		.AddFunction("RemoveRouteItem", &l_remove_route_item)
		.AddFunction("UpdateRouteItem", &l_update_route_item)
		.AddFunction("GetRouteSize", &l_get_route_size)
		.AddFunction("AutoRoute", &l_auto_route)
		.AddFunction("GetRoute", &l_get_route)
		.EndMembers();
	LuaObjectBase::CreateClassFromMetaType(metaType);
}
