/*
 * Exposes the engine's bodies to Lua as classes whose C functions take the receiver from stack
 * slot 1, query or change it, and push the answer. Placed and CheckInWorld stop methods such as
 * DistanceTo with a Lua error when a body is not in space. RegisterClasses runs the setup of each
 * class: its method and attribute tables and the promotions that turn a Body value into its
 * derived class. A save stores a body as its index in the running Space, so that Space must exist
 * again before Deserialize can find it. QueueEvent carries engine events to the scripts.
 */
#include "lua/bindings/LuaBody.h"

#include "core/EnumNameTable.h"
#include "galaxy/SystemBody.h"
#include "lua/LuaConstants.h"
#include "lua/LuaEvent.h"
#include "lua/LuaVector.h"
#include "lua/bindings/LuaGunManager.h"
#include "lua/bindings/LuaMissile.h"
#include "lua/bindings/LuaModel.h"
#include "lua/bindings/LuaShip.h"
#include "lua/bindings/LuaSystemBody.h"
#include "lua/bindings/LuaSystemPath.h"
#include "ui/ScreenProjection.h"
#include "views/BodyProjection.h"
#include "world/BodyComponent.h"
#include "world/CargoBody.h"
#include "world/Frame.h"
#include "world/GameContext.h"
#include "world/ModelBody.h"
#include "world/Planet.h"
#include "world/Space.h"
#include "world/Star.h"
#include "ship/HyperspaceCloud.h"
#include "ship/Ship.h"
#include "station/SpaceStation.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>

// These names are also the keys that link the classes: RegisterClass passes them to CreateClass
// and RegisterPromotion, while parents are written there as literals. Changing one means changing
// every literal that names it.
template <>
const char *LuaObject<Body>::s_type = "Body";
template <>
const char *LuaObject<ModelBody>::s_type = "ModelBody";
template <>
const char *LuaObject<CargoBody>::s_type = "CargoBody";
template <>
const char *LuaObject<Planet>::s_type = "Planet";
template <>
const char *LuaObject<Star>::s_type = "Star";
template <>
const char *LuaObject<HyperspaceCloud>::s_type = "HyperspaceCloud";
template <>
const char *LuaObject<SpaceStation>::s_type = "SpaceStation";
template <>
const char *LuaObject<Ship>::s_type = "Ship";

namespace {

	Body *Self(lua_State *) { return LuaObject<Body>::CheckFromLua(1); }
	Body *Arg(int index) { return LuaObject<Body>::CheckFromLua(index); }

	// A pointer converts to bool without a warning and would land in this overload, so callers
	// pass it only real conditions and use LuaObject for objects.
	int Push(lua_State *l, bool value)
	{
		lua_pushboolean(l, value);
		return 1;
	}

	int Push(lua_State *l, const vector3d &v)
	{
		LuaVector::PushToLua(l, v);
		return 1;
	}

	// The reference surface a script's terrain flag names: absent or nil the default, false sea
	// level, anything else the terrain.
	AltitudeType AltitudeFromArg(lua_State *l, int index)
	{
		// This test has to come first, because lua_toboolean also gives false for an absent or nil
		// argument and would turn the default into sea level. The number 0 is true in Lua and
		// selects the terrain.
		if (lua_isnoneornil(l, index))
			return AltitudeType::DEFAULT;
		return lua_toboolean(l, index) ? AltitudeType::ABOVE_TERRAIN : AltitudeType::SEA_LEVEL;
	}

	Space *RunningSpace(lua_State *l, const char *function)
	{
		Space *space = GameContext::Get().GetSpace();
		// luaL_error does not return, so callers get a non-null Space and need no test of their
		// own. The other checks in these bindings rely on the same rule.
		if (!space)
			luaL_error(l, "%s: the game is not started", function);
		return space;
	}

	// The body at index when it has a place in a frame; a Lua error naming the method and the
	// argument otherwise. A free ship (Ship.Create) or one in hyperspace has no frame, and every
	// relative position, velocity and altitude reads its frame.
	Body *Placed(lua_State *l, int index, const char *method)
	{
		// For "DistanceTo" the error text begins "Body:DistanceTo() arg #2" when the second body
		// fails. The temporary string lives until CheckInWorld has returned.
		return LuaBody::CheckInWorld(l, index, (std::string("Body:") + method).c_str());
	}

