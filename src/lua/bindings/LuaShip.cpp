/*
 * Gives scripts command of ships: looks, hull and fuel, cargo and missiles, docking, AI orders,
 * hyperjumps and flight readings. A method takes its ship from argument 1, checks the other
 * arguments, calls the Ship and returns the number of values it pushed. Three shared checks guard
 * the world's state: that the ship is not in hyperspace, that a body is held by Space, and that no
 * save is running. They leave by luaL_error, so the code after them can rely on the result.
 * Registration puts the class under "ModelBody" and installs the hook that reports finished AI
 * orders.
 */
#include "lua/bindings/LuaShip.h"

#include "core/EnumNameTable.h"
#include "galaxy/Galaxy.h"
#include "galaxy/Sector.h"
#include "lua/LuaDiagnostics.h"
#include "lua/LuaModelSkin.h"
#include "lua/LuaVector.h"
#include "lua/bindings/FlightProfile.h"
#include "lua/bindings/LuaMissile.h"
#include "lua/bindings/LuaSystemPath.h"
#include "scenegraph/Model.h"
#include "ship/AICommand.h"
#include "ship/GunManager.h"
#include "ship/Propulsion.h"
#include "ship/ShipController.h"
#include "station/SpaceStation.h"
#include "world/CargoBody.h"
#include "world/GameContext.h"
#include "world/Space.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Sections: helpers; type and looks; hull, fuel, cargo and missiles; docking and landing; AI
// orders; hyperjump and Create; flight readings; registration.

namespace {

	// [ SECTION ] Helpers

	Ship *Self() { return LuaObject<Ship>::CheckFromLua(1); }

	// Returns the count of pushed values, here 1, so that a method can end with it in its return
	// statement.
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

	// The receiver, refused with the method's own text while it is in hyperspace (out of Space,
	// carried by a cloud).
	Ship *SelfOutOfHyperspace(lua_State *l, const char *method)
	{
		// The receiver's type is checked before its state, so a wrong object gives a type error
		// and not the hyperspace text.
		Ship *s = Self();
		if (s->GetFlightState() == ShipFlightState::HYPERSPACE)
			luaL_error(l, "Ship:%s() cannot be called on a ship in hyperspace", method);
		return s;
	}

	// The body argument an order is given about; it must be in Space (see LuaShip::IsInSpace).
	Body *TargetInSpace(lua_State *l, int index, const char *method)
	{
		Body *target = LuaObject<Body>::CheckFromLua(index);
		if (!LuaShip::IsInSpace(target))
			luaL_error(l, "Ship:%s(): the target is not in space", method);
		return target;
	}

	// A number argument as an integer: 0 when it is no number, and held inside [lo, hi] so that
	// the conversion never overflows (NaN gives 0).
	int64_t IntegerOr0(lua_State *l, int index, int64_t lo, int64_t hi)
	{
		// The type itself is tested, not lua_isnumber, so a string such as "5" gives 0 too.
		if (lua_type(l, index) != LUA_TNUMBER)
			return 0;
		const double d = lua_tonumber(l, index);
		if (std::isnan(d))
			return 0;
		// The fraction is cut towards zero. With the bounds -1 and 4294967295, 2.9 gives 2, -7
		// gives -1 and 1e300 gives 4294967295. Bounds must be exact as doubles, which 32-bit ones
		// are; the largest 64-bit integer would round up past its own range.
		return int64_t(std::clamp(d, double(lo), double(hi)));
	}

	// A value without a name in the table becomes nil and not an error.
	int PushEnumName(lua_State *l, const char *ns, int value)
	{
		if (const char *name = EnumNameTable::GetString(ns, value))
			lua_pushstring(l, name);
		else
			lua_pushnil(l);
		return 1;
	}

	// The optional percentage of the range setters: a number argument, else 100. Outside 0..100 it
	// is logged with the call's place and used anyway (the setters clamp).
	double PercentArg(lua_State *l, Ship *s, const char *method)
	{
		// lua_isnumber also accepts numeric text, so "50" means 50, while an absent argument or
		// other text means 100.
		const double percent = lua_isnumber(l, 2) ? lua_tonumber(l, 2) : 100.0;
		if (percent < 0.0 || percent > 100.0)
			kx_lua_warn(l, "argument out of range: Ship{%s}:%s(%g)", s->GetLabel().c_str(), method, percent);
		return percent;
	}

	// [ SECTION ] Type and looks

	int l_ship_is_player(lua_State *l) { return Push(l, false); }

