// Bodies that leave the world while something holds them: one table, a row per holder and a way of
// leaving that reaches it. Every row runs in one game started through the driver's start function
// with the shipped data and scripts, one after another; a holder that kept a body that has gone
// ends the whole run (a crash), or its row's check says what it got instead.
//
// A row is three Lua chunks, run as a line typed at the game's console runs:
//   setup  makes the holder and the body it keeps,
//   leave  makes the body leave the world (destroyed, through hyperspace, a save loaded that names
//          it while a hyperspace cloud carries it, ...),
//   check  reads what the holder does afterwards.
// Each chunk is run once a frame until it answers something other than "wait"; "ok" goes on to
// the next chunk (the next row after check), anything else is the row's failure and its message.
// A chunk keeps what the row needs in the table R (a fresh one for each row, kept in _G so that it
// outlives a load, which gives the console a new environment). The helpers in BL (kPrelude) and
// the functions BL_Renumber, BL_CopyOrder and BL_SetDueIn (crafted saves, below) are there for every chunk.
// A check reads the holder's own answer (an order's target, a gun group's, a missile's firer, the
// object viewer's) right after the body left, through readers of the C++ state (BL_Address,
// BL_OrderHolds, BL_GroupTarget, BL_Firer, BL_ViewerTarget): they compare what the holder keeps
// with the address the body had, and never follow it.
//
// Run one row alone: KX_BODIES_ROW=<row name> with the child test (ScenarioChild.
// DISABLED_BodiesLeavingTheWorld); a row that ends the process shows which one it was. The parent
// runs the table in parts (KX_BODIES_PART), a child each; the child without either runs every row.

#include "ScenarioPilot.h"
#include "ScenarioPlay.h"

#include "game/Kx.h"
#include "game/KxApp.h"
#include "game/Game.h"
#include "game/SaveGameManager.h"
#include "graphics/Renderer.h"
#include "lua/LuaManager.h"
#include "lua/LuaObject.h"
#include "ship/AICommand.h"
#include "ship/GunManager.h"
#include "ship/Missile.h"
#include "ship/Ship.h"
#include "ship/ShipAICmd.h"
#include "station/SpaceStation.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "views/ObjectViewerView.h"

#include "../KxGameChild.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using Scenario::Play;

namespace {

	struct Row {
		const char *name; // "<holder>: <way of leaving>"
		const char *setup;
		const char *leave;
		const char *check;
	};

	// What every chunk may use. Ships are kestrels 30 to 40 km from the player (docked at the start
	// station, where the game starts), labelled so that a loaded game finds them again.
	const char *kPrelude = R"(
_G.BL = {}
-- A row's own label: the bodies of earlier rows stay in the world (and in the saves) meanwhile.
function BL.L(label) return label .. '#' .. R.id end
-- A ship of that label near the player; cloud: seconds it stays in its arrival cloud (none: in the
-- world at once).
function BL.Ship(label, cloud)
	local s
	if cloud then
		s = Space.SpawnShipNear('kestrel', Game.player, 30, 40, { Game.system.path, Game.time + cloud })
	else
		s = Space.SpawnShipNear('kestrel', Game.player, 30, 40)
	end
	s:SetLabel(BL.L(label))
	return s
end
-- The body of that label in the world, or nil.
function BL.Find(label)
	for _, b in ipairs(Space.GetBodies()) do
		if b:GetLabel() == BL.L(label) then return b end
	end
	return nil
end
-- The ship of that label a hyperspace cloud of the world carries, or nil.
function BL.Carried(label)
	for _, c in ipairs(Space.GetBodies()) do
		if c:IsHyperspaceCloud() and c:GetShip() and c:GetShip():GetLabel() == BL.L(label) then return c:GetShip() end
	end
	return nil
end
-- The row's missile in the world: the one the ship of that label fired (by), or the one whose
-- order flies at the ship of that label (at); nil when there is none.
function BL.Missile(by, at)
	local ship = BL.Find(by or at)
	if not ship then return nil end
	for _, m in ipairs(Space.GetBodies('Missile')) do
		if by and BL_Firer(m) == BL_Address(ship) or at and BL_OrderHolds(m, BL_Address(ship)) then return m end
	end
	return nil
end
-- After a crafted save names the ship a cloud carries in a holder (BL.Renumber): "ok" when the
-- holder does not keep it (what: 'order', the body's order; 'firer', a missile's firer), read at
-- once after the load.
function BL.NotKept(what, body)
	local carried = BL.Carried('BL-CARRIED')
	if not (carried and body) then return 'the crafted save lost a body' end
	local kept
	if what == 'order' then kept = BL_OrderHolds(body, BL_Address(carried)) else kept = BL_Firer(body) == BL_Address(carried) end
	return kept and ('the ' .. what .. ' keeps the ship its cloud carries') or 'ok'
end
-- One gun in group 0.
function BL.Arm(s)
	local g = s:GetComponent('GunManager')
	g:AddWeaponMount('bl', '', Vector2(5, 5))
	assert(g:MountWeapon('bl', { rpm = 60, heatPerShot = 0, cooling = 1, overheat = 1, projectile =
		{ damage = 1, lifespan = 1, speed = 1000, length = 1, width = 1, color = Color(255, 0, 0) } }))
	return g
end
-- Starts the ship's jump to a system near by (one second of warm-up; the flight through hyperspace
-- takes duration seconds, one minute when not given).
function BL.Away()
	for _, ly in ipairs({ 10, 20, 40, 80 }) do
		local near = Game.system:GetNearbySystems(ly)
		if #near > 0 then return near[1].path end
	end
end
-- A body of the world that is no ship (and never leaves): its first star or planet.
function BL.Star()
	for _, b in ipairs(Space.GetBodies()) do
		if b:GetSystemBody() and not b:IsStation() then return b end
	end
end
-- Where the game is: sector and system.
function BL.Here()
	if Game.system == nil then return 'hyperspace' end
	local p = Game.system.path
	return p.sectorX .. ',' .. p.sectorY .. ',' .. p.sectorZ .. ':' .. p.systemIndex
end
function BL.Jump(s, duration)
	return s:InitiateHyperjumpTo(BL.Away(), 1, duration or 60, {})
