// The camera without a display: its projection and temporary frame, and what it makes of a Space
// of test bodies: culling, draw order, billboards, lights and eclipses.

#include "../world/WorldTestSupport.h"

#include "galaxy/SystemBody.h"
#include "graphics/dummy/RendererDummy.h"
#include "views/SectorMap.h"
#include "views/ViewCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace WorldTest;

namespace {

	std::vector<const Body *> &RenderLog()
	{
		static std::vector<const Body *> log;
		return log;
	}

	// A body that answers IsType as the real classes do and logs when it is drawn.
	class DrawnBody : public BareBody {
	public:
		explicit DrawnBody(PhysicsObjectType type) :
			BareBody(type) {}
		bool IsType(PhysicsObjectType t) const override
		{
			if (t == GetType())
				return true;
			const PhysicsObjectType own = GetType();
			if (t == PhysicsObjectType::TERRAINBODY)
				return own == PhysicsObjectType::PLANET || own == PhysicsObjectType::STAR;
			if (t == PhysicsObjectType::MODELBODY)
				return own == PhysicsObjectType::SHIP || own == PhysicsObjectType::SPACESTATION;
			return false;
		}
		void Render(Graphics::Renderer *, const Camera *camera, const vector3d &, const matrix4x4d &) override
		{
			EXPECT_NE(camera, nullptr);
			RenderLog().push_back(this);
		}
	};

	// Keeps the lighting the camera hands the renderer.
	class LightingRenderer : public Graphics::RendererDummy {
	public:
		bool SetLightIntensity(unsigned int count, const float *values) override
		{
			intensities.assign(values, values + count);
			return true;
		}
		bool SetLights(unsigned int count, const Graphics::Light *) override
		{
			lights = count;
			return true;
		}
		bool SetAmbientColor(const Color &c) override
		{
			ambient = c;
			return true;
		}
		std::vector<float> intensities;
		unsigned lights = 0;
		Color ambient = Color::BLANK;
	};

	class ViewCameraTest : public WorldFixture {
	protected:
		void SetUp() override
		{
			WorldFixture::SetUp();
			MakeSpace();
			RenderLog().clear();
			context = RefCountedPtr<CameraContext>(new CameraContext(800.0f, 600.0f, 60.0f, 1.0f, 1e8f));
			context->SetCameraFrame(space->GetRootFrame());
			camera = std::make_unique<ViewCamera>(context, &renderer);
			camera->SetSpace(space.get());
		}
		void TearDown() override
		{
			camera.reset();
			context.Reset();
			WorldFixture::TearDown();
			for (SystemBody *sb : sbodies)
				delete sb;
		}

		// A body in the root frame (the camera looks down −z from the origin).
		DrawnBody *Add(PhysicsObjectType type, const vector3d &pos, double clipRadius)
		{
			DrawnBody *b = new DrawnBody(type);
			b->SetFrame(space->GetRootFrame());
			b->SetPosition(pos);
			b->SetClipRadius(clipRadius);
			b->SetPhysRadius(clipRadius);
			b->UpdateInterpTransform(1.0);
			space->AddBody(b);
			return b;
		}

		SystemBody *MakeSystemBody(SystemBody::BodyType type, fixed radius)
		{
			SystemBody *sb = new SystemBody(SystemPath(), nullptr);
			sb->type = type;
			sb->radius = radius;
			sbodies.push_back(sb);
			return sb;
		}

		// A star or planet in a frame of its own at pos; its radius (metres) comes from its system body.
		DrawnBody *AddAstro(PhysicsObjectType type, SystemBody::BodyType sbType, fixed radius, const vector3d &pos,
			uint32_t frameFlags = Frame::FLAG_DEFAULT)
		{
			SystemBody *sb = MakeSystemBody(sbType, radius);
			const FrameId f = Frame::CreateFrame(space->GetRootFrame(), "astro", frameFlags, 1e12);
			DrawnBody *b = new DrawnBody(type);
			b->sbody = sb;
			Frame::GetFrame(f)->SetBodies(sb, b);
			Frame::GetFrame(f)->SetPosition(pos);
			Frame::GetFrame(f)->ClearMovement();
			b->SetFrame(f);
			b->SetClipRadius(sb->GetRadius());
			b->SetPhysRadius(sb->GetRadius());
			b->UpdateInterpTransform(1.0);
			space->AddBody(b);
			return b;
		}

