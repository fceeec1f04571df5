// Planets and stars drawn by the OpenGL renderer with their own shaders, read back pixel by pixel.

#include "support/GLFixture.h"
#include "support/WaitUntil.h"

#include "GeoSphereTestSupport.h"
#include "graphics/Light.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "terrain/GeoSphere.h"
#include "terrain/TerrainGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace SphereTest;

namespace {
	constexpr float kRadius = 1000.0f; // eye space in metres, the body 1 km across
	constexpr double kDistance = 2.0; // camera distance in body radii
	constexpr float kFov = 60.0f;

	// Ready to draw: roots received and meshes on their way.
	class GLEnv {
	public:
		GLEnv() :
			r(GLTest::GetRenderer())
		{
			graph.SetWorkerThreads(2);
			DetailSettings::Process().planets = 1;
			SphereServices::Get().jobQueue.Fill("test", graph.GetJobQueue());
			BaseSphere::Init(r);
		}
		~GLEnv()
		{
			BaseSphere::Uninit();
			SphereServices::Get().jobQueue.Clear();
			r->SetLights(0, nullptr);
		}
		bool Run(GeoSphere &sphere)
		{
			return TestSupport::WaitUntil([&] { return sphere.GetInitStage() == GeoSphere::InitStage::Running; },
				[&] {
					GeoSphere::UpdateAll();
					graph.GetJobQueue()->FinishJobs();
				});
		}
		// With the light, if any, set for this frame (light data lives in the frame's buffers).
		Graphics::ScreendumpState Draw(GeoSphere &sphere, const Graphics::Light *light = nullptr, double distance = kDistance)
		{
			r->SetRenderTarget(nullptr);
			r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
			r->BeginFrame();
			r->ClearScreen(Color(0, 0, 0, 255), true);
			r->SetPerspectiveProjection(kFov, float(GLTest::WIDTH) / float(GLTest::HEIGHT), 10.0f, 100000.0f);
			r->SetAmbientColor(Color::BLACK);
			r->SetLights(light ? 1 : 0, light);
			sphere.Render(r, matrix4x4d::ScaleMatrix(kRadius), vector3d(0.0, 0.0, distance), kRadius, std::vector<CameraShadow>());
			Graphics::ScreendumpState sd;
			r->Screendump(sd);
			GLTest::FinishFrame(r);
			return sd;
		}
		Graphics::RendererOGL *r;
		TaskGraph graph;
	};

	int Brightest(const std::array<int, 3> &p) { return std::max({ p[0], p[1], p[2] }); }

	// Pixels from the screen centre to the disc's edge, on the middle row.
	double ProjectedRadius()
	{
		const double angle = std::asin(1.0 / kDistance);
		return std::tan(angle) / std::tan(kFov * M_PI / 360.0) * GLTest::HEIGHT / 2.0;
	}
} // namespace