end
-- Saves the game, lets edit change the save (BL_Renumber, BL_CopyOrder, BL_SetDueIn), ends the
-- game and loads the save from the main menu, as a player would: "wait" until the loaded game
-- runs (at 1x; a loaded game starts paused), then "ok".
function BL.Craft(name, edit)
	name = name .. '-' .. R.id -- a script saves only under new names or over its own saves
	if not R.saved then
		R.saved = true
		Game.SaveGame(name)
		edit(name)
		Game.EndGame()
		return 'wait'
	end
	if not R.loaded then
		local ok, err = pcall(Game.LoadGame, name)
		if ok then R.loaded = true return 'wait' end
		return tostring(err):find('already running') and 'wait' or ('the load: ' .. tostring(err))
	end
	if Game.player == nil then return 'wait' end
	Game.SetTimeAcceleration('1x')
	return 'ok'
end
-- The crafted-save edits on a row's labels ('missile of <label>': the missile that ship fired).
function BL.Renumber(name, holder, pointer, target)
	local h = holder:match('^missile of (.*)$')
	BL_Renumber(name, h and ('missile of ' .. BL.L(h)) or BL.L(holder), pointer, BL.L(target))
end
function BL.CopyOrder(name, from, to) BL_CopyOrder(name, BL.L(from), BL.L(to)) end
function BL.SetDueIn(name, label, seconds) BL_SetDueIn(name, BL.L(label), seconds) end
function BL.Missiles() return #Space.GetBodies('Missile') end
-- "ok" once holds is true, the message once it has been false for n calls, else "wait".
function BL.Within(n, holds, message)
	if holds then return 'ok' end
	return BL.After('within', n) and message or 'wait'
end
-- Counts the calls: true once it has been called n times (for a row's frames after an event).
function BL.After(key, n)
	R[key] = (R[key] or 0) + 1
	return R[key] >= n
end

-- Ctrl+F10 pressed and let go as a player does (it shows the object viewer, or leaves it for the
-- world view), on two frames; then "ok" once the view is the one wanted (shown: the viewer).
function BL.ToggleViewer(shown)
	if not R.pressed then R.pressed = 1 BL_Key('Left Ctrl', true) BL_Key('F10', true) return 'wait' end
	if R.pressed == 1 then R.pressed = 2 BL_Key('F10', false) BL_Key('Left Ctrl', false) return 'wait' end
	local want = shown and 'ObjectViewerView' or 'WorldView'
	if Game.CurrentView() ~= want then return BL.Within(60, false, 'Ctrl+F10 did not give the ' .. want) end
	R.pressed, R.within = nil, nil
	return 'ok'
end

-- The system map. Its rows hold R.b, a ship near the player (BL.Near), selected (R.base: the base
-- it was selected as) or only projected.
function BL.Near() local s = Space.SpawnShipNear('kanara', Game.player, 2, 5) s:SetLabel(BL.L('BL-MAP')) return s end
function BL.InWorld(b)
	for _, x in ipairs(Space.GetBodies()) do if x == b then return true end end
	return false
end
-- Shows the map on the current system with its ships 'SHIPS_ON' or 'SHIPS_OFF'.
function BL.ShowMap(ships)
	Game.systemView:SetSystemSelectionMode('CURRENT_SYSTEM')
	Game.systemView:SetVisibility(ships)
	Game.SetView('SystemView')
end
function BL.Selected()
	local o = Game.systemView:GetSelectedObject()
	return o.type == 1 and o.ref == R.b
end
function BL.ProjectedOf(b)
	local n = 0
	for _, g in ipairs(Game.systemView:GetProjectedGrouped(Vector2(10, 10))) do
		for _, o in ipairs(g.objects or { g.mainObject }) do
			if o.ref == b then n = n + 1 end
		end
	end
	return n
end
-- The setup of a map row: the map is first shown for a few frames on the current system (the
-- first showing on another system clears a selection by itself); then, with the map shown again
-- with its ships so (ships nil: the world view), a ship near by is selected as that base (base
-- nil: only projected by the map). "ok" once the map holds it.
function BL.MapSetup(ships, base)
	if not R.mapFirst then R.mapFirst = true BL.ShowMap('SHIPS_ON') return 'wait' end
	if not BL.After('mapFrames', 5) then return 'wait' end
	if not R.b then
		Game.SetView('WorldView')
		if ships then BL.ShowMap(ships) end
		R.b, R.base = BL.Near(), base
		if base then Game.systemView:SetSelectedObject(1, base, R.b) end
	end
	if not BL.After('heldFrames', 10) then return 'wait' end
	if base then return BL.Selected() and 'ok' or 'the map does not hold the selection' end
	return BL.ProjectedOf(R.b) > 0 and 'ok' or 'the map did not show the ship'
end
-- The body leaves: 'explode' or 'jump'; a body only projected leaves after the map was left.
-- "ok" a few frames after it is out of the world.
function BL.MapLeave(how)
	if not R.left then
		if R.base and not BL.Selected() then return 'the map let the body go before it left' end
		R.left = true
		if not R.base then Game.SetView('WorldView') end
		if how == 'explode' then
			R.b:Explode()
		else
			local s = BL.Jump(R.b)
			if s ~= 'OK' then return 'jump: ' .. tostring(s) end
		end
	end
	if BL.InWorld(R.b) or not BL.After('outFrames', 3) then return 'wait' end
	return 'ok'
end
-- What the map hands out of the row's body: nothing. The map is left as the next row expects it.
function BL.MapCheck()
	local answer = 'ok'
	if R.base then
		local o = Game.systemView:GetSelectedObject()
		if o.type ~= 0 then answer = 'the selection reads type ' .. o.type .. ', ref ' .. tostring(o.ref ~= nil) end
	else
		local n = BL.ProjectedOf(R.b)
		if n > 0 then answer = n .. ' projected objects refer to it' end
	end
	Game.systemView:ClearSelectedObject()
	Game.systemView:SetVisibility('SHIPS_ON')
	Game.SetView('WorldView')
	return answer
end
)";

	// A ship in its arrival cloud (out four seconds after the load) with an order to kill a ship of
	// the world: given by a crafted save, since a script gives no order to a ship in hyperspace.
	const char *kCloudAttacker = R"(if not R.made then
				R.made = true R.killer = BL.Ship('BL-KILLER') R.prey = BL.Ship('BL-PREY') BL.Ship('BL-CARRIED', 600)
				R.killer:AIKill(R.prey)
			end
			local done = BL.Craft('bl-cloud-kill', function(name) BL.CopyOrder(name, 'BL-KILLER', 'BL-CARRIED') BL.SetDueIn(name, 'BL-CARRIED', 4) end)
			if done ~= 'ok' then return done end
			R.prey, R.carried = BL.Find('BL-PREY'), BL.Carried('BL-CARRIED')
			if not (R.prey and R.carried) then return 'the crafted save lost a ship' end
			R.at = BL_Address(R.prey)
			return BL_OrderHolds(R.carried, R.at) and 'ok' or 'the carried ship has no order at the prey')";
	// Right after the target left, the order forgets it; the ship comes out and its order ends.
	const char *kCloudAttackerCheck = R"(if BL_OrderHolds(R.carried, R.at) then return 'the order still holds the target that left' end
			if R.carried:GetFlightState() ~= 'FLYING' then return 'wait' end
			-- Out of its cloud, the ship's orders wait for its launch lock (a few seconds).
			local order = R.carried:GetCurrentAICommand()
			return BL.Within(900, order == nil, 'the attacker still has its order: ' .. tostring(order)))";

	// The rows of an order a departure cloud carries through the player's jump: the player undocks
	// and flies, a ship (made by make, which answers it) is given the order, BL-FOLLOWER jumps
	// ahead of the player to the same system, and a crafted save gives the follower that ship's
	// order (edit: more changes of the save). The player's jump then brings the follower's cloud
	// along, and the world left behind is deleted.
	const char *kJumpPrelude = R"(
