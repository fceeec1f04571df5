// The "Space" module over a generated system made the running game's world: where each spawn puts
// its body, that failed calls add nothing, the module without a game, and routes that cannot be
// flown.

#include "ship/ShipTestSupport.h"
#include "station/StationTestSupport.h"

#include "core/Random.h"
#include "galaxy/StarSystem.h"
#include "lua/LuaColor.h"
#include "lua/LuaConstants.h"
#include "lua/LuaGameHooks.h"
#include "lua/LuaManager.h"
#include "lua/LuaVector.h"
#include "lua/LuaVector2.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaGalaxy.h"
#include "lua/bindings/LuaGalaxyBindings.h"
#include "lua/bindings/LuaModel.h"
#include "lua/bindings/LuaSpace.h"
#include "station/SpaceStation.h"
#include "station/SpaceStationType.h"
#include "support/FinaliserRun.h"
#include "support/LuaTestState.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "world/Planet.h"
#include "world/Star.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

	class LuaSpaceTest : public ShipTest::ShipFixture {
	protected:
		void SetUp() override
		{
			ShipFixture::SetUp();
			context.GameContext::renderer = &context.renderer;
			BaseSphere::Init(&context.renderer);
			Star::RegisterLoader();
			Planet::RegisterLoader();
			SpaceStation::Init();
			Lua::manager = &manager;
			l = manager.GetLuaState();
			LuaVector::Register(l);
			LuaVector2::Register(l);
			LuaColor::Register(l);
			LuaConstants::Register(l);
			LuaGalaxyBindings::Register();
			LuaBody::RegisterClasses();
			LuaModel::Register();
			LuaSpace::Register();
			lua_getfield(l, LUA_REGISTRYINDEX, "CoreImports");
			for (const char *name : { "Space", "SystemPath" }) {
				lua_getfield(l, -1, name);
				lua_setglobal(l, name);
			}
			lua_settop(l, 0);
			LuaGameHooks::Get().isRunning.Fill("test", [this] { return running; });
			LuaGalaxy::SetCurrent(WorldTest::GetGalaxy().Get());
		}
		void TearDown() override
		{
			LuaGameHooks::Get().isRunning.Clear();
			LuaGalaxy::SetCurrent(nullptr);
			lua_settop(l, 0);
			manager.CollectGarbage();
			space.reset();
			context.space = nullptr;
			Frame::DeleteFrames();
			Lua::manager = nullptr;
			SpaceStation::Uninit();
			Body::UnregisterLoader(PhysicsObjectType::STAR);
			Body::UnregisterLoader(PhysicsObjectType::PLANET);
			BaseSphere::Uninit();
			ShipFixture::TearDown();
		}

		// A generated system with a rocky planet as the running game's world, and an orbital
		// station of the test's own in its root frame.
		void BuildSystem()
		{
			for (uint32_t i = 0; i < 20 && !planet; ++i) {
				RefCountedPtr<StarSystem> s = WorldTest::GetGalaxy()->GetStarSystemCache()->GetCached(SystemPath(5, 5, 0, i));
				if (!s || s->GetBodies().size() < 3)
					continue;
				space = std::make_unique<Space>(&context, WorldTest::GetGalaxy(), s->GetPath());
				context.space = space.get();
				for (Body *b : space->GetBodies())
					if (!planet && b->GetType() == PhysicsObjectType::PLANET &&
						b->GetSystemBody()->GetSuperType() == SystemBody::SUPERTYPE_ROCKY_PLANET)
						planet = static_cast<Planet *>(b);
				if (!planet) {
					context.space = nullptr;
					space.reset();
					Frame::DeleteFrames();
				}
			}
			ASSERT_TRUE(planet);
			port = StationTest::MakePort(SystemBody::TYPE_STARPORT_ORBITAL, 3);
			station = new SpaceStation(port.Get());
			station->SetFrame(space->GetRootFrame());
			station->SetPosition(vector3d(4e11, 0.0, 0.0));
			station->SetOrient(matrix3x3d::RotateY(0.4) * matrix3x3d::RotateX(0.3));
			space->AddBody(station);
			Global("planet", planet);
			Global("station", station);
			LuaObject<SystemPath>::PushToLua(space->GetStarSystem()->GetPath());
			lua_setglobal(l, "here");
		}

		void Global(const char *name, Body *b)
		{
			LuaObject<Body>::PushToLua(b);
			lua_setglobal(l, name);
		}

		Ship *Returned(const std::string &chunk)
		{
			const int top = lua_gettop(l);
			EXPECT_EQ(LuaEval(l, "result = " + chunk), "");
			lua_getglobal(l, "result");
			Ship *ship = LuaObject<Ship>::GetFromLua(-1);
			lua_settop(l, top);
			return ship;
		}

		// Each chunk fails with its message and the world keeps its bodies.
		void ExpectRefused(std::initializer_list<LuaCase> cases)
		{
			for (const LuaCase &c : cases) {
				const size_t before = space ? space->GetNumBodies() : 0;
				ExpectCases(l, { c });
				if (space) {
					space->UpdateBodies();
					EXPECT_EQ(space->GetNumBodies(), before) << c.chunk;
				}
			}
		}

		LuaManager manager { nullptr };
		lua_State *l = nullptr;
		bool running = true;
		Planet *planet = nullptr;
		RefCountedPtr<SystemBody> port;
		SpaceStation *station = nullptr;
	};

	bool Finite(const vector3d &v)
	{
		return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
	}

} // namespace

