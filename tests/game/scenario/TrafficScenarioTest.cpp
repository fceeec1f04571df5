// The traffic the shipped scripts bring, met as a pilot meets it: docked at Quay Station with the
// time sped up, a ship comes out of hyperspace near the station and the radar says so in the comms
// log; the pilot slows the time, undocks, finds the ship by its registration in the target menu
// (F6), takes it with the keys, and the HUD names it. Saved and loaded, the ship is still the
// traffic's, on its way to the station. A raider, made certain and soon by the traffic's settings,
// comes at the pilot in flight and fires a missile.

#include "ScenarioFrames.h"
#include "ScenarioPilot.h"
#include "ScenarioPlay.h"

#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "graphics/Renderer.h"
#include "ship/Player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <string>

using Scenario::Accel;
using Scenario::Hud;
using Scenario::Image;
using Scenario::Menu;
using Scenario::MenuEntries;
using Scenario::Place;
using Scenario::Play;
using Scenario::PushKey;
using Scenario::TrafficShips;

namespace {
	constexpr const char *kDetected = "A ship has been detected close by";

	bool Said(Play &play, const std::string &text)
	{
		return play.Lua("for _, line in ipairs(require('modules.CommsLog').Last(5)) do if line.message == [==[" + text +
				   "]==] then return true end end return false") == "true";
	}

	void Press(Play &play, SDL_Scancode key, int times)
	{
		for (int i = 0; i < times; ++i)
			play.Key(key);
	}