		// One frame of a view: the temporary frame, the camera's update and draw.
		void DrawFrame(const Body *excluded = nullptr)
		{
			context->BeginFrame();
			camera->Update();
			context->ApplyDrawTransforms(&renderer);
			camera->Draw(excluded);
			context->EndFrame();
		}

		LightingRenderer renderer;
		RefCountedPtr<CameraContext> context;
		std::unique_ptr<ViewCamera> camera;
		std::vector<SystemBody *> sbodies;
	};

	TEST(CameraContextTest, ReversedDepthProjectionAndFieldOfView)
	{
		CameraContext c(800.0f, 400.0f, 90.0f, 2.0f, 1000.0f);
		const matrix4x4f &p = c.GetProjectionMatrix();
		EXPECT_NEAR(p[5], 1.0f, 1e-5f); // 1 / tan(45°)
		EXPECT_NEAR(p[0], 0.5f, 1e-5f); // over the aspect ratio 2
		EXPECT_EQ(p[10], 0.0f);
		EXPECT_EQ(p[11], -1.0f);
		EXPECT_EQ(p[14], 2.0f);
		EXPECT_EQ(p[15], 0.0f);
		// Depth = zNear / distance: 1 on the near plane, towards 0 (never below) far away.
		auto depth = [&p](float z) { return (p[10] * z + p[14]) / (p[11] * z); };
		EXPECT_NEAR(depth(-2.0f), 1.0f, 1e-6f);
		EXPECT_GT(depth(-1e12f), 0.0f);
		EXPECT_LT(depth(-1e12f), 1e-9f);

		c.SetFieldOfView(60.0f);
		EXPECT_NEAR(c.GetProjectionMatrix()[5], 1.0f / std::tan(0.5235988f), 1e-5f);
		EXPECT_EQ(c.GetFovAng(), 60.0f);

		// Nothing beyond the far plane is culled.
		EXPECT_TRUE(c.TestPointInfinite(vector3d(0.0, 0.0, -5000.0), 1.0));
		EXPECT_TRUE(c.TestPointInfinite(vector3d(0.0, 0.0, -1e15), 1.0));
		EXPECT_FALSE(c.TestPointInfinite(vector3d(0.0, 0.0, 50.0), 1.0)); // behind the camera
		EXPECT_FALSE(c.TestPointInfinite(vector3d(5000.0, 0.0, -100.0), 1.0)); // far off to the side
		EXPECT_TRUE(c.TestPointInfinite(vector3d(5000.0, 0.0, -100.0), 5000.0)); // ... unless it is big

		// A new screen size rebuilds the projection; sizes that are no screen are ignored.
		c.SetScreenSize(400.0f, 400.0f);
		EXPECT_NEAR(c.GetProjectionMatrix()[0], c.GetProjectionMatrix()[5], 1e-6f); // aspect 1
		const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
		for (const auto &[w, h] : { std::pair { 0.0f, 300.0f }, { 300.0f, -1.0f }, { nan, 300.0f }, { 300.0f, inf } }) {
			c.SetScreenSize(w, h);
			EXPECT_EQ(c.GetWidth(), 400.0f) << w << " x " << h;
			EXPECT_EQ(c.GetHeight(), 400.0f) << w << " x " << h;
		}
	}

