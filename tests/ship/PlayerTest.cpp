// The player's ship: alert lines in the comms log, take-off at a set speed, what happens when its
// targets leave, the landing gear and the cruise direction, the hyperspace departure handed to
// the game, target picking in the 3-degree cone, and the planned manoeuvre.

#include "PlayerTestSupport.h"

#include "core/KeplerOrbit.h"
#include "galaxy/SystemBody.h"
#include "galaxy/TransferPlanner.h"
#include "lang/Lang.h"
#include "scenegraph/Model.h"
#include "ship/HyperspaceCloud.h"
#include "ship/ShipCockpit.h"
#include "world/Frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using PlayerTest::PlayerFixture;

namespace {
	// A body that a frame can belong to, standing for a planet in picking tests.
	class Rock : public WorldTest::BareBody {
	public:
		Rock() :
			WorldTest::BareBody(PhysicsObjectType::PLANET) { SetPhysRadius(10.0); }
	};
} // namespace

TEST_F(PlayerFixture, AlertChangesWriteTheirCommsLines)
{
	Player *p = AddPlayer();
	PlayerTest::Context comms;
	comms.space = space.get();
	comms.player = p;
	comms.timeAccel = GameContext::TimeAccel::X1;
	GameContext::Set(&comms);
	using A = ShipAlertStatus;
	struct Case {
		A from, to;
		const char *line; // null: none
	};
	const Case cases[] = {
		{ A::NONE, A::SHIP_NEARBY, Lang::SHIP_DETECTED_NEARBY },
		{ A::SHIP_FIRING, A::SHIP_NEARBY, Lang::DOWNGRADING_ALERT_STATUS },
		{ A::MISSILE_DETECTED, A::SHIP_NEARBY, Lang::DOWNGRADING_ALERT_STATUS },
		{ A::SHIP_NEARBY, A::SHIP_NEARBY, Lang::DOWNGRADING_ALERT_STATUS }, // repeated: announced again
		{ A::NONE, A::SHIP_FIRING, Lang::LASER_FIRE_DETECTED },
		{ A::NONE, A::MISSILE_DETECTED, Lang::MISSILE_DETECTED },
		{ A::SHIP_FIRING, A::NONE, Lang::ALERT_CANCELLED },
		{ A::NONE, A::NONE, nullptr },
	};
	for (const Case &c : cases) {
		p->Ship::SetAlertState(c.from);
		comms.comms.clear();
		p->SetAlertState(c.to);
		EXPECT_EQ(p->GetAlertState(), c.to);
		if (c.line) {
			ASSERT_EQ(comms.comms.size(), 1u) << int(c.from) << "->" << int(c.to);
			EXPECT_EQ(comms.comms[0], c.line);
			EXPECT_FALSE(comms.comms[0].empty());
		} else {
			EXPECT_TRUE(comms.comms.empty());
		}
	}
	GameContext::Set(&context);
}