function BL.CarriedOrder(make, from, edit)
	local p = Game.player
	if not R.made then
		if p:GetFlightState() == 'DOCKED' then p:Undock() return 'wait' end
		if p:GetFlightState() ~= 'FLYING' then return 'wait' end
		if p:GetWheelState() > 0 then
			if not R.gear then R.gear = true p:ToggleWheelState() end
			return 'wait'
		end
		R.made = true
		if not make() then return 'the order was not given' end
		R.follower = BL.Ship('BL-FOLLOWER')
		local s = BL.Jump(R.follower, 1)
		if s ~= 'OK' then return 'the follower\'s jump: ' .. tostring(s) end
	end
	if not R.gone then
		if R.follower:GetFlightState() ~= 'HYPERSPACE' then return 'wait' end
		R.gone = true
	end
	return BL.Craft('bl-carried', function(name)
		BL.CopyOrder(name, from, 'BL-FOLLOWER')
		if edit then edit(name) end
	end)
end
-- The player jumps (fuel topped up first: the rows jump more than once); "ok" once it flies in
-- the system it jumped to.
function BL.PlayerJump()
	if not R.jumping then
		R.jumping = true R.from = BL.Here()
		Game.player:SetFuelPercent(100)
		local s = BL.Jump(Game.player, 2)
		if s ~= 'OK' then return 'the player\'s jump: ' .. tostring(s) end
	end
	if BL.Here() == 'hyperspace' or BL.Here() == R.from or Game.player:GetFlightState() ~= 'FLYING' then return 'wait' end
	return 'ok'
end
-- The follower's order right after it came out: none, or one that holds no body (target,
-- obstructor) and no frame number (BL_Order) of the world left behind.
function BL.CarriedOrderCheck()
	local f = BL.Find('BL-FOLLOWER')
	if f == nil then return BL.Within(600, false, 'the follower did not come along') end
	local kind, holds, frame = BL_Order(f)
	if kind == nil then return 'ok' end
	if holds then return 'the follower\'s order (' .. kind .. ') still holds a body of the world left behind' end
	if frame then return 'the follower\'s order (' .. kind .. ') still aims at frame ' .. frame .. ' of the world left behind' end
	return 'ok'
end
function BL.Planet()
	return Space.GetBodies('Planet')[1] or BL.Star()