	TEST_F(ViewCameraTest, CameraFrameLivesOnlyBetweenBeginAndEnd)
	{
		const size_t frames = Frame::GetFrameCount();
		context->SetCameraPosition(vector3d(10.0, 20.0, 30.0));
		context->SetCameraOrient(matrix3x3d::RotateY(0.5));
		EXPECT_EQ(context->GetTempFrame(), kNoFrame);
		context->BeginFrame();
		const FrameId cam = context->GetTempFrame();
		ASSERT_NE(cam, kNoFrame);
		EXPECT_EQ(Frame::GetFrame(cam)->GetParent(), space->GetRootFrame());
		EXPECT_EQ(camera->GetCameraFrame(), cam);
		const vector3d p = Frame::GetFrame(cam)->GetInterpPositionRelTo(space->GetRootFrame());
		EXPECT_NEAR((p - vector3d(10.0, 20.0, 30.0)).Length(), 0.0, 1e-9);
		context->EndFrame();
		EXPECT_EQ(context->GetTempFrame(), kNoFrame);
		EXPECT_EQ(camera->GetCameraFrame(), kNoFrame);
		EXPECT_EQ(Frame::GetFrameCount(), frames);

		// A context destroyed inside a frame takes its camera frame with it.
		{
			RefCountedPtr<CameraContext> other(new CameraContext(100.0f, 100.0f, 60.0f, 1.0f, 1e6f));
			other->SetCameraFrame(space->GetRootFrame());
			other->BeginFrame();
			EXPECT_EQ(Frame::GetFrameCount(), frames + 1);
		}
		EXPECT_EQ(Frame::GetFrameCount(), frames);
		// Ten frames of drawing leave nothing behind either.
		for (int i = 0; i < 10; ++i)
			DrawFrame();
		EXPECT_EQ(Frame::GetFrameCount(), frames);
	}

	TEST_F(ViewCameraTest, DrawOrderShotsLastFarthestFirst)
	{
		DrawnBody *near = Add(PhysicsObjectType::SHIP, vector3d(0.0, 0.0, -100.0), 10.0);
		DrawnBody *far = Add(PhysicsObjectType::SHIP, vector3d(0.0, 0.0, -300.0), 10.0);
		DrawnBody *mid = Add(PhysicsObjectType::CARGOBODY, vector3d(0.0, 5.0, -200.0), 10.0);
		DrawnBody *shotFar = Add(PhysicsObjectType::PROJECTILE, vector3d(0.0, 0.0, -400.0), 30.0);
		shotFar->SetFlag(ViewCamera::kDrawAfterOthers, true);
		DrawnBody *shotNear = Add(PhysicsObjectType::PROJECTILE, vector3d(0.0, 0.0, -50.0), 10.0);
		shotNear->SetFlag(ViewCamera::kDrawAfterOthers, true);
		DrawnBody *hidden = Add(PhysicsObjectType::SHIP, vector3d(0.0, 0.0, -150.0), 10.0);
		hidden->SetFlag(Body::FLAG_HIDDEN_FROM_CAMERA, true);
		Add(PhysicsObjectType::SHIP, vector3d(0.0, 0.0, 150.0), 10.0); // behind the camera

		DrawFrame();
		const std::vector<const Body *> expected { far, mid, near, shotFar, shotNear };
		EXPECT_EQ(RenderLog(), expected);
		ASSERT_EQ(camera->GetSortedBodies().size(), 5u);
		EXPECT_NEAR(camera->GetSortedBodies()[0].camDist, 300.0, 1e-9);

		// The excluded body (the player's own ship in its cockpit) is skipped.
		RenderLog().clear();
		DrawFrame(mid);
		const std::vector<const Body *> withoutMid { far, near, shotFar, shotNear };
		EXPECT_EQ(RenderLog(), withoutMid);
	}

