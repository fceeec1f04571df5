// The system map holds the bodies a script selects and the objects it last projected; a body that
// leaves the world (destroyed, gone through hyperspace, carried by a hyperspace cloud) must be
// forgotten by it whether the map is shown or not: the selection reads back as type 0 and no
// projected object refers to the body, instead of the map handing a gone body to the script.
//
// One game, started as the driver starts it, plays the rows one after the other, docked at the
// start station with the ships spawned close by.

#include "ScenarioPlay.h"

#include "game/GameLoop.h"
#include "game/KxApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using Scenario::Play;

namespace {
	// One row: a body held by the system map, a way for it to leave the world, and what the map
	// says afterwards. Each field is a Lua chunk run through the game's console; they share the
	// table `smt` (smt.b: the row's body, set by setup).
	//  - setup: spawns the body, shows the map or not, selects the body; returns anything but an
	//    error;
	//  - leave: makes the body leave the world (the row then waits until smt.b is out of the
	//    world, and a few frames more);
	//  - check: returns "ok", or what is wrong.
	struct GoneRow {
		const char *name;
		const char *setup;
		const char *leave;
		const char *check;
	};

	// Helpers of the rows: a ship spawned close by, whether a body is in the world, what the
	// selection says, and whether any projected object refers to a body.
	constexpr const char *kHelpers = R"lua(
_G.smt = {}
function smt.ship() return Space.SpawnShipNear('kanara', Game.player, 2, 5) end
function smt.inWorld(b)
	for _, x in ipairs(Space.GetBodies()) do if x == b then return true end end
	return false
end
function smt.shownMap(ships)
	Game.systemView:SetSystemSelectionMode('CURRENT_SYSTEM')
	Game.systemView:SetVisibility(ships)
	Game.SetView('SystemView')
end
function smt.held()
	local o = Game.systemView:GetSelectedObject()
	if o.type ~= 1 or o.ref ~= smt.b then error('the map does not hold the selection') end
end
function smt.select(base)
	Game.systemView:SetSelectedObject(1, base, smt.b)
	smt.held()
end
function smt.selectionGone()
	local o = Game.systemView:GetSelectedObject()
	if o.type ~= 0 then return 'the selection reads type ' .. o.type .. ', ref ' .. tostring(o.ref ~= nil) end
	return 'ok'
end
function smt.projectedOf(b)
	local n = 0
	for _, g in ipairs(Game.systemView:GetProjectedGrouped(Vector2(10, 10))) do
		for _, o in ipairs(g.objects or { g.mainObject }) do
			if o.ref == b then n = n + 1 end
		end
	end
	return n
end
function smt.nextSystem()
	return Game.system:GetNearbySystems(20)[1].path
end
function smt.jump() return smt.b:InitiateHyperjumpTo(smt.nextSystem(), 1, 3600, {}) end
)lua";

	// A selection while the map is shown with its ships (the map's own update then drops a
	// selected ship by itself) is no row: the ship rows show the map with its ships hidden.
	const std::vector<GoneRow> kRows = {
		{ "ship selected as a ship, destroyed, the map not shown",
			"smt.b = smt.ship() smt.select(2)", "smt.held() smt.b:Explode()", "return smt.selectionGone()" },
		{ "ship selected as a ship, destroyed, the map shown with its ships hidden",
			"smt.shownMap('SHIPS_OFF') smt.b = smt.ship() smt.select(2)", "smt.held() smt.b:Explode()",
			"return smt.selectionGone()" },
		{ "ship selected as a ship, gone through hyperspace, the map not shown",
			"smt.b = smt.ship() smt.select(2)", "smt.held() return smt.jump()", "return smt.selectionGone()" },
		{ "ship selected as a ship, gone through hyperspace, the map shown with its ships hidden",
			"smt.shownMap('SHIPS_OFF') smt.b = smt.ship() smt.select(2)", "smt.held() return smt.jump()",
			"return smt.selectionGone()" },
		{ "ship carried by its arrival cloud, selected as a ship",
			"smt.b = Space.SpawnShipNear('kanara', Game.player, 2, 5, { smt.nextSystem(), Game.time + 600 }) "
			"Game.systemView:SetSelectedObject(1, 2, smt.b)",
			"", "return smt.selectionGone()" },
		{ "ship selected as a plain body, destroyed, the map not shown",
			"smt.b = smt.ship() smt.select(1)", "smt.held() smt.b:Explode()", "return smt.selectionGone()" },
		{ "ship selected as a plain body, destroyed, the map shown",
			"smt.shownMap('SHIPS_ON') smt.b = smt.ship() smt.select(1)", "smt.held() smt.b:Explode()",
			"return smt.selectionGone()" },
		{ "ship selected as a plain body, gone through hyperspace, the map not shown",
			"smt.b = smt.ship() smt.select(1)", "smt.held() return smt.jump()", "return smt.selectionGone()" },
		{ "ship selected as a plain body, gone through hyperspace, the map shown",
			"smt.shownMap('SHIPS_ON') smt.b = smt.ship() smt.select(1)", "smt.held() return smt.jump()",
			"return smt.selectionGone()" },
		// The projections stay from the map's last update while it is not shown.
		{ "projected ship, destroyed after the map was left",
			"smt.b = smt.ship() smt.shownMap('SHIPS_ON')",
			"if smt.projectedOf(smt.b) == 0 then error('the map did not show the ship') end "
			"Game.SetView('WorldView') smt.b:Explode()",
			"local n = smt.projectedOf(smt.b) return n == 0 and 'ok' or n .. ' projected objects refer to it'" },
		{ "projected ship, gone through hyperspace after the map was left",
			"smt.b = smt.ship() smt.shownMap('SHIPS_ON')",
			"if smt.projectedOf(smt.b) == 0 then error('the map did not show the ship') end "
			"Game.SetView('WorldView') return smt.jump()",
			"local n = smt.projectedOf(smt.b) return n == 0 and 'ok' or n .. ' projected objects refer to it'" },
	};

	bool Failed(const std::string &result)
	{
		return result.rfind("error", 0) == 0;
	}
} // namespace