end
)";

	const std::vector<Row> kRows = {
		{ "gun group of a ship in its arrival cloud: the target leaves through hyperspace",
			R"(R.target = BL.Ship('BL-TARGET') R.gunner = BL.Ship('BL-GUNNER', 4)
			BL.Arm(R.gunner):SetGroupTarget(0, R.target) R.at = BL_Address(R.target)
			if BL_GroupTarget(R.gunner, 0) ~= R.at then return 'the group did not take its target' end
			return R.gunner:GetFlightState() == 'HYPERSPACE' and 'ok' or 'the gunner is not in its cloud')",
			R"(if not R.jumping then R.jumping = true local s = BL.Jump(R.target) if s ~= 'OK' then return 'jump: ' .. tostring(s) end end
			if R.gunner:GetFlightState() ~= 'HYPERSPACE' then return 'the gunner came out before the target left' end
			return R.target:GetFlightState() == 'HYPERSPACE' and 'ok' or 'wait')",
			R"(if BL_GroupTarget(R.gunner, 0) == R.at then return 'the group still aims at the target that left' end
			-- It comes out of its cloud aiming at nothing.
			if R.gunner:GetFlightState() ~= 'FLYING' or not BL.After('out', 30) then return 'wait' end
			return BL_GroupTarget(R.gunner, 0) == nil and 'ok' or 'the group aims at another body')" },

		{ "kill order of a ship in its arrival cloud: the target leaves through hyperspace",
			kCloudAttacker,
			R"(if not R.jumping then R.jumping = true local s = BL.Jump(R.prey) if s ~= 'OK' then return 'jump: ' .. tostring(s) end end
			if R.carried:GetFlightState() ~= 'HYPERSPACE' then return 'the attacker came out before the target left' end
			return R.prey:GetFlightState() == 'HYPERSPACE' and 'ok' or 'wait')",
			kCloudAttackerCheck },

		{ "kill order of a ship in its arrival cloud: the target is destroyed",
			kCloudAttacker,
			R"(if R.carried:GetFlightState() ~= 'HYPERSPACE' then return 'the attacker came out before the target was destroyed' end
			if not R.exploded then R.exploded = true R.prey:Explode() end
			return R.prey:exists() and 'wait' or 'ok')",
			kCloudAttackerCheck },

		{ "kill order: a crafted save names a ship a hyperspace cloud carries",
			R"(R.killer = BL.Ship('BL-KILLER') R.prey = BL.Ship('BL-PREY') BL.Ship('BL-CARRIED', 600)
			R.killer:AIKill(R.prey)
			return R.killer:GetCurrentAICommand() == 'CMD_KILL' and 'ok' or 'no kill order')",
			R"(local done = BL.Craft('bl-kill', function(name) BL.Renumber(name, 'BL-KILLER', '/ship/ai_command/index_for_target', 'BL-CARRIED') end)
			return done == 'ok' and BL.NotKept('order', BL.Find('BL-KILLER')) or done)",
			R"(local order = BL.Find('BL-KILLER'):GetCurrentAICommand()
			return BL.Within(600, order == nil, 'the attacker still has its order: ' .. tostring(order)))" },

		{ "fly-to order (formation on a ship): a crafted save names a ship a hyperspace cloud carries",
			R"(R.follower = BL.Ship('BL-FOLLOWER') R.leader = BL.Ship('BL-LEADER') BL.Ship('BL-CARRIED', 600)
			R.follower:AIFlyTo(R.leader)
			return R.follower:GetCurrentAICommand() == 'CMD_FORMATION' and 'ok' or 'no formation order')",
			R"(local done = BL.Craft('bl-formation', function(name) BL.Renumber(name, 'BL-FOLLOWER', '/ship/ai_command/index_for_target', 'BL-CARRIED') end)
			return done == 'ok' and BL.NotKept('order', BL.Find('BL-FOLLOWER')) or done)",
			R"(local order = BL.Find('BL-FOLLOWER'):GetCurrentAICommand()
			return BL.Within(600, order == nil, 'the follower still has its order: ' .. tostring(order)))" },

		{ "fly-to order (a body that is no ship): a crafted save names a ship a hyperspace cloud carries",
			R"(R.flier = BL.Ship('BL-FLIER') BL.Ship('BL-CARRIED', 600)
			R.flier:AIFlyTo(BL.Star())
			return R.flier:GetCurrentAICommand() == 'CMD_FLYTO' and 'ok' or 'no fly-to order')",
			R"(local done = BL.Craft('bl-flyto', function(name) BL.Renumber(name, 'BL-FLIER', '/ship/ai_command/index_for_target', 'BL-CARRIED') end)
			return done == 'ok' and BL.NotKept('order', BL.Find('BL-FLIER')) or done)",
			R"(local order = BL.Find('BL-FLIER'):GetCurrentAICommand()
			return BL.Within(600, order == nil, 'the flier still has its order: ' .. tostring(order)))" },

		{ "the ship an order flies: a crafted save names a ship a hyperspace cloud carries",
			R"(R.killer = BL.Ship('BL-KILLER') R.prey = BL.Ship('BL-PREY') BL.Ship('BL-CARRIED', 600)
			R.killer:AIKill(R.prey)
			return R.killer:GetCurrentAICommand() == 'CMD_KILL' and 'ok' or 'no kill order')",
			R"(local done = BL.Craft('bl-own', function(name) BL.Renumber(name, 'BL-KILLER', '/ship/ai_command/common_ai_command/index_for_body', 'BL-CARRIED') end)
			return done == 'ok' and BL.NotKept('order', BL.Find('BL-KILLER')) or done)",
			R"(local order = BL.Find('BL-KILLER'):GetCurrentAICommand()
			return BL.Within(600, order == nil, 'the ship runs an order saved for another: ' .. tostring(order)))" },

		{ "kamikaze order of a missile: a crafted save names a ship a hyperspace cloud carries",
			R"(R.shooter = BL.Ship('BL-SHOOTER') R.prey = BL.Ship('BL-PREY') BL.Ship('BL-CARRIED', 600)
			R.missile = R.shooter:SpawnMissile({ shipType = 'dart' }, R.prey) R.missiles = BL.Missiles()
			return R.missile and 'ok' or 'no missile')",
			R"(local done = BL.Craft('bl-kamikaze', function(name) BL.Renumber(name, 'missile of BL-SHOOTER', '/missile/ai_command/index_for_target', 'BL-CARRIED') end)
			return done == 'ok' and BL.NotKept('order', BL.Missile('BL-SHOOTER')) or done)",
			R"(if not BL.After('steps', 30) then return 'wait' end
			return BL.Missiles() == R.missiles and 'ok' or 'the missile went off: its firer is still there')" },

		{ "a missile's firer: a crafted save names a ship a hyperspace cloud carries",
			R"(R.shooter = BL.Ship('BL-SHOOTER') R.prey = BL.Ship('BL-PREY') BL.Ship('BL-CARRIED', 600)
			R.missile = R.shooter:SpawnMissile({ shipType = 'dart' }, R.prey) R.missiles = BL.Missiles()
			return R.missile and 'ok' or 'no missile')",
			R"(local done = BL.Craft('bl-firer', function(name) BL.Renumber(name, 'missile of BL-SHOOTER', '/missile/index_for_body', 'BL-CARRIED') end)
			return done == 'ok' and BL.NotKept('firer', BL.Missile(nil, 'BL-PREY')) or done)",
			R"(return BL.Within(600, BL.Missiles() == R.missiles - 1, 'the missile flies on with a firer out of the world'))" },

		// The system map keeps the bodies a script selects and the objects it last projected, shown or
		// not. A ship selected while the map shows its ships is dropped by the map's own update, so
		// the ship rows show the map with its ships hidden.
		{ "system map, a ship selected as a ship, the map not shown: destroyed", "return BL.MapSetup(nil, 2)",
			"return BL.MapLeave('explode')", "return BL.MapCheck()" },
		{ "system map, a ship selected as a ship, the map shown with its ships hidden: destroyed",
			"return BL.MapSetup('SHIPS_OFF', 2)", "return BL.MapLeave('explode')", "return BL.MapCheck()" },
		{ "system map, a ship selected as a ship, the map not shown: through hyperspace", "return BL.MapSetup(nil, 2)",
			"return BL.MapLeave('jump')", "return BL.MapCheck()" },
		{ "system map, a ship selected as a ship, the map shown with its ships hidden: through hyperspace",
			"return BL.MapSetup('SHIPS_OFF', 2)", "return BL.MapLeave('jump')", "return BL.MapCheck()" },
		{ "system map, a ship selected as a plain body, the map not shown: destroyed", "return BL.MapSetup(nil, 1)",
			"return BL.MapLeave('explode')", "return BL.MapCheck()" },
		{ "system map, a ship selected as a plain body, the map shown: destroyed", "return BL.MapSetup('SHIPS_ON', 1)",
			"return BL.MapLeave('explode')", "return BL.MapCheck()" },
		{ "system map, a ship selected as a plain body, the map not shown: through hyperspace",
			"return BL.MapSetup(nil, 1)", "return BL.MapLeave('jump')", "return BL.MapCheck()" },
		{ "system map, a ship selected as a plain body, the map shown: through hyperspace",
			"return BL.MapSetup('SHIPS_ON', 1)", "return BL.MapLeave('jump')", "return BL.MapCheck()" },
		{ "system map, a ship selected as a ship: carried by its arrival cloud",
			R"(R.b, R.base = BL.Ship('BL-MAP', 600), 2
			Game.systemView:SetSelectedObject(1, 2, R.b)
			return 'ok')",
			"return 'ok'", "return BL.MapCheck()" },
		{ "system map, a projected ship, after the map was left: destroyed", "return BL.MapSetup('SHIPS_ON', nil)",
			"return BL.MapLeave('explode')", "return BL.MapCheck()" },
		{ "system map, a projected ship, after the map was left: through hyperspace",
			"return BL.MapSetup('SHIPS_ON', nil)", "return BL.MapLeave('jump')", "return BL.MapCheck()" },

		{ "kill order of a ship in a departure cloud the player's jump brings along: the world left behind is deleted",
			R"(local p = Game.player
			if not R.made then
				if p:GetFlightState() == 'DOCKED' then p:Undock() return 'wait' end
				if p:GetFlightState() ~= 'FLYING' then return 'wait' end
				if p:GetWheelState() > 0 then
					if not R.gear then R.gear = true p:ToggleWheelState() end
					return 'wait'
				end
				R.made = true R.killer = BL.Ship('BL-KILLER') R.prey = BL.Ship('BL-PREY') R.follower = BL.Ship('BL-FOLLOWER')
				R.killer:AIKill(R.prey)
				local s = BL.Jump(R.follower, 1)
				if s ~= 'OK' then return 'the follower\'s jump: ' .. tostring(s) end
			end
			if not R.gone then
				if R.follower:GetFlightState() ~= 'HYPERSPACE' then return 'wait' end
				R.gone = true
			end
			-- Its departure cloud carries the follower, given the killer's order at the prey; it lets
			-- the follower out a few seconds after the player's jump has brought it along.
			local done = BL.Craft('bl-follow', function(name) BL.CopyOrder(name, 'BL-KILLER', 'BL-FOLLOWER') BL.SetDueIn(name, 'BL-FOLLOWER', 6) end)
			if done ~= 'ok' then return done end
			local prey, follower = BL.Find('BL-PREY'), BL.Carried('BL-FOLLOWER')
			if not (prey and follower) then return 'the crafted save lost a ship' end
			R.at = BL_Address(prey)
			local holds = BL_OrderHolds(follower, R.at)
			return holds and 'ok' or ('the follower has no order at the prey: ' .. tostring(holds)))",
			R"(if not R.jumping then
				R.jumping = true R.from = BL.Here()
				local s = BL.Jump(Game.player, 2)
				if s ~= 'OK' then return 'the player\'s jump: ' .. tostring(s) end
			end
			if BL.Here() == 'hyperspace' or BL.Here() == R.from or Game.player:GetFlightState() ~= 'FLYING' then return 'wait' end
			return 'ok')",
			R"(if not R.read then
				-- Right after the jump, the follower still waits in its cloud; its order has forgotten
				-- the prey deleted with the world left behind.
				R.read = true
				local f = BL.Carried('BL-FOLLOWER')
				if f == nil then return 'the follower\'s cloud did not come along, or let it out at once' end
				if BL_OrderHolds(f, R.at) then return 'the follower\'s order still holds the prey of the world left behind' end
			end
			local f = BL.Find('BL-FOLLOWER')
			if f == nil then return BL.After('out', 1200) and 'the follower did not come out of its cloud' or 'wait' end
			local order = f:GetCurrentAICommand()
			return BL.Within(900, order == nil, 'the follower still has its order: ' .. tostring(order)))" },

		// The object viewer keeps its target while another view is shown, and is not updated then.
		{ "object viewer's target: destroyed while the world view is shown",
			R"(if not R.b then R.b = BL.Ship('BL-VIEWED') Game.player:SetNavTarget(R.b) R.at = BL_Address(R.b) end
			if not R.shown then
				local a = BL.ToggleViewer(true)
				if a ~= 'ok' then return a end
				R.shown = true
			end
			if not R.held then
				if BL_ViewerTarget() ~= R.at then return BL.Within(60, false, 'the viewer did not take the target') end
				R.held, R.within = true, nil
			end
			return BL.ToggleViewer(false))",
			R"(if not R.exploded then R.exploded = true R.b:Explode() end
			if BL.InWorld(R.b) or not BL.After('outFrames', 3) then return 'wait' end
			return 'ok')",
			R"(return BL_ViewerTarget() == R.at and 'the viewer still holds the destroyed target' or 'ok')" },
		// Orders of ships that a departure cloud carries through the player's jump: each holds a
		// body or a frame of the world left behind, which is deleted.
		{ "orbit order of a ship in a departure cloud the player's jump brings along: the planet it orbits is deleted",
			R"(return BL.CarriedOrder(function()
				R.orbiter = BL.Ship('BL-ORBITER') R.orbiter:AIEnterLowOrbit(BL.Planet())
				return R.orbiter:GetCurrentAICommand() == 'CMD_FLYAROUND'
			end, 'BL-ORBITER'))",
			"return BL.PlayerJump()", "return BL.CarriedOrderCheck()" },
		{ "fly-to order at a frame, of a ship in a departure cloud the player's jump brings along: the frame is deleted",
			R"(return BL.CarriedOrder(function()
				R.flier = BL.Ship('BL-FLIER') R.flier:AIFlyTo(BL.Star())
				return R.flier:GetCurrentAICommand() == 'CMD_FLYTO'
			end, 'BL-FLIER', function(name) BL_AimAtFrame(name, BL.L('BL-FOLLOWER'), BL.L('BL-FLIER')) end))",
			"return BL.PlayerJump()", "return BL.CarriedOrderCheck()" },
	};

	const char *kRowVariable = "KX_BODIES_ROW";
	// The table runs in parts, a child process each ("<part>/<parts>", from 0: the rows of that
	// share of the table, in order), so that each part stays well inside the time a test may take
	// also under the sanitizers; a row added to the table joins the last part.
	const char *kPartVariable = "KX_BODIES_PART";
	// Eight parts keep the rows with the player's jump (the slowest) two at most to a part.
	constexpr size_t kParts = 8;
	bool InPart(size_t index, size_t part, size_t parts) { return index * parts / kRows.size() == part; }

	// The saved-game numbers of the labelled bodies of a saved world (a ship a cloud carries takes
	// the number after its cloud's), and the records they are saved in.
	struct SavedBody {
		uint32_t number;
		nlohmann::json *record;
	};
	SavedBody FindSaved(nlohmann::json &doc, const std::string &label)
	{
		nlohmann::json &bodies = doc["space"]["bodies"];
		const std::string missileOf = "missile of ";
		if (label.rfind(missileOf, 0) == 0) {
			const SavedBody firer = FindSaved(doc, label.substr(missileOf.size()));
			for (size_t i = 0; firer.record && i < bodies.size(); ++i) {
				nlohmann::json &b = bodies[i];
				if (b.contains("missile") && b["missile"].value("index_for_body", 0u) == firer.number)
					return { uint32_t(i + 1), &b };
			}
			return { 0, nullptr };
		}
		for (size_t i = 0; i < bodies.size(); ++i) {
			nlohmann::json &b = bodies[i];
			if (b.contains("body") && b["body"].value("label", "") == label)
				return { uint32_t(i + 1), &b };
			if (b.contains("hyperspace_cloud") && b["hyperspace_cloud"].contains("ship")) {
				nlohmann::json &ship = b["hyperspace_cloud"]["ship"];
				if (ship["body"].value("label", "") == label)
					return { uint32_t(i + 2), &ship };
			}
		}
		return { 0, nullptr };
	}

	// Loads the save, lets edit change it and writes it back; a Lua error names what is missing.
	template <typename Edit>
	int EditSave(lua_State *l, const std::string &name, Edit edit)
	{
		nlohmann::json doc = SaveGameManager::LoadGameToJson(name);
		if (!doc.is_object())
			return luaL_error(l, "no save '%s'", name.c_str());
		const std::string missing = edit(doc);
		if (!missing.empty())
			return luaL_error(l, "save '%s': %s", name.c_str(), missing.c_str());
		SaveGameManager::SaveGame(name, [&doc](nlohmann::json &out) { out = doc; });
		return 0;
	}

	// BL_Renumber(save, holder label, JSON pointer in the holder's record, label of the body to name).
	int Renumber(lua_State *l)
	{
		const std::string name = luaL_checkstring(l, 1), holder = luaL_checkstring(l, 2), pointer = luaL_checkstring(l, 3),
						  target = luaL_checkstring(l, 4);
		return EditSave(l, name, [&](nlohmann::json &doc) -> std::string {
			const SavedBody h = FindSaved(doc, holder), t = FindSaved(doc, target);
			if (!h.record || !t.record)
				return "no body labelled " + (h.record ? target : holder);
			const nlohmann::json::json_pointer at(pointer);
			if (!h.record->contains(at))
				return holder + " has no " + pointer;
			(*h.record)[at] = t.number;
			return {};
		});
	}

	// BL_CopyOrder(save, from label, to label): the order of one ship given to another, flown by it
	// at every level.
	int CopyOrder(lua_State *l)
	{
		const std::string name = luaL_checkstring(l, 1), from = luaL_checkstring(l, 2), to = luaL_checkstring(l, 3);
		return EditSave(l, name, [&](nlohmann::json &doc) -> std::string {
			const SavedBody f = FindSaved(doc, from), t = FindSaved(doc, to);
			if (!f.record || !t.record || !f.record->contains("ship") || !(*f.record)["ship"].contains("ai_command"))
				return "no order of " + from + " for " + to;
			nlohmann::json order = (*f.record)["ship"]["ai_command"];
			// Each command of the chain (the order and its children) names the ship it flies.
			for (nlohmann::json *c = &order; c && c->contains("common_ai_command");) {
				nlohmann::json &common = (*c)["common_ai_command"];
				common["index_for_body"] = t.number;
				c = common.contains("ai_command") ? &common["ai_command"] : nullptr;
			}
			(*t.record)["ship"]["ai_command"] = order;
			return {};
		});
	}

	// BL_SetDueIn(save, label of a carried ship, seconds): its cloud lets it out that long after the
	// saved time.
	int SetDueIn(lua_State *l)
	{
		const std::string name = luaL_checkstring(l, 1), label = luaL_checkstring(l, 2);
		const double seconds = luaL_checknumber(l, 3);
		return EditSave(l, name, [&](nlohmann::json &doc) -> std::string {
			for (nlohmann::json &b : doc["space"]["bodies"]) {
				if (b.contains("hyperspace_cloud") && b["hyperspace_cloud"].contains("ship") &&
					b["hyperspace_cloud"]["ship"]["body"].value("label", "") == label) {
					b["hyperspace_cloud"]["due"] = doc["time"].get<double>() + seconds;
					return {};
				}
			}
			return "no cloud carrying " + label;
		});
	}

	// What a holder keeps, read by the test itself: a body's address is taken while it is in the
	// world (BL_Address, a light userdata) and a holder's answer is compared with it, never
	// followed. A holder that kept a body that has gone is seen right after the body left, in any
	// build, even where its next steps would read the freed body as one that is merely dead.
	Body *BodyArg(lua_State *l, int index) { return LuaObject<Body>::CheckFromLua(index); }
	const void *AddressArg(lua_State *l, int index)
	{
		luaL_checktype(l, index, LUA_TLIGHTUSERDATA);
		return lua_touserdata(l, index);
	}
	int PushAddress(lua_State *l, const Body *body)
	{
		if (body)
			lua_pushlightuserdata(l, const_cast<Body *>(body));
		else
			lua_pushnil(l);
		return 1;
	}

	// BL_Address(body): its address.
	int Address(lua_State *l) { return PushAddress(l, BodyArg(l, 1)); }

	// The bodies one command keeps: the one it flies, and its target, leader, station or
	// obstructor.
	std::vector<const Body *> CommandBodies(const AICommand *c)
	{
		std::vector<const Body *> kept = { c->GetBody() };
		if (auto *flyTo = dynamic_cast<const AICmdFlyTo *>(c))
			kept.push_back(flyTo->GetTarget());
		if (auto *around = dynamic_cast<const AICmdFlyAround *>(c))
			kept.push_back(around->GetObstructor());
		if (auto *formation = dynamic_cast<const AICmdFormation *>(c))
			kept.push_back(formation->GetLeader());
		if (auto *dock = dynamic_cast<const AICmdDock *>(c))
			kept.push_back(dock->GetTarget());
		if (auto *kill = dynamic_cast<const AICmdKill *>(c))
			kept.push_back(kill->GetTarget());
		if (auto *kamikaze = dynamic_cast<const AICmdKamikaze *>(c))
			kept.push_back(kamikaze->GetTarget());
		return kept;
	}

	// BL_OrderHolds(ship or missile, address): nil when it has no order, else whether a command
	// of its order (the order or a child of it) keeps the body of that address.
	int OrderHolds(lua_State *l)
	{
		Body *body = BodyArg(l, 1);
		const void *at = AddressArg(l, 2);
		const AICommand *order = nullptr;
		if (auto *ship = dynamic_cast<Ship *>(body))
			order = ship->GetAICommand();
		else if (auto *missile = dynamic_cast<Missile *>(body))
			order = missile->GetAICommand();
		else
			return luaL_error(l, "BL_OrderHolds: the body is no ship or missile");
		if (!order) {
			lua_pushnil(l);
			return 1;
		}
		bool holds = false;
		for (const AICommand *c = order; c; c = c->GetChild()) {
			for (const Body *kept : CommandBodies(c))
				holds = holds || (kept && static_cast<const void *>(kept) == at);
		}
		lua_pushboolean(l, holds);
		return 1;
	}

	// BL_GroupTarget(ship, group): the address its gun group aims at, or nil.
	int GroupTarget(lua_State *l)
	{
		Ship *ship = LuaObject<Ship>::CheckFromLua(1);
		const lua_Integer group = luaL_checkinteger(l, 2);
		GunManager *guns = ship->GetGunManager();
		if (!guns || group < 0 || size_t(group) >= guns->GetNumGroups())
			return luaL_error(l, "BL_GroupTarget: no gun group %d", int(group));
		return PushAddress(l, guns->GetGroupTarget(unsigned(group)));
	}

	// BL_Firer(missile): the address of the ship it keeps as its firer, or nil.
	int Firer(lua_State *l) { return PushAddress(l, LuaObject<Missile>::CheckFromLua(1)->GetOwner()); }

	// BL_ViewerTarget(): the address of the object viewer's target, or nil.
	int ViewerTarget(lua_State *l)
	{
		const auto *viewer = Kx::game ? dynamic_cast<const ObjectViewerView *>(Kx::game->GetObjectViewerView()) : nullptr;
		if (!viewer)
			return luaL_error(l, "BL_ViewerTarget: no object viewer");
		return PushAddress(l, viewer->GetLastTarget());
	}

	// BL_Key(key name, down): the key pressed (true) or let go, as the window gets it from a
	// player; a control key held counts for the keys after it.
	int Key(lua_State *l)
	{
		const SDL_Scancode code = SDL_GetScancodeFromName(luaL_checkstring(l, 1));
		if (code == SDL_SCANCODE_UNKNOWN)
			return luaL_error(l, "BL_Key: no key '%s'", lua_tostring(l, 1));
		const bool down = lua_toboolean(l, 2);
		SDL_Event e {};
		e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
		e.key.windowID = Kx::renderer ? SDL_GetWindowID(Kx::renderer->GetSDLWindow()) : 0;
		e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
		e.key.keysym.scancode = code;
		e.key.keysym.sym = SDL_GetKeyFromScancode(code);
		if (code == SDL_SCANCODE_LCTRL)
			SDL_SetModState(down ? KMOD_LCTRL : KMOD_NONE);
		e.key.keysym.mod = Uint16(SDL_GetModState());
		SDL_PushEvent(&e);
		return 0;
	}

	// BL_AimAtFrame(save, label, frame label): the fly-to order of the ship of that label aims at
	// no body but a point of the frame the other body was saved in.
	int AimAtFrame(lua_State *l)
	{
		const std::string name = luaL_checkstring(l, 1), label = luaL_checkstring(l, 2), frameOf = luaL_checkstring(l, 3);
		return EditSave(l, name, [&](nlohmann::json &doc) -> std::string {
			const SavedBody s = FindSaved(doc, label), f = FindSaved(doc, frameOf);
			if (!s.record || !f.record || !s.record->contains("ship") || !(*s.record)["ship"].contains("ai_command"))
				return "no order of " + label + " or no body " + frameOf;
			nlohmann::json &order = (*s.record)["ship"]["ai_command"];
			if (!order.contains("target_frame"))
				return "the order of " + label + " is no fly-to";
			order["index_for_target"] = 0;
			order["target_frame"] = (*f.record)["body"]["index_for_frame"];
			return {};
		});
	}

	// BL_Order(ship): the ship's order as the game holds it: its command number (nil for none),
	// whether it holds a body (a fly-to's target, an orbit's obstructor, a dock's station, a
	// kill's or formation's ship) and a fly-to's frame number (nil for none). Only whether a
	// pointer is set is read: a body it names may have been deleted.
	int Order(lua_State *l)
	{
		const Ship *ship = LuaObject<Ship>::CheckFromLua(1);
		const AICommand *c = ship->GetAICommand();
		if (!c)
			return 0;
		lua_pushinteger(l, lua_Integer(c->GetType()));
		bool holds = false;
		FrameId frame = kNoFrame;
		if (const auto *f = dynamic_cast<const AICmdFlyTo *>(c)) {
			holds = f->GetTarget() != nullptr;
			frame = f->GetTargetFrame();
		} else if (const auto *a = dynamic_cast<const AICmdFlyAround *>(c)) {
			holds = a->GetObstructor() != nullptr;
		} else if (const auto *d = dynamic_cast<const AICmdDock *>(c)) {
			holds = d->GetTarget() != nullptr;
		} else if (const auto *k = dynamic_cast<const AICmdKill *>(c)) {
			holds = k->GetTarget() != nullptr;
		} else if (const auto *m = dynamic_cast<const AICmdFormation *>(c)) {
			holds = m->GetLeader() != nullptr;
		}
		lua_pushboolean(l, holds);
		if (frame == kNoFrame)
			lua_pushnil(l);
		else
			lua_pushinteger(l, lua_Integer(frame));
		return 3;
	}

	bool Selected(size_t index)
	{
		const char *only = std::getenv(kRowVariable);
		if (only && *only)
			return kRows[index].name == std::string(only);
		size_t part = 0, parts = 0;
		const char *share = std::getenv(kPartVariable);
		if (share && std::sscanf(share, "%zu/%zu", &part, &parts) == 2 && part < parts)
			return InPart(index, part, parts);
		return true;
	}

	// One stage of a row: the chunk once a frame until it answers other than "wait".
	void Stage(Play &play, const Row &row, const char *stage, const char *chunk, std::shared_ptr<bool> failed)
	{
		auto answer = std::make_shared<std::string>();
		play.Step(
			std::string(row.name) + ": " + stage,
			[&play, chunk, answer, failed] {
				if (*failed)
					return true;
				*answer = play.Lua(chunk);
				return *answer != "wait";
			},
			[&play, row, stage, answer, failed] {
				if (*failed)
					return;
				if (!play.Check(*answer == "ok", std::string("row ") + row.name + ": " + stage + ": " + *answer))
					*failed = true;
			},
			1800);
	}

} // namespace