	TEST_F(ViewCameraTest, SmallBodiesBecomeBillboardsOrVanish)
	{
		// Height 600 and 60° give pixels = radius × 1200 / (1.1547 × distance).
		struct Case {
			PhysicsObjectType type;
			double radius, distance;
			bool kept, billboard;
			float size; // billboard pixels
		};
		const Case cases[] = {
			{ PhysicsObjectType::PLANET, 1000.0, 1e5, true, false, 0.0f }, // 10.4 px: drawn itself
			{ PhysicsObjectType::PLANET, 1000.0, 1e6, true, true, 1.0392f }, // 1.04 px
			{ PhysicsObjectType::PLANET, 1000.0, 1e7, true, true, 1.0f }, // 0.1 px, at least 1
			{ PhysicsObjectType::STAR, 1e6, 2e8, true, true, 5.196f }, // beyond the far plane, kept
			{ PhysicsObjectType::SHIP, 10.0, 5000.0, true, false, 0.0f }, // 2.08 px
			{ PhysicsObjectType::SHIP, 10.0, 7000.0, false, false, 0.0f }, // 1.48 px: skipped
			{ PhysicsObjectType::CARGOBODY, 1.0, 1e6, false, false, 0.0f },
		};
		for (const Case &c : cases) {
			SCOPED_TRACE(c.distance);
			DrawnBody *b = Add(c.type, vector3d(0.0, 0.0, -c.distance), c.radius);
			context->BeginFrame();
			camera->Update();
			context->EndFrame();
			const auto &sorted = camera->GetSortedBodies();
			ASSERT_EQ(sorted.size(), c.kept ? 1u : 0u);
			if (c.kept) {
				EXPECT_EQ(sorted[0].body, b);
				EXPECT_EQ(sorted[0].billboard, c.billboard);
				if (c.billboard) {
					EXPECT_NEAR(sorted[0].billboardSize, c.size, 1e-3f);
					// Placed along the body's direction, just inside the far plane.
					const vector3f pos = sorted[0].billboardPos;
					EXPECT_LT(pos.Length(), 1e8f);
					EXPECT_NEAR(pos.Length(), float(std::min(c.distance, 1e8)), float(c.distance) * 1e-5f);
					EXPECT_LT(pos.z, 0.0f);
				}
			}
			space->KillBody(b);
			space->UpdateBodies();
		}
	}

	TEST_F(ViewCameraTest, LightsFromStarFramesAtMostFour)
	{
		// No star: one white directional light without a body, and it is never eclipsed.
		DrawnBody *ship = Add(PhysicsObjectType::SHIP, vector3d(0.0, 0.0, -100.0), 10.0);
		AddAstro(PhysicsObjectType::PLANET, SystemBody::TYPE_PLANET_TERRESTRIAL, fixed(1, 1), vector3d(0.0, 0.0, -1e10));
		DrawFrame();
		ASSERT_EQ(camera->GetLightSources().size(), 1u);
		EXPECT_EQ(camera->GetLightSources()[0].body, nullptr);
		EXPECT_EQ(camera->GetLightSources()[0].light.GetType(), Graphics::Light::LIGHT_DIRECTIONAL);
		EXPECT_EQ(camera->GetLightSources()[0].light.GetDiffuse(), Color::WHITE);
		EXPECT_EQ(camera->CalcLightVisibility(0, ship), 1.0f);
		std::vector<ViewCamera::Shadow> shadows;
		camera->CalcShadows(ship, 4, shadows);
		EXPECT_TRUE(shadows.empty());

		// A star in a rotating frame is no light; five stars give four lights, in tree order.
		AddAstro(PhysicsObjectType::STAR, SystemBody::TYPE_STAR_G, fixed(1, 1), vector3d(1e11, 0.0, 0.0),
			Frame::FLAG_ROTATING);
		std::vector<DrawnBody *> stars;
		for (int i = 0; i < 5; ++i)
			stars.push_back(AddAstro(PhysicsObjectType::STAR, i == 0 ? SystemBody::TYPE_STAR_M : SystemBody::TYPE_STAR_G,
				fixed(1, 1), vector3d(1e11 * (i + 1), 1e10, 0.0)));
		stars[0]->sbody->tempColor = Color(255, 255, 120, 255); // a pale yellow red dwarf
		DrawFrame();
		const auto &lights = camera->GetLightSources();
		ASSERT_EQ(lights.size(), 4u);
		for (int i = 0; i < 4; ++i) {
			EXPECT_EQ(lights[size_t(i)].body, stars[size_t(i)]);
			EXPECT_EQ(lights[size_t(i)].light.GetDiffuse().a, 0);
			// The direction towards the star, relative to the camera.
			const vector3f dir = lights[size_t(i)].light.GetPosition().Normalized();
			EXPECT_NEAR(dir.Dot(vector3f(vector3d(1e11 * (i + 1), 1e10, 0.0).Normalized())), 1.0f, 1e-5f);
		}
		// Each light shines in its star's own colour, not in the sector map's colour of its type.
		const Color m = stars[0]->sbody->tempColor;
		EXPECT_EQ(lights[0].light.GetDiffuse(), Color(m.r, m.g, m.b, 0));
		EXPECT_EQ(lights[0].light.GetSpecular(), Color(m.r, m.g, m.b, 0));
		const Color typeColour = SectorMap::StarTypeColour(SystemBody::TYPE_STAR_M);
		EXPECT_NE(Color(m.r, m.g, m.b, 0), Color(typeColour.r, typeColour.g, typeColour.b, 0));

		// A far star ahead is a billboard in its own colour too (a fifth star frame: no light).
		DrawnBody *ahead = AddAstro(PhysicsObjectType::STAR, SystemBody::TYPE_STAR_K, fixed(1, 1), vector3d(0.0, 0.0, -1e11));
		ahead->sbody->tempColor = Color(255, 200, 150, 255);

		// A planet billboard keeps only the channels the first light gives in full.
		context->BeginFrame();
		camera->Update();
		context->EndFrame();
		const ViewCamera::BodyAttrs *planet = nullptr;
		for (const auto &a : camera->GetSortedBodies())
			if (a.body->GetType() == PhysicsObjectType::PLANET)
				planet = &a;
		ASSERT_NE(planet, nullptr);
		ASSERT_TRUE(planet->billboard);
		const ViewCamera::BodyAttrs *star = nullptr;
		for (const auto &a : camera->GetSortedBodies())
			if (a.body == ahead)
				star = &a;
		ASSERT_NE(star, nullptr);
		EXPECT_TRUE(star->billboard);
		EXPECT_EQ(star->billboardColor, Color(255, 200, 150, 255));
		EXPECT_EQ(planet->billboardColor.r, m.r == 255 ? 200 : 0);
		EXPECT_EQ(planet->billboardColor.g, m.g == 255 ? 200 : 0);
		EXPECT_EQ(planet->billboardColor.b, m.b == 255 ? 200 : 0);
		EXPECT_EQ(planet->billboardColor.a, 255);
		EXPECT_NE(m.b, 255); // the case shows a channel dropped
	}

