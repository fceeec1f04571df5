// The running game with the real player's ship, headless (a real galaxy and world, models through
// a cache on a renderer that draws nothing, the stations of the project's data): where a new game
// puts the player, the jumps through hyperspace with the ships bound for the same system, the
// acceleration limits of the ship's situation, and the game loop over a docked ship.

#include "GameFlowFixture.h"

#include "core/files/GameConfig.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "game/Game.h"
#include "game/GameBodies.h"
#include "game/GameLoop.h"
#include "game/GameViews.h"
#include "game/KxApp.h"
#include "graphics/dummy/RendererDummy.h"
#include "scenegraph/loader/ModelCache.h"
#include "ship/HyperspaceCloud.h"
#include "ship/Player.h"
#include "ship/PlayerShipController.h"
#include "ship/Propulsion.h"
#include "ship/Ship.h"
#include "station/SpaceStation.h"
#include "support/GalaxyTestEnv.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "ui/ScriptServices.h"
#include "views/WorldView.h"
#include "world/Frame.h"
#include "world/Space.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

using namespace GameFlowTest;

namespace {

	constexpr int32_t kSx = -17, kSy = 23, kSz = 2;

	class GameRun : public GameShell {
	protected:
		void SetUp() override
		{
			GalaxyTest::EnsureEnv();
			GameShell::SetUp();
			GalaxyGenerator::Init("legacy", -1);
			BaseSphere::Init(&m_renderer);
			configDir = std::make_unique<FileSystem::FileSourceFS>(dir.Path());
			config = std::make_unique<GameConfig>(*configDir, "config.ini");
			Kx::config = config.get();
			cache = std::make_unique<ModelCache>(&m_renderer);
			Kx::modelCache = cache.get();
			Kx::InstallServices(); // the station types load their models through it
			SpaceStation::Init();
			Body::SetEventQueue([this](const char *name, Body *b, Body *, const Body::EventArg &) {
				bodyEvents.push_back({ name, b });
			});
		}
		void TearDown() override
		{
			delete Kx::game;
			Kx::game = nullptr;
			Body::SetEventQueue(nullptr);
			Kx::UninstallServices();
			SpaceStation::Uninit();
			Kx::modelCache = nullptr;
			cache.reset();
			Kx::config = nullptr;
			Frame::DeleteFrames();
			BaseSphere::Uninit();
			GameShell::TearDown();
		}

		static RefCountedPtr<StarSystem> System(uint32_t index)
		{
			return GalaxyGenerator::Create()->GetStarSystemCache()->GetCached(SystemPath(kSx, kSy, kSz, index));
		}
		// The first body of the system's of that super type (its path), or a sector path.
		static SystemPath FirstOf(uint32_t system, SystemBody::BodySuperType superType)
		{
			RefCountedPtr<StarSystem> s = System(system);
			for (uint32_t i = 0; i < s->GetNumBodies(); ++i)
				if (s->GetBodies()[i]->GetSuperType() == superType)
					return SystemPath(kSx, kSy, kSz, system, i);
			return SystemPath(kSx, kSy, kSz);
		}
		int CountBodyEvents(const std::string &name, const Body *body) const
		{
			int n = 0;
			for (const auto &e : bodyEvents)
				n += e.first == name && e.second == body;
			return n;
		}

		Graphics::RendererDummy m_renderer;
		std::unique_ptr<FileSystem::FileSourceFS> configDir;
		std::unique_ptr<GameConfig> config;
		std::unique_ptr<ModelCache> cache;
		std::vector<std::pair<std::string, Body *>> bodyEvents;
	};

	// A ship of the type bound for dest, in the departure cloud it left, due at due; the cloud
	// is in the game's world at the position.
	HyperspaceCloud *Departure(Game &game, const SystemPath &dest, double due, const vector3d &pos)
	{
		auto *ship = new Ship("kanara");
		// Readied to jump from where it is; the cloud below is what its jump leaves.
		EXPECT_EQ(ship->InitiateHyperjumpTo(dest, 1, due - game.GetTime(), "", "", "", LuaRef()), ShipJumpStatus::OK);
		auto *cloud = new HyperspaceCloud(ship, due, false);
		cloud->SetFrame(game.GetSpace()->GetRootFrame());
		cloud->SetPosition(pos);
		game.GetSpace()->AddBody(cloud);
		return cloud;
	}

} // namespace