	int l_ship_get_ship_class(lua_State *l)
	{
		lua_pushstring(l, Self()->GetShipType()->shipClass.c_str());
		return 1;
	}

	int l_ship_get_ship_type(lua_State *l)
	{
		lua_pushstring(l, Self()->GetShipType()->name.c_str());
		return 1;
	}

	// The id as a script gave it, known to the ship definitions; else the Lua error.
	const std::string &KnownShipId(lua_State *l, int index, std::string &id)
	{
		// The text is copied into the caller's string and the result refers to that string, so it
		// lives as long as the caller's variable.
		id = luaL_checkstring(l, index);
		if (!ShipType::types.count(id))
			luaL_error(l, "Unknown ship type '%s'", id.c_str());
		return id;
	}

	int l_ship_set_ship_type(lua_State *l)
	{
		Ship *s = Self();
		std::string id;
		s->SetShipType(KnownShipId(l, 2, id));
		// Must follow the change of type, so that the ship's figures are worked out from the new
		// type.
		s->UpdateStats();
		return 0;
	}

	int l_ship_set_hull_percent(lua_State *l)
	{
		Ship *s = Self();
		s->SetPercentHull(float(PercentArg(l, s, "SetHullPercent")));
		return 0;
	}

	int l_ship_set_fuel_percent(lua_State *l)
	{
		Ship *s = Self();
		const double percent = PercentArg(l, s, "SetFuelPercent");
		// The propulsion takes a share from 0 to 1: 25 percent becomes 0.25, 150 is held at 1 and
		// -5 at 0.
		s->GetPropulsion()->SetFuel(std::clamp(percent / 100.0, 0.0, 1.0));
		// A step of no time brings the fuel's mass and the published figures up to date at once.
		s->TimeStepUpdate(0.0f);
		return 0;
	}

	int l_ship_get_skin(lua_State *l)
	{
		LuaObject<SceneGraph::ModelSkin>::PushToLua(Self()->GetSkin());
		return 1;
	}

	int l_ship_set_skin(lua_State *l)
	{
		Ship *s = Self();
		s->SetSkin(*LuaObject<SceneGraph::ModelSkin>::CheckFromLua(2));
		return 0;
	}

	// A ship with no model, or with a model that has no patterns, ignores the call; an index past
	// the last pattern is an error. An absent index counts as 0 and so picks the first pattern.
	int l_ship_set_pattern(lua_State *l)
	{
		Ship *s = Self();
		// Counted from 0; a negative index becomes huge as unsigned and fails the bound.
		const unsigned index = unsigned(IntegerOr0(l, 2, -1, std::numeric_limits<uint32_t>::max()));
		SceneGraph::Model *m = s->GetModel();
		if (!m || !m->SupportsPatterns())
			return 0;
		if (index >= m->GetNumPatterns())
			return luaL_error(l, "This pattern does not exist for this ship");
		s->SetPattern(index);
		return 0;
	}

	int l_ship_set_label(lua_State *l)
	{
		Ship *s = Self();
		s->SetLabel(luaL_checkstring(l, 2));
		return 0;
	}

	int l_ship_set_ship_name(lua_State *l)
	{
		Ship *s = Self();
		s->SetShipName(luaL_checkstring(l, 2));
		return 0;
	}

	// Returns a lone nil when there is no destination, else two values: the path and the system's
	// name. The name is nil when the sector has no system with that index.
	int l_ship_get_hyperspace_destination(lua_State *l)
	{
		const SystemPath dest = Self()->GetHyperspaceDest();
		// A ship that was never sent anywhere has no system to name.
		if (dest.systemIndex == SystemPath::NONE) {
			lua_pushnil(l);
			return 1;
		}
		RefCountedPtr<Galaxy> galaxy = GameContext::Get().GetGalaxy();
		if (!galaxy)
			return luaL_error(l, "Game is not started");
		LuaObject<SystemPath>::PushToLua(dest);
		// The sector is fetched without the system index, which then picks the entry in its list.
		// The counted pointer keeps the sector alive while the name is copied to Lua.
		RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetCached(dest.SectorOnly());
		if (dest.systemIndex < sector->m_systems.size())
			lua_pushstring(l, sector->m_systems[dest.systemIndex].name.c_str());
		else
			lua_pushnil(l);
		return 2;
	}

	// [ SECTION ] Hull, fuel, cargo and missiles

	// Cargo and missiles join the world, which takes no new body while the game is being saved.
	void RefuseWhileSaving(lua_State *l, const char *method)
	{
		// Without a Space nothing is refused here, and the callers deal with that case themselves.
		const Space *space = GameContext::Get().GetSpace();
		if (space && space->IsBeingSaved())
			luaL_error(l, "Ship:%s(): no body can be made while the game is being saved", method);
	}