TEST(ScenarioChild, DISABLED_BodiesLeavingTheWorld)
{
	Play play("BodiesLeavingTheWorld");
	play.Step(
		"main menu", [] { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); }, {}, 3000);
	// No traffic comes while the rows run: its ships would be bodies of the rows' worlds too.
	Scenario::TuneTraffic(play, "no traffic", "T.firstArrival = { 1e9, 1e9 } T.between = { 1e9, 1e9 }");
	play.NewGameFromMenu();
	play.Do("the helpers", [&play] {
		lua_State *l = Lua::manager->GetLuaState();
		lua_pushcfunction(l, Renumber);
		lua_setglobal(l, "BL_Renumber");
		lua_pushcfunction(l, CopyOrder);
		lua_setglobal(l, "BL_CopyOrder");
		lua_pushcfunction(l, SetDueIn);
		lua_setglobal(l, "BL_SetDueIn");
		const std::pair<const char *, lua_CFunction> readers[] = { { "BL_Address", Address }, { "BL_OrderHolds", OrderHolds },
			{ "BL_GroupTarget", GroupTarget }, { "BL_Firer", Firer }, { "BL_ViewerTarget", ViewerTarget }, { "BL_Key", Key } };
		for (const auto &[name, reader] : readers) {
			lua_pushcfunction(l, reader);
			lua_setglobal(l, name);
		}
		lua_pushcfunction(l, AimAtFrame);
		lua_setglobal(l, "BL_AimAtFrame");
		lua_pushcfunction(l, Order);
		lua_setglobal(l, "BL_Order");
		play.Check(play.Lua(std::string(kPrelude) + " return 'ok'") == "ok", "the prelude runs: " + play.Lua(kPrelude));
		play.Check(play.Lua(std::string(kJumpPrelude) + " return 'ok'") == "ok", "the jump rows' prelude runs");
	});
	for (size_t i = 0; i < kRows.size(); ++i) {
		const Row &row = kRows[i];
		if (!Selected(i))
			continue;
		auto failed = std::make_shared<bool>(false);
		play.Do(std::string(row.name) + ": begins", [&play, row] {
			std::printf("row begins: %s\n", row.name);
			std::fflush(stdout);
			static int id = 0;
			play.Lua("_G.R = { id = " + std::to_string(++id) + " }");
		});
		Stage(play, row, "setup", row.setup, failed);
		Stage(play, row, "leave", row.leave, failed);
		Stage(play, row, "check", row.check, failed);
		play.Do(std::string(row.name) + ": ends", [row, failed] {
			if (!*failed)
				std::printf("row passed: %s\n", row.name);
			std::fflush(stdout);
		});
	}
	play.Run();
}

