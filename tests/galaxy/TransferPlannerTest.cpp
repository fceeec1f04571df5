// The planner over a fake world: a player on a circular orbit around an earth-mass planet.

#include "galaxy/TransferPlanner.h"

#include "core/KeplerOrbit.h"
#include "galaxy/SystemBody.h"
#include "galaxy/SystemPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

	// The world the planner asks for the player and the time. Tests change the two fields
	// directly; an empty player means there is no frame.
	class FakeWorld : public TransferPlanner::World {
	public:
		std::optional<PlayerState> GetPlayerState() const override { return player; }
		double GetGameTime() const override { return time; }

		std::optional<PlayerState> player;
		double time = 0.0;
	};

	constexpr double kRadius = 7.0e6; // metres from the planet's centre

	class TransferPlannerTest : public ::testing::Test {
	protected:
		// Puts the player on the x axis moving along y, so radial is +x, prograde +y and normal +z
		// in the tests below. The start time of 1000 s is not zero, so it can be told from the
		// planner's 0 for "now".
		void SetUp() override
		{
			planet.Reset(new SystemBody(SystemPath(0, 0, 0, 0, 1), nullptr));
			planet->type = SystemBodyType::TYPE_PLANET_TERRESTRIAL;
			planet->mass = fixed(1, 1); // one earth mass
			// The state holds a plain pointer to the planet; the fixture's counted reference keeps
			// the planet alive.
			world.player = TransferPlanner::World::PlayerState { vector3d(kRadius, 0.0, 0.0), vector3d(0.0, CircularSpeed(), 0.0), planet.Get() };
			world.time = 1000.0;
			planner.SetWorld(&world);
		}

		// G times the planet's mass. It must match the mass of 1 given in SetUp, or the orbit is
		// no longer circular.
		static double Mu() { return KeplerOrbit::G * SystemBody::kEarthMass; }
		// sqrt(mu/r) is about 7546 m/s at 7000 km, and divided by the radius it gives about
		// 0.00108 rad/s.
		static double CircularSpeed() { return std::sqrt(Mu() / kRadius); }
		static double AngularSpeed() { return CircularSpeed() / kRadius; }

		RefCountedPtr<SystemBody> planet;
		FakeWorld world;
		TransferPlanner planner;
	};

	// A tolerance of 0 asks for exactly equal components, used where a value must be copied or
	// left alone.
	void ExpectVectorNear(const vector3d &a, const vector3d &b, double tolerance)
	{
		EXPECT_NEAR(a.x, b.x, tolerance);
		EXPECT_NEAR(a.y, b.y, tolerance);
		EXPECT_NEAR(a.z, b.z, tolerance);
	}

} // namespace

TEST_F(TransferPlannerTest, FactorStepsStopPastTheirLimits)
{
	// Each step multiplies by 5. The fifth reaches 3125 and the sixth changes nothing; downwards
	// the factor stops after six divisions, at 0.000064.
	for (double expected : { 5.0, 25.0, 125.0, 625.0, 3125.0, 3125.0 }) {
		planner.IncreaseFactor();
		EXPECT_DOUBLE_EQ(planner.GetFactor(), expected);
	}
	planner.ResetFactor();
	EXPECT_EQ(planner.GetFactor(), 1.0);
	for (double expected : { 0.2, 0.04, 0.008, 0.0016, 0.00032, 0.000064, 0.000064 }) {
		planner.DecreaseFactor();
		EXPECT_DOUBLE_EQ(planner.GetFactor(), expected);
	}
	// The factor scales every step the user adds.
	planner.ResetFactor();
	planner.IncreaseFactor();
	// One increase made the factor 5, so a step of 2 adds 10 m/s.
	planner.AddDv(TransferPlanner::kNormal, 2.0);
	EXPECT_DOUBLE_EQ(planner.GetDv(TransferPlanner::kNormal), 10.0);
}