	int l_ship_spawn_cargo(lua_State *l)
	{
		Ship *s = Self();
		RefuseWhileSaving(l, "SpawnCargo");
		// A cargo argument that is no table gives false and not an error, and nothing has been
		// made by then.
		if (!lua_istable(l, 2))
			return Push(l, false);
		lua_getfield(l, 2, "model_name");
		// The name is copied into a string before the pop, because Lua may free its own text once
		// it is off the stack. A model_name of another type, even a number, falls back to "cargo".
		const std::string model = lua_type(l, -1) == LUA_TSTRING ? lua_tostring(l, -1) : "cargo";
		lua_pop(l, 1);
		// The default lifetime in seconds, which is 24 hours. Nil or an absent argument keeps it.
		float lifetime = 86400.0f;
		if (!lua_isnoneornil(l, 3)) {
			const double seconds = luaL_checknumber(l, 3);
			if (!std::isfinite(seconds))
				return luaL_error(l, "Ship:SpawnCargo(): the lifetime is not finite");
			lifetime = float(seconds);
		}
		int quantity = 1;
		if (!lua_isnoneornil(l, 4)) {
			// Something that is no number is refused here, where the conversion alone would turn
			// it into 0. After that 300 gives 300 & 0xff = 44 and -1 gives 255.
			luaL_checknumber(l, 4);
			// A container counts its load in one byte: only the low 8 bits count.
			quantity = int(IntegerOr0(l, 4, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()) & 0xff);
		}
		// The container gets a reference to the script's own table, not just the model name read
		// from it.
		auto *cargo = new CargoBody(model.c_str(), LuaRef(l, 2), quantity, lifetime);
		return Push(l, s->SpawnCargo(cargo));
	}

	int l_ship_spawn_missile(lua_State *l)
	{
		// Called for its type check alone, so that a wrong receiver is reported before anything
		// else. The hyperspace test follows once the target's type is known to be right.
		Self();
		RefuseWhileSaving(l, "SpawnMissile");
		Body *target = lua_gettop(l) >= 3 && !lua_isnil(l, 3) ? LuaObject<Body>::CheckFromLua(3) : nullptr;
		Ship *s = SelfOutOfHyperspace(l, "SpawnMissile");
		const MissileDef def = LuaShip::MissileDefFromLua(l, 2);
		// The id must be known and also tagged as a missile, so the id of an ordinary ship is
		// refused as well.
		auto it = ShipType::types.find(def.shipType);
		if (it == ShipType::types.end() || it->second.tag != ShipTypeTag::MISSILE)
			return luaL_error(l, "Ship type '%s' is not a valid missile type", def.shipType.c_str());
		if (target && !LuaShip::IsInSpace(target))
			return luaL_error(l, "Ship:SpawnMissile(): the target is not in space");
		// A launcher outside Space has no frame to launch into, and a missile outlives it.
		if (!LuaShip::IsInSpace(s)) {
			lua_pushnil(l);
			return 1;
		}
		LuaObject<Missile>::PushToLua(s->SpawnMissile(def, target));
		return 1;
	}

	// Returns two values in each case: true with the full recharge time, false with the recharge
	// still to run, or false with nil for other answers from the ship.
	int l_ship_use_ecm(lua_State *l)
	{
		Ship *s = SelfOutOfHyperspace(l, "UseECM");
		switch (s->UseECM()) {
		case 1:
			lua_pushboolean(l, true);
			lua_pushnumber(l, s->GetECMRechargeTime());
			return 2;
		case 2:
			lua_pushboolean(l, false);
			lua_pushnumber(l, s->GetECMRecharge());
			return 2;
		default:
			lua_pushboolean(l, false);
			lua_pushnil(l);
			return 2;
		}
	}

	// Compared with exactly 0, so the smallest remainder of recharge still counts as not ready.
	int l_ship_is_ecm_ready(lua_State *l) { return Push(l, Self()->GetECMRecharge() == 0.0f); }