TEST_F(PlayerFixture, TakeOffFromAnOrbitalStationFollowsItTurning)
{
	Player *p = AddPlayer(vector3d(100.0, 0.0, 0.0));
	Ship *station = AddShip("kestrel", vector3d(0.0));
	station->SetAngVelocity(vector3d(0.0, 0.1, 0.0));
	p->SetFlightState(ShipFlightState::DOCKED);
	PlayerShipController *c = p->GetPlayerController();
	p->DoFixspeedTakeoff(station);
	EXPECT_EQ(p->GetFlightState(), ShipFlightState::FLYING);
	EXPECT_EQ(c->GetFlightControlState(), CONTROL_FIXSPEED);
	EXPECT_EQ(c->GetCruiseDirection(), PlayerShipController::CRUISE_UP);
	EXPECT_NEAR(c->GetCruiseSpeed(), 2.0, 1e-12);
	EXPECT_EQ(c->GetFollowTarget(), station);
	EXPECT_EQ(c->GetFollowMode(), PlayerShipController::FOLLOW_ORI);
	EXPECT_NEAR(p->GetPosition().y, 0.01, 1e-12); // lifted along its up axis
	EXPECT_EQ(p->GetAngVelocity(), vector3d(0.0, 0.1, 0.0));
	// Turning with the station: (0, 0.1, 0) x (100, 0, 0) plus 0.05 m/s up.
	EXPECT_NEAR(p->GetVelocity().z, -10.0, 1e-9);
	EXPECT_NEAR(p->GetVelocity().y, 0.05, 1e-12);

	// From the ground (no station): the set speed only.
	for (Body *from : { static_cast<Body *>(nullptr) }) {
		c->SetFlightControlState(CONTROL_MANUAL);
		c->SetFollowMode(PlayerShipController::FOLLOW_POS);
		c->SetFollowTarget(nullptr);
		p->SetFlightState(ShipFlightState::LANDED);
		const vector3d before = p->GetPosition();
		p->DoFixspeedTakeoff(from);
		EXPECT_EQ(c->GetFollowTarget(), nullptr);
		EXPECT_NEAR(c->GetCruiseSpeed(), 2.0, 1e-12);
		EXPECT_EQ(p->GetPosition(), before);
	}
}

TEST_F(PlayerFixture, RemovedTargetsAreClearedAndADepartedCombatTargetLeavesItsCloudAsNavTarget)
{
	Player *p = AddPlayer();
	PlayerShipController *c = p->GetPlayerController();
	Ship *enemy = AddShip("kestrel", vector3d(0.0, 0.0, -1000.0));
	Ship *other = AddShip("kestrel", vector3d(0.0, 0.0, -2000.0));
	// Stands for the one that took it away, in the world as a departure's cloud is.
	auto *cloud = new HyperspaceCloud(nullptr, 100.0, false);
	cloud->SetFrame(space->GetRootFrame());
	space->AddBody(cloud);
	enemy->SetHyperspaceCloud(cloud);

	for (bool hadNav : { false, true }) {
		c->SetNavTarget(hadNav ? other : nullptr);
		c->SetCombatTarget(enemy);
		p->NotifyRemoved(enemy);
		EXPECT_EQ(c->GetCombatTarget(), nullptr);
		EXPECT_EQ(c->GetNavTarget(), hadNav ? static_cast<Body *>(other) : static_cast<Body *>(cloud)) << hadNav;
	}
	// A cloud that is going itself (or gone) would be a target that never tells of its going:
	// nothing takes the ship's place.
	c->SetNavTarget(nullptr);
	space->KillBody(cloud);
	c->SetCombatTarget(enemy);
	p->NotifyRemoved(enemy);
	EXPECT_EQ(c->GetCombatTarget(), nullptr);
	EXPECT_EQ(c->GetNavTarget(), nullptr);
	Step();
	c->SetCombatTarget(enemy);
	p->NotifyRemoved(enemy);
	EXPECT_EQ(c->GetNavTarget(), nullptr);
	// A removed follow target ends set-speed flight only.
	for (ShipControllerFlightControlState state : { CONTROL_FIXSPEED, CONTROL_FIXHEADING_FORWARD }) {
		c->SetFlightControlState(state);
		c->SetFollowTarget(other);
		p->NotifyRemoved(other);
		EXPECT_EQ(c->GetFollowTarget(), nullptr);
		EXPECT_EQ(c->GetFlightControlState(), state == CONTROL_FIXSPEED ? CONTROL_MANUAL : state);
	}
	enemy->SetHyperspaceCloud(nullptr);
}

TEST_F(PlayerFixture, TheLandingGearSetsTheCruiseDirection)
{
	Player *p = AddPlayer();
	PlayerShipController *c = p->GetPlayerController();
	ASSERT_EQ(p->GetWheelState(), 0.0f);
	EXPECT_TRUE(p->SetWheelState(true));
	EXPECT_EQ(c->GetCruiseDirection(), PlayerShipController::CRUISE_UP);
	EXPECT_FALSE(p->SetWheelState(true)); // already on the way down: nothing changes
	EXPECT_EQ(c->GetCruiseDirection(), PlayerShipController::CRUISE_UP);
	for (int i = 0; i < 600 && p->GetWheelState() < 1.0f; ++i)
		Step();
	ASSERT_EQ(p->GetWheelState(), 1.0f);
	// The gear key raises it again.
	Tap(SDLK_n);
	EXPECT_EQ(c->GetCruiseDirection(), PlayerShipController::CRUISE_FWD);
	EXPECT_EQ(p->GetWheelTransition(), -1);
}