TEST_F(LuaSpaceTest, WithoutAGameEveryWorldFunctionRaisesAndAttributesRead)
{
	running = false;
	ExpectCases(l, {
					   { "return Space.SpawnShip('kestrel', 1, 2)", "error: Game is not started" },
					   { "return Space.SpawnShipNear('kestrel', nil, 1, 2)", "error: Game is not started" },
					   { "return Space.SpawnShipOrbit('kestrel', nil, 1, 2)", "error: Game is not started" },
					   { "return Space.SpawnCargoNear({}, nil, 1, 2)", "error: Game is not started" },
					   { "return Space.GetBody(1)", "error: Game is not started" },
					   { "return Space.GetBodies()", "error: Game is not started" },
					   { "return Space.DbgDumpFrames()", "error: Game is not started" },
					   { "return Space.rootSystemBody", "nil" },
					   { "return Space.GetNumBodies()", "error: Game is not started!" },
				   });
}

TEST_F(LuaSpaceTest, RefusedCallsAddNothing)
{
	BuildSystem();
	AddShip("kestrel", vector3d(1e12, 0.0, 0.0));
	lua_getglobal(l, "planet");
	lua_setglobal(l, "p");
	Global("ship", space->GetBodies().back());
	ExpectRefused({
		{ "return Space.SpawnShip('nothing', 1, 2)", "error: Unknown ship type 'nothing'" },
		{ "return Space.SpawnShipOrbit('nothing', planet, 1, 2)", "error: Unknown ship type 'nothing'" },
		{ "return Space.SpawnShip('kestrel', 1, 2, nil)", "error: bad argument #4 to '?' (table expected, got nil)" },
		{ "return Space.SpawnShip('kestrel', 1, 2, { 5 })",
			"error: bad value for hyperspace source path at position 1 (SystemPath expected, got number)" },
		{ "return Space.SpawnShip('kestrel', 1, 2, { here, 'x' })",
			"error: bad value for hyperspace dest path at position 2 (SystemPath expected, got string)" },
		{ "return Space.SpawnShip('kestrel', 1, 2, { here, here })",
			"error: bad value for hyperspace exit time at position 3 (number expected, got nil)" },
		{ "return Space.SpawnShip('kestrel', 1, 2, { here, here, -1 })",
			"error: bad value for hyperspace exit time at position 3 (must be >= 0)" },
		{ "return Space.SpawnShipNear('kestrel', planet, 1, 2, nil)", "error: bad argument #5 to '?' (table expected, got nil)" },
		{ "return Space.SpawnShipNear('kestrel', planet, 1, 2, { here, -5 })",
			"error: bad value for hyperspace exit time at position 2 (must be >= 0)" },
		{ "return Space.SpawnShipNear('kestrel', planet, 1, 2, { here, 0 }, 7)",
			"error: bad argument #6 to '?' (Vector3 expected, got number)" },
		{ "return Space.SpawnShipLandedNear('kestrel', planet, 3, 2)", "error: min_dist must not be larger than max_dist" },
		{ "return Space.SpawnShipOrbit('kestrel', planet, 3, 2)", "error: min_dist must not be larger than max_dist" },
		{ "return Space.SpawnCargoNear({}, planet, 3, 2)", "error: min_dist must not be larger than max_dist" },
		{ "return Space.SpawnShipLandedNear('kestrel', ship, 1, 2)", "error: Body must be in rotating frame" },
		{ "return Space.SpawnShipLandedNear('kestrel', planet, 1, 1e9)", "error: max_dist too large for planet radius" },
		{ "return Space.SpawnShipLanded('kestrel', station, 0, 0)", "error: Object on stack has type SpaceStation which can not be used as type Planet\n" },
		{ "return Space.PutShipIntoOrbit(ship, ship)", "error: the target body doesn't have a system body" },
		{ "return Space.GetBodies('Nonsense')", "error: Unknown Constants.ObjectType Nonsense" },
	});
	// A ship that is not flying names its state.
	Ship *ship = static_cast<Ship *>(space->GetBodies().back());
	ship->SetFlightState(ShipFlightState::LANDED);
	ExpectRefused({ { "return Space.PutShipIntoOrbit(ship, planet)",
		"error: the ship is not in the \"FLYING\" state. Current state: \"LANDED\"" } });
}

