// Planets: radii from the terrain, the air and the rings; the air by distance; the ring colours.

#include "WorldTestSupport.h"

#include "galaxy/SystemBody.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "world/Camera.h"
#include "world/Planet.h"

using namespace WorldTest;

namespace {

	class PlanetTest : public WorldFixture {
	protected:
		void SetUp() override
		{
			WorldFixture::SetUp();
			context.renderer = &renderer;
			BaseSphere::Init(&renderer);
		}
		void TearDown() override
		{
			BaseSphere::Uninit();
			WorldFixture::TearDown();
		}
		Graphics::RendererDummy renderer;
	};

	// An earth-like body: one earth radius and mass, air of 1.225 kg/m³ at 288 K.
	RefCountedPtr<SystemBody> MakeEarth(uint32_t seed = 7)
	{
		RefCountedPtr<SystemBody> b(new SystemBody(SystemPath(0, 0, 0, 0, 2), nullptr));
		b->name = "Test Earth";
		b->type = SystemBodyType::TYPE_PLANET_TERRESTRIAL;
		b->seed = seed;
		b->radius = fixed(1, 1);
		b->mass = fixed(1, 1);
		b->averageTemp = 288;
		b->atmosDensity = fixed(1225, 1000);
		b->SetAtmFromParameters();
		return b;
	}

} // namespace

TEST_F(PlanetTest, RadiiAndAir)
{
	RefCountedPtr<SystemBody> sb = MakeEarth();
	ASSERT_GT(sb->GetAtmRadius(), 1000.0);
	Planet p(sb.Get());
	EXPECT_EQ(p.GetType(), PhysicsObjectType::PLANET);
	EXPECT_TRUE(p.IsType(PhysicsObjectType::TERRAINBODY));
	const double r = 6378135.0;
	EXPECT_DOUBLE_EQ(p.GetAtmosphereRadius(), r + sb->GetAtmRadius());
	EXPECT_DOUBLE_EQ(p.GetPhysRadius(), std::max(p.GetMaxFeatureRadius() + 1000.0, p.GetAtmosphereRadius()));
	EXPECT_GE(p.GetPhysRadius(), p.GetMaxFeatureRadius() + 1000.0);
	EXPECT_EQ(p.GetClipRadius(), p.GetPhysRadius()); // no rings

	double pressure = -1, density = -1;
	p.GetAtmosphericState(p.GetAtmosphereRadius(), &pressure, &density);
	EXPECT_EQ(pressure, 0.0);
	EXPECT_EQ(density, 0.0);
	p.GetAtmosphericState(r - 1.0, &pressure, &density);
	EXPECT_DOUBLE_EQ(pressure, sb->GetAtmSurfacePressure());
	EXPECT_DOUBLE_EQ(density, sb->atmosDensity.ToDouble());
	p.GetAtmosphericState(r + 5000.0, &pressure, &density);
	EXPECT_DOUBLE_EQ(pressure, sb->GetAtmPressure(5000.0));
	EXPECT_GT(pressure, 0.0);
	EXPECT_LT(pressure, sb->GetAtmSurfacePressure());
	EXPECT_DOUBLE_EQ(density, sb->GetAtmDensity(5000.0, pressure));

	// Rings reach the clip radius out to their outer edge.
	sb->ringsMinRadius = fixed(15, 10);
	sb->ringsMaxRadius = fixed(25, 10);
	Planet ringed(sb.Get());
	EXPECT_DOUBLE_EQ(ringed.GetClipRadius(), 2.5 * r);
}

TEST_F(PlanetTest, DragInsideThePlanetsRotatingFrame)
{
	RefCountedPtr<SystemBody> sb = MakeEarth();
	Planet p(sb.Get());
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
	const FrameId rot = Frame::CreateFrame(root, "rot", Frame::FLAG_ROTATING, 1e8);
	Frame::GetFrame(rot)->SetBodies(sb.Get(), &p);
	struct Box : public DynamicBody {
		void Render(Graphics::Renderer *, const Camera *, const vector3d &, const matrix4x4d &) override {}
	} box;
	box.SetFrame(rot);
	box.SetPosition(vector3d(0, 6378135.0 + 100.0, 0));
	double pressure, density;
	box.GetAtmosphericState(&pressure, &density);
	EXPECT_GT(density, 1.0);
	EXPECT_NEAR(box.CalcAtmosphericDrag(100.0, 2.0, 0.5), 0.5 * density * 100.0 * 2.0 * 0.5, 1e-9);
}

TEST_F(PlanetTest, RingColoursDependOnlyOnTheSystemBody)
{
	RefCountedPtr<SystemBody> a = MakeEarth(11), b = MakeEarth(11), c = MakeEarth(12);
	for (SystemBody *s : { a.Get(), b.Get(), c.Get() }) {
		s->ringsMinRadius = fixed(15, 10);
		s->ringsMaxRadius = fixed(40, 10);
		s->ringsBaseColor = Color(200, 180, 150, 220);
	}
	const std::vector<uint8_t> ta = Planet::MakeRingTextureData(a.Get());
	ASSERT_EQ(ta.size(), 4096u);
	EXPECT_EQ(ta, Planet::MakeRingTextureData(b.Get()));
	EXPECT_NE(ta, Planet::MakeRingTextureData(c.Get()));
	// Edge rows are transparent; every row's four texels are equal; the rows between carry colour.
	for (int i = 0; i < 16; ++i) {
		EXPECT_EQ(ta[i], 0) << i;
		EXPECT_EQ(ta[4096 - 16 + i], 0) << i;
	}
	int coloured = 0;
	for (int row = 1; row < 255; ++row) {
		const uint8_t *t = &ta[size_t(row) * 16];
		for (int col = 1; col < 4; ++col)
			EXPECT_TRUE(std::equal(t, t + 4, t + 4 * col)) << row;
		if (t[3] != 0) {
			++coloured;
			// Alpha is at least three quarters of the base alpha where there is ring.
			EXPECT_GE(t[3], 165);
			EXPECT_LE(t[0], 200);
		}
	}
	EXPECT_GT(coloured, 100);
}

// A planet asks the camera that draws it for the eclipses on its surface, as many as the
// spheres can show.
TEST_F(PlanetTest, DrawingAsksTheCameraForItsShadows)
{
	class ShadowCamera : public Camera {
	public:
		FrameId GetCameraFrame() const override { return kNoFrame; }
		void CalcLighting(const Body *, bool, bool) const override {}
		void PrepareLighting() const override {}
		void CalcShadows(const Body *body, int maxShadows, std::vector<Shadow> &out) const override
		{
			asked.emplace_back(body, maxShadows);
			out.push_back(Shadow { vector3d(0.0, 0.0, 3.0), 0.5f, 0.1f });
		}
		mutable std::vector<std::pair<const Body *, int>> asked;
	};
	RefCountedPtr<SystemBody> sb = MakeEarth();
	Planet planet(sb.Get());
	ShadowCamera camera;
	planet.Render(&renderer, &camera, vector3d(0.0, 0.0, -3.0 * sb->GetRadius()), matrix4x4d::Identity());
	ASSERT_EQ(camera.asked.size(), 1u);
	EXPECT_EQ(camera.asked[0].first, &planet);
	EXPECT_EQ(camera.asked[0].second, BaseSphere::kMaxShadows);
}