	// Down to the open menu's first entry that begins with the text, as many presses as it lies
	// below the first (the list is the world's: the presses are counted as the pilot counts
	// them, by the entry's place). Sets entry to its place (0: not listed).
	void DownTo(Play &play, std::function<std::string()> text, std::shared_ptr<int> entry)
	{
		play.Do("find the entry", [&play, text, entry] {
			const std::string t = text();
			*entry = std::atoi(play.Lua("for i, e in ipairs(require('kxgui.views.pilot').menu.entries) do "
										"if e.label:sub(1, " +
									   std::to_string(t.size()) + ") == [==[" + t +
									   "]==] then return i end end return 0")
								   .c_str());
			play.Check(*entry > 0, "the menu lists " + t + ": " + MenuEntries(play));
		});
		auto pressing = std::make_shared<bool>(false);
		for (int i = 0; i < 7; ++i) {
			play.Do("Down, while the entry is below", [&play, pressing, entry] {
				*pressing = std::atoi(play.Lua("require('kxgui.views.pilot').menu.index").c_str()) < *entry;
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
		play.Step("the entry is picked", [&play, entry] { return play.Lua("require('kxgui.views.pilot').menu.index") == std::to_string(*entry); });
	}
} // namespace

TEST(ScenarioChild, DISABLED_TrafficComesAndIsTargeted)
{
	Play play("TrafficComesAndIsTargeted");
	play.SetDiagnosis([&] {
		return "place: " + Place(play) + ", time: " + Accel(play) + ", game time: " + play.Lua("Game.time") +
			", next arrival: " + play.Lua("require('modules.Traffic').NextArrival()") + ", traffic: " + TrafficShips(play) +
			", alert: " + play.Lua("Game.player and Game.player.alertStatus") + ", menu: " + Menu(play) +
			", comms: " + play.Lua("(require('modules.CommsLog').Last(1)[1] or {}).message");
	});
	auto docked = std::make_shared<Image>();
	auto untargeted = std::make_shared<Image>();
	auto label = std::make_shared<std::string>();
	auto entry = std::make_shared<int>(0);

	play.NewGameFromMenu();
	play.Step("docked at Quay Station", [&] { return Place(play) == "Docked at Quay Station"; });
	play.Frames(2);
	play.Do("nothing has come yet", [&] {
		*docked = play.Shot("01-docked");
		play.Check(TrafficShips(play).empty(), "no ship of the traffic yet: " + TrafficShips(play));
		play.Check(!Said(play, kDetected), "no ship detected yet");
	});

	// Docked, the game runs as fast as asked.
	Press(play, SDL_SCANCODE_PAGEUP, 2);
	play.Step("100x", [&] { return Accel(play) == "100x"; });
	play.Step(
		"the radar detects a ship", [&] { return Said(play, kDetected); }, {}, 3000);
	play.Do("a ship of the traffic has come", [&] {
		play.Checked("game minutes until the first ship", std::stod(play.Lua("Game.time")) / 60.0);
		const std::string traffic = TrafficShips(play);
		play.Check(std::regex_match(traffic, std::regex("[A-Z]{2}-[0-9]{4} trader arriving [A-Z_]+")),
			"one trader, registered, on its way to the station: " + traffic);
		*label = traffic.substr(0, 7);
		play.Check(play.Lua("Game.player.alertStatus") == "SHIP_NEARBY", "the player's radar alert: " + play.Lua("Game.player.alertStatus"));
	});
	play.Frames(2);
	play.Do("the alert is drawn", [&] {
		const Image alert = play.Shot("02-alert");
		// The comms lines show at the bottom left, from three quarters down.
		const int top = alert.height * 3 / 4 - 4;
		const int lit = alert.Lit(0, top, alert.width, alert.height, 180), before = docked->Lit(0, top, alert.width, alert.height, 180);
		play.Checked("comms pixels lit before the alert", before);
		play.Checked("comms pixels lit with the alert", lit);
		play.Check(lit > before + 150, "the comms line of the alert is written: " + std::to_string(before) + " then " + std::to_string(lit) + " pixels lit");
	});

	// Back to 1x, out of the station, and the target menu.
	Press(play, SDL_SCANCODE_PAGEDOWN, 2);
	play.Step("1x", [&] { return Accel(play) == "1x"; });
	play.Key(SDL_SCANCODE_F5);
	play.Step(
		"out of the station", [&] { return Place(play) == "In flight near Quay Station"; }, {}, 3000);
	play.Frames(2);
	play.Do("no target yet", [&] {
		*untargeted = play.Shot("03-untargeted");
		play.Check(Hud(play, "r.target") == "nil", "no target: " + Hud(play, "r.target"));
	});
	play.Key(SDL_SCANCODE_F6);
	play.Step("the target menu", [&] { return Menu(play) == "target"; });
	DownTo(
		play, [label] { return *label + ", "; }, entry);
	play.Do("the ship is listed after the station", [&] {
		play.Check(*entry > 1, "the station, which is nearer, comes first: " + MenuEntries(play));
	});
	play.Frames(2);
	play.Do("the menu names the ship", [&] {
		const Image menu = play.Shot("04-target-menu");
		const Scenario::PanelPixels shown = Scenario::MeasurePilotMenu(menu), before = Scenario::MeasurePilotMenu(*untargeted);
		play.Check(Scenario::PilotMenuDrawn(shown), "the menu's entries are written on its panel right of the middle: " + shown.Text());
		play.Check(!Scenario::PilotMenuDrawn(before), "the menu check fails on the frame before the menu: " + before.Text());
	});
	play.Key(SDL_SCANCODE_F6);
	play.Step("the ship is the target", [&] { return play.Lua("Game.player:GetNavTarget() and Game.player:GetNavTarget():GetLabel()") == *label; });
	play.Frames(2);
	play.Do("the HUD names the ship", [&] {
		play.Check(Hud(play, "r.target") == *label, "the HUD's target: " + Hud(play, "r.target"));
		play.Check(play.Lua("Game.player:GetCombatTarget() and Game.player:GetCombatTarget():GetLabel()") == *label,
			"the ship is the combat target too");
		const Image targeted = play.Shot("05-targeted");
		// "Target: none" becomes "Target: AB-1234, 35.2 km" in the HUD at the top left.
		const int before = untargeted->Lit(0, 0, 260, 130, 180), after = targeted.Lit(0, 0, 260, 130, 180);
		play.Checked("HUD pixels lit without a target", before);
		play.Checked("HUD pixels lit with the ship as the target", after);
		play.Check(after > before + 80, "the HUD's target line names the ship: " + std::to_string(before) + " then " + std::to_string(after) + " pixels lit");
	});

	// The traffic goes with the saved game.
	auto saved = std::make_shared<std::string>();
	play.Do("save and end the game", [&] {
		*saved = TrafficShips(play);
		const std::string file = play.Lua("Game.SaveGame('traffic')");
		play.Check(!file.empty() && file.rfind("error", 0) != 0, "saved: " + file);
		play.Lua("Game.EndGame()");
	});
	play.Step("back in the main menu", [] { return !Kx::game && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); });
	play.Do("load the game", [&] { play.Check(play.Lua("Game.LoadGame('traffic') return 'ok'") == "ok", "the game loads"); });
	play.Step("the game is loaded", [] { return Kx::game && Kx::player && dynamic_cast<GameLoop *>(Kx::app->GetActiveLifecycle()); });
	play.Frames(2);
	play.Do("the traffic is as saved", [&] {
		play.Check(!saved->empty() && TrafficShips(play) == *saved, "the same ships: " + TrafficShips(play) + " against " + *saved);
		play.Check(play.Lua("require('modules.Traffic').Ships()[1].ship:GetCurrentAICommand()") == "CMD_DOCK",
			"the ship still makes for the station: " + play.Lua("require('modules.Traffic').Ships()[1].ship:GetCurrentAICommand()"));
	});
	play.Run();
}

TEST(Scenario, TrafficComesAndIsTargeted)
{
	Scenario::RunScenario("TrafficComesAndIsTargeted");
}

// Late in a stay a ship that comes may be a raider: out of hyperspace near the player's ship in
// flight, it takes the ship as its target and fires a missile at it from close by. The traffic's
// own settings make that certain and soon (as a mod would tune the traffic), before the game
// starts: a trader first, then a raider once the pilot has undocked.
TEST(ScenarioChild, DISABLED_RaiderAttacksThePilot)
{
	Play play("RaiderAttacksThePilot");
	auto raider = std::make_shared<std::string>();
	play.SetDiagnosis([&] {
		return "place: " + Place(play) + ", time: " + Accel(play) + ", game time: " + play.Lua("Game.time") +
			", next arrival: " + play.Lua("require('modules.Traffic').NextArrival()") + ", traffic: " + TrafficShips(play) +
			", alert: " + play.Lua("Game.player and Game.player.alertStatus") +
			", comms: " + play.Lua("(require('modules.CommsLog').Last(1)[1] or {}).message");
	});
	play.Step(
		"main menu", [] { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); }, {}, 3000);
	Scenario::TuneTraffic(play, "the traffic tuned for a raid", "T.firstArrival = { 5, 10 } T.between = { 15, 20 } T.raidArrival = { 16, 18 } T.raidAfter = 0 T.raidChance = 1");
	play.NewGameFromMenu();
	play.Step(
		"the first ship, a trader", [&] { return !TrafficShips(play).empty(); }, {}, 3000);
	play.Do("the first is no raider", [&] {
		play.Check(TrafficShips(play).find("trader") != std::string::npos && TrafficShips(play).find("raider") == std::string::npos,
			"a trader comes first: " + TrafficShips(play));
	});
	play.Key(SDL_SCANCODE_F5);
	play.Step(
		"out of the station", [&] { return Place(play) == "In flight near Quay Station"; }, {}, 3000);
	play.Step(
		"a raider comes", [&] { return TrafficShips(play).find("raider raiding") != std::string::npos; }, {}, 6000);
	play.Do("the raider", [&] {
		const std::string traffic = TrafficShips(play);
		std::smatch m;
		play.Check(std::regex_search(traffic, m, std::regex("([A-Z]{2}-[0-9]{4}) raider raiding")), "the raider is registered: " + traffic);
		*raider = m.size() > 1 ? m[1].str() : "";
	});
	auto ship = [raider](const std::string &what) {
		return "local s for _, r in ipairs(require('modules.Traffic').Ships()) do if r.ship:GetLabel() == '" + *raider +
			"' then s = r.ship end end return s and " + what;
	};
	play.Step("the raider out of its arrival cloud, after the player", [&] {
		return play.Lua(ship("s:GetFlightState() == 'FLYING' and s:GetCurrentAICommand()")) == "CMD_KILL";
	});
	play.Do("armed", [&] {
		play.Check(play.Lua(ship("require('Missiles').Count(s)")) == "2", "the raider carries two missiles: " + play.Lua(ship("require('Missiles').Count(s)")));
		play.Check(play.Lua("#Space.GetBodies('Missile')") == "0", "no missile flies yet: " + play.Lua("#Space.GetBodies('Missile')"));
	});
	play.SetDiagnosis([&] {
		return "raider: " + play.Lua(ship("string.format('%s, %s, %d missiles, %.0f m off', s:GetFlightState(), "
										  "tostring(s:GetCurrentAICommand()), require('Missiles').Count(s), s:DistanceTo(Game.player))")) +
			", game time: " + play.Lua("Game.time") + ", alert: " + play.Lua("Game.player.alertStatus");
	});
	play.Step(
		"a missile at the player", [&] { return play.Lua("#Space.GetBodies('Missile') > 0") == "true"; }, {}, 20000);
	play.Do("fired by the raider", [&] {
		play.Checked("game seconds until the missile", std::stod(play.Lua("Game.time")));
		play.Check(play.Lua(ship("require('Missiles').Count(s)")) == "1", "the raider fired one of its two: " + play.Lua(ship("require('Missiles').Count(s)")));
		const std::string distance = play.Lua(ship("s:DistanceTo(Game.player)"));
		play.Check(std::atof(distance.c_str()) > 0.0 && std::atof(distance.c_str()) < 15000.0, "fired from close by: " + distance + " m");
	});
	play.Step("the pilot is warned", [&] { return Said(play, play.Lua("require('Lang').GetResource('core').MISSILE_DETECTED")); });
	play.Do("the alert", [&] {
		play.Check(play.Lua("Game.player.alertStatus") == "MISSILE_DETECTED", "the alert names the missile: " + play.Lua("Game.player.alertStatus"));
	});
	play.Run();
}

TEST(Scenario, RaiderAttacksThePilot)
{
	Scenario::RunScenario("RaiderAttacksThePilot");
}