TEST_F(PlayerFixture, ThePlayersDockingEventsNameTheBay)
{
	Player *p = AddPlayer();
	Ship *station = AddShip("kestrel", vector3d(0.0, 0.0, -1000.0)); // any body stands in
	p->NotifyDocked(station, 3);
	p->NotifyUndocked(station, 2);
	// Each event once, with the bay as its closing argument, as the ship's own events have it.
	EXPECT_EQ(EventArgs("onPlayerDocked"), std::vector<Body::EventArg> { 3.0 });
	EXPECT_EQ(EventArgs("onPlayerUndocked"), std::vector<Body::EventArg> { 2.0 });
	EXPECT_EQ(EventArgs("onShipDocked"), std::vector<Body::EventArg> { 3.0 });
}

TEST_F(PlayerFixture, EnteringHyperspaceClearsTargetsStopsThrustersAndHandsTheJumpToTheGame)
{
	Player *p = AddPlayer();
	PlayerShipController *c = p->GetPlayerController();
	Ship *enemy = AddShip("kestrel", vector3d(0.0, 0.0, -1000.0));
	c->SetNavTarget(enemy);
	c->SetCombatTarget(enemy, true);
	c->SetFlightControlState(CONTROL_FIXSPEED);
	p->GetPropulsion()->SetLinThrusterState(vector3d(0.0, 0.0, -1.0));
	const size_t bodies = space->GetBodies().size();
	context.hyperspaceWanted = false;
	p->EnterHyperspace();
	EXPECT_TRUE(context.hyperspaceWanted);
	EXPECT_EQ(c->GetNavTarget(), nullptr);
	EXPECT_EQ(c->GetCombatTarget(), nullptr);
	EXPECT_EQ(c->GetFollowTarget(), nullptr);
	EXPECT_EQ(c->GetFlightControlState(), CONTROL_MANUAL);
	EXPECT_EQ(p->GetPropulsion()->GetLinThrusterState(), vector3d(0.0));
	Step();
	EXPECT_EQ(space->GetBodies().size(), bodies); // no departure cloud, the player stays
	c->SetFlightControlState(CONTROL_FIXSPEED);
	p->OnEnterSystem();
	EXPECT_EQ(c->GetFlightControlState(), CONTROL_MANUAL);
}

TEST_F(PlayerFixture, PickingStepsThroughTheConeAndAnEmptyConeClearsCombatThenNav)
{
	MakeSpace();
	// A "planet" ahead owning a frame, with a ship inside that frame at nearly the same distance,
	// and a second ship further on: all in the player's 3-degree cone.
	auto *rock = new Rock();
	rock->SetFrame(space->GetRootFrame());
	rock->SetPosition(vector3d(0.0, 0.0, -10000.0));
	space->AddBody(rock);
	const FrameId rockFrame = Frame::CreateFrame(space->GetRootFrame(), "rock", Frame::FLAG_DEFAULT, 1e6);
	Frame::GetFrame(rockFrame)->SetBodies(nullptr, rock);
	Frame::GetFrame(rockFrame)->SetPosition(rock->GetPosition());
	Player *p = AddPlayer();
	auto *near = new Ship("kestrel");
	near->SetFrame(rockFrame);
	near->SetPosition(vector3d(0.0, 0.0, 200.0)); // 9 800 m from the player: within 5 % of the rock
	space->AddBody(near);
	Ship *far = AddShip("kestrel", vector3d(0.0, 0.0, -30000.0));
	PlayerShipController *c = p->GetPlayerController();
	int changes = 0;
	c->onChangeTarget.connect([&] { ++changes; });

	Tap(SDLK_y);
	EXPECT_EQ(c->GetNavTarget(), rock); // the frame's owner first
	EXPECT_EQ(c->GetCombatTarget(), nullptr);
	Tap(SDLK_y);
	EXPECT_EQ(c->GetCombatTarget(), near);
	Tap(SDLK_y);
	EXPECT_EQ(c->GetCombatTarget(), far);
	Tap(SDLK_y); // past the last one: back to the first that is not already a target
	EXPECT_EQ(c->GetCombatTarget(), near);
	EXPECT_EQ(c->GetNavTarget(), rock);
	EXPECT_EQ(changes, 4);

	// Looking away: the first press clears the combat target, the second the nav target.
	p->SetOrient(matrix3x3d::RotateY(M_PI / 2.0));
	Tap(SDLK_y);
	EXPECT_EQ(c->GetCombatTarget(), nullptr);
	EXPECT_EQ(c->GetNavTarget(), rock);
	EXPECT_EQ(PlayerShipController::GetLastPick(), nullptr);
	Tap(SDLK_y);
	EXPECT_EQ(c->GetNavTarget(), nullptr);
}

