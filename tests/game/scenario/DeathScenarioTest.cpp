// Death: the player's ship blows up; the death view looks at the wreck, the tombstone follows,
// then the main menu. A new game started from it runs none of the old game's timers.

#include "ScenarioPlay.h"

#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "ship/Player.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using Scenario::Image;
using Scenario::Play;

namespace {
	template <typename T>
	bool Active()
	{
		return Kx::app && dynamic_cast<T *>(Kx::app->GetActiveLifecycle()) != nullptr;
	}

	// Pixels in the middle third of the picture, where the views put what they look at.
	int LitMiddle(const Image &image, int threshold)
	{
		return image.Lit(image.width / 3, image.height / 3, image.width * 2 / 3, image.height * 2 / 3, threshold);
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
	play.Do("the wreck", [&] {
		const Image image = play.Shot("01-death-view");
		play.Check(Active<GameLoop>() && Kx::player && Kx::player->IsDead(), "the game goes on with the player dead");
		play.Checked("glowing pixels of the wreck", Fire(image));
		play.Checked("glowing pixels before", Fire(*alive));
		play.Check(Fire(image) > 200 && Fire(*alive) < 20,
			"the death view shows the burning wreck: " + std::to_string(Fire(image)) + " glowing pixels, " +
				std::to_string(Fire(*alive)) + " before");
		play.Check(play.Lua("Game.SetTimeAcceleration('1x') return 'ok'") == "ok", "time goes on");
		// The pilot's readings are gone with the pilot.
		play.Check(play.Checked("readings area changed", image.Differing(*alive, 0, 0, 200, 60)) > 100, "the readings are not drawn over the death view");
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
	play.Do("the stone", [&] {
		const Image image = play.Shot("02-tombstone");
		play.Check(!Kx::game, "the old game is over");
		play.Check(play.Checked("tombstone lit pixels", LitMiddle(image, 100)) > 2000, "the tombstone is drawn: " + std::to_string(LitMiddle(image, 100)) + " lit pixels in the middle");
	});
	play.KeyDown(SDL_SCANCODE_SPACE); // skips the rest of the stone
	play.Step(
		"the main menu", [] { return Active<MainMenu>(); }, {}, 20000);
	play.KeyDown(SDL_SCANCODE_SPACE, false);
	play.Step("menu buttons drawn", [&] { return play.Lua("require('kxgui.views.mainmenu').buttons.new ~= nil") == "true"; });
	play.Do("the menu", [&] {
		const Image image = play.Shot("03-main-menu");
		play.Check(play.Checked("menu button pixels", image.Count(0, 0, image.width, image.height, [](const uint8_t *p) { return p[2] > p[0] + 30 && p[2] > 80; })) > 3000,
			"the menu's buttons are drawn");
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
	Scenario::RunScenario("DeathShowsTheWreckAndTheTombstoneAndANewGameForgetsTheOld");
}