	int l_ship_get_duration_for_distance(lua_State *l)
	{
		Ship *s = Self();
		const double distance = luaL_checknumber(l, 2);
		const ShipType *type = s->GetShipType();
		FlightProfile profile;
		// An estimate worked out in a local profile, which leaves the ship unchanged. Both masses
		// are scaled by 1000, and only 80 percent of the fuel is counted: a static mass of 90 with
		// 10 of fuel gives a total of 100000 and 8000 of usable fuel.
		profile.Compute(distance, 0.0, type->effectiveExhaustVelocity, type->linearThrust[THRUSTER_FORWARD],
			type->linAccelerationCap[THRUSTER_FORWARD], (double(s->GetStaticMass()) + s->GetFuelMassLeft()) * 1000.0,
			double(s->GetFuelMassLeft()) * 1000.0 * 0.8, 0.85);
		return PushNumber(l, profile.GetTotalTime());
	}

	// [ SECTION ] Docking and landing

	int l_ship_get_docked_with(lua_State *l)
	{
		Ship *s = Self();
		Body *station = s->GetDockedWith();
		// Both the state and the station must agree. Otherwise no value at all is returned, which
		// a script reads as nil in an assignment.
		if (s->GetFlightState() != ShipFlightState::DOCKED || !station)
			return 0;
		LuaObject<Body>::PushToLua(station);
		return 1;
	}

	int l_ship_set_docked_with(lua_State *l)
	{
		Ship *s = Self();
		SpaceStation *station = LuaObject<SpaceStation>::CheckFromLua(2);
		// The station keeps the ship in its port; a ship Space does not hold could be collected
		// while it sits there.
		if (!LuaShip::IsInSpace(s))
			return luaL_error(l, "Ship:SetDockedWith(): the ship is not in space");
		// Asked before anything is changed, so with no free port (-1) the ship stays as it was and
		// the script gets false.
		const int port = station->GetFreeDockingPort(s);
		if (port == -1)
			return Push(l, false);
		// The frame is changed first, so that ship and station share one by the time the ship is
		// docked.
		s->SetFrame(station->GetFrame());
		s->SetDockedWith(station, port);
		return Push(l, true);
	}

	int l_ship_undock(lua_State *l)
	{
		Ship *s = Self();
		const Body *station = s->GetDockedWith();
		// A ship that is not with a station is an error, while a refusal by Undock itself comes
		// back as false.
		if (!station || !station->IsType(PhysicsObjectType::SPACESTATION))
			return luaL_error(l, "Can't undock if not already docked");
		return Push(l, s->Undock());
	}

	int l_ship_blast_off(lua_State *l)
	{
		Ship *s = Self();
		// Unlike Undock, this has no false answer: a ship in any state other than landed is an
		// error.
		if (s->GetFlightState() != ShipFlightState::LANDED)
			return luaL_error(l, "Can't blast off if not already landed");
		s->BlastOff();
		return 0;
	}

	int l_ship_explode(lua_State *l)
	{
		SelfOutOfHyperspace(l, "Explode")->Explode();
		return 0;
	}

	// [ SECTION ] AI orders

	// The ship an attack order names: nil, a value that is no ship, or a ship Space does not hold
	// gives none.
	Ship *AttackTarget(int index)
	{
		Ship *target = LuaObject<Ship>::GetFromLua(index);
		return LuaShip::IsInSpace(target) ? target : nullptr;
	}

	// With no usable target the script gets false and the ship keeps its present order, whereas
	// AIFlyTo and AIDockWith raise an error.
	int l_ship_ai_kill(lua_State *l)
	{
		Ship *s = SelfOutOfHyperspace(l, "AIKill");
		Ship *target = AttackTarget(2);
		if (!target)
			return Push(l, false);
		s->AIKill(target);
		return Push(l, true);
	}

	int l_ship_ai_kamikaze(lua_State *l)
	{
		Ship *s = SelfOutOfHyperspace(l, "AIKamikaze");
		Ship *target = AttackTarget(2);
		if (!target)
			return Push(l, false);
		s->AIKamikaze(target);
		return Push(l, true);
	}

	int l_ship_ai_fly_to(lua_State *l)
	{
		Ship *s = SelfOutOfHyperspace(l, "AIFlyTo");
		// The target is checked before the order is given, so a failed check leaves the present
		// order in place.
		s->AIFlyTo(TargetInSpace(l, 2, "AIFlyTo"));
		return 0;
	}

	int l_ship_ai_dock_with(lua_State *l)
	{
		Ship *s = SelfOutOfHyperspace(l, "AIDockWith");
		SpaceStation *station = LuaObject<SpaceStation>::CheckFromLua(2);
		// The command keeps a pointer to the station: only a station in Space warns it when it goes.
		if (!LuaShip::IsInSpace(station))
			luaL_error(l, "Ship:AIDockWith(): the target is not in space");
		s->AIDockWith(station);
		return 0;
	}

