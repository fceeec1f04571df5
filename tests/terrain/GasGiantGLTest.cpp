// Gas giants on the OpenGL renderer: the cube faces made on each road, read back texel by texel,
// and the drawn disc.

#include "support/GLFixture.h"

#include "GasGiantTestSupport.h"
#include "graphics/Light.h"
#include "graphics/Texture.h"
#include "terrain/TerrainColorFractal.h"
#include "terrain/TerrainGenerator.h"

#include <GL/glew.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>

using namespace GasGiantTest;

namespace {
	constexpr float kRadius = 1000.0f; // eye space in metres
	constexpr double kDistance = 2.0; // camera distance in body radii
	constexpr float kFov = 60.0f;

	using Uranus = TerrainGenerator<TerrainHeightFlat, TerrainColorGGUranus>;

	// The class started on the GL renderer at detail level 0 (faces of 64 on the CPU road, 128 on
	// the GPU road), both job queues run on this thread.
	class GLEnv {
	public:
		explicit GLEnv(bool gpu) :
			r(GLTest::GetRenderer())
		{
			DetailSettings::Process().planets = 0;
			config.SetInt("", "EnableGPUJobs", gpu ? 1 : 0);
			SphereServices::Get().jobQueue.Fill("test", &background);
			SphereServices::Get().syncJobQueue.Fill("test", &mainThread);
			SphereServices::Get().config.Fill("test", &config);
			IniConfig ini;
			ini.ReadFromText("texture_size_0=64,128,4\ntexture_size_1=64,128,4\ntexture_size_2=64,128,4\n"
							 "texture_size_3=64,128,4\ntexture_size_4=64,128,4\n");
			GasGiant::Init(r);
			GasGiant::ApplySettings(ini);
			GasGiant::CreateRenderTarget(128, 128);
		}
		~GLEnv()
		{
			GasGiant::Uninit();
			GasGiant::ResetSettings();
			SphereServices::Get().jobQueue.Clear();
			SphereServices::Get().syncJobQueue.Clear();
			SphereServices::Get().config.Clear();
			DetailSettings::Process().planets = 1;
			r->SetLights(0, nullptr);
		}
		void Pump()
		{
			r->BeginFrame();
			background.RunJobs(1000);
			background.FinishJobs();
			mainThread.RunJobs(1000);
			mainThread.FinishJobs();
			GLTest::FinishFrame(r);
		}
		Graphics::ScreendumpState Draw(GasGiant &gg)
		{
			r->SetRenderTarget(nullptr);
			r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
			r->BeginFrame();
			r->ClearScreen(Color(0, 0, 0, 255), true);
			r->SetPerspectiveProjection(kFov, float(GLTest::WIDTH) / float(GLTest::HEIGHT), 10.0f, 100000.0f);
			r->SetAmbientColor(Color::BLACK);
			// The lights' block lives in the frame's uniform buffer: set for each frame.
			if (light)
				r->SetLights(1, light);
			gg.Render(r, matrix4x4d::ScaleMatrix(kRadius), vector3d(0.0, 0.0, kDistance), kRadius, std::vector<CameraShadow>());
			Graphics::ScreendumpState sd;
			r->Screendump(sd);
			GLTest::FinishFrame(r);
			return sd;
		}

		Graphics::RendererOGL *r;
		IniConfig config;
		SyncJobQueue background;
		SyncJobQueue mainThread;
		const Graphics::Light *light = nullptr;
	};

	std::vector<uint8_t> ReadFace(Graphics::Texture *tex, int face, int n)
	{
		std::vector<uint8_t> out(size_t(n) * size_t(n) * 4, 0);
		tex->Bind();
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glGetTexImage(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
		tex->Unbind();
		return out;
	}

	// The colours of a ramp image, as RGB triples.
	std::set<std::array<int, 3>> RampColours(const char *file)
	{
		std::set<std::array<int, 3>> colours;
		SDL_Surface *raw = IMG_Load((std::string(KX_SOURCE_DIR) + "/data/" + file).c_str());
		if (!raw)
			return colours;
		SDL_Surface *s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0);
		SDL_FreeSurface(raw);
		for (int y = 0; y < s->h; ++y)
			for (int x = 0; x < s->w; ++x) {
				const uint8_t *p = static_cast<const uint8_t *>(s->pixels) + y * s->pitch + x * 4;
				colours.insert({ p[0], p[1], p[2] });
			}
		SDL_FreeSurface(s);
		return colours;
	}