TEST_F(LuaSpaceTest, SpawnsInOpenSpaceAndFromHyperspace)
{
	BuildSystem();
	Ship *open = Returned("Space.SpawnShip('kestrel', 2, 3)");
	ASSERT_NE(open, nullptr);
	EXPECT_EQ(open->GetFrame(), space->GetRootFrame());
	const double au = open->GetPosition().Length() / 1.49598e11;
	EXPECT_GE(au, 2.0 - 1e-6);
	EXPECT_LE(au, 3.0 + 1e-6);

	const std::string paths = "here, here";
	// The exit point draws its place at random: the same draws give the same point.
	vector3d exitPos, exitVel;
	const SystemPath here = space->GetStarSystem()->GetPath();
	Random::Process().Seed(77);
	space->GetHyperspaceExitPoint(here, here, exitPos, exitVel);
	Random::Process().Seed(77);
	Ship *now = Returned("Space.SpawnShip('kestrel', 2, 3, { " + paths + ", 0 })");
	ASSERT_NE(now, nullptr);
	EXPECT_EQ(now->GetFlightState(), ShipFlightState::FLYING);
	EXPECT_LT((now->GetPosition() - exitPos).Length(), 1e-6);

	const size_t bodies = space->GetNumBodies();
	Ship *later = Returned("Space.SpawnShip('kestrel', 2, 3, { " + paths + ", 50 })");
	ASSERT_NE(later, nullptr);
	EXPECT_EQ(later->GetFlightState(), ShipFlightState::HYPERSPACE);
	EXPECT_EQ(later->GetHyperspaceDest(), here);
	ASSERT_EQ(space->GetNumBodies(), bodies + 1);
	auto *cloud = dynamic_cast<HyperspaceCloud *>(space->GetBodies().back());
	ASSERT_NE(cloud, nullptr);
	EXPECT_EQ(cloud->GetCarriedBody(), later);
	EXPECT_EQ(cloud->GetDueDate(), 50.0);
	// The ship inside the cloud is not in the world; the other two are.
	EXPECT_EQ(LuaEval(l, "return #Space.GetBodies('Ship'), #Space.GetBodies('HyperspaceCloud')"), "2 1");
}

