#include "WorldTestSupport.h"

#include "collider/CollisionContact.h"
#include "world/DynamicBody.h"

#include <algorithm>
#include <cmath>

using namespace WorldTest;

namespace {

	// A dynamic body that records the collisions it is told of and can refuse them.
	class Mover : public DynamicBody {
	public:
		void Render(Graphics::Renderer *, const Camera *, const vector3d &, const matrix4x4d &) override {}
		bool OnCollision(Body *other, uint32_t flags, double relVel) override
		{
			told.push_back(relVel);
			return answer;
		}
		void StaticUpdate(const float) override
		{
			++staticUpdates;
			if (spawn)
				spawn();
		}
		void TimeStepUpdate(const float step) override
		{
			++timeSteps;
			if (spawn)
				spawn();
			DynamicBody::TimeStepUpdate(step);
		}
		std::vector<double> told;
		bool answer = true;
		int staticUpdates = 0;
		int timeSteps = 0;
		std::function<void()> spawn;
	};

	class Ground : public BareBody {
	public:
		Ground() :
			BareBody(PhysicsObjectType::PLANET) {}
		bool OnCollision(Body *, uint32_t, double relVel) override
		{
			told.push_back(relVel);
			return true;
		}
		std::vector<double> told;
	};

	CollisionContact Contact(Body *a, Body *b, const vector3d &normal, double depth, double step)
	{
		CollisionContact c;
		c.pos = a->GetPosition();
		c.normal = normal;
		c.depth = depth;
		c.timestep = step;
		c.userData1 = a;
		c.userData2 = b;
		return c;
	}

	class TimeStepTest : public WorldFixture {
	protected:
		void SetUp() override
		{
			WorldFixture::SetUp();
			models.galaxy = context.galaxy;
			GameContext::Set(&models);
		}
		ModelContext models;
	};

} // namespace

// One mover against the ground along +y: what the response does for each contact.
TEST_F(TimeStepTest, ContactResponseAgainstTheGround)
{
	struct Case {
		const char *what;
		double vy; // mover's speed along the normal
		double vx;
		double depth;
		double step;
		bool told; // both bodies hear of it
		double lift; // expected position change along y
		double expectVy;
		double expectVx;
	};
	const double s = 1.0 / 60.0;
	const double dampF = double(float(1.0 - 0.7 * s));
	// Mass and inertia 1, contact at the centre: j = -1.35 vn, so v' = v damping - 1.35 vn.
	const Case cases[] = {
		{ "separating", 2.0, 0.0, 1.0, s, false, 0.0, 2.0, 0.0 },
		{ "resting model contact", -1.0, 3.0, 0.2, 0.0, true, 0.0, 0.35, 3.0 },
		{ "terrain 0.004 m deep gets no push", -1.0, 3.0, 0.004, s, true, 0.0, -1.0 * dampF + 1.35, 3.0 * dampF },
		{ "terrain 1 m deep", -1.0, 3.0, 1.0, s, true, (1.0 - double(0.005f)) / 60.0, -1.0 * dampF + 1.35, 3.0 * dampF },
		{ "slow result becomes zero", -0.1, 0.2, 0.5, s, true, (0.5 - double(0.005f)) / 60.0, 0.0, 0.0 },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.what);
		Mover m;
		Ground g;
		m.SetPosition(vector3d(0, 10, 0));
		m.SetVelocity(vector3d(k.vx, k.vy, 0));
		Space::HandleContact(Contact(&m, &g, vector3d(0, 1, 0), k.depth, k.step));
		EXPECT_EQ(m.told.size(), k.told ? 1u : 0u);
		EXPECT_EQ(g.told.size(), k.told ? 1u : 0u);
		if (k.told) {
			EXPECT_DOUBLE_EQ(m.told[0], -k.vy);
		}
		EXPECT_NEAR(m.GetPosition().y - 10.0, k.lift, 1e-12);
		EXPECT_NEAR(m.GetVelocity().y, k.expectVy, 1e-9);
		EXPECT_NEAR(m.GetVelocity().x, k.expectVx, 1e-9);
	}
	// The slow case really was under the limit and a fast one is not cut: |v'|^2 against 0.1.
	Mover m;
	Ground g;
	m.SetVelocity(vector3d(0.32, -1e-9, 0));
	Space::HandleContact(Contact(&m, &g, vector3d(0, 1, 0), 0.0, 0.0));
	EXPECT_GT(m.GetVelocity().x, 0.3);
}

