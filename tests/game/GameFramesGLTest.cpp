// Frames of the game as its own start-up assembles it (the shipped data and scripts, the OpenGL
// renderer), read back pixel by pixel: a new game in the Harbour system looking down at Quay and
// at Breakwater, and the system map of the same game.

#include "core/TaskGraph.h"
#include "core/TaskGraphJobQueueImpl.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/StarSystem.h"
#include "game/Game.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "KxGameChild.h"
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
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {
	constexpr int kWidth = 320, kHeight = 240;

	const std::map<std::string, std::string> kOptions = { { "ScrWidth", std::to_string(kWidth) },
		{ "ScrHeight", std::to_string(kHeight) }, { "DisableSound", "1" }, { "StartFullscreen", "0" } };

	double s_clock = 0.0;
	// The most background jobs (terrain and the like) that any frame so far ended with ordered and
	// not yet delivered.
	size_t s_mostPending = 0;

	void RunOneFrame()
	{
		s_clock += 1.0 / 60.0;
		Kx::app->RunFrame(1.0f / 60.0f, s_clock);
		s_mostPending = std::max(s_mostPending, Kx::app->GetTaskGraph()->GetJobQueue()->GetNumInFlight());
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

	// What a frame shows, each figure measuring one subject so that a frame without that subject
	// falls short of it (a starfield, another world's surface, the map).
	struct Counts {
		int bright = 0; // luminance of at least 50 of 255: the day side's surface fills most of the view
		int sea = 0; // open water: blue to turquoise, far above red
		int orbit = 0; // thin lines of the map's orbit colour against the dark sky
		int label = 0; // the map's pale gold labels
		int discRows = 0; // rows of the lit disc at the middle that the band figures were taken over
		int across = 0; // agreement (percent) of the left and right halves' light and dark down the disc
		int ratio = 0; // light and dark from row to row over that within a row (percent)
		int bands = 0; // turns between light and dark down the middle of the disc
		int pending = -1; // the most background jobs that a frame up to this one ended with undelivered
	};

	int Luminance(const uint8_t *p) { return p[0] * 3 + p[1] * 6 + p[2]; } // ten times the luminance

	// The map draws orbits in (90, 204, 10), faded along their length: that hue, and no surface of
	// Quay or Breakwater has it.
	bool OrbitHue(const uint8_t *p)
	{
		return p[1] > 80 && std::abs(p[0] * 100 - p[1] * 44) < p[1] * 15 && p[2] * 5 < p[1];
	}

	Counts Count(const Graphics::ScreendumpState &sd)
	{
		Counts c;
		auto at = [&](int x, int y) { return sd.pixels.get() + size_t(y) * sd.stride + size_t(x) * size_t(sd.bpp); };
		auto lum = [&](int x, int y) { return Luminance(at(x, y)); };
		constexpr int kDark = 250, kReach = 3;
		for (int y = 0; y < sd.height; ++y)
			for (int x = 0; x < sd.width; ++x) {
				const uint8_t *p = at(x, y);
				if (Luminance(p) >= 500)
					++c.bright;
				if (p[2] > p[0] + 40 && p[1] > p[0] + 40)
					++c.sea;
				// A line pixel has the dark sky a few pixels off on both sides, across or up and down.
				const bool inside = x >= kReach && y >= kReach && x + kReach < sd.width && y + kReach < sd.height;
				if (inside && OrbitHue(p) &&
					((lum(x - kReach, y) < kDark && lum(x + kReach, y) < kDark) ||
						(lum(x, y - kReach) < kDark && lum(x, y + kReach) < kDark)))
					++c.orbit;
				// No star of the sky behind is that short of blue (the starfield's channels are never
				// below 0.6 of the brightest).
				if (p[0] > 220 && p[1] > 170 && p[2] < 110)
					++c.label;
			}

		// Bands run across a disc: over its inner rows (the lit run down the middle column, less a
		// fifth at each end), the light and dark of each row, less that of the rows round it, is
		// the same on the left and on the right, and changes more from row to row than along a row.
		// A world's weather and ground change as much along a row as down it.
		const int cx = sd.width / 2, cy = sd.height / 2;
		if (lum(cx, cy) < 300 || cx < 21)
			return c;
		int top = cy, bottom = cy;
		while (top > 0 && lum(cx, top - 1) >= 300)
			--top;
		while (bottom < sd.height - 1 && lum(cx, bottom + 1) >= 300)
			++bottom;
		const int margin = (bottom - top) / 5;
		top += margin;
		bottom -= margin;
		c.discRows = bottom - top + 1;
		if (c.discRows < 20)
			return c;
		auto profile = [&](int x0, int x1) {
			std::vector<double> rows;
			for (int y = top; y <= bottom; ++y) {
				double sum = 0.0;
				for (int x = x0; x < x1; ++x)
					sum += lum(x, y);
				rows.push_back(sum / (x1 - x0));
			}
			return rows;
		};
		auto lessSurroundings = [](const std::vector<double> &rows) {
			constexpr int kRound = 6;
			std::vector<double> out(rows.size());
			for (size_t i = 0; i < rows.size(); ++i) {
				const size_t a = i >= kRound ? i - kRound : 0, b = std::min(rows.size(), i + kRound + 1);
				double sum = 0.0;
				for (size_t j = a; j < b; ++j)
					sum += rows[j];
				out[i] = rows[i] - sum / double(b - a);
			}
			return out;
		};
		auto mean = [](const std::vector<double> &v) {
			double s = 0.0;
			for (double x : v)
				s += x;
			return s / double(v.size());
		};
		auto variance = [&](const std::vector<double> &v) {
			const double m = mean(v);
			double s = 0.0;
			for (double x : v)
				s += (x - m) * (x - m);
			return s / double(v.size());
		};

		const std::vector<double> left = lessSurroundings(profile(cx - 20, cx - 8));
		const std::vector<double> right = lessSurroundings(profile(cx + 8, cx + 20));
		const double ml = mean(left), mr = mean(right);
		double cov = 0.0;
		for (size_t i = 0; i < left.size(); ++i)
			cov += (left[i] - ml) * (right[i] - mr);
		const double spread = std::sqrt(variance(left) * variance(right)) * double(left.size());
		c.across = spread > 0.0 ? int(std::lround(100.0 * cov / spread)) : 0;

		const std::vector<double> middle = profile(cx - 15, cx + 16);
		double withinRows = 0.0;
		for (int y = top; y <= bottom; ++y) {
			std::vector<double> row;
			for (int x = cx - 15; x <= cx + 15; ++x)
				row.push_back(lum(x, y));
			withinRows += variance(row);
		}
		withinRows /= c.discRows;
		c.ratio = withinRows > 0.0 ? int(std::lround(100.0 * variance(lessSurroundings(middle)) / withinRows)) : 0;

		// Turns of at least 8 levels of luminance each.
		int direction = 0;
		double extreme = middle.front();
		for (double v : middle) {
			if ((direction >= 0 && v > extreme) || (direction <= 0 && v < extreme)) {
				if (direction == 0)
					direction = v > extreme ? 1 : -1;
				extreme = v;
			} else if (std::abs(v - extreme) >= 80.0) {
				++c.bands;
				direction = v > extreme ? 1 : -1;
				extreme = v;
			}
		}
		return c;
	}

	// The frame on the screen, saved beside the user's screenshots and reported as one line:
	// "frame <name>: bright B sea S orbit O label L rows R across A ratio Q bands N pending P".
	void Shot(const std::string &name)
	{
		Graphics::ScreendumpState sd;
		if (!Kx::renderer->Screendump(sd) || !sd.pixels) {
			std::printf("frame %s: no screen dump\n", name.c_str());
			return;
		}
		Graphics::WriteScreenshot(sd, ("frames-" + name + ".png").c_str());
		Counts c = Count(sd);
		c.pending = int(s_mostPending);
		std::printf("frame %s: bright %d sea %d orbit %d label %d rows %d across %d ratio %d bands %d pending %d\n",
			name.c_str(), c.bright, c.sea, c.orbit, c.label, c.discRows, c.across, c.ratio, c.bands, c.pending);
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
	// The driver's test mode: each frame waits for the background jobs it ordered (the spheres'
	// detail among them), so that the frames counted below show the same world on a busy machine.
	Kx::app->SetFixedFrameTime(1.0 / 60.0);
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
	Shot(body);

	// The map's frame is of its orbits and labels: the planner's window would cover much of this
	// small window.
	const std::string plannerOff = LuaEval(Lua::manager->GetLuaState(), "require('kxgui.views.planner').Draw = function() end");
	if (!plannerOff.empty())
		std::printf("planner: %s\n", plannerOff.c_str());
	Kx::SetView(Kx::game->GetViews()->Get(GameViews::Index::System));
	for (int i = 0; i < 30; ++i)
		RunOneFrame();
	Shot("map");
	std::fflush(stdout);
	std::_Exit(0);
}

namespace {
	// The child's frames by name ("Quay", "Breakwater", "map"); a frame it did not report is
	// missing from the map.
	std::map<std::string, Counts> RunChild(const std::string &body, int seconds, double distance = 1.0)
	{
		TestSupport::TempDir home;
		const TestSupport::ProcessResult r = KxGameChild::RunChild("GameFramesGL", "DISABLED_Child", home.Path(),
			{ { "KX_FRAMES_BODY", body }, { "KX_FRAMES_SECONDS", std::to_string(seconds) },
				{ "KX_FRAMES_DISTANCE", std::to_string(distance) } });
		EXPECT_EQ(r.exitCode, 0) << r.out << r.err;

		std::map<std::string, Counts> frames;
		for (size_t at = r.out.find("frame "); at != std::string::npos; at = r.out.find("frame ", at + 1)) {
			char name[64] = {};
			Counts c;
			if (std::sscanf(r.out.c_str() + at,
					"frame %63[^:]: bright %d sea %d orbit %d label %d rows %d across %d ratio %d bands %d pending %d", name,
					&c.bright, &c.sea, &c.orbit, &c.label, &c.discRows, &c.across, &c.ratio, &c.bands, &c.pending) == 10)
				frames[name] = c;
		}
		EXPECT_TRUE(frames.count(body) && frames.count("map")) << r.out;
		// Every frame of the run ended with the background work it ordered delivered, so that the
		// frames counted show the same world however busy the machine was.
		for (const auto &[name, c] : frames)
			EXPECT_EQ(c.pending, 0) << name;
		return frames;
	}

	std::string Describe(const Counts &c)
	{
		char text[220];
		std::snprintf(text, sizeof(text), "bright %d sea %d orbit %d label %d rows %d across %d ratio %d bands %d pending %d",
			c.bright, c.sea, c.orbit, c.label, c.discRows, c.across, c.ratio, c.bands, c.pending);
		return text;
	}

	constexpr int kPixels = kWidth * kHeight;

	// Open water lit by day over much of the view.
	testing::AssertionResult ShowsSea(const Counts &c)
	{
		if (c.bright > kPixels * 3 / 5 && c.sea > kPixels / 5)
			return testing::AssertionSuccess() << Describe(c);
		return testing::AssertionFailure() << "no sea in view: " << Describe(c);
	}

	// Orbits drawn as lines over the dark sky, and the bodies' labels.
	testing::AssertionResult ShowsMap(const Counts &c)
	{
		if (c.orbit > 150 && c.label > 30)
			return testing::AssertionSuccess() << Describe(c);
		return testing::AssertionFailure() << "no orbits and labels: " << Describe(c);
	}

	// A disc crossed by many bands of light and dark, each running across it.
	testing::AssertionResult ShowsBands(const Counts &c)
	{
		if (c.discRows >= 40 && c.across >= 60 && c.ratio >= 50 && c.bands >= 5)
			return testing::AssertionSuccess() << Describe(c);
		return testing::AssertionFailure() << "no bands across a disc: " << Describe(c);
	}
} // namespace

// Quay, an ocean world, seen from its orbit over the day side: open water over much of the view,
// its weather and coasts no bands. Its system map: the orbits drawn in their colour over the dark
// sky, the bodies labelled. Each frame is also the other's frame without its subject.
TEST(GameFramesGL, QuayShowsItsSeaAndTheSystemMapItsOrbitsAndLabels)
{
	std::map<std::string, Counts> frames = RunChild("Quay", 3);
	EXPECT_TRUE(ShowsSea(frames["Quay"]));
	EXPECT_TRUE(ShowsMap(frames["map"]));

	EXPECT_FALSE(ShowsSea(frames["map"]));
	EXPECT_FALSE(ShowsMap(frames["Quay"]));
	EXPECT_FALSE(ShowsBands(frames["Quay"]));
}

// Breakwater, a ringed gas giant, seen whole from the day side after eleven seconds in view: its
// disc shows many bands of light and dark running across it from pole to pole (its kind's ramp of
// a few faint steps left about half as many, too faint to tell at a glance). No sea; the map that
// follows shows no disc.
TEST(GameFramesGL, BreakwaterShowsItsBandsAfterTenSeconds)
{
	std::map<std::string, Counts> frames = RunChild("Breakwater", 11, 3.5);
	EXPECT_TRUE(ShowsBands(frames["Breakwater"]));

	EXPECT_FALSE(ShowsSea(frames["Breakwater"]));
	EXPECT_FALSE(ShowsBands(frames["map"]));
}