	// The frame's owner of a dynamic body; null for every other body or a frame without one.
	const Frame *DynamicFrame(const Body *b)
	{
		// The result is the frame itself. Callers that want the body it belongs to ask GetBody,
		// and l_body_get_ground_position tests that for null as well.
		if (!b->IsType(PhysicsObjectType::DYNAMICBODY))
			return nullptr;
		return Frame::GetFrame(b->GetFrame());
	}

	// [ ] -> [user value of the receiver's userdata]; the object system gives every body one.
	void PushUserValue(lua_State *l)
	{
		// Reads stack slot 1 directly, so a caller must leave the receiver there and must not have
		// removed or replaced it.
		lua_getuservalue(l, 1);
		if (!lua_istable(l, -1))
			luaL_error(l, "body has no component table");
	}

	int l_body_get_component(lua_State *l)
	{
		Body *b = Self(l);
		const std::string name = luaL_checkstring(l, 2);
		// Engine components take precedence over script tables. A pool without a Lua interface
		// falls through to the script table, although SetComponent refuses every pool name whether
		// it has an interface or not.
		if (BodyComponentDB::PoolBase *pool = BodyComponentDB::GetPoolByName(name); pool && pool->luaInterface) {
			// A body without that engine component has nothing to show for it.
			if (!pool->HasEntry(b)) {
				lua_pushnil(l);
				return 1;
			}
			pool->luaInterface->PushComponent(b);
			return 1;
		}
		if (name == "__properties") {
			lua_pushnil(l);
			return 1;
		}
		PushUserValue(l);
		// The lookup honours a metatable on the component table, while SetComponent stores with a
		// raw set. A name that was never set gives nil when there is no such metatable.
		lua_getfield(l, -1, name.c_str());
		return 1;
	}

	int l_body_set_component(lua_State *l)
	{
		// Called only for its check that the first argument is a body; the pointer itself is not
		// needed.
		Self(l);
		const std::string name = luaL_checkstring(l, 2);
		if (BodyComponentDB::GetPoolByName(name))
			return luaL_error(l, "Cannot set C++ body component '%s' to a lua value.", name.c_str());
		if (name == "__properties")
			return luaL_error(l, "'__properties' is a reserved name and cannot be used as a component.");
		if (!lua_isnoneornil(l, 3) && !lua_istable(l, 3))
			return luaL_error(l, "Cannot set body component '%s' to non-table value.", name.c_str());
		// Pads a missing third argument with nil, so that storing it removes the component.
		// Without this, a call with two arguments would leave the component table in slot 3, and
		// the table would be stored inside itself.
		lua_settop(l, 3);
		PushUserValue(l);
		// luaL_checkstring has already turned a numeric name in this slot into a string, so
		// SetComponent(5, t) stores under "5", the key GetComponent(5) looks up.
		lua_pushvalue(l, 2);
		lua_pushvalue(l, 3);
		lua_rawset(l, -3);
		return 0;
	}

	int l_body_is_dynamic(lua_State *l) { return Push(l, Self(l)->IsType(PhysicsObjectType::DYNAMICBODY)); }

	int l_body_distance_to(lua_State *l)
	{
		Body *b = Placed(l, 1, "DistanceTo");
		Body *other = Placed(l, 2, "DistanceTo");
		lua_pushnumber(l, b->GetPositionRelTo(other).Length());
		return 1;
	}

	int l_body_get_ground_position(lua_State *l)
	{
		Body *b = Self(l);
		const Frame *frame = DynamicFrame(b);
		const Body *frameBody = frame ? frame->GetBody() : nullptr;
		// A single nil replaces the three results when the body is not dynamic, has no frame, or
		// its frame has no body.
		if (!frameBody) {
			lua_pushnil(l);
			return 1;
		}
		const vector3d p = b->GetPositionRelTo(frameBody);
		// Pushes latitude, longitude and altitude, the angles in radians. Latitude runs from -pi /
		// 2 to pi / 2 with y as the polar axis, and longitude is 0 on the positive z axis. A
		// position of (1, 1, 0) gives latitude pi / 4 and longitude pi / 2.
		lua_pushnumber(l, std::atan2(p.y, std::sqrt(p.x * p.x + p.z * p.z)));
		lua_pushnumber(l, std::atan2(p.x, p.z));
		lua_pushnumber(l, b->GetAltitudeRelTo(frameBody, AltitudeFromArg(l, 2)));
		return 3;
	}