	// The share of the unit disc inside a disc of radius r at distance d, by counting grid points.
	double NumericCoverage(double d, double r)
	{
		const int n = 600;
		int inside = 0, covered = 0;
		for (int i = 0; i < n; ++i) {
			for (int j = 0; j < n; ++j) {
				const double x = -1.0 + (i + 0.5) * 2.0 / n, y = -1.0 + (j + 0.5) * 2.0 / n;
				if (x * x + y * y > 1.0)
					continue;
				++inside;
				if ((x - d) * (x - d) + y * y <= r * r)
					++covered;
			}
		}
		return double(covered) / inside;
	}

	TEST(DiscCoverageTest, MatchesNumericalOverlap)
	{
		const std::pair<float, float> cases[] = { { 0.0f, 0.5f }, { 0.5f, 0.5f }, { 1.0f, 1.0f }, { 1.2f, 0.4f },
			{ 0.3f, 2.0f }, { 2.5f, 1.0f }, { 0.9f, 0.2f }, { 1.5f, 3.0f } };
		for (auto [d, r] : cases) {
			SCOPED_TRACE(testing::Message() << "d " << d << " r " << r);
			EXPECT_NEAR(ViewCamera::DiscCoverage(d, r), NumericCoverage(d, r), 0.01);
		}
		EXPECT_EQ(ViewCamera::DiscCoverage(0.0f, 1.5f), 1.0f);
		EXPECT_EQ(ViewCamera::DiscCoverage(3.0f, 1.0f), 0.0f);
	}

