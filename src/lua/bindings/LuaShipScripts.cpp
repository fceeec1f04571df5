// The ship's questions to its script: the methods scripts add to the ship classes ("GetHyperspaceRange",
// "OnShipTypeChanged", "OnScoopCargo") and the player's "SpawnMiningContainer", reached through the
// hooks the ship and shot code leave for this layer.

#include "core/Log.h"
#include "galaxy/SystemBody.h"
#include "lua/LuaManager.h"
#include "lua/LuaObject.h"
#include "lua/LuaRef.h"
#include "lua/LuaUtils.h"
#include "lua/bindings/LuaShip.h"
#include "ship/Ship.h"
#include "world/CargoBody.h"
#include "world/GameContext.h"
#include "world/Projectile.h"

#include <cmath>

namespace {
	// [ ] -> [ method object ] when the object has that method (a function), else [ ] and false.
	bool PushMethod(lua_State *l, const char *method)
	{
		lua_getfield(l, -1, method);
		if (!lua_isfunction(l, -1)) {
			lua_pop(l, 2);
			return false;
		}
		lua_insert(l, -2);
		return true;
	}

	bool CallShipMethod(Ship *ship, const char *method, int nresults, double *out)
	{
		if (!Lua::manager || !ship)
			return false;
		lua_State *l = Lua::manager->GetLuaState();
		luaL_checkstack(l, 5 + nresults, "calling a ship's script method");
		const int top = lua_gettop(l);
		LuaObject<Ship>::PushToLua(ship);
		if (!PushMethod(l, method)) {
			lua_settop(l, top);
			return false;
		}
		kx_lua_protected_call(l, 1, nresults);
		bool ok = true;
		for (int i = 0; i < nresults; ++i) {
			int isNumber = 0;
			const double value = lua_tonumberx(l, top + 1 + i, &isNumber);
			if (!isNumber || !std::isfinite(value)) {
				// A second figure left out is the first (a drive's range and its maximum).
				if (i > 0 && lua_isnoneornil(l, top + 1 + i)) {
					out[i] = out[0];
					continue;
				}
				Log::Warning("The ship's script method {} answered {} where a finite number is needed; ignored\n", method,
					luaL_typename(l, top + 1 + i));
				ok = false;
				break;
			}
			out[i] = value;
		}
		lua_settop(l, top);
		return ok;
	}

	// "OnScoopCargo"(cargo item, self-destructs): true takes the container aboard. The flag is
	// the integer 1 or 0, not a boolean (both numbers are true in Lua: compare it with 1).
	bool ScoopCargo(Ship *ship, CargoBody *cargo)
	{
		if (!Lua::manager || !ship || !cargo)
			return false;
		lua_State *l = Lua::manager->GetLuaState();
		luaL_checkstack(l, 6, "calling a ship's script method");
		const int top = lua_gettop(l);
		LuaObject<Ship>::PushToLua(ship);
		if (!PushMethod(l, "OnScoopCargo")) {
			lua_settop(l, top);
			return false;
		}
		cargo->GetCargoType().PushCopyToStack();
		lua_pushinteger(l, cargo->GetSelfDestructTimer() > 0.0f ? 1 : 0);
		kx_lua_protected_call(l, 3, 1);
		const bool taken = lua_toboolean(l, -1);
		lua_settop(l, top);
		return taken;
	}

	// The player's "SpawnMiningContainer"(system body): the cargo item of a container knocked
	// loose from that asteroid, or nothing when the script gives none.
	LuaRef MiningContainer(const SystemBody *sbody)
	{
		Body *player = GameContext::Get().GetPlayer();
		if (!Lua::manager || !player || !player->IsType(PhysicsObjectType::SHIP))
			return LuaRef();
		lua_State *l = Lua::manager->GetLuaState();
		luaL_checkstack(l, 6, "calling the player's script method");
		const int top = lua_gettop(l);
		LuaObject<Ship>::PushToLua(static_cast<Ship *>(player));
		if (!PushMethod(l, "SpawnMiningContainer")) {
			lua_settop(l, top);
			return LuaRef();
		}
		LuaObject<SystemBody>::PushToLua(const_cast<SystemBody *>(sbody));
		kx_lua_protected_call(l, 2, 1);
		LuaRef item;
		if (!lua_isnil(l, -1))
			item = LuaRef(l, -1);
		lua_settop(l, top);
		return item;
	}
} // namespace

void LuaShip::InstallScriptHooks()
{
	Ship::GetHooks().callMethod.Fill("LuaShip::InstallScriptHooks", CallShipMethod);
	Ship::GetHooks().scoopCargo.Fill("LuaShip::InstallScriptHooks", ScoopCargo);
	ShotHooks::miningContainer.Fill("LuaShip::InstallScriptHooks", MiningContainer);
}