	int l_body_find_nearest_to(lua_State *l)
	{
		Body *b = Placed(l, 1, "FindNearestTo");
		const auto type = PhysicsObjectType(LuaConstants::GetConstantFromArg(l, "PhysicsObjectType", 2));
		LuaObject<Body>::PushToLua(RunningSpace(l, "Body:FindNearestTo")->FindNearestTo(b, type));
		return 1;
	}

	int l_body_get_velocity_rel_to(lua_State *l)
	{
		Body *b = Placed(l, 1, "GetVelocityRelTo");
		return Push(l, b->GetVelocityRelTo(Placed(l, 2, "GetVelocityRelTo")));
	}

	int l_body_get_position_rel_to(lua_State *l)
	{
		Body *b = Placed(l, 1, "GetPositionRelTo");
		return Push(l, b->GetPositionRelTo(Placed(l, 2, "GetPositionRelTo")));
	}

	int l_body_get_altitude_rel_to(lua_State *l)
	{
		Body *b = Placed(l, 1, "GetAltitudeRelTo");
		lua_pushnumber(l, b->GetAltitudeRelTo(Placed(l, 2, "GetAltitudeRelTo"), AltitudeFromArg(l, 3)));
		return 1;
	}

	int l_body_get_physical_radius(lua_State *l)
	{
		lua_pushnumber(l, Self(l)->GetPhysRadius());
		return 1;
	}

	int l_body_get_atmospheric_state(lua_State *l)
	{
		Body *b = Self(l);
		Body *other = Arg(2);
		auto *planet = dynamic_cast<Planet *>(b);
		// Both tests must pass: the cast supplies the Planet interface and the type number must
		// agree with it. For any other receiver the method returns no values at all.
		if (!planet || !b->IsType(PhysicsObjectType::PLANET))
			return 0;
		// The places are checked only once the receiver is known to be a planet, so asking any
		// other body returns nothing instead of raising an error about its frame.
		Placed(l, 1, "GetAtmosphericState");
		Placed(l, 2, "GetAtmosphericState");
		double pressure = 0.0, density = 0.0;
		// Passes the distance between the two positions, not an altitude above the surface.
		planet->GetAtmosphericState(other->GetPositionRelTo(b).Length(), &pressure, &density);
		lua_pushnumber(l, pressure);
		lua_pushnumber(l, density);
		return 2;
	}

	int l_body_get_label(lua_State *l)
	{
		// A copy: the push allocates, and a finaliser run there may set another label.
		const std::string label = Self(l)->GetLabel();
		lua_pushstring(l, label.c_str());
		return 1;
	}

	int l_body_is_more_important_than(lua_State *l)
	{
		Body *b = Self(l);
		Body *other = Arg(2);
		// A body is not more important than itself; the identity test settles that before any rank
		// is computed.
		return Push(l, b != other && KxGui::FirstBodyIsMoreImportantThan(KxGui::RankOf(b), KxGui::RankOf(other)));
	}

	int l_body_is_moon(lua_State *l)
	{
		const SystemBody *sb = Self(l)->GetSystemBody();
		// A moon is a rocky body that IsPlanet rejects. A body without a system body, such as one
		// not generated with the system, gives false and not nil.
		return Push(l, sb && sb->GetSuperType() == SystemBody::SUPERTYPE_ROCKY_PLANET && !sb->IsPlanet());
	}

	int l_body_is_planet(lua_State *l)
	{
		const SystemBody *sb = Self(l)->GetSystemBody();
		return Push(l, sb && sb->IsPlanet());
	}

	template <PhysicsObjectType Type>
	int l_body_is_type(lua_State *l)
	{
		// Compares the exact type and not a family of types: a body of type PLAYER answers false
		// to IsShip, because only SHIP matches.
		return Push(l, Self(l)->GetType() == Type);
	}

	template <SystemBody::BodyType Type>
	int l_body_has_system_body_type(lua_State *l)
	{
		// Asks the system body and not the physics type. IsStation therefore tests for any
		// SPACESTATION, while IsSpaceStation and IsGroundStation tell orbital from surface
		// starports.
		const SystemBody *sb = Self(l)->GetSystemBody();
		return Push(l, sb && sb->type == Type);
	}

	int l_body_get_system_body(lua_State *l)
	{
		LuaObject<SystemBody>::PushToLua(Self(l)->GetSystemBody());
		return 1;
	}

	int l_body_get_velocity(lua_State *l) { return Push(l, Self(l)->GetVelocity()); }