	// An orbit at altFactor times the body's radius about a planet or star.
	int AIOrbit(lua_State *l, const char *method, double altFactor)
	{
		Ship *s = SelfOutOfHyperspace(l, method);
		Body *body = LuaObject<Body>::CheckFromLua(2);
		// The kind of body is tested before its place, so a station or ship gives an argument
		// error even when it is not in Space.
		if (!body->IsType(PhysicsObjectType::PLANET) && !body->IsType(PhysicsObjectType::STAR))
			return luaL_argerror(l, 2, "expected a Planet or a Star");
		s->AIOrbit(TargetInSpace(l, 2, method), altFactor);
		return 0;
	}

	// The three heights differ only in the factor. For a body with a radius of 6000 km they give
	// 7200, 9600 and 21000 km.
	int l_ship_ai_enter_low_orbit(lua_State *l) { return AIOrbit(l, "AIEnterLowOrbit", 1.2); }
	int l_ship_ai_enter_medium_orbit(lua_State *l) { return AIOrbit(l, "AIEnterMediumOrbit", 1.6); }
	int l_ship_ai_enter_high_orbit(lua_State *l) { return AIOrbit(l, "AIEnterHighOrbit", 3.5); }

	// Takes the ship with Self, so orders can be cancelled in hyperspace too, where new ones are
	// refused.
	int l_ship_cancel_ai(lua_State *l)
	{
		Self()->CancelAI();
		return 0;
	}

	// [ SECTION ] Hyperjump and Create

