// Death: the player's ship blows up; the death view looks at the wreck, the tombstone follows,
// then the main menu. A new game started from it runs none of the old game's timers.

#include "ScenarioFrames.h"
#include "ScenarioPlay.h"

#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "ship/Player.h"

#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>
#include <algorithm>
#include <memory>
#include <string>

using Scenario::Image;
using Scenario::Play;
using Scenario::ReadingsDrawn;

namespace {
	constexpr const char *kName = "DeathShowsTheWreckAndTheTombstoneAndANewGameForgetsTheOld";

	template <typename T>
	bool Active()
	{
		return Kx::app && dynamic_cast<T *>(Kx::app->GetActiveLifecycle()) != nullptr;
	}

	// The stone's light grey in the middle third of the picture, where the tombstone stands:
	// grey, where the stars are sparse points and the wreck's glow yellow.
	int StoneMiddle(const Image &image)
	{
		return image.Count(image.width / 3, image.height / 3, image.width * 2 / 3, image.height * 2 / 3, [](const uint8_t *p) {
			const int hi = std::max({ p[0], p[1], p[2] }), lo = std::min({ p[0], p[1], p[2] });
			return hi - lo <= 12 && hi >= 120 && hi <= 240;
		});
	}

	// The theme's blue buttons in the rectangle.
	int ButtonPixels(const Image &image, int x0, int y0, int x1, int y1)
	{
		return image.Count(x0, y0, x1, y1, [](const uint8_t *p) { return p[2] > p[0] + 30 && p[2] > 80; });
	}

	// The burning wreck's glow in the middle of the picture: bright orange, where the stars are
	// white or blue and the ground darker.
	int Fire(const Image &image)
	{
		const int x = image.width / 2, y = image.height / 2, r = image.height / 5;
		return image.Count(x - r, y - r, x + r, y + r, [](const uint8_t *p) { return p[0] > 170 && p[1] > 120 && p[0] > p[2] + 50; });
	}
} // namespace

TEST(ScenarioChild, DISABLED_DeathShowsTheWreckAndTheTombstoneAndANewGameForgetsTheOld)
{
	Play play("DeathShowsTheWreckAndTheTombstoneAndANewGameForgetsTheOld");
	auto alive = std::make_shared<Image>();
	play.Step(
		"main menu", [] { return Active<MainMenu>(); }, {}, 3000);
	// In orbit, where nothing stands between the wreck and the camera.
	play.Do("a new game in space", [&] {
		play.Check(play.Lua("Game.StartGame(require('SystemPath').New(-17, 23, 2, 0, 1), 0, 'kanara') return 'ok'") == "ok",
			"the game starts in orbit");
	});
	play.Step("the game runs", [] { return Kx::game && Kx::player && Active<GameLoop>(); });
	play.Frames(10);
	play.Do("a timer of this game, then the ship blows up", [&] {
		*alive = play.Shot("00-alive");
		// Due after the death view and the tombstone are over, by the game's clock.
		play.Check(play.Lua("_G.scenarioOldAt = Game.time + 30 "
							"Timer:CallAt(_G.scenarioOldAt, function() _G.scenarioOldFired = true end) return 'set'") == "set",
			"the old game's timer is set");
		// At rest, so that the wreck stays where the death view looks.
		Kx::player->SetVelocity(vector3d(0.0));
		play.Check(play.Lua("Game.player:Explode() return 'ok'") == "ok", "the ship explodes");
	});
	// Held still as the view comes up, so that the shot shows the wreck as the view first frames it.
	play.Step(
		"the death view", [&] { return play.Lua("Game.CurrentView()") == "DeathView"; },
		[&] { play.Check(play.Lua("Game.SetTimeAcceleration('paused') return 'ok'") == "ok", "time stops"); }, 10);
	play.Frames(3);
	auto wreck = std::make_shared<Image>();
	play.Do("the wreck", [&] {
		const Image &image = *wreck = play.Shot("01-death-view");
		play.Check(Active<GameLoop>() && Kx::player && Kx::player->IsDead(), "the game goes on with the player dead");
		play.Checked("glowing pixels of the wreck", Fire(image));
		play.Checked("glowing pixels before", Fire(*alive));
		play.Check(Fire(image) > 200 && Fire(*alive) < 20,
			"the death view shows the burning wreck: " + std::to_string(Fire(image)) + " glowing pixels, " +
				std::to_string(Fire(*alive)) + " before");
		play.Check(play.Lua("Game.SetTimeAcceleration('1x') return 'ok'") == "ok", "time goes on");
		// The pilot's readings are gone with the pilot; the check finds them on the frame before.
		play.Check(!ReadingsDrawn(play, "in the death view", image), "the readings are not drawn over the death view");
		play.Check(ReadingsDrawn(play, "alive", *alive), "the readings check finds them on the frame before the death");
	});
	play.Step(
		"the tombstone", [] { return Active<TombstoneLoop>(); }, {}, 20000);
	// It comes from afar in four seconds.
	play.Step(
		"the stone has come", [] {
			auto *loop = dynamic_cast<TombstoneLoop *>(Kx::app->GetActiveLifecycle());
			return loop && loop->GetTimeShown() > 4.5;
		},
		{}, 100000);
	auto stone = std::make_shared<Image>();
	play.Do("the stone", [&] {
		const Image &image = *stone = play.Shot("02-tombstone");
		play.Check(!Kx::game, "the old game is over");
		play.Check(play.Checked("tombstone pixels", StoneMiddle(image)) > 2000, "the tombstone is drawn: " + std::to_string(StoneMiddle(image)) + " stone-grey pixels in the middle");
		play.Check(StoneMiddle(*wreck) < 2000, "the tombstone check fails on the wreck's frame: " + std::to_string(StoneMiddle(*wreck)) + " stone-grey pixels");
	});
	play.KeyDown(SDL_SCANCODE_SPACE); // skips the rest of the stone
	play.Step(
		"the main menu", [] { return Active<MainMenu>(); }, {}, 20000);
	play.KeyDown(SDL_SCANCODE_SPACE, false);
	play.Step("menu buttons drawn", [&] { return play.Lua("require('kxgui.views.mainmenu').buttons.new ~= nil") == "true"; });
	play.Do("the menu", [&] {
		const Image image = play.Shot("03-main-menu");
		int total = 0;
		for (const char *id : { "new", "load", "quit" }) {
			const std::string at = play.Lua("local b = require('kxgui.views.mainmenu').buttons['" + std::string(id) +
				"'] return b and string.format('%d %d %d %d', b.x, b.y, b.x + b.w, b.y + b.h) or ''");
			int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
			std::sscanf(at.c_str(), "%d %d %d %d", &x0, &y0, &x1, &y1);
			const int area = (x1 - x0) * (y1 - y0), shown = ButtonPixels(image, x0, y0, x1, y1), before = ButtonPixels(*stone, x0, y0, x1, y1);
			total += shown;
			play.Check(area > 1000 && shown > area / 2, std::string("the menu's button ") + id + " is drawn: " + std::to_string(shown) + " of " + std::to_string(area) + " pixels blue");
			play.Check(before < area / 2, std::string("the button check fails on the stone's frame for ") + id + ": " + std::to_string(before) + " pixels blue");
		}
		play.Checked("menu button pixels", total);
	});
	play.NewGameFromMenu();
	play.Do("a timer of the new game, due after the old one", [&] {
		play.Check(play.Lua("_G.scenarioOldFired") == "nil", "the old timer has not fired yet");
		play.Check(play.Lua("Timer:CallAt(_G.scenarioOldAt + 5, function() _G.scenarioNewFired = true end) "
							"Game.SetTimeAcceleration('100x') return 'set'") == "set",
			"the new game's timer is set and time runs fast");
	});
	play.Step(
		"the new game's timer fires", [&] { return play.Lua("_G.scenarioNewFired") == "true"; }, {}, 1200);
	play.Do("the old timer stayed with the old game", [&] {
		play.Check(play.Lua("_G.scenarioOldFired") == "nil", "the old game's timer did not fire in the new game");
		play.Check(std::stod(play.Lua("Game.time")) > std::stod(play.Lua("_G.scenarioOldAt")), "the new game's clock passed the old timer's time");
	});
	play.Run();
}

