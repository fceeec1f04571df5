// Every binding, called with a body that is out of the world: one table, generated when the game runs.
// The functions are found in the running game's Lua state (every class and module object the
// object system registered, the modules published under "CoreImports" and the tables of globals),
// so that one added later joins the sweep by itself. Each C function (a binding; the game's own
// script functions call the bindings) is called, through a line run as the console runs one, in
// each argument position up to kMaxPosition, with a value there in each state out of the world that
// a script can hold, made afresh for each call and dropped at once:
//   a ship made by Ship.Create and never added,
//   a ship in its departure cloud (gone through hyperspace), a ship in its arrival cloud,
//   a body destroyed while its handle is held,
//   a system body of a star system that is not shown.
// The other arguments come from a table of example values by the type the binding asks for: a
// call that refuses an argument with "bad argument #n (<type> expected ...)" (or a field of a table
// argument, too few arguments, a name of an enumeration ...) is made again with an example of that
// type there (BS.examples), until it gets past its argument checks. A position whose own check
// refuses the value (a number expected, say) is done with for that kind of value. A method gets an
// example of its class as itself (a body of the world, the current star system, the system map
// ...): every class the sweep finds has one, but those a test machine cannot make (kNoExample).
// Attribute getters are called as functions with the value as the object: read by indexing, a
// getter's error ends the program by design, and the sweep lists them. For each function the sweep
// counts the calls that got past its own argument checks (that returned); one with none fails it,
// unless it stands in kNeverPast with the error it gives and the reason.
//
// The calling contexts: after a class's value sweep, each of its functions is called with example
// arguments at top level (twice), inside a fresh coroutine (where it gives what it gives at top
// level, or refuses with "<name>: not callable from a coroutine", and leaves the main thread's
// stack as high as it found it; an attribute is read by indexing there too), with finalisers that
// the collector runs at its first allocations while the world holds bodies no script holds, and
// with proxies in place of its table arguments whose metamethods run script code. The finalisers
// and metamethods run a battery that changes the world (ships spawned, the ship in hand destroyed
// or given a ship type, an event queued, a timer set), never the player, and bounded. After each
// call (of the value sweep too) every body of a list it returned is in the world's list, which holds
// each body once; some functions have checks of their own (BS.rows): the world's list as
// Space.GetBodies gives it is the world's as the call found it, and a weapon that
// GunManager.MountWeapon answers it mounted is on the ship's present gun manager.
//
// After each class or module, the game steps, collects garbage, steps again, and every function
// that took no argument (a method: none but itself) is called once more: a holder that kept one
// of the dropped values reads it there. Each call is logged (and flushed) before it runs, so that
// a crash names it. Each call returns or raises a Lua error; the program never ends but where the
// game's design ends it (docs/game.md, docs/lua.md: a script error in an engine-driven call, that is
// a timer's function, an event's handler, a UI handler or an attribute getter read by indexing; the
// interface's flag, enumeration or texture arguments of another type; a script file that does not
// load; Log::Fatal and a failed KX_ASSERT), and no call of the sweep's gets there (none installs an
// event handler or timer callback that raises, and getters are called as functions).
//
// The sweep is split into parts (kParts, each a test of its own with a game of its own): a part
// sweeps some of the classes and modules (about as many functions in each part), and calls every
// function that takes no argument afterwards.
// Run some functions alone: KX_SWEEP_ONLY=<names, separated by commas> (e.g. "Space.GetBodiesNear")
// with the child test and the part of their class or module (KX_SWEEP_PART); some of the calling
// contexts alone: KX_SWEEP_CONTEXTS=<letters of b, c, d> (all of them when unset).

#include "ScenarioPilot.h"
#include "ScenarioPlay.h"

#include "game/Kx.h"
#include "game/KxApp.h"
#include "game/LuaInput.h"
#include "lua/LuaManager.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include "../KxGameChild.h"

#include <gtest/gtest.h>
#include <SDL.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using Scenario::Play;

namespace {

	constexpr int kParts = 6;
	constexpr int kMaxPosition = 5;

	// Left out by name, with the reason: what ends the game, replaces the world, quits or writes
	// the player's files.
	struct Excluded {
		const char *name;
		const char *reason;
	};
	const std::vector<Excluded> kExcluded = {
		{ "Game.EndGame", "ends the game" },
		{ "Game.StartGame", "replaces the world (a new game)" },
		{ "Game.LoadGame", "replaces the world (a saved game)" },
		{ "Game.SaveGame", "writes the player's saves" },
		{ "Game.DeleteSave", "deletes the player's saves" },
		{ "Game.SetConfigBool", "writes the player's configuration (config.ini)" },
		{ "Game.SetConfigInt", "writes the player's configuration (config.ini)" },
		{ "Game.SetConfigFloat", "writes the player's configuration (config.ini)" },
		{ "Game.SetConfigString", "writes the player's configuration (config.ini)" },
		{ "Engine.Quit", "quits the program" },
		{ "Engine.SaveSettings", "writes the player's options (config.ini)" },
		{ "Engine.OpenBrowseUserFolder", "starts the desktop's file browser on the player's folder" },
		{ "StarSystem.ExportToLua", "writes files into the player's folder" },
		{ "FileSystem.MakeDirectory", "makes folders in the player's folder" },
	};

	// Classes of which a test machine cannot make an object, with the reason: the sweep needs an
	// example object of every other class it finds (BS.examples).
	const std::vector<Excluded> kNoExample = {};

	// Functions that no call of the sweep gets past their own argument checks: their names (a Lua
	// pattern), the error they all give, and the reason. Every other function must return for some
	// call (the sweep counts them).
	struct NeverPast {
		const char *names;
		const char *error;
		const char *reason;
	};
	const std::vector<NeverPast> kNeverPast = {
		{ "^Engine%.Set", "the game's options are the player's",
			"the console is untrusted code, which may not change the game's options" },
		{ "^Engine%.SettingsSet", "the game's options are the player's",
			"the console is untrusted code, which may not change the game's options" },
		{ "^FileSystem%.", "from untrusted script blocked", "protected: the console is untrusted code" },
		{ "^Input%.", "the player's bindings and devices are the player's settings",
			"the console is untrusted code, which may not store the player's bindings or devices" },
		{ "%.[Dd]raw$", "called outside a UI window",
			"draws into the window the interface is drawing, and the sweep runs between frames" },
	};

