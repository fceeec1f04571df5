// A ship a script flings away (any finite velocity is the script's to give): a frame later its
// distance is beyond the figures, and the HUD's target line and the target menu's entry (F6) say
// that it is unknown, drawn frame after frame, while the game runs on, on the system map too. Its distance used to end
// the game: the draw handler raised in the distance's text.

#include "ScenarioPilot.h"
#include "ScenarioPlay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using Scenario::Hud;
using Scenario::Menu;
using Scenario::MenuEntries;
using Scenario::Play;

TEST(ScenarioChild, DISABLED_FarTargetShowsAnUnknownDistance)
{
	Play play("FarTargetShowsAnUnknownDistance");
	auto ship = std::make_shared<std::string>();
	play.SetDiagnosis([&] {
		return "HUD target: " + Hud(play, "h.Lines(r)[4]") + ", distance " + Hud(play, "r.distance") + ", menu: " + Menu(play) +
			" (" + MenuEntries(play) + ")";
	});
	play.NewGameFromMenu();
	play.Do("a ship near, the player's target", [&] {
		// Registered as the traffic's ships are, so that its label stays when the menu lists it.
		*ship = play.Lua("farShip = Space.SpawnShipNear('skiff', Game.player, 2, 3) "
						 "require('modules.ShipRegistration').Register(farShip) "
						 "Game.player:SetNavTarget(farShip) Game.player:SetCombatTarget(farShip) return farShip:GetLabel()");
		play.Check(!ship->empty() && ship->rfind("error", 0) != 0, "a ship is spawned near the player: " + *ship);
	});
	play.Step("the HUD shows its distance in figures", [&] {
		return Hud(play, "h.Lines(r)[4]").rfind("Target: " + *ship + ", ", 0) == 0 && Hud(play, "r.distance ~= nil and math.abs(r.distance) < math.huge") == "true";
	});
	play.Do("the ship flung away", [&] {
		play.Check(play.Lua("farShip:SetVelocity(Vector3(0, 1e300, 0)) return 'ok'") == "ok", "the script gives the velocity");
	});
	play.Step(
		"its distance is beyond the figures", [&] { return Hud(play, "r.distance ~= nil and not (math.abs(r.distance) < math.huge)") == "true"; },
		{}, 60);
	play.Frames(10);
	play.Do("the HUD's target line", [&] {
		const std::string line = Hud(play, "h.Lines(r)[4]");
		play.Check(line == "Target: " + *ship + ", Unknown", "the HUD says the distance is unknown: " + line);
	});

	// The target menu lists the ship with the same word, while both are drawn frame after frame.
	play.Key(SDL_SCANCODE_F6);
	play.Step("the target menu", [&] { return Menu(play) == "target"; });
	play.Frames(30);
	play.Do("the menu's entry and the HUD, still drawn", [&] {
		const std::string entries = MenuEntries(play);
		play.Check(entries.find(*ship + ", Unknown") != std::string::npos, "the menu lists the ship as unknown: " + entries);
		play.Check(Hud(play, "h.Lines(r)[4]") == "Target: " + *ship + ", Unknown", "the HUD still says so: " + Hud(play, "h.Lines(r)[4]"));
		play.Check(play.Lua("Game.CurrentView()") == "WorldView", "the game runs on in the world view");
	});
	play.Frames(60);
	play.Do("the game still runs", [&] {
		play.Check(Menu(play) == "target", "the menu is still open: " + Menu(play));
		play.Check(play.Lua("return Game.player ~= nil") == "true", "the game still runs");
	});
	// The system map labels the bodies it projects, the flung ship among them, farthest first.
	play.Key(SDL_SCANCODE_F3);
	play.Step("the system map", [&] { return play.Lua("Game.CurrentView()") == "SystemView"; });
	play.Frames(30);
	play.Do("the map is still drawn", [&] {
		play.Check(play.Lua("Game.CurrentView()") == "SystemView", "the system map is shown: " + play.Lua("Game.CurrentView()"));
		play.Check(play.Lua("return #Game.systemView:GetProjectedGrouped(Vector2(10, 10)) > 0") == "true", "the map projects bodies");
	});
	play.Run();
}

TEST(Scenario, FarTargetShowsAnUnknownDistance)
{
	Scenario::RunScenario("FarTargetShowsAnUnknownDistance");
}
