/*
 * Gives scripts control of the player's ship: its targets, flight assistance, speed limits and
 * hyperspace destination, plus figures computed from its thrust and mass. Each method takes the
 * player from stack slot 1 and works on it or on its PlayerShipController. What belongs to the
 * screen comes from the sector and world view sources in the shared Views object, asked anew at
 * each call and allowed to be unset. Control also runs the other way: Register fills the
 * controller's fireMissile hook, through which the engine calls the script method FireMissileAt.
 */
#include "lua/bindings/LuaPlayer.h"

#include "core/EnumNameTable.h"
#include "core/Log.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "lua/LuaManager.h"
#include "lua/LuaVector.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaShip.h"
#include "lua/bindings/LuaSystemPath.h"
#include "ship/Player.h"
#include "ship/PlayerShipController.h"
#include "ship/Propulsion.h"
#include "ship/ShipType.h"
#include "views/SectorMap.h"
#include "views/SectorView.h"
#include "views/ViewCamera.h"
#include "views/WorldView.h"
#include "world/GameContext.h"

#include <cmath>
#include <cstring>
#include <limits>

template <>
const char *LuaObject<Player>::s_type = "Player";

namespace {

	Player *Self() { return LuaObject<Player>::CheckFromLua(1); }
	// Callers use the controller without a null test, so a Player that scripts can reach must have
	// one.
	PlayerShipController *Controller() { return Self()->GetPlayerController(); }

	// Nil, or anything that is not a live body in the world, means no target. A script may hold
	// a body that has left since (through hyperspace, destroyed, or not yet out of its arrival
	// cloud): the views and the controller read a target's frame every step, and only bodies in
	// the world tell the player when they go, so such a body is no target either.
	Body *TargetArg(int index)
	{
		Body *body = LuaObject<Body>::GetFromLua(index);
		// The null test has to come first, since IsDead is called on the body itself.
		return body && !body->IsDead() && LuaShip::IsInSpace(body) ? body : nullptr;
	}

	int Push(lua_State *l, bool value)
	{
		lua_pushboolean(l, value);
		return 1;
	}

	int PushNumber(lua_State *l, double value)
	{
		lua_pushnumber(l, value);
		return 1;
	}

	// A number a script hands to the controller: one that is not finite would reach every thrust
	// request after it.
	double FiniteArg(lua_State *l, int index, const char *method)
	{
		// Infinity and NaN both pass Lua's own number check, hence the second test; luaL_error
		// does not return, so what comes back is finite.
		const double value = luaL_checknumber(l, index);
		if (!std::isfinite(value))
			luaL_error(l, "Player:%s(): the number is not finite", method);
		return value;
	}

	// The three thruster directions scripts may name.
	struct ThrusterName {
		const char *name;
		ShipTypeThruster thruster;
	};
	// The names are matched exactly, case included. The error text in Acceleration spells them out
	// by hand, so a new row needs a change there too.
	constexpr ThrusterName kThrusterDirectionNames[] = {
		{ "forward", THRUSTER_FORWARD },
		{ "reverse", THRUSTER_REVERSE },
		{ "up", THRUSTER_UP },
	};

	// The acceleration of the named thruster on the ship's present mass (m/s^2); a name outside
	// the map is a Lua error naming the method.
	double Acceleration(lua_State *l, Player *p, int index, const char *method)
	{
		const char *name = luaL_checkstring(l, index);
		for (const ThrusterName &t : kThrusterDirectionNames) {
			if (std::strcmp(t.name, name) != 0)
				continue;
			// Thrust over mass: 4,000,000 N on 200,000 kg gives 20 m/s^2.
			const double mass = p->GetMass();
			const Propulsion *propulsion = p->GetPropulsion();
			// Written as a negated comparison so that a NaN mass is caught along with zero and
			// negative ones; each gives 0, which callers read as no thrust.
			if (!propulsion || !(mass > 0.0))
				return 0.0;
			return double(propulsion->GetThrust(t.thruster)) / mass;
		}
		luaL_error(l, "Player:%s(): unknown thruster direction '%s' (forward, reverse or up)", method, name);
		// Not reached, as luaL_error does not return; it only gives the compiler a value on this
		// path.
		return 0.0;
	}