	int l_ship_initiate_hyperjump_to(lua_State *l)
	{
		Ship *s = Self();
		const SystemPath dest = *LuaObject<SystemPath>::CheckFromLua(2);
		// Both times are whole numbers: 15.7 becomes 15, and an absent or non-number argument
		// becomes 0.
		const int warmup = int(IntegerOr0(l, 3, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
		const int duration = int(IntegerOr0(l, 4, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
		// The table itself is required, although each sound in it may be left out.
		if (lua_gettop(l) < 5 || !lua_istable(l, 5))
			return luaL_error(l, "Ship:InitiateHyperjumpTo() requires a sound table in argument 5.");
		const HyperdriveSoundSet sounds = LuaShip::HyperdriveSoundSetFromLua(l, 5);
		// The checks are optional: with fewer than six arguments an empty reference is passed on.
		const LuaRef checks = lua_gettop(l) >= 6 ? LuaRef(l, 6) : LuaRef();
		const ShipJumpStatus status =
			s->InitiateHyperjumpTo(dest, warmup, double(duration), sounds.jump, sounds.warmup, sounds.abort, checks);
		// The script gets the status as its name, so a refused jump is an answer to compare and
		// not an error.
		return PushEnumName(l, "ShipJumpStatus", int(status));
	}

	int l_ship_abort_hyperjump(lua_State *l)
	{
		Self()->AbortHyperjump();
		return 0;
	}

	// Called without a ship, so argument 1 is the type's id. The new ship belongs to Lua's
	// collector and is not put into Space here, which means a script has to hold on to it until it
	// is.
	int l_ship_create(lua_State *l)
	{
		std::string id;
		LuaObject<Ship>::PushToLuaGC(new Ship(KnownShipId(l, 1, id)));
		return 1;
	}

	int l_ship_get_invulnerable(lua_State *l) { return Push(l, Self()->IsInvulnerable()); }

	int l_ship_set_invulnerable(lua_State *l)
	{
		Ship *s = Self();
		// Refuses an absent argument, which lua_toboolean would read as false. A nil that is
		// written out is accepted and means false.
		luaL_checkany(l, 2);
		s->SetInvulnerable(lua_toboolean(l, 2));
		return 0;
	}

	int l_ship_update_equip_stats(lua_State *l)
	{
		Self()->UpdateEquipStats();
		return 0;
	}

	// [ SECTION ] Flight readings

	int l_ship_get_velocity(lua_State *l)
	{
		LuaVector::PushToLua(l, Self()->GetVelocity());
		return 1;
	}

	// Gives a plain table with x, y and z, not the vector object that GetVelocity gives.
	int l_ship_get_position(lua_State *l)
	{
		const vector3d p = Self()->GetPosition();
		lua_createtable(l, 0, 3);
		lua_pushnumber(l, p.x);
		lua_setfield(l, -2, "x");
		lua_pushnumber(l, p.y);
		lua_setfield(l, -2, "y");
		lua_pushnumber(l, p.z);
		lua_setfield(l, -2, "z");
		return 1;
	}

	int l_ship_get_thruster_state(lua_State *l)
	{
		LuaVector::PushToLua(l, Self()->GetPropulsion()->GetLinThrusterState());
		return 1;
	}

	int l_ship_get_thruster_acceleration(lua_State *l)
	{
		Ship *s = Self();
		// Read as a double so that it can be tested before the conversion. The range test is
		// written as a negation because NaN fails each comparison and is refused that way, and the
		// floor test refuses 2.5.
		const double direction = luaL_checknumber(l, 2);
		// The thrust tables have one entry per direction and no more.
		if (!(direction >= 0.0 && direction < double(kThrusterMax)) || direction != std::floor(direction))
			return luaL_error(l, "Ship:GetThrusterAcceleration(): %s is not a thruster direction (0 to 5)",
				lua_tostring(l, 2));
		// Force divided by mass: a thrust of 400000 on a mass of 20000 gives 20.
		return PushNumber(l, s->GetPropulsion()->GetThrust(ShipTypeThruster(int(direction))) / s->GetMass());
	}

	int l_ship_is_docked(lua_State *l) { return Push(l, Self()->GetFlightState() == ShipFlightState::DOCKED); }
	int l_ship_is_landed(lua_State *l) { return Push(l, Self()->GetFlightState() == ShipFlightState::LANDED); }
	int l_ship_get_wheel_state(lua_State *l) { return PushNumber(l, Self()->GetWheelState()); }

	int l_ship_toggle_wheel_state(lua_State *l)
	{
		Ship *s = Self();
		// Asks for the wheels down only when the state is exactly 0. At any other value, a wheel
		// still moving included, it asks for them up.
		s->SetWheelState(s->GetWheelState() == 0.0f);
		return 0;
	}

	int l_ship_get_flight_state(lua_State *l) { return PushEnumName(l, "ShipFlightState", int(Self()->GetFlightState())); }

	int l_ship_get_cruise_speed(lua_State *l)
	{
		const ShipController *c = Self()->GetController();
		// The speed is given only while the controller holds a fixed speed, so a figure left from
		// earlier is not taken for the current one.
		if (!c || c->GetFlightControlState() != CONTROL_FIXSPEED) {
			lua_pushnil(l);
			return 1;
		}
		return PushNumber(l, c->GetCruiseSpeed());
	}

	int l_ship_get_follow_target(lua_State *l)
	{
		const ShipController *c = Self()->GetController();
		// A ship with no controller is treated like one that follows nothing.
		LuaObject<Body>::PushToLua(c ? c->GetFollowTarget() : nullptr);
		return 1;
	}

	int l_ship_get_hyperspace_countdown(lua_State *l) { return PushNumber(l, Self()->GetHyperspaceCountdown()); }
	int l_ship_is_hyperspace_active(lua_State *l) { return Push(l, Self()->IsHyperspaceActive()); }
	int l_ship_get_hull_temperature(lua_State *l) { return PushNumber(l, Self()->GetHullTemperature()); }

	int l_ship_get_gun_temperature(lua_State *l)
	{
		Ship *s = Self();
		// Tested as a double first, because converting a value outside the unsigned range is
		// undefined in C++. NaN fails the test too, and a fraction is cut, so 1.7 reads group 1.
		const double group = luaL_checknumber(l, 2);
		// A group that cannot exist is as cold as an empty one.
		if (!(group >= 0.0 && group <= double(std::numeric_limits<uint32_t>::max())))
			return PushNumber(l, 0.0);
		const GunManager *guns = s->GetGunManager();
		return PushNumber(l, guns ? guns->GetGroupTemperature(unsigned(group)) : 0.0);
	}

	int l_ship_get_hull_percent(lua_State *l) { return PushNumber(l, Self()->GetPercentHull()); }

	int l_ship_get_shields_percent(lua_State *l)
	{
		Ship *s = Self();
		// Nil tells a ship without shields apart from one whose shields are down to 0 percent.
		if (s->GetShieldMass() <= 0.0f) {
			lua_pushnil(l);
			return 1;
		}
		return PushNumber(l, s->GetPercentShields());
	}

	int l_ship_get_flight_control_state(lua_State *l)
	{
		const ShipController *c = Self()->GetController();
		// A ship with no controller is reported as being under manual control.
		return PushEnumName(l, "ShipControllerFlightControlState", c ? c->GetFlightControlState() : CONTROL_MANUAL);
	}

	int l_ship_set_flight_control_state(lua_State *l)
	{
		Ship *s = Self();
		const char *name = luaL_checkstring(l, 2);
		// A negative value means the name is unknown. The name is checked before the controller is
		// looked for, so a misspelt state is an error even on a ship without one, where a correct
		// name has no effect.
		const int state = EnumNameTable::GetValue("ShipControllerFlightControlState", name);
		if (state < 0)
			return luaL_error(l, "Ship:SetFlightControlState(): unknown flight control state '%s'", name);
		if (ShipController *c = s->GetController())
			c->SetFlightControlState(ShipControllerFlightControlState(state));
		return 0;
	}

	int l_ship_get_current_ai_command(lua_State *l)
	{
		const AICommand *command = Self()->GetAICommand();
		// Nil means that the ship has no AI order at present.
		if (!command) {
			lua_pushnil(l);
			return 1;
		}
		return PushEnumName(l, "ShipAICmdName", int(command->GetType()));
	}

	// [ SECTION ] Registration

	bool IsShip(LuaWrappable *o) { return dynamic_cast<Ship *>(o) != nullptr; }

	// A finite number under key of the table at index, when it is there.
	void OptionalNumber(lua_State *l, int index, const char *key, float &out)
	{
		// An absent key leaves out as it was, so the caller's default stands. A number is tested
		// after the cast to float: 1e300 is finite as a double but becomes infinite as a float,
		// and is refused.
		lua_getfield(l, index, key);
		if (!lua_isnil(l, -1)) {
			if (lua_type(l, -1) != LUA_TNUMBER || !std::isfinite(float(lua_tonumber(l, -1))))
				luaL_error(l, "Ship:SpawnMissile(): '%s' must be a finite number", key);
			out = float(lua_tonumber(l, -1));
		}
		// Pops the value whether the key was there or not, which lets several calls follow one
		// another on the same table.
		lua_pop(l, 1);
	}

	void OptionalString(lua_State *l, int index, const char *key, std::string &out)
	{
		// An absent key leaves the string as it was. A number is refused, though Lua could turn it
		// into text, and the text is copied before the pop.
		lua_getfield(l, index, key);
		if (!lua_isnil(l, -1)) {
			if (lua_type(l, -1) != LUA_TSTRING)
				luaL_error(l, "Ship:InitiateHyperjumpTo(): sound '%s' must be a string, got %s", key, luaL_typename(l, -1));
			out = lua_tostring(l, -1);
		}
		lua_pop(l, 1);
	}

} // namespace

// shipType is the one required field. The figures keep the defaults of MissileDef when the script
// leaves them out, and whether the type really is a missile is for the caller to test.
MissileDef LuaShip::MissileDefFromLua(lua_State *l, int index)
{
	// Made absolute, so that the index still names the table while values are pushed above it.
	index = lua_absindex(l, index);
	luaL_checktype(l, index, LUA_TTABLE);
	MissileDef def;
	lua_getfield(l, index, "shipType");
	if (lua_type(l, -1) != LUA_TSTRING)
		luaL_error(l, "Ship:SpawnMissile() is missing a shipType value in the passed missile table!");
	def.shipType = lua_tostring(l, -1);
	lua_pop(l, 1);
	OptionalNumber(l, index, "fuzeRadius", def.fuzeRadius);
	OptionalNumber(l, index, "warheadSize", def.warheadSize);
	OptionalNumber(l, index, "effectiveRadius", def.effectiveRadius);
	OptionalNumber(l, index, "chargeEffectiveness", def.chargeEffectiveness);
	OptionalNumber(l, index, "ecmResist", def.ecmResist);
	return def;
}

// Expects a table at the index and does not test for one; the jump method does so before it calls.
// Sounds that are left out keep the set's initial values.
HyperdriveSoundSet LuaShip::HyperdriveSoundSetFromLua(lua_State *l, int index)
{
	index = lua_absindex(l, index);
	HyperdriveSoundSet sounds;
	OptionalString(l, index, "warmup", sounds.warmup);
	OptionalString(l, index, "abort", sounds.abort);
	OptionalString(l, index, "jump", sounds.jump);
	return sounds;
}

// False as well when there is no Space at all, so callers need no test of their own for a game
// that is not running.
bool LuaShip::IsInSpace(const Body *body)
{
	const Space *space = GameContext::Get().GetSpace();
	return space && space->HasBody(body);
}

void LuaShip::InstallHooks()
{
	// The end of an AI order goes to scripts as a queued event, not as a direct call from the
	// ship's code. The message is copied into a string, so the event does not depend on the
	// caller's text.
	Ship::GetHooks().aiCompleted.Fill("LuaShip::InstallHooks", [](Ship *ship, const char *message) {
		Body::QueueEvent("onAICompleted", ship, nullptr, std::string(message));
	});
	InstallScriptHooks();
}

template <>
void LuaObject<Ship>::RegisterClass()
{
	// The entry of null pointers ends the list, so new methods go above it. A method can be called
	// from scripts only when it is listed here.
	static const luaL_Reg methods[] = {
		{ "IsPlayer", l_ship_is_player },
		{ "GetShipClass", l_ship_get_ship_class },
		{ "GetShipType", l_ship_get_ship_type },
		{ "SetShipType", l_ship_set_ship_type },
		{ "SetHullPercent", l_ship_set_hull_percent },
		{ "SetFuelPercent", l_ship_set_fuel_percent },
		{ "GetSkin", l_ship_get_skin },
		{ "SetSkin", l_ship_set_skin },
		{ "SetPattern", l_ship_set_pattern },
		{ "SetLabel", l_ship_set_label },
		{ "SetShipName", l_ship_set_ship_name },
		{ "GetHyperspaceDestination", l_ship_get_hyperspace_destination },
		{ "SpawnCargo", l_ship_spawn_cargo },
		{ "SpawnMissile", l_ship_spawn_missile },
		{ "UseECM", l_ship_use_ecm },
		{ "IsECMReady", l_ship_is_ecm_ready },
		{ "GetDurationForDistance", l_ship_get_duration_for_distance },
		{ "GetDockedWith", l_ship_get_docked_with },
		{ "SetDockedWith", l_ship_set_docked_with },
		{ "Undock", l_ship_undock },
		{ "BlastOff", l_ship_blast_off },
		{ "Explode", l_ship_explode },
		{ "AIKill", l_ship_ai_kill },
		{ "AIKamikaze", l_ship_ai_kamikaze },
		{ "AIDockWith", l_ship_ai_dock_with },
		{ "AIFlyTo", l_ship_ai_fly_to },
		{ "AIEnterLowOrbit", l_ship_ai_enter_low_orbit },
		{ "AIEnterMediumOrbit", l_ship_ai_enter_medium_orbit },
		{ "AIEnterHighOrbit", l_ship_ai_enter_high_orbit },
		{ "CancelAI", l_ship_cancel_ai },
		{ "InitiateHyperjumpTo", l_ship_initiate_hyperjump_to },
		{ "AbortHyperjump", l_ship_abort_hyperjump },
		{ "Create", l_ship_create },
		{ "GetInvulnerable", l_ship_get_invulnerable },
		{ "SetInvulnerable", l_ship_set_invulnerable },
		{ "UpdateEquipStats", l_ship_update_equip_stats },
		{ "GetVelocity", l_ship_get_velocity },
		{ "GetPosition", l_ship_get_position },
		{ "GetThrusterState", l_ship_get_thruster_state },
		{ "GetThrusterAcceleration", l_ship_get_thruster_acceleration },
		{ "IsDocked", l_ship_is_docked },
		{ "IsLanded", l_ship_is_landed },
		{ "GetWheelState", l_ship_get_wheel_state },
		{ "ToggleWheelState", l_ship_toggle_wheel_state },
		{ "GetFlightState", l_ship_get_flight_state },
		{ "GetCruiseSpeed", l_ship_get_cruise_speed },
		{ "GetFollowTarget", l_ship_get_follow_target },
		{ "GetHyperspaceCountdown", l_ship_get_hyperspace_countdown },
		{ "IsHyperspaceActive", l_ship_is_hyperspace_active },
		{ "GetHullTemperature", l_ship_get_hull_temperature },
		{ "GetGunTemperature", l_ship_get_gun_temperature },
		{ "GetHullPercent", l_ship_get_hull_percent },
		{ "GetShieldsPercent", l_ship_get_shields_percent },
		{ "GetFlightControlState", l_ship_get_flight_control_state },
		{ "SetFlightControlState", l_ship_set_flight_control_state },
		{ "GetCurrentAICommand", l_ship_get_current_ai_command },
		{ nullptr, nullptr },
	};
	// Holds nothing but the end marker, because the class has no attributes: its readings are
	// methods.
	static const luaL_Reg noAttrs[] = { { nullptr, nullptr } };
	LuaObjectBase::CreateClass(s_type, "ModelBody", methods, noAttrs, nullptr);
	// Makes a ship that is pushed as a "ModelBody" arrive in Lua as a "Ship", decided by the
	// object's real type. The class is created first, so that it exists by the time anything is
	// promoted to it.
	LuaObjectBase::RegisterPromotion("ModelBody", s_type, IsShip);
	LuaShip::InstallHooks();
}