TEST_F(GameRun, AtAStationThePlayerIsDockedAtTheFirstPort)
{
	const SystemPath port = FirstOf(0, SystemBody::SUPERTYPE_STARPORT);
	ASSERT_TRUE(port.IsBodyPath()) << "the test system has a starport";
	Game game(port, 0.0, "kanara");
	Player *player = game.GetPlayerShip();
	ASSERT_NE(player, nullptr);
	EXPECT_EQ(Kx::player, player);
	EXPECT_EQ(game.GetPlayer(), player);
	Body *station = game.GetStartBody();
	ASSERT_TRUE(station->IsType(PhysicsObjectType::SPACESTATION));
	EXPECT_EQ(player->GetFlightState(), ShipFlightState::DOCKED);
	EXPECT_EQ(player->GetDockedWith(), station);
	EXPECT_EQ(player->GetDockingPort(), 0);
	EXPECT_EQ(player->GetFrame(), station->GetFrame());
	EXPECT_EQ(player->GetVelocity(), vector3d(0.0));
	// Docked, the request stands whatever is near.
	game.RequestTimeAccel(Game::TimeAccel::X1000);
	EXPECT_TRUE(game.UpdateTimeAccel(game.GetTimeAccelSituation()));
	EXPECT_EQ(game.GetTimeAccel(), Game::TimeAccel::X1000);
}

TEST_F(GameRun, AtAPlanetThePlayerCirclesAtOnePointTwoRadii)
{
	const SystemPath planetPath = FirstOf(0, SystemBody::SUPERTYPE_ROCKY_PLANET);
	ASSERT_TRUE(planetPath.IsBodyPath());
	// Three starts: three random points and directions, each a circular orbit.
	for (int i = 0; i < 3; ++i) {
		Game game(planetPath, 0.0, "kanara");
		Player *player = game.GetPlayerShip();
		Body *planet = game.GetStartBody();
		const Frame *frame = Frame::GetFrame(player->GetFrame());
		ASSERT_NE(frame, nullptr);
		EXPECT_FALSE(frame->IsRotating()) << "the orbit is kept in the frame that does not turn";
		EXPECT_EQ(player->GetFlightState(), ShipFlightState::FLYING);
		const vector3d r = player->GetPosition() - planet->GetPositionRelTo(player->GetFrame());
		const double radius = planet->GetPhysRadius();
		EXPECT_NEAR(r.Length(), 1.2 * radius, 1e-9 * radius);
		const double mass = planet->GetSystemBody()->GetMass();
		const double circular = std::sqrt(SystemBody::kGravConst * mass / (1.2 * radius));
		EXPECT_NEAR(player->GetVelocity().Length(), circular, 1e-9 * circular);
		EXPECT_NEAR(player->GetVelocity().Dot(r) / (r.Length() * circular), 0.0, 1e-9) << "across the radius";
	}
}

TEST_F(GameRun, AnUnknownShipTypeIsRefusedBeforeAnythingIsBuilt)
{
	GameContext &before = GameContext::Get();
	try {
		Game game(FirstOf(0, SystemBody::SUPERTYPE_ROCKY_PLANET), 0.0, "no_such_ship");
		FAIL() << "the game started";
	} catch (const InvalidGameStartLocation &e) {
		EXPECT_STREQ(e.what(), "No ship type 'no_such_ship' to start the game in");
	}
	EXPECT_EQ(Kx::game, nullptr);
	EXPECT_EQ(Kx::player, nullptr);
	EXPECT_EQ(&GameContext::Get(), &before);
}

