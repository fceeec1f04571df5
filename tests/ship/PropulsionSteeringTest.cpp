// Steering: the ideal speed, velocity changes within their limits, and a hull that converges on a
// velocity, a heading and a roll when the requests are made every step; degenerate directions.

#include "ShipTestSupport.h"

#include <cmath>

using namespace ShipTest;

namespace {

	class Hull : public DynamicBody {
	public:
		explicit Hull(double mass) { SetMass(mass); }
		void Render(Graphics::Renderer *, const Camera *, const vector3d &, const matrix4x4d &) override {}
	};

	Propulsion::Thrusts Even(float thrust) { return { thrust, thrust, thrust, thrust, thrust, thrust }; }

	class SteeringTest : public ShipFixture {
	protected:
		void SetUp() override
		{
			ShipFixture::SetUp();
			MakeSpace();
			hull.SetFrame(space->GetRootFrame());
			propulsion.Init(&hull, nullptr, 10, Even(20000.0f), 100000.0, 5000.0f);
			propulsion.SetFuel(1.0);
		}
		void TearDown() override
		{
			// The hull is no body of the world: it leaves its frame before the frames go.
			hull.SetFrame(kNoFrame);
			ShipFixture::TearDown();
		}
		// One physics step with the states applied as a ship applies them.
		void StepHull()
		{
			const vector3d &lin = propulsion.GetLinThrusterState();
			const vector3d thrust = propulsion.GetThrust(lin);
			hull.AddRelForce(vector3d(lin.x * thrust.x, lin.y * thrust.y, lin.z * thrust.z));
			hull.AddRelTorque(propulsion.GetAngThrusterState() * double(propulsion.GetAngThrust()));
			hull.TimeStepUpdate(1.0f / 60.0f);
		}
		bool Finite(const vector3d &v) const { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

		Hull hull { 1000.0 };
		Propulsion propulsion;
	};

} // namespace

TEST_F(SteeringTest, IdealSpeed)
{
	// At 1/60 s a step; 0.9 x sqrt(2 x 2 x 100) = 18, less half of 2/60.
	const struct {
		double dist, endSpeed, accel, expected;
	} cases[] = {
		{ 100.0, 0.0, 2.0, 17.98333333 },
		{ -100.0, 0.0, 2.0, -17.98333333 },
		{ 0.0001, 0.0, 2.0, 0.0001 * 60.0 }, // close enough to cover in one step
		{ -0.0001, 0.0, 2.0, -0.0001 * 60.0 },
		{ 0.0, 0.0, 2.0, 0.0 },
	};
	for (const auto &c : cases)
		EXPECT_NEAR(Propulsion::CalcIdealSpeed(c.dist, c.endSpeed, c.accel), c.expected, 1e-6) << c.dist;
}

TEST_F(SteeringTest, LimitsBoundTheThrottle)
{
	// Far more change than one step gives: each axis asks for its limit and no more.
	EXPECT_TRUE(propulsion.ChangeVelocityBy(vector3d(1000.0, -1000.0, 1000.0), vector3d(0.5)));
	const vector3d s = propulsion.GetLinThrusterState();
	EXPECT_DOUBLE_EQ(s.x, 0.5);
	EXPECT_DOUBLE_EQ(s.y, -0.5);
	EXPECT_DOUBLE_EQ(s.z, 0.5);
	// Unlimited, the same change needs more than full thrust.
	EXPECT_FALSE(propulsion.ChangeVelocityBy(vector3d(1000.0, 0.0, 0.0), vector3d(1000.0)));
	EXPECT_DOUBLE_EQ(propulsion.GetLinThrusterState().x, 1.0);
	// A change that one step gives exactly: 20 kN on 1 t for 1/60 s is 1/3 m/s.
	EXPECT_TRUE(propulsion.ChangeVelocityBy(vector3d(0.0, 1.0 / 6.0, 0.0)));
	EXPECT_NEAR(propulsion.GetLinThrusterState().y, 0.5, 1e-6); // the step is a float
	// Without fuel nothing fires.
	propulsion.SetFuel(0.0);
	propulsion.ChangeVelocityBy(vector3d(5.0, 0.0, 0.0));
	EXPECT_EQ(propulsion.GetLinThrusterState().x, 0.0);
}

TEST_F(SteeringTest, RequestsEveryStepReachVelocityHeadingAndRoll)
{
	// A velocity: 20 m/s sideways and back, reached within a few seconds.
	const vector3d target(20.0, 0.0, -5.0);
	int steps = 0;
	for (; steps < 600 && (hull.GetVelocity() - target).Length() > 1e-3; ++steps) {
		propulsion.MatchVelocity(target);
		StepHull();
	}
	EXPECT_LT(steps, 600);
	EXPECT_LT((hull.GetVelocity() - target).Length(), 1e-3);

	// A heading a quarter turn up, and then the turn to it stops.
	hull.SetVelocity(vector3d(0.0));
	const vector3d up(0.0, 1.0, 0.0);
	double angle = 1.0;
	for (steps = 0; steps < 1200 && angle > 1e-3; ++steps) {
		angle = propulsion.TurnToDirection(up);
		StepHull();
	}
	EXPECT_LT(steps, 1200);
	const vector3d nose = hull.GetOrient() * vector3d(0.0, 0.0, -1.0);
	EXPECT_GT(nose.Dot(up), 0.9999);
	for (int i = 0; i < 120; ++i) {
		propulsion.TurnToDirection(up);
		StepHull();
	}
	EXPECT_LT(hull.GetAngVelocity().Length(), 1e-3);

	// A roll until the ship's top points along the frame's x axis.
	const vector3d side(1.0, 0.0, 0.0);
	angle = 1.0;
	for (steps = 0; steps < 1200 && angle > 1e-3; ++steps) {
		angle = propulsion.RollToUpDirection(side);
		StepHull();
	}
	EXPECT_LT(steps, 1200);
	EXPECT_GT((hull.GetOrient() * vector3d(0.0, 1.0, 0.0)).Dot(side), 0.999);
}

TEST_F(SteeringTest, DegenerateDirectionsAskForNoTurn)
{
	hull.SetAngVelocity(vector3d(0.0, 0.2, 0.0));
	// No length: no turn, only the spin is damped; nothing that is not a number reaches the states.
	EXPECT_EQ(propulsion.TurnToDirection(vector3d(0.0)), 0.0);
	EXPECT_TRUE(Finite(propulsion.GetAngThrusterState()));
	EXPECT_LT(propulsion.GetAngThrusterState().y, 0.0);
	EXPECT_EQ(propulsion.TurnToDirection(vector3d(NAN, 0.0, 0.0)), 0.0);
	EXPECT_TRUE(Finite(propulsion.GetAngThrusterState()));
	// The nose already on the direction: angle 0.
	EXPECT_EQ(propulsion.TurnToDirection(vector3d(0.0, 0.0, -3.0)), 0.0);
	// Straight behind: the turn is about the model's y axis.
	hull.SetAngVelocity(vector3d(0.0));
	EXPECT_NEAR(propulsion.TurnToDirection(vector3d(0.0, 0.0, 1.0)), M_PI, 1e-9);
	EXPECT_EQ(propulsion.GetAngThrusterState().x, 0.0);
	EXPECT_NE(propulsion.GetAngThrusterState().y, 0.0);
	// Up along the model's +z (or -z): nothing changes.
	propulsion.SetAngThrusterState(vector3d(0.1, 0.2, 0.3));
	EXPECT_EQ(propulsion.RollToUpDirection(vector3d(0.0, 0.0, 1.0)), 0.0);
	EXPECT_EQ(propulsion.RollToUpDirection(vector3d(0.0, 0.0, -1.0)), 0.0);
	EXPECT_EQ(propulsion.GetAngThrusterState(), vector3d(0.1, 0.2, 0.3));
}

TEST_F(SteeringTest, LeadDirection)
{
	Ship *target = AddShip("kestrel", vector3d(1000.0, 0.0, 0.0));
	target->SetVelocity(vector3d(0.0, 100.0, 0.0));
	// A shot speed of 0 aims straight at the target.
	EXPECT_LT((propulsion.GetLeadDirection(target, vector3d(0.0), 0.0) - vector3d(1.0, 0.0, 0.0)).Length(), 1e-12);
	// At 1000 m/s the shot meets it about 0.1 s of its motion ahead.
	const vector3d lead = propulsion.GetLeadDirection(target, vector3d(0.0), 1000.0);
	EXPECT_NEAR(lead.Length(), 1.0, 1e-12);
	EXPECT_GT(lead.y, 0.09);
	EXPECT_LT(lead.y, 0.11);
}
