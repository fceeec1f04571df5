-- Ships that come and go in the system the player is in. A while after the player enters a system
-- with stations, and then now and again, a ship arrives through hyperspace near one of them,
-- docks there, lies docked for a while, undocks and leaves through hyperspace for a system
-- nearby. Now and then, late in a stay, the ship that arrives is a raider instead: it comes out
-- near the player's ship in flight, attacks it and fires a missile at it. Every ship that comes
-- carries a registration ("AB-1234", modules.ShipRegistration).
--
-- Everything is drawn from the game's random numbers (Engine.rand), so a game started from the
-- same seed sees the same ships at the same times. The traffic goes with the saved game.

local Engine = require 'Engine'
local Event = require 'Event'
local Serializer = require 'Serializer'
local Missiles = require 'Missiles'
local ShipRegistration = require 'modules.ShipRegistration'

-- Without the game's modules (a scripting layer started without the game) nothing comes.
local hasGame, Game = pcall(require, 'Game')
local hasSpace, Space = pcall(require, 'Space')
local hasTimer, Timer = pcall(require, 'Timer')

-- A line in the log. Taken once: a script may change the shared functions, and a line of the
-- save or load functions must not raise (there an error would end the game).
local print, tostring, pcall, type, select, concat = print, tostring, pcall, type, select, table.concat
local function log(...)
	local parts = { 'Traffic:' }
	for i = 1, select('#', ...) do
		local ok, text = pcall(tostring, (select(i, ...)))
		parts[#parts + 1] = ok and type(text) == 'string' and text or '?'
	end
	pcall(print, concat(parts, ' '))
end

local Traffic = {
	-- game seconds after entering a system before the first ship arrives (low, high)
	firstArrival = { 900, 1500 },
	-- game seconds between arrivals
	between = { 1200, 3600 },
	-- game seconds a ship lies docked before it leaves
	stay = { 600, 1800 },
	-- ships of the traffic in the system at once
	most = 3,
	-- kilometres from its station (a raider: from the player) where a ship comes out of hyperspace
	arrival = { 40, 80 },
	raidArrival = { 20, 40 },
	-- game seconds in a system before a raider may come, and its chance at each arrival then
	raidAfter = 3600,
	raidChance = 0.3,
	-- a raider fires its missiles from this close (metres), one every so many game seconds
	missileRange = 15000,
	missileEvery = 60,
	missiles = 2,
	-- light years to the systems a ship leaves for
	departureRange = 6,
	-- jumps a leaving ship starts (refused, aborted or with nowhere to go) before the traffic
	-- gives it up: it stays where it is, no longer the traffic's
	jumpTries = 3,
	-- game seconds between two looks at the traffic
	tick = 5,
	traders = { 'kanara', 'kestrel_courier' },
	raiders = { 'skiff', 'kestrel' },
}

local roles = { trader = true, raider = true }
local phases = { arriving = true, docked = true, leaving = true, raiding = true }

-- { nextArrival, arrivals, entered, ships = { { ship, role, station, phase, untilTime, fired, docking, jumps,
-- givenUp } } }, or nil before a game has planned its traffic
local state = nil
-- the systems near the current one that ships leave for (paths), looked up once per system
local destinations = nil

local function between(rand, range)
	return range[1] + rand:Number() * (range[2] - range[1])
end

local function pick(rand, list)
	return list[rand:Integer(1, #list)]
end

local function stations()
	local ok, list = pcall(Space.GetBodies, 'SpaceStation')
	return ok and list or {}
end

local function inHyperspace()
	local p = Game.player
	return p == nil or Game.system == nil or p:GetFlightState() == 'HYPERSPACE'
end

-- Plans the traffic of the system just entered: nothing has come yet.
local function plan()
	destinations = nil
	state = {
		nextArrival = Game.time + between(Engine.rand, Traffic.firstArrival),
		arrivals = 0,
		entered = Game.time,
		ships = {},
	}
end

local function recordOf(ship)
	if state == nil then return nil end
	for _, r in ipairs(state.ships) do
		if r.ship == ship then return r end
	end
	return nil
end

local function raiderPresent()
	for _, r in ipairs(state.ships) do
		if r.role == 'raider' then return true end
	end
	return false
end

-- A system to leave for: one within the departure range, else within twice or four times it
-- (nil when even that finds none: the ships then stay).
local function destination()
	if destinations == nil then
		destinations = {}
		for _, factor in ipairs({ 1, 2, 4 }) do
			local ok, systems = pcall(Game.system.GetNearbySystems, Game.system, Traffic.departureRange * factor)
			if ok then
				for _, system in ipairs(systems) do
					destinations[#destinations + 1] = system.path
				end
			end
			if #destinations > 0 then break end
		end
	end
	if #destinations == 0 then return nil end
	return destinations[Engine.rand:Integer(1, #destinations)]
end

-- One ship comes out of hyperspace: a trader near a station, or (late, now and then, while the
-- player flies) a raider near the player.
local function arrive()
	local rand = Engine.rand
	local list = stations()
	if #list == 0 or #state.ships >= Traffic.most then return end
	local player = Game.player
	local raid = state.arrivals > 0 and Game.time - state.entered >= Traffic.raidAfter and
		player:GetFlightState() == 'FLYING' and not raiderPresent() and rand:Number() < Traffic.raidChance
	local station = list[rand:Integer(1, #list)]
	local near, distance, role = station, Traffic.arrival, 'trader'
	if raid then
		near, distance, role = player, Traffic.raidArrival, 'raider'
	end
	local shipType = pick(rand, raid and Traffic.raiders or Traffic.traders)
	local ok, ship = pcall(Space.SpawnShipNear, shipType, near, distance[1], distance[2], { Game.system.path, Game.time + 2 })
	if not ok or ship == nil then
		log('no ship could come:', ship)
		return
	end
	ship:SetLabel(ShipRegistration.MakeRegistration(rand))
	if raid then Missiles.Load(ship, Traffic.missiles) end
	state.arrivals = state.arrivals + 1
	state.ships[#state.ships + 1] = { ship = ship, role = role, station = station, phase = role == 'raider' and 'raiding' or 'arriving', untilTime = 0, fired = 0, docking = 0, jumps = 0 }
end

local function orders(r)
	local ship = r.ship
	local flight = ship:GetFlightState()
	if r.phase == 'arriving' then
		if flight == 'DOCKED' then
			r.phase = 'docked'
			r.untilTime = Game.time + between(Engine.rand, Traffic.stay)
		elseif flight == 'FLYING' and ship:GetCurrentAICommand() == nil then
			-- Refused (no free port, the station gone) three times: the ship goes elsewhere.
			if r.docking >= 3 or r.station == nil or not r.station:exists() then
				r.phase = 'leaving'
			else
				r.docking = r.docking + 1
				pcall(ship.AIDockWith, ship, r.station)
			end
		end
	elseif r.phase == 'docked' then
		if flight == 'DOCKED' and Game.time >= r.untilTime then
			-- Nowhere to go, or the station does not let it out: the ship stays another while.
			local undocked, going = false, nil
			if destination() ~= nil then undocked, going = pcall(ship.Undock, ship) end
			if undocked and going then
				r.phase = 'leaving'
			else
				r.untilTime = Game.time + between(Engine.rand, Traffic.stay)
			end
		end
	elseif r.phase == 'leaving' then
		-- Out of the station, the gear goes up and the drive takes the ship away (a drive does
		-- not jump with the gear down). A ship that is still in the station tries to get out.
		local stuck = flight == 'DOCKED' or flight == 'LANDED'
		if stuck or (flight == 'FLYING' and ship:GetHyperspaceCountdown() <= 0) then
			local gear = ship:GetWheelState()
			if not stuck and gear > 0 then
				if gear >= 1 then ship:ToggleWheelState() end
				return
			end
			-- A jump that did not take the ship away (refused, aborted, nowhere to go) is tried
			-- again a few times only: then the ship stays where it is and is no longer the
			-- traffic's, so that it keeps none of the traffic's places.
			if r.jumps >= Traffic.jumpTries then
				r.givenUp = true
				log(ship:GetLabel(), 'could not leave and is left where it is')
				return
			end
			r.jumps = r.jumps + 1
			local path = destination()
			if stuck then
				pcall(ship.Undock, ship)
			elseif path then
				pcall(ship.InitiateHyperjumpTo, ship, path, 5, 86400 * 2, {})
			end
		end
	elseif r.phase == 'raiding' then
		local player = Game.player
		if flight ~= 'FLYING' or player == nil or player:GetFlightState() ~= 'FLYING' then return end
		if ship:GetCurrentAICommand() == nil then
			pcall(ship.AIKill, ship, player)
		end
		local ok, d = pcall(ship.DistanceTo, ship, player)
		if ok and d < Traffic.missileRange and Game.time >= r.fired + Traffic.missileEvery then
			if Missiles.Fire(ship, 'any', player) then r.fired = Game.time end
		end
	end
end

-- Ships that left through hyperspace or were given up are no longer the traffic's; one still in
-- its arrival cloud is coming.
local function forgetGone()
	local kept = {}
	for _, r in ipairs(state.ships) do
		if not r.givenUp and r.ship:exists() and not (r.phase == 'leaving' and r.ship:GetFlightState() == 'HYPERSPACE') then
			kept[#kept + 1] = r
		end
	end
	state.ships = kept
end

-- A look at the traffic: ships gone are forgotten, the others get their orders, and a new one
-- comes when it is due.
function Traffic.Tick()
	if state == nil or inHyperspace() then return end
	forgetGone()
	-- One ship's failed orders leave the others' to come.
	for _, r in ipairs(state.ships) do
		local ok, err = pcall(function()
			if r.ship:GetFlightState() ~= 'HYPERSPACE' then orders(r) end
		end)
		if not ok then log(err) end
	end
	forgetGone()
	if Game.time >= state.nextArrival then
		state.nextArrival = Game.time + between(Engine.rand, Traffic.between)
		arrive()
	end
	ShipRegistration.LabelShips()
end

-- The ships of the traffic now, for the interface and tests: { ship, role, phase } each.
function Traffic.Ships()
	local out = {}
	for _, r in ipairs(state and state.ships or {}) do
		out[#out + 1] = { ship = r.ship, role = r.role, phase = r.phase }
	end
	return out
end

-- The game time at which the next ship comes (nil before the traffic is planned).
function Traffic.NextArrival()
	return state and state.nextArrival
end

if hasGame and hasSpace and hasTimer then
	Event.Register('onGameStart', function()
		-- A loaded game has its traffic back already; a new one plans it.
		if state == nil then plan() end
		-- A look that fails is logged; the next one tries again.
		local ok, why = pcall(Timer.CallEvery, Timer, Traffic.tick, function()
			local looked, err = pcall(Traffic.Tick)
			if not looked then log(err) end
		end)
		if not ok then log('no ship will come:', why) end
	end)
	Event.Register('onEnterSystem', function(ship)
		if ship == Game.player then plan() end
	end)
	Event.Register('onLeaveSystem', function(ship)
		if state and ship == Game.player then state.ships = {} end
	end)
	Event.Register('onGameEnd', function()
		state, destinations = nil, nil
	end)
	-- A ship out of its arrival cloud gets its orders at once.
	-- (An event handler's error would end the game.)
	Event.Register('onShipEnterSystem', function(ship)
		local r = recordOf(ship)
		if r then
			local ok, err = pcall(orders, r)
			if not ok then log(err) end
		end
	end)
end

local function finite(v)
	return type(v) == 'number' and v == v and v > -math.huge and v < math.huge
end

-- The arrival cloud that carries the ship, or nil.
local function arrivalCloudOf(ship)
	for _, cloud in ipairs(Space.GetBodies('HyperspaceCloud')) do
		if cloud:IsArrival() and cloud:GetShip() == ship then return cloud end
	end
	return nil
end

-- A ship the traffic may move: a live ship, never the player's (for which IsShip is false).
local function trafficShip(v)
	local ok, yes = pcall(function()
		return type(v) == 'userdata' and v:exists() and v:isa('Ship') and v:IsShip()
	end)
	return ok and yes == true
end

local function liveStation(v)
	local ok, yes = pcall(function()
		return type(v) == 'userdata' and v:exists() and v:isa('SpaceStation')
	end)
	return ok and yes == true
end

-- What a record saves (nil: nothing). Only bodies of the world that is saved can be named in it
-- (naming another one would fail the save). A ship still in its arrival cloud is not one of them:
-- the cloud that carries it is, and brings it back. A leaving ship in hyperspace has gone.
local function savedRecord(r, inWorld)
	local ship = r.ship
	if r.givenUp or not ship:exists() then return nil end
	local out = {
		role = r.role, phase = r.phase, untilTime = r.untilTime, fired = r.fired, docking = r.docking, jumps = r.jumps,
	}
	if r.station ~= nil and inWorld[r.station] then out.station = r.station end
	if inWorld[ship] then
		out.ship = ship
	elseif r.phase ~= 'leaving' and ship:GetFlightState() == 'HYPERSPACE' then
		out.cloud = arrivalCloudOf(ship)
		if out.cloud == nil then return nil end
	else
		return nil
	end
	return out
end

local function save()
	if state == nil then return {} end
	local inWorld = {}
	for _, body in ipairs(Space.GetBodies()) do inWorld[body] = true end
	local ships = {}
	for _, r in ipairs(state.ships) do
		local ok, out = pcall(savedRecord, r, inWorld)
		if not ok then
			log('a ship is left out of the save:', out)
		elseif out ~= nil then
			ships[#ships + 1] = out
		end
	end
	return { nextArrival = state.nextArrival, arrivals = state.arrivals, entered = state.entered, ships = ships }
end

-- A saved record as the traffic's own; nil and the reason when it is left out. taken: the ships
-- of the records kept so far.
local function loadedRecord(r, taken)
	if type(r) ~= 'table' or not roles[r.role] or not phases[r.phase] or (r.role == 'raider') ~= (r.phase == 'raiding') or
		not finite(r.untilTime) or not finite(r.fired) or not finite(r.docking) or not (r.jumps == nil or finite(r.jumps)) then
		return nil, 'not a record of the traffic'
	end
	local ship = r.ship
	if r.cloud ~= nil then
		-- Saved in its arrival cloud, the ship is still coming: it gets its orders once it is out.
		if ship ~= nil or r.phase == 'docked' or r.phase == 'leaving' then return nil, 'a cloud with a ship that has arrived' end
		local ok, carried = pcall(function()
			return r.cloud:isa('HyperspaceCloud') and r.cloud:exists() and r.cloud:IsArrival() and r.cloud:GetShip()
		end)
		if not ok or not carried then return nil, 'no arrival cloud that carries a ship' end
		ship = carried
	end
	if not trafficShip(ship) then return nil, 'not a ship the traffic may move' end
	if r.cloud == nil and ship:GetFlightState() == 'HYPERSPACE' then return nil, 'a ship not in the world' end
	if taken[ship] then return nil, 'a ship named twice' end
	if r.station ~= nil and not liveStation(r.station) then return nil, 'a station that is none' end
	taken[ship] = true
	return {
		ship = ship, role = r.role, phase = r.phase, untilTime = r.untilTime, fired = r.fired, docking = r.docking,
		jumps = r.jumps or 0, station = r.station,
	}
end

local function load(data)
	if type(data) ~= 'table' or not finite(data.nextArrival) or not finite(data.arrivals) or not finite(data.entered) or
		type(data.ships) ~= 'table' then
		return
	end
	local ships, taken = {}, {}
	for i, r in ipairs(data.ships) do
		local ok, record, why = pcall(loadedRecord, r, taken)
		if not ok then why = record end
		if ok and record and #ships >= Traffic.most then record, why = nil, 'more ships than the traffic keeps' end
		if ok and record then
			ships[#ships + 1] = record
		else
			log('saved ship', i, 'is left out:', why)
		end
	end
	state = { nextArrival = data.nextArrival, arrivals = data.arrivals, entered = data.entered, ships = ships }
end

-- The traffic goes with the saved game. A saved game is outside input: a record is kept only when
-- it names a ship the traffic may move (never the player's) that is in the world or carried by an
-- arrival cloud, with a known role and phase; the others are left out with a log line, and a state
-- without finite times is no state (the loaded game plans afresh). Neither function raises: an error
-- there would end the game.
Serializer:Register('Traffic', function()
	local ok, data = pcall(save)
	if ok then return data end
	log('not saved:', data)
	return {}
end, function(data)
	state, destinations = nil, nil
	local ok, err = pcall(load, data)
	if not ok then
		state = nil
		log('not loaded:', err)
	end
end)

return Traffic
