// The player's controller flown headless by synthetic input through the input manager: set
// speed with its zero-crossing lock, the speed limiter, kill-rotation, the end of the autopilot,
// the launch lock, blocked input, the bindings and their defaults, and the saved form.

#include "PlayerTestSupport.h"

#include "ship/AICommand.h"
#include "ship/GunManager.h"
#include "ship/HyperspaceCloud.h"
#include "ship/Propulsion.h"
#include "world/Frame.h"

#include <gtest/gtest.h>

using PlayerTest::PlayerFixture;

namespace {
	const double kStep = 1.0 / 60.0;

	vector3d Nose(const Body *b) { return vector3d(-b->GetOrient()[2], -b->GetOrient()[5], -b->GetOrient()[8]); }

	// An AI command that flies for a number of steps.
	class StepsCommand : public AICommand {
	public:
		StepsCommand(DynamicBody *ship, int steps) :
			AICommand(ship, ShipAICmdName::CMD_HOLDPOSITION), m_steps(steps) {}
		bool TimeStepUpdate() override { return --m_steps <= 0; }

	private:
		int m_steps;
	};
} // namespace

TEST_F(PlayerFixture, BrakingAcrossZeroLocksTheSetSpeedAtZeroUntilTheKeysAreReleased)
{
	Player *p = AddPlayer();
	PlayerShipController *c = p->GetPlayerController();
	p->SetVelocity(Nose(p) * 5.0);
	c->SetFlightControlState(CONTROL_FIXSPEED);
	EXPECT_NEAR(c->GetCruiseSpeed(), 5.0, 1e-9);

	// Reverse thrust ("S") brakes the set speed until it would cross zero: there it stops at 0.
	Press(SDLK_s);
	int steps = 0;
	while (c->GetCruiseSpeed() != 0.0 && steps < 600) {
		Step(float(kStep));
		++steps;
	}
	ASSERT_LT(steps, 600) << "the set speed never reached zero";
	EXPECT_GT(steps, 1); // it took more than one braking step
	for (int i = 0; i < 30; ++i)
		Step(float(kStep));
	EXPECT_EQ(c->GetCruiseSpeed(), 0.0); // still held: the lock ignores the key
	// The speed axis is locked too.
	Press(SDLK_RETURN);
	Step(float(kStep));
	EXPECT_EQ(c->GetCruiseSpeed(), 0.0);
	Release(SDLK_RETURN);
	Release(SDLK_s);
	Step(float(kStep)); // both released: the lock clears
	Press(SDLK_s);
	Step(float(kStep));
	EXPECT_LT(c->GetCruiseSpeed(), 0.0); // now reversing
	Release(SDLK_s);
}

TEST_F(PlayerFixture, TheSpeedLimiterCutsTheSetSpeedKeepingItsSign)
{
	Player *p = AddPlayer();
	PlayerShipController *c = p->GetPlayerController();
	for (double speed : { 250.0, -250.0 }) {
		c->SetFlightControlState(CONTROL_MANUAL);
		c->ChangeCruiseSpeed(-c->GetCruiseSpeed());
		p->SetVelocity(Nose(p) * speed);
		c->SetFlightControlState(CONTROL_FIXSPEED);
		c->SetSpeedLimit(100.0);
		EXPECT_NEAR(c->GetCruiseSpeed(), speed, 1e-9);
		c->SetSpeedLimiterActive(true);
		Step(float(kStep));
		EXPECT_NEAR(c->GetCruiseSpeed(), speed > 0 ? 100.0 : -100.0, 1e-9) << speed;
		c->SetSpeedLimiterActive(false);
	}
	// In manual flight, thrust past the limit becomes velocity matching at the limit.
	c->SetFlightControlState(CONTROL_MANUAL);
	p->SetVelocity(Nose(p) * 99.99);
	c->SetSpeedLimiterActive(true);
	Press(SDLK_w);
	for (int i = 0; i < 120; ++i)
		Step(float(kStep));
	EXPECT_LT(p->GetVelocity().Length(), 100.5);
	EXPECT_GT(p->GetVelocity().Length(), 99.0);
	Release(SDLK_w);
	// Without the limiter the same thrust carries it past.
	c->SetSpeedLimiterActive(false);
	Press(SDLK_w);
	for (int i = 0; i < 120; ++i)
		Step(float(kStep));
	EXPECT_GT(p->GetVelocity().Length(), 101.0);
	Release(SDLK_w);
}