	// The value of an enumeration name; a name outside it raises the method's error text.
	int CheckEnumName(lua_State *l, int index, const char *enumName, const char *errorFormat)
	{
		const char *name = luaL_checkstring(l, index);
		// A negative value means that the name is unknown. errorFormat must hold exactly one %s,
		// which receives the name the script passed.
		const int value = EnumNameTable::GetValue(enumName, name);
		if (value < 0)
			luaL_error(l, errorFormat, name);
		return value;
	}

	// The reverse of CheckEnumName, but lenient: a value without a name becomes nil instead of an
	// error.
	int PushEnumName(lua_State *l, const char *enumName, int value)
	{
		if (const char *name = EnumNameTable::GetString(enumName, value))
			lua_pushstring(l, name);
		else
			lua_pushnil(l);
		return 1;
	}

	// Null both when no source has been set and when the source has no view to give, so callers
	// need one test for the two cases.
	SectorView *TheSectorView()
	{
		const auto &source = LuaPlayer::GetViews().sectorView;
		return source ? source() : nullptr;
	}

	int l_player_is_player(lua_State *l) { return Push(l, true); }

	int l_player_get_nav_target(lua_State *)
	{
		LuaObject<Body>::PushToLua(Self()->GetNavTarget());
		return 1;
	}

	// Nil clears the target, and so does a body that TargetArg turns away; the script gets no
	// error in either case.
	int l_player_set_nav_target(lua_State *)
	{
		Self()->SetNavTarget(TargetArg(2));
		return 0;
	}

	int l_player_set_follow_target(lua_State *)
	{
		Self()->SetFollowTarget(TargetArg(2));
		return 0;
	}

	int l_player_change_cruise_speed(lua_State *l)
	{
		Player *p = Self();
		p->ChangeCruiseSpeed(FiniteArg(l, 2, "ChangeCruiseSpeed"));
		return 0;
	}

	int l_player_get_combat_target(lua_State *)
	{
		LuaObject<Body>::PushToLua(Self()->GetCombatTarget());
		return 1;
	}

	int l_player_set_combat_target(lua_State *)
	{
		Self()->SetCombatTarget(TargetArg(2), false);
		return 0;
	}

	int l_player_get_hyperspace_target(lua_State *l)
	{
		Player *p = Self();
		// During a jump the answer is the ship's actual destination; otherwise it is what the
		// sector view has selected, or nil without a view.
		if (GameContext::Get().IsHyperspace()) {
			LuaObject<SystemPath>::PushToLua(p->GetHyperspaceDest());
			return 1;
		}
		SectorView *view = TheSectorView();
		if (!view) {
			lua_pushnil(l);
			return 1;
		}
		LuaObject<SystemPath>::PushToLua(view->GetHyperspaceTarget());
		return 1;
	}