	// A script's vector for a body's state; a value that is not finite would spread through the
	// physics of everything it touches.
	const vector3d &FiniteVector(lua_State *l, int index, const char *method)
	{
		// The reference points into the Lua value, so it is good only while the argument stays on
		// the stack. The setters use it at once. The test below rejects NaN as well as both
		// infinities.
		const vector3d &v = *LuaVector::CheckFromLua(l, index);
		if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
			luaL_error(l, "Body:%s(): the vector is not finite", method);
		return v;
	}

	int l_body_set_velocity(lua_State *l)
	{
		Body *b = Self(l);
		b->SetVelocity(FiniteVector(l, 2, "SetVelocity"));
		return 0;
	}

	int l_body_set_ang_velocity(lua_State *l)
	{
		Body *b = Self(l);
		b->SetAngVelocity(FiniteVector(l, 2, "SetAngVelocity"));
		return 0;
	}

	int l_body_attr_seed(lua_State *l)
	{
		const SystemBody *sb = Self(l)->GetSystemBody();
		if (sb)
			lua_pushnumber(l, double(sb->seed));
		else
			lua_pushnil(l);
		return 1;
	}

	int l_body_attr_path(lua_State *l)
	{
		const SystemBody *sb = Self(l)->GetSystemBody();
		if (sb)
			LuaObject<SystemPath>::PushToLua(sb->GetPath());
		else
			lua_pushnil(l);
		return 1;
	}

	int PushEnumName(lua_State *l, const char *ns, int value)
	{
		// A number without a name in the table gives nil and raises no error.
		if (const char *name = EnumNameTable::GetString(ns, value))
			lua_pushstring(l, name);
		else
			lua_pushnil(l);
		return 1;
	}

	int l_body_attr_type(lua_State *l)
	{
		const SystemBody *sb = Self(l)->GetSystemBody();
		if (!sb) {
			lua_pushnil(l);
			return 1;
		}
		return PushEnumName(l, "BodyType", sb->type);
	}

	int l_body_attr_super_type(lua_State *l)
	{
		const SystemBody *sb = Self(l)->GetSystemBody();
		if (!sb) {
			lua_pushnil(l);
			return 1;
		}
		return PushEnumName(l, "BodySuperType", sb->GetSuperType());
	}

	int l_body_attr_frame_body(lua_State *l)
	{
		const Frame *frame = DynamicFrame(Self(l));
		LuaObject<Body>::PushToLua(frame ? frame->GetBody() : nullptr);
		return 1;
	}

	int l_body_attr_frame_rotating(lua_State *l)
	{
		const Frame *frame = DynamicFrame(Self(l));
		// Three answers are possible: true, false for a frame that does not rotate, and nil for a
		// body that is not dynamic or has no frame.
		if (frame)
			lua_pushboolean(l, frame->IsRotating());
		else
			lua_pushnil(l);
		return 1;
	}

	int l_modelbody_attr_model(lua_State *l)
	{
		LuaObject<SceneGraph::Model>::PushToLua(LuaObject<ModelBody>::CheckFromLua(1)->GetModel());
		return 1;
	}

	HyperspaceCloud *Cloud() { return LuaObject<HyperspaceCloud>::CheckFromLua(1); }

	int l_cloud_is_arrival(lua_State *l) { return Push(l, Cloud()->IsArrival()); }

	int l_cloud_get_ship(lua_State *l)
	{
		LuaObject<Body>::PushToLua(Cloud()->GetShip());
		return 1;
	}

	int l_cloud_get_due_date(lua_State *l)
	{
		lua_pushnumber(l, Cloud()->GetDueDate());
		return 1;
	}

	SpaceStation *Station() { return LuaObject<SpaceStation>::CheckFromLua(1); }

	int l_station_get_ground_position(lua_State *l)
	{
		SpaceStation *s = Station();
		// This replaces the Body method of the same name for stations. It pushes only latitude and
		// longitude, without an altitude, takes them from GetPosition directly, and returns no
		// values for a station that is not on the ground.
		if (!s->IsGroundStation())
			return 0;
		const vector3d p = s->GetPosition();
		lua_pushnumber(l, std::atan2(p.y, std::sqrt(p.x * p.x + p.z * p.z)));
		lua_pushnumber(l, std::atan2(p.x, p.z));
		return 2;
	}

	int l_station_request_docking_clearance(lua_State *l)
	{
		SpaceStation *s = Station();
		return Push(l, s->GetDockingClearance(LuaObject<Ship>::CheckFromLua(2)));
	}