TEST_F(PlayerFixture, AnAICommandSwitchesTheLimiterOff)
{
	Player *p = AddPlayer();
	PlayerShipController *c = p->GetPlayerController();
	c->SetSpeedLimiterActive(true);
	p->SetAICommand(new StepsCommand(p, 10));
	Step(float(kStep));
	EXPECT_FALSE(c->IsSpeedLimiterActive());
}

TEST_F(PlayerFixture, KillRotationReturnsToManualOnceTheShipHasStoppedTurning)
{
	Player *p = AddPlayer();
	PlayerShipController *c = p->GetPlayerController();
	p->SetAngVelocity(vector3d(0.0, 0.5, 0.0));
	c->SetFlightControlState(CONTROL_FIXHEADING_KILLROT);
	Step(float(kStep));
	EXPECT_EQ(c->GetFlightControlState(), CONTROL_FIXHEADING_KILLROT);
	EXPECT_GT(p->GetAngVelocity().Length(), 1e-4);
	int steps = 0;
	while (c->GetFlightControlState() == CONTROL_FIXHEADING_KILLROT && steps < 2000) {
		Step(float(kStep));
		++steps;
	}
	ASSERT_EQ(c->GetFlightControlState(), CONTROL_MANUAL);
	EXPECT_LT(p->GetAngVelocity().Length(), 1e-3);

	// Holding the key switches to kill-rotation in manual flight, not at a set speed.
	Press(SDLK_p);
	c->SetFlightControlState(CONTROL_FIXSPEED);
	Step(float(kStep));
	EXPECT_EQ(c->GetFlightControlState(), CONTROL_FIXSPEED);
	c->SetFlightControlState(CONTROL_MANUAL);
	Step(float(kStep));
	EXPECT_EQ(c->GetFlightControlState(), CONTROL_FIXHEADING_KILLROT);
	Release(SDLK_p);
}

TEST_F(PlayerFixture, TurningThePlayersShipKeepsTheRollThePlayerHolds)
{
	Player *p = AddPlayer();
	Ship *other = AddShip("kestrel", vector3d(0.0, 0.0, -1000.0));
	Propulsion *prop = p->GetPropulsion();
	Propulsion *otherProp = other->GetPropulsion();
	// Both spin about their noses: a turn that damps roll would push z against the spin.
	for (Ship *s : { static_cast<Ship *>(p), other })
		s->SetAngVelocity(vector3d(0.0, 0.0, 0.3));
	const vector3d side(1.0, 0.0, 0.0);

	Press(SDLK_q); // roll held
	prop->SetAngThrusterState(vector3d(0.0, 0.0, 0.6));
	otherProp->SetAngThrusterState(vector3d(0.0, 0.0, 0.6));
	prop->TurnToDirection(side);
	otherProp->TurnToDirection(side);
	EXPECT_DOUBLE_EQ(prop->GetAngThrusterState().z, 0.6);
	EXPECT_NE(prop->GetAngThrusterState().y, 0.0); // the turn itself goes on
	EXPECT_LT(otherProp->GetAngThrusterState().z, 0.0); // another ship's roll is damped

	Release(SDLK_q); // released: the turn damps the player's roll too
	prop->SetAngThrusterState(vector3d(0.0, 0.0, 0.6));
	prop->TurnToDirection(side);
	EXPECT_LT(prop->GetAngThrusterState().z, 0.0);
}