	int l_player_set_hyperspace_target(lua_State *l)
	{
		// Called only for its check that slot 1 holds a player; the target itself is kept by the
		// sector view.
		Self();
		if (GameContext::Get().IsHyperspace())
			return luaL_error(l, "Player:SetHyperspaceTarget() cannot be used while in hyperspace");
		// A copy, so that all the checks and the final set see the same path whatever happens to
		// the script's object. Nothing is changed until the last check has passed, so a refused
		// path leaves the old target in place.
		const SystemPath path = *LuaObject<SystemPath>::CheckFromLua(2);
		static const char *const kNotAStar =
			"Player:SetHyperspaceTarget() -- second parameter is not a system path or the path of a star";
		if (path.systemIndex == SystemPath::NONE)
			return luaL_error(l, "%s", kNotAStar);
		SectorView *view = TheSectorView();
		if (!view)
			return luaL_error(l, "Player:SetHyperspaceTarget(): there is no sector view (no game runs)");
		// The map would look the target up on every frame; a system its sector lacks is refused here.
		if (!view->GetMap() || !view->GetMap()->FindSystem(path))
			return luaL_error(l, "Player:SetHyperspaceTarget(): the path names no system of its sector");
		// A path that stops at the system is accepted as it stands. Only one that names a body
		// needs the star system fetched, to make sure that the body exists and is a star: a path
		// to a planet ends in the kNotAStar error.
		if (path.bodyIndex != SystemPath::NONE) {
			const RefCountedPtr<Galaxy> galaxy = GameContext::Get().GetGalaxy();
			// The counted pointer keeps the system alive while the raw body pointer taken from it
			// is in use.
			const RefCountedPtr<StarSystem> system = galaxy ? galaxy->GetStarSystemCache()->GetCached(path) : RefCountedPtr<StarSystem>();
			if (!system)
				return luaL_error(l, "Player:SetHyperspaceTarget(): the path's star system could not be made");
			const SystemBody *body = system->GetBodyByPath(path);
			if (!body)
				return luaL_error(l, "Player:SetHyperspaceTarget(): body index %d is outside its system (%d bodies)",
					int(path.bodyIndex), int(system->GetNumBodies()));
			if (body->GetSuperType() != SystemBody::SUPERTYPE_STAR)
				return luaL_error(l, "%s", kNotAStar);
		}
		view->SetHyperspaceTarget(path);
		return 0;
	}

	int l_player_get_distance_to_zero_v(lua_State *l)
	{
		Player *p = Self();
		const double speed = luaL_checknumber(l, 2);
		// Looked up before the zero test, so a wrong thruster name is an error even for a ship at
		// rest.
		const double a = Acceleration(l, p, 3, "GetDistanceToZeroV");
		// Tested before the thrust: a ship at rest needs no distance, even if it has no thrust
		// that way and would otherwise get infinity.
		if (speed == 0.0)
			return PushNumber(l, 0.0);
		// No thrust that way: the ship never stops.
		if (!(a > 0.0))
			return PushNumber(l, std::numeric_limits<double>::infinity());
		// Braking at constant acceleration, v^2 / 2a: 200 m/s at 20 m/s^2 gives 40,000 / 40 = 1000
		// m. Squaring makes the sign of the speed irrelevant.
		return PushNumber(l, speed * speed / (2.0 * a));
	}

	int l_player_get_heading_pitch_roll(lua_State *l)
	{
		Player *p = Self();
		const std::string kind = luaL_checkstring(l, 2);
		int k = 0;
		if (kind == "system-wide")
			k = 2;
		else if (kind == "planet")
			k = 1;
		else {
			Log::Info("LuaPlayer: l_get_heading_pitch_roll called with unknown type {}", kind);
			// No values are returned, so a script that assigns the result to three variables finds
			// nil in each; the mistake shows only in the log.
			return 0;
		}
		const vector3d hpr = WorldView::HeadingPitchRoll(p, k);
		lua_pushnumber(l, hpr.x);
		lua_pushnumber(l, hpr.y);
		lua_pushnumber(l, hpr.z);
		return 3;
	}

	int l_player_get_max_delta_v(lua_State *l)
	{
		Player *p = Self();
		const ShipType *type = p->GetShipType();
		const double staticMass = p->GetStaticMass();
		const double ve = type->effectiveExhaustVelocity;
		return PushNumber(l, ve * std::log((double(type->fuelTankMass) + staticMass) / staticMass));
	}

	int l_player_get_current_delta_v(lua_State *l)
	{
		Player *p = Self();
		// In spite of the name no fuel enters here: this is the ship's speed relative to its own
		// frame of reference.
		return PushNumber(l, p->GetVelocityRelTo(p->GetFrame()).Length());
	}