// Lit from the right: the right half of the disc is bright, the left half near black; the sky
// shell glows just past the limb on the lit side and nothing lies beyond it.
TEST(GeoSphereGL, PlanetDiscLitOnOneSideWithItsSkyPastTheLimb)
{
	GLEnv env;
	auto body = TerrainTest::MakePlanet(0x51u);
	body->mass = fixed(1, 5);
	body->averageTemp = 600; // a thick shell that shows at this size
	body->atmosDensity = fixed(5, 1);
	body->atmosColor = Color(90, 140, 255, 255);
	GeoSphere sphere(body.get(), RefCountedPtr<Terrain>(new TerrainGenerator<TerrainHeightHillsNormal, TerrainColorEarthLike>(body.get())));
	ASSERT_TRUE(env.Run(sphere));
	const Graphics::Light sun(Graphics::Light::LIGHT_DIRECTIONAL, vector3f(1.0f, 0.0f, 0.0f), Color::WHITE, Color::WHITE);
	env.Draw(sphere, &sun); // the first draw builds the meshes
	const Graphics::ScreendumpState sd = env.Draw(sphere, &sun);
	ASSERT_TRUE(sd.pixels);

	const int cx = GLTest::WIDTH / 2, cy = GLTest::HEIGHT / 2;
	const double radius = ProjectedRadius();
	ASSERT_GT(radius, 20.0);
	// Lit from the side, the terminator runs down the middle: bright toward the right limb, only
	// the faint ambient light on the left half.
	const int day = Brightest(GLTest::PixelAt(sd, cx + int(radius * 0.8), cy));
	const int night = Brightest(GLTest::PixelAt(sd, cx - int(radius * 0.5), cy));
	EXPECT_GT(day, 35);
	EXPECT_LT(night, 8);
	EXPECT_GT(day, 5 * std::max(night, 1));
	// The dark side still covers the disc out to its projected radius, and nothing lies beyond.
	int left = 0;
	for (int x = cx; x >= 0 && GLTest::PixelAt(sd, x, cy) != GLTest::RGB(0, 0, 0); --x)
		left = cx - x;
	EXPECT_NEAR(left, radius, 1.5);
	// The sky: blue just past the lit limb (the pixel whose centre lies half a pixel outside the
	// disc), nothing a few pixels further out.
	const auto sky = GLTest::PixelAt(sd, cx + int(radius), cy);
	EXPECT_GT(sky[2], 60);
	EXPECT_GT(sky[2], sky[0]);
	EXPECT_LT(Brightest(GLTest::PixelAt(sd, cx + int(radius) + 5, cy)), 3);
	EXPECT_EQ(Brightest(GLTest::PixelAt(sd, 1, 1)), 0);
}

// The sphere says when its patches are as deep as the camera it was last drawn with asks: not
// before its level-of-detail update has seen a camera, not while splits are on their way, not
// after a nearer camera drew it; and drawn once it says so, the picture no longer changes.
TEST(GeoSphereGL, DetailCompleteForTheLastDrawnCamera)
{
	GLEnv env;
	auto body = TerrainTest::MakePlanet(0x51u);
	GeoSphere sphere(body.get(), RefCountedPtr<Terrain>(new TerrainGenerator<TerrainHeightHillsNormal, TerrainColorEarthLike>(body.get())));
	ASSERT_TRUE(env.Run(sphere));
	EXPECT_FALSE(sphere.IsDetailComplete()) << "no camera has drawn it";
	const Graphics::Light sun(Graphics::Light::LIGHT_DIRECTIONAL, vector3f(0.0f, 0.0f, 1.0f), Color::WHITE, Color::WHITE);
	int updates = 0;
	auto settle = [&](double distance) {
		updates = 0;
		return TestSupport::WaitUntil([&] { return sphere.IsDetailComplete(); },
			[&] {
				env.Draw(sphere, &sun, distance);
				GeoSphere::UpdateAll();
				++updates;
				env.graph.GetJobQueue()->FinishJobs();
			});
	};
	ASSERT_TRUE(settle(kDistance));
	EXPECT_GT(updates, 1) << "the patches split before they were complete";
	const Graphics::ScreendumpState a = env.Draw(sphere, &sun);
	GeoSphere::UpdateAll();
	const Graphics::ScreendumpState b = env.Draw(sphere, &sun);
	ASSERT_TRUE(a.pixels && b.pixels);
	EXPECT_TRUE(sphere.IsDetailComplete());
	EXPECT_EQ(0, std::memcmp(a.pixels.get(), b.pixels.get(), size_t(a.stride) * size_t(a.height))) << "complete, the picture stays";

	env.Draw(sphere, &sun, 1.05);
	EXPECT_FALSE(sphere.IsDetailComplete()) << "a nearer camera asks for more";
	ASSERT_TRUE(settle(1.05));
	EXPECT_GT(updates, 1);
}