TEST_F(PlayerFixture, TheEndOfTheAutopilotRequestsNormalTimeAndHandsBack)
{
	struct Case {
		bool rotating;
		ShipControllerFlightControlState after;
	};
	for (const Case &cs : { Case { false, CONTROL_MANUAL }, Case { true, CONTROL_FIXSPEED } }) {
		Player *p = AddPlayer();
		PlayerShipController *c = p->GetPlayerController();
		if (cs.rotating) {
			const FrameId rot = Frame::CreateFrame(space->GetRootFrame(), "rot", Frame::FLAG_ROTATING, 1e9);
			p->SetFrame(rot);
		}
		c->SetFlightControlState(CONTROL_AUTOPILOT);
		c->ChangeCruiseSpeed(40.0);
		p->SetAICommand(new StepsCommand(p, 3));
		context.timeAccelRequested = false;
		for (int i = 0; i < 3; ++i) {
			Step(float(kStep));
			EXPECT_EQ(c->GetFlightControlState(), CONTROL_AUTOPILOT);
		}
		EXPECT_FALSE(context.timeAccelRequested);
		ASSERT_EQ(p->GetAICommand(), nullptr);
		p->SetAngVelocity(vector3d(0.1, 0.0, 0.0));
		Step(float(kStep));
		EXPECT_TRUE(context.timeAccelRequested);
		EXPECT_EQ(context.requestedTimeAccel, GameContext::TimeAccel::X1);
		EXPECT_EQ(c->GetFlightControlState(), cs.after) << cs.rotating;
		EXPECT_EQ(c->GetCruiseSpeed(), 0.0);
		EXPECT_LT(p->GetPropulsion()->GetAngThrusterState().x, 0.0); // stopping the turn
		context.player = nullptr;
		space.reset();
		context.space = nullptr;
		Frame::DeleteFrames();
	}
}

TEST_F(PlayerFixture, TheLaunchLockSwallowsTheFirstThrust)
{
	Player *p = AddPlayer();
	p->SetLaunchLockTimeout(5.0f);
	Press(SDLK_w);
	Step(float(kStep));
	EXPECT_EQ(p->GetLaunchLockTimeout(), 0.0f);
	EXPECT_EQ(p->GetPropulsion()->GetLinThrusterState().z, 0.0);
	EXPECT_EQ(p->GetVelocity().Length(), 0.0);
	Step(float(kStep));
	EXPECT_LT(p->GetPropulsion()->GetLinThrusterState().z, 0.0); // forward thrust now
	Release(SDLK_w);
}

TEST_F(PlayerFixture, NoInputReachesTheShipWhilePausedLandedDockedOrInAnotherView)
{
	Player *p = AddPlayer();
	PlayerShipController *c = p->GetPlayerController();
	Press(SDLK_w);
	Press(SDLK_j);
	struct Case {
		const char *what;
		GameContext::TimeAccel accel;
		ShipFlightState flight;
		GameContext::PlayerView view;
	};
	const Case cases[] = {
		{ "paused", GameContext::TimeAccel::Paused, ShipFlightState::FLYING, GameContext::PlayerView::World },
		{ "landed", GameContext::TimeAccel::X1, ShipFlightState::LANDED, GameContext::PlayerView::World },
		{ "docked", GameContext::TimeAccel::X1, ShipFlightState::DOCKED, GameContext::PlayerView::World },
		{ "other view", GameContext::TimeAccel::X1, ShipFlightState::FLYING, GameContext::PlayerView::Other },
	};
	for (const Case &cs : cases) {
		p->GetPropulsion()->SetLinThrusterState(vector3d(0.0));
		p->GetPropulsion()->SetAngThrusterState(vector3d(0.0));
		context.timeAccel = cs.accel;
		context.currentView = cs.view;
		p->SetFlightState(cs.flight);
		c->StaticUpdate(float(kStep));
		EXPECT_EQ(p->GetPropulsion()->GetLinThrusterState(), vector3d(0.0)) << cs.what;
		EXPECT_EQ(p->GetPropulsion()->GetAngThrusterState().y, 0.0) << cs.what;
		EXPECT_TRUE(c->IsInputBlocked()) << cs.what;
	}
	// Landed or docked forces manual flight.
	c->SetFlightControlState(CONTROL_FIXSPEED);
	p->SetFlightState(ShipFlightState::DOCKED);
	c->StaticUpdate(float(kStep));
	EXPECT_EQ(c->GetFlightControlState(), CONTROL_MANUAL);
	// And back in flight the same keys act: thrust forward and yaw.
	context.timeAccel = GameContext::TimeAccel::X1;
	context.currentView = GameContext::PlayerView::World;
	p->SetFlightState(ShipFlightState::FLYING);
	p->SetLaunchLockTimeout(0.0f); // leaving the dock set it
	c->StaticUpdate(float(kStep));
	EXPECT_FALSE(c->IsInputBlocked());
	EXPECT_LT(p->GetPropulsion()->GetLinThrusterState().z, 0.0);
	EXPECT_NE(p->GetPropulsion()->GetAngThrusterState().y, 0.0);
	// The system map moves the ship but does not turn it.
	context.currentView = GameContext::PlayerView::System;
	p->GetPropulsion()->SetAngThrusterState(vector3d(0.0));
	c->StaticUpdate(float(kStep));
	EXPECT_LT(p->GetPropulsion()->GetLinThrusterState().z, 0.0);
	EXPECT_EQ(p->GetPropulsion()->GetAngThrusterState().y, 0.0);
	Release(SDLK_w);
	Release(SDLK_j);
}