	int l_player_get_remaining_delta_v(lua_State *l)
	{
		Player *p = Self();
		const ShipType *type = p->GetShipType();
		const double mass = p->GetMass();
		// A ship without propulsion counts as having no fuel; the quotient below is then 1 and the
		// result 0.
		const double fuel = p->GetPropulsion() ? p->GetPropulsion()->GetFuel() : 0.0;
		const double ve = type->effectiveExhaustVelocity;
		// The rocket equation: exhaust velocity times the logarithm of present mass over the mass
		// left once the remaining fuel is burnt. With a mass of 100,000, a fuelTankMass of 50 and
		// fuel at 0.5, the burnt part is 50 * 1000 * 0.5 = 25,000, the quotient 100,000 / 75,000 =
		// 1.333 and its logarithm about 0.288.
		return PushNumber(l, ve * std::log(mass / (mass - double(type->fuelTankMass) * 1000.0 * fuel)));
	}

	int l_player_get_maneuver_velocity(lua_State *l)
	{
		LuaVector::PushToLua(l, Self()->GetManeuverVelocity());
		return 1;
	}

	int l_player_get_maneuver_time(lua_State *l)
	{
		lua_pushinteger(l, Self()->GetManeuverTime());
		return 1;
	}

	int l_player_get_acceleration(lua_State *l)
	{
		Player *p = Self();
		return PushNumber(l, Acceleration(l, p, 2, "GetAcceleration"));
	}

	int l_player_is_mouse_active(lua_State *l) { return Push(l, Controller()->IsMouseActive()); }

	int l_player_get_mouse_direction(lua_State *l)
	{
		const PlayerShipController *controller = Controller();
		const auto &source = LuaPlayer::GetViews().worldView;
		const WorldView *view = source ? source() : nullptr;
		const CameraContext *camera = view ? view->GetCameraContext() : nullptr;
		// Without a world view or camera the identity matrix stands in for the camera's
		// orientation, so the method still returns a vector.
		LuaVector::PushToLua(l, controller->GetMouseDirection(camera ? camera->GetCameraOrient() : matrix3x3d::Identity()));
		return 1;
	}

	int l_player_get_rotation_damping(lua_State *l) { return Push(l, Controller()->GetRotationDamping()); }

	int l_player_set_rotation_damping(lua_State *l)
	{
		// Lua's truth rules apply: nil, false or a missing argument switches damping off, and
		// anything else, the number 0 included, switches it on.
		Controller()->SetRotationDamping(lua_toboolean(l, 2));
		return 0;
	}

	int l_player_toggle_rotation_damping(lua_State *)
	{
		Controller()->ToggleRotationDamping();
		return 0;
	}

	int l_player_get_alert_state(lua_State *l)
	{
		const ShipAlertStatus status = Self()->GetAlertState();
		switch (status) {
		case ShipAlertStatus::NONE:
			lua_pushnil(l);
			return 1;
		case ShipAlertStatus::SHIP_NEARBY:
			lua_pushstring(l, "ship-nearby");
			return 1;
		// Scripts cannot tell these two states apart: a detected missile is reported as a ship
		// firing.
		case ShipAlertStatus::SHIP_FIRING:
		case ShipAlertStatus::MISSILE_DETECTED:
			lua_pushstring(l, "ship-firing");
			return 1;
		}
		Log::FatalPrintf("Unknown alert state %i", int(status));
	}

	int l_player_get_low_thrust_power(lua_State *l) { return PushNumber(l, Controller()->GetLowThrustPower()); }

	int l_player_set_low_thrust_power(lua_State *l)
	{
		PlayerShipController *controller = Controller();
		controller->SetLowThrustPower(float(FiniteArg(l, 2, "SetLowThrustPower")));
		return 0;
	}

	// There is no separate flag: a jump counts as active exactly while its countdown is above
	// zero.
	int l_player_is_hyperspace_active(lua_State *l) { return Push(l, Self()->GetHyperspaceCountdown() > 0.0f); }

	int l_player_get_hyperspace_countdown(lua_State *l) { return PushNumber(l, Self()->GetHyperspaceCountdown()); }

	int l_player_get_cruise_direction(lua_State *l)
	{
		return PushEnumName(l, "CruiseDirection", Controller()->GetCruiseDirection());
	}