TEST_F(LuaSpaceTest, ParkingSlotsFillInTheirOrderThenNothing)
{
	BuildSystem();
	const SpaceStationType *type = station->GetStationType();
	const matrix3x3d &m = station->GetOrient();
	const double signs[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };
	Ship *parked = nullptr;
	for (int slot = 0; slot < 4; ++slot) {
		Ship *ship = Returned("Space.SpawnShipParked('kestrel', station)");
		ASSERT_NE(ship, nullptr) << slot;
		parked = ship;
		const double r = ship->GetPhysRadius();
		const double w = type->parkGapSize / 2.0 + r;
		const vector3d expected = station->GetPosition() + m * vector3d(signs[slot][0] * w, type->parkDistance - r, signs[slot][1] * w);
		EXPECT_LT((ship->GetPosition() - expected).Length(), 1e-6) << slot;
		EXPECT_EQ(ship->GetFrame(), station->GetFrame());
		const matrix3x3d orient = matrix3x3d::RotateX(-M_PI / 2.0) * m;
		for (int i = 0; i < 9; ++i)
			EXPECT_NEAR(ship->GetOrient()[i], orient[i], 1e-12);
	}
	const size_t bodies = space->GetNumBodies();
	EXPECT_EQ(LuaEval(l, "return Space.SpawnShipParked('kestrel', station)"), "");
	EXPECT_EQ(space->GetNumBodies(), bodies);

	// A surface station has no parking slots; with every bay of the orbital station held, no bay
	// takes the ship.
	for (SpaceStation::ShipDocking &sd : station->GetShipDockingForEdit()) {
		sd.ship = parked;
		sd.stage = DockStage::CLEARANCE_GRANTED;
	}
	RefCountedPtr<SystemBody> groundPort = StationTest::MakePort(SystemBody::TYPE_STARPORT_SURFACE, 3);
	auto *ground = new SpaceStation(groundPort.Get());
	ground->SetFrame(space->GetRootFrame());
	ground->SetPosition(vector3d(-4e11, 0.0, 0.0));
	space->AddBody(ground);
	Global("ground", ground);
	const size_t withGround = space->GetNumBodies();
	EXPECT_EQ(LuaEval(l, "return Space.SpawnShipParked('kestrel', ground)"), "");
	EXPECT_EQ(LuaEval(l, "return Space.SpawnShipDocked('kestrel', station)"), "");
	space->UpdateBodies();
	EXPECT_EQ(space->GetNumBodies(), withGround);
}

TEST_F(LuaSpaceTest, LandedShipsStandWhereAsked)
{
	BuildSystem();
	Ship *ship = Returned("Space.SpawnShipLanded('kestrel', planet, 0.5, -1.25)");
	ASSERT_NE(ship, nullptr);
	EXPECT_EQ(ship->GetFlightState(), ShipFlightState::LANDED);
	const Frame *planetFrame = Frame::GetFrame(planet->GetFrame());
	EXPECT_EQ(ship->GetFrame(), planetFrame->GetRotFrame());
	const vector3d up = ship->GetPosition().Normalized();
	EXPECT_NEAR(std::asin(up.y), 0.5, 1e-5);
	EXPECT_NEAR(std::atan2(up.x, up.z), -1.25, 1e-5);

	// Near a body on the surface: landed within the ring from the point below it.
	Global("lander", ship);
	const vector3d below = ship->GetPosition().Normalized();
	const double radius = planet->GetSystemBody()->GetRadius();
	for (int i = 0; i < 5; ++i) {
		Ship *near = Returned("Space.SpawnShipLandedNear('kestrel', lander, 2, 5)");
		ASSERT_NE(near, nullptr);
		EXPECT_EQ(near->GetFlightState(), ShipFlightState::LANDED);
		EXPECT_EQ(near->GetFrame(), ship->GetFrame());
		const double angle = std::acos(std::clamp(near->GetPosition().Normalized().Dot(below), -1.0, 1.0));
		const double ground = angle * radius;
		EXPECT_GT(ground, 1500.0) << i;
		EXPECT_LT(ground, 5500.0) << i;
	}
}