TEST_F(PlayerFixture, TheLastPickIsForgottenWhenItsBodyLeaves)
{
	Player *p = AddPlayer();
	Ship *a = AddShip("kestrel", vector3d(0.0, 0.0, -1000.0));
	AddShip("kestrel", vector3d(0.0, 0.0, -2000.0));
	Tap(SDLK_y);
	ASSERT_EQ(p->GetCombatTarget(), a);
	ASSERT_EQ(PlayerShipController::GetLastPick(), a);
	space->KillBody(a);
	Step();
	EXPECT_EQ(PlayerShipController::GetLastPick(), nullptr);
	EXPECT_EQ(p->GetCombatTarget(), nullptr);
	// A new ship, possibly at the same address, is picked at once rather than skipped.
	Ship *b = AddShip("kestrel", vector3d(0.0, 0.0, -500.0));
	Tap(SDLK_y);
	EXPECT_EQ(p->GetCombatTarget(), b);
}

TEST_F(PlayerFixture, TheManeuverIsZeroWithoutAPlanOrAFrame)
{
	Player *p = AddPlayerOnOrbit();
	const FrameId frame = p->GetFrame();

	PlayerPlannerWorld world;
	ASSERT_TRUE(world.GetPlayerState().has_value());
	EXPECT_EQ(world.GetPlayerState()->systemBody, planet.Get());
	EXPECT_EQ(world.GetPlayerState()->position, vector3d(kOrbitRadius, 0.0, 0.0));
	TransferPlanner planner;
	planner.SetWorld(&world);
	context.planner = &planner;

	EXPECT_EQ(p->GetManeuverVelocity(), vector3d(0.0)); // nothing planned
	EXPECT_EQ(p->GetManeuverTime(), 0);
	planner.AddDv(TransferPlanner::kPrograde, 10.0);
	planner.AddStartTime(100.5);
	const vector3d dv = p->GetManeuverVelocity();
	EXPECT_NEAR(dv.Length(), 10.0, 0.05); // the planned burn still to make
	EXPECT_EQ(p->GetManeuverTime(), 100);

	// In hyperspace the player has no frame: no orbit, no manoeuvre (and no fault).
	p->SetFrame(kNoFrame);
	EXPECT_EQ(p->GetManeuverVelocity(), vector3d(0.0));
	EXPECT_FALSE(world.GetPlayerState().has_value());
	p->SetFrame(frame);
	context.planner = nullptr;
}