TEST_F(PlayerFixture, WhilePausedTheSetSpeedIsStillHeld)
{
	Player *p = AddPlayer();
	PlayerShipController *c = p->GetPlayerController();
	c->SetFlightControlState(CONTROL_FIXSPEED);
	c->ChangeCruiseSpeed(50.0);
	context.timeAccel = GameContext::TimeAccel::Paused;
	ASSERT_TRUE(c->IsInputBlocked());
	// The world takes no physics step while paused, so the steering asks nothing of the
	// thrusters; the set speed and the state are kept through the pause.
	c->StaticUpdate(float(kStep));
	EXPECT_EQ(c->GetFlightControlState(), CONTROL_FIXSPEED);
	EXPECT_DOUBLE_EQ(c->GetCruiseSpeed(), 50.0);
	context.timeAccel = GameContext::TimeAccel::X1;
	c->StaticUpdate(float(kStep));
	EXPECT_LT(p->GetPropulsion()->GetLinThrusterState().z, 0.0); // thrusting towards 50 m/s ahead
}

TEST_F(PlayerFixture, AnEmptyInputSectionGivesTheDefaultsAndAConfiguredBindingReplacesOne)
{
	AddPlayer();
	struct ActionCase {
		const char *id;
		SDL_Keycode key;
		SDL_Keycode alt;
	};
	const ActionCase actions[] = {
		{ "BindTargetObject", SDLK_y, SDLK_UNKNOWN },
		{ "BindCycleHostiles", SDLK_t, SDLK_UNKNOWN },
		{ "BindPrimaryFire", SDLK_SPACE, SDLK_UNKNOWN },
		{ "BindSecondaryFire", SDLK_m, SDLK_UNKNOWN },
		{ "BindKillRot", SDLK_p, SDLK_x },
		{ "BindToggleRotationDamping", SDLK_c, SDLK_UNKNOWN },
		{ "BindThrustLowPower", SDLK_LSHIFT, SDLK_UNKNOWN },
		{ "BindToggleCruise", SDLK_v, SDLK_UNKNOWN },
		{ "BindToggleSpeedLimiter", SDLK_l, SDLK_UNKNOWN },
		{ "BindToggleLandingGear", SDLK_n, SDLK_UNKNOWN },
	};
	for (const ActionCase &a : actions) {
		ASSERT_TRUE(input->HasActionBinding(a.id)) << a.id;
		const InputBindings::Action *action = input->GetActionBinding(a.id);
		EXPECT_EQ(action->binding.activator.keycode, a.key) << a.id;
		EXPECT_EQ(action->binding2.Enabled(), a.alt != SDLK_UNKNOWN) << a.id;
		if (a.alt != SDLK_UNKNOWN) {
			EXPECT_EQ(action->binding2.activator.keycode, a.alt) << a.id;
		}
	}
	EXPECT_EQ(input->GetActionBinding("BindToggleSpeedLimiter")->binding.modifier1.keycode, SDLK_RALT);
	struct AxisCase {
		const char *id;
		SDL_Keycode positive;
		SDL_Keycode negative;
	};
	const AxisCase axes[] = {
		{ "BindAxisPitch", SDLK_k, SDLK_i },
		{ "BindAxisYaw", SDLK_j, SDLK_l },
		{ "BindAxisRoll", SDLK_q, SDLK_e },
		{ "BindAxisThrustForward", SDLK_w, SDLK_s },
		{ "BindAxisThrustUp", SDLK_r, SDLK_f },
		{ "BindAxisThrustLeft", SDLK_a, SDLK_d },
		{ "BindSpeedControl", SDLK_RETURN, SDLK_RSHIFT },
	};
	for (const AxisCase &a : axes) {
		ASSERT_TRUE(input->HasAxisBinding(a.id)) << a.id;
		const InputBindings::Axis *axis = input->GetAxisBinding(a.id);
		EXPECT_EQ(axis->positive.activator.keycode, a.positive) << a.id;
		EXPECT_EQ(axis->negative.activator.keycode, a.negative) << a.id;
		EXPECT_FALSE(axis->axis.Enabled()) << a.id;
	}
	const InputBindings::Axis *gear = input->GetAxisBinding("BindControlLandingGear");
	ASSERT_TRUE(input->HasAxisBinding("BindControlLandingGear"));
	EXPECT_FALSE(gear->positive.Enabled());
	EXPECT_FALSE(gear->negative.Enabled());
	EXPECT_EQ(input->bindingPages["ShipControls"].size(), 5u);

	// A configured binding replaces its default: the target key becomes "g".
	IniConfig configured;
	configured.SetString("Input", "BindTargetObject", "InputAction(KeyChord(Key103), disabled)");
	Input::Manager other(configured, nullptr);
	PlayerShipController::RegisterInputBindings(&other);
	EXPECT_EQ(other.GetActionBinding("BindTargetObject")->binding.activator.keycode, SDLK_g);
	EXPECT_EQ(other.GetActionBinding("BindCycleHostiles")->binding.activator.keycode, SDLK_t);
}