TEST_F(GameRun, ABodyTheWorldHasNoneForPutsTheContextBack)
{
	// A gravity point (the centre two stars circle) is a system body the world builds no body for.
	SystemPath path;
	RefCountedPtr<Galaxy> galaxy = GalaxyGenerator::Create();
	const size_t systems = galaxy->GetSectorCache()->GetCached(SystemPath(kSx, kSy, kSz))->m_systems.size();
	for (uint32_t s = 0; s < systems && !path.IsBodyPath(); ++s) {
		RefCountedPtr<StarSystem> system = System(s);
		for (uint32_t i = 0; i < system->GetNumBodies() && !path.IsBodyPath(); ++i)
			if (system->GetBodies()[i]->type == SystemBodyType::TYPE_GRAVPOINT)
				path = SystemPath(kSx, kSy, kSz, s, i);
	}
	ASSERT_TRUE(path.IsBodyPath()) << "the test sector has a system with a gravity point";
	GameContext &before = GameContext::Get();
	try {
		Game game(path, 0.0, "kanara");
		FAIL() << "the game started";
	} catch (const InvalidGameStartLocation &e) {
		EXPECT_EQ(std::string(e.what()), "No body for path <-17,23,2 : " + std::to_string(path.systemIndex) + " : " + std::to_string(path.bodyIndex) + "> in its system");
	}
	EXPECT_EQ(&GameContext::Get(), &before) << "the failed start leaves the context as it was";
	EXPECT_EQ(Kx::game, nullptr);
	EXPECT_EQ(Kx::player, nullptr);
}

TEST(GameArrival, ReplayOfAFlightAtFullThrust)
{
	struct Case {
		double distance, accel, elapsed;
		double travelled;
		bool arrived;
	};
	const Case cases[] = {
		{ 100.0, 10.0, 3.0, 60.0, false }, // still accelerating: 10 + 20 + 30
		{ 100.0, 10.0, 5.0, 90.0, false }, // past half way: braking, 20 then 10
		{ 100.0, 10.0, 5.5, 100.0, true }, // a part second more: braked to rest, arrived
		{ 40.0, 10.0, 10.0, 40.0, true }, // 10 + 20, then 10 more covers the distance
		// Long ago: arrived (never flown back past its cloud), and no endless replay.
		{ 1e10, 20.0, 1e300, 1e10, true },
		{ 1e6, 0.0, 50.0, 0.0, false }, // no thrust: where it came out
	};
	for (const Case &c : cases) {
		const Game::ArrivalFlight f = Game::ReplayArrivalFlight(c.distance, c.accel, c.elapsed);
		EXPECT_DOUBLE_EQ(f.travelled, c.travelled) << c.distance << " " << c.accel << " " << c.elapsed;
		EXPECT_EQ(f.arrived, c.arrived) << c.distance << " " << c.accel << " " << c.elapsed;
	}
}