	TEST_F(ViewCameraTest, EclipsesByPlanetsBetweenBodyAndStar)
	{
		// The lit ship at the origin, a star (radius 1e9 m) 1e11 m along +x, a planet in between.
		DrawnBody *ship = Add(PhysicsObjectType::SHIP, vector3d(0.0), 10.0);
		DrawnBody *star = AddAstro(PhysicsObjectType::STAR, SystemBody::TYPE_STAR_G, fixed(1, 1), vector3d(1e11, 0.0, 0.0));
		star->SetPhysRadius(1e9);
		const double earth = 6378135.0; // metres per earth radius
		DrawFrame();
		ASSERT_EQ(camera->GetLightSources().size(), 1u);
		EXPECT_EQ(camera->CalcLightVisibility(0, ship), 1.0f);

		// Planets of radius k earth radii at distance 1e9 m: the light's apparent radius there is
		// 1e9 / 1e11 × 1e9 = 1e7 m; the planet's is k × 6378135 m.
		struct Case {
			fixed radius; // earth radii
			double offset; // metres off the axis
		};
		const Case cases[] = {
			{ fixed(4, 1), 0.0 }, // 2.55 light radii, centred: total eclipse
			{ fixed(1, 1), 0.0 },
			{ fixed(1, 1), 1e7 },
			{ fixed(2, 1), 1.5e7 },
			{ fixed(1, 2), 0.8e7 },
			{ fixed(1, 1), 3e7 }, // beside the light's disc
		};
		for (const Case &c : cases) {
			SCOPED_TRACE(c.offset);
			DrawnBody *planet = AddAstro(PhysicsObjectType::PLANET, SystemBody::TYPE_PLANET_TERRESTRIAL, c.radius,
				vector3d(1e9, c.offset, 0.0));
			DrawFrame();
			const double r = c.radius.ToDouble() * earth / 1e7, d = c.offset / 1e7;
			const float v = camera->CalcLightVisibility(0, ship);
			EXPECT_NEAR(v, 1.0 - NumericCoverage(d, r), 0.01);
			if (r > 1.0 + d) {
				EXPECT_EQ(v, 0.0f);
			}
			std::vector<ViewCamera::Shadow> shadows;
			camera->CalcShadows(ship, 4, shadows);
			EXPECT_EQ(shadows.size(), d < r + 1.0 ? 1u : 0u);
			Frame::GetFrame(planet->GetFrame())->SetBodies(nullptr, nullptr);
			space->KillBody(planet);
			space->UpdateBodies();
		}

		// A planet behind the body or beyond the star casts nothing; one whose disc is under 1 %
		// of the light's casts nothing even on the axis.
		AddAstro(PhysicsObjectType::PLANET, SystemBody::TYPE_PLANET_TERRESTRIAL, fixed(4, 1), vector3d(-1e9, 0.0, 0.0));
		AddAstro(PhysicsObjectType::PLANET, SystemBody::TYPE_PLANET_TERRESTRIAL, fixed(40, 1), vector3d(2e11, 0.0, 0.0));
		AddAstro(PhysicsObjectType::PLANET, SystemBody::TYPE_PLANET_TERRESTRIAL, fixed(1, 100), vector3d(1e9, 0.0, 0.0));
		DrawFrame();
		EXPECT_EQ(camera->CalcLightVisibility(0, ship), 1.0f);
		// 0.0156 of the light's radius: just above 1 %, it darkens a little.
		AddAstro(PhysicsObjectType::PLANET, SystemBody::TYPE_PLANET_TERRESTRIAL, fixed(1, 40), vector3d(1e9, 0.0, 0.0));
		DrawFrame();
		EXPECT_LT(camera->CalcLightVisibility(0, ship), 1.0f);
	}

	TEST_F(ViewCameraTest, ShadowsLargestFirstUpToTheLimit)
	{
		DrawnBody *ship = Add(PhysicsObjectType::SHIP, vector3d(0.0), 10.0);
		DrawnBody *star = AddAstro(PhysicsObjectType::STAR, SystemBody::TYPE_STAR_G, fixed(1, 1), vector3d(1e11, 0.0, 0.0));
		star->SetPhysRadius(1e9);
		AddAstro(PhysicsObjectType::PLANET, SystemBody::TYPE_PLANET_TERRESTRIAL, fixed(1, 2), vector3d(1e9, 0.0, 0.0));
		AddAstro(PhysicsObjectType::PLANET, SystemBody::TYPE_PLANET_TERRESTRIAL, fixed(2, 1), vector3d(2e9, 1e7, 0.0));
		AddAstro(PhysicsObjectType::PLANET, SystemBody::TYPE_PLANET_TERRESTRIAL, fixed(1, 1), vector3d(3e9, 0.0, 1e7));
		DrawFrame();
		std::vector<ViewCamera::Shadow> all;
		camera->CalcShadows(ship, 8, all);
		ASSERT_EQ(all.size(), 3u);
		for (size_t i = 1; i < all.size(); ++i)
			EXPECT_GE(all[i - 1].occulterRadius / all[i - 1].lightRadius, all[i].occulterRadius / all[i].lightRadius);
		EXPECT_NEAR(all[0].occulterRadius, 2.0f * 6378135.0f / 10.0f, 1.0f); // the 2-earth planet, in ship radii
		std::vector<ViewCamera::Shadow> two;
		camera->CalcShadows(ship, 2, two);
		ASSERT_EQ(two.size(), 2u);
		EXPECT_EQ(two[0].occulterRadius, all[0].occulterRadius);
		EXPECT_EQ(two[1].occulterRadius, all[1].occulterRadius);
		std::vector<ViewCamera::Shadow> none;
		camera->CalcShadows(ship, 0, none);
		EXPECT_TRUE(none.empty());
	}