TEST(Scenario, DeathShowsTheWreckAndTheTombstoneAndANewGameForgetsTheOld)
{
	Scenario::RunScenario(kName);
}

namespace {
	// The frame's pixels as RGB bytes; empty when the file does not load.
	std::vector<uint8_t> Pixels(const std::string &file, int &width, int &height)
	{
		std::vector<uint8_t> rgb;
		SDL_Surface *loaded = IMG_Load(file.c_str());
		SDL_Surface *surface = loaded ? SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0) : nullptr;
		if (surface) {
			width = surface->w, height = surface->h;
			for (int y = 0; y < surface->h; ++y) {
				const auto *row = static_cast<const uint8_t *>(surface->pixels) + size_t(y) * surface->pitch;
				rgb.insert(rgb.end(), row, row + size_t(surface->w) * 3);
			}
		}
		SDL_FreeSurface(surface);
		SDL_FreeSurface(loaded);
		return rgb;
	}
} // namespace

// The fixed clock makes a scenario a function of its steps: two runs check the same figures on
// the same frames, to the pixel, so that a figure that moves means the game changed.
TEST(Scenario, TwoRunsOfTheDeathScenarioGiveTheSameFiguresAndFrames)
{
	const Scenario::ScenarioRun first = Scenario::RunScenario(kName, std::string(kName) + "-first");
	const Scenario::ScenarioRun second = Scenario::RunScenario(kName, std::string(kName) + "-second");
	ASSERT_EQ(first.figures.size(), 8u) << "every figure of the scenario was checked";
	EXPECT_EQ(first.figures, second.figures);
	std::vector<std::string> frames;
	std::error_code ec;
	for (const auto &entry : std::filesystem::directory_iterator(first.frames, ec))
		if (entry.path().extension() == ".png")
			frames.push_back(entry.path().filename().string());
	std::sort(frames.begin(), frames.end());
	ASSERT_EQ(frames, (std::vector<std::string> { "00-alive.png", "01-death-view.png", "02-tombstone.png", "03-main-menu.png" }));
	for (const std::string &frame : frames) {
		int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
		const std::vector<uint8_t> a = Pixels(first.frames + "/" + frame, w1, h1);
		const std::vector<uint8_t> b = Pixels(second.frames + "/" + frame, w2, h2);
		ASSERT_FALSE(a.empty()) << frame;
		ASSERT_EQ(w1, w2) << frame;
		ASSERT_EQ(h1, h2) << frame;
		ASSERT_EQ(a.size(), b.size()) << frame;
		int differing = 0;
		for (size_t i = 0; i < a.size(); i += 3)
			differing += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
		EXPECT_EQ(differing, 0) << frame << ": pixels that differ between the runs";
	}
}