// The parent, a test for each part of the table: every row of the part ran and passed (a row that
// ended the game is named by its "row begins").
class BodiesLeavingTheWorld : public testing::TestWithParam<size_t> {};

TEST_P(BodiesLeavingTheWorld, EveryHolderForgetsABodyThatLeaves)
{
	const size_t part = GetParam();
	TestSupport::TempDir home;
	const TestSupport::ProcessResult r = KxGameChild::RunChild("ScenarioChild", "DISABLED_BodiesLeavingTheWorld",
		home.Path(), { { kPartVariable, std::to_string(part) + "/" + std::to_string(kParts) }, { kRowVariable, std::nullopt } });
	const std::string all = r.out + r.err;
	EXPECT_EQ(r.exitCode, 0) << all;
	std::string missing;
	size_t rows = 0;
	for (size_t i = 0; i < kRows.size(); ++i) {
		if (!InPart(i, part, kParts))
			continue;
		++rows;
		if (r.out.find(std::string("row passed: ") + kRows[i].name + "\n") == std::string::npos)
			missing += std::string("\n  ") + kRows[i].name;
	}
	EXPECT_GT(rows, 0u);
	EXPECT_TRUE(missing.empty()) << "rows that did not pass:" << missing << "\n"
								 << all;
}

INSTANTIATE_TEST_SUITE_P(Part, BodiesLeavingTheWorld, testing::Range(size_t(0), kParts));