	int l_station_get_assigned_bay_number(lua_State *l)
	{
		SpaceStation *s = Station();
		lua_pushinteger(l, s->GetMyDockingPort(LuaObject<Body>::CheckFromLua(2)));
		return 1;
	}

	int l_station_get_nearby_traffic(lua_State *l)
	{
		SpaceStation *s = Station();
		lua_pushinteger(l, s->GetNearbyTraffic(luaL_checknumber(l, 2)));
		return 1;
	}

	int l_station_attr_num_docks(lua_State *l)
	{
		lua_pushinteger(l, lua_Integer(Station()->GetNumDocks()));
		return 1;
	}

	int l_station_attr_is_ground_station(lua_State *l) { return Push(l, Station()->IsGroundStation()); }

	int l_station_attr_num_ships_docked(lua_State *l)
	{
		lua_pushinteger(l, Station()->NumShipsDocked());
		return 1;
	}

	// The test handed to RegisterPromotion. It accepts T and everything derived from it, and gives
	// false for a null object.
	template <typename T>
	bool IsA(LuaWrappable *o)
	{
		return dynamic_cast<T *>(o) != nullptr;
	}

	// Holds only the terminating entry, for classes that add no methods or no attributes of their
	// own.
	const luaL_Reg kNoMembers[] = { { nullptr, nullptr } };

	// The scripts' names of body classes, by type number; 2 (a dynamic body) has no class.
	const LuaFlags s_objectTypes("Constants.ObjectType",
		{
			{ "Body", 0 },
			{ "ModelBody", 1 },
			{ "Ship", 3 },
			{ "Player", 4 },
			{ "SpaceStation", 5 },
			{ "TerrainBody", 6 },
			{ "Planet", 7 },
			{ "Star", 8 },
			{ "CargoBody", 9 },
			{ "Projectile", 10 },
			{ "Missile", 11 },
			{ "HyperspaceCloud", 12 },
		});

} // namespace

template <>
void LuaObject<Body>::RegisterClass()
{
	using T = PhysicsObjectType;
	static const luaL_Reg methods[] = {
		{ "GetComponent", l_body_get_component },
		{ "SetComponent", l_body_set_component },
		{ "IsDynamic", l_body_is_dynamic },
		{ "DistanceTo", l_body_distance_to },
		{ "GetGroundPosition", l_body_get_ground_position },
		{ "FindNearestTo", l_body_find_nearest_to },
		{ "GetVelocityRelTo", l_body_get_velocity_rel_to },
		{ "GetPositionRelTo", l_body_get_position_rel_to },
		{ "GetAltitudeRelTo", l_body_get_altitude_rel_to },
		{ "GetPhysicalRadius", l_body_get_physical_radius },
		{ "GetAtmosphericState", l_body_get_atmospheric_state },
		{ "GetLabel", l_body_get_label },
		{ "IsMoreImportantThan", l_body_is_more_important_than },
		{ "IsMoon", l_body_is_moon },
		{ "IsPlanet", l_body_is_planet },
		{ "IsShip", l_body_is_type<T::SHIP> },
		{ "IsHyperspaceCloud", l_body_is_type<T::HYPERSPACECLOUD> },
		{ "IsMissile", l_body_is_type<T::MISSILE> },
		{ "IsStation", l_body_is_type<T::SPACESTATION> },
		{ "IsSpaceStation", l_body_has_system_body_type<SystemBody::TYPE_STARPORT_ORBITAL> },
		{ "IsGroundStation", l_body_has_system_body_type<SystemBody::TYPE_STARPORT_SURFACE> },
		{ "IsCargoContainer", l_body_is_type<T::CARGOBODY> },
		{ "GetSystemBody", l_body_get_system_body },
		{ "GetVelocity", l_body_get_velocity },
		{ "SetVelocity", l_body_set_velocity },
		{ "SetAngVelocity", l_body_set_ang_velocity },
		{ nullptr, nullptr },
	};
	static const luaL_Reg attrs[] = {
		{ "seed", l_body_attr_seed },
		{ "path", l_body_attr_path },
		{ "type", l_body_attr_type },
		{ "superType", l_body_attr_super_type },
		{ "frameBody", l_body_attr_frame_body },
		{ "frameRotating", l_body_attr_frame_rotating },
		{ nullptr, nullptr },
	};
	// Body names no parent class, although its promotion starts from "PropertiedObject". The
	// classes derived from it name the same parent in both calls.
	LuaObjectBase::CreateClass(s_type, nullptr, methods, attrs, nullptr);
	LuaObjectBase::RegisterPromotion("PropertiedObject", s_type, IsA<Body>);
	// One pair of handlers serves every name. The list matches the types accepted by the switch in
	// LuaBody::Deserialize, and the two must be changed together; TerrainBody and Projectile are
	// in neither.
	for (const char *name : { "Body", "ModelBody", "Ship", "Player", "SpaceStation", "Planet", "Star", "CargoBody",
			 "Missile", "HyperspaceCloud" })
		LuaObjectBase::RegisterSerializer(name, LuaBody::Serialize, LuaBody::Deserialize);
	// Needs Lua::manager to exist already, so registration has to wait until the Lua manager has
	// been created.
	s_objectTypes.Register(Lua::manager->GetLuaState());
}

