// Frames of the game as its own start-up assembles it (the shipped data and scripts, the OpenGL
// renderer), read back pixel by pixel: a new game in the Harbour system looking down at Quay and
// at Breakwater, and the system map of the same game.

#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/StarSystem.h"
#include "game/Game.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "graphics/Renderer.h"
#include "graphics/ScreendumpState.h"
#include "graphics/Screenshot.h"
#include "lua/LuaManager.h"
#include "ship/Player.h"
#include "support/LuaTestState.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "world/Frame.h"
#include "world/Space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <unistd.h>

namespace {
	constexpr int kWidth = 320, kHeight = 240;

	const std::map<std::string, std::string> kOptions = { { "ScrWidth", std::to_string(kWidth) },
		{ "ScrHeight", std::to_string(kHeight) }, { "DisableSound", "1" }, { "StartFullscreen", "0" } };

	double s_clock = 0.0;

	void RunOneFrame()
	{
		s_clock += 1.0 / 60.0;
		Kx::app->RunFrame(1.0f / 60.0f, s_clock);
	}

	// The Harbour system's body of that name.
	SystemPath HarbourBody(const std::string &name)
	{
		RefCountedPtr<Galaxy> galaxy = GalaxyGenerator::Create();
		RefCountedPtr<StarSystem> system = galaxy->GetStarSystemCache()->GetCached(SystemPath(-17, 23, 2, 0));
		for (const auto &b : system->GetBodies())
			if (b->name == name)
				return b->GetPath();
		return SystemPath();
	}

	// The player's ship turned to look straight down at the centre of its frame (the body it
	// circles), its forward axis (-z) towards it.
	void LookDown()
	{
		Player *ship = Kx::game->GetPlayerShip();
		const vector3d z = ship->GetPosition().Normalized();
		const vector3d helper = std::abs(z.y) < 0.9 ? vector3d(0.0, 1.0, 0.0) : vector3d(1.0, 0.0, 0.0);
		const vector3d x = helper.Cross(z).Normalized();
		const vector3d y = z.Cross(x);
		ship->SetOrient(matrix3x3d::FromVectors(x, y, z));
		ship->SetAngVelocity(vector3d(0.0));
		ship->UpdateInterpTransform(1.0);
	}

	// The player's ship moved over the day side of the body it circles, at rest, a little off
	// the line to the star, at distance times its starting distance from the centre.
	void PlaceOnDaySide(double distance)
	{
		Player *ship = Kx::game->GetPlayerShip();
		const Body *star = Kx::game->GetSpace()->FindBodyForPath(SystemPath(-17, 23, 2, 0, 0));
		if (!star)
			return;
		const vector3d toStar = star->GetPositionRelTo(ship->GetFrame()).Normalized();
		const vector3d side = toStar.Cross(vector3d(0.0, 1.0, 0.0)).Normalized();
		ship->SetPosition((toStar + side * 0.3).Normalized() * ship->GetPosition().Length() * distance);
		ship->SetVelocity(vector3d(0.0));
	}

	struct Counts {
		int sea = 0, lit = 0, orbit = 0, label = 0;
		int bands = 0; // turns between light and dark down the middle column
	};

	Counts Count(const Graphics::ScreendumpState &sd)
	{
		Counts c;
		auto at = [&](int x, int y) {
			const uint8_t *p = sd.pixels.get() + size_t(y) * sd.stride + size_t(x) * size_t(sd.bpp);
			return std::array<int, 3> { p[0], p[1], p[2] };
		};
		for (int y = 0; y < sd.height; ++y)
			for (int x = 0; x < sd.width; ++x) {
				const auto p = at(x, y);
				if (p[0] + p[1] + p[2] > 60)
					++c.lit;
				// Open water: blue to turquoise, far above red.
				if (p[2] > p[0] + 40 && p[1] > p[0] + 40)
					++c.sea;
				if (p[1] > 120 && p[1] > p[0] + 60 && p[1] > p[2] + 60)
					++c.orbit;
				// The map's labels are pale gold (250, 215, 80): no star of the sky behind is that
				// short of blue (the starfield's channels are never below 0.6 of the brightest).
				if (p[0] > 220 && p[1] > 170 && p[2] < 110)
					++c.label;
			}
		// Turns between light and dark of at least 12 levels of luminance each, down the middle
		// column of the lit disc round the screen's centre (the stars of the sky stay out).
		auto luminance = [&](int y) {
			const auto p = at(sd.width / 2, y);
			return p[0] * 3 + p[1] * 6 + p[2]; // ten times the luminance
		};
		int top = sd.height / 2, bottom = sd.height / 2;
		while (top > 0 && luminance(top - 1) >= 300)
			--top;
		while (bottom < sd.height - 1 && luminance(bottom + 1) >= 300)
			++bottom;
		int direction = 0, extreme = luminance(top);
		for (int y = top; y <= bottom && luminance(sd.height / 2) >= 300; ++y) {
			const int v = luminance(y);
			if ((direction >= 0 && v > extreme) || (direction <= 0 && v < extreme)) {
				if (direction == 0)
					direction = v > extreme ? 1 : -1;
				extreme = v;
			} else if (std::abs(v - extreme) >= 120) {
				++c.bands;
				direction = v > extreme ? 1 : -1;
				extreme = v;
			}
		}
		return c;
	}

	Counts Shot(const std::string &name)
	{
		Graphics::ScreendumpState sd;
		if (!Kx::renderer->Screendump(sd) || !sd.pixels)
			return Counts();
		Graphics::WriteScreenshot(sd, (name + ".png").c_str());
		return Count(sd);
	}
} // namespace