TEST_F(GameRun, AJumpCarriesTheCloudsBoundForTheSameSystemAndTheirShipsArrive)
{
	const SystemPath start = FirstOf(0, SystemBody::SUPERTYPE_ROCKY_PLANET);
	const SystemPath targetPlanet = FirstOf(1, SystemBody::SUPERTYPE_ROCKY_PLANET);
	ASSERT_TRUE(targetPlanet.IsBodyPath()) << "the destination has a rocky planet";
	const SystemPath destination = targetPlanet.SystemOnly();
	const SystemPath elsewhere(kSx, kSy, kSz, 2);

	Game game(start, 0.0, "kanara");
	Player *player = game.GetPlayerShip();
	const double duration = 60.0;
	// Clouds left by ships: to the destination's planet (due 5 s before the player comes out),
	// to the destination as a whole, to a body the destination has none for, one due only after
	// the player's exit, one bound elsewhere, and an arrival that is no departure.
	HyperspaceCloud *toPlanet = Departure(game, targetPlanet, 0.0, vector3d(1e7, 0.0, 0.0));
	HyperspaceCloud *toSystem = Departure(game, destination, 0.0, vector3d(2e7, 0.0, 0.0));
	const SystemPath noSuchBody(kSx, kSy, kSz, 1, 9999);
	HyperspaceCloud *toNothing = Departure(game, noSuchBody, 0.0, vector3d(3e7, 0.0, 0.0));
	HyperspaceCloud *later = Departure(game, targetPlanet, 0.0, vector3d(4e7, 0.0, 0.0));
	HyperspaceCloud *other = Departure(game, elsewhere, 0.0, vector3d(5e7, 0.0, 0.0));
	Ship *planetShip = toPlanet->GetShip();
	Ship *systemShip = toSystem->GetShip();
	Ship *nothingShip = toNothing->GetShip();
	Ship *laterShip = later->GetShip();
	(void)other;

	// The player's drive counts down one second and fires: the next step leaves the system.
	ASSERT_EQ(player->InitiateHyperjumpTo(destination, 1, duration, "", "", "", LuaRef()), ShipJumpStatus::OK);
	int steps = 0;
	while (game.GetState() == Game::State::Normal && steps < 600) {
		game.TimeStep(1.0f / 60.0f);
		++steps;
	}
	ASSERT_EQ(game.GetState(), Game::State::Hyperspace);
	EXPECT_TRUE(game.IsHyperspace());
	EXPECT_FALSE(game.IsHyperspaceWanted());
	EXPECT_EQ(player->GetFlightState(), ShipFlightState::HYPERSPACE);
	const double jumped = game.GetTime();
	EXPECT_DOUBLE_EQ(game.GetHyperspaceEndTime(), jumped + duration);
	EXPECT_EQ(game.GetHyperspaceSource(), start.SystemOnly());
	EXPECT_EQ(game.GetHyperspaceDest(), destination);
	// The four clouds bound for the destination came along as arrivals; the fifth stayed behind
	// with the system (gone with its world).
	const std::vector<HyperspaceCloud *> carried = game.GetHyperspaceClouds();
	ASSERT_EQ(carried.size(), 4u);
	for (HyperspaceCloud *c : { toPlanet, toSystem, toNothing, later }) {
		EXPECT_NE(std::find(carried.begin(), carried.end(), c), carried.end());
		EXPECT_TRUE(c->IsArrival());
		EXPECT_EQ(c->GetFrame(), kNoFrame) << "in no world during the jump";
	}
	// The hyperspace world holds the player alone, at its origin.
	EXPECT_EQ(game.GetSpace()->GetBodies(), std::vector<Body *> { player });
	EXPECT_EQ(player->GetFrame(), game.GetSpace()->GetRootFrame());
	EXPECT_EQ(player->GetPosition(), vector3d(0.0));
	game.RequestTimeAccel(Game::TimeAccel::X10000);
	game.UpdateTimeAccel(game.GetTimeAccelSituation());
	EXPECT_EQ(game.GetTimeAccel(), Game::TimeAccel::Hyperspace);

	// Due times relative to the exit: 5 s before it for three, after it for the last.
	const double exit = jumped + duration;
	for (HyperspaceCloud *c : { toPlanet, toSystem, toNothing })
		c->SetDueDate(exit - 5.0);
	later->SetDueDate(exit + 100.0);
	bodyEvents.clear();

	// One step at the hyperspace rate reaches past the end: the time stops at it and the player
	// comes out in the destination at 1x.
	game.TimeStep(float(Game::kTimeAccelRates[int(Game::TimeAccel::Hyperspace)] / 60.0));
	ASSERT_EQ(game.GetState(), Game::State::Normal);
	EXPECT_DOUBLE_EQ(game.GetTime(), exit);
	EXPECT_EQ(game.GetRequestedTimeAccel(), Game::TimeAccel::X1);
	EXPECT_FALSE(game.IsForced());
	EXPECT_TRUE(game.GetHyperspaceClouds().empty());
	Space *space = game.GetSpace();
	ASSERT_TRUE(space->GetStarSystem());
	EXPECT_EQ(space->GetStarSystem()->GetPath(), destination);
	EXPECT_EQ(player->GetFlightState(), ShipFlightState::FLYING);
	EXPECT_EQ(CountBodyEvents("onEnterSystem", player), 1);
	// Facing along its velocity: forward is -z.
	const vector3d forward = -player->GetOrient().VectorZ();
	EXPECT_NEAR(forward.Dot(player->GetVelocity().Normalized()), 1.0, 1e-9);

	const auto inSpace = [space](const Body *b) {
		return std::find(space->GetBodies().begin(), space->GetBodies().end(), b) != space->GetBodies().end();
	};
	// The ship bound for the planet has flown 5 s from its cloud towards it.
	ASSERT_TRUE(inSpace(planetShip));
	EXPECT_EQ(planetShip->GetFlightState(), ShipFlightState::FLYING);
	EXPECT_EQ(CountBodyEvents("onShipEnterSystem", planetShip), 1);
	Body *planet = space->FindBodyForPath(targetPlanet);
	ASSERT_NE(planet, nullptr);
	const vector3d planetPos = planet->GetPositionRelTo(toPlanet->GetFrame());
	const vector3d cloudPos = toPlanet->GetPosition();
	const double D = (cloudPos - planetPos).Length();
	const double A = planetShip->GetPropulsion()->GetThrust(THRUSTER_FORWARD) / planetShip->GetMass();
	ASSERT_GT(A, 0.0);
	const Game::ArrivalFlight flight = Game::ReplayArrivalFlight(D, A, 5.0);
	ASSERT_FALSE(flight.arrived);
	EXPECT_DOUBLE_EQ(flight.travelled, 15.0 * A) << "A + 2A + 3A + 4A + 5A";
	const vector3d shipPos = planetShip->GetPositionRelTo(toPlanet->GetFrame());
	EXPECT_NEAR((shipPos - planetPos).Length(), D - flight.travelled, 1e-6 * D);
	EXPECT_NEAR((cloudPos - shipPos).Length(), flight.travelled, 1e-6 * D) << "on the line from the cloud";

	// Bound for the system as a whole, or for a body the world has none for: at the cloud.
	for (Ship *s : { systemShip, nothingShip }) {
		ASSERT_TRUE(inSpace(s));
		EXPECT_EQ(s->GetFrame(), space->GetRootFrame());
		const HyperspaceCloud *c = s == systemShip ? toSystem : toNothing;
		EXPECT_EQ(s->GetPosition(), c->GetPosition());
		EXPECT_EQ(s->GetVelocity(), vector3d(0.0, 0.0, -100.0));
	}
	// Not due yet: still in its cloud, which is in the world.
	EXPECT_TRUE(inSpace(later));
	EXPECT_EQ(later->GetShip(), laterShip);
	EXPECT_FALSE(inSpace(laterShip));
	// The player's own arrival cloud, empty and due at the exit, marks where it came out.
	int arrivals = 0;
	for (const Body *b : space->GetBodies()) {
		const auto *c = dynamic_cast<const HyperspaceCloud *>(b);
		arrivals += c && c->IsArrival() && !c->GetShip() && c->GetDueDate() == exit &&
			c->GetPosition() == player->GetPosition();
	}
	EXPECT_EQ(arrivals, 1);
}