	// The sweep's Lua, run as the console runs a line. BS_ENTRIES (the functions found, set by the
	// child before the first chunk), BS_Log (prints a line and flushes), BS_MAXP (kMaxPosition),
	// BS_PART / BS_PARTS, BS_NO_EXAMPLE (the list above, name to reason), BS_NEVER_PAST (the list above) and the
	// helpers below (BS_MainTop, BS_ClassOf, BS_IsA, BS_Class, BS_InputCallback, BS_Clock) are given by the
	// child.
	const char *kSweep = R"lua(
_G.BS = { calls = 0, departures = {}, destroyed = {}, past = {}, tried = {}, lastError = {}, failures = {},
	doomed = setmetatable({}, { __mode = 'k' }), spawned = {}, hand = {}, rounds = 0, hits = 0, round = 0,
	gcPause = false, gcStepmul = false, batteryRuns = 0, finalisersRun = 0, timersFired = 0, contextSeconds = 0,
	refused = 0, answered = 0, mostBodies = 0 }

-- A failure of the sweep: printed at once, and counted for the end.
function BS.Fail(text)
	table.insert(BS.failures, text)
	BS_Log('SWEEP FAILURE: ' .. text)
end

-- A ship of the world near the player, labelled for the sweep.
function BS.Spawn()
	local s = Space.SpawnShipNear('kestrel', Game.player, 30, 40)
	s:SetLabel('BS-SHIP')
	return s
end
function BS.InWorld(b)
	return b ~= nil and b:exists() and not BS.doomed[b] and b:GetFlightState() ~= 'HYPERSPACE'
end
function BS.Away()
	if BS.away then return BS.away end
	for _, ly in ipairs({ 10, 20, 40, 80 }) do
		local near = Game.system:GetNearbySystems(ly)
		if #near > 0 then BS.away = near[1].path return BS.away end
	end
end
-- The first body of the world of that class.
function BS.First(kind)
	BS.first = BS.first or {}
	if BS.first[kind] and BS.first[kind]:exists() then return BS.first[kind] end
	for _, b in ipairs(Space.GetBodies(kind)) do BS.first[kind] = b return b end
end
-- A ship of the world to stand in for an argument or the object of a method (made again once it
-- has gone).
function BS.WorldShip()
	if not BS.InWorld(BS.ship) then BS.ship = BS.Spawn() end
	return BS.ship
end
function BS.Station() return Game.player:GetDockedWith() or BS.First('SpaceStation') end
function BS.Cloud()
	if not (BS.cloud and BS.cloud:exists()) then
		Space.SpawnShipNear('kestrel', Game.player, 30, 40, { Game.system.path, Game.time + 1e6 })
		BS.cloud = BS.First('HyperspaceCloud')
		BS.first.HyperspaceCloud = nil
	end
	return BS.cloud
end
function BS.CurrentSystemBody() return BS.Station():GetSystemBody() end
-- A missile of the world, launched by the sweep's ship with no target.
function BS.Missile()
	if not (BS.missile and BS.missile:exists() and not BS.doomed[BS.missile]) then
		BS.missile = BS.WorldShip():SpawnMissile({ shipType = 'dart' })
	end
	return BS.missile
end
-- A ship docked at the station (made again once it has left; the one that left is destroyed).
function BS.Docked()
	if BS.docked and BS.docked:exists() and BS.docked:GetFlightState() == 'DOCKED' then return BS.docked end
	if BS.docked then BS.Destroy(BS.docked) end
	BS.docked = Space.SpawnShipDocked('kestrel', BS.Station())
	return BS.docked
end
-- A ship landed on a planet (made again once it has left; the one that left is destroyed).
function BS.Landed()
	if BS.landed and BS.landed:exists() and BS.landed:GetFlightState() == 'LANDED' then return BS.landed end
	if BS.landed then BS.Destroy(BS.landed) end
	BS.landed = nil
	for _, p in ipairs(Space.GetBodies('Planet')) do
		local ok, s = pcall(Space.SpawnShipLanded, 'kestrel', p, 0, 0)
		if ok and s then BS.landed = s break end
	end
	return BS.landed
end
-- The gun manager of the sweep's ship, with a weapon mounted.
BS.weapon = { rpm = 60, heatPerShot = 0.1, cooling = 1, overheat = 1,
	projectile = { damage = 1, lifespan = 1, speed = 1000, length = 1, width = 1, color = Color(255, 0, 0) } }
BS.gunShips = setmetatable({}, { __mode = 'k' })
function BS.Guns()
	local guns = BS.WorldShip():GetComponent('GunManager')
	BS.gunShips[guns] = BS.ship
	if guns:GetNumWeapons() == 0 then
		guns:AddWeaponMount('BS-MOUNT', 'BS-MOUNT', Vector2(5, 5))
		guns:MountWeapon('BS-MOUNT', BS.weapon)
	end
	return guns
end
-- A mount of the sweep's ship's gun manager with no weapon on it, and a weapon's definition.
BS.mounts = 0
function BS.EmptyMount()
	BS.mounts = BS.mounts + 1
	local id = 'BS-MOUNT-' .. BS.mounts
	BS.Guns():AddWeaponMount(id, id, Vector2(5, 5))
	return id
end
function BS.WeaponDef()
	local def = {}
	for k, v in pairs(BS.weapon) do def[k] = v end
	def.projectile = {}
	for k, v in pairs(BS.weapon.projectile) do def.projectile[k] = v end
	return def
end
-- A game saved once under a name of the sweep's, for the functions that read saves.
function BS.SavedGame()
	if not BS.saved then
		Game.SaveGame('BS-SAVE')
		BS.saved = 'BS-SAVE'
	end
	return BS.saved
end
-- The sweep's own action and axis (the game's would run the game's handlers when pressed).
function BS.Action() return Input.RegisterActionBinding('BindSweepAction', 'Sweep.Examples') end
function BS.Axis() return Input.RegisterAxisBinding('BindSweepAxis', 'Sweep.Examples') end

-- Example values by the type a binding names in its argument error ("<type> expected"), and the
-- objects of methods by class. A type with none ends the search for that call's arguments. Every
-- class the sweep finds has one (BS.CheckExamples), unless it stands in BS_NO_EXAMPLE.
BS.examples = {
	string = function() return 'kestrel' end,
	number = function() return 1 end,
	integer = function() return 1 end,
	table = function() return {} end,
	['nil or table'] = function() return {} end,
	boolean = function() return true end,
	['function'] = function() return function() end end,
	Body = BS.WorldShip, ModelBody = BS.WorldShip, Ship = BS.WorldShip,
	SpaceStation = BS.Station,
	Planet = function() return BS.First('Planet') end,
	Star = function() return BS.First('Star') end,
	HyperspaceCloud = BS.Cloud,
	CargoBody = function() return Space.SpawnCargoNear({}, Game.player, 100, 200) end,
	Missile = BS.Missile,
	SystemPath = function() return Game.system.path end,
	StarSystem = function() return Game.system end,
	SystemBody = BS.CurrentSystemBody,
	Faction = function() return Game.system.faction end,
	Galaxy = function() return Game.sectorView:GetMap():GetGalaxy() end,
	SectorMap = function() return Game.sectorView:GetMap() end,
	Vector3 = function() return Vector3(1, 1, 1) end,
	Vector2 = function() return Vector2(1, 1) end,
	Color = function() return Color(1, 1, 1) end,
	Rand = function() return Rand.New(1) end,
	GunManager = function() return BS.Guns() end,
	SystemView = function() return Game.systemView end,
	SectorView = function() return Game.sectorView end,
	['SceneGraph.Model'] = function() return BS.WorldShip().model end,
	['SceneGraph.ModelSkin'] = function() return BS.WorldShip():GetSkin() end,
	-- A property that holds a table (a property the object has takes a table by assignment).
	PropertyMap = function()
		local s = BS.WorldShip()
		s:setprop('sweepMap', 0)
		s.sweepMap = { a = 1 }
		return s.sweepMap
	end,
	LuaInputAction = BS.Action,
	LuaInputAxis = BS.Axis,
	LuaInputFrame = function() return Input.CreateInputFrame('BS-FRAME', false) end,
	-- The input module keeps these to itself (a script never holds one): the one of the sweep's
	-- own callback, taken from the module's table.
	LuaInputCallback = function() return BS_InputCallback() end,
	-- The test attached a virtual joystick before the game started.
	LuaJoystickInfo = function() return Input.GetJoystick(0) end,
	['KxGui.Modules.Face'] = function() return BS_Class('KxGui.Modules.Face').New() end,
	['KxGui.Modules.Image'] = function() return BS_Class('KxGui.Modules.Image').New('icons/badge.png') end,
	['KxGui.Modules.ModelSpinner'] = function() return BS_Class('KxGui.Modules.ModelSpinner')() end,
	['KxGui.Modules.RadarWidget'] = function() return BS_Class('KxGui.Modules.RadarWidget')() end,
	-- No example: the player (a call would turn the world on the player, whose death ends the game).
	zero = function() return 0 end,
	two = function() return 2 end,
	value = function() return 1 end,
	future = function() return Game.time + 1e6 end,
	thruster = function() return 'forward' end,
	followMode = function() return 'FOLLOW_POS' end,
	cruiseDirection = function() return 'CRUISE_FWD' end,
	language = function() return Lang.currentLanguage end,
	flightControl = function() return 'CONTROL_MANUAL' end,
	timeAcceleration = function() return '1x' end,
	currentView = function() return Game.CurrentView() end,
	worldCamType = function() return Game.GetWorldCamType() end,
	bindingGroup = function() return 'Sweep.Examples' end,
	actionId = function() return 'BindSweepRegisteredAction' end,
	axisId = function() return 'BindSweepRegisteredAxis' end,
	jsonFile = function() return 'startpoints.json' end,
	savedGame = function() return BS.SavedGame() end,
	landedShip = function() return BS.Landed() end,
	missileDef = function() return { shipType = 'dart' } end,
	bodyPath = function() return BS.CurrentSystemBody().path end,
	dockedShip = BS.Docked,
	emptyMount = BS.EmptyMount,
	weaponDef = BS.WeaponDef,
	-- Where an error asks for a "userdata" (of a class it does not name): an object of the object
	-- system, whose class the next error names ("... can not be used as type <class>").
	userdata = function() return Rand.New(1) end,
	sweepName = function() return 'BS-sweep' end,
	serializable = function() return { Serialize = function() end, Unserialize = function() end } end,
}

-- Arguments that choose what a function does with the value, beside those its errors ask for: the
-- calls of these functions are made with each of these too (position = example's name).
BS.seeds = {
	-- type 1 (a body), as a system body (base 0), a plain body (1) or a ship (2)
	['SystemView.SetSelectedObject'] = { { [2] = 'number', [3] = 'zero' }, { [2] = 'number', [3] = 'two' } },
	-- group 0, the one every gun starts in
	['GunManager.SetGroupTarget'] = { { [2] = 'zero' } },
	-- a time to come (one gone by is refused)
	['Timer.CallAt'] = { { [2] = 'future' } },
	-- a class with the functions a serialized class has, under a name of the sweep's
	['Serializer.RegisterClass'] = { { [2] = 'sweepName', [3] = 'serializable' } },
	-- names of an enumeration, or of a language, where any other string is refused
	['Player.GetAcceleration'] = { { [2] = 'thruster' } },
	['Player.GetDistanceToZeroV'] = { { [2] = 'number', [3] = 'thruster' } },
	['Player.GetMaxFollowDistance'] = { { [2] = 'followMode' } },
	['Player.SetFollowMode'] = { { [2] = 'followMode' } },
	['Player.SetCruiseDirection'] = { { [2] = 'cruiseDirection' } },
	['Lang.SetCurrentLanguage'] = { { [1] = 'language' } },
	['Ship.SetFlightControlState'] = { { [2] = 'flightControl' } },
	['Game.SetTimeAcceleration'] = { { [1] = 'timeAcceleration' } },
	['Game.SetView'] = { { [1] = 'currentView' } },
	['Game.SetWorldCamType'] = { { [1] = 'worldCamType' } },
	['Input.RegisterActionBinding'] = { { [1] = 'actionId', [2] = 'bindingGroup' } },
	['Input.RegisterAxisBinding'] = { { [1] = 'axisId', [2] = 'bindingGroup' } },
	-- a missile's definition, a body's path, a file of the data, a saved game, a ship docked or
	-- landed, a planet to orbit, the first weapon and group
	['Ship.SpawnMissile'] = { { [2] = 'missileDef' } },
	['SystemPath.GetSystemBody'] = { { [1] = 'bodyPath' } },
	['StarSystem.GetBodyByPath'] = { { [2] = 'bodyPath' } },
	['Json.LoadJson'] = { { [1] = 'jsonFile' } },
	['Json.LoadSaveFile'] = { { [1] = 'savedGame' } },
	['Ship.Undock'] = { { [1] = 'dockedShip' } },
	['Ship.BlastOff'] = { { [1] = 'landedShip' } },
	['Space.PutShipIntoOrbit'] = { { [2] = 'Planet' } },
	['GunManager.AssignWeaponToGroup'] = { { [2] = 'zero', [3] = 'zero' } },
	-- a weapon on a mount that has none
	['GunManager.MountWeapon'] = { { [2] = 'emptyMount', [3] = 'weaponDef' } },
	-- numbers that the binding's error does not ask for by position
	['Rand.New'] = { { [1] = 'number' } },
	['Rand.Poisson'] = { { [2] = 'number' } },
}

-- The states out of the world, each made afresh. A body state's name, its maker.
BS.bodyStates = { 'departure cloud', 'arrival cloud', 'destroyed' }
function BS.Make(state)
	if state == 'Ship.Create' then return Ship.Create('kestrel') end
	if state == 'arrival cloud' then
		return Space.SpawnShipNear('kestrel', Game.player, 30, 40, { Game.system.path, Game.time + 1e6 })
	end
	if state == 'departure cloud' then return table.remove(BS.departures) end
	if state == 'destroyed' then return table.remove(BS.destroyed) end
	if state == 'foreign system body' then return BS.ForeignSystemBody() end
end
-- A system body of a star system that is not shown.
function BS.ForeignSystemBody()
	local path = BS.foreignPath
	return path and path:GetStarSystem().rootSystemBody
end
function BS.FindForeignPath()
	local here = Game.system.path
	local candidates = { SystemPath.New(13, 53, 2, 0) }
	if BS.Away() then table.insert(candidates, BS.Away()) end
	for _, p in ipairs(candidates) do
		local ok, sys = pcall(function() return p:GetStarSystem() end)
		if ok and sys and sys.rootSystemBody and not p:IsSameSystem(here) then BS.foreignPath = p return end
	end
end

-- What the calls of one function take at most of each pool: a value in each position, for each seed.
function BS.Need() return BS_MAXP * 3 end
-- Ships through hyperspace (in their departure clouds) and destroyed ships, made in batches of 20
-- and held in pools until a call takes one: a task (below) that waits until each pool holds enough
-- for the calls of one function.
function BS.FillPools()
	if BS.batch then
		local ready = true
		for _, b in ipairs(BS.batch) do
			if b.state == 'departure cloud' and b.ship:exists() and b.ship:GetFlightState() ~= 'HYPERSPACE' then ready = false end
			if b.state == 'destroyed' and b.ship:exists() then ready = false end
		end
		BS.batchFrames = BS.batchFrames + 1
		if not ready and BS.batchFrames < 900 then return 'wait' end
		for _, b in ipairs(BS.batch) do
			if b.state == 'destroyed' then
				table.insert(BS.destroyed, b.ship)
			elseif b.ship:exists() and b.ship:GetFlightState() == 'HYPERSPACE' then
				table.insert(BS.departures, b.ship)
			end
		end
		BS.batch = nil
		if #BS.departures < BS.Need() then error('the ships did not go through hyperspace') end
	end
	if #BS.departures >= BS.Need() and #BS.destroyed >= BS.Need() then return nil end
	BS.batch, BS.batchFrames = {}, 0
	for i = 1, 20 do
		local s = BS.Spawn()
		if #BS.departures < BS.Need() then
			s:InitiateHyperjumpTo(BS.Away(), 1, 60, {})
			table.insert(BS.batch, { ship = s, state = 'departure cloud' })
		else
			s:Explode()
			table.insert(BS.batch, { ship = s, state = 'destroyed' })
		end
	end
	return 'wait'
end

function BS.Describe(v)
	if type(v) == 'string' then return string.format('%q', v) end
	if type(v) == 'userdata' then
		local ok, s = pcall(tostring, v)
		return ok and s or 'userdata'
	end
	return tostring(v)
end

-- The maker of an example of the type an error names: one of BS.examples, or the first name of
-- an enumeration ("constant <namespace>").
function BS.Example(what)
	local ns = what:match('^constant (%w+)$')
	if ns then return Constants[ns] and function() return Constants[ns][1] end end
	return BS.examples[what]
end
-- An argument's value from its description in a template: an example's name, or a table whose
-- fields are descriptions (what the binding's errors asked for, as "'<field>': <type> expected").
function BS.Value(t)
	if type(t) == 'table' then
		local v = {}
		for k, f in pairs(t) do v[k] = BS.Value(f) end
		return v
	end
	return BS.Example(t)()
end

-- Calls that got past the function's own argument checks (returned), and the calls made.
function BS.Count(e, ok, err)
	BS.tried[e.name] = (BS.tried[e.name] or 0) + 1
	if ok then
		BS.past[e.name] = (BS.past[e.name] or 0) + 1
	elseif err ~= nil then
		BS.lastError[e.name] = tostring(err)
	end
end

-- One call: the entry with the arguments (args[i] a maker's name, or the value's state at pos),
-- logged before it runs. Answers pcall's status and message.
function BS.Call(e, template, n, pos, state, note)
	local args, shown = {}, {}
	for i = 1, n do
		if i == pos then
			args[i] = BS.Make(state)
			shown[i] = '<' .. state .. '>'
		elseif template[i] == 'self' then
			args[i] = BS.Self(e)
			shown[i] = 'self'
		elseif template[i] then
			args[i] = BS.Value(template[i])
			shown[i] = BS.Describe(args[i])
		else
			shown[i] = 'nil'
		end
	end
	BS.calls = BS.calls + 1
	local text = e.name .. '(' .. table.concat(shown, ', ') .. ')'
	BS_Log((note or 'call') .. ': ' .. text)
	local before = Space.GetNumBodies()
	local r = BS.Record(pcall(e.fn, table.unpack(args, 1, n)))
	local ok, err = r.ok, r[1]
	BS.Count(e, ok, err)
	BS.CheckAfter(e, note or 'call', text, args, n, r, before)
	args, r = nil, nil
	if ok and state then BS.taken = true end
	-- Read by indexing, this getter would end the program for a script holding such a value.
	if not ok and e.attr and state and pos == 1 then BS_Log('getter raises: ' .. e.name .. ' <' .. state .. '>: ' .. tostring(err)) end
	return ok, tostring(err)
end

-- The objects of methods: as the arguments', and the player for its own class.
BS.selves = { Player = function() return Game.player end }
function BS.Self(e)
	if e.module then return e.module end
	local make = BS.selves[e.class] or BS.examples[e.class]
	return make and make() or nil
end

-- The position and the type an argument error names (and the field, for a field of a table
-- argument); for an object of another class, the position holding that class's example ('self'
-- included).
function BS.ArgumentError(e, err, template, pos)
	local q, field, what = err:match("bad argument #(%d+) to '[^']*' %('([%w_%.]+)': (.-) expected")
	if not q then q, field, what = err:match("bad argument #(%d+) to '[^']*' %(([%w_%.]+): (.-) expected") end
	if q then return tonumber(q), what, field end
	q, what = err:match("bad argument #(%d+) to '[^']*' %((.-) expected")
	if q then return tonumber(q), what end
	q, what = err:match("bad argument #(%d+) to '[^']*' %(expected an? ([%w%.]+)")
	if q then return tonumber(q), what end
	what, q = err:match("(%a+) in argument (%d+)")
	if q then return tonumber(q), what end
	-- A name outside an enumeration of the constants: the string argument's place.
	what = err:match("unknown (%w+) '")
	if what and Constants[what] then
		for i, t in pairs(template) do
			if t == 'string' and i ~= pos then return i, 'constant ' .. what end
		end
	end
	q = err:match("bad argument #(%d+) to '[^']*' %(must be a whole number")
	if q then return tonumber(q), 'number' end
	-- A function of one argument that names its type alone: the first after the object.
	what = err:match('takes one (%a+) argument') or err:match('takes a (%a+)$')
	if what then return template[1] == 'self' and 2 or 1, what end
	what = err:match("expected a constant in namespace '(%w+)'")
	if what then return tonumber(err:match("bad argument #(%d+)")) or pos, 'constant ' .. what end
	local has, wanted = err:match('Object on stack has type ([%w%.]+) which can not be used as type ([%w%.]+)')
	if has then
		for i, t in pairs(template) do
			if (t == has or (t == 'userdata' and has == 'Rand')) and i ~= pos then return i, wanted end
		end
		if template[1] == 'self' and e.class == has and pos ~= 1 then return 1, wanted end
		return pos, wanted
	end
end

-- Puts an example of that type at the field (a dotted path) of the table argument at q; false when
-- it is there already.
function BS.SetField(template, q, field, what)
	if template[q] == 'self' then return false end
	if type(template[q]) ~= 'table' then template[q] = {} end
	local t, keys = template[q], {}
	for k in field:gmatch('[^%.]+') do table.insert(keys, k) end
	for i = 1, #keys - 1 do
		if type(t[keys[i]]) ~= 'table' then t[keys[i]] = {} end
		t = t[keys[i]]
	end
	if t[keys[#keys]] == what then return false end
	t[keys[#keys]] = what
	return true
end

-- The arguments that get a call with the value at pos past its argument checks, and their count;
-- nil when the check at pos itself refuses that kind of value. Position 0: examples only.
function BS.Discover(e, pos, state, seed)
	local template = {}
	if e.class or e.module then template[1] = 'self' end
	local n = math.max(pos, (e.attr or template[1]) and 1 or 0)
	for i, v in pairs(seed or {}) do
		if i ~= pos then template[i] = v n = math.max(n, i) end
	end
	for _ = 1, 24 do
		local ok, err = BS.Call(e, template, n, pos, state)
		if ok then return template, n end
		-- Too few arguments, of types not named: one more (nil, whose check names its type).
		if err:match('^Invalid number of arguments') and n < 8 then
			n = n + 1
			goto continue
		end
		local q, what, field = BS.ArgumentError(e, err, template, pos)
		if not q then return template, n end
		if q == pos then return nil end
		if not BS.Example(what) then return template, n end
		if field then
			if not BS.SetField(template, q, field, what) then return template, n end
		else
			if template[q] == what then return template, n end
			template[q] = what
		end
		n = math.max(n, q)
		::continue::
	end
	return template, n
end

-- The tasks of one function: for each position and seed, the calls with each value there. After
-- such calls, when one of them took its value without an error, the game steps, collects garbage
-- and steps again, and what the function's class or module has that takes no argument is called
-- (a later call would replace what a holder keeps of this one).
function BS.Seeds(e)
	local seeds = { {} }
	for _, seed in ipairs(BS.seeds[e.name] or {}) do table.insert(seeds, seed) end
	return seeds
end
function BS.Sweep(e)
	local last = e.attr and 2 or BS_MAXP
	for pos = 1, last do
		if not (pos == 1 and e.module) then
			for _, seed in ipairs(BS.Seeds(e)) do
				BS.Add(function()
					BS.taken = false
					local template, n = BS.Discover(e, pos, 'Ship.Create', seed)
					if template then
						for _, state in ipairs(BS.bodyStates) do
							BS.Call(e, template, n, pos, state)
						end
					end
					BS.Discover(e, pos, 'foreign system body', seed)
					if BS.taken then BS.SettleNow(e.owner) end
				end)
			end
		end
	end
end

-- The call with no argument (a method: itself only).
function BS.Bare(e, note)
	local template = {}
	local n = 0
	if e.class or e.module then template[1] = 'self' n = 1 end
	return BS.Call(e, template, n, 0, nil, note)
end

---------------------------------------------------------------------------------------------------
-- The calling contexts. Each function, with example arguments (what BS.Discover finds at position
-- 0), is called: (a) at top level, twice; (b) inside a fresh coroutine, whose result must agree
-- with (a) or be the refusal "<name>: not callable from a coroutine", with the main thread's stack
-- as high after the call as before it (an attribute is read by indexing there too); (c) with
-- finalisers that run at the call's allocations (the first and the next ones) while the world holds
-- bodies no script holds (so that pushing them allocates); (d) with each table argument a proxy
-- whose metamethods run script code. The finalisers and the metamethods run a battery that changes
-- the world. After each call every body of a list it returned is in the world's list.

BS.refusal = ': not callable from a coroutine'
-- Finaliser runs of one call in (c), and battery runs of the metamethods of one call in (d).
BS.kRounds = 4
-- Bodies of the world that no script holds while (c) runs.
BS.kUnhanded = 2

-- A call's outcome: { ok = status, n = count, values or the error at 1 }.
function BS.Record(ok, ...)
	return { ok = ok, n = select('#', ...), ... }
end
function BS.ShowResult(r)
	if not r.ok then return 'the error ' .. BS.Describe(r[1]) end
	local shown = {}
	for i = 1, r.n do shown[i] = BS.Describe(r[i]) end
	return 'the values (' .. table.concat(shown, ', ') .. ')'
end

-- The values of a template's arguments, made afresh, and their text for the log.
function BS.Args(e, template, n)
	local args, shown = {}, {}
	for i = 1, n do
		if template[i] == 'self' then
			args[i] = BS.Self(e)
			shown[i] = 'self'
		elseif template[i] then
			args[i] = BS.Value(template[i])
			shown[i] = BS.Describe(args[i])
		else
			shown[i] = 'nil'
		end
	end
	return args, e.name .. '(' .. table.concat(shown, ', ') .. ')'
end

-- Comparisons of values: the same value (an object by identity); alike (a value type, of which
-- each call makes a new one: the same class and text); of the same kind (type and class, a string
-- with its numbers left out).
function BS.Norm(s)
	return (s:gsub('0x%x+', '0x'):gsub('[%d%.]+', '#'))
end
-- Same: equal values (NaN to NaN, tables field by field). Alike: besides, objects of one class that
-- describe alike (where each call makes a new one).
function BS.Match(x, y, depth, alike)
	if rawequal(x, y) then return true end
	if type(x) == 'number' and type(y) == 'number' then return x ~= x and y ~= y end
	if alike and type(x) == 'userdata' and type(y) == 'userdata' and BS_ClassOf(x) and BS_ClassOf(x) == BS_ClassOf(y) then
		return BS.Describe(x) == BS.Describe(y)
	end
	if type(x) == 'table' and type(y) == 'table' and (depth or 0) < 2 and not BS_ClassOf(x) and not BS_ClassOf(y) then
		for k, v in pairs(x) do
			if not BS.Match(v, rawget(y, k), (depth or 0) + 1, alike) then return false end
		end
		for k in pairs(y) do
			if rawget(x, k) == nil then return false end
		end
		return true
	end
	return false
end
function BS.Same(x, y, depth) return BS.Match(x, y, depth, false) end
function BS.Alike(x, y, depth) return BS.Match(x, y, depth, true) end
function BS.Kind(v)
	local t = type(v)
	if t == 'userdata' or t == 'table' then return t .. ' ' .. (BS_ClassOf(v) or '') end
	return t
end
function BS.OfKind(x, y)
	if type(x) == 'string' and type(y) == 'string' then return BS.Norm(x) == BS.Norm(y) end
	return BS.Kind(x) == BS.Kind(y)
end
function BS.Agree(r, s, how)
	if r.ok ~= s.ok then return false end
	if not r.ok then return how(r[1], s[1], 0) end
	if r.n ~= s.n then return false end
	for i = 1, r.n do
		if not how(r[i], s[i], 0) then return false end
	end
	return true
end
-- Whether r (a call in a coroutine) agrees with the two top-level calls a1 and a2: as closely as
-- those two agree with each other.
function BS.AgreesWithTop(r, a1, a2)
	if BS.Agree(a1, a2, BS.Same) then return BS.Agree(r, a1, BS.Same) end
	if BS.Agree(a1, a2, BS.Alike) then return BS.Agree(r, a1, BS.Alike) end
	return BS.Agree(r, a1, BS.OfKind) or BS.Agree(r, a2, BS.OfKind)
end
function BS.Refused(e, r)
	return not r.ok and r[1] == e.name .. BS.refusal
end

-- Every body of a list the call returned is in the world's list, read fresh, which holds each body
-- once. The world's list is read only when a list holds a body.
function BS.CheckLists(context, shown, r)
	if not r.ok then return end
	local lists = {}
	for i = 1, r.n do
		if type(r[i]) == 'table' and not BS_ClassOf(r[i]) then
			for _, b in ipairs(r[i]) do
				if BS_IsA(b, 'Body') then table.insert(lists, r[i]) break end
			end
		end
	end
	if #lists == 0 then return end
	local seen = {}
	for _, b in ipairs(Space.GetBodies()) do
		if seen[b] then BS.Fail(context .. ': after ' .. shown .. ', the world\'s list holds ' .. BS.Describe(b) .. ' twice') end
		seen[b] = true
	end
	for _, list in ipairs(lists) do
		for _, b in ipairs(list) do
			if BS_IsA(b, 'Body') and not seen[b] then
				BS.Fail(context .. ': ' .. shown .. ' returned ' .. BS.Describe(b) .. ' in a list, which is not in the world\'s list')
			end
		end
	end
end

-- Checks of particular functions after a call (rows: the function's name, the check), given the
-- call's arguments, its record and the number of the world's bodies before it.
BS.rows = {}
-- The world's list with no filter is the world's list as the call found it. A body joins the
-- world's list at its end, and none leaves it but at a step: the lists the world had during the
-- call are the first entries of its list after the call, as many as it had before the call or more
-- (the call's script code may spawn bodies before the binding reads the world, at its entry, as
-- well as after). The list returned is one of them, in the world's order.
BS.rows['Space.GetBodies'] = function(context, shown, args, n, r, before)
	if not r.ok or args[1] ~= nil then return end
	local list, world = r[1], Space.GetBodies()
	if type(list) ~= 'table' then return BS.Fail(context .. ': ' .. shown .. ' returned ' .. BS.Describe(list)) end
	local wrong = #list < before or #list > #world
	for i = 1, #list do
		if not rawequal(list[i], world[i]) then wrong = true break end
	end
	if wrong then
		BS.Fail(context .. ': ' .. shown .. ' returned a list of ' .. #list .. ' bodies that is not the world\'s (' ..
			before .. ' bodies before the call, ' .. #world .. ' after)')
	end
end
-- A weapon mounted is on the ship's present gun manager (a gun manager goes with its ship's type),
-- or the call raised.
BS.rows['GunManager.MountWeapon'] = function(context, shown, args, n, r, before)
	if not (r.ok and r[1] == true) then return end
	local ship = BS.gunShips[args[1]]
	if not (ship and ship:exists()) then return end
	local guns = ship:GetComponent('GunManager')
	if not (guns and guns:IsWeaponMounted(args[2])) then
		BS.Fail(context .. ': ' .. shown .. ' answered that it mounted the weapon, which is not on the ship\'s gun manager')
	end
end
function BS.CheckAfter(e, context, shown, args, n, r, before)
	BS.CheckLists(context, shown, r)
	local row = BS.rows[e.name]
	if row then row(context, shown, args, n, r, before) end
end

-- (a) A call at top level.
function BS.AtTop(e, template, n, note)
	local args, shown = BS.Args(e, template, n)
	BS_Log(note .. ': ' .. shown)
	local before = Space.GetNumBodies()
	local r = BS.Record(pcall(e.fn, table.unpack(args, 1, n)))
	BS.Count(e, r.ok, r[1])
	BS.CheckAfter(e, note, shown, args, n, r, before)
	return r
end

-- Runs body with the arguments in a fresh coroutine, reading the main thread's stack height (from
-- C) before and after. Answers the call's record, or nil, and what went wrong.
function BS.InCoroutine(body, args, n)
	local co = coroutine.create(function(...)
		local before = BS_MainTop()
		local r = BS.Record(pcall(body, ...))
		local after = BS_MainTop()
		return before, after, r
	end)
	local resumed = table.pack(coroutine.resume(co, table.unpack(args, 1, n)))
	if not resumed[1] then return nil, 'the coroutine ended with the error ' .. BS.Describe(resumed[2]) end
	if coroutine.status(co) ~= 'dead' then return nil, 'the coroutine was left ' .. coroutine.status(co) end
	local before, after, r = resumed[2], resumed[3], resumed[4]
	if type(before) ~= 'number' or type(after) ~= 'number' or type(r) ~= 'table' or type(r.n) ~= 'number' then
		return nil, 'the coroutine returned ' .. BS.Describe(before) .. ', ' .. BS.Describe(after) .. ', ' .. BS.Describe(r)
	end
	if before ~= after then
		return r, 'the main thread\'s stack held ' .. before .. ' values before the call and ' .. after .. ' after it'
	end
	return r
end

-- (b) The call in a fresh coroutine, and for an attribute its read by indexing there.
function BS.CheckInCoroutine(e, template, n, a1, a2)
	local args, shown = BS.Args(e, template, n)
	BS_Log('coroutine: ' .. shown)
	local before = Space.GetNumBodies()
	local r, problem = BS.InCoroutine(e.fn, args, n)
	-- Counted; its error is not the one the list of functions that never pass names.
	if r then BS.Count(e, r.ok, BS.lastError[e.name]) end
	BS.Judge(e, 'in a coroutine: ' .. shown, r, problem, a1, a2)
	if r and r.ok then BS.CheckAfter(e, 'in a coroutine', shown, args, n, r, before) end
	-- Read by indexing at top level, a getter's error ends the program: read only what reads.
	if e.attr and a1.ok and a2.ok then
		local object = BS.Self(e)
		BS_Log('coroutine read: ' .. e.owner .. '.' .. e.key)
		local key = e.key
		r, problem = BS.InCoroutine(function(o) return o[key] end, { object }, 1)
		BS.Judge(e, 'read by indexing in a coroutine: ' .. shown, r, problem, a1, a2)
	end
end
function BS.Judge(e, what, r, problem, a1, a2)
	if problem then BS.Fail(what .. ': ' .. problem) end
	if not r then return end
	if BS.Refused(e, r) then
		BS.refused = BS.refused + 1
		return
	end
	BS.answered = BS.answered + 1
	if not BS.AgreesWithTop(r, a1, a2) then
		BS.Fail(what .. ' gave ' .. BS.ShowResult(r) .. ', at top level ' .. BS.ShowResult(a1) ..
			(BS.Agree(a1, a2, BS.Same) and '' or (' and ' .. BS.ShowResult(a2))))
	end
end

-- The battery the finalisers and metamethods run: a ship spawned (the battery's ships beyond four
-- destroyed), each ship of the call (never the player) given a ship type again or destroyed in
-- turns, an event queued and a timer set (neither raises). Nothing here raises into the call.
function BS.Destroy(s)
	if s:exists() and not BS.doomed[s] then
		BS.doomed[s] = true
		pcall(s.Explode, s)
	end
end
function BS.TimerFired() BS.timersFired = BS.timersFired + 1 end
function BS.Battery()
	BS.batteryRuns = BS.batteryRuns + 1
	BS.round = BS.round + 1
	pcall(function()
		table.insert(BS.spawned, Space.SpawnShipNear('kestrel', Game.player, 30, 40))
		while #BS.spawned > 4 do BS.Destroy(table.remove(BS.spawned, 1)) end
	end)
	for _, s in ipairs(BS.hand) do
		if BS.round % 2 == 1 then pcall(s.SetShipType, s, 'kestrel') else pcall(BS.Destroy, s) end
	end
	pcall(Event.Queue, 'onSweepBattery', BS.round)
	pcall(function() Timer:CallAt(Game.time + 1, BS.TimerFired) end)
end
-- The world's bodies by class, for the log.
function BS.Census()
	local count, names = {}, {}
	for _, b in ipairs(Space.GetBodies()) do
		local c = BS_ClassOf(b) or '?'
		if not count[c] then count[c] = 0 table.insert(names, c) end
		count[c] = count[c] + 1
	end
	table.sort(names)
	for i, c in ipairs(names) do names[i] = c .. ' ' .. count[c] end
	return table.concat(names, ', ')
end
-- The ships the call holds (its arguments, and the sweep's ship that the examples come from).
function BS.Hand(args, n)
	local hand, player = {}, Game.player
	local function take(b)
		if BS_IsA(b, 'Ship') and not rawequal(b, player) and b:exists() then table.insert(hand, b) end
	end
	for i = 1, n do take(args[i]) end
	if BS.ship then take(BS.ship) end
	BS.hand, BS.round = hand, 0
end

-- (c) Finalisers: one armed before the call, each arming the next while rounds are left, with the
-- collector made to finish a cycle at every allocation (restored by the last one, and after the
-- call).
function BS.Calm()
	if BS.gcPause then
		collectgarbage('setpause', BS.gcPause)
		collectgarbage('setstepmul', BS.gcStepmul)
		BS.gcPause, BS.gcStepmul = false, false
	end
	BS.rounds = 0
end
-- A finaliser's table, made in a frame of its own that BS.Scrub then overwrites, so that no
-- register of a live frame keeps the table (Lua marks a frame's every register, dead ones too).
-- The starter, armed before the call, only makes the first of the call's finalisers.
function BS.MakeFinaliser(starter)
	setmetatable({}, { __gc = function()
		if BS.rounds <= 0 then return end
		if not starter then
			BS.rounds = BS.rounds - 1
			BS.finalisersRun = BS.finalisersRun + 1
			BS.Battery()
			if BS.rounds <= 0 then return BS.Calm() end
		end
		BS.MakeFinaliser(false)
		BS.Scrub()
		-- What ran here allocated while the collector was stopped for this finaliser, which set its
		-- next step a few kilobytes away: the next allocation is to run it.
		collectgarbage('restart')
	end })
end
function BS.Scrub()
	local _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _, _
end
function BS.Arm()
	BS.MakeFinaliser(true)
	BS.Scrub()
end
-- pcall with the first n of the arguments, taken apart before the finaliser is armed (nothing
-- between the arming and the call allocates).
local pcall = pcall
function BS.PCall(fn, n, a1, a2, a3, a4, a5, a6, a7, a8)
	if n == 0 then return pcall(fn) end
	if n == 1 then return pcall(fn, a1) end
	if n == 2 then return pcall(fn, a1, a2) end
	if n == 3 then return pcall(fn, a1, a2, a3) end
	if n == 4 then return pcall(fn, a1, a2, a3, a4) end
	if n == 5 then return pcall(fn, a1, a2, a3, a4, a5) end
	if n == 6 then return pcall(fn, a1, a2, a3, a4, a5, a6) end
	if n == 7 then return pcall(fn, a1, a2, a3, a4, a5, a6, a7) end
	return pcall(fn, a1, a2, a3, a4, a5, a6, a7, a8)
end
function BS.Settled(ok, ...)
	BS.Calm()
	return BS.Record(ok, ...)
end
-- Bodies no script holds (pushing them allocates: an object's userdata is made at its first push
-- and kept while it lives): cargo that the sweep's ship drops, which joins the world at the next
-- step, before anything lists it, and goes a fifth of a second later.
function BS.Unhanded()
	local s = BS.WorldShip()
	for _ = 1, BS.kUnhanded do s:SpawnCargo({}, 0.2) end
end
function BS.WithFinalisers(e, template, n)
	local args, shown = BS.Args(e, template, n)
	BS.Hand(args, n)
	BS_Log('finalisers: ' .. shown)
	local before = Space.GetNumBodies()
	-- From the arming to the call nothing allocates: no global is read (the console's globals are
	-- read through a function), no table made.
	local a1, a2, a3, a4, a5, a6, a7, a8 = table.unpack(args, 1, 8)
	local fn, bs, collect, call, settled = e.fn, BS, collectgarbage, BS.PCall, BS.Settled
	bs.rounds = bs.kRounds
	-- Fields that exist already: setting them allocates nothing.
	bs.gcStepmul = collect('setstepmul', 1000000)
	bs.gcPause = collect('setpause', 0)
	-- A whole cycle, whose finalisers include the starter's: it arms the call's first finaliser.
	-- Other finalisers run by the cycle may have put the next step a few kilobytes away: the first
	-- allocation in the call is to run it.
	bs.Arm()
	collect('step', 1000000)
	collect('restart')
	local r = settled(call(fn, n, a1, a2, a3, a4, a5, a6, a7, a8))
	BS.hand = {}
	BS.Count(e, r.ok, r[1])
	BS.CheckAfter(e, 'with finalisers', shown, args, n, r, before)
end

-- (d) Proxies: a plain table argument (and its tables) replaced by an empty table whose
-- metamethods run the battery (the first kRounds of them in a call) and answer from the table.
function BS.Hit()
	if BS.hits > 0 then
		BS.hits = BS.hits - 1
		BS.Battery()
	end
end
function BS.Proxy(real)
	local mt = {
		__index = function(_, k) BS.Hit() return real[k] end,
		__newindex = function(_, k, v) BS.Hit() real[k] = v end,
		__len = function() BS.Hit() return #real end,
		__pairs = function() BS.Hit() return next, real, nil end,
		__ipairs = function() BS.Hit() return ipairs(real) end,
		__eq = function() BS.Hit() return false end,
		__lt = function() BS.Hit() return false end,
		__le = function() BS.Hit() return false end,
		__tostring = function() BS.Hit() return 'proxy' end,
		__concat = function() BS.Hit() return 'proxy' end,
		__call = function() BS.Hit() end,
		__unm = function() BS.Hit() return 0 end,
		__add = function() BS.Hit() return 0 end,
		__sub = function() BS.Hit() return 0 end,
		__mul = function() BS.Hit() return 0 end,
		__div = function() BS.Hit() return 0 end,
		__mod = function() BS.Hit() return 0 end,
		__pow = function() BS.Hit() return 0 end,
	}
	return setmetatable({}, mt)
end
function BS.Proxied(v)
	if type(v) ~= 'table' or getmetatable(v) ~= nil then return v end
	local real = {}
	for k, x in pairs(v) do real[k] = BS.Proxied(x) end
	return BS.Proxy(real)
end
function BS.WithProxies(e, template, n)
	local args, shown = BS.Args(e, template, n)
	local any = false
	for i = 1, n do
		if template[i] ~= 'self' and type(args[i]) == 'table' and getmetatable(args[i]) == nil then
			args[i] = BS.Proxied(args[i])
			any = true
		end
	end
	if not any then return end
	BS.Hand(args, n)
	BS_Log('proxies: ' .. shown)
	BS.hits = BS.kRounds
	local before = Space.GetNumBodies()
	local r = BS.Record(pcall(e.fn, table.unpack(args, 1, n)))
	BS.hits, BS.hand = 0, {}
	BS.Count(e, r.ok, r[1])
	BS.CheckAfter(e, 'with proxies', shown, args, n, r, before)
end

-- The contexts of one function, for each seed: two tasks, on two frames. The first finds the
-- arguments and drops the bodies no script holds, which are in the world on the next frame; the
-- second calls with finalisers first (before a call of the function lists those bodies), then
-- with proxies, at top level and in a coroutine.
function BS.Contexts(e)
	for _, seed in ipairs(BS.Seeds(e)) do
		local template, n
		BS.Add(function()
			local started = BS_Clock()
			template, n = BS.Discover(e, 0, nil, seed)
			BS.Unhanded()
			BS.contextSeconds = BS.contextSeconds + BS_Clock() - started
			return 'frame'
		end)
		BS.Add(function()
			local started = BS_Clock()
			if BS_CONTEXTS:find('c') then BS.WithFinalisers(e, template, n) end
			if BS_CONTEXTS:find('d') then BS.WithProxies(e, template, n) end
			local a1 = BS.AtTop(e, template, n, 'top')
			local a2 = BS.AtTop(e, template, n, 'top again')
			if BS_CONTEXTS:find('b') then BS.CheckInCoroutine(e, template, n, a1, a2) end
			BS.contextSeconds = BS.contextSeconds + BS_Clock() - started
			BS.mostBodies = math.max(BS.mostBodies, Space.GetNumBodies())
			return 'frame'
		end)
	end
end

---------------------------------------------------------------------------------------------------

-- The sweep is a queue of tasks, run once a frame from the first until one answers "wait" (run
-- again next frame) or "frame" (done; the next one next frame). The sweep's own code runs at top
-- level: coroutines are one of the contexts it calls the bindings in.
BS.queue, BS.head = {}, 1
function BS.Add(task) table.insert(BS.queue, task) end
function BS.Frames(n)
	for _ = 1, n do BS.Add(function() return 'frame' end) end
end
function BS.Settle()
	BS.Add(function() Game.SetTimeAcceleration('1x') end)
	BS.Frames(2)
	BS.Add(function() collectgarbage() collectgarbage() end)
	BS.Frames(2)
end
-- Steps, a collection and the calls without arguments of the owner's functions, before the next
-- task of the queue.
BS.urgent = {}
function BS.SettleNow(owner)
	table.insert(BS.urgent, function() return 'frame' end)
	table.insert(BS.urgent, function()
		collectgarbage()
		collectgarbage()
		for _, e in ipairs(BS.bare) do
			if e.owner == owner then BS.Bare(e, 'again') end
		end
		return 'frame'
	end)
end
function BS.Step()
	while #BS.urgent > 0 do
		local answer = table.remove(BS.urgent, 1)()
		if answer == 'frame' then return 'wait' end
	end
	while BS.head <= #BS.queue do
		local answer = BS.queue[BS.head]()
		if answer == 'wait' then return 'wait' end
		BS.head = BS.head + 1
		if answer == 'frame' or #BS.urgent > 0 then return 'wait' end
	end
	return 'done'
end

-- Every class of the part has an example object of its class (or stands in BS_NO_EXAMPLE).
function BS.CheckExamples(classes)
	for _, cls in ipairs(classes) do
		local make = BS.selves[cls] or BS.examples[cls]
		local reason = BS_NO_EXAMPLE[cls]
		if make then
			local ok, v = pcall(make)
			BS_Log('example of class ' .. cls .. ': ' .. (ok and BS.Describe(v) or ('the error ' .. tostring(v))))
			if not ok or not BS_IsA(v, cls) then
				BS.Fail('the example of class ' .. cls .. ' is ' .. (ok and BS.Describe(v) or ('the error ' .. tostring(v))))
			end
			if reason then BS.Fail('class ' .. cls .. ' has an example but is listed as one a test machine cannot make (' .. reason .. ')') end
		elseif not reason then
			BS.Fail('class ' .. cls .. ' has no example object, and is not listed among the classes a test machine cannot make')
		end
	end
end

-- For each function of the part: how many calls got past its own argument checks (returned). One
-- that none did fails the sweep unless BS_NEVER_PAST lists it, with the error it gives.
function BS.NeverPastReason(e)
	local err = BS.lastError[e.name] or ''
	for _, x in ipairs(BS_NEVER_PAST) do
		if e.name:match(x.names) and err:find(x.error, 1, true) then return x.reason end
	end
end
function BS.Report(mine)
	for _, e in ipairs(mine) do
		local past, tried = BS.past[e.name] or 0, BS.tried[e.name] or 0
		local reason = past == 0 and BS.NeverPastReason(e)
		BS_Log('past its checks: ' .. e.name .. ' ' .. past .. ' of ' .. tried .. ' calls' .. (reason and (' (never: ' .. reason .. ')') or ''))
		if past == 0 and not reason then
			BS.Fail(e.name .. ': none of its ' .. tried .. ' calls got past its argument checks; the last error: ' .. tostring(BS.lastError[e.name]))
		end
	end
	BS_Log(string.format('contexts: %.1f s; in coroutines %d calls refused, %d answered; %d finaliser runs, %d battery runs, %d battery timers fired; at most %d bodies',
		BS.contextSeconds, BS.refused, BS.answered, BS.finalisersRun, BS.batteryRuns, BS.timersFired, BS.mostBodies))
end

function BS.Main()
	BS.FindForeignPath()
	if not BS.foreignPath then error('no star system to take a system body from') end
	-- The sweep's own input callback, for the example of its class.
	BS.Action():OnPressed(function() end)
	local groups, order = {}, {}
	-- Groups of a class's or module's functions, 60 at most (a large module spreads over parts).
	local count = {}
	for _, e in ipairs(BS_ENTRIES) do
		count[e.owner] = (count[e.owner] or 0) + 1
		local key = e.owner .. (count[e.owner] > 60 and (' #' .. math.floor((count[e.owner] - 1) / 60)) or '')
		if not groups[key] then groups[key] = {} table.insert(order, key) end
		table.insert(groups[key], e)
	end
	-- What takes no argument, before the sweep.
	local bare = {}
	BS.bare = bare
	BS.Add(function()
		for _, e in ipairs(BS_ENTRIES) do
			if BS.Bare(e, 'bare') then table.insert(bare, e) end
		end
		-- Readings first: what a holder keeps is read before a call that takes no argument clears it.
		local function reading(e) return e.attr or e.name:match('%.Get') or e.name:match('%.Is') or e.name:match('%.Has') end
		local readings, others = {}, {}
		for _, e in ipairs(bare) do table.insert(reading(e) and readings or others, e) end
		for i = #bare, 1, -1 do bare[i] = nil end
		for _, e in ipairs(readings) do table.insert(bare, e) end
		for _, e in ipairs(others) do table.insert(bare, e) end
	end)
	BS.Settle()
	-- The parts share the functions out: each class or module, the largest first, goes to the part
	-- with the fewest functions so far.
	local bySize, load, part = {}, {}, {}
	for _, owner in ipairs(order) do table.insert(bySize, owner) end
	table.sort(bySize, function(a, b)
		if #groups[a] ~= #groups[b] then return #groups[a] > #groups[b] end
		return a < b
	end)
	for i = 0, BS_PARTS - 1 do load[i] = 0 end
	for _, owner in ipairs(bySize) do
		local lightest = 0
		for i = 1, BS_PARTS - 1 do
			if load[i] < load[lightest] then lightest = i end
		end
		part[owner] = lightest
		load[lightest] = load[lightest] + #groups[owner]
	end
	local classes, seenClass, mine = {}, {}, {}
	for _, owner in ipairs(order) do
		if part[owner] == BS_PART then
			for _, e in ipairs(groups[owner]) do
				if e.class and not seenClass[e.class] then seenClass[e.class] = true table.insert(classes, e.class) end
			end
		end
	end
	BS.Add(function() BS.CheckExamples(classes) end)
	for _, owner in ipairs(order) do
		if part[owner] == BS_PART then
			local chosen = {}
			for _, e in ipairs(groups[owner]) do
				if BS_ONLY == '' or (',' .. BS_ONLY .. ','):find(',' .. e.name .. ',', 1, true) then
					table.insert(chosen, e)
					table.insert(mine, e)
				end
			end
			BS.Add(function() BS_Log('group: ' .. owner) end)
			for _, e in ipairs(chosen) do
				BS.Add(BS.FillPools)
				BS.Sweep(e)
				BS.Frames(1)
			end
			BS.Settle()
			BS.Add(function() for _, e in ipairs(bare) do BS.Bare(e, 'again') end end)
			BS.Settle()
			-- The calling contexts, after the class's value sweep.
			BS.Add(function() BS_Log('contexts: ' .. owner .. ' (' .. BS.Census() .. ')') end)
			for _, e in ipairs(chosen) do BS.Contexts(e) end
			BS.Settle()
		end
	end
	BS.Add(function()
		BS.Report(mine)
		BS_Log('sweep finished: ' .. BS.calls .. ' calls')
	end)
end

BS.Main()
)lua";

	// Runs the sweep's tasks of one frame: "wait", "done", or its error.
	const char *kResume = R"(local ok, answer = pcall(BS.Step)
if not ok then return 'the sweep failed: ' .. tostring(answer) end
Game.SetTimeAcceleration('1x')
return answer)";

	int Log(lua_State *l)
	{
		std::printf("%s\n", luaL_checkstring(l, 1));
		std::fflush(stdout);
		return 0;
	}

	// Seconds of a steady clock, for the time the contexts take.
	int Clock(lua_State *l)
	{
		lua_pushnumber(l, std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
		return 1;
	}

	// The height of the main thread's stack, whichever thread calls.
	int MainTop(lua_State *l)
	{
		lua_pushinteger(l, lua_gettop(Lua::manager->GetLuaState()));
		return 1;
	}

	// [ ] -> [the metatable registered as the class of that name, or nil]
	void PushMetatype(lua_State *l, int name)
	{
		lua_getfield(l, LUA_REGISTRYINDEX, "LuaMetaTypes");
		lua_pushvalue(l, name);
		lua_rawget(l, -2);
		lua_remove(l, -2);
	}

	// The class of an object of the object system: the name its metatable is registered under; nil
	// for any other value (a module's table included). Read raw: no metamethod runs.
	int ClassOf(lua_State *l)
	{
		lua_settop(l, 1);
		if (!lua_getmetatable(l, 1))
			return 0;
		lua_pushliteral(l, "type");
		lua_rawget(l, 2);
		if (lua_type(l, 3) != LUA_TSTRING || lua_rawlen(l, 3) == 0)
			return 0;
		PushMetatype(l, 3);
		if (!lua_rawequal(l, -1, 2))
			return 0;
		lua_pushvalue(l, 3);
		return 1;
	}

	// Whether the value is an object of the class or of a class under it.
	int IsA(lua_State *l)
	{
		luaL_checkstring(l, 2);
		lua_settop(l, 2);
		lua_pushcfunction(l, ClassOf);
		lua_pushvalue(l, 1);
		lua_call(l, 1, 1);
		for (int depth = 0; depth < 32 && lua_isstring(l, -1); ++depth) {
			if (lua_rawequal(l, -1, 2)) {
				lua_pushboolean(l, 1);
				return 1;
			}
			const int name = lua_gettop(l);
			PushMetatype(l, name);
			if (!lua_istable(l, -1))
				break;
			lua_pushliteral(l, "parent");
			lua_rawget(l, -2);
		}
		lua_pushboolean(l, 0);
		return 1;
	}

	// The class table of the class of that name (its constructor and functions).
	int Class(lua_State *l)
	{
		luaL_checkstring(l, 1);
		PushMetatype(l, 1);
		if (!lua_istable(l, -1))
			return luaL_error(l, "no class %s", lua_tostring(l, 1));
		lua_getfield(l, -1, "methods");
		return 1;
	}

	// An object of the input module's callback class: the first of its table of connections.
	int InputCallback(lua_State *l)
	{
		if (!LuaInput::callbackTable.IsValid())
			return 0;
		LuaInput::callbackTable.PushCopyToStack();
		const int table = lua_gettop(l);
		lua_pushnil(l);
		while (lua_next(l, table)) {
			if (lua_istable(l, -1)) {
				lua_rawgeti(l, -1, 1);
				if (lua_isuserdata(l, -1))
					return 1;
				lua_pop(l, 1);
			}
			lua_pop(l, 1);
		}
		return 0;
	}

	// name -> reason, as a global table.
	void SetList(lua_State *l, const char *global, const std::vector<Excluded> &list)
	{
		lua_newtable(l);
		for (const Excluded &x : list) {
			lua_pushstring(l, x.reason);
			lua_setfield(l, -2, x.name);
		}
		lua_setglobal(l, global);
	}

	bool IsExcluded(const std::string &name)
	{
		return std::any_of(kExcluded.begin(), kExcluded.end(), [&](const Excluded &x) { return name == x.name; });
	}

	// The interface's Lua class (its methods, attributes and the module published under its name)
	// stops the program by design for a flag, enumeration or texture argument of another type, and
	// for two bodies its ordering cannot compare: it is left out (it keeps no body).
	const char *kInterfaceClass = "KxGui";

	// The standard libraries and base functions: no bindings of this game.
	bool IsStandardGlobal(const std::string &name)
	{
		static const std::set<std::string> names = { "string", "table", "math", "io", "os", "debug", "coroutine",
			"package", "bit32", "_G", "utf8" };
		return names.count(name) > 0;
	}

	struct Finder {
		Finder(lua_State *state, int table) :
			l(state),
			out(table)
		{
		}
		lua_State *l;
		int out; // the entries' table
		int n = 0;
		std::set<const void *> tables;
		std::set<std::string> names;

		// Adds the C functions of the table at index as entries "<owner>.<key>" (the object for
		// methods: class, or the module table at moduleIndex).
		void AddFunctions(int index, const std::string &owner, const char *cls, int moduleIndex, bool attr)
		{
			if (owner == kInterfaceClass)
				return;
			index = lua_absindex(l, index);
			std::vector<std::string> keys;
			lua_pushnil(l);
			while (lua_next(l, index)) {
				if (lua_type(l, -2) == LUA_TSTRING && lua_iscfunction(l, -1)) {
					const std::string key = lua_tostring(l, -2);
					if (key.compare(0, 2, "__") != 0)
						keys.push_back(key);
				}
				lua_pop(l, 1);
			}
			std::sort(keys.begin(), keys.end());
			for (const std::string &key : keys) {
				const std::string name = owner + "." + key;
				if (names.count(name) || IsExcluded(name))
					continue;
				names.insert(name);
				lua_createtable(l, 0, 6);
				lua_pushstring(l, name.c_str());
				lua_setfield(l, -2, "name");
				lua_pushstring(l, key.c_str());
				lua_setfield(l, -2, "key");
				lua_pushstring(l, owner.c_str());
				lua_setfield(l, -2, "owner");
				lua_getfield(l, index, key.c_str());
				lua_setfield(l, -2, "fn");
				if (cls) {
					lua_pushstring(l, cls);
					lua_setfield(l, -2, "class");
				}
				if (moduleIndex) {
					lua_pushvalue(l, moduleIndex);
					lua_setfield(l, -2, "module");
				}
				if (attr) {
					lua_pushboolean(l, 1);
					lua_setfield(l, -2, "attr");
				}
				lua_rawseti(l, out, ++n);
			}
		}

		// A class's or module object's metatable at index: its methods and attributes.
		void AddMetatype(int mt, const std::string &owner, const char *cls, int moduleIndex)
		{
			mt = lua_absindex(l, mt);
			lua_getfield(l, mt, "methods");
			if (lua_istable(l, -1)) {
				tables.insert(lua_topointer(l, -1));
				// A module's functions take no object; a class's methods take theirs first.
				AddFunctions(-1, owner, cls, 0, false);
			}
			lua_pop(l, 1);
			lua_getfield(l, mt, "attrs");
			if (lua_istable(l, -1))
				AddFunctions(-1, owner, cls, moduleIndex, true);
			lua_pop(l, 1);
		}

		// A module table (a module object, or a plain table of functions) under that name.
		void AddModule(int index, const std::string &name)
		{
			index = lua_absindex(l, index);
			if (tables.count(lua_topointer(l, index)))
				return;
			tables.insert(lua_topointer(l, index));
			if (lua_getmetatable(l, index)) {
				lua_getfield(l, -1, "methods");
				const bool metatype = lua_istable(l, -1);
				lua_pop(l, 1);
				if (metatype) {
					tables.insert(lua_topointer(l, -1));
					AddMetatype(-1, name, nullptr, index);
				}
				lua_pop(l, 1);
			}
			AddFunctions(index, name, nullptr, 0, false);
		}

		void Run()
		{
			// The classes (and module objects) of the object system, by their metatables.
			lua_getfield(l, LUA_REGISTRYINDEX, "LuaMetaTypes");
			const int metatypes = lua_gettop(l);
			std::vector<std::string> classes;
			lua_pushnil(l);
			while (lua_next(l, metatypes)) {
				if (lua_type(l, -2) == LUA_TSTRING && lua_istable(l, -1))
					classes.push_back(lua_tostring(l, -2));
				lua_pop(l, 1);
			}
			std::sort(classes.begin(), classes.end());
			// The modules published for require, by name, before the classes (whose tables some are).
			luaL_getsubtable(l, LUA_REGISTRYINDEX, "CoreImports");
			const int imports = lua_gettop(l);
			std::vector<std::string> modules;
			lua_pushnil(l);
			while (lua_next(l, imports)) {
				if (lua_type(l, -2) == LUA_TSTRING && lua_istable(l, -1))
					modules.push_back(lua_tostring(l, -2));
				lua_pop(l, 1);
			}
			std::sort(modules.begin(), modules.end());
			// Class tables are their classes' method tables: those go with the classes.
			std::set<const void *> classTables;
			for (const std::string &cls : classes) {
				lua_getfield(l, metatypes, cls.c_str());
				lua_getfield(l, -1, "methods");
				classTables.insert(lua_topointer(l, -1));
				lua_pop(l, 2);
			}
			for (const std::string &cls : classes) {
				lua_getfield(l, metatypes, cls.c_str());
				lua_getfield(l, -1, "type");
				const std::string type = lua_isstring(l, -1) ? lua_tostring(l, -1) : cls;
				lua_pop(l, 1);
				tables.insert(lua_topointer(l, -1));
				AddMetatype(-1, cls, cls.c_str(), 0);
				lua_pop(l, 1);
			}
			for (const std::string &name : modules) {
				lua_getfield(l, imports, name.c_str());
				if (!classTables.count(lua_topointer(l, -1)))
					AddModule(-1, name);
				lua_pop(l, 1);
			}
			// Module objects that no name was published for.
			lua_pushnil(l);
			while (lua_next(l, metatypes)) {
				if (lua_type(l, -2) == LUA_TNUMBER && lua_istable(l, -1) && !tables.count(lua_topointer(l, -1))) {
					tables.insert(lua_topointer(l, -1));
					AddMetatype(-1, "module#" + std::to_string(lua_tointeger(l, -2)), nullptr, 0);
				}
				lua_pop(l, 1);
			}
			// Tables of globals (util, fixed, the value types' constructors ...).
			lua_rawgeti(l, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
			const int globals = lua_gettop(l);
			std::vector<std::string> names;
			lua_pushnil(l);
			while (lua_next(l, globals)) {
				if (lua_type(l, -2) == LUA_TSTRING && lua_istable(l, -1) && !IsStandardGlobal(lua_tostring(l, -2)))
					names.push_back(lua_tostring(l, -2));
				lua_pop(l, 1);
			}
			std::sort(names.begin(), names.end());
			for (const std::string &name : names) {
				lua_getfield(l, globals, name.c_str());
				if (!classTables.count(lua_topointer(l, -1)))
					AddModule(-1, name);
				lua_pop(l, 1);
			}
			lua_pop(l, 3);
		}
	};

	// BS_ENTRIES: every function found, in order of owner and name.
	int FindEntries(lua_State *l)
	{
		lua_newtable(l);
		Finder finder(l, lua_gettop(l));
		finder.Run();
		std::printf("functions found: %d\n", finder.n);
		std::fflush(stdout);
		lua_setglobal(l, "BS_ENTRIES");
		return finder.n;
	}

	int PartFromEnvironment()
	{
		const char *part = std::getenv("KX_SWEEP_PART");
		return part && *part ? std::atoi(part) : 0;
	}

} // namespace

TEST(ScenarioChild, DISABLED_BindingSweep)
{
	Play play("BindingSweep");
	play.Step(
		"main menu", [] { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); }, {}, 3000);
	// A joystick, so that the joystick's class has an object: SDL's virtual device, which the game
	// takes as it takes one plugged in.
	play.Do("a joystick", [&play] {
		play.Check(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1) >= 0,
			std::string("a virtual joystick is attached: ") + SDL_GetError());
	});
	// No traffic comes while the sweep runs.
	Scenario::TuneTraffic(play, "no traffic", "T.firstArrival = { 1e9, 1e9 } T.between = { 1e9, 1e9 }");
	play.NewGameFromMenu();
	play.Step("the game has the joystick", [&play] { return play.Lua("return Input.GetJoystickCount()") == "1"; });
	play.Do("the functions", [&play] {
		lua_State *l = Lua::manager->GetLuaState();
		const int found = FindEntries(l);
		play.Check(found > 0, "functions were found");
		for (const auto &[name, fn] : std::vector<std::pair<const char *, lua_CFunction>> { { "BS_Log", Log },
				 { "BS_MainTop", MainTop }, { "BS_ClassOf", ClassOf }, { "BS_IsA", IsA }, { "BS_Class", Class },
				 { "BS_InputCallback", InputCallback }, { "BS_Clock", Clock } }) {
			lua_pushcfunction(l, fn);
			lua_setglobal(l, name);
		}
		SetList(l, "BS_NO_EXAMPLE", kNoExample);
		lua_createtable(l, int(kNeverPast.size()), 0);
		for (size_t i = 0; i < kNeverPast.size(); ++i) {
			lua_createtable(l, 0, 3);
			lua_pushstring(l, kNeverPast[i].names);
			lua_setfield(l, -2, "names");
			lua_pushstring(l, kNeverPast[i].error);
			lua_setfield(l, -2, "error");
			lua_pushstring(l, kNeverPast[i].reason);
			lua_setfield(l, -2, "reason");
			lua_rawseti(l, -2, int(i + 1));
		}
		lua_setglobal(l, "BS_NEVER_PAST");
		lua_pushinteger(l, PartFromEnvironment());
		lua_setglobal(l, "BS_PART");
		lua_pushinteger(l, kParts);
		lua_setglobal(l, "BS_PARTS");
		lua_pushinteger(l, kMaxPosition);
		lua_setglobal(l, "BS_MAXP");
		const char *only = std::getenv("KX_SWEEP_ONLY");
		lua_pushstring(l, only ? only : "");
		lua_setglobal(l, "BS_ONLY");
		const char *contexts = std::getenv("KX_SWEEP_CONTEXTS");
		lua_pushstring(l, contexts && *contexts ? contexts : "bcd");
		lua_setglobal(l, "BS_CONTEXTS");
		const std::string loaded = play.Lua(std::string(kSweep) + " return 'ok'");
		play.Check(loaded == "ok", "the sweep loads: " + loaded);
	});
	auto answer = std::make_shared<std::string>();
	play.Step(
		"the sweep",
		[&play, answer] {
			*answer = play.Lua(kResume);
			return *answer != "wait";
		},
		[&play, answer] {
			play.Check(*answer == "done", "the sweep ran: " + *answer);
			play.Check(play.Lua("return #BS.failures") == "0", "the sweep found no failure (the lines SWEEP FAILURE)");
		},
		2000000);
	play.Run();
}

class BindingSweep : public testing::TestWithParam<int> {
};

// The parent: the part ran to its end, with functions of each kind among its calls.
TEST_P(BindingSweep, EveryFunctionTakesABodyOutOfTheWorld)
{
	TestSupport::TempDir home;
	const TestSupport::ProcessResult r = KxGameChild::RunChild("ScenarioChild", "DISABLED_BindingSweep", home.Path(),
		{ { "KX_SWEEP_PART", std::to_string(GetParam()) } });
	const std::string all = r.out + r.err;
	// The last call logged is the one that ended the run, when it did not finish.
	size_t last = std::string::npos;
	for (const char *kind : { "\ncall: ", "\nagain: ", "\nbare: ", "\ntop: ", "\ntop again: ", "\ncoroutine: ",
			 "\ncoroutine read: ", "\nfinalisers: ", "\nproxies: " }) {
		const size_t at = r.out.rfind(kind);
		if (at != std::string::npos && (last == std::string::npos || at > last))
			last = at;
	}
	const std::string lastCall = last == std::string::npos ? "" : r.out.substr(last + 1, r.out.find('\n', last + 1) - last - 1);
	EXPECT_EQ(r.exitCode, 0) << "last call: " << lastCall << "\n"
							 << all.substr(all.size() > 20000 ? all.size() - 20000 : 0);
	EXPECT_NE(r.out.find("sweep finished: "), std::string::npos) << "last call: " << lastCall << "\n"
																 << all.substr(all.size() > 20000 ? all.size() - 20000 : 0);
	EXPECT_NE(r.out.find("scenario finished: 0 failures"), std::string::npos) << "last call: " << lastCall << "\n"
																			  << all.substr(all.size() > 20000 ? all.size() - 20000 : 0);
	// What the sweep found: a function, the context and the mismatch, a line each.
	std::string failures;
	for (size_t at = r.out.find("SWEEP FAILURE: "); at != std::string::npos; at = r.out.find("SWEEP FAILURE: ", at + 1))
		failures += r.out.substr(at, r.out.find('\n', at) - at) + "\n";
	EXPECT_EQ(failures, "");
	// The enumeration reaches the classes and modules the sweep is about.
	for (const char *name : { "Space.GetBodiesNear", "SpaceStation.RequestDockingClearance", "SystemView.SetSelectedObject",
			 "Ship.AIKill", "Body.DistanceTo", "SystemBody.parent" })
		EXPECT_NE(r.out.find(std::string("bare: ") + name + "("), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Parts, BindingSweep, testing::Range(0, kParts));
