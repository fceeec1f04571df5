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
	-- game seconds between two looks at the traffic
	tick = 5,
	traders = { 'kanara', 'kestrel_courier' },
	raiders = { 'skiff', 'kestrel' },
}

local roles = { trader = true, raider = true }
local phases = { arriving = true, docked = true, leaving = true, raiding = true }

-- { nextArrival, arrivals, entered, ships = { { ship, role, station, phase, untilTime, fired, docking } } },
-- or nil before a game has planned its traffic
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
		print('Traffic: no ship could come: ' .. tostring(ship))
		return
	end
	ship:SetLabel(ShipRegistration.MakeRegistration(rand))
	if raid then Missiles.Load(ship, Traffic.missiles) end
	state.arrivals = state.arrivals + 1
	state.ships[#state.ships + 1] = { ship = ship, role = role, station = station, phase = role == 'raider' and 'raiding' or 'arriving', untilTime = 0, fired = 0, docking = 0 }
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
			-- Nowhere to go: the ship stays another while.
			if destination() == nil then
				r.untilTime = Game.time + between(Engine.rand, Traffic.stay)
			elseif pcall(ship.Undock, ship) then
				r.phase = 'leaving'
			end
		end
	elseif r.phase == 'leaving' then
		-- Out of the station, the gear goes up and the drive takes the ship away (a drive does
		-- not jump with the gear down).
		if flight == 'FLYING' and ship:GetHyperspaceCountdown() <= 0 then
			local gear = ship:GetWheelState()
			if gear > 0 then
				if gear >= 1 then ship:ToggleWheelState() end
				return
			end
			local path = destination()
			if path then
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

-- A look at the traffic: ships gone are forgotten, the others get their orders, and a new one
-- comes when it is due.
function Traffic.Tick()
	if state == nil or inHyperspace() then return end
	local kept = {}
	for _, r in ipairs(state.ships) do
		-- A ship that left through hyperspace is gone; one still in its arrival cloud is coming.
		if r.ship:exists() and not (r.phase == 'leaving' and r.ship:GetFlightState() == 'HYPERSPACE') then
			kept[#kept + 1] = r
		end
	end
	state.ships = kept
	for _, r in ipairs(state.ships) do
		if r.ship:GetFlightState() ~= 'HYPERSPACE' then orders(r) end
	end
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
			if not looked then print('Traffic: ' .. tostring(err)) end
		end)
		if not ok then print('Traffic: no ship will come: ' .. tostring(why)) end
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
	Event.Register('onShipEnterSystem', function(ship)
		local r = recordOf(ship)
		if r then orders(r) end
	end)
end

local function finite(v)
	return type(v) == 'number' and v == v and v > -math.huge and v < math.huge
end

-- The traffic goes with the saved game. Ships in hyperspace (coming or going) are not in the world
-- that is saved and are left out. A saved game is outside input: entries that are not a ship with a
-- known role and phase are left out, and a state without finite times is no state (the loaded game
-- plans afresh).
Serializer:Register('Traffic', function()
	if state == nil then return {} end
	local ships = {}
	for _, r in ipairs(state.ships) do
		if r.ship:exists() and r.ship:GetFlightState() ~= 'HYPERSPACE' then
			ships[#ships + 1] = {
				ship = r.ship, role = r.role, phase = r.phase, untilTime = r.untilTime, fired = r.fired,
				docking = r.docking, station = r.station,
			}
		end
	end
	return { nextArrival = state.nextArrival, arrivals = state.arrivals, entered = state.entered, ships = ships }
end, function(data)
	state, destinations = nil, nil
	if type(data) ~= 'table' or not finite(data.nextArrival) or not finite(data.arrivals) or not finite(data.entered) or
		type(data.ships) ~= 'table' then
		return
	end
	local ships = {}
	for _, r in ipairs(data.ships) do
		if type(r) == 'table' and type(r.ship) == 'userdata' and roles[r.role] and phases[r.phase] and
			finite(r.untilTime) and finite(r.fired) and finite(r.docking) and
			(r.station == nil or type(r.station) == 'userdata') then
			ships[#ships + 1] = {
				ship = r.ship, role = r.role, phase = r.phase, untilTime = r.untilTime, fired = r.fired,
				docking = r.docking, station = r.station,
			}
		end
	end
	state = { nextArrival = data.nextArrival, arrivals = data.arrivals, entered = data.entered, ships = ships }
end)

return Traffic