TEST_F(TimeStepTest, ARefusedCollisionStopsTheResponse)
{
	Mover a, b;
	a.SetVelocity(vector3d(0, -1, 0));
	a.answer = false;
	Space::HandleContact(Contact(&a, &b, vector3d(0, 1, 0), 0.1, 0.0));
	EXPECT_EQ(a.told.size(), 1u);
	EXPECT_TRUE(b.told.empty());
	EXPECT_EQ(a.GetVelocity(), vector3d(0, -1, 0));
}

TEST_F(TimeStepTest, TwoDynamicBodiesShareTheImpulse)
{
	Mover a, b;
	a.SetMass(1.0);
	b.SetMass(3.0);
	a.SetPosition(vector3d(0, 1, 0));
	a.SetVelocity(vector3d(0, -2, 0));
	CollisionContact c = Contact(&a, &b, vector3d(0, 1, 0), 0.0, 0.0);
	c.pos = vector3d(0, 0.5, 0);
	b.SetPosition(vector3d(0, 0, 0));
	// Off-centre contact points: the inertia terms are n.((r x n)/I x r) = 0 for r along n.
	Space::HandleContact(c);
	const double j = -1.35 * -2.0 / (1.0 + 1.0 / 3.0);
	EXPECT_NEAR(a.GetVelocity().y, -2.0 + j, 1e-12);
	EXPECT_NEAR(b.GetVelocity().y, -j / 3.0, 1e-12);
	// Momentum is kept.
	EXPECT_NEAR(a.GetVelocity().y * 1.0 + b.GetVelocity().y * 3.0, -2.0, 1e-12);
	EXPECT_EQ(a.GetPosition(), vector3d(0, 1, 0));
}

TEST_F(TimeStepTest, NeitherBodyDynamicGetsNoResponse)
{
	Ground a, b;
	Space::HandleContact(Contact(&a, &b, vector3d(0, 1, 0), 1.0, 1.0 / 60.0));
	EXPECT_TRUE(a.told.empty());
	EXPECT_TRUE(b.told.empty());
}

TEST_F(TimeStepTest, StepVisitsBodiesAddedByTheStaticPassAndSurvivesAdditionsWhileMoving)
{
	Space &s = MakeSpace();
	models.space = &s;
	std::vector<Mover *> made;
	auto add = [&]() {
		Mover *m = new Mover();
		m->SetFrame(s.GetRootFrame());
		s.AddBody(m);
		made.push_back(m);
		return m;
	};
	Mover *first = add();
	first->SetVelocity(vector3d(1, 0, 0));
	int spawned = 0;
	// Many additions at once force the list to reallocate under the walk.
	first->spawn = [&]() {
		for (int i = 0; i < 20; ++i, ++spawned)
			add();
	};
	s.TimeStep(1.0f);
	EXPECT_EQ(first->staticUpdates, 1);
	EXPECT_EQ(first->timeSteps, 1);
	EXPECT_EQ(first->GetPosition(), vector3d(1, 0, 0));
	// The one the static pass added ran both passes; the one the motion pass added waits.
	EXPECT_EQ(made[1]->staticUpdates, 1);
	EXPECT_EQ(made[1]->timeSteps, 1);
	EXPECT_EQ(made[20]->timeSteps, 1);
	EXPECT_EQ(made[21]->staticUpdates, 0);
	EXPECT_EQ(made.back()->timeSteps, 0);
	EXPECT_EQ(spawned, 40);
	EXPECT_EQ(s.GetNumBodies(), 41u);
	first->spawn = nullptr;
	// A body killed during the step is gone at its end.
	made[1]->spawn = [&]() { s.KillBody(made[1]); };
	s.TimeStep(1.0f);
	EXPECT_EQ(s.GetNumBodies(), 40u);
	EXPECT_EQ(std::count(s.GetBodies().begin(), s.GetBodies().end(), made[1]), 0);
	models.space = nullptr;
}

