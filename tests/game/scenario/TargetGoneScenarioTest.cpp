// A ship the pilot picks in the target menu (F6) goes before the pick is taken, as the traffic's
// ships do: docked at Quay Station, one trader of the traffic leaves through hyperspace while the
// menu is open with it picked, and another, come while the menu was open, is destroyed. The menu
// follows the world meanwhile (the ship that came is listed, the picked one that went says so),
// and taking the gone entry sets no target ("Target: none") instead of ending the game. The
// autopilot menu (F7), made for a trader as the target, does the same when the trader is
// destroyed.

#include "ScenarioPilot.h"
#include "ScenarioPlay.h"

#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "graphics/Renderer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <string>

using Scenario::Accel;
using Scenario::Hud;
using Scenario::Menu;
using Scenario::MenuEntries;
using Scenario::Place;
using Scenario::Play;
using Scenario::PushKey;
using Scenario::TrafficShips;

namespace {
	// Whether the open menu's pick is the entry that begins with the text.
	bool Picked(Play &play, const std::string &text)
	{
		return play.Lua("local m = require('kxgui.views.pilot').menu local e = m and m.entries[m.index] "
						"return e ~= nil and e.label:sub(1, " +
				   std::to_string(text.size()) + ") == [==[" + text + "]==]") == "true";
	}
	// Whether a ship of that registration is in the world.
	bool InWorld(Play &play, const std::string &label)
	{
		return play.Lua("for _, s in ipairs(Space.GetBodies('Ship')) do if s:GetLabel() == [==[" + label +
				   "]==] then return true end end return false") == "true";
	}
	// The comms log's lines of that text.
	int Said(Play &play, const std::string &text)
	{
		return std::atoi(play.Lua("local n = 0 for _, line in ipairs(require('modules.CommsLog').Last(1000)) do "
								  "if line.message == [==[" +
								 text + "]==] then n = n + 1 end end return n")
							 .c_str());
	}

	// Down until the open menu's pick is the entry that begins with the text: as many presses as
	// the pilot needs, counted as the list stands at each press.
	void PickEntry(Play &play, std::function<std::string()> text)
	{
		for (int i = 0; i < 9; ++i) {
			auto pressing = std::make_shared<bool>(false);
			play.Do("Down, while the pick is another entry", [&play, text, pressing] {
				*pressing = !Picked(play, text());
				if (*pressing)
					PushKey(SDL_SCANCODE_DOWN, true);
			});
			play.Frames(2);
			play.Do("let Down go", [pressing] {
				if (*pressing)
					PushKey(SDL_SCANCODE_DOWN, false);
			});
			play.Frames(2);
		}
		play.Step(
			"the entry is picked", [&play, text] { return Picked(play, text()); }, {}, 10);
	}

	// Taking the picked entry whose ship has gone: no target, said in the comms log and shown in
	// the HUD, and the game runs on in the world view.
	void TakeTheGoneEntry(Play &play, const std::string &what, SDL_Scancode key = SDL_SCANCODE_F6)
	{
		auto said = std::make_shared<int>(0);
		play.Do(what + ": before the take", [&play, said] { *said = Said(play, "Target: none"); });
		play.Key(key);
		play.Frames(10);
		play.Do(what + ": taken, no target", [&play, what, said] {
			play.Check(Menu(play) == "nil", what + ": the menu closed");
			play.Check(Said(play, "Target: none") == *said + 1, what + ": the comms log says \"Target: none\": " + play.Lua("(require('modules.CommsLog').Last(1)[1] or {}).message"));
			play.Check(play.Lua("return Game.player:GetNavTarget(), Game.player:GetCombatTarget()") == "nil",
				what + ": neither target is set: " + play.Lua("tostring(Game.player:GetNavTarget())"));
			play.Check(Hud(play, "r.target") == "nil", what + ": the HUD has no target: " + Hud(play, "r.target"));
			play.Check(play.Lua("Game.CurrentView()") == "WorldView", what + ": the world view is shown");
		});
	}
} // namespace

