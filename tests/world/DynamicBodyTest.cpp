#include "WorldTestSupport.h"

#include "core/SavedGameCorruptException.h"
#include "galaxy/SystemBody.h"
#include "world/DynamicBody.h"

#include <cmath>

using namespace WorldTest;

namespace {

	class TestDynamicBody : public DynamicBody {
	public:
		using DynamicBody::DynamicBody;
		void Render(Graphics::Renderer *, const Camera *, const vector3d &, const matrix4x4d &) override {}
		bool OnDamage(Body *attacker, float kg, const CollisionContact &) override
		{
			damage.push_back(kg);
			return true;
		}
		std::vector<float> damage;
	};

	// A frame body with a mass, a type and (for planets) air of one fixed density.
	class MassBody : public BareBody, public PlanetAtmosphere, public TerrainSurface {
	public:
		MassBody(PhysicsObjectType type, double mass) :
			BareBody(type), m_mass(mass) {}
		double GetMass() const override { return m_mass; }
		bool IsType(PhysicsObjectType t) const override
		{
			if (GetType() == PhysicsObjectType::PLANET && t == PhysicsObjectType::TERRAINBODY)
				return true;
			return BareBody::IsType(t);
		}
		void GetAtmosphericState(double, double *p, double *d) const override
		{
			*p = density > 0 ? 1.0 : 0.0;
			*d = density;
		}
		double GetTerrainHeight(const vector3d &) const override { return terrainRadius; }
		double GetMaxFeatureRadius() const override { return terrainRadius; }
		double density = 0.0;
		double terrainRadius = 1000.0;

	private:
		double m_mass;
	};

	constexpr double kEarthMass = 5.9742e24;

	class DynamicBodyTest : public WorldFixture {
	protected:
		// A frame holding a frame body of that mass, below the root.
		FrameId MassFrame(PhysicsObjectType type, double mass, uint32_t flags = 0)
		{
			FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
			FrameId f = Frame::CreateFrame(root, "planet", flags, 1e12);
			astro = std::make_unique<MassBody>(type, mass);
			Frame::GetFrame(f)->SetBodies(nullptr, astro.get());
			return f;
		}
		std::unique_ptr<MassBody> astro;
	};

} // namespace

TEST_F(DynamicBodyTest, GravityAtTheEarthsSurfaceAndAtTheCentre)
{
	const FrameId f = MassFrame(PhysicsObjectType::PLANET, kEarthMass);
	TestDynamicBody b;
	b.SetMass(1000.0);
	b.SetFrame(f);
	b.SetPosition(vector3d(0, 6378135.0, 0));
	b.CalcExternalForce();
	EXPECT_NEAR(b.GetGravityForce().y, -9.80e3, 5.0);
	EXPECT_NEAR(b.GetGravityForce().x, 0.0, 1e-9);
	EXPECT_EQ(b.GetExternalForce().y, b.GetGravityForce().y);
	// At the exact centre there is no direction to pull in: zero, not NaN.
	b.SetPosition(vector3d());
	b.CalcExternalForce();
	EXPECT_EQ(b.GetGravityForce(), vector3d());
	EXPECT_EQ(b.GetExternalForce(), vector3d());
}

TEST_F(DynamicBodyTest, NoGravityInAStationFrameButRotatingFrameForcesStay)
{
	const FrameId f = MassFrame(PhysicsObjectType::SPACESTATION, 1e9, Frame::FLAG_ROTATING);
	Frame::GetFrame(f)->SetAngSpeed(0.5);
	TestDynamicBody b;
	b.SetMass(2.0);
	b.SetFrame(f);
	b.SetPosition(vector3d(10, 3, 0));
	b.SetVelocity(vector3d(0, 0, 4));
	b.CalcExternalForce();
	EXPECT_EQ(b.GetGravityForce(), vector3d());
	// centrifugal m w^2 (x, 0, z) = (5, 0, 0); Coriolis -2 m (w vz, 0, -w vx) = (-8, 0, 0)
	EXPECT_NEAR(b.GetExternalForce().x, 5.0 - 8.0, 1e-12);
	EXPECT_EQ(b.GetExternalForce().y, 0.0);
	EXPECT_NEAR(b.GetExternalForce().z, 0.0, 1e-12);
}