TEST_F(TransferPlannerTest, FreshPlannerIsEmpty)
{
	// 3 and -1 are not directions, and reading them gives 0 as well.
	for (int direction : { 0, 1, 2, 3, -1 })
		EXPECT_EQ(planner.GetDv(direction), 0.0);
	EXPECT_EQ(planner.GetStartTime(), 0.0);
	ExpectVectorNear(planner.GetVel(), vector3d(), 0.0);
	ExpectVectorNear(planner.GetPosition(), vector3d(), 0.0);
}

TEST_F(TransferPlannerTest, FirstDvOfAnEmptyPlannerTakesThePlayersState)
{
	// The first change to an empty plan copies the player's position and takes the game time as
	// start, since a burn needs a place and a moment.
	planner.AddDv(TransferPlanner::kPrograde, 10.0);
	ExpectVectorNear(planner.GetPosition(), world.player->position, 0.0);
	EXPECT_EQ(planner.GetStartTime(), 1000.0);
	ExpectVectorNear(planner.GetOffsetVel(), vector3d(0.0, 10.0, 0.0), 1e-12);
	ExpectVectorNear(planner.GetVel(), vector3d(0.0, CircularSpeed() + 10.0, 0.0), 1e-9);

	// Each part along its own axis: radial outwards, normal along position × velocity.
	planner.AddDv(TransferPlanner::kRadial, 3.0);
	planner.AddDv(TransferPlanner::kNormal, 4.0);
	// An unknown direction is ignored, so these 100 m/s do not show up in the sum below.
	planner.AddDv(7, 100.0); // no such direction
	ExpectVectorNear(planner.GetOffsetVel(), vector3d(3.0, 10.0, 4.0), 1e-12);
}

TEST_F(TransferPlannerTest, StartTimeAheadPropagatesAlongTheOrbitAndIntoThePastResets)
{
	planner.AddDv(TransferPlanner::kPrograde, 10.0);
	// Added to the start of 1000 s taken from the game time, this gives 2800.
	planner.AddStartTime(1800.0);
	EXPECT_DOUBLE_EQ(planner.GetStartTime(), 2800.0);
	// A circular orbit turns at a constant rate: 1800 s ahead the player is that far round.
	const double angle = AngularSpeed() * 1800.0;
	// 0.00108 rad/s over 1800 s is about 1.94 rad, a good quarter turn. One metre of tolerance is
	// small against a radius of 7000 km.
	ExpectVectorNear(planner.GetPosition(), vector3d(std::cos(angle), std::sin(angle), 0.0) * kRadius, 1.0);
	// The delta-v is stored by direction, not as a fixed vector, so the prograde part turns with
	// the orbit.
	ExpectVectorNear(planner.GetOffsetVel(), vector3d(-std::sin(angle), std::cos(angle), 0.0) * 10.0, 1e-5);

	// Moved into the past: back to the present, the burn where the player is.
	planner.AddStartTime(-3600.0);
	// 2800 - 3600 = -800 lies before the game time of 1000, so the start falls back to 0, which
	// stands for the present.
	EXPECT_EQ(planner.GetStartTime(), 0.0);
	ExpectVectorNear(planner.GetPosition(), world.player->position, 0.0);
	EXPECT_DOUBLE_EQ(planner.GetDv(TransferPlanner::kPrograde), 10.0);

	// With no delta-v the reset leaves nothing planned.
	planner.ResetDvAll();
	planner.AddStartTime(600.0);
	// Even without delta-v, a start time ahead counts as a plan and gives a position.
	EXPECT_NE(planner.GetPosition().Length(), 0.0);
	planner.AddStartTime(-1200.0);
	EXPECT_EQ(planner.GetStartTime(), 0.0);
	ExpectVectorNear(planner.GetPosition(), vector3d(), 0.0);
}

