// Script code that runs inside the engine's bindings, typed as console lines in a new game: a
// weapon table whose metamethod changes the ship's type (and so its gun manager) while
// MountWeapon reads it, and finalisers that run in the collection steps of a binding's pushes
// (Lua runs them at allocations) while it hands out a list: spawning ships (the world's list
// grows into new memory, and the old is written over), searching again (the search's shared
// buffer is refilled) or editing the route. Each row checks what the call gave: the weapon on the
// ship's present gun manager or the call refused, the world's bodies each once and in its order,
// the bodies near each once, a route the view had.

#include "ScenarioPlay.h"

#include "support/FinaliserRun.h"

#include <gtest/gtest.h>

#include <string>

using Scenario::Play;

namespace {
	// Console lines the rows share: bodies no script has been handed yet (the clouds of ships on
	// their way in from hyperspace: the spawn hands out the ship, not its cloud), and the checks
	// of a list of bodies ("ok", or what is wrong).
	constexpr const char *kHelpers = R"lua(
function NewClouds(n, near)
	for i = 1, n do Space.SpawnShipNear('kestrel', near or Game.player, 5, 10, { Game.system.path, 3600 }) end
end
function Places(list)
	local at = {}
	for i, b in ipairs(list) do
		if at[b] then return nil, 'a body twice' end
		at[b] = i
	end
	return at
end
-- "ok" when list holds the first #list bodies of the world's list, in its order, each once.
function IsWorldsPrefix(list)
	local at, why = Places(list)
	if not at then return why end
	local world = Space.GetBodies()
	if #list > #world then return 'more bodies than the world has' end
	for i, b in ipairs(list) do
		if world[i] ~= b then return 'body ' .. i .. ' is not the world\'s' end
	end
	return 'ok'
end
-- "ok" when list holds the bodies within d of near, each once.
function IsNear(list, near, d)
	local at, why = Places(list)
	if not at then return why end
	local n = 0
	for _, b in ipairs(Space.GetBodies()) do
		if b:DistanceTo(near) <= d then
			if not at[b] then return 'a body near is missing' end
			n = n + 1
		end
	end
	if n ~= #list then return 'bodies that are not near' end
	return 'ok'
end
)lua";
} // namespace