template <>
void LuaObject<ModelBody>::RegisterClass()
{
	static const luaL_Reg attrs[] = {
		{ "model", l_modelbody_attr_model },
		{ nullptr, nullptr },
	};
	LuaObjectBase::CreateClass(s_type, "Body", kNoMembers, attrs, nullptr);
	LuaObjectBase::RegisterPromotion("Body", s_type, IsA<ModelBody>);
}

template <>
void LuaObject<CargoBody>::RegisterClass()
{
	LuaObjectBase::CreateClass(s_type, "ModelBody", kNoMembers, kNoMembers, nullptr);
	// The promotions form a chain: a cargo body goes from Body to ModelBody and from there to
	// CargoBody, so the ModelBody step must be registered too before values are pushed.
	LuaObjectBase::RegisterPromotion("ModelBody", s_type, IsA<CargoBody>);
}

template <>
void LuaObject<Planet>::RegisterClass()
{
	LuaObjectBase::CreateClass(s_type, "Body", kNoMembers, kNoMembers, nullptr);
	LuaObjectBase::RegisterPromotion("Body", s_type, IsA<Planet>);
}

template <>
void LuaObject<Star>::RegisterClass()
{
	LuaObjectBase::CreateClass(s_type, "Body", kNoMembers, kNoMembers, nullptr);
	LuaObjectBase::RegisterPromotion("Body", s_type, IsA<Star>);
}

template <>
void LuaObject<HyperspaceCloud>::RegisterClass()
{
	static const luaL_Reg methods[] = {
		{ "IsArrival", l_cloud_is_arrival },
		{ "GetShip", l_cloud_get_ship },
		{ "GetDueDate", l_cloud_get_due_date },
		{ nullptr, nullptr },
	};
	LuaObjectBase::CreateClass(s_type, "Body", methods, kNoMembers, nullptr);
	LuaObjectBase::RegisterPromotion("Body", s_type, IsA<HyperspaceCloud>);
}

template <>
void LuaObject<SpaceStation>::RegisterClass()
{
	static const luaL_Reg methods[] = {
		{ "GetGroundPosition", l_station_get_ground_position },
		{ "RequestDockingClearance", l_station_request_docking_clearance },
		{ "GetAssignedBayNumber", l_station_get_assigned_bay_number },
		{ "GetNearbyTraffic", l_station_get_nearby_traffic },
		{ nullptr, nullptr },
	};
	static const luaL_Reg attrs[] = {
		{ "numDocks", l_station_attr_num_docks },
		{ "isGroundStation", l_station_attr_is_ground_station },
		{ "numShipsDocked", l_station_attr_num_ships_docked },
		{ nullptr, nullptr },
	};
	LuaObjectBase::CreateClass(s_type, "ModelBody", methods, attrs, nullptr);
	LuaObjectBase::RegisterPromotion("ModelBody", s_type, IsA<SpaceStation>);
}

// Call it once the Lua manager exists. Registering Body also installs the save handlers for all
// these body types and the object type constants, which no other call here does.
void LuaBody::RegisterClasses()
{
	// The order scripts' class tables were made in; a class may name a parent made after it.
	LuaObject<Body>::RegisterClass();
	LuaObject<Ship>::RegisterClass();
	LuaObject<SpaceStation>::RegisterClass();
	LuaObject<Planet>::RegisterClass();
	LuaObject<Star>::RegisterClass();
	LuaObject<Missile>::RegisterClass();
	LuaObject<CargoBody>::RegisterClass();
	LuaObject<ModelBody>::RegisterClass();
	LuaObject<HyperspaceCloud>::RegisterClass();
	LuaObject<GunManager>::RegisterClass();
}