TEST_F(TransferPlannerTest, ResetDvEmptiesOnlyAPlanForThePresent)
{
	planner.AddDv(TransferPlanner::kRadial, 5.0);
	// Sets the start to 0 but keeps the delta-v, so the plan survives until its last part is
	// cleared below.
	planner.ResetStartTime();
	ASSERT_EQ(planner.GetStartTime(), 0.0);
	planner.ResetDv(TransferPlanner::kRadial);
	ExpectVectorNear(planner.GetPosition(), vector3d(), 0.0);

	planner.AddDv(TransferPlanner::kRadial, 5.0);
	planner.AddStartTime(600.0);
	const vector3d propagated = planner.GetPosition();
	planner.ResetDv(TransferPlanner::kRadial);
	// With a start time ahead, clearing the last delta-v keeps both the position and the start,
	// since the time alone is still a plan.
	ExpectVectorNear(planner.GetPosition(), propagated, 0.0);
	EXPECT_DOUBLE_EQ(planner.GetStartTime(), 1600.0);
}

// Velocities that leave a direction undefined: those parts are dropped, never NaN.
TEST_F(TransferPlannerTest, UndefinedDirectionsGiveZeroParts)
{
	struct Case {
		const char *name;
		vector3d velocity;
		vector3d expected; // for 10 m/s in each of the three directions
	};
	// At rest, prograde and normal are undefined and only the radial 10 is left. Moving outwards,
	// prograde is radial too, 10 + 10 = 20; moving inwards the two cancel to 0. In both of these
	// the normal has no direction.
	const Case cases[] = {
		{ "zero velocity", vector3d(), vector3d(10.0, 0.0, 0.0) },
		{ "velocity along the position", vector3d(3.0, 0.0, 0.0), vector3d(20.0, 0.0, 0.0) },
		{ "velocity against the position", vector3d(-3.0, 0.0, 0.0), vector3d(0.0, 0.0, 0.0) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A new planner for each case, because an existing plan would keep its earlier delta-v.
		TransferPlanner fresh;
		fresh.SetWorld(&world);
		world.player->velocity = c.velocity;
		for (int direction : { 0, 1, 2 })
			fresh.AddDv(direction, 10.0);
		ExpectVectorNear(fresh.GetOffsetVel(), c.expected, 1e-12);
		ExpectVectorNear(fresh.GetVel(), c.velocity + c.expected, 1e-12);
	}
}

TEST_F(TransferPlannerTest, WithoutFrameOrSystemBodyNothingChanges)
{
	planner.AddDv(TransferPlanner::kPrograde, 10.0);
	planner.AddStartTime(600.0);
	const vector3d position = planner.GetPosition();

	// Two ways to lose the reference for an orbit: no player state at all, or a state without a
	// system body.
	for (bool noFrame : { true, false }) {
		SCOPED_TRACE(noFrame ? "no frame" : "no system body");
		if (noFrame)
			world.player.reset();
		else
			world.player = TransferPlanner::World::PlayerState { vector3d(kRadius, 0.0, 0.0), vector3d(0.0, 1.0, 0.0), nullptr };
		// Both calls must leave the existing plan as it was: start 1600, prograde 10 and the same
		// position.
		planner.AddStartTime(600.0);
		planner.AddDv(TransferPlanner::kPrograde, 10.0);
		EXPECT_DOUBLE_EQ(planner.GetStartTime(), 1600.0);
		EXPECT_DOUBLE_EQ(planner.GetDv(TransferPlanner::kPrograde), 10.0);
		ExpectVectorNear(planner.GetPosition(), position, 0.0);

		// An empty planner cannot begin a plan in this state either, so nothing is stored, not
		// even the delta-v.
		TransferPlanner empty;
		empty.SetWorld(&world);
		empty.AddDv(TransferPlanner::kPrograde, 10.0);
		empty.AddStartTime(600.0);
		EXPECT_EQ(empty.GetDv(TransferPlanner::kPrograde), 0.0);
		EXPECT_EQ(empty.GetStartTime(), 0.0);
		ExpectVectorNear(empty.GetPosition(), vector3d(), 0.0);
	}
	// Without a frame a reset empties the planner.
	world.player.reset();
	// Resetting the start needs the player's present place; with none to be had, the whole plan is
	// dropped.
	planner.ResetStartTime();
	ExpectVectorNear(planner.GetPosition(), vector3d(), 0.0);
	EXPECT_EQ(planner.GetStartTime(), 0.0);
}