TEST_F(PlayerFixture, ToggleActionsThroughTheInputManager)
{
	Player *p = AddPlayer();
	PlayerShipController *c = p->GetPlayerController();
	int damping = 0;
	c->onRotationDampingChanged.connect([&] { ++damping; });
	Tap(SDLK_c);
	EXPECT_FALSE(c->GetRotationDamping());
	EXPECT_EQ(damping, 1);
	Tap(SDLK_v);
	EXPECT_EQ(c->GetFlightControlState(), CONTROL_FIXSPEED);
	Tap(SDLK_v);
	EXPECT_EQ(c->GetFlightControlState(), CONTROL_MANUAL);
	// The limiter's chord is Right Alt with L.
	Frame({ InputTest::KeyEvent(SDLK_RALT, true, KMOD_RALT), InputTest::KeyEvent(SDLK_l, true, KMOD_RALT) });
	Frame({ InputTest::KeyEvent(SDLK_l, false, KMOD_RALT), InputTest::KeyEvent(SDLK_RALT, false) });
	EXPECT_TRUE(c->IsSpeedLimiterActive());
	// Cruise does nothing while landed.
	p->SetFlightState(ShipFlightState::LANDED);
	Tap(SDLK_v);
	EXPECT_EQ(c->GetFlightControlState(), CONTROL_MANUAL);
	p->SetFlightState(ShipFlightState::FLYING);
	// The missile key without a combat target calls no script; with one it does.
	int fired = 0;
	Body *firedAt = nullptr;
	PlayerShipController::fireMissile.Fill("test", [&](Ship *, Body *target) {
		++fired;
		firedAt = target;
	});
	Tap(SDLK_m);
	EXPECT_EQ(fired, 0);
	Ship *enemy = AddShip("kestrel", vector3d(0.0, 0.0, -1000.0));
	c->SetCombatTarget(enemy);
	Tap(SDLK_m);
	EXPECT_EQ(fired, 1);
	EXPECT_EQ(firedAt, enemy);
	// Destroying the controller takes its frame off the input stack.
	Input::InputFrame *frame = c->GetInputBinding();
	EXPECT_TRUE(input->HasInputFrame(frame));
	p->SetController(new PlayerShipController());
	EXPECT_FALSE(input->HasInputFrame(frame));
}