TEST(ScenarioChild, DISABLED_FinalisersInBindings)
{
	Play play("FinalisersInBindings");
	play.NewGameFromMenu();
	play.Frames(2);
	play.Do("the console's helpers", [&] {
		play.Check(play.Lua(TestSupport::kFinaliserRunLua) == "", "FinaliserRun is defined");
		play.Check(play.Lua(kHelpers) == "", "the helpers are defined");
	});

	// The issue's lines: the weapon table's first field changes the ship's type.
	play.Do("MountWeapon with a weapon table that changes the ship's type", [&] {
		play.Check(play.Lua("s = Space.SpawnShipNear('kestrel', Game.player, 5, 10) g = s:GetComponent('GunManager') "
							"g:AddWeaponMount('m1', '', Vector2(5, 5)) "
							"wd = { rpm = 60, heatPerShot = 0.1, cooling = 1, overheat = 1, projectile = { damage = 1, "
							"lifespan = 1, speed = 1000, length = 1, width = 1, color = Color(255, 0, 0) } } "
							"w = setmetatable({}, { __index = function(t, k) if k == 'rpm' then s:SetShipType('kestrel') end return wd[k] end })") == "",
			"the ship, its gun manager and the weapon table");
		const std::string got = play.Lua("local ok, err = pcall(g.MountWeapon, g, 'm1', w) "
										 "return ok and (s:GetComponent('GunManager'):IsWeaponMounted('m1') and 'mounted' or 'not mounted') "
										 "or (tostring(err):find('Object is no longer valid', 1, true) and 'refused' or tostring(err))");
		play.Check(got == "mounted" || got == "refused", "the weapon is on the ship's present gun manager, or the call refused: " + got);
	});

	// The world's list: finalisers at the first steps of the call spawn ships (the list grows
	// into new memory) and fill freed memory with text.
	play.Do("Space.GetBodies while finalisers spawn ships", [&] {
		play.Check(play.Lua("NewClouds(6)") == "", "bodies no script was handed");
		const std::string got = play.Lua("local ran, ok, list = FinaliserSteps(1, 24, function() return Space.GetBodies() end, "
										 "function() for i = 1, 12 do Space.SpawnShipNear('kestrel', Game.player, 50, 100) end Spray() end) "
										 "sprayed = nil "
										 "return ran .. ' ' .. tostring(ok) .. ' ' .. (ok and IsWorldsPrefix(list) or tostring(list))");
		play.Check(got == "during true ok", "the world's bodies, each once, in its order: " + got);
	});

	// A search: finalisers search again, which refills the buffer the first search hands out from.
	// A search takes its candidates by their distance from the system's centre: around a ship 40 AU
	// out, the clouds of ships arriving there (no script was handed them); the finalisers search
	// around a ship at 39.9 AU, whose candidates are the ships there, then the ship at 40 AU and the
	// clouds (which it does not hand out: they are far from it). The world's bodies take a step
	// first, for the search to know the new ones: under the sector map, whose frames hand no body
	// to scripts (the world view's hand those on the screen), and far from any frame that the
	// clouds could change to (an event would hand them to the scripts).
	play.Do("new clouds far out, under the sector map", [&] {
		play.Check(play.Lua("Game.SetView('SectorView') far = Space.SpawnShip('kestrel', 40, 40) "
							"inner = Space.SpawnShip('kestrel', 39.9, 39.9) for i = 1, 3 do Space.SpawnShip('kestrel', 39.9, 39.9) end "
							"NewClouds(12, far)") == "",
			"bodies no script was handed");
	});
	play.Frames(1);
	play.Do("Space.GetBodiesNear while finalisers search again", [&] {
		// A first search, of the rest of the system, leaves the shared buffer big enough for the
		// finalisers' searches (so that they fill it over what the search being pushed walks).
		const std::string got = play.Lua("Space.GetBodiesNear(Game.player, 5e12) nested = {} "
										 "local ran, ok, list = FinaliserSteps(1, 24, function() return Space.GetBodiesNear(far, 1e6) end, "
										 "function() nested[#nested + 1] = Space.GetBodiesNear(inner, 3e10) end) "
										 "if not ok then return tostring(list) end "
										 "for i, n in ipairs(nested) do local why = IsNear(n, inner, 3e10) "
										 "if why ~= 'ok' then return 'search ' .. i .. ': ' .. why end end "
										 "return ran .. ' ' .. (#list > 12 and 'the clouds' or 'no clouds') .. ' ' .. IsNear(list, far, 1e6)");
		play.Check(got == "during the clouds ok", "the bodies near, each once, and the finalisers' searches right: " + got);
		play.Check(play.Lua("Game.SetView('WorldView')") == "", "back to the world view");
	});

	// The sector map's route: finalisers replace it while its paths are pushed (each path no
	// script holds is a new userdata), each time with another path three times over.
	play.Do("SectorView:GetRoute while finalisers edit the route", [&] {
		const std::string got = play.Lua(R"lua(
local view = Game.sectorView
view:ClearRoute()
for i = 1, 3 do view:AddToRoute(SystemPath.New(-17, 23, 2, 0, i)) end
local function texts(list) local out = {} for i, p in ipairs(list) do out[i] = tostring(p) end return out end
local old = table.concat(texts(view:GetRoute()), ' ')
local n = 0
local ran, ok, list = FinaliserSteps(1, 24, function() return view:GetRoute() end, function()
	n = n + 1
	view:ClearRoute()
	for i = 1, 3 do view:AddToRoute(SystemPath.New(-17, 23, 2, 0, n % 3)) end
end)
view:ClearRoute()
if not ok then return tostring(list) end
local got = texts(list)
local uniform = #got == 3 and got[1] == got[2] and got[2] == got[3]
return ran .. ' ' .. ((table.concat(got, ' ') == old or uniform) and 'a route the view had' or ('mixed: ' .. table.concat(got, ' '))))lua");
		play.Check(got == "during a route the view had", "the route as the view had it: " + got);
	});
	play.Frames(2);
	play.Do("the game runs on", [&] { play.Check(play.Lua("return Game.player:exists()") == "true", "the player is there"); });
	play.Run();
}

TEST(Scenario, FinalisersInBindings)
{
	Scenario::RunScenario("FinalisersInBindings");
}
