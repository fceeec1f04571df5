// The cockpit: with "EnableCockpit" 1 the player's ship has its interior, and the internal front
// view draws it over the scene; switched off by the player in the game menu's options, the same
// view shows none.

#include "ScenarioPlay.h"

#include "core/files/GameConfig.h"
#include "game/Kx.h"
#include "ship/Player.h"

#include <gtest/gtest.h>

#include <memory>

using Scenario::Image;
using Scenario::Play;

namespace {
	// The interior's red panels in the lower half of the view, where the scene behind is the
	// purple sky, white stars and the grey bay, none of them red.
	int CockpitPixels(const Image &image)
	{
		return image.Count(0, image.height / 2, image.width, image.height,
			[](const uint8_t *p) { return p[0] > 100 && p[0] > p[1] + 60 && p[0] > p[2] + 60; });
	}
	// The panels take a good part of the lower half (some two thirds of it in the internal view).
	bool CockpitDrawn(const Image &image)
	{
		return CockpitPixels(image) > image.width * image.height / 8;
	}

	std::string GameMenu(Play &play, const std::string &what)
	{
		return play.Lua("local m = require('kxgui.views.gamemenu') return " + what);
	}

} // namespace

TEST(ScenarioChild, DISABLED_CockpitViewDrawsTheCockpit)
{
	Play play("CockpitViewDrawsTheCockpit");
	auto with = std::make_shared<Image>();
	play.NewGameFromMenu();
	play.Do("the internal front view, the game held still", [&] {
		play.Check(Kx::player->HasCockpit(), "the player's ship has a cockpit with EnableCockpit 1");
		play.Check(play.Lua("Game.SetWorldCamType('internal') Game.SetTimeAcceleration('paused') return 'ok'") == "ok",
			"the internal camera and the pause are taken");
	});
	play.Frames(5);
	play.Do("cockpit frame", [&] { *with = play.Shot("01-cockpit"); });
	// The player switches it off where the options are: Escape, the options page, the cockpit's
	// box; the game menu is closed again and the game held still for the second picture.
	play.Do("the console may not change the options", [&] {
		play.Check(play.Lua("Engine.SetCockpitEnabled(false)").find("the game's options are the player's") != std::string::npos,
			"the console may not change the options");
	});
	play.Key(SDL_SCANCODE_ESCAPE);
	play.Step("Escape opens the game menu", [&] { return GameMenu(play, "m.open") == "true"; });
	play.ClickButton("game menu", "kxgui.views.gamemenu", "options");
	play.Step("the options page", [&] { return GameMenu(play, "m.page") == "options"; });
	play.ClickButton("game menu", "kxgui.views.gamemenu", "cockpit");
	play.Step("the cockpit box cleared", [&] { return play.Lua("Engine.GetCockpitEnabled()") == "false"; });
	play.Do("the cockpit gone, the choice kept", [&] {
		play.Check(!Kx::player->HasCockpit(), "no cockpit once switched off");
		play.Check(Kx::config->Int("", "EnableCockpit", 1) == 0, "the configuration keeps the choice");
	});
	play.Key(SDL_SCANCODE_ESCAPE);
	play.Step("Escape goes back to the menu's first page", [&] { return GameMenu(play, "m.page") == "main"; });
	play.Key(SDL_SCANCODE_ESCAPE);
	play.Step("Escape closes the game menu", [&] { return GameMenu(play, "m.open") == "false"; });
	play.Do("held still again", [&] {
		play.Check(play.Lua("Game.SetTimeAcceleration('paused') return 'ok'") == "ok", "the pause is taken");
	});
	play.Frames(5);
	play.Do("the same view without the cockpit", [&] {
		const Image without = play.Shot("02-no-cockpit");
		// The interior covers much of the lower half of the view (its panels around the window).
		const int w = with->width, h = with->height;
		const int changed = with->Differing(without, 0, h / 2, w, h);
		play.Checked("lower half changed by the cockpit", changed);
		play.Check(changed > w * h / 40, "the cockpit is drawn: " + std::to_string(changed) + " pixels of the lower half change");
		play.Checked("cockpit pixels with the cockpit", CockpitPixels(*with));
		play.Checked("cockpit pixels without it", CockpitPixels(without));
		play.Check(CockpitDrawn(*with), "the interior's panels are drawn: " + std::to_string(CockpitPixels(*with)) + " pixels");
		play.Check(!CockpitDrawn(without),
			"the cockpit check fails on the view without it: " + std::to_string(CockpitPixels(without)) + " pixels");
	});
	play.Run({ "EnableCockpit=1" });
}

TEST(Scenario, CockpitViewDrawsTheCockpit)
{
	Scenario::RunScenario("CockpitViewDrawsTheCockpit");
}