	int Brightest(const std::array<int, 3> &p) { return std::max({ p[0], p[1], p[2] }); }
} // namespace

TEST(GasGiantGL, CpuFacesHoldTheColourFractalsTexels)
{
	GLEnv env(false);
	auto body = MakeGasGiantBody(0x1234);
	RefCountedPtr<Terrain> terrain(new Uranus(body.get()));
	ASSERT_STREQ(terrain->GetColorFractalName(), "GGUranus");
	GasGiant gg(body.get(), terrain);
	gg.BuildFirstPatches();
	env.Pump();
	ASSERT_NE(gg.GetSurfaceTexture(), nullptr);

	const int n = 64;
	std::vector<uint8_t> expected(size_t(n) * n * 4);
	std::set<std::array<int, 3>> distinct;
	for (int f = 0; f < 6; ++f) {
		GasGiantJobs::FillFace(*terrain, GasGiantJobs::s_patchFaces[f], n, expected.data());
		const std::vector<uint8_t> back = ReadFace(gg.GetSurfaceTexture(), f, n);
		EXPECT_EQ(back, expected) << "face " << f;
		for (size_t i = 0; i < back.size(); i += 4)
			distinct.insert({ back[i], back[i + 1], back[i + 2] });
	}
	// Bands, not a flat colour.
	EXPECT_GT(distinct.size(), 20u);
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GasGiantGL, GpuFacesHoldTheRampsColours)
{
	GLEnv env(true);
	const std::set<std::array<int, 3>> ramp = RampColours("textures/gasgiants/uranusramp.png");
	ASSERT_GT(ramp.size(), 10u);
	auto sol = std::make_unique<SystemBody>(SystemPath(0, 0, 0, 0, 0), nullptr);
	sol->name = "Sol"; // keeps the ramp's own hue
	auto body = MakeGasGiantBody(0x4321);
	body->SetParent(sol.get());
	RefCountedPtr<Terrain> terrain(new Uranus(body.get()));
	GasGiant gg(body.get(), terrain);
	gg.BuildFirstPatches();
	ASSERT_TRUE(gg.HasGpuJobRequest());
	env.Pump();
	ASSERT_NE(gg.GetSurfaceTexture(), nullptr);

	const int n = 128;
	for (int f = 0; f < 6; ++f) {
		const std::vector<uint8_t> back = ReadFace(gg.GetSurfaceTexture(), f, n);
		std::set<std::array<int, 3>> seen;
		int outside = 0;
		for (size_t i = 0; i < back.size(); i += 4) {
			const std::array<int, 3> c { back[i], back[i + 1], back[i + 2] };
			seen.insert(c);
			outside += ramp.count(c) == 0;
		}
		EXPECT_EQ(outside, 0) << "face " << f;
		EXPECT_GT(seen.size(), 3u) << "face " << f; // drawn over the whole face, not one clear colour
	}
	// The poles lie at the ends of the ramp, the equator in its middle: the +y face (2) and the
	// -y face (3) differ.
	const std::vector<uint8_t> top = ReadFace(gg.GetSurfaceTexture(), 2, n);
	const std::vector<uint8_t> bottom = ReadFace(gg.GetSurfaceTexture(), 3, n);
	EXPECT_NE(top, bottom);
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The shader reads its kind's ramp by latitude: down a side face, from high northern to high
// southern latitudes, every kind shows many bands of light and dark, not a flat colour.
TEST(GasGiantGL, GpuFacesOfEveryKindShowBands)
{
	GLEnv env(true);
	auto sol = std::make_unique<SystemBody>(SystemPath(0, 0, 0, 0, 0), nullptr);
	sol->name = "Sol"; // keeps the ramps' own hues
	const struct {
		const char *name;
		std::function<Terrain *(const SystemBody *)> make;
	} kinds[] = {
		{ "GGJupiter", [](const SystemBody *b) { return new TerrainGenerator<TerrainHeightFlat, TerrainColorGGJupiter>(b); } },
		{ "GGSaturn", [](const SystemBody *b) { return new TerrainGenerator<TerrainHeightFlat, TerrainColorGGSaturn>(b); } },
		{ "GGSaturn2", [](const SystemBody *b) { return new TerrainGenerator<TerrainHeightFlat, TerrainColorGGSaturn2>(b); } },
		{ "GGNeptune", [](const SystemBody *b) { return new TerrainGenerator<TerrainHeightFlat, TerrainColorGGNeptune>(b); } },
		{ "GGNeptune2", [](const SystemBody *b) { return new TerrainGenerator<TerrainHeightFlat, TerrainColorGGNeptune2>(b); } },
		{ "GGUranus", [](const SystemBody *b) { return new TerrainGenerator<TerrainHeightFlat, TerrainColorGGUranus>(b); } },
	};
	const int n = 128;
	for (const auto &kind : kinds) {
		SCOPED_TRACE(kind.name);
		auto body = MakeGasGiantBody(0x4321);
		body->SetParent(sol.get());
		GasGiant gg(body.get(), RefCountedPtr<Terrain>(kind.make(body.get())));
		gg.BuildFirstPatches();
		env.Pump();
		ASSERT_NE(gg.GetSurfaceTexture(), nullptr);
		const std::vector<uint8_t> face = ReadFace(gg.GetSurfaceTexture(), 0, n);
		// The face's middle column and middle row: the one across the latitudes has the bands.
		int best = 0;
		for (bool column : { true, false }) {
			std::vector<int> line;
			for (int i = 0; i < n; ++i) {
				const size_t at = 4 * (column ? size_t(i) * n + n / 2 : size_t(n / 2) * n + size_t(i));
				line.push_back(face[at] * 3 + face[at + 1] * 6 + face[at + 2]); // ten times the luminance
			}
			// Turns between light and dark of at least 12 levels each.
			int swings = 0, direction = 0, extreme = line[0];
			for (int v : line) {
				if (direction >= 0 && v > extreme) {
					extreme = v;
					direction = 1;
				} else if (direction <= 0 && v < extreme) {
					extreme = v;
					direction = -1;
				} else if (std::abs(v - extreme) >= 120) {
					++swings;
					direction = -direction;
					extreme = v;
				}
			}
			best = std::max(best, swings);
		}
		EXPECT_GE(best, 6);
	}
}

// Lit from the camera's side, the disc is bright out to its projected radius and dark beyond.
TEST(GasGiantGL, DiscIsDrawnAtItsProjectedRadius)
{
	for (bool gpu : { false, true }) {
		GLEnv env(gpu);
		auto body = MakeGasGiantBody(0x77);
		GasGiant gg(body.get(), RefCountedPtr<Terrain>(new Uranus(body.get())));
		const Graphics::Light sun(Graphics::Light::LIGHT_DIRECTIONAL, vector3f(0.0f, 0.0f, 1.0f), Color::WHITE, Color::WHITE);
		env.light = &sun;
		env.Draw(gg); // the first draw starts the texture
		env.Pump();
		ASSERT_NE(gg.GetSurfaceTexture(), nullptr) << gpu;
		const Graphics::ScreendumpState sd = env.Draw(gg);
		ASSERT_TRUE(sd.pixels);

		const int cx = GLTest::WIDTH / 2, cy = GLTest::HEIGHT / 2;
		const double radius = std::tan(std::asin(1.0 / kDistance)) / std::tan(kFov * M_PI / 360.0) * GLTest::HEIGHT / 2.0;
		ASSERT_GT(radius, 10.0);
		EXPECT_GT(Brightest(GLTest::PixelAt(sd, cx, cy)), 60) << gpu;
		int litRow = 0, litColumn = 0;
		for (int x = 0; x < GLTest::WIDTH; ++x)
			litRow += Brightest(GLTest::PixelAt(sd, x, cy)) > 20;
		for (int y = 0; y < GLTest::HEIGHT; ++y)
			litColumn += Brightest(GLTest::PixelAt(sd, cx, y)) > 20;
		EXPECT_NEAR(litRow, 2.0 * radius, 3.0) << gpu;
		EXPECT_NEAR(litColumn, 2.0 * radius, 3.0) << gpu;
		EXPECT_EQ(Brightest(GLTest::PixelAt(sd, 1, 1)), 0) << gpu;
		// The colour is the texture's: Uranus is blue-green, never red above green.
		const auto centre = GLTest::PixelAt(sd, cx, cy);
		EXPECT_GT(centre[1], centre[0]) << gpu;
	}
}
