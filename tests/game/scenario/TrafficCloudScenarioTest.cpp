// A trader of the traffic saved while it is still in its arrival cloud, as a pilot docked at Quay
// Station saves: loaded and let go on, it is the traffic's still, comes out of its cloud and makes
// for the station. The traffic's own settings bring it soon and near (as a mod would tune the traffic).

#include "ScenarioPilot.h"
#include "ScenarioPlay.h"

#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

using Scenario::Play;
using Scenario::TrafficShips;

namespace {

} // namespace

TEST(ScenarioChild, DISABLED_TrafficShipSavedInItsArrivalCloud)
{
	Play play("TrafficShipSavedInItsArrivalCloud");
	auto label = std::make_shared<std::string>();
	play.SetDiagnosis([&] {
		return "game time: " + play.Lua("Game.time") + ", next arrival: " + play.Lua("require('modules.Traffic').NextArrival()") +
			", traffic: " + TrafficShips(play) + ", AI: " + play.Lua("local s = require('modules.Traffic').Ships()[1] return s and s.ship:GetCurrentAICommand()");
	});
	play.Step(
		"main menu", [] { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); }, {}, 3000);
	Scenario::TuneTraffic(play, "the traffic tuned: one ship, soon and near", "T.firstArrival = { 5, 10 } T.between = { 86400, 86400 } T.arrival = { 5, 8 }");
	play.NewGameFromMenu();
	play.Step(
		"a trader in its arrival cloud", [&] { return std::regex_match(TrafficShips(play), std::regex(".* trader arriving HYPERSPACE")); }, {}, 1500);
	play.Do("save and end the game", [&] {
		*label = TrafficShips(play).substr(0, 7);
		play.Check(std::regex_match(*label, std::regex("[A-Z]{2}-[0-9]{4}")), "the trader is registered: " + *label);
		const std::string file = play.Lua("Game.SaveGame('cloud')");
		play.Check(!file.empty() && file.rfind("error", 0) != 0, "saved: " + file);
		play.Check(TrafficShips(play) == *label + " trader arriving HYPERSPACE", "saved with the trader still in its cloud: " + TrafficShips(play));
		play.Lua("Game.EndGame()");
	});
	play.Step("back in the main menu", [] { return !Kx::game && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); });
	play.Do("load the game", [&] { play.Check(play.Lua("Game.LoadGame('cloud') return 'ok'") == "ok", "the game loads"); });
	play.Step("the game is loaded", [] { return Kx::game && Kx::player && dynamic_cast<GameLoop *>(Kx::app->GetActiveLifecycle()); });
	play.Do("the trader is the traffic's, still in its cloud", [&] {
		play.Check(TrafficShips(play) == *label + " trader arriving HYPERSPACE", "the traffic after the load: " + TrafficShips(play));
	});
	// A loaded game starts paused; F12 goes on.
	play.Key(SDL_SCANCODE_F12);
	play.Step("the trader out of its cloud, making for the station", [&] {
		return TrafficShips(play) == *label + " trader arriving FLYING" &&
			play.Lua("require('modules.Traffic').Ships()[1].ship:GetCurrentAICommand()") == "CMD_DOCK";
	});

	// It docks, lies docked a short while and leaves through hyperspace, the time sped up.
	play.Do("a short stay", [&] {
		play.Check(play.Lua("require('modules.Traffic').stay = { 5, 10 } return 'ok'") == "ok", "the stay is the module's");
	});
	play.Key(SDL_SCANCODE_PAGEUP);
	play.Key(SDL_SCANCODE_PAGEUP);
	play.Step(
		"the trader docks at the station", [&] { return TrafficShips(play) == *label + " trader docked DOCKED"; },
		[&] { play.Checked("game seconds until the trader docked", std::stod(play.Lua("Game.time"))); }, 20000);
	play.Step(
		"the trader undocks to leave", [&] { return TrafficShips(play).find(*label + " trader leaving") == 0; }, {}, 3000);
	play.Step(
		"the trader jumps away",
		[&] {
			return TrafficShips(play).empty() &&
				play.Lua("for _, c in ipairs(Space.GetBodies('HyperspaceCloud')) do local s = c:GetShip() "
						 "if s and s:GetLabel() == '" +
					*label + "' then return not c:IsArrival() end end return false") == "true";
		},
		[&] { play.Checked("game seconds until the trader jumped", std::stod(play.Lua("Game.time"))); }, 6000);
	play.Run();
}

TEST(Scenario, TrafficShipSavedInItsArrivalCloud)
{
	Scenario::RunScenario("TrafficShipSavedInItsArrivalCloud");
}
