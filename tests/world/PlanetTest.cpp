// Planets: radii from the terrain, the air and the rings; the air by distance; the ring colours.

#include "WorldTestSupport.h"

#include "core/Random.h"
#include "core/SimplexNoise.h"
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
			// One brightness a in (0, 1] gives all four channels: the colour's a * (200, 180,
			// 150) and alpha (a / 4 + 3 / 4) * 220, each cut to a whole number. The ranges of a
			// each channel allows must meet.
			const double bounds[4][2] = {
				{ t[0] / 200.0, (t[0] + 1) / 200.0 },
				{ t[1] / 180.0, (t[1] + 1) / 180.0 },
				{ t[2] / 150.0, (t[2] + 1) / 150.0 },
				{ (t[3] / 220.0 - 0.75) * 4.0, ((t[3] + 1) / 220.0 - 0.75) * 4.0 },
			};
			double lo = 0.0, hi = 1.0 + 1e-6;
			for (const auto &b : bounds) {
				lo = std::max(lo, b[0]);
				hi = std::min(hi, b[1]);
			}
			EXPECT_LT(lo, hi + 1e-6) << "row " << row << ": " << int(t[0]) << " " << int(t[1]) << " " << int(t[2]) << " "
									 << int(t[3]);
		}
	}
	EXPECT_GT(coloured, 100);

	// A few rows worked out from the rule: k = R (outer - inner) / 15e6, t = row / 256 k, offset
	// the seed's first draw (seed + 4609837) over 2^32 times 2048, s = 0.25 + 0.6 n(5t) +
	// 0.15 n(10t) and a = ln(1 + s)^(1/4) / ln(2)^(1/4).
	const uint32_t seed = a->seed + 4609837u;
	Random rng(&seed, 1);
	const double offset = double(rng.Int32()) / 4294967296.0 * 2048.0;
	const double k = 6378135.0 * 2.5 / 15000000.0;
	int checked = 0;
	for (int row = 1; row < 255 && checked < 4; ++row) {
		const double rt = row / 256.0 * k;
		const double s = 0.25 + 0.6 * SimplexNoise(5.0 * rt, offset, 0.0) + 0.15 * SimplexNoise(10.0 * rt, offset, 0.0);
		if (s < 0.01)
			continue; // near a gap the float rounding decides
		const double bright = std::pow(std::log1p(s), 0.25) / std::pow(std::log(2.0), 0.25);
		const uint8_t *texel = &ta[size_t(row) * 16];
		EXPECT_NEAR(texel[0], std::floor(bright * 200.0), 1.0) << row;
		EXPECT_NEAR(texel[2], std::floor(bright * 150.0), 1.0) << row;
		EXPECT_NEAR(texel[3], std::floor((0.25 * bright + 0.75) * 220.0), 1.0) << row;
		++checked;
	}
	EXPECT_EQ(checked, 4);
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