TEST_F(PlayerFixture, SwitchingStatesKeepsOrDropsTheFollowTarget)
{
	Player *p = AddPlayer();
	PlayerShipController *c = p->GetPlayerController();
	Ship *other = AddShip("kestrel", vector3d(0.0, 0.0, -1000.0));
	int changes = 0, states = 0;
	c->onChangeTarget.connect([&] { ++changes; });
	c->onChangeFlightControlState.connect([&] { ++states; });
	c->SetFlightControlState(CONTROL_FIXSPEED);
	c->SetFollowTarget(other);
	c->SetFollowMode(PlayerShipController::FOLLOW_ORI);
	c->SetFlightControlState(CONTROL_MANUAL);
	EXPECT_EQ(c->GetFollowTarget(), other); // kept in FOLLOW_ORI
	c->SetFlightControlState(CONTROL_MANUAL);
	EXPECT_EQ(states, 2); // the same state again emits nothing
	c->SetFollowMode(PlayerShipController::FOLLOW_POS);
	c->SetFlightControlState(CONTROL_FIXSPEED);
	c->SetFlightControlState(CONTROL_MANUAL);
	EXPECT_EQ(c->GetFollowTarget(), nullptr);
	c->SetFollowTarget(other);
	c->SetFlightControlState(CONTROL_AUTOPILOT);
	EXPECT_EQ(c->GetFollowTarget(), nullptr);
	// Out of range: 1 000 001 m in FOLLOW_POS drops it with one signal.
	c->SetFlightControlState(CONTROL_MANUAL);
	other->SetPosition(vector3d(0.0, 0.0, -1000001.0));
	c->SetFollowTarget(other);
	changes = 0;
	c->StaticUpdate(float(kStep));
	EXPECT_EQ(c->GetFollowTarget(), nullptr);
	EXPECT_EQ(changes, 1);
	other->SetPosition(vector3d(0.0, 0.0, -999999.0));
	c->SetFollowTarget(other);
	c->StaticUpdate(float(kStep));
	EXPECT_EQ(c->GetFollowTarget(), other);
}

TEST_F(PlayerFixture, APlayerWithItsControllerAndTargetsSavesLoadsAndSavesAgainTheSame)
{
	Player *p = AddPlayer();
	Ship *enemy = AddShip("kestrel", vector3d(0.0, 0.0, -1000.0));
	Ship *friendShip = AddShip("kestrel", vector3d(0.0, 500.0, -1000.0));
	PlayerShipController *c = p->GetPlayerController();
	c->SetFlightControlState(CONTROL_FIXSPEED);
	c->ChangeCruiseSpeed(123.5);
	c->SetCruiseDirection(PlayerShipController::CRUISE_UP);
	c->SetSpeedLimit(321.0);
	c->SetSpeedLimiterActive(true);
	c->SetFollowMode(PlayerShipController::FOLLOW_ORI);
	c->SetLowThrustPower(0.4f);
	c->SetRotationDamping(false);
	c->SetCombatTarget(enemy);
	c->SetNavTarget(friendShip);
	c->SetFollowTarget(enemy);
	context.player = nullptr; // so that the world deletes it with the rest
	const std::string first = Reload();
	const Json saved = Json::parse(first);
	ASSERT_NE(first.find("player_ship_controller"), std::string::npos);

	Player *loaded = nullptr;
	for (Body *b : space->GetBodies()) {
		if (b->GetType() == PhysicsObjectType::PLAYER)
			loaded = static_cast<Player *>(b);
	}
	ASSERT_NE(loaded, nullptr);
	PlayerShipController *lc = loaded->GetPlayerController();
	EXPECT_EQ(lc->GetFlightControlState(), CONTROL_FIXSPEED);
	EXPECT_EQ(lc->GetCruiseDirection(), PlayerShipController::CRUISE_UP);
	EXPECT_EQ(lc->GetSpeedLimit(), 321.0);
	EXPECT_TRUE(lc->IsSpeedLimiterActive());
	EXPECT_EQ(lc->GetFollowMode(), PlayerShipController::FOLLOW_ORI);
	EXPECT_FLOAT_EQ(lc->GetLowThrustPower(), 0.4f);
	EXPECT_FALSE(lc->GetRotationDamping());
	ASSERT_NE(lc->GetCombatTarget(), nullptr);
	EXPECT_EQ(lc->GetCombatTarget(), lc->GetFollowTarget());
	ASSERT_NE(lc->GetNavTarget(), nullptr);
	EXPECT_NE(lc->GetNavTarget(), lc->GetCombatTarget());
	EXPECT_NEAR(lc->GetNavTarget()->GetPosition().y, 500.0, 1e-9);
	context.player = loaded;
	EXPECT_EQ(SaveText(), first);
}