	TEST_F(ViewCameraTest, AtmosphereDimsLightOnTheGroundNotInOrbit)
	{
		const vector3d planetPos(0.0, 0.0, -1e10);
		DrawnBody *planet = AddAstro(PhysicsObjectType::PLANET, SystemBody::TYPE_PLANET_TERRESTRIAL, fixed(1, 1), planetPos);
		SystemBody *sb = planet->sbody;
		sb->mass = fixed(1, 1);
		sb->averageTemp = 288;
		sb->atmosDensity = fixed(2, 1); // dense enough that the air's share saturates
		sb->SetAtmFromParameters();
		const double radius = sb->GetRadius();
		// The star straight "up" (+y) from the planet's centre.
		AddAstro(PhysicsObjectType::STAR, SystemBody::TYPE_STAR_G, fixed(1, 1), planetPos + vector3d(0.0, 1e11, 0.0));
		DrawnBody *ship = Add(PhysicsObjectType::SHIP, vector3d(0.0), 10.0);
		ship->SetFrame(planet->GetFrame());
		DrawFrame();
		ASSERT_EQ(camera->GetLightSources().size(), 1u);

		struct Case {
			const char *where;
			vector3d pos; // in the planet's frame
			double intensity, ambient; // negative: only compared with the others below
		};
		const double tw = std::sqrt(1.0 - 0.01);
		const Case cases[] = {
			{ "noon", vector3d(0.0, radius, 0.0), 0.8, 0.05 },
			{ "midnight", vector3d(0.0, -radius, 0.0), 0.0, 0.05 },
			{ "twilight", vector3d(tw * radius, 0.1 * radius, 0.0), -1.0, -1.0 },
			{ "orbit", vector3d(0.0, 3.0 * radius, 0.0), 1.0, 0.05 },
		};
		double twilightAmbient = 0.0, twilightIntensity = 0.0;
		for (const Case &c : cases) {
			SCOPED_TRACE(c.where);
			ship->SetPosition(c.pos);
			ship->UpdateInterpTransform(1.0);
			double ambient = 0.0, intensity = 0.0;
			camera->CalcAtmosphereLighting(ship, ambient, intensity);
			if (c.intensity >= 0.0) {
				EXPECT_NEAR(intensity, c.intensity, 1e-6);
				EXPECT_NEAR(ambient, c.ambient, 1e-6);
			} else {
				twilightAmbient = ambient;
				twilightIntensity = intensity;
			}
		}
		// At dusk the sky glows more than at noon while the direct light is faint.
		EXPECT_GT(twilightAmbient, 0.1);
		EXPECT_GT(twilightIntensity, 0.0);
		EXPECT_LT(twilightIntensity, 0.1);

		// Only a model body inside the air is flagged for atmosphere lighting (made large enough
		// to be drawn from this far away).
		ship->SetClipRadius(1e8);
		ship->SetPosition(vector3d(0.0, radius * 1.001, 0.0));
		ship->UpdateInterpTransform(1.0);
		context->BeginFrame();
		camera->Update();
		context->EndFrame();
		int seen = 0;
		for (const auto &a : camera->GetSortedBodies())
			if (a.body == ship) {
				++seen;
				EXPECT_TRUE(a.calcAtmosphereLighting);
			}
		ship->SetPosition(vector3d(0.0, radius * 3.0, 0.0));
		ship->UpdateInterpTransform(1.0);
		context->BeginFrame();
		camera->Update();
		context->EndFrame();
		for (const auto &a : camera->GetSortedBodies())
			if (a.body == ship) {
				++seen;
				EXPECT_FALSE(a.calcAtmosphereLighting);
			}
		EXPECT_EQ(seen, 2);
	}