// The ship an arrival cloud lets out becomes the combat target of a player who was waiting for it
// (the cloud as navigation target), and the follow target when the cloud was followed; a player
// already fighting something else keeps that target.
TEST_F(PlayerFixture, AnArrivalCloudsShipBecomesTheTargetOfThePlayerWaitingForIt)
{
	Player *player = AddPlayer();
	struct Case {
		bool followed;
		bool fighting;
	};
	for (const Case c : { Case { false, false }, Case { true, false }, Case { true, true } }) {
		auto *ship = new Ship("skiff");
		ship->SetFlightState(ShipFlightState::HYPERSPACE);
		auto *cloud = new HyperspaceCloud(ship, context.time, true);
		cloud->SetFrame(space->GetRootFrame());
		cloud->SetPosition(vector3d(5000.0, 0.0, 0.0));
		space->AddBody(cloud);
		Ship *enemy = c.fighting ? AddShip("skiff", vector3d(0.0, 9000.0, 0.0)) : nullptr;
		player->SetCombatTarget(enemy);
		player->SetNavTarget(cloud);
		player->SetFollowTarget(c.followed ? cloud : nullptr);
		Step();
		Step();
		ASSERT_EQ(cloud->GetShip(), nullptr) << "released";
		const std::string what = std::string(c.followed ? "followed" : "not followed") + (c.fighting ? ", fighting" : "");
		EXPECT_EQ(player->GetCombatTarget(), c.fighting ? static_cast<Body *>(enemy) : ship) << what;
		EXPECT_EQ(player->GetFollowTarget(), c.fighting ? static_cast<Body *>(cloud) : (c.followed ? ship : nullptr)) << what;
		player->SetCombatTarget(nullptr);
		player->SetFollowTarget(nullptr);
		player->SetNavTarget(nullptr);
	}
}

// The cockpit interior exists only with "EnableCockpit" on and a cockpit model (the type's own,
// else "default_cockpit"); it is made again for a new hull.
TEST_F(PlayerFixture, TheCockpitIsMadeWhenSwitchedOnAndRebuiltForANewHull)
{
	Player *player = AddPlayer();
	EXPECT_FALSE(player->HasCockpit()) << "off by default";
	config.SetInt("", "EnableCockpit", 1);
	player->InitCockpit();
	ASSERT_TRUE(player->HasCockpit());
	ASSERT_NE(player->GetCockpit()->GetModel(), nullptr);
	EXPECT_EQ(player->GetCockpit()->GetModel()->GetName(), "default_cockpit");
	player->SetShipType("skiff");
	ASSERT_TRUE(player->HasCockpit()) << "made again for the new hull";
	// Without a ship view it holds still; stepping it does no harm.
	Step();
	EXPECT_EQ(player->GetCockpit()->GetViewPosition(), vector3d(0.0));
	config.SetInt("", "EnableCockpit", 0);
	player->InitCockpit();
	EXPECT_FALSE(player->HasCockpit());
}

// Scripts put any number in the planner ("starttime" takes math.huge): the manoeuvre time is the
// start time in whole seconds, the latest a 32-bit integer holds for any later one (a plain
// conversion is undefined there, and gave a time long past on this machine), and 0 for none.
TEST_F(PlayerFixture, TheManeuverTimeHoldsAnyStartTimeAScriptPlans)
{
	Player *p = AddPlayerOnOrbit();
	PlayerPlannerWorld world;

	constexpr int32_t kLatest = std::numeric_limits<int32_t>::max();
	const double inf = std::numeric_limits<double>::infinity();
	const struct {
		double step;
		int32_t time;
	} cases[] = {
		{ 100.5, 100 },
		{ 2147483646.5, kLatest - 1 },
		{ 2147483647.5, kLatest },
		{ 4294967301.0, kLatest }, // 2^32 + 5
		{ 1e300, kLatest },
		// No orbit to burn on at an endless time (its place is not a number): nothing planned.
		{ inf, 0 },
		{ std::nan(""), 0 },
		{ -inf, 0 }, // before now: no start time
	};
	for (const auto &c : cases) {
		TransferPlanner planner;
		planner.SetWorld(&world);
		context.planner = &planner;
		planner.AddDv(TransferPlanner::kPrograde, 10.0);
		planner.AddStartTime(c.step);
		EXPECT_EQ(p->GetManeuverTime(), c.time) << c.step;
		context.planner = nullptr;
	}
}