TEST(ScenarioChild, DISABLED_TargetMenuShipGoes)
{
	Play play("TargetMenuShipGoes");
	auto leaver = std::make_shared<std::string>();
	auto comer = std::make_shared<std::string>();
	auto before = std::make_shared<std::string>();
	play.SetDiagnosis([&] {
		return "time: " + Accel(play) + ", game time: " + play.Lua("Game.time") + ", traffic: " + TrafficShips(play) +
			", menu: " + Menu(play) + " (" + MenuEntries(play) + ")" +
			", comms: " + play.Lua("(require('modules.CommsLog').Last(1)[1] or {}).message");
	});
	play.Step(
		"main menu", [] { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); }, {}, 3000);
	// The traffic's own settings, as a mod tunes them: ships come soon and often, close to the
	// station, and leave soon after docking.
	Scenario::TuneTraffic(play, "the traffic tuned to come and go soon", "T.firstArrival = { 5, 10 } T.between = { 40, 60 } T.arrival = { 5, 8 } T.stay = { 20, 30 }");
	play.NewGameFromMenu();

	// Docked, the time sped up until a trader has undocked to leave; then 1x for the menu.
	play.Key(SDL_SCANCODE_PAGEUP);
	play.Key(SDL_SCANCODE_PAGEUP);
	play.Step("100x", [&] { return Accel(play) == "100x"; });
	play.Step(
		"a trader leaves its station", [&] {
			return std::regex_search(TrafficShips(play), std::regex("[A-Z]{2}-[0-9]{4} trader leaving (UNDOCKING|FLYING)"));
		},
		{}, 20000);
	play.Key(SDL_SCANCODE_PAGEDOWN);
	play.Key(SDL_SCANCODE_PAGEDOWN);
	play.Step("1x", [&] { return Accel(play) == "1x"; });
	play.Do("the leaving trader", [&] {
		std::smatch m;
		const std::string traffic = TrafficShips(play);
		play.Check(std::regex_search(traffic, m, std::regex("([A-Z]{2}-[0-9]{4}) trader leaving")), "a leaving trader: " + traffic);
		*leaver = m.size() > 1 ? m[1].str() : "none";
	});
	play.Key(SDL_SCANCODE_F6);
	play.Step("the target menu", [&] { return Menu(play) == "target"; });
	PickEntry(play, [leaver] { return *leaver + ", "; });

	// The drive takes the trader away while its entry is picked (sooner at 10x).
	play.Key(SDL_SCANCODE_PAGEUP);
	play.Step(
		"the trader has left through hyperspace", [&] { return !InWorld(play, *leaver); }, {}, 6000);
	play.Frames(2);
	play.Do("the menu says the picked trader has gone", [&] {
		play.Check(Menu(play) == "target", "the menu is still open");
		play.Check(Picked(play, *leaver + ": gone"), "the pick says the trader has gone: " + MenuEntries(play));
		play.Check(MenuEntries(play).find(*leaver + ", ") == std::string::npos, "no entry offers the trader: " + MenuEntries(play));
	});
	TakeTheGoneEntry(play, "the trader that left");

	// The menu open before the next ship comes: it is listed when it comes out of hyperspace.
	play.Key(SDL_SCANCODE_PAGEUP);
	play.Step("100x again", [&] { return Accel(play) == "100x"; });
	play.Key(SDL_SCANCODE_F6);
	play.Step("the target menu again", [&] { return Menu(play) == "target"; });
	play.Do("the ships listed now", [&] { *before = MenuEntries(play); });
	play.Step(
		"a ship comes while the menu is open", [&] {
			const std::string traffic = TrafficShips(play);
			static const std::regex flying("([A-Z]{2}-[0-9]{4}) trader arriving FLYING");
			for (auto it = std::sregex_iterator(traffic.begin(), traffic.end(), flying); it != std::sregex_iterator(); ++it) {
				const std::string label = (*it)[1].str();
				if (before->find(label) == std::string::npos && MenuEntries(play).find(label + ", ") != std::string::npos) {
					*comer = label;
					return true;
				}
			}
			return false;
		},
		{}, 20000);
	play.Key(SDL_SCANCODE_PAGEDOWN);
	play.Key(SDL_SCANCODE_PAGEDOWN);
	play.Step("1x again", [&] { return Accel(play) == "1x"; });
	play.Do("the menu lists the ship that came", [&] {
		play.Check(Menu(play) == "target", "the menu is still open");
		play.Check(before->find(*comer) == std::string::npos && MenuEntries(play).find(*comer + ", ") != std::string::npos,
			"listed since it came: " + *before + " then " + MenuEntries(play));
	});
	PickEntry(play, [comer] { return *comer + ", "; });
	play.Do("the picked ship is destroyed", [&] {
		play.Check(play.Lua("for _, s in ipairs(Space.GetBodies('Ship')) do if s:GetLabel() == '" + *comer +
					   "' then s:Explode() return 'ok' end end return 'none'") == "ok",
			"the ship explodes");
	});
	play.Step(
		"the ship is gone", [&] { return !InWorld(play, *comer); }, {}, 60);
	play.Frames(2);
	play.Do("the menu says the destroyed ship has gone", [&] {
		play.Check(Picked(play, *comer + ": gone"), "the pick says the ship has gone: " + MenuEntries(play));
	});
	TakeTheGoneEntry(play, "the destroyed ship");
	play.Run();
}