	int l_player_set_cruise_direction(lua_State *l)
	{
		PlayerShipController *controller = Controller();
		const int value = CheckEnumName(l, 2, "CruiseDirection",
			"Player:SetCruiseDirection(): invalid cruise direction '%s' specified\n");
		// The cast needs no range check, because CheckEnumName returns only values found in the
		// name table. The controller is fetched before the name is read, so a wrong self is
		// reported first.
		controller->SetCruiseDirection(PlayerShipController::CruiseDirection(value));
		return 0;
	}

	int l_player_get_follow_mode(lua_State *l) { return PushEnumName(l, "FollowMode", Controller()->GetFollowMode()); }

	int l_player_set_follow_mode(lua_State *l)
	{
		PlayerShipController *controller = Controller();
		const int value = CheckEnumName(l, 2, "FollowMode", "Player:SetFollowMode(): invalid follow mode '%s' specified\n");
		controller->SetFollowMode(PlayerShipController::FollowMode(value));
		return 0;
	}

	int l_player_get_max_follow_distance(lua_State *l)
	{
		// Checks self only; the distance depends on the mode alone, not on this player's state.
		Self();
		const int value = CheckEnumName(l, 2, "FollowMode",
			"Player:GetMaxFollowDistance(): invalid follow mode '%s' specified\n");
		// FOLLOW_ORI has its own range; any other mode name gets the position range.
		return PushNumber(l, value == PlayerShipController::FOLLOW_ORI ? PlayerShipController::kFollowOriRange : PlayerShipController::kFollowPosRange);
	}

	int l_player_get_speed_limit(lua_State *l)
	{
		const PlayerShipController *controller = Controller();
		// Nil tells the script that no limit applies; the stored number is handed out only while
		// the limiter is on.
		if (!controller->IsSpeedLimiterActive()) {
			lua_pushnil(l);
			return 1;
		}
		return PushNumber(l, controller->GetSpeedLimit());
	}

	// The fraction is cut towards zero, so 120.9 becomes 120 and 0.9 becomes 0. Storing a limit
	// makes no call to switch the limiter on; SetSpeedLimiterActive does that.
	int l_player_set_speed_limit(lua_State *l)
	{
		PlayerShipController *controller = Controller();
		// A whole number of m/s, as Lua's integer check reads it; an endless limit has no integer.
		controller->SetSpeedLimit(std::trunc(FiniteArg(l, 2, "SetSpeedLimit")));
		return 0;
	}

	int l_player_set_speed_limiter_active(lua_State *l)
	{
		Controller()->SetSpeedLimiterActive(lua_toboolean(l, 2));
		return 0;
	}

	int l_player_is_ship_drifting(lua_State *l) { return Push(l, Controller()->IsShipDrifting()); }

	// The promotion test: it looks at the object's real C++ type, so a Ship that is not a Player
	// fails it.
	bool IsPlayer(LuaWrappable *o) { return dynamic_cast<Player *>(o) != nullptr; }

	// The controller's missile launch: the player's script decides what to fire. A player whose
	// class has no such method fires nothing (calling it would end the program).
	void FireMissileAt(Ship *ship, Body *target)
	{
		// The controller may fire while no Lua manager exists; there is then no script to ask and
		// the call does nothing.
		if (!Lua::manager || !ship)
			return;
		lua_State *l = Lua::manager->GetLuaState();
		// The probe pushes the ship and the method onto a stack that may be in use by a caller.
		// Going back to the remembered height before the branch leaves that stack as it was on
		// both paths.
		const int top = lua_gettop(l);
		LuaObject<Ship>::PushToLua(ship);
		lua_getfield(l, -1, "FireMissileAt");
		const bool callable = lua_isfunction(l, -1);
		lua_settop(l, top);
		if (!callable) {
			Log::Warning("The player's ship has no script method FireMissileAt: no missile fired");
			return;
		}
		// A target that is not a Ship, or no target at all, becomes a null Ship pointer in the
		// cast. The script's boolean answer is dropped.
		LuaObject<Ship>::CallMethod<bool>(ship, "FireMissileAt", "any", dynamic_cast<Ship *>(target));
	}

} // namespace

