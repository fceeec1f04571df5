-- The save sweep's Lua (SaveKindsSweepScenarioTest.cpp), run as the console runs a line. Every
-- kind of value a script can put in saved data, as a value and (where Lua allows) as a key, at
-- the top and nested, in the three places a save holds scripts' data: a module's data
-- (Serializer:Register), a persistent table (Serializer:RegisterPersistent) and a component of a
-- body (Body:SetComponent, here the player's ship). A round puts its kinds in every place, saves through
-- Game.SaveGame, ends the game, loads it through Game.LoadGame and checks what came back: a value
-- the writer can write reads back as it was (an engine object as the same object of the loaded
-- world, a table held twice as one), one it cannot write reads back nil with an error logged
-- naming its path, and a key reads back or its entry is left out (logged the same way).
--
-- Given by the child: SK_CLASSES (every class of the object system and every type with a
-- serializer, by name, from the running game), SK_SERIALIZED (type -> true for those with a
-- serializer), SK_ClassOf (an engine object's type), SK_Class (a class's table), SK_InputCallback
-- (an object of the input module's callback class), SK_Log (the log's lines since the last call),
-- SK_SAVE (the save's name) and SK_Forget (drops a persistent table's registration, so that the
-- load restores the saved one instead of keeping the live table: its saved contents are what the
-- check reads).

local Serializer = require 'Serializer'
_G.SK = { rounds = {}, made = 0 }
local SK = _G.SK

-- A class of the scripts' own and one of the game's (cargo items) for class instances.
local SKPoint = { class = 'SKPoint' }
SKPoint.__index = SKPoint
function SKPoint.Serialize(p) return { x = p.x } end
function SKPoint.Unserialize(t) return setmetatable({ x = t.x, restored = true }, SKPoint) end
Serializer:RegisterClass('SKPoint', SKPoint)
local Cargo = require 'modules.Cargo'

Serializer:Register('SK', function() return SK.out end, function(data) SK.loaded = data end)

-- ---- Kinds ----

local function same(a, b) return a == b or (a ~= a and b ~= b) end

-- A plain kind: its name, its value, whether Lua takes it as a key, and how a loaded one is
-- compared (default: equal, NaN to NaN).
local function plain(name, value, key, check)
	return { name = name, value = value, key = key ~= false, writable = true, check = check }
end

local function Plain()
	local cyclic = { n = 1 }
	cyclic.self = cyclic
	return {
		plain('true', true), plain('false', false),
		plain('integer', 42), plain('negative integer', -7), plain('zero', 0),
		plain('fraction', 0.1), plain('third', 1 / 3), plain('+inf', math.huge), plain('-inf', -math.huge),
		plain('2^53', 2 ^ 53), plain('-2^53 - 2', -2 ^ 53 - 2), plain('NaN', 0 / 0, false),
		plain('empty string', ''), plain('string with NUL', 'a\0b\0'), plain('string not UTF-8', '\255\254\192\128x'),
		plain('table', { 1, 2, x = 'y' }, true,
			function(t) return type(t) == 'table' and t[1] == 1 and t[2] == 2 and t.x == 'y' end),
		-- Every table item is also held a second time (its "w" entry): shared, it reads back as one.
		plain('cyclic table', cyclic, true,
			function(t) return type(t) == 'table' and rawequal(t.self, t) and t.n == 1 end),
		plain('class instance', setmetatable({ x = 4 }, SKPoint), true,
			function(t) return getmetatable(t) == SKPoint and t.x == 4 and t.restored end),
		plain('game class instance', Cargo.Item('ore'), true,
			function(t) return type(t) == 'table' and t.GetName and t:GetName() == 'ore' end),
	}
end

-- Values the writer cannot write: nil once loaded.
local function Unwritable(name, value)
	return { name = name, value = value, key = true, writable = false }
end

-- Ships of the world near the player, each labelled apart.
function SK.Ship()
	SK.made = SK.made + 1
	local s = Space.SpawnShipNear('kestrel', Game.player, 30, 40)
	s:SetLabel('SK-SHIP-' .. SK.made)
	return s
end
local function first(kind) return Space.GetBodies(kind)[1] end
local function station() return Game.player:GetDockedWith() or first('SpaceStation') end

-- An object of each class by name: every class SK_CLASSES names has one (the check says which
-- has none), so a class added to the game is swept once it has its maker here.
SK.examples = {
	Body = SK.Ship, ModelBody = SK.Ship, Ship = SK.Ship,
	Player = function() return Game.player end,
	SpaceStation = station,
	Planet = function() return first('Planet') end,
	Star = function() return first('Star') end,
	HyperspaceCloud = function()
		local before = #Space.GetBodies('HyperspaceCloud')
		Space.SpawnShipNear('kestrel', Game.player, 30, 40, { Game.system.path, Game.time + 1e6 })
		local clouds = Space.GetBodies('HyperspaceCloud')
		return #clouds > before and clouds[#clouds] or clouds[1]
	end,
	CargoBody = function() return Space.SpawnCargoNear({}, Game.player, 100, 200) end,
	Missile = function() return SK.Ship():SpawnMissile({ shipType = 'dart' }) end,
	SystemPath = function() return Game.system.path end,
	StarSystem = function() return Game.system end,
	SystemBody = function() return station():GetSystemBody() end,
	Faction = function() return Game.system.faction end,
	Galaxy = function() return Game.sectorView:GetMap():GetGalaxy() end,
	SectorMap = function() return Game.sectorView:GetMap() end,
	Vector3 = function() return Vector3(1, -2.5, 1e300) end,
	Vector2 = function() return Vector2(-4, 0.25) end,
	Color = function() return Color(1, 0.5, 0, 0.25) end,
	Rand = function() return Rand.New(1) end,
	GunManager = function() return SK.Ship():GetComponent('GunManager') end,
	SystemView = function() return Game.systemView end,
	SectorView = function() return Game.sectorView end,
	['SceneGraph.Model'] = function() return SK.Ship().model end,
	['SceneGraph.ModelSkin'] = function() return SK.Ship():GetSkin() end,
	PropertyMap = function()
		local s = SK.Ship()
		s:setprop('skMap', 0)
		s.skMap = { a = 1 }
		return s.skMap
	end,
	LuaInputAction = function() return Input.RegisterActionBinding('SKAction', 'SK.Examples') end,
	LuaInputAxis = function() return Input.RegisterAxisBinding('SKAxis', 'SK.Examples') end,
	LuaInputFrame = function() return Input.CreateInputFrame('SK-FRAME', false) end,
	LuaInputCallback = function() return SK_InputCallback() end,
	LuaJoystickInfo = function() return Input.GetJoystick(0) end,
	KxGui = function() return Engine.kxgui end,
	['KxGui.Modules.Face'] = function() return SK_Class('KxGui.Modules.Face').New() end,
	['KxGui.Modules.Image'] = function() return SK_Class('KxGui.Modules.Image').New('icons/badge.png') end,
	['KxGui.Modules.ModelSpinner'] = function() return SK_Class('KxGui.Modules.ModelSpinner')() end,
	['KxGui.Modules.RadarWidget'] = function() return SK_Class('KxGui.Modules.RadarWidget')() end,
}

-- What identifies an engine object across a save: its type, and a body's label or the text of a
-- value (an object whose text is an address has none to compare but its type).
local function Describe(v)
	local cls = SK_ClassOf(v)
	if not cls then return type(v) .. ':' .. tostring(v) end
	local ok, label = pcall(function() return v:GetLabel() end)
	if ok and type(label) == 'string' then return cls .. ':' .. label end
	local text = tostring(v)
	if text:find('0x%x+') or text:find('userdata: ') then return cls end
	return cls .. ':' .. text
end

local function Object(name, value)
	local cls = SK_ClassOf(value)
	return { name = name .. ' (' .. tostring(cls) .. ')', value = value, key = true, writable = cls ~= nil and SK_SERIALIZED[cls] == true }
end

-- Faults the sweep knows of, by round: the reason, and the refusal the load gives while the fault
-- is there. Such a round fails once its load succeeds, so that the entry goes with its fault.
SK.known = {}

-- ---- Rounds ----

-- Every round: its name and a function making its items (true while the world is not ready).
function SK.Setup()
	table.insert(SK.rounds, { name = 'plain kinds', make = Plain })
	table.insert(SK.rounds, { name = 'light userdata', make = function() return { Unwritable('light userdata', debug.makenull()) } end })
	table.insert(SK.rounds, { name = 'function', make = function() return { Unwritable('function', print), Unwritable('closure', function() end) } end })
	table.insert(SK.rounds, { name = 'thread', make = function() return { Unwritable('thread', coroutine.create(print)) } end })
	-- (fixed is no kind of theirs: only the custom systems' scripts have it.)
	for _, cls in ipairs(SK_CLASSES) do
		table.insert(SK.rounds, { name = 'an object of ' .. cls, make = function()
			local maker = SK.examples[cls]
			if not maker then error('class ' .. cls .. ' has no example object (SK.examples)') end
			local v = maker()
			if v == nil then error('the example of class ' .. cls .. ' is nil') end
			return { Object('an object of ' .. cls, v) }
		end })
	end
	table.insert(SK.rounds, { name = 'a body in a persistent table', places = { persistent = true },
		make = function() return { Object('a station', station()) } end })
	-- Deleted objects: a ship blown up while held, and its gun manager.
	table.insert(SK.rounds, { name = 'deleted objects', make = function(round)
		-- Made, in the world at its next step, blown up there, and gone.
		if not round.ship then
			round.ship = SK.Ship()
			round.guns = round.ship:GetComponent('GunManager')
			round.wait = 0
		end
		round.wait = round.wait + 1
		if round.wait == 3 then round.ship:Explode() end
		if round.wait <= 3 or round.ship:exists() then return true end
		local items = { Object('a deleted ship', round.ship), Object('the gun manager of a deleted ship', round.guns) }
		for _, item in ipairs(items) do item.writable = false end
		return items
	end })
	return #SK.rounds
end

-- 'wait' until the round's items are made, then 'ok'.
function SK.Prepare(r)
	local round = SK.rounds[r]
	if not round.items then
		local items = round.make(round)
		if items == true then return 'wait' end
		round.items = items
		round.frames = 0
	end
	-- Bodies made join the world at its next step: a save before would not hold them.
	round.frames = round.frames + 1
	if round.frames < 3 then return 'wait' end
	round.places = round.places or { module = true, component = true, persistent = true }
	return 'ok'
end

-- The known fault of a round (nil: none).
function SK.Known(r) local k = SK.known[SK.rounds[r].name] return k and k.refusal or '' end

-- One place's data: each item as a value ("v" .. i) and as a key (its value "k" .. i), at the top
-- and in a nested table; tables held a second time ("w" .. i); a table of the round held in every
-- place.
local function Fill(items, shared)
	local root = { nest = { inner = {} }, shared = shared }
	for i, item in ipairs(items) do
		for _, t in ipairs({ root, root.nest.inner }) do
			t['v' .. i] = item.value
			if item.key then t[item.value] = 'k' .. i end
			if type(item.value) == 'table' then t['w' .. i] = item.value end
		end
	end
	return root
end

-- Saves the round; the log lines of the save go to the round. 'ok' or what failed.
function SK.Save(r)
	local round = SK.rounds[r]
	for _, item in ipairs(round.items) do
		if type(item.value) == 'userdata' and SK_ClassOf(item.value) then item.desc = Describe(item.value) end
	end
	local shared = { 'shared' }
	round.persistId = 'SK-P' .. r
	local empty = {}
	local function items(place) return round.places[place] and round.items or empty end
	local persistent = Fill(items('persistent'), shared)
	Serializer:RegisterPersistent(round.persistId, persistent)
	SK.out = Fill(items('module'), shared)
	SK.out.persist = persistent
	Game.player:SetComponent('SK', Fill(items('component'), shared))
	SK_Log()
	local ok, e = pcall(Game.SaveGame, SK_SAVE)
	round.log = SK_Log()
	SK.out = nil
	Game.player:SetComponent('SK', nil)
	SK_Forget(round.persistId)
	if not ok then return 'the save failed: ' .. tostring(e) end
	SK.loaded = nil
	return 'ok'
end

-- The checks of one place's loaded data (prefix: the path the writer's messages give its root).
local function CheckPlace(round, place, root, prefix, faults)
	local function fault(text) table.insert(faults, place .. ': ' .. text) end
	if type(root) ~= 'table' then return fault('no data: ' .. tostring(root)) end
	for i, item in ipairs(round.places[place] and round.items or {}) do
		local function matches(v)
			if item.desc then return v ~= nil and Describe(v) == item.desc end
			if item.check then return item.check(v) end
			return same(v, item.value)
		end
		for _, where in ipairs({ { root, prefix }, { root.nest and root.nest.inner, prefix .. '.nest.inner' } }) do
			local t, path = where[1], where[2]
			local at = item.name .. ' at ' .. path
			if type(t) ~= 'table' then
				fault(at .. ': the table is gone')
			else
				local v = t['v' .. i]
				if item.writable then
					if not matches(v) then fault(at .. ' as a value: read back ' .. tostring(v)) end
					if type(item.value) == 'table' and not rawequal(v, t['w' .. i]) then fault(at .. ': a table held twice reads back as two') end
				else
					if v ~= nil then fault(at .. ' as a value: read back ' .. tostring(v) .. ', not nil') end
					if not round.log:find("'" .. path .. '.v' .. i .. "'", 1, true) then
						fault(at .. ' as a value: no error logged naming ' .. path .. '.v' .. i)
					end
				end
				if item.key then
					local keys = {}
					for k, kv in pairs(t) do
						if kv == 'k' .. i then table.insert(keys, k) end
					end
					if item.writable then
						if #keys ~= 1 or not matches(keys[1]) then fault(at .. ' as a key: read back ' .. #keys .. ' keys, ' .. tostring(keys[1])) end
						if #keys == 1 and type(item.value) == 'table' and not rawequal(keys[1], t['w' .. i]) then
							fault(at .. ' as a key: not the table held beside it')
						end
					else
						if #keys ~= 0 then fault(at .. ' as a key: an entry read back with ' .. tostring(keys[1])) end
						if not round.log:find("'" .. path .. '.<' .. type(item.value) .. ">'", 1, true) then
							fault(at .. ' as a key: no error logged naming ' .. path .. '.<' .. type(item.value) .. '>')
						end
					end
				end
			end
		end
	end
	return root.shared
end

-- After the load: 'ok' or the faults, a line each.
function SK.Check(r)
	local round = SK.rounds[r]
	local faults = {}
	local module = SK.loaded
	local sharedM = CheckPlace(round, 'module', module, '.SK', faults)
	local sharedP = CheckPlace(round, 'persistent', type(module) == 'table' and module.persist or nil, round.persistId, faults)
	local sharedC = CheckPlace(round, 'component', Game.player:GetComponent('SK'), 'BodyComponent', faults)
	if not (type(sharedM) == 'table' and sharedM[1] == 'shared' and rawequal(sharedM, sharedP) and rawequal(sharedM, sharedC)) then
		table.insert(faults, 'a table held in every place reads back as several')
	end
	Game.player:SetComponent('SK', nil)
	SK_Forget(round.persistId)
	SK.loaded = nil
	if #faults == 0 then return 'ok' end
	return table.concat(faults, '\n')
end