TEST_F(DynamicBodyTest, DragRisesByAtMostTheMassPerStep)
{
	const FrameId f = MassFrame(PhysicsObjectType::PLANET, 0.0, Frame::FLAG_ROTATING);
	astro->density = 1.2;
	TestDynamicBody b;
	b.SetMass(10.0);
	b.SetClipRadius(2.0);
	b.SetFrame(f);
	b.SetPosition(vector3d(0, 1e7, 0));
	b.SetVelocity(vector3d(300, 0, 0));
	const double full = 0.1 * M_PI * 4.0 * 0.5 * 1.2 * 300.0 * 300.0;
	EXPECT_NEAR(b.CalcAtmosphericForce().x, -full, 1e-6);
	double last = 0.0;
	for (int i = 0; i < 5; ++i) {
		b.CalcExternalForce();
		const double now = -b.GetAtmosForce().x;
		EXPECT_NEAR(now - last, 10.0, 1e-9) << "step " << i;
		last = now;
	}
	// Once near the full value it takes it.
	b.SetAtmosForce(vector3d(-(full - 1.0), 0, 0));
	b.CalcExternalForce();
	EXPECT_NEAR(b.GetAtmosForce().x, -full, 1e-6);
	// No air in a non-rotating frame.
	const FrameId still = Frame::CreateFrame(Frame::GetFrame(f)->GetParent(), "still", 0, 1e12);
	Frame::GetFrame(still)->SetBodies(nullptr, astro.get());
	b.SetFrame(still);
	b.CalcExternalForce();
	EXPECT_EQ(b.GetAtmosForce(), vector3d());
}

TEST_F(DynamicBodyTest, ACircularOrbitClosesAfterOnePeriod)
{
	const FrameId f = MassFrame(PhysicsObjectType::PLANET, kEarthMass);
	RefCountedPtr<SystemBody> sbody(new SystemBody(SystemPath(0, 0, 0, 0, 1), nullptr));
	sbody->type = SystemBodyType::TYPE_PLANET_TERRESTRIAL;
	sbody->mass = fixed(1, 1);
	Frame::GetFrame(f)->SetBodies(sbody.Get(), astro.get());

	TestDynamicBody b;
	b.SetMass(1000.0);
	b.SetFrame(f);
	const double r = 7.0e6;
	const double speed = std::sqrt(DynamicBody::kGravConst * kEarthMass / r);
	const vector3d start(r, 0, 0);
	b.SetPosition(start);
	b.SetVelocity(vector3d(0, 0, -speed));
	const KeplerOrbit orbit = b.ComputeOrbit();
	EXPECT_NEAR(orbit.GetEccentricity(), 0.0, 1e-6);
	EXPECT_NEAR(orbit.GetSemiMajorAxis(), r, 1.0);
	const double period = orbit.Period();
	ASSERT_GT(period, 5000.0);

	// Integrate one period in steps of a second: the body comes back to where it started.
	b.CalcExternalForce();
	const int steps = int(std::lround(period));
	double farthest = 0.0;
	for (int i = 0; i < steps; ++i) {
		b.TimeStepUpdate(float(period / steps));
		farthest = std::max(farthest, (b.GetPosition() - start).Length());
	}
	EXPECT_GT(farthest, 1.9 * r); // it went round, not nowhere
	EXPECT_LT((b.GetPosition() - start).Length(), 0.001 * r);
	EXPECT_NEAR(b.GetPosition().Length(), r, 0.001 * r);

	// In a rotating frame the orbit is the body's fixed position.
	const FrameId rot = Frame::CreateFrame(f, "rot", Frame::FLAG_ROTATING, 1e9);
	b.SetFrame(rot);
	EXPECT_TRUE(b.ComputeOrbit().IsDegenerate());
}