// A cloud carried through a jump that expires leaves the game's list, also in a game loaded from
// a save (the game's start-up fills the expiry, not the game's constructor).
TEST_F(GameRun, ACarriedCloudThatExpiresLeavesTheListOfALoadedGame)
{
	GameBodies::RegisterLoaders(); // as the game's start-up does, for the load
	const SystemPath destination(kSx, kSy, kSz, 1);
	Json document;
	{
		Game begun(FirstOf(0, SystemBody::SUPERTYPE_ROCKY_PLANET), 0.0, "kanara");
		// Its ship is in hyperspace, as a jump leaves it.
		Departure(begun, destination, 0.0, vector3d(1e7, 0.0, 0.0))->GetShip()->SetFlightState(ShipFlightState::HYPERSPACE);
		begun.ToJson(document);
	}
	// Saved two seconds before the cloud's life ends.
	document["time"] = HyperspaceCloud::kLifetime - 2.0;
	Kx::game = new Game(document);
	Game &game = *Kx::game;
	ASSERT_EQ(game.GetPlayerShip()->InitiateHyperjumpTo(destination, 1, 60.0, "", "", "", LuaRef()), ShipJumpStatus::OK);
	for (int steps = 0; game.GetState() == Game::State::Normal && steps < 600; ++steps)
		game.TimeStep(1.0f / 60.0f);
	ASSERT_EQ(game.GetState(), Game::State::Hyperspace);
	ASSERT_EQ(game.GetHyperspaceClouds().size(), 1u);
	HyperspaceCloud *cloud = game.GetHyperspaceClouds().front();
	for (int steps = 0; game.GetTime() < cloud->GetBirthDate() + HyperspaceCloud::kLifetime && steps < 600; ++steps)
		game.TimeStep(1.0f / 60.0f);
	ASSERT_EQ(game.GetState(), Game::State::Hyperspace);
	cloud->TimeStepUpdate(0.0f); // its expiry
	EXPECT_TRUE(game.GetHyperspaceClouds().empty());
	if (game.GetHyperspaceClouds().empty())
		delete cloud; // the game let go of it
}