TEST_F(LuaSpaceTest, OrbitsAreCircularAndABodyInASpinningFrameKeepsItsPlace)
{
	BuildSystem();
	const Frame *rot = Frame::GetFrame(Frame::GetFrame(planet->GetFrame())->GetRotFrame());
	ASSERT_TRUE(rot->IsRotating());
	// Turn the spinning frame well away from its parent's axes, so that a position left in its
	// axes would land elsewhere.
	Frame::GetFrame(rot->GetId())->SetOrient(matrix3x3d::RotateZ(1.0) * matrix3x3d::RotateX(0.7));
	Frame::GetFrame(rot->GetId())->UpdateRootRelativeVars();
	const double radius = planet->GetPhysRadius();
	auto *marker = new CargoBody(LuaRef());
	marker->SetFrame(rot->GetId());
	marker->SetPosition(vector3d(0.0, 2.0 * radius, 0.0));
	space->AddBody(marker);
	Global("marker", marker);
	const double mass = planet->GetSystemBody()->GetMass();
	const FrameId parent = rot->GetParent();

	for (const char *chunk : { "Space.SpawnShipOrbit('kestrel', marker, 1000, 2000)", "Space.SpawnCargoNear({}, marker, 1000, 2000)" }) {
		ASSERT_EQ(LuaEval(l, std::string("result = ") + chunk), "") << chunk;
		Body *body = space->GetBodies().back();
		EXPECT_EQ(body->GetFrame(), parent) << chunk;
		const double fromMarker = (body->GetPosition() - marker->GetPositionRelTo(parent)).Length();
		EXPECT_GE(fromMarker, 1000.0 - 1e-3) << chunk;
		EXPECT_LE(fromMarker, 2000.0 + 1e-3) << chunk;
		const vector3d pos = body->GetPosition();
		const vector3d vel = body->GetVelocity();
		EXPECT_NEAR(vel.Length(), std::sqrt(SystemBody::kGravConst * mass / pos.Length()), 1e-6 * vel.Length()) << chunk;
		EXPECT_NEAR(vel.Dot(pos) / (vel.Length() * pos.Length()), 0.0, 1e-9) << chunk;
	}
	EXPECT_EQ(LuaEval(l, "return result:isa('CargoBody')"), "true");

	// Near a body of the spinning frame but beyond its radius: the parent holds the ship at the
	// same place.
	marker->SetPosition(vector3d(0.0, 0.0, rot->GetRadius() + 200000.0));
	Ship *near = Returned("Space.SpawnShipNear('kestrel', marker, 100, 100)");
	ASSERT_NE(near, nullptr);
	EXPECT_EQ(near->GetFrame(), parent);
	EXPECT_NEAR((near->GetPosition() - marker->GetPositionRelTo(parent)).Length(), 100000.0, 1.0);
	EXPECT_LT((near->GetVelocity() - marker->GetVelocityRelTo(parent)).Length(), 1e-6);

	// The circular speed alone: zero around a massless body.
	EXPECT_EQ(LuaSpace::MakeCircularOrbitVelocity(nullptr, vector3d(1e7, 0.0, 0.0)).Length(), 0.0);
}

TEST_F(LuaSpaceTest, RoutesThatCannotBeFlownLeaveAFiniteState)
{
	BuildSystem();
	Ship *ship = AddShip("kestrel", vector3d(3e11, 0.0, 0.0));
	Ship *target = AddShip("kestrel", vector3d(3e11, 5e6, 0.0));
	target->SetVelocity(vector3d(10.0, 0.0, 0.0));
	Global("ship", ship);
	Global("target", target);

	// Fraction 0: the ship stays and takes on the target's motion.
	ASSERT_EQ(LuaEval(l, "Space.PutShipOnRoute(ship, target, 0)"), "");
	EXPECT_LT((ship->GetPosition() - vector3d(3e11, 0.0, 0.0)).Length(), 1e-3);
	EXPECT_LT((ship->GetVelocity() - vector3d(10.0, 0.0, 0.0)).Length(), 1e-9);
	// Halfway there with fuel: on the line, moving towards the target.
	ASSERT_EQ(LuaEval(l, "Space.PutShipOnRoute(ship, target, 0.5)"), "");
	EXPECT_GT(ship->GetPosition().y, 0.0);
	EXPECT_LT(ship->GetPosition().y, 5e6);
	EXPECT_GT(ship->GetVelocity().y, 0.0);

	// Already at the target, and without fuel: nothing moves, and nothing turns NaN.
	for (const char *chunk : { "Space.PutShipOnRoute(ship, ship, 0.5)", "Space.PutShipOnRoute(ship, target, 0.5)" }) {
		if (std::string(chunk).find("target") != std::string::npos) {
			ship->GetPropulsion()->SetFuel(0.0);
			ship->UpdateFuelStats();
		}
		const vector3d before = ship->GetPosition();
		ASSERT_EQ(LuaEval(l, chunk), "") << chunk;
		EXPECT_TRUE(Finite(ship->GetPosition())) << chunk;
		EXPECT_TRUE(Finite(ship->GetVelocity())) << chunk;
		EXPECT_TRUE(std::isfinite(ship->GetPropulsion()->GetFuel())) << chunk;
		EXPECT_LT((ship->GetPosition() - before).Length(), 1e-3) << chunk;
	}
}