bool LuaBody::Serialize(lua_State *l, Json &inner)
{
	// The value to save is on top of the stack. Anything that is not a body is declined with
	// false, and inner is left untouched.
	Body *b = LuaObject<Body>::GetFromLua(-1);
	if (!b)
		return false;
	const Space *space = GameContext::Get().GetSpace();
	// GetIndexForBody gives -1 (logged) for a body the saved world does not hold: one that was
	// never in Space (a free ship) or joined it after the world was written. Its index would name
	// no body when the save loads, so the save fails instead.
	const uint32_t index = space ? space->GetIndexForBody(b) : std::numeric_limits<uint32_t>::max();
	// An index of -1 becomes 4294967295 as uint32_t, the same value used when no Space is running,
	// so one test covers both cases. The message goes through "%s" so that a percent sign in a
	// label is not read as a format.
	if (index == std::numeric_limits<uint32_t>::max())
		luaL_error(l, "%s", ("the body '" + b->GetLabel() + "' is not in the saved world").c_str());
	inner = index;
	return true;
}

bool LuaBody::Deserialize(lua_State *l, const Json &inner)
{
	// A fraction or a string is refused here. Every path that returns false does so before
	// anything is pushed.
	if (!inner.is_number_integer())
		return false;
	const Space *space = GameContext::Get().GetSpace();
	if (!space)
		return false;
	// Read as 64 bits so that the range is tested before narrowing. Otherwise 4294967296 would
	// wrap to 0 and load a different body.
	const int64_t index = inner.get<int64_t>();
	if (index < 0 || index > int64_t(std::numeric_limits<uint32_t>::max()))
		return false;
	Body *b = space->GetBodyByIndex(uint32_t(index));
	if (!b)
		return false;
	switch (b->GetType()) {
	case PhysicsObjectType::BODY:
	case PhysicsObjectType::MODELBODY:
	case PhysicsObjectType::SHIP:
	case PhysicsObjectType::PLAYER:
	case PhysicsObjectType::SPACESTATION:
	case PhysicsObjectType::PLANET:
	case PhysicsObjectType::STAR:
	case PhysicsObjectType::CARGOBODY:
	case PhysicsObjectType::MISSILE:
	case PhysicsObjectType::HYPERSPACECLOUD:
		// The promotions give the most derived class, as the wrapper of that type would.
		LuaObject<Body>::PushToLua(b);
		return true;
	default:
		return false;
	}
}

const LuaFlags &LuaBody::ObjectTypes()
{
	return s_objectTypes;
}

void LuaPull(lua_State *l, int index, PhysicsObjectType &out)
{
	// The cast depends on the numbers in s_objectTypes agreeing with PhysicsObjectType: "Ship"
	// stands for 3 and must be the value of SHIP.
	out = PhysicsObjectType(s_objectTypes.CheckValue(l, index));
}

Body *LuaBody::CheckInWorld(lua_State *l, int index, const char *function)
{
	Body *b = LuaObject<Body>::CheckFromLua(index);
	// All three tests must pass, and the frame lookup comes last. Callers may then read relative
	// positions without checking the frame themselves.
	if (!b->IsInSpace() || !LuaShip::IsInSpace(b) || !Frame::GetFrame(b->GetFrame()))
		luaL_error(l, "%s() arg #%d is not in space (probably a ship in hyperspace)", function, index);
	return b;
}

void LuaBody::QueueEvent(const char *name, Body *body, Body *other, const Body::EventArg &arg)
{
	// Events are dropped silently while there is no Lua manager or no valid queue. The manager is
	// tested first, so the queue is not requested without one.
	if (!Lua::manager || !LuaEvent::GetEventQueue().IsValid())
		return;
	const LuaRef &queue = LuaEvent::GetEventQueue();
	std::visit(
		[&](const auto &closing) {
			// An empty closing argument queues the event with two arguments, body and other; any
			// other alternative is added as a third. The choice is made at compile time, so Queue
			// is never instantiated for std::monostate.
			if constexpr (std::is_same_v<std::decay_t<decltype(closing)>, std::monostate>)
				LuaEvent::Queue(queue, name, body, other);
			else
				LuaEvent::Queue(queue, name, body, other, closing);
		},
		arg);
}