TEST_F(GameRun, AccelerationLimitsFollowThePlayersShip)
{
	Game game(FirstOf(0, SystemBody::SUPERTYPE_ROCKY_PLANET), 0.0, "kanara");
	Player *player = game.GetPlayerShip();
	// Far out, where no body limits anything.
	player->SetFrame(game.GetSpace()->GetRootFrame());
	player->SetPosition(vector3d(1e16, 0.0, 0.0));
	using TA = Game::TimeAccel;
	struct Case {
		const char *what;
		ShipFlightState flight;
		ShipAlertStatus alert;
		double spin;
		bool autopilot;
		bool force;
		TA expected;
	};
	const Case cases[] = {
		{ "flying free", ShipFlightState::FLYING, ShipAlertStatus::NONE, 0.0, false, false, TA::X10000 },
		{ "docking", ShipFlightState::DOCKING, ShipAlertStatus::NONE, 0.0, false, true, TA::X10 },
		{ "undocking", ShipFlightState::UNDOCKING, ShipAlertStatus::NONE, 0.0, false, false, TA::X10 },
		{ "jumping", ShipFlightState::JUMPING, ShipAlertStatus::NONE, 0.0, false, false, TA::X10 },
		{ "landed", ShipFlightState::LANDED, ShipAlertStatus::SHIP_FIRING, 3.0, false, false, TA::X10000 },
		{ "a ship firing, forced", ShipFlightState::FLYING, ShipAlertStatus::SHIP_FIRING, 0.0, false, true, TA::X1 },
		{ "a ship nearby, forced", ShipFlightState::FLYING, ShipAlertStatus::SHIP_NEARBY, 3.0, false, true,
			TA::X10000 },
		{ "a ship nearby", ShipFlightState::FLYING, ShipAlertStatus::SHIP_NEARBY, 0.0, false, false, TA::X10 },
		{ "a missile: no limit of its own", ShipFlightState::FLYING, ShipAlertStatus::MISSILE_DETECTED, 0.0, false,
			false, TA::X10000 },
		{ "spinning", ShipFlightState::FLYING, ShipAlertStatus::NONE, 0.5, false, false, TA::X10 },
		{ "spinning under autopilot", ShipFlightState::FLYING, ShipAlertStatus::NONE, 0.5, true, false, TA::X10000 },
	};
	for (const Case &c : cases) {
		player->CancelAI();
		if (c.autopilot)
			player->AIHoldPosition();
		player->SetFlightState(c.flight);
		player->Ship::SetAlertState(c.alert);
		player->SetAngVelocity(vector3d(0.0, c.spin, 0.0));
		game.SetTimeAccel(TA::X1);
		game.RequestTimeAccel(TA::X10000, c.force);
		game.UpdateTimeAccel(game.GetTimeAccelSituation());
		EXPECT_EQ(game.GetTimeAccel(), c.expected) << c.what;
	}
	player->CancelAI();
	player->SetFlightState(ShipFlightState::FLYING);
	player->Ship::SetAlertState(ShipAlertStatus::NONE);

	// Speeding up stops a damped ship's turning; without damping it keeps turning.
	for (const bool damped : { true, false }) {
		player->GetPlayerController()->SetRotationDamping(damped);
		game.SetTimeAccel(TA::X1);
		player->SetAngVelocity(vector3d(0.0, 0.01, 0.0));
		game.SetTimeAccel(TA::X100);
		EXPECT_EQ(player->GetAngVelocity(), damped ? vector3d(0.0) : vector3d(0.0, 0.01, 0.0)) << damped;
	}
}

