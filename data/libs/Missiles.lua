-- Missiles a ship carries: a count in its "missiles" property (saved with the ship), fired by the
-- missile key through the ship's FireMissileAt. A fired missile flies a kamikaze run at its
-- target and arms itself once it is clear of its launcher.
--
-- The arming is a game timer, and timers are not saved: each missile still in its delay is kept
-- here with the game time it arms at, that list goes with the saved game, and a loaded game sets
-- the timers again when it starts.

local Event = require 'Event'
-- A scripting layer started without the game (the interface's own tests) has no serializer.
local hasSerializer, Serializer = pcall(require, 'Serializer')

local Missiles = {}

-- The missile the launchers carry (a ship definition tagged missile).
Missiles.type = 'dart'
-- Seconds after launch before the fuze is live: the missile leaves the rack 10 m from the hull,
-- closer than its fuze reaches.
Missiles.armDelay = 2

function Missiles.Count(ship)
	if not ship:hasprop('missiles') then return 0 end
	local n = ship.missiles
	if type(n) ~= 'number' or n ~= n or n < 1 then return 0 end
	return math.floor(n)
end

-- Loads the ship with count missiles (replacing what it carried).
function Missiles.Load(ship, count)
	assert(type(count) == 'number' and count >= 0 and count == math.floor(count), 'Missiles.Load takes a count of 0 or more')
	ship:setprop('missiles', count)
end

-- A line in the log. Taken once: the save and load functions and the event handlers must not
-- raise (there an error would end the game), whatever a script did to the shared functions.
local print, tostring, pcall, type, select, concat = print, tostring, pcall, type, select, table.concat
local ipairs, remove = ipairs, table.remove
local function log(...)
	local parts = { 'Missiles:' }
	for i = 1, select('#', ...) do
		local ok, text = pcall(tostring, (select(i, ...)))
		parts[#parts + 1] = ok and type(text) == 'string' and text or '?'
	end
	pcall(print, concat(parts, ' '))
end

-- The missiles in their arm delay, in launch order (a save lists them in that order, so the same
-- game saves the same bytes): { missile, at } each, at in game seconds. An entry leaves when its
-- timer fires, and all of them when the game ends (its timers go then).
local delayed = {}
-- What a loaded game brought, until it starts: its timers are set then.
local loaded = nil

local function arm(missile)
	for i, entry in ipairs(delayed) do
		if entry.missile == missile then
			remove(delayed, i)
			break
		end
	end
	if missile:exists() then missile:Arm() end
end

-- Keeps the missile's arm time and sets its timer (arms it at once when that time has passed).
local function armAt(missile, at)
	local Game, Timer = require 'Game', require 'Timer'
	if at > Game.time then
		Timer:CallAt(at, function() arm(missile) end)
		delayed[#delayed + 1] = { missile = missile, at = at }
	elseif missile:exists() then
		missile:Arm()
	end
end

-- Fires one missile of the kind asked for ("any" or Missiles.type) at the target. False when
-- there is none to fire, no target, or the ship cannot launch (docked, landed, in hyperspace).
function Missiles.Fire(ship, which, target)
	if which ~= 'any' and which ~= Missiles.type then return false end
	if not target or not target:exists() then return false end
	local count = Missiles.Count(ship)
	if count < 1 or ship:GetFlightState() ~= 'FLYING' then return false end
	local ok, missile = pcall(ship.SpawnMissile, ship, { shipType = Missiles.type }, target)
	if not ok or not missile then return false end
	ship:setprop('missiles', count - 1)
	-- The game's modules are asked for when a missile flies, not when the library loads: states
	-- without a game (the editor, tests of the start-up) load every module too.
	armAt(missile, require('Game').time + Missiles.armDelay)
	return true
end

-- The game time at which a fired missile arms; nil once that time has come, or for a missile the
-- launcher did not fire.
function Missiles.ArmTime(missile)
	for _, entry in ipairs(delayed) do
		if entry.missile == missile then return entry.at end
	end
	return nil
end

-- Adds the launcher to a ship class.
function Missiles.AddShipMethods(class)
	function class.FireMissileAt(self, which, target)
		return Missiles.Fire(self, which, target)
	end
end

local function finite(v)
	return type(v) == 'number' and v == v and v > -math.huge and v < math.huge
end

-- Only bodies of the world that is saved can be named in a save (naming another one would fail
-- it): a missile destroyed, or gone from the world, since its launch is left out.
local function save()
	local inWorld = {}
	for _, body in ipairs(require('Space').GetBodies('Missile')) do inWorld[body] = true end
	local list = {}
	for _, entry in ipairs(delayed) do
		if inWorld[entry.missile] then list[#list + 1] = { missile = entry.missile, at = entry.at } end
	end
	return list
end

-- A saved game is outside input: an entry is kept when it names a missile of the loaded world,
-- once, with a finite time.
local function load(data)
	local list, taken = {}, {}
	for i, entry in ipairs(type(data) == 'table' and data or {}) do
		local ok, good = pcall(function()
			return type(entry) == 'table' and finite(entry.at) and type(entry.missile) == 'userdata' and
				entry.missile:isa('Missile') and entry.missile:exists() and not taken[entry.missile]
		end)
		if ok and good then
			taken[entry.missile] = true
			list[#list + 1] = { missile = entry.missile, at = entry.at }
		else
			log('saved missile', i, 'is left out')
		end
	end
	loaded = list
end

if hasSerializer then
	Serializer:Register('Missiles', function()
		local ok, data = pcall(save)
		if ok then return data end
		log('arm times not saved:', data)
		return {}
	end, function(data)
		loaded = nil
		local ok, err = pcall(load, data)
		if not ok then
			loaded = nil
			log('arm times not loaded:', err)
		end
	end)
end

-- A loaded game's missiles arm at their saved times, in game time. (A load that failed after the
-- load function ran left missiles that no longer exist: they are passed over.)
Event.Register('onGameStart', function()
	local list = loaded
	loaded = nil
	for _, entry in ipairs(list or {}) do
		local ok, err = pcall(function()
			if entry.missile:exists() then armAt(entry.missile, entry.at) end
		end)
		if not ok then log('a loaded missile will not arm:', err) end
	end
end)

Event.Register('onGameEnd', function()
	delayed, loaded = {}, nil
end)

return Missiles
