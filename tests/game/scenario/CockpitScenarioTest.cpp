// The cockpit: with "EnableCockpit" 1 the player's ship has its interior, and the internal front
// view draws it over the scene; switched off (as the settings do), the same view shows none.

#include "ScenarioPlay.h"

#include "core/files/GameConfig.h"
#include "game/Kx.h"
#include "ship/Player.h"

#include <gtest/gtest.h>

#include <memory>

using Scenario::Image;
using Scenario::Play;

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
	play.Do("the cockpit switched off", [&] {
		// The options are the player's, which console code may not change: the switch as the
		// options menu's script would set it.
		play.Check(play.Lua("Engine.SetCockpitEnabled(false)").find("the game's options are the player's") != std::string::npos,
			"the console may not change the options");
		Kx::config->SetInt("", "EnableCockpit", 0);
		Kx::player->InitCockpit();
		play.Check(!Kx::player->HasCockpit(), "no cockpit once switched off");
	});
	play.Frames(5);
	play.Do("the same view without the cockpit", [&] {
		const Image without = play.Shot("02-no-cockpit");
		// The interior covers much of the lower half of the view (its panels around the window),
		// and is lit there.
		const int w = with->width, h = with->height;
		const int changed = with->Differing(without, 0, h / 2, w, h);
		play.Checked("lower half changed by the cockpit", changed);
		play.Checked("lit pixels of the interior", with->Lit(0, h / 2, w, h));
		play.Check(changed > w * h / 40, "the cockpit is drawn: " + std::to_string(changed) + " pixels of the lower half change");
		play.Check(with->Colours(0, h / 2, w, h) > without.Colours(0, h / 2, w, h) / 2 && with->Lit(0, h / 2, w, h) > w * h / 40,
			"the interior is lit: " + std::to_string(with->Lit(0, h / 2, w, h)) + " lit pixels");
	});
	play.Run({ "EnableCockpit=1" });
}

TEST(Scenario, CockpitViewDrawsTheCockpit)
{
	Scenario::RunScenario("CockpitViewDrawsTheCockpit");
}