TEST_F(PlayerFixture, ASavedControllerMissingARequiredKeyEndsTheLoad)
{
	AddPlayer();
	const Json saved = Json::parse(SaveText());
	context.player = nullptr; // the world deletes it with the rest
	for (const char *key : { "flight_control_state", "low_thrust_power", "rotation_damping", "index_for_combat_target",
			 "index_for_nav_target" }) {
		Json broken = saved;
		bool found = false;
		for (Json &body : broken["space"]["bodies"]) {
			if (body.contains("ship") && body["ship"].contains("player_ship_controller")) {
				body["ship"]["player_ship_controller"].erase(key);
				found = true;
			}
		}
		ASSERT_TRUE(found) << "no saved player controller found";
		EXPECT_ANY_THROW(Load(broken)) << key;
	}
	// The optional keys take their defaults.
	Json lean = saved;
	for (Json &body : lean["space"]["bodies"]) {
		if (body.contains("ship") && body["ship"].contains("player_ship_controller"))
			body["ship"]["player_ship_controller"].erase("index_for_follow_target");
	}
	EXPECT_NO_THROW(Load(lean));
}

// A saved target number may name a ship its arrival cloud carries (a save made while a target was
// put there, or a crafted one): out of the world it has no frame to steer or aim by and would never
// tell of its going. Loaded, it is no target, of the player or of the player's guns.
TEST_F(PlayerFixture, ASavedTargetOutOfTheWorldLoadsAsNone)
{
	Player *p = AddPlayer();
	const float wide[2] = { 30.0f, 30.0f };
	GunManager::WeaponData gun;
	gun.rpm = 60.0f;
	gun.projectile.lifespan = 1.0f;
	gun.projectile.speed = 1000.0f;
	ASSERT_TRUE(p->GetGunManager()->AddWeaponMount("nose", "", wide));
	ASSERT_TRUE(p->GetGunManager()->MountWeapon("nose", gun));
	Ship *live = AddShip("kestrel", vector3d(0.0, 0.0, -1000.0));
	auto *rider = new Ship("skiff");
	rider->SetFlightState(ShipFlightState::HYPERSPACE);
	auto *cloud = new HyperspaceCloud(rider, 1000.0, true);
	cloud->SetFrame(space->GetRootFrame());
	space->AddBody(cloud);
	PlayerShipController *c = p->GetPlayerController();
	c->SetCombatTarget(live);
	c->SetNavTarget(live);
	c->SetFollowTarget(live);
	const Json saved = Json::parse(SaveText());
	const uint32_t riderIndex = space->GetIndexForBody(rider);
	ASSERT_GT(riderIndex, 0u);
	context.player = nullptr; // the world deletes it with the rest

	for (bool crafted : { false, true }) {
		Json j = saved;
		int changed = 0;
		for (Json &body : j["space"]["bodies"]) {
			if (!body.contains("ship") || !body["ship"].contains("player_ship_controller"))
				continue;
			Json &controller = body["ship"]["player_ship_controller"];
			Json &guns = body["components"]["GunManager"];
			ASSERT_TRUE(guns.contains("groups")) << "the guns are saved";
			ASSERT_TRUE(guns["groups"][0].contains("target")) << "the guns' target is saved";
			if (crafted) {
				for (const char *key : { "index_for_combat_target", "index_for_nav_target", "index_for_follow_target" })
					controller[key] = riderIndex;
				guns["groups"][0]["target"] = riderIndex;
			}
			++changed;
		}
		ASSERT_EQ(changed, 1) << "one saved player";
		Load(j);
		const Player *loaded = nullptr;
		for (Body *b : space->GetBodies())
			if (b->GetType() == PhysicsObjectType::PLAYER)
				loaded = static_cast<const Player *>(b);
		ASSERT_NE(loaded, nullptr);
		const PlayerShipController *lc = loaded->GetPlayerController();
		const std::vector<Body *> &bodies = space->GetBodies();
		for (const Body *target : { lc->GetCombatTarget(), lc->GetNavTarget(), lc->GetFollowTarget(),
				 loaded->GetGunManager()->GetGroupTarget(0) }) {
			if (crafted) {
				EXPECT_EQ(target, nullptr);
			} else {
				ASSERT_NE(target, nullptr);
				EXPECT_NE(std::find(bodies.begin(), bodies.end(), target), bodies.end());
			}
		}
	}
}
