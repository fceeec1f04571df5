/*
 * Lets Lua scripts put ships and cargo into the running world, move ships along a route or into an
 * orbit, and look up bodies. A spawn function first checks its arguments, then makes the body,
 * gives it a frame, adds it to the Space and pushes it to Lua. The checks come first because a Lua
 * error does not return to the function, and a ship made before it would be left without an owner.
 * Positions and velocities mean something only together with a frame, so the frame is settled
 * before either is computed or set. Distances have different units from one function to the next.
 */
#include "lua/bindings/LuaSpace.h"
#include "lua/LuaUtils.h"

#include "core/EnumNameTable.h"
#include "core/Log.h"
#include "core/MathUtil.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "lua/LuaGameHooks.h"
#include "lua/LuaManager.h"
#include "lua/LuaObject.h"
#include "lua/LuaRef.h"
#include "lua/LuaVector.h"
#include "lua/bindings/FlightProfile.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaShip.h"
#include "lua/bindings/LuaSystemBody.h"
#include "lua/bindings/LuaSystemPath.h"
#include "ship/HyperspaceCloud.h"
#include "ship/Propulsion.h"
#include "ship/Ship.h"
#include "ship/ShipAICmd.h"
#include "ship/ShipType.h"
#include "station/SpaceStation.h"
#include "station/SpaceStationType.h"
#include "world/CargoBody.h"
#include "world/Frame.h"
#include "world/GameContext.h"
#include "world/Planet.h"
#include "world/Space.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

	constexpr double kAu = SystemBody::kAu;

	// The running game's world; a Lua error with text without one.
	Space *RequireSpace(lua_State *l, const char *text = "Game is not started")
	{
		// GameRunning is asked first, so the context is not touched without a game. luaL_error
		// does not return, which is why callers use the result without a null test.
		Space *space = LuaGameHooks::Get().GameRunning() ? GameContext::Get().GetSpace() : nullptr;
		if (!space)
			luaL_error(l, "%s", text);
		return space;
	}

	// The world a new body joins: RequireSpace's, and not while the game is being saved.
	Space *RequireSpaceForNewBody(lua_State *l, const char *function)
	{
		Space *space = RequireSpace(l);
		if (space->IsBeingSaved())
			luaL_error(l, "Space.%s: no body can be made while the game is being saved", function);
		return space;
	}

	// Refuses an id that ShipType::types does not hold, so the spawn functions construct a Ship
	// only from a loaded definition.
	std::string CheckShipType(lua_State *l, int index)
	{
		const std::string type = luaL_checkstring(l, index);
		if (ShipType::types.find(type) == ShipType::types.end())
			luaL_error(l, "Unknown ship type '%s'", type.c_str());
		return type;
	}

	// The distances of a spawn, read at single precision as scripts give them.
	double CheckDistance(lua_State *l, int index)
	{
		// The round trip through float is visible in the result: 0.1 becomes about 0.1000000015,
		// and 16777217 becomes 16777216.
		return double(float(luaL_checknumber(l, index)));
	}

	// Equal limits are allowed and ask for one exact distance.
	void CheckMinMax(lua_State *l, double min, double max)
	{
		if (min > max)
			luaL_error(l, "min_dist must not be larger than max_dist");
	}

	// A ship's arrival as read from the script's table. dest is filled only in the form with a
	// destination, which SpawnShip asks for and is alone in reading. An exitTime of 0 means the
	// ship has already arrived, and PlacedBody then uses no cloud.
	struct HyperspaceArrival {
		SystemPath source;
		SystemPath dest;
		double exitTime = 0.0;
	};

	SystemPath CheckTablePath(lua_State *l, int table, int position, const char *what)
	{
		lua_rawgeti(l, table, position);
		const SystemPath *path = LuaObject<SystemPath>::GetFromLua(-1);
		if (!path)
			luaL_error(l, "bad value for hyperspace %s at position %d (SystemPath expected, got %s)", what, position,
				luaL_typename(l, -1));
		// Copied before the pop: once off the stack, the Lua object behind the pointer may be
		// collected.
		const SystemPath out = *path;
		lua_pop(l, 1);
		return out;
	}

	double CheckTableExitTime(lua_State *l, int table, int position)
	{
		lua_rawgeti(l, table, position);
		// lua_isnumber also accepts a string that reads as a number, such as "12".
		if (!lua_isnumber(l, -1))
			luaL_error(l, "bad value for hyperspace exit time at position %d (%s expected, got %s)", position,
				lua_typename(l, LUA_TNUMBER), luaL_typename(l, -1));
		const double time = lua_tonumber(l, -1);
		lua_pop(l, 1);
		// Written as a negated comparison so that NaN, for which every comparison is false, is
		// refused along with negative times.
		if (!(time >= 0.0))
			luaL_error(l, "bad value for hyperspace exit time at position %d (must be >= 0)", position);
		return time;
	}

	// The optional hyperspace table at index: present only when the argument is (an explicit nil
	// is an argument error). withDest: {source, dest, time}, else {path, time}.
	std::optional<HyperspaceArrival> CheckHyperspaceTable(lua_State *l, int index, bool withDest)
	{
		if (lua_gettop(l) < index)
			return std::nullopt;
		luaL_checktype(l, index, LUA_TTABLE);
		HyperspaceArrival arrival;
		if (withDest) {
			arrival.source = CheckTablePath(l, index, 1, "source path");
			arrival.dest = CheckTablePath(l, index, 2, "dest path");
			arrival.exitTime = CheckTableExitTime(l, index, 3);
		} else {
			arrival.source = CheckTablePath(l, index, 1, "path");
			arrival.exitTime = CheckTableExitTime(l, index, 2);
		}
		return arrival;
	}

	// The body that goes into the Space for a new ship: the ship, or a cloud holding it until it
	// arrives (then the ship is in hyperspace, bound for the path).
	Body *PlacedBody(Ship *ship, const std::optional<HyperspaceArrival> &arrival)
	{
		// The callers give frame, position and velocity to the returned body and add that one to
		// the Space, yet they push the ship to Lua. With an exit time of 0 both are the same
		// object; with a time of 5000 the cloud is placed and the ship travels inside it.
		if (!arrival || arrival->exitTime <= 0.0)
			return ship;
		ship->SetHyperspaceDest(arrival->source);
		ship->SetFlightState(ShipFlightState::HYPERSPACE);
		return new HyperspaceCloud(ship, arrival->exitTime, true);
	}

	double PlanetRadius(const SystemBody *sbody)
	{
		return sbody ? sbody->GetRadius() : 0.0;
	}

	// A null body counts as not rocky, so callers may pass what a frame or planet returned without
	// testing it.
	bool IsRockyPlanet(const SystemBody *sbody)
	{
		return sbody && sbody->GetSuperType() == SystemBody::SUPERTYPE_ROCKY_PLANET;
	}

	// The frame a body's companion orbits in (the non-rotating one) and the body's position there.
	FrameId OrbitFrame(const Body *body)
	{
		const Frame *frame = Frame::GetFrame(body->GetFrame());
		// An id that no longer names a frame is handed back unchanged.
		return frame ? frame->GetNonRotFrame() : body->GetFrame();
	}

	int PushShip(lua_State *l, Ship *ship)
	{
		LuaObject<Ship>::PushToLua(ship);
		return 1;
	}

	// Without a hyperspace table the ship appears at a random point min to max astronomical units
	// from the root frame's origin. With one, the exit point between the two systems decides the
	// place; the distances must still be valid numbers but are not used. Either way the body
	// starts at rest in the root frame.
	int l_space_spawn_ship(lua_State *l)
	{
		Space *space = RequireSpaceForNewBody(l, "SpawnShip");
		const std::string type = CheckShipType(l, 1);
		const double min = CheckDistance(l, 2);
		const double max = CheckDistance(l, 3);
		const std::optional<HyperspaceArrival> arrival = CheckHyperspaceTable(l, 4, true);

		vector3d pos;
		if (arrival) {
			vector3d vel;
			space->GetHyperspaceExitPoint(arrival->source, arrival->dest, pos, vel);
		} else {
			pos = MathUtil::RandomPointOnSphere(min, max) * kAu;
		}
		auto *ship = new Ship(type);
		Body *placed = PlacedBody(ship, arrival);
		placed->SetFrame(space->GetRootFrame());
		placed->SetPosition(pos);
		placed->SetVelocity(vector3d(0.0));
		space->AddBody(placed);
		return PushShip(l, ship);
	}

	// Places a ship min to max kilometres from a body, by default moving as that body does. A
	// velocity is the sixth argument, so a script that gives one has to give the hyperspace table
	// as the fifth too.
	int l_space_spawn_ship_near(lua_State *l)
	{
		Space *space = RequireSpaceForNewBody(l, "SpawnShipNear");
		const std::string type = CheckShipType(l, 1);
		Body *near = LuaBody::CheckInWorld(l, 2, "Space.SpawnShipNear");
		const double min = CheckDistance(l, 3);
		const double max = CheckDistance(l, 4);
		const std::optional<HyperspaceArrival> arrival = CheckHyperspaceTable(l, 5, false);
		std::optional<vector3d> velocity;
		if (lua_gettop(l) >= 6)
			velocity = *LuaVector::CheckFromLua(l, 6);

		FrameId frameId = near->GetFrame();
		vector3d pos = near->GetPosition() + MathUtil::RandomPointOnSphere(min, max) * 1000.0;
		vector3d vel = velocity ? *velocity : near->GetVelocity();
		const Frame *frame = Frame::GetFrame(frameId);
		// With a frame radius of 10000 km, a body 9990 km out and an offset of 50 km straight
		// outwards, the ship would be at 10040 km, so it goes to the parent frame. A frame without
		// a parent keeps the ship wherever it falls.
		if (frame && frame->IsRotating() && frame->GetParent() != kNoFrame && pos.Length() > frame->GetRadius()) {
			// Beyond the spinning frame: the parent holds it, at the same place and, unless the
			// script chose a velocity, moving with the body as the parent sees it.
			const FrameId parent = frame->GetParent();
			// Rotate first, then shift: the position is measured along the spinning frame's axes,
			// while the frame's own position is already given in the parent's. A velocity chosen
			// by the script is not converted; it applies in whichever frame is picked.
			pos = frame->GetOrientRelTo(parent) * pos + frame->GetPositionRelTo(parent);
			if (!velocity)
				vel = near->GetVelocityRelTo(parent);
			frameId = parent;
		}

		auto *ship = new Ship(type);
		Body *placed = PlacedBody(ship, arrival);
		placed->SetFrame(frameId);
		placed->SetPosition(pos);
		placed->SetVelocity(vel);
		space->AddBody(placed);
		return PushShip(l, ship);
	}

	int l_space_spawn_ship_docked(lua_State *l)
	{
		Space *space = RequireSpaceForNewBody(l, "SpawnShipDocked");
		const std::string type = CheckShipType(l, 1);
		SpaceStation *station = LuaObject<SpaceStation>::CheckFromLua(2);
		LuaBody::CheckInWorld(l, 2, "Space.SpawnShipDocked");
		// The port search needs a finished ship, so the ship exists before it is known whether
		// there is room. The unique_ptr deletes it when no port is free, and the script gets no
		// value.
		auto ship = std::make_unique<Ship>(type);
		const int port = station->GetFreeDockingPort(ship.get());
		if (port < 0)
			return 0;
		// Ownership passes to the world here. The ship joins the station's frame and the Space
		// before it is docked.
		Ship *s = ship.release();
		s->SetFrame(station->GetFrame());
		space->AddBody(s);
		s->SetDockedWith(station, port);
		return PushShip(l, s);
	}

	int l_space_spawn_ship_parked(lua_State *l)
	{
		Space *space = RequireSpaceForNewBody(l, "SpawnShipParked");
		const std::string type = CheckShipType(l, 1);
		SpaceStation *station = LuaObject<SpaceStation>::CheckFromLua(2);
		LuaBody::CheckInWorld(l, 2, "Space.SpawnShipParked");
		int slot = 0;
		// The slot is claimed before the ship is made, so a full station costs nothing and returns
		// no value.
		if (!station->AllocateStaticSlot(slot))
			return 0;

		auto *ship = new Ship(type);
		const SpaceStationType *stationType = station->GetStationType();
		const double radius = ship->GetPhysRadius();
		// Slots 0 to 3 are the corners of a square on the station's own axes, in the order (-,-),
		// (+,-), (+,+), (-,+) for x and z. With a gap of 2000, a park distance of 5000 and a ship
		// radius of 50, w is 1050 and slot 1 lies at (1050, 4950, -1050). The radius widens the
		// square, so larger ships stand further from its middle.
		const double w = stationType->parkGapSize / 2.0 + radius;
		const double xSign = (slot == 1 || slot == 2) ? 1.0 : -1.0;
		const double zSign = (slot == 2 || slot == 3) ? 1.0 : -1.0;
		const vector3d offset(xSign * w, stationType->parkDistance - radius, zSign * w);
		const matrix3x3d &orient = station->GetOrient();
		ship->SetFrame(station->GetFrame());
		ship->SetVelocity(vector3d(0.0));
		// The offset is along the station's axes, so it is turned by the station's orientation
		// before being added to its position.
		ship->SetPosition(station->GetPosition() + orient * offset);
		ship->SetOrient(matrix3x3d::RotateX(-M_PI / 2.0) * orient);
		space->AddBody(ship);
		ship->AIHoldPosition();
		return PushShip(l, ship);
	}

	int l_space_spawn_ship_landed(lua_State *l)
	{
		Space *space = RequireSpaceForNewBody(l, "SpawnShipLanded");
		const std::string type = CheckShipType(l, 1);
		Planet *planet = LuaObject<Planet>::CheckFromLua(2);
		LuaBody::CheckInWorld(l, 2, "Space.SpawnShipLanded");
		if (!IsRockyPlanet(planet->GetSystemBody()))
			luaL_error(l, "Body is not a rocky planet");
		// Both angles go unchanged to SetLandedOn. They are radians, as are the atan2 results that
		// SpawnShipLandedNear passes to the same method.
		const float latitude = float(luaL_checknumber(l, 3));
		const float longitude = float(luaL_checknumber(l, 4));
		auto *ship = new Ship(type);
		ship->SetFrame(planet->GetFrame());
		space->AddBody(ship);
		ship->SetLandedOn(planet, latitude, longitude);
		return PushShip(l, ship);
	}

	// Lands a ship at a random spot min to max kilometres from a body that is on or near a rocky
	// planet. The planet is found through the body's frame, so the body itself may be a ship, a
	// station or anything else there.
	int l_space_spawn_ship_landed_near(lua_State *l)
	{
		Space *space = RequireSpaceForNewBody(l, "SpawnShipLandedNear");
		const std::string type = CheckShipType(l, 1);
		Body *near = LuaObject<Body>::CheckFromLua(2);
		const double min = CheckDistance(l, 3);
		const double max = CheckDistance(l, 4);
		CheckMinMax(l, min, max);

		const Frame *frame = Frame::GetFrame(near->GetFrame());
		// A body in the non-rotating frame of a planet is accepted too: the search goes on from
		// the rotating frame that belongs to it, and the ship is later put there.
		if (frame)
			frame = Frame::GetFrame(frame->GetRotFrame());
		// A body out of the world (its frame is kept by nothing) has none to land near.
		if (!frame || !frame->IsRotating() || !LuaShip::IsInSpace(near))
			luaL_error(l, "Body must be in rotating frame");
		const SystemBody *sbody = frame->GetSystemBody();
		if (!IsRockyPlanet(sbody))
			luaL_error(l, "Body is not on a rocky planet");
		const double radius = PlanetRadius(sbody);
		// max is in kilometres and the radius in metres. For a radius of 1000000 m a max_dist of
		// 1000 still passes, and 1001 is an error.
		if (max * 1000.0 > radius)
			luaL_error(l, "max_dist too large for planet radius");
		Body *planet = frame->GetBody();
		if (!planet)
			luaL_error(l, "Body is not on a rocky planet");

		const vector3d u = near->GetPosition().NormalizedSafe();
		vector3d t1, t2;
		if (u.x <= u.y && u.x <= u.z) {
			t1 = vector3d(0.0, u.z, -u.y);
			t2 = vector3d(-u.y * u.y - u.z * u.z, u.x * u.y, u.x * u.z);
		} else if (u.y <= u.z) {
			t1 = vector3d(-u.z, 0.0, u.x);
			t2 = vector3d(u.x * u.y, -u.x * u.x - u.z * u.z, u.y * u.z);
		} else {
			t1 = vector3d(u.y, -u.x, 0.0);
			t2 = vector3d(u.x * u.z, u.y * u.z, -u.x * u.x - u.y * u.y);
		}
		t1 = t1.NormalizedSafe();
		t2 = t2.NormalizedSafe();
		// A random step of min to max, now in metres, on the flat plane that touches the globe
		// below the body. Adding u * radius and normalising turns it into a direction from the
		// planet's centre, which is enough because SetLandedOn is given angles and no height.
		const vector3d ab = MathUtil::RandomPointInCircle(min * 1000.0, max * 1000.0);
		const vector3d d = (t1 * ab.x + t2 * ab.y + u * radius).NormalizedSafe();
		// The Y axis runs through the poles and longitude counts from +Z towards +X: d = (0, 1, 0)
		// has latitude pi/2, and d = (1, 0, 0) has latitude 0 and longitude pi/2.
		const float latitude = float(std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)));
		const float longitude = float(std::atan2(d.x, d.z));

		auto *ship = new Ship(type);
		ship->SetFrame(frame->GetId());
		space->AddBody(ship);
		ship->SetLandedOn(planet, latitude, longitude);
		return PushShip(l, ship);
	}

	// The frame and position of a body put into orbit near another, min to max metres away.
	void OrbitPlacement(lua_State *l, const Body *near, int minIndex, FrameId &frame, vector3d &pos)
	{
		const double min = CheckDistance(l, minIndex);
		const double max = CheckDistance(l, minIndex + 1);
		CheckMinMax(l, min, max);
		// The non-rotating frame is used because the callers compute an orbital velocity from the
		// returned position, and that speed holds only where the axes do not spin.
		frame = OrbitFrame(near);
		pos = near->GetPositionRelTo(frame) + MathUtil::RandomPointOnSphere(min, max);
	}

	// May return null, which MakeCircularOrbitVelocity answers with a zero velocity.
	const SystemBody *FrameSystemBody(FrameId id)
	{
		const Frame *frame = Frame::GetFrame(id);
		return frame ? frame->GetSystemBody() : nullptr;
	}

	// Makes a container holding the item table of argument 1 and sets it on an orbit near a body.
	// The item can name its model in "model_name"; anything but a real string there, a number
	// included, gives "cargo".
	int l_space_spawn_cargo_near(lua_State *l)
	{
		Space *space = RequireSpaceForNewBody(l, "SpawnCargoNear");
		luaL_checktype(l, 1, LUA_TTABLE);
		Body *near = LuaBody::CheckInWorld(l, 2, "Space.SpawnCargoNear");
		FrameId frame = kNoFrame;
		vector3d pos;
		OrbitPlacement(l, near, 3, frame, pos);
		float lifetime = 86400.0f;
		// The argument count decides, not the value: an explicit nil counts as given and reads as
		// 0.
		if (lua_gettop(l) >= 5)
			lifetime = float(lua_tonumber(l, 5));
		lua_getfield(l, 1, "model_name");
		const std::string model = lua_type(l, -1) == LUA_TSTRING ? lua_tostring(l, -1) : "cargo";
		lua_pop(l, 1);

		auto *cargo = new CargoBody(model.c_str(), LuaRef(l, 1), 1, lifetime);
		cargo->SetFrame(frame);
		cargo->SetPosition(pos);
		cargo->SetVelocity(LuaSpace::MakeCircularOrbitVelocity(FrameSystemBody(frame), pos));
		space->AddBody(cargo);
		LuaObject<Body>::PushToLua(cargo);
		return 1;
	}

	int l_space_spawn_ship_orbit(lua_State *l)
	{
		Space *space = RequireSpaceForNewBody(l, "SpawnShipOrbit");
		const std::string type = CheckShipType(l, 1);
		Body *near = LuaBody::CheckInWorld(l, 2, "Space.SpawnShipOrbit");
		FrameId frame = kNoFrame;
		vector3d pos;
		OrbitPlacement(l, near, 3, frame, pos);
		auto *ship = new Ship(type);
		ship->SetFrame(frame);
		ship->SetPosition(pos);
		// The orbit is around the system body of the frame, not around the nearby body, which only
		// supplies the place to start from.
		ship->SetVelocity(LuaSpace::MakeCircularOrbitVelocity(FrameSystemBody(frame), pos));
		space->AddBody(ship);
		return PushShip(l, ship);
	}

	// Divides v by its length, which the caller has already computed. A vector shorter than 1e-9
	// has no usable direction and gives the X axis, so the result has unit length either way.
	vector3d UnitOr(const vector3d &v, double length)
	{
		return length * length < 1e-18 ? vector3d(1.0, 0.0, 0.0) : v / length;
	}

	// Moves a ship to where it would be after a given fraction of a flight to the target, with the
	// speed and fuel it would have then. If a body blocks the rest of the way, the ship is moved
	// again to a place with a clear line.
	int l_space_put_ship_on_route(lua_State *l)
	{
		Ship *ship = LuaObject<Ship>::CheckFromLua(1);
		Body *target = LuaObject<Body>::CheckFromLua(2);
		const double fraction = luaL_checknumber(l, 3);
		if (!LuaShip::IsInSpace(ship) || !LuaShip::IsInSpace(target) || !Frame::GetFrame(ship->GetFrame()) ||
			!Frame::GetFrame(target->GetFrame()))
			luaL_error(l, "PutShipOnRoute: the ship and the target must be in space");
		const ShipType *type = ship->GetShipType();

		const double staticMass = ship->GetStaticMass();
		const double fuelMass = ship->GetFuelMassLeft();
		const double mass = (staticMass + fuelMass) * 1000.0;
		// A fifth of the fuel is held back: the flight profile may spend only 80 percent.
		const double usableFuel = fuelMass * 1000.0 * 0.8;
		// The target may be in another frame, so its position is taken in the ship's before the
		// two are subtracted.
		const vector3d targetPos = target->GetPositionRelTo(ship->GetFrame());
		const vector3d d = targetPos - ship->GetPosition();
		const double distance = d.Length();
		// Already at the target: the ship only takes on its motion.
		const vector3d dir = distance > 0.0 ? d / distance : vector3d(0.0);

		FlightProfile profile;
		profile.Compute(distance, 0.0, type->effectiveExhaustVelocity, type->linearThrust[THRUSTER_FORWARD],
			type->linAccelerationCap[THRUSTER_FORWARD], mass, usableFuel, 0.85);
		// A trip that cannot be flown (no fuel, no thrust) never leaves its start.
		const double total = profile.GetTotalTime();
		// The fraction is of the travel time, not of the distance: 0.5 of a 10000 second trip asks
		// for the state at 5000 seconds.
		const double t = std::isfinite(total) && std::isfinite(fraction) ? total * fraction : 0.0;
		profile.StateAtTime(t);
		const double covered = std::isfinite(profile.queryDistance) ? profile.queryDistance : 0.0;
		const double speed = std::isfinite(profile.querySpeed) ? profile.querySpeed : 0.0;
		const double fuelLeft = std::isfinite(profile.queryFuel) ? profile.queryFuel : usableFuel;

		ship->SetPosition(ship->GetPosition() + dir * covered);
		// The profile's speed is relative to the target, so the target's own motion is added to
		// it.
		ship->SetVelocity(target->GetVelocityRelTo(ship->GetFrame()) + dir * speed);
		if (type->fuelTankMass > 0) {
			// Turns the remaining mass back into a tank level. With a static mass of 100, 50 of
			// fuel and a tank of 50, mass is 150000 and usableFuel 40000; if 30000 of that is
			// left, the level is (140 - 100) / 50 = 0.8. A ship without a tank is skipped, as this
			// would divide by zero.
			const double tank = ((mass - usableFuel + fuelLeft) * 0.001 - staticMass) / double(type->fuelTankMass);
			ship->GetPropulsion()->SetFuel(std::clamp(tank, 0.0, 1.0));
		}
		// The move can take the ship into another frame. The vectors computed so far belong to the
		// old one, so everything below is measured again.
		ship->UpdateFrame();

		// Not through the body of the frame: a blocked path ends on a tangent past it instead.
		const Frame *frame = Frame::GetFrame(ship->GetFrame());
		const vector3d p = target->GetPositionRelTo(ship->GetFrame());
		const vector3d toTarget = p - ship->GetPosition();
		const double remaining = toTarget.Length();
		const vector3d pathDir = UnitOr(toTarget, remaining);
		const double effRadius = AIGetEffectiveRadius(frame ? frame->GetBody() : nullptr, ship->GetPropulsion());
		const double targetDist = p.Length();
		if (AICheckCollision(ship, pathDir, remaining, targetDist, effRadius) == 0)
			return 0;
		vector3d newPos;
		// A line from the target that just touches the sphere of effRadius leaves the line to the
		// centre by the angle a; for a radius of 5000 and a target 10000 away, a is 30 degrees. c1
		// and c2 lie on the two such lines, as far from the target as the ship was, and the one
		// nearer to the ship is taken.
		if (targetDist > effRadius) {
			const vector3d n = p / targetDist;
			const vector3d k = UnitOr(n.Cross(ship->GetPosition()), n.Cross(ship->GetPosition()).Length());
			const vector3d q = k.Cross(n);
			const double a = std::asin(effRadius / targetDist);
			const vector3d c1 = p + remaining * (-std::cos(a) * n + std::sin(a) * q);
			const vector3d c2 = p + remaining * (-std::cos(a) * n - std::sin(a) * q);
			newPos = (c1 - ship->GetPosition()).LengthSqr() <= (c2 - ship->GetPosition()).LengthSqr() ? c1 : c2;
		} else {
			// The target is inside the sphere, where asin would have no answer. The ship goes
			// straight outwards beyond the target, seen from the centre.
			newPos = p + remaining * (targetDist > 0.0 ? p / targetDist : vector3d(1.0, 0.0, 0.0));
		}
		ship->SetPosition(newPos);
		// The ship now approaches from another side, so the velocity is built anew with the same
		// speed.
		const vector3d towards = p - newPos;
		ship->SetVelocity(target->GetVelocityRelTo(ship->GetFrame()) + UnitOr(towards, towards.Length()) * speed);
		return 0;
	}

	// Puts a flying ship on a circular orbit around a body with mass and size, at a random point
	// of a sphere whose radius follows from the mass.
	int l_space_put_ship_into_orbit(lua_State *l)
	{
		Ship *ship = LuaObject<Ship>::CheckFromLua(1);
		LuaBody::CheckInWorld(l, 1, "Space.PutShipIntoOrbit");
		Body *target = LuaBody::CheckInWorld(l, 2, "Space.PutShipIntoOrbit");
		const SystemBody *sbody = target->GetSystemBody();
		if (!sbody)
			luaL_error(l, "the target body doesn't have a system body");
		const double mass = sbody->GetMass();
		if (mass == 0.0)
			luaL_error(l, "the target body has zero mass");
		if (target->GetPhysRadius() == 0.0)
			luaL_error(l, "the target body has a zero physical radius");
		if (ship->GetFlightState() != ShipFlightState::FLYING) {
			const char *state = EnumNameTable::GetString("ShipFlightState", int(ship->GetFlightState()));
			luaL_error(l, "the ship is not in the \"FLYING\" state. Current state: \"%s\"", state ? state : "?");
		}
		const double rMin = 1.1 * target->GetPhysRadius();
		// std::clamp needs its lower limit not to exceed the upper one; the max keeps that true
		// for a very large body.
		const double rMax = std::max(1.49598e13, rMin);
		// At kGravConst * mass / 1e10 the circular speed is 100000 m/s. For an Earth-like planet
		// that is about 40 km from the centre, deep inside it, so the lower limit of 1.1 radii,
		// about 7000 km, applies instead.
		const double r = std::clamp(SystemBody::kGravConst * mass / 1e10, rMin, rMax);
		const vector3d pos = MathUtil::RandomPointOnSphere(r, r);
		ship->SetFrame(target->GetFrame());
		ship->SetPosition(pos);
		ship->SetVelocity(LuaSpace::MakeCircularOrbitVelocity(sbody, pos));
		return 0;
	}

	int l_space_get_body(lua_State *l)
	{
		Space *space = RequireSpace(l);
		const lua_Integer index = kx_lua_check_int32(l, 1);
		// In hyperspace there is no system and so no body of it.
		RefCountedPtr<StarSystem> system = space->GetStarSystem();
		if (!system || index < 0 || index > lua_Integer(UINT32_MAX))
			return 0;
		SystemPath path = system->GetPath();
		// The system's own path with the body index filled in is the key that FindBodyForPath
		// searches for. An index that matches nothing gives the script no value.
		path.bodyIndex = uint32_t(index);
		Body *body = space->FindBodyForPath(path);
		if (!body)
			return 0;
		LuaObject<Body>::PushToLua(body);
		return 1;
	}

	int l_space_get_num_bodies(lua_State *l)
	{
		Space *space = RequireSpace(l, "Game is not started!");
		lua_pushinteger(l, lua_Integer(space->GetNumBodies()));
		return 1;
	}

	// BODY stands for no filter; a missing argument and nil both mean that.
	PhysicsObjectType OptionalFilter(lua_State *l, int index)
	{
		PhysicsObjectType filter = PhysicsObjectType::BODY;
		if (lua_gettop(l) >= index && !lua_isnil(l, index))
			LuaPull(l, index, filter);
		return filter;
	}

	bool Passes(const Body *body, PhysicsObjectType filter)
	{
		return filter == PhysicsObjectType::BODY || body->IsType(filter);
	}

	// [ ] -> [list of the bodies]. The list is the engine's as it was when taken: each push
	// allocates, and a finaliser run there may spawn bodies (reallocating the world's list) or
	// search again (refilling the shared buffer of a search), so nothing pushed reads either.
	int PushBodyList(lua_State *l, const std::vector<Body *> &bodies)
	{
		lua_createtable(l, int(bodies.size()), 0);
		int n = 0;
		for (Body *body : bodies) {
			LuaObject<Body>::PushToLua(body);
			lua_rawseti(l, -2, ++n);
		}
		return 1;
	}

	int l_space_get_bodies(lua_State *l)
	{
		Space *space = RequireSpace(l);
		const PhysicsObjectType filter = OptionalFilter(l, 1);
		std::vector<Body *> bodies;
		for (Body *body : space->GetBodies())
			if (Passes(body, filter))
				bodies.push_back(body);
		return PushBodyList(l, bodies);
	}

	int l_space_get_bodies_near(lua_State *l)
	{
		Space *space = RequireSpace(l);
		Body *near = LuaBody::CheckInWorld(l, 1, "Space.GetBodiesNear");
		const double dist = luaL_checknumber(l, 2);
		const PhysicsObjectType filter = OptionalFilter(l, 3);
		std::vector<Body *> bodies;
		// The search may return bodies that are too far away, so the exact distance is tested
		// here, squared to avoid a root. A body at exactly dist is kept, and nothing here leaves
		// out the near body itself.
		for (Body *body : space->GetBodiesMaybeNear(near, dist))
			if (Passes(body, filter) && !(body->GetPositionRelTo(near).LengthSqr() > dist * dist))
				bodies.push_back(body);
		return PushBodyList(l, bodies);
	}

	int l_space_dbg_dump_frames(lua_State *l)
	{
		RequireSpace(l)->DebugDumpFrames();
		return 0;
	}

	// An attribute's error would end the program (attributes are read under a fatal guard): without
	// a game it reads nil.
	int l_space_attr_root_system_body(lua_State *l)
	{
		Space *space = LuaGameHooks::Get().GameRunning() ? GameContext::Get().GetSpace() : nullptr;
		if (!space)
			return 0;
		const Frame *root = Frame::GetFrame(space->GetRootFrame());
		SystemBody *sbody = root ? root->GetSystemBody() : nullptr;
		if (!sbody)
			return 0;
		LuaObject<SystemBody>::PushToLua(sbody);
		return 1;
	}

} // namespace