	TEST_F(ViewCameraTest, LightingHandsTheRendererEclipsedIntensities)
	{
		DrawnBody *ship = Add(PhysicsObjectType::SHIP, vector3d(0.0), 10.0);
		DrawnBody *star = AddAstro(PhysicsObjectType::STAR, SystemBody::TYPE_STAR_G, fixed(1, 1), vector3d(1e11, 0.0, 0.0));
		star->SetPhysRadius(1e9);
		AddAstro(PhysicsObjectType::STAR, SystemBody::TYPE_STAR_B, fixed(1, 1), vector3d(-1e11, 0.0, 0.0));
		// A planet hides half of the first star's disc (edge on its centre, radius 1e7 m there).
		AddAstro(PhysicsObjectType::PLANET, SystemBody::TYPE_PLANET_TERRESTRIAL, fixed(40, 1), vector3d(1e9, 255125400.0, 0.0));
		DrawFrame();
		EXPECT_EQ(renderer.lights, 2u);
		// After the draw: white ambient and the full lights.
		EXPECT_EQ(renderer.ambient, Color(255, 255, 255, 255));
		EXPECT_EQ(renderer.intensities, (std::vector<float> { 1.0f, 1.0f }));

		camera->CalcLighting(ship, false, true);
		ASSERT_EQ(renderer.intensities.size(), 2u);
		EXPECT_NEAR(renderer.intensities[0], 0.5f, 0.02f);
		EXPECT_EQ(renderer.intensities[1], 1.0f);
		EXPECT_EQ(renderer.ambient, Color(12, 12, 12, 255)); // 255 × 0.05, truncated
		camera->PrepareLighting();
		EXPECT_EQ(renderer.ambient, Color(255, 255, 255, 255));
		EXPECT_EQ(renderer.intensities, (std::vector<float> { 1.0f, 1.0f }));
	}

	TEST_F(ViewCameraTest, SkyHidesTheBackgroundByDayInsideTheAir)
	{
		const vector3d planetPos(0.0, 0.0, -1e10);
		DrawnBody *planet = AddAstro(PhysicsObjectType::PLANET, SystemBody::TYPE_PLANET_TERRESTRIAL, fixed(1, 1), planetPos);
		SystemBody *sb = planet->sbody;
		sb->mass = fixed(1, 1);
		sb->averageTemp = 288;
		sb->atmosDensity = fixed(2, 1);
		sb->SetAtmFromParameters();
		const double radius = sb->GetRadius();
		// The planet's rotating frame (not turning here), where a camera on the ground sits.
		const FrameId rot = Frame::CreateFrame(planet->GetFrame(), "rot", Frame::FLAG_ROTATING, 1e9);
		Frame::GetFrame(rot)->SetBodies(sb, planet);
		Frame::GetFrame(rot)->ClearMovement();
		AddAstro(PhysicsObjectType::STAR, SystemBody::TYPE_STAR_G, fixed(1, 1), planetPos + vector3d(0.0, 1e11, 0.0));

		struct Case {
			const char *where;
			FrameId frame;
			vector3d pos;
			float intensity;
		};
		const Case cases[] = {
			{ "noon", rot, vector3d(0.0, radius + 2.0, 0.0), 0.0f }, // daylight hides every star
			{ "midnight", rot, vector3d(0.0, -radius - 2.0, 0.0), 0.7f }, // the air alone dims it
			{ "above the air", rot, vector3d(0.0, 2.0 * radius, 0.0), 1.0f },
			{ "open space", space->GetRootFrame(), vector3d(0.0), 1.0f },
		};
		for (const Case &c : cases) {
			SCOPED_TRACE(c.where);
			context->SetCameraFrame(c.frame);
			context->SetCameraPosition(c.pos);
			DrawFrame();
			EXPECT_NEAR(camera->GetBackgroundIntensity(), c.intensity, 1e-4f);
		}
	}

} // namespace