template <>
void LuaObject<Player>::RegisterClass()
{
	// A new method needs a row here besides its function. The null pair ends the list, so rows
	// must go above it.
	static const luaL_Reg methods[] = {
		{ "IsPlayer", l_player_is_player },
		{ "GetNavTarget", l_player_get_nav_target },
		{ "SetNavTarget", l_player_set_nav_target },
		{ "SetFollowTarget", l_player_set_follow_target },
		{ "ChangeCruiseSpeed", l_player_change_cruise_speed },
		{ "GetCombatTarget", l_player_get_combat_target },
		{ "SetCombatTarget", l_player_set_combat_target },
		{ "GetHyperspaceTarget", l_player_get_hyperspace_target },
		{ "SetHyperspaceTarget", l_player_set_hyperspace_target },
		{ "GetDistanceToZeroV", l_player_get_distance_to_zero_v },
		{ "GetHeadingPitchRoll", l_player_get_heading_pitch_roll },
		{ "GetMaxDeltaV", l_player_get_max_delta_v },
		{ "GetCurrentDeltaV", l_player_get_current_delta_v },
		{ "GetRemainingDeltaV", l_player_get_remaining_delta_v },
		{ "GetManeuverVelocity", l_player_get_maneuver_velocity },
		{ "GetManeuverTime", l_player_get_maneuver_time },
		{ "GetAcceleration", l_player_get_acceleration },
		{ "IsMouseActive", l_player_is_mouse_active },
		{ "GetMouseDirection", l_player_get_mouse_direction },
		{ "GetRotationDamping", l_player_get_rotation_damping },
		{ "SetRotationDamping", l_player_set_rotation_damping },
		{ "ToggleRotationDamping", l_player_toggle_rotation_damping },
		{ "GetAlertState", l_player_get_alert_state },
		{ "GetLowThrustPower", l_player_get_low_thrust_power },
		{ "SetLowThrustPower", l_player_set_low_thrust_power },
		{ "IsHyperspaceActive", l_player_is_hyperspace_active },
		{ "GetHyperspaceCountdown", l_player_get_hyperspace_countdown },
		{ "GetCruiseDirection", l_player_get_cruise_direction },
		{ "SetCruiseDirection", l_player_set_cruise_direction },
		{ "GetFollowMode", l_player_get_follow_mode },
		{ "SetFollowMode", l_player_set_follow_mode },
		{ "GetMaxFollowDistance", l_player_get_max_follow_distance },
		{ "GetSpeedLimit", l_player_get_speed_limit },
		{ "SetSpeedLimit", l_player_set_speed_limit },
		{ "SetSpeedLimiterActive", l_player_set_speed_limiter_active },
		{ "IsShipDrifting", l_player_is_ship_drifting },
		{ nullptr, nullptr },
	};
	static const luaL_Reg noAttrs[] = { { nullptr, nullptr } };
	// Ship is named as the parent class, which is why only the player's own additions are listed
	// above.
	LuaObjectBase::CreateClass(s_type, "Ship", methods, noAttrs, nullptr);
	LuaObjectBase::RegisterPromotion("Ship", s_type, IsPlayer);
}

namespace {
	// At namespace scope, so that the seams are listed from the start of the process.
	LuaPlayer::Views s_views;
} // namespace

// Hands out the one shared object by reference: whoever fills in its sources changes what the
// methods above see from their next call on.
LuaPlayer::Views &LuaPlayer::GetViews()
{
	return s_views;
}

void LuaPlayer::Register()
{
	LuaObject<Player>::RegisterClass();
	// The hook needs no Lua state now, as FireMissileAt asks the manager for it each time it runs.
	PlayerShipController::fireMissile.Fill("LuaPlayer::Register", FireMissileAt);
}