// Gives the velocity of a circular orbit at a position measured from the body's centre, in a
// random direction around it. The speed is sqrt(G * mass / r): with G * mass = 4e14 and r = 4e6 it
// is 10000 m/s. Without a body, with almost no mass or at the centre itself, the result is zero.
vector3d LuaSpace::MakeCircularOrbitVelocity(const SystemBody *sbody, const vector3d &position)
{
	const double mass = sbody ? sbody->GetMass() : 0.0;
	const double r = position.Length();
	if (mass < 0.01 || r <= 0.0)
		return vector3d(0.0);
	const vector3d u = position / r;
	// v and w span the plane across the line to the centre. Close to the Z axis the cross product
	// shrinks towards zero and cannot be normalised, so the X axis serves there.
	const vector3d v = std::abs(u.z) > 0.999999 ? vector3d(1.0, 0.0, 0.0) : u.Cross(vector3d(0.0, 0.0, 1.0)).Normalized();
	const vector3d w = u.Cross(v);
	// Equal limits of 1 put the point on the unit circle, so it picks a heading and leaves the
	// speed alone.
	const vector3d ab = MathUtil::RandomPointInCircle(1.0, 1.0);
	return (v * ab.x + w * ab.y) * std::sqrt(SystemBody::kGravConst * mass / r);
}