TEST_F(DynamicBodyTest, StepsTurnsAndInterpolates)
{
	FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
	TestDynamicBody b;
	b.SetFrame(root);
	b.SetMass(2.0);
	b.SetForce(vector3d(4, 0, 0));
	b.TimeStepUpdate(0.5f);
	// semi-implicit Euler: v = 1, then x = v dt
	EXPECT_EQ(b.GetVelocity(), vector3d(1, 0, 0));
	EXPECT_EQ(b.GetPosition(), vector3d(0.5, 0, 0));
	EXPECT_EQ(b.GetLastForce(), vector3d(4, 0, 0));
	EXPECT_EQ(b.GetForce(), vector3d());
	// Zero angular velocity keeps the orientation bit for bit.
	EXPECT_EQ(b.GetOrient(), matrix3x3d::Identity());
	b.UpdateInterpTransform(0.5);
	EXPECT_EQ(b.GetInterpPosition(), vector3d(0.25, 0, 0));

	// A quarter turn about y in one step, right-handed: x goes to -z.
	b.SetVelocity(vector3d());
	b.SetAngVelocity(vector3d(0, M_PI / 2, 0));
	b.TimeStepUpdate(1.0f);
	const vector3d x = b.GetOrient() * vector3d(1, 0, 0);
	EXPECT_NEAR(x.z, -1.0, 1e-6);
	b.UpdateInterpTransform(0.0); // back at the start of the step
	EXPECT_NEAR((b.GetInterpOrient() * vector3d(1, 0, 0)).x, 1.0, 1e-6);

	// A body that does not move keeps everything and reports zero velocities.
	b.SetMoving(false);
	b.AddForce(vector3d(100, 0, 0));
	const vector3d pos = b.GetPosition();
	b.SetMoving(false);
	b.TimeStepUpdate(1.0f);
	EXPECT_EQ(b.GetPosition(), pos);
	EXPECT_EQ(b.GetVelocity(), vector3d());
	EXPECT_EQ(b.GetAngVelocity(), vector3d());
	b.UpdateInterpTransform(0.3);
	EXPECT_EQ(b.GetInterpPosition(), pos);
}

TEST_F(DynamicBodyTest, CollisionDamage)
{
	TestDynamicBody b;
	b.SetMass(1000.0);
	TestDynamicBody other;
	other.SetMass(50.0);
	BareBody missile(PhysicsObjectType::MISSILE);
	BareBody rock(PhysicsObjectType::PLANET);
	EXPECT_TRUE(b.OnCollision(&missile, 0, 100.0));
	EXPECT_TRUE(b.damage.empty());
	EXPECT_TRUE(b.OnCollision(&other, 0, 10.0)); // the other's mass
	ASSERT_EQ(b.damage.size(), 1u);
	EXPECT_FLOAT_EQ(b.damage[0], float(50.0 * double(0.00001f) * 100.0));
	EXPECT_TRUE(b.OnCollision(&rock, 0, 10.0)); // not dynamic: its own mass
	ASSERT_EQ(b.damage.size(), 2u);
	EXPECT_FLOAT_EQ(b.damage[1], float(1000.0 * double(0.00001f) * 100.0));
	b.OnCollision(&other, 0, 0.01); // 5e-8 kg: below the threshold
	EXPECT_EQ(b.damage.size(), 2u);
}

TEST_F(DynamicBodyTest, SavedFormRoundTrips)
{
	FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
	TestDynamicBody b;
	b.SetFrame(root);
	b.SetMass(123.5);
	b.SetVelocity(vector3d(1, 2, 3));
	b.SetAngVelocity(vector3d(0.1, 0, 0));
	b.AddForce(vector3d(0, 7, 0));
	Json saved = Json::object();
	b.SaveToJson(saved, nullptr);
	ASSERT_TRUE(saved.contains("dynamic_body"));
	TestDynamicBody loaded(saved, nullptr);
	Json again = Json::object();
	loaded.SaveToJson(again, nullptr);
	EXPECT_EQ(saved.dump(), again.dump());
	EXPECT_EQ(loaded.GetVelocity(), vector3d(1, 2, 3));
	EXPECT_EQ(loaded.GetMass(), 123.5);
	EXPECT_TRUE(loaded.GetFlags() & Body::FLAG_MAY_CHANGE_FRAME);

	saved["dynamic_body"]["is_moving"] = false;
	TestDynamicBody still(saved, nullptr);
	EXPECT_EQ(still.GetVelocity(), vector3d());
	EXPECT_EQ(still.GetForce(), vector3d());

	saved["dynamic_body"].erase("mass");
	EXPECT_THROW(TestDynamicBody(saved, nullptr), SavedGameCorruptException);
}