TEST_F(LuaSpaceTest, BodiesOfTheSystemAndOfHyperspace)
{
	BuildSystem();
	const uint32_t index = planet->GetSystemBody()->GetPath().bodyIndex;
	ExpectCases(l, {
					   { ("return Space.GetBody(" + std::to_string(index) + ") == planet").c_str(), "true" },
					   { "return Space.GetBody(100000)", "" },
					   { "return Space.GetNumBodies() == #Space.GetBodies()", "true" },
					   { "return Space.rootSystemBody ~= nil", "true" },
				   });
	const size_t stations = std::count_if(space->GetBodies().begin(), space->GetBodies().end(),
		[](const Body *b) { return b->IsType(PhysicsObjectType::SPACESTATION); });
	EXPECT_EQ(LuaEval(l, "return #Space.GetBodies('SpaceStation')"), std::to_string(stations));
	space->GetNearBodyIndex().Prepare();
	EXPECT_EQ(LuaEval(l, "local near = Space.GetBodiesNear(station, 1); return #near, near[1] == station"), "1 true");

	// In hyperspace the world has no system: no body stands for an index.
	context.space = nullptr;
	space.reset();
	Frame::DeleteFrames();
	MakeSpace();
	EXPECT_EQ(LuaEval(l, "return Space.GetBody(0)"), "");
	EXPECT_EQ(LuaEval(l, "return Space.rootSystemBody"), "nil");
}

namespace {
	Space *s_roomSpace = nullptr;

	// room(): how many bodies the world's list takes before it must grow.
	int l_room(lua_State *l)
	{
		lua_pushinteger(l, lua_Integer(s_roomSpace->GetBodies().capacity() - s_roomSpace->GetBodies().size()));
		return 1;
	}

	// The bodies of the global list of that name, in order (null for what is no body).
	std::vector<Body *> BodyList(lua_State *l, const char *name)
	{
		std::vector<Body *> out;
		lua_getglobal(l, name);
		for (lua_Integer i = 1; lua_istable(l, -1) && i <= lua_Integer(lua_rawlen(l, -1)); ++i) {
			lua_rawgeti(l, -1, i);
			out.push_back(LuaObject<Body>::GetFromLua(-1));
			lua_pop(l, 1);
		}
		lua_pop(l, 1);
		return out;
	}

	std::vector<Body *> Sorted(std::vector<Body *> bodies)
	{
		std::sort(bodies.begin(), bodies.end());
		return bodies;
	}
} // namespace