// The run itself, in a process of its own: start-up, the main menu, a new game at the body named
// by KX_FRAMES_BODY (as a script starts one), frames looking down at it, then the system map.
TEST(GameFramesGL, DISABLED_Child)
{
	const std::string body = std::getenv("KX_FRAMES_BODY") ? std::getenv("KX_FRAMES_BODY") : "Quay";
	const int seconds = std::getenv("KX_FRAMES_SECONDS") ? std::atoi(std::getenv("KX_FRAMES_SECONDS")) : 3;
	const double distance = std::getenv("KX_FRAMES_DISTANCE") ? std::atof(std::getenv("KX_FRAMES_DISTANCE")) : 1.0;
	Kx::Init(kOptions, false);
	Kx::app->SetRunning(true);
	for (int i = 0; i < 2000 && Kx::app->GetActiveLifecycle() != Kx::app->GetMainMenu(); ++i)
		RunOneFrame();
	const SystemPath path = HarbourBody(body);
	Kx::StartGame(new Game(path, 0.0, "kanara"));
	for (int i = 0; i < 10 && Kx::app->GetActiveLifecycle() != Kx::app->GetGameLoop(); ++i)
		RunOneFrame();
	PlaceOnDaySide(distance);
	// The frames are of the world: the HUD's panel would cover the top of the disc in this small
	// window.
	const std::string hudOff = LuaEval(Lua::manager->GetLuaState(), "require('KxGui').handlers.game = function() end");
	if (!hudOff.empty())
		std::printf("hud: %s\n", hudOff.c_str());
	for (int i = 0; i < seconds * 60; ++i) {
		LookDown();
		RunOneFrame();
	}
	const Counts world = Shot("frames-" + body);
	std::printf("world %s: lit %d sea %d bands %d\n", body.c_str(), world.lit, world.sea, world.bands);

	// The map's frame is of its orbits and labels: the planner's window would cover much of this
	// small window.
	const std::string plannerOff = LuaEval(Lua::manager->GetLuaState(), "require('kxgui.views.planner').Draw = function() end");
	if (!plannerOff.empty())
		std::printf("planner: %s\n", plannerOff.c_str());
	Kx::SetView(Kx::game->GetViews()->Get(GameViews::Index::System));
	for (int i = 0; i < 30; ++i)
		RunOneFrame();
	const Counts map = Shot("frames-map");
	std::printf("map: orbit %d label %d\n", map.orbit, map.label);
	std::fflush(stdout);
	std::_Exit(0);
}

namespace {
	std::string RunChild(const std::string &body, int seconds, const std::string &home, double distance = 1.0)
	{
		TestSupport::ProcessOptions options;
		options.env["HOME"] = home;
		options.env["XDG_DATA_HOME"] = home + "/share";
		options.env["XDG_CONFIG_HOME"] = home + "/config";
		options.env["KESTRIX_NO_MESSAGEBOX"] = "1";
		options.env["KESTRIX_LOCAL_DATA_ONLY"] = "1";
		options.env["KX_FRAMES_BODY"] = body;
		options.env["KX_FRAMES_SECONDS"] = std::to_string(seconds);
		options.env["KX_FRAMES_DISTANCE"] = std::to_string(distance);
		options.workingDir = KX_SOURCE_DIR;
		char self[4096];
		const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
		self[n > 0 ? n : 0] = 0;
		const TestSupport::ProcessResult r =
			TestSupport::RunProcess({ self, "--gtest_also_run_disabled_tests", "--gtest_filter=GameFramesGL.DISABLED_Child" }, options);
		EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
		return r.out;
	}

	// What the child reported: "world <body>: lit L sea S" and "map: orbit O label B".
	struct Report {
		int lit = -1, sea = -1, bands = -1, orbit = -1, label = -1;
	};

	Report Parse(const std::string &out)
	{
		Report r;
		char name[64] = {};
		const size_t world = out.find("world ");
		if (world != std::string::npos)
			std::sscanf(out.c_str() + world, "world %63[^:]: lit %d sea %d bands %d", name, &r.lit, &r.sea, &r.bands);
		const size_t map = out.find("map: orbit ");
		if (map != std::string::npos)
			std::sscanf(out.c_str() + map, "map: orbit %d label %d", &r.orbit, &r.label);
		return r;
	}
} // namespace

// Quay, an ocean world, seen from its orbit over the day side: open water over much of the view.
// Its system map: the orbits drawn in their colour over the dark sky, the bodies labelled.
TEST(GameFramesGL, QuayShowsItsSeaAndTheSystemMapItsOrbitsAndLabels)
{
	TestSupport::TempDir home;
	const std::string out = RunChild("Quay", 3, home.Path());
	const int pixels = kWidth * kHeight;
	const Report r = Parse(out);
	EXPECT_GT(r.lit, pixels / 2) << out;
	EXPECT_GT(r.sea, pixels / 5) << out;
	EXPECT_GT(r.orbit, 150) << out;
	EXPECT_GT(r.label, 30) << out;
}

// Breakwater, a ringed gas giant, seen whole from the day side after eleven seconds in view: its
// disc shows many bands of light and dark from pole to pole (its kind's ramp of a few faint steps
// left about half as many, too faint to tell at a glance).
TEST(GameFramesGL, BreakwaterShowsItsBandsAfterTenSeconds)
{
	TestSupport::TempDir home;
	const std::string out = RunChild("Breakwater", 11, home.Path(), 3.5);
	EXPECT_GE(Parse(out).bands, 12) << out;
}