TEST_F(GameRun, TheGameLoopDrawsADockedShipWhereItsStepLeftItAndDockingBringsBackOneX)
{
	HeadlessApp app;
	Kx::app = &app;
	Kx::InstallServices();
	app.SetRunning(true);
	Game *game = new Game(FirstOf(0, SystemBody::SUPERTYPE_STARPORT), 0.0, "kanara");
	Kx::StartGame(game);
	double clock = 0.0;
	for (int i = 0; i < 2 && Name(app.GetActiveLifecycle()) != std::string("GameLoop"); ++i)
		app.RunFrame(1.0f / 60.0f, clock += 1.0 / 60.0);
	ASSERT_STREQ(Name(app.GetActiveLifecycle()), "GameLoop");
	// Docked at 10x, frames of 0.05 s leave part of a step over; drawn at the step's end all the same.
	game->RequestTimeAccel(Game::TimeAccel::X10);
	app.RunFrame(0.05f, clock += 0.05);
	ASSERT_EQ(game->GetTimeAccel(), Game::TimeAccel::X10);
	for (int i = 0; i < 3; ++i) {
		app.RunFrame(0.0137f, clock += 0.0137);
		EXPECT_EQ(Kx::gameTickAlpha, 1.0f);
	}
	// Flying, the fraction is what is left over.
	game->GetPlayerShip()->SetFlightState(ShipFlightState::FLYING);
	app.RunFrame(0.0137f, clock += 0.0137);
	EXPECT_LT(Kx::gameTickAlpha, 1.0f);
	game->GetPlayerShip()->SetFlightState(ShipFlightState::DOCKED);

	// Docking, undocking and landing each bring the game back to 1x, the request too.
	Player *player = game->GetPlayerShip();
	for (sigc::signal<void> *signal : { &player->onDock, &player->onUndock, &player->onLanded }) {
		game->SetTimeAccel(Game::TimeAccel::X100);
		game->RequestTimeAccel(Game::TimeAccel::X100);
		signal->emit();
		EXPECT_EQ(game->GetTimeAccel(), Game::TimeAccel::X1);
		EXPECT_EQ(game->GetRequestedTimeAccel(), Game::TimeAccel::X1);
	}
	Kx::RequestEndGame();
	app.RunFrame(1.0f / 60.0f, clock += 1.0 / 60.0);
	EXPECT_EQ(Kx::game, nullptr);
	// The ended game's signals reach nobody.
	Kx::UninstallServices();
	Kx::app = nullptr;
}

TEST_F(GameRun, TheScriptsReachTheWorldViewsLabelsAndThePlayersMouseFacing)
{
	KxGui::ScriptServices &ui = KxGui::GetScriptServices();
	ASSERT_TRUE(ui.shouldShowLabels);
	ASSERT_TRUE(ui.disableMouseFacing);
	EXPECT_TRUE(ui.shouldShowLabels()) << "no game: labels as by default";
	ui.disableMouseFacing(true); // no game: nothing to switch, nothing happens

	Game game(FirstOf(0, SystemBody::SUPERTYPE_ROCKY_PLANET), 0.0, "kanara");
	auto *world = dynamic_cast<WorldView *>(game.GetViews()->Get(GameViews::Index::World));
	ASSERT_NE(world, nullptr);
	Kx::SetView(world);
	EXPECT_TRUE(ui.shouldShowLabels());
	world->OnToggleHudMode(); // labels off
	EXPECT_FALSE(world->AreLabelsOn());
	EXPECT_FALSE(ui.shouldShowLabels());

	PlayerShipController *controller = game.GetPlayerShip()->GetPlayerController();
	ui.disableMouseFacing(true);
	EXPECT_TRUE(controller->IsMouseFacingDisabled());
	ui.disableMouseFacing(false);
	EXPECT_FALSE(controller->IsMouseFacingDisabled());
	Kx::SetView(nullptr);
	Kx::game = nullptr;
}