TEST(ScenarioChild, DISABLED_SystemMapBodyGoes)
{
	Play play("SystemMapBodyGoes");
	play.Step(
		"main menu", [] { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); }, {}, 3000);
	play.NewGameFromMenu();
	play.Do("the rows' helpers", [&] { play.Check(!Failed(play.Lua(kHelpers)), "the helpers load"); });
	// The map shown once on the current system, so that showing it again in a row does not
	// change its system (which clears the selection by itself).
	play.Do("the map shown on the current system", [&] {
		play.Check(!Failed(play.Lua("smt.shownMap('SHIPS_ON')")), "the map is shown");
	});
	play.Frames(5);
	play.Do("back to the world view", [&] { play.Lua("Game.SetView('WorldView')"); });
	// SYSTEM_MAP_GONE_ROW names one row to play alone (to see each row fail on its own).
	const char *only = std::getenv("SYSTEM_MAP_GONE_ROW");
	for (const GoneRow &row : kRows) {
		const std::string name = row.name;
		if (only && *only && name != only)
			continue;
		play.Do(name + ": setup", [&play, row, name] {
			const std::string r = play.Lua(row.setup);
			play.Check(!Failed(r), name + ": setup: " + r);
		});
		play.Frames(10);
		play.Do(name + ": leave", [&play, row, name] {
			const std::string r = play.Lua(row.leave);
			play.Check(!Failed(r) && (r.empty() || r == "nil" || r == "OK"), name + ": leave: " + r);
		});
		play.Step(
			name + ": out of the world", [&play] { return play.Lua("smt.inWorld(smt.b)") == "false"; }, {}, 900);
		play.Frames(3);
		play.Do(name + ": check", [&play, row, name] {
			const std::string r = play.Lua(row.check);
			play.Check(r == "ok", name + ": " + r);
		});
		play.Do(name + ": back to the world view", [&play] {
			play.Lua("Game.systemView:ClearSelectedObject() Game.systemView:SetVisibility('SHIPS_ON') Game.SetView('WorldView')");
		});
		play.Frames(2);
	}
	play.Run();
}

TEST(Scenario, SystemMapBodyGoes)
{
	Scenario::RunScenario("SystemMapBodyGoes");
}