// The detail textures repeat once per deepest patch; seen from far enough that a repeat spans
// only a few pixels they would tile the land with a regular hatching. There they give their mean
// grey: the disc looks as it does with plain grey detail textures.
TEST(GeoSphereGL, DetailTooSmallToDrawLeavesNoPattern)
{
	GLEnv env;
	auto body = TerrainTest::MakePlanet(0x51u);
	GeoSphere sphere(body.get(), RefCountedPtr<Terrain>(new TerrainGenerator<TerrainHeightHillsNormal, TerrainColorEarthLike>(body.get())));
	ASSERT_TRUE(env.Run(sphere));
	const Graphics::Light sun(Graphics::Light::LIGHT_DIRECTIONAL, vector3f(0.0f, 0.0f, 1.0f), Color::WHITE, Color::WHITE);
	env.Draw(sphere, &sun); // the first draw builds the meshes and loads the detail textures
	const Graphics::ScreendumpState detailed = env.Draw(sphere, &sun);
	ASSERT_TRUE(detailed.pixels);

	const Graphics::TextureDescriptor desc(Graphics::RGBA_8888, vector3f(1.0f, 1.0f, 0.0f), vector2f(1.0f, 1.0f),
		Graphics::LINEAR_REPEAT, false, false, false, 0, Graphics::TEXTURE_2D);
	RefCountedPtr<Graphics::Texture> grey(env.r->CreateTexture(desc));
	const uint8_t texel[4] = { 128, 128, 128, 255 };
	grey->Update(texel, vector2f(1.0f, 1.0f), Graphics::RGBA_8888);
	Graphics::Material *surface = sphere.GetSurfaceMaterial();
	ASSERT_NE(surface, nullptr);
	surface->SetTexture(Hash("texture0"), grey.Get());
	surface->SetTexture(Hash("texture1"), grey.Get());
	const Graphics::ScreendumpState plain = env.Draw(sphere, &sun);
	ASSERT_TRUE(plain.pixels);

	int lit = 0, apart = 0;
	for (int y = 0; y < GLTest::HEIGHT; ++y)
		for (int x = 0; x < GLTest::WIDTH; ++x) {
			const auto a = GLTest::PixelAt(detailed, x, y), b = GLTest::PixelAt(plain, x, y);
			lit += Brightest(b) > 20;
			for (int c = 0; c < 3; ++c)
				apart += std::abs(a[size_t(c)] - b[size_t(c)]) > 2;
		}
	EXPECT_GT(lit, 500) << "the disc is drawn and lit";
	EXPECT_EQ(apart, 0);
}

// A star shines with its own colour and needs no light.
TEST(GeoSphereGL, StarIsBrightWithoutLights)
{
	GLEnv env;
	auto body = std::make_unique<SystemBody>(SystemPath(0, 0, 0, 0, 0), nullptr);
	body->name = "Test Star";
	body->type = SystemBodyType::TYPE_STAR_G;
	body->seed = 7;
	body->radius = fixed(1, 1);
	body->mass = fixed(1, 1);
	body->tempColor = Color(255, 230, 180, 255);
	GeoSphere sphere(body.get(), RefCountedPtr<Terrain>(new TerrainGenerator<TerrainHeightFlat, TerrainColorStarG>(body.get())));
	ASSERT_TRUE(env.Run(sphere));
	env.Draw(sphere);
	const Graphics::ScreendumpState sd = env.Draw(sphere);
	ASSERT_TRUE(sd.pixels);
	const int cx = GLTest::WIDTH / 2, cy = GLTest::HEIGHT / 2;
	const double radius = ProjectedRadius();
	for (int dx : { -int(radius * 0.7), 0, int(radius * 0.7) }) {
		const auto p = GLTest::PixelAt(sd, cx + dx, cy);
		EXPECT_GT(p[0], 200) << dx;
		EXPECT_GT(p[1], 180) << dx;
		EXPECT_GE(p[0], p[2]) << dx; // its own warm colour
	}
	EXPECT_EQ(Brightest(GLTest::PixelAt(sd, cx + int(radius) + 3, cy)), 0);
}