// Script code runs inside a binding that hands out a list of bodies: Lua runs finalisers in the
// collection steps of the pushes (a body handed to scripts for the first time allocates its
// userdata), and a finaliser may spawn ships (which reallocates the world's list) or search again
// (which refills the search's shared buffer). At every step of each call (FinaliserRun), with two
// bodies no script was handed yet: the list is the world's as it was when the call began, each
// body once, and a list the finaliser took is right as well.
TEST_F(LuaSpaceTest, BodyListsStayTheWorldsWhileFinalisersChangeIt)
{
	BuildSystem();
	TestSupport::DefineFinaliserRun(l);
	s_roomSpace = space.get();
	lua_register(l, "room", l_room);
	const vector3d at = station->GetPosition();
	const double near = 1e6, far = 1e13;
	// A body nothing hands to scripts when it is made (a ship is, to its script methods): the
	// cloud of a ship arriving from hyperspace.
	const auto AddCloud = [&](const vector3d &pos) {
		auto *ship = new Ship("kestrel");
		ship->SetHyperspaceDest(space->GetStarSystem()->GetPath());
		ship->SetFlightState(ShipFlightState::HYPERSPACE);
		auto *cloud = new HyperspaceCloud(ship, 1e9, true);
		cloud->SetFrame(space->GetRootFrame());
		cloud->SetPosition(pos);
		space->AddBody(cloud);
	};
	// The world's list holds everything a search can find without growing.
	space->GetNearBodyIndex().Prepare();
	ASSERT_GT(space->GetNearBodyIndex().GetBodiesMaybeNear(station, far).size(), 4u);

	const struct {
		std::string name;
		std::string call;
		std::string action;
		double within; // the call's radius about the station; 0: the whole world
		double nestedWithin; // the finaliser's search; -1: none
	} cases[] = {
		{ "GetBodies, ships spawned", "result = Space.GetBodies()",
			"for i = 1, room() + 1 do made[#made + 1] = Space.SpawnShip('kestrel', 1, 2) end Spray()", 0, -1 },
		{ "GetBodies, the list taken again", "result = Space.GetBodies()", "nested = Space.GetBodies()", 0, 0 },
		{ "GetBodiesNear, a wider search", "result = Space.GetBodiesNear(station, " + std::to_string(near) + ")",
			"nested = Space.GetBodiesNear(station, " + std::to_string(far) + ")", near, far },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		int steps = 0;
		for (int k = 1;; ++k) {
			ASSERT_LT(k, 200) << "the call kept allocating";
			AddCloud(at + vector3d(2000.0 * k, 100.0, 0.0));
			AddCloud(at + vector3d(-2000.0 * k, 0.0, 100.0));
			space->GetNearBodyIndex().Prepare();
			const std::vector<Body *> before = space->GetBodies();
			const auto within = [&](double radius) {
				std::vector<Body *> out;
				for (Body *b : before)
					if (radius == 0.0 || b->GetPositionRelTo(station).Length() <= radius)
						out.push_back(b);
				return Sorted(out);
			};
			ASSERT_EQ(LuaEval(l, "result, nested, made = nil, nil, {}"), "");
			const std::string got =
				LuaEval(l, "return FinaliserRun(" + std::to_string(k) + ", function() " + c.call + " end, function() " + c.action + " end)");
			if (got == "none true")
				break;
			steps += got == "during true";
			ASSERT_TRUE(got == "during true" || got == "before true") << "step " << k << ": " << got;
			const std::vector<Body *> result = BodyList(l, "result");
			if (c.within == 0.0) {
				// A step before the list is taken (entering the functions) has the spawned ships in it.
				std::vector<Body *> after = before;
				for (Body *b : BodyList(l, "made"))
					after.push_back(b);
				EXPECT_TRUE(result == before || result == after) << "step " << k << ": the world's list, in its order";
			} else {
				EXPECT_EQ(Sorted(result), within(c.within)) << "step " << k << ": the bodies near, each once";
			}
			if (c.nestedWithin >= 0.0) {
				EXPECT_EQ(Sorted(BodyList(l, "nested")), within(c.nestedWithin)) << "step " << k << ": the finaliser's list";
			}
			// The world back as it was, less the bodies of this round, and its list no longer than
			// that (the next round's spawns outgrow it again, as few as they can be).
			for (Body *b : space->GetBodies())
				if (std::find(before.begin(), before.end() - 2, b) == before.end() - 2)
					space->KillBody(b);
			space->UpdateBodies();
			const_cast<std::vector<Body *> &>(space->GetBodies()).shrink_to_fit();
		}
		EXPECT_GT(steps, 4) << "the pushes of the two new bodies";
	}
	ASSERT_EQ(LuaEval(l, "result, nested, made, sprayed = nil, nil, nil, nil"), "");
	s_roomSpace = nullptr;
}