TEST(Scenario, TargetMenuShipGoes)
{
	Scenario::RunScenario("TargetMenuShipGoes");
}

// The autopilot menu (F7) holds the navigation target it was made for: in flight, the pilot takes
// a trader of the traffic as the target, opens the autopilot menu on "Fly to" it, and the trader
// is destroyed. The order's entry says the ship has gone, and taken it gives no order.
TEST(ScenarioChild, DISABLED_AutopilotMenuTargetGoes)
{
	Play play("AutopilotMenuTargetGoes");
	auto ship = std::make_shared<std::string>();
	play.SetDiagnosis([&] {
		return "place: " + Place(play) + ", game time: " + play.Lua("Game.time") + ", traffic: " + TrafficShips(play) +
			", menu: " + Menu(play) + " (" + MenuEntries(play) + ")" +
			", comms: " + play.Lua("(require('modules.CommsLog').Last(1)[1] or {}).message");
	});
	play.Step(
		"main menu", [] { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); }, {}, 3000);
	Scenario::TuneTraffic(play, "the traffic tuned to come soon", "T.firstArrival = { 5, 10 } T.arrival = { 5, 8 }");
	play.NewGameFromMenu();
	play.Key(SDL_SCANCODE_F5);
	play.Step(
		"out of the station", [&] { return Place(play) == "In flight near Quay Station"; }, {}, 3000);
	play.Step(
		"a trader of the traffic flies in", [&] {
			std::smatch m;
			const std::string traffic = TrafficShips(play);
			if (!std::regex_search(traffic, m, std::regex("([A-Z]{2}-[0-9]{4}) trader arriving FLYING")))
				return false;
			*ship = m[1].str();
			return true;
		},
		{}, 6000);
	play.Key(SDL_SCANCODE_F6);
	play.Step("the target menu", [&] { return Menu(play) == "target"; });
	PickEntry(play, [ship] { return *ship + ", "; });
	play.Key(SDL_SCANCODE_F6);
	play.Step("the trader is the target", [&] { return play.Lua("Game.player:GetNavTarget():GetLabel()") == *ship; });
	play.Key(SDL_SCANCODE_F7);
	play.Step("the autopilot menu", [&] { return Menu(play) == "autopilot"; });
	play.Do("the order to fly to the trader is picked", [&] {
		play.Check(Picked(play, "Fly to " + *ship), "the first entry flies to the trader: " + MenuEntries(play));
	});
	play.Do("the trader is destroyed", [&] {
		play.Check(play.Lua("for _, s in ipairs(Space.GetBodies('Ship')) do if s:GetLabel() == '" + *ship +
					   "' then s:Explode() return 'ok' end end return 'none'") == "ok",
			"the ship explodes");
	});
	play.Step(
		"the trader is gone", [&] { return !InWorld(play, *ship); }, {}, 60);
	play.Frames(2);
	play.Do("the order's entry says the trader has gone", [&] {
		play.Check(Menu(play) == "autopilot", "the menu is still open");
		play.Check(Picked(play, "Fly to " + *ship + ": gone"), "the pick says the trader has gone: " + MenuEntries(play));
	});
	TakeTheGoneEntry(play, "the order about the destroyed trader", SDL_SCANCODE_F7);
	play.Do("no order was given", [&] {
		play.Check(play.Lua("Game.player:GetCurrentAICommand()") == "nil",
			"the autopilot is not flying: " + play.Lua("Game.player:GetCurrentAICommand()"));
	});
	play.Run();
}

TEST(Scenario, AutopilotMenuTargetGoes)
{
	Scenario::RunScenario("AutopilotMenuTargetGoes");
}