// A ball on a flat planet of radius 1000 in the planet's rotating frame.
TEST_F(TimeStepTest, TerrainContactsOnlyInThePlanetsOwnFrameAndForMovers)
{
	Space &s = MakeSpace();
	struct Flat : public BareBody, public TerrainSurface {
		Flat() :
			BareBody(PhysicsObjectType::PLANET) {}
		bool IsType(PhysicsObjectType t) const override
		{
			return t == PhysicsObjectType::TERRAINBODY || BareBody::IsType(t);
		}
		double GetTerrainHeight(const vector3d &) const override { return 1000.0; }
		double GetMaxFeatureRadius() const override { return 1000.0; }
		bool OnCollision(Body *, uint32_t, double) override { return true; }
	};
	const FrameId nonRot = Frame::CreateFrame(s.GetRootFrame(), "planet", Frame::FLAG_HAS_ROTATING_CHILD, 1e6);
	const FrameId rot = Frame::CreateFrame(nonRot, "planet rot", Frame::FLAG_ROTATING, 1e5);
	auto *planet = new Flat();
	planet->SetFrame(rot);
	Frame::GetFrame(rot)->SetBodies(nullptr, planet);
	Frame::GetFrame(nonRot)->SetBodies(nullptr, planet);
	s.AddBody(planet);

	auto *ball = new Mover();
	ball->SetModel("cargo");
	ASSERT_TRUE(ball->GetCollMesh());
	ball->SetFlag(Body::FLAG_MAY_CHANGE_FRAME, false);
	ball->SetFrame(rot);
	const double bottom = ball->GetCollMesh()->GetAabb().min.y;
	ball->SetPosition(vector3d(0, 1000.0 - bottom - 1.0, 0)); // 1 m into the ground
	ball->SetVelocity(vector3d(0, -5, 0));
	s.AddBody(ball);
	s.TimeStep(1.0f / 60.0f);
	ASSERT_EQ(ball->told.size(), 1u);
	EXPECT_GT(ball->GetVelocity().y, 0.0);

	// In the non-rotating frame the planet does not live there: no contact.
	ball->SetFrame(nonRot);
	ball->told.clear();
	ball->SetPosition(vector3d(0, 1000.0 - bottom - 1.0, 0));
	ball->SetVelocity(vector3d(0, -5, 0));
	s.TimeStep(1.0f / 60.0f);
	EXPECT_TRUE(ball->told.empty());
	// Nor for a body that does not move.
	ball->SetFrame(rot);
	ball->SetMoving(false);
	s.TimeStep(1.0f / 60.0f);
	EXPECT_TRUE(ball->told.empty());
}

// One table of rates: each level's step is its rate over 60, and a level outside the table
// steps nothing.
TEST(GameContextTimeAccel, EachLevelStepsItsRateOverSixty)
{
	using TA = GameContext::TimeAccel;
	struct Case {
		TA level;
		float rate;
	};
	const Case cases[] = { { TA::Paused, 0.f }, { TA::X1, 1.f }, { TA::X10, 10.f }, { TA::X100, 100.f },
		{ TA::X1000, 1000.f }, { TA::X10000, 10000.f }, { TA::Hyperspace, 100000.f }, { TA(7), 0.f }, { TA(-1), 0.f } };
	GameContext context;
	for (const Case &c : cases) {
		SCOPED_TRACE(int(c.level));
		EXPECT_EQ(GameContext::GetTimeAccelRate(c.level), c.rate);
		context.timeAccel = c.level;
		EXPECT_FLOAT_EQ(context.GetTimeStep(), float(double(c.rate) / 60.0));
		// The inverse table undoes each rate (to the last digit), and is 0 where the rate is.
		EXPECT_EQ(GameContext::GetInverseTimeAccelRate(c.level), c.rate > 0.f ? 1.0 / double(c.rate) : 0.0);
	}
}
