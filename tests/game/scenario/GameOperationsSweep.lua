-- The sweep of game-level operations called from script code that runs inside another one
-- (GameOperationsSweepScenarioTest.cpp), run as the console runs a line, as a mod would. The
-- operations are listed once, in GO.ops, each with what it must do inside each kind of outer
-- operation; every one of them is called, under pcall, from every place where script code runs
-- inside that outer operation (GO.places): inside a load, a class's Unserialize, a module's load
-- function, the "onGamePaused" handlers (the loading constructor's last step) and finalisers at
-- the collection steps taken while the scripts' data are read; inside a save, a class's
-- Serialize, a module's save function, PlayerState.GetMoney, the "Character" import and
-- finalisers at the save's collection steps; inside an end, the "onViewChanged",
-- "onAutoSaveBeforeGameEnds" and "onGameEnd" handlers, a finaliser at the end's collection and
-- finalisers while the game is deleted; inside a start, finalisers at the start's steps.
--
-- A case is one operation at one place. The outer operation runs with GO.inside set (cleared when
-- it is over) and the case armed; the place runs the inner call once, records that it ran, whether
-- GO.inside was set and what the engine was doing (GO_Phase), takes out the requests the call
-- queued (so that a queued quit does not end the sweep) and keeps the call's outcome. Then the
-- outer operation's result is checked (a load gives the saved game, a start the new game, a save
-- that reports success loads, a refused one leaves the file it would have replaced loading) and
-- the inner call's against what the operation lists for the outer kind. A case whose place did
-- not run fails.
--
-- Finalisers are armed at a bounded set of the outer operation's collection steps: a chain of
-- finalisers (each collected link makes the next) under an eager collector runs one link at every
-- collection step; a first run of the outer operation counts the steps inside the part the place
-- names, and the cases arm the first steps, the middle one and the last.
--
-- Given by the child: GO_Phase (what the engine is doing), GO_TakeRequests (the requests queued
-- since the last call, by name, taken out unhandled), GO_Stamp (a save file's size and time to the
-- nanosecond, or nil when there is none) and GO_DeletionAllocations (the script engine's
-- allocations while a game was deleted since the last call, counted by the child's allocator).

local Game = require 'Game'
local Engine = require 'Engine'
local Event = require 'Event'
local Serializer = require 'Serializer'
local PlayerState = require 'PlayerState'
local Character = require 'Character'
local SystemPath = require 'SystemPath'

_G.GO = { cases = {}, failures = {}, counts = {}, tailCounts = {}, inside = false }
local GO = _G.GO

GO.BASE = 'GO-base' -- the save every load case loads
GO.OUTER = 'GO-outer' -- the save a save case makes
GO.INNER = 'GO-inner' -- what an inner save inside a save, an end or a start writes
GO.SCRATCH = 'GO-scratch' -- what an inner DeleteSave deletes
GO.startPath = SystemPath.New(-17, 23, 2, 0, 1) -- the new game's, as the main menu starts it

local function has(text, part) return tostring(text):find(part, 1, true) ~= nil end

-- ---- The game-level operations: the one list. Each: how it is called in a case, and per kind
-- of outer operation what it must do ('refuses', 'works' or 'queues'); refusal: the text its
-- refusal holds (per outer kind where they differ); check(c, r): the effect of a call that
-- worked, as a failure text or nil; request: the request a queued call leaves.

local running = 'already running'
local atAll = function(what) return { load = what, start = what, save = what, ['end'] = what } end

GO.ops = {
	StartGame = {
		call = function() return Game.StartGame(GO.startPath, 0, 'kanara') end,
		expect = atAll('refuses'), refusal = atAll(running),
	},
	LoadGame = {
		call = function() return Game.LoadGame(GO.BASE) end,
		expect = atAll('refuses'), refusal = atAll(running),
	},
	SaveGame = {
		call = function(c) return Game.SaveGame(c.target) end,
		expect = { load = 'refuses', start = 'refuses', save = 'refuses', ['end'] = 'works' },
		refusal = {
			load = 'while a game is being started or loaded', start = 'while a game is being started or loaded',
			save = 'while another save is being written',
		},
		-- An inner save inside an end is loaded after the end (GO.Back), and checked there.
		check = function(c, r)
			if not GO_Stamp(c.target) then return 'no file ' .. c.target .. ' after it reported success' end
			c.back = c.target
		end,
	},
	DeleteSave = {
		call = function() return Game.DeleteSave(GO.SCRATCH) end,
		expect = atAll('works'),
		check = function(c, r)
			if r[2] ~= true then return 'it answered ' .. tostring(r[2]) .. ', not true' end
			if GO_Stamp(GO.SCRATCH) then return 'the save it deleted is still there' end
		end,
	},
	EndGame = { call = function() return Game.EndGame() end, expect = atAll('queues'), request = 'EndGame' },
	SaveGameStats = {
		call = function() return Game.SaveGameStats(GO.BASE) end,
		expect = atAll('works'),
		check = function() end,
	},
	Quit = { call = function() return Engine.Quit() end, expect = atAll('queues'), request = 'QuitGame' },
}

-- ---- The saved data: a class instance (Serialize, Unserialize), a table held twice, and the
-- mark of the game saved (what a load must give back).

local Thing = { class = 'GOThing' }
Thing.__index = Thing
function Thing.Serialize(o)
	GO.Inner('Serialize')
	return { v = o.v }
end
function Thing.Unserialize(d)
	GO.Inner('Unserialize')
	return setmetatable({ v = d.v }, Thing)
end
Serializer:RegisterClass('GOThing', Thing)

-- Many instances besides: their Serialize and Unserialize allocate, so that a save and the load's
-- reading of the scripts' data take collection steps of their own.
GO.kBulk = 200
function GO.Data(mark)
	local shared = { 'shared' }
	local bulk = {}
	for i = 1, GO.kBulk do bulk[i] = setmetatable({ v = i }, Thing) end
	return { first = setmetatable({ v = 1 }, Thing), a = shared, b = shared, mark = mark, bulk = bulk }
end
GO.out = GO.Data('base')

Serializer:Register('GO',
	function()
		GO.Inner('module save')
		return GO.out
	end,
	function(data)
		GO.Inner('module load')
		GO.loaded = data
	end)

-- What a loaded game must hold: the data saved under mark, whole.
function GO.LoadedAs(mark)
	local d = GO.loaded
	if type(d) ~= 'table' then return 'the module data were not loaded' end
	if d.mark ~= mark then return 'the loaded game is ' .. tostring(d.mark) .. ', not ' .. mark end
	if getmetatable(d.first) ~= Thing or d.first.v ~= 1 then return 'the class instance was not restored' end
	if type(d.a) ~= 'table' or not rawequal(d.a, d.b) or d.a[1] ~= 'shared' then return 'the table held twice is not one table' end
	if type(d.bulk) ~= 'table' or #d.bulk ~= GO.kBulk then return 'the instances were not restored' end
	for i, t in ipairs(d.bulk) do
		if getmetatable(t) ~= Thing or t.v ~= i then return 'instance ' .. i .. ' was not restored' end
	end
	if not Game.player then return 'the loaded game has no player' end
end

-- ---- The places. Each handler and hook calls GO.Inner with its name; only the armed case's
-- place runs its inner call.

Event.Register('onGamePaused', function() GO.Inner('onGamePaused') end)
Event.Register('onViewChanged', function(new) if new == '' then GO.Inner('onViewChanged') end end)
Event.Register('onAutoSaveBeforeGameEnds', function() GO.Inner('onAutoSaveBeforeGameEnds') end)
Event.Register('onGameEnd', function()
	GO.Inner('onGameEnd')
	GO.ArmEndFinalisers()
end)

local money = PlayerState.GetMoney
PlayerState.GetMoney = function()
	GO.Inner('PlayerState.GetMoney')
	return money()
end

-- The save reads Character.persistent.player.name: reading "player" runs the place.
local persistent = Character.persistent
Character.persistent = setmetatable({}, { __index = function(_, k)
	if k == 'player' then GO.Inner('Character') end
	return persistent[k]
end })

-- What the engine does, as the child reads it: the finaliser places' windows.
local windows = {
	-- A load, while the scripts' data are read (the game current, its last part made).
	load = function(p) return p.scriptData end,
	-- A save, while its serializer is open.
	save = function(p) return p.serializing and p.game and not p.making end,
	start = function(p) return p.making end,
}

-- A chain of finalisers under an eager collector: one link is collected at every collection step,
-- and each makes the next while the chain is on. onStep(phase) runs at each.
local function Chain(onStep)
	local chain = { on = true }
	local function link()
		setmetatable({}, { __gc = function()
			if not chain.on then return end
			onStep(GO_Phase())
			link()
		end })
	end
	chain.pause = collectgarbage('setpause', 0)
	chain.stepmul = collectgarbage('setstepmul', 100000)
	-- A whole cycle now, so that the next one starts at the next step: a step then comes whenever
	-- the script engine has allocated a few kilobytes (a finaliser that allocates puts the next
	-- step that far off).
	collectgarbage()
	link()
	return chain
end

local function Unchain(chain)
	if not chain or not chain.on then return end
	chain.on = false
	collectgarbage('setpause', chain.pause)
	collectgarbage('setstepmul', chain.stepmul)
end

-- The finaliser places of a load, a save or a start: the step each arms (from the count).
local stepNames = { 'first', 'second', 'third', 'middle', 'last' }
local function StepOf(name, n)
	if name == 'first' then return 1 elseif name == 'second' then return 2 elseif name == 'third' then return 3
	elseif name == 'middle' then return math.floor((n + 1) / 2) else return n end
end

-- The last part of a window whose steps are counted apart: a start takes a thousand steps or
-- two building its world (how many moves from run to run with what the caches hold), then its
-- last, the new game current, delivers "onGameResumed". Its last step is counted from there.
local tails = { start = function(p) return p.game and GO.resumed end }

-- A handler of that event, as a mod's may, collects and allocates: the start's last part then has
-- steps of their own, as many on every run (the engine's own work there takes one at most, on
-- some runs none, as the steps before happen to fall).
Event.Register('onGameResumed', function()
	local c = GO.case
	if not c or not c.armed or c.outer ~= 'start' then return end
	GO.resumed = true
	collectgarbage()
	local t = {}
	for i = 1, 300 do t[i] = { i } end
end)

-- Arms a finaliser place of the case before its outer operation.
function GO.ArmSteps(c)
	local window, tail = windows[c.outer], tails[c.outer]
	local k, last = c.step, c.stepName == 'last' and tail
	c.steps, c.tail = 0, 0
	c.chain = Chain(function(p)
		if not window(p) then return end
		c.steps = c.steps + 1
		if tail and tail(p) then c.tail = c.tail + 1 end
		if (last and c.tail == k and tail(p)) or (not last and c.steps == k) then GO.Inner(c.place) end
	end)
end

-- The end's finaliser places, armed by the "onGameEnd" handler: a finaliser at the end's
-- collection (the collector stopped until then, so that only that collection runs it), and a
-- chain whose links look for the game's deletion.
function GO.ArmEndFinalisers()
	local c = GO.case
	if not c or not c.armed then return end
	if c.place == 'finaliser at the end\'s collection' then
		collectgarbage('stop')
		c.stopped = true
		setmetatable({}, { __gc = function() GO.Inner(c.place) end })
	elseif c.place == 'finaliser while the game is deleted' then
		c.chain = Chain(function(p) if p.deleting then GO.Inner(c.place) end end)
	end
end

-- The inner call, at most once a case.
function GO.Inner(place)
	local c = GO.case
	if not c or not c.armed or c.place ~= place or c.ran then return end
	c.ran = true
	c.inside = GO.inside
	c.phase = GO_Phase()
	c.pending = GO_TakeRequests()
	c.r = table.pack(pcall(GO.ops[c.op].call, c))
	c.requests = GO_TakeRequests()
end

-- ---- The cases

GO.places = {
	load = { 'Unserialize', 'module load', 'onGamePaused' },
	save = { 'Serialize', 'module save', 'PlayerState.GetMoney', 'Character' },
	['end'] = { 'onViewChanged', 'onAutoSaveBeforeGameEnds', 'onGameEnd', 'finaliser at the end\'s collection',
		'finaliser while the game is deleted' },
	start = {},
}

-- The sweep of one kind of outer operation: a counting case first where finalisers are armed at
-- its steps, then every operation at every place.
function GO.Setup(outer)
	local places = {}
	for _, p in ipairs(GO.places[outer]) do places[#places + 1] = { place = p } end
	if windows[outer] then
		table.insert(GO.cases, { outer = outer, counting = true, name = outer .. ': counting the collection steps' })
		for _, s in ipairs(stepNames) do places[#places + 1] = { place = 'finaliser at the ' .. s .. ' step', stepName = s } end
	end
	local ops = {}
	for name in pairs(GO.ops) do ops[#ops + 1] = name end
	table.sort(ops)
	for _, p in ipairs(places) do
		for _, op in ipairs(ops) do
			table.insert(GO.cases, { outer = outer, place = p.place, stepName = p.stepName, op = op,
				name = outer .. ': ' .. op .. ' from ' .. p.place })
		end
	end
	GO.stage = 'prepare'
	GO.i = 1
	GO.frames = 0
	return #GO.cases
end

function GO.Fail(c, text) table.insert(GO.failures, c.name .. ': ' .. text) end

function GO.TakeFailures()
	local f = table.concat(GO.failures, '\n')
	GO.failures = {}
	return f
end

local function Stamp(name) return GO_Stamp(name) or 'none' end

-- Checks the inner call of a case against what its operation lists for the outer kind.
local function CheckInner(c)
	if not c.ran then return GO.Fail(c, 'its place did not run (' .. (c.steps and c.steps .. ' steps in the window' or 'no step') .. ')') end
	if not c.inside then return GO.Fail(c, 'its place ran outside the outer operation') end
	if c.outer == 'load' and not c.phase.making then return GO.Fail(c, 'its place ran after the load') end
	if c.place:find('while the game is deleted', 1, true) and not c.phase.deleting then
		return GO.Fail(c, 'it did not run while the game was deleted')
	end
	if c.place:find('end\'s collection', 1, true) and (c.phase.view or not c.phase.game or c.phase.deleting) then
		return GO.Fail(c, 'it did not run at the end\'s collection')
	end
	if #c.pending > 0 then GO.Fail(c, 'requests were queued before the inner call: ' .. table.concat(c.pending, ' ')) end
	local op = GO.ops[c.op]
	local expect = op.expect[c.outer]
	if not expect then return GO.Fail(c, 'the operation lists nothing for inside a ' .. c.outer) end
	local r = c.r
	local outcome = r[1] and 'answered' or ('raised: ' .. tostring(r[2]))
	if expect == 'refuses' then
		local text = op.refusal and op.refusal[c.outer]
		if r[1] then return GO.Fail(c, 'it worked, and must refuse') end
		if not text or not has(r[2], text) then return GO.Fail(c, 'it refused with "' .. tostring(r[2]) .. '", not "' .. tostring(text) .. '"') end
	elseif not r[1] then
		return GO.Fail(c, 'it ' .. outcome .. ', and must ' .. (expect == 'works' and 'work' or 'only queue its request'))
	end
	local wanted = expect == 'queues' and op.request or nil
	local got = table.concat(c.requests, ' ')
	if got ~= (wanted or '') then GO.Fail(c, 'it queued "' .. got .. '", not "' .. (wanted or '') .. '"') end
	if expect == 'works' and op.check then
		local f = op.check(c, r)
		if f then GO.Fail(c, f) end
	end
	if c.op == 'SaveGame' and expect == 'refuses' and Stamp(c.target) ~= c.targetStamp then
		GO.Fail(c, 'the refused save changed ' .. c.target)
	end
end

-- The stages of a case, one call a frame. 'wait' while a stage waits; the next stage's name or
-- 'done' when the sweep is over.
local stages = {}

-- With a game running: the files the case needs, then the outer operation's start.
function stages.prepare(c)
	GO.case = c
	c.mark = c.outer .. ' ' .. GO.i
	GO.out = GO.Data(c.mark)
	if c.op == 'DeleteSave' then
		local ok, e = pcall(Game.SaveGame, GO.SCRATCH)
		if not ok then GO.Fail(c, 'the save to delete was not made: ' .. tostring(e)) end
	end
	if c.outer == 'load' then
		c.target = GO.BASE -- the file being loaded
	else
		c.target = GO.INNER
		if GO_Stamp(GO.INNER) then Game.DeleteSave(GO.INNER) end
	end
	c.targetStamp = Stamp(c.target)
	c.outerStamp = Stamp(GO.OUTER)
	if c.stepName then
		c.step = StepOf(c.stepName, (c.stepName == 'last' and tails[c.outer] and GO.tailCounts or GO.counts)[c.outer] or 0)
		if c.step < 1 then
			GO.Fail(c, 'no collection step was counted')
			return 'next'
		end
	end
	if c.outer == 'save' then return 'outer' end
	if c.outer == 'end' then
		c.armed = true
		GO.inside = true
		Game.EndGame()
		return 'ended'
	end
	Game.EndGame()
	return 'menu'
end

-- Back at the main menu (after the end before a load or a start).
function stages.menu(c)
	if not GO_Phase().menu then return 'wait' end
	return 'outer'
end

local function Arm(c)
	GO.resumed = false
	if c.counting then
		local window, tail = windows[c.outer], tails[c.outer]
		c.steps, c.tail = 0, 0
		c.chain = Chain(function(p)
			if not window(p) then return end
			c.steps = c.steps + 1
			if tail and tail(p) then c.tail = c.tail + 1 end
		end)
	elseif c.stepName then
		GO.ArmSteps(c)
	end
	c.armed = true
	GO.inside = true
end

local function Disarm(c)
	GO.inside = false
	c.armed = false
	Unchain(c.chain)
	if c.stopped then collectgarbage('restart') end
	-- A request queued outside the place (none should be) would end the sweep.
	local left = GO_TakeRequests()
	if #left > 0 then GO.Fail(c, 'requests were queued outside the place: ' .. table.concat(left, ' ')) end
end

-- The outer operation of a load, a start or a save, and its result.
function stages.outer(c)
	Arm(c)
	if c.outer == 'load' then
		c.outerR = table.pack(pcall(Game.LoadGame, GO.BASE))
	elseif c.outer == 'start' then
		c.outerR = table.pack(pcall(Game.StartGame, GO.startPath, 0, 'kanara'))
	else
		c.outerR = table.pack(pcall(Game.SaveGame, GO.OUTER))
	end
	Disarm(c)
	-- The steps are counted in a run where no inner call ran: the call's own allocations take
	-- steps of their own after it (so a call at the last step is followed by one more), and the
	-- count moves a little from one run to the next besides (what the caches hold, what the
	-- game's scripts do, a finaliser that a coroutine's allocation found waiting for the main
	-- thread). The last step is the last one of the window as it runs without the call. A case
	-- whose step did not come gives the count of such a run, and goes again (a few times at most).
	-- A run whose window saw no step at all (the chain's link was waiting for the main thread the
	-- whole time) tells nothing of the window and keeps the count there was.
	if c.steps and c.steps > 0 and not c.ran then GO.counts[c.outer], GO.tailCounts[c.outer] = c.steps, c.tail end
	if c.counting then
		print('collection steps inside the ' .. c.outer .. ': ' .. c.steps .. (tails[c.outer] and ', ' .. c.tail .. ' in its last part' or ''))
	elseif c.stepName and not c.ran and (c.tries or 0) < 4 then
		c.again = true
	else
		CheckInner(c)
	end
	if c.outer == 'load' then
		if not c.outerR[1] then GO.Fail(c, 'the load failed: ' .. tostring(c.outerR[2])) return 'recover' end
		local f = GO.LoadedAs('base')
		if f then GO.Fail(c, f) end
		return 'next'
	elseif c.outer == 'start' then
		if not c.outerR[1] then GO.Fail(c, 'the start failed: ' .. tostring(c.outerR[2])) return 'recover' end
		if not Game.player or not Game.system or not Game.system.path:IsSameSystem(GO.startPath) then
			GO.Fail(c, 'the started game is not the new game')
		end
		return 'next'
	end
	-- A save that reports success loads as saved; a refused one leaves the file it would have
	-- replaced as it was.
	if c.outerR[1] then
		c.back, c.backMark = GO.OUTER, c.mark
		GO.outerMark = c.mark
	else
		GO.Fail(c, 'the save failed: ' .. tostring(c.outerR[2]))
		if Stamp(GO.OUTER) ~= c.outerStamp then GO.Fail(c, 'the refused save changed ' .. GO.OUTER) end
		c.back, c.backMark = GO.outerMark and GO.OUTER or GO.BASE, GO.outerMark or 'base'
	end
	Game.EndGame()
	return 'load back'
end

-- An end: the inner call ran while it went; then the game to go on from is loaded.
function stages.ended(c)
	if not GO_Phase().menu then return 'wait' end
	Disarm(c)
	local allocations = GO_DeletionAllocations()
	if c.place == 'finaliser while the game is deleted' and not c.ran and allocations == 0 then
		-- No finaliser can run where nothing is allocated: the place is listed, found so.
		print('place not reached: ' .. c.name .. ': the game\'s deletion allocated nothing in the script engine')
		GO.unreached = (GO.unreached or 0) + 1
	else
		CheckInner(c)
	end
	if c.op == 'SaveGame' and c.back then
		c.backMark = c.mark
	else
		c.back, c.backMark = GO.BASE, 'base'
	end
	return 'load back'
end

-- Loads the game the case left to go on from, and checks it is what was saved.
stages['load back'] = function(c)
	if not GO_Phase().menu then return 'wait' end
	local ok, e = pcall(Game.LoadGame, c.back)
	if not ok then
		GO.Fail(c, c.back .. ' does not load: ' .. tostring(e))
		return 'recover'
	end
	local f = GO.LoadedAs(c.backMark)
	if f then GO.Fail(c, c.back .. ': ' .. f) end
	return 'next'
end

-- After a failed load or start: the base game, to go on from.
function stages.recover(c)
	if not GO_Phase().menu then return 'wait' end
	local ok, e = pcall(Game.LoadGame, GO.BASE)
	if not ok then
		GO.Fail(c, 'the base game does not load either: ' .. tostring(e))
		return 'done'
	end
	return 'next'
end

-- The loaded or started game runs before the next case.
function stages.next(c)
	if not GO_Phase().loop or not Game.player then return 'wait' end
	GO.case = nil
	if c.again then
		local seen = c.stepName == 'last' and tails[c.outer] and c.tail .. ' in the last part' or c.steps
		print('case armed again: ' .. c.name .. ' (step ' .. c.step .. ' of ' .. seen .. ')')
		GO.cases[GO.i] = { outer = c.outer, place = c.place, stepName = c.stepName, op = c.op, name = c.name,
			tries = (c.tries or 0) + 1 }
		return 'prepare'
	end
	print('case ended: ' .. c.name)
	GO.i = GO.i + 1
	if not GO.cases[GO.i] then return 'done' end
	return 'prepare'
end

function GO.Step()
	local c = GO.cases[GO.i]
	if not c or GO.stage == 'done' then return 'done' end
	local nextStage = stages[GO.stage](c)
	if nextStage == 'wait' then
		GO.frames = GO.frames + 1
		if GO.frames > 1200 then
			GO.Fail(c, 'the stage "' .. GO.stage .. '" did not end')
			GO.stage = 'done'
			return 'done'
		end
		return 'wait'
	end
	GO.frames = 0
	GO.stage = nextStage
	return nextStage
end
