// What the new game's ship carries reaches the pilot: its radar raises the alert (and the comms
// log says so) when a ship comes near, the missile key fires one of its missiles at the combat
// target, and the starports of the generated systems around are named as starports.

#include "ScenarioPlay.h"

#include "game/Kx.h"
#include "ship/Player.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using Scenario::Play;

namespace {
	// Each chunk brings its own modules, as a script would.
	const std::string kModules = "local Game, Space = require 'Game', require 'Space' ";

	std::string Missiles(Play &play)
	{
		return play.Lua(kModules + "return require('Missiles').Count(Game.player)");
	}
} // namespace

TEST(ScenarioChild, DISABLED_StartEquipmentReachesThePilot)
{
	Play play("StartEquipmentReachesThePilot");
	play.NewGameFromMenu();
	play.Do("the start equipment", [&] {
		play.Check(play.Lua(kModules + "return Game.player.radar_level") == "1", "the ship has a radar");
		play.Check(Missiles(play) == "4", "the ship carries four missiles: " + Missiles(play));
		play.Check(play.Lua(kModules + "return Game.player.alertStatus") == "NONE", "no alert at the start");
		play.Check(play.Lua(kModules + "return Game.player:Undock()") == "true", "the station lets the ship go");
	});
	play.Step("out of the station", [] { return Kx::player->GetFlightState() == ShipFlightState::FLYING; });
	play.Do("a ship comes near", [&] {
		const std::string label = play.Lua(
			kModules + "scenarioShip = Space.SpawnShipNear('kanara', Game.player, 2, 3) return scenarioShip:GetLabel()");
		play.Check(label.rfind("error", 0) != 0, "a ship is spawned near: " + label);
	});
	// The radar scans once a second of game time.
	play.Step(
		"the alert is raised", [&] { return play.Lua(kModules + "return Game.player.alertStatus") == "SHIP_NEARBY"; }, {},
		1200);
	play.Do("the comms log tells the pilot", [&] {
		const std::string said = play.Lua("local said = '' for _, line in ipairs(require('modules.CommsLog').Last(10)) do "
										  "said = said .. line.message .. '|' end return said");
		play.Check(said.find("A ship has been detected close by") != std::string::npos, "the alert's line is logged: " + said);
		play.Check(play.Lua(kModules + "Game.player:SetCombatTarget(scenarioShip) return Game.player:GetCombatTarget() == scenarioShip") == "true",
			"the ship is the combat target");
	});
	// The missile key, as the pilot presses it.
	play.Key(SDL_SCANCODE_M);
	play.Step("a missile flies", [&] {
		return play.Lua(kModules + "for _, b in ipairs(Space.GetBodies()) do if b:isa('Missile') then return true end end return false") == "true";
	});
	play.Do("one missile fewer", [&] { play.Check(Missiles(play) == "3", "three missiles left: " + Missiles(play)); });
	play.Step(
		"the missile arms itself clear of the ship",
		[&] {
			return play.Lua(kModules + "for _, b in ipairs(Space.GetBodies()) do if b:isa('Missile') then return b.isArmed end end") == "true";
		},
		{}, 1200);

	// The starports of the generated systems near the start carry a starport's name.
	play.Do("starport names", [&] {
		const std::string result = play.Lua(
			kModules +
			"local custom = { Harbour = true, Lantern = true } local ports, named, wrong = 0, 0, '' "
			"for _, system in ipairs(Game.system:GetNearbySystems(30)) do "
			"  if not custom[system.name] then "
			"    for _, path in ipairs(system:GetStationPaths()) do "
			"      local name = system:GetBodyByPath(path).name ports = ports + 1 "
			"      if name:match(' Station$') or name:match(' Port$') then named = named + 1 else wrong = wrong .. name .. ';' end "
			"    end "
			"  end "
			"end return ports .. ' ' .. named .. ' ' .. wrong");
		std::printf("starports near the start (count, so named, others): %s\n", result.c_str());
		int ports = 0, named = 0;
		play.Check(std::sscanf(result.c_str(), "%d %d", &ports, &named) == 2 && ports > 0 && named == ports,
			"every generated starport is named as one (starports, so named, others): " + result);
	});
	play.Run();
}

TEST(Scenario, StartEquipmentReachesThePilot)
{
	Scenario::RunScenario("StartEquipmentReachesThePilot");
}