void LuaSpace::Register()
{
	lua_State *l = Lua::manager->GetLuaState();
	static const luaL_Reg functions[] = {
		{ "SpawnShip", l_space_spawn_ship },
		{ "SpawnShipNear", l_space_spawn_ship_near },
		{ "SpawnShipDocked", l_space_spawn_ship_docked },
		{ "SpawnShipParked", l_space_spawn_ship_parked },
		{ "SpawnShipLanded", l_space_spawn_ship_landed },
		{ "SpawnShipLandedNear", l_space_spawn_ship_landed_near },
		{ "SpawnCargoNear", l_space_spawn_cargo_near },
		{ "SpawnShipOrbit", l_space_spawn_ship_orbit },
		{ "PutShipOnRoute", l_space_put_ship_on_route },
		{ "PutShipIntoOrbit", l_space_put_ship_into_orbit },
		{ "GetBody", l_space_get_body },
		{ "GetNumBodies", l_space_get_num_bodies },
		{ "GetBodies", l_space_get_bodies },
		{ "GetBodiesNear", l_space_get_bodies_near },
		{ "DbgDumpFrames", l_space_dbg_dump_frames },
		{ nullptr, nullptr },
	};
	static const luaL_Reg attrs[] = {
		{ "rootSystemBody", l_space_attr_root_system_body },
		{ nullptr, nullptr },
	};
	luaL_getsubtable(l, LUA_REGISTRYINDEX, "CoreImports");
	// CreateObject has to leave the new object on top of the stack, since lua_setfield takes it
	// from there.
	LuaObjectBase::CreateObject("Space", functions, attrs, nullptr);
	lua_setfield(l, -2, "Space");
	lua_pop(l, 1);
}
