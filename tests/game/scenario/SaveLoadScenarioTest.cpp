// Saving and loading through the menu: a game saved, ended, and loaded again from the main menu's
// list has the same drive and the same equipment figures; loaded and saved again at once it gives
// the same bytes.

#include "ScenarioPlay.h"
#include "ScenarioFrames.h"

#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "ship/Player.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using Scenario::Play;
using Scenario::ReadingsDrawn;

namespace {
	std::string Bytes(const std::string &path)
	{
		std::ifstream in(path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}

	// What the ship's equipment comes to, as the scripts read it.
	const char *kFigures = "string.format('%s %s %s %s %s', Game.player.hyperspaceRange, Game.player.maxHyperspaceRange, "
						   "Game.player.staticMass, Game.player.loadedMass, Game.player:GetInstalledHyperdrive() ~= nil)";

} // namespace

TEST(ScenarioChild, DISABLED_SavedGameLoadsFromTheMenuAsItWasSaved)
{
	Play play("SavedGameLoadsFromTheMenuAsItWasSaved");
	auto figures = std::make_shared<std::string>();
	auto first = std::make_shared<std::string>();
	play.NewGameFromMenu();
	play.Do("save and end the game", [&] {
		play.Check(play.Lua("local Cargo = require('modules.Cargo') Cargo.Add(Game.player, Cargo.Item('ore'), 2) "
							"return Cargo.Count(Game.player, 'ore')") == "2",
			"two units of ore aboard");
		*figures = play.Lua(kFigures);
		play.Check(figures->rfind("8", 0) == 0 && figures->find("true") != std::string::npos,
			"the new ship has its drive: " + *figures);
		*first = play.Lua("Game.SaveGame('scenario')");
		play.Check(!first->empty() && first->rfind("error", 0) != 0, "saved: " + *first);
		play.Lua("Game.EndGame()");
	});
	play.Step("back in the main menu", [] { return !Kx::game && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); });
	play.ClickMenu("load");
	play.Step("the save is listed", [&] { return play.Lua("require('kxgui.views.mainmenu').buttons.save1 ~= nil") == "true"; });
	auto loadPage = std::make_shared<Scenario::Image>();
	play.Do("the load page", [&] {
		*loadPage = play.Shot("01-load-page");
		play.Check(play.Lua("require('kxgui.views.mainmenu').Saves()[1].name") == "scenario", "the save is the newest");
	});
	play.ClickMenu("save1");
	play.Step("the game is loaded", [] { return Kx::game && Kx::player && dynamic_cast<GameLoop *>(Kx::app->GetActiveLifecycle()); });
	play.Do("the loaded game as saved", [&] {
		play.Check(play.Lua(kFigures) == *figures, "the same drive and figures: " + play.Lua(kFigures) + " against " + *figures);
		play.Check(std::abs(Kx::player->GetHyperspaceRange() - 8.0f) < 1e-4f, "the ship's range after loading");
		play.Check(play.Lua("require('modules.Cargo').Count(Game.player, 'ore')") == "2",
			"the hold is as saved: " + play.Lua("require('modules.Cargo').Count(Game.player, 'ore')"));
	});
	play.Frames(3);
	play.Do("loaded frame", [&] {
		const Scenario::Image image = play.Shot("02-loaded");
		play.Check(ReadingsDrawn(play, "loaded", image), "the readings are drawn");
		play.Check(!ReadingsDrawn(play, "on the load page", *loadPage), "the readings check fails on the load page without them");
	});
	// Loaded and saved again at once (the playing time counts whole seconds since the load), under
	// the same name (the name is part of the file, in its gzip header).
	play.Do("end the loaded game", [&] { play.Lua("Game.EndGame()"); });
	play.Step("the main menu again", [] { return !Kx::game && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); });
	play.Do("load and save again", [&] {
		const std::string before = Bytes(*first);
		play.Checked("save bytes", double(before.size()));
		const std::string again = play.Lua("Game.LoadGame('scenario') return Game.SaveGame('scenario')");
		if (Bytes(again) != before) { // kept for a look
			std::ofstream(play.GetOutputDir() + "/first.sav", std::ios::binary) << before;
			std::ofstream(play.GetOutputDir() + "/again.sav", std::ios::binary) << Bytes(again);
		}
		play.Check(!before.empty() && Bytes(again) == before, "saving the loaded game gives the same bytes (" + std::to_string(before.size()) + " and " + std::to_string(Bytes(again).size()) + ")");
	});
	play.Run();
}

TEST(Scenario, SavedGameLoadsFromTheMenuAsItWasSaved)
{
	Scenario::RunScenario("SavedGameLoadsFromTheMenuAsItWasSaved");
}
