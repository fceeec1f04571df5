-- The lifetime contexts, run for each function after (d) with the same example arguments:
-- (e) a finalised object in the receiver's place, then in each object argument's place: an object
-- of the class the position takes, kept by a script table whose finaliser was given before the
-- object was made, so that Lua (which runs the finalisers of one cycle newest-marked first) runs
-- the object's finaliser first and the table's then hands the finalised userdata out. The call
-- must refuse with "Object is no longer valid" or its argument check's error, fail as it fails with
-- the live example, or answer as with nil there (a position that takes any value): never read the
-- object. A class whose examples the engine keeps (core objects and components: their userdata live
-- as long as the object) has none, and is listed with what the attempt found.
-- (f) an error raised at the call's allocations: the child's limiting allocator (BS_FailCall) counts
-- the allocations of a warm call (one made just after the same call, with bodies no script holds
-- made before each call of a function that lists bodies), then fails each of its first kFailSteps
-- and its last in turn (and every one after, until the call ends), the collector stopped, each
-- armed call after a warm call of its own. Each armed call must have its armed allocation failed
-- inside it, and raise: one that ends before its armed step is a missed arrangement, and fails the
-- sweep. A function whose warm call allocates nothing, or raises its own error before allocating,
-- is listed with that reason. A failure that would land inside a protected call of the engine
-- (whose error ends the program by design) is let through by the allocator, and the function is
-- listed with the step. Then one call in which a
-- finaliser that raises runs at the call's first allocation step: the call answers as at top level,
-- and the error is logged. After a function's cases the world steps, no body of the world has more
-- slots on its deletion signal beyond those its registered wrapper accounts for than before the
-- cases (a push that left its deletion watch behind), and the ships the calls made are destroyed.

BS.kFailSteps = 16
BS.life = { finalised = 0, noLonger = 0, exists = 0, argumentChecks = 0, asLive = 0, asNil = 0, allocationCalls = 0, raised = 0,
	memoryErrors = 0, answered = 0, protected = 0, raisingFinalisers = 0, raisingInside = 0 }
-- Class -> why no finalised object of it can be had; function -> the steps whose failure lands
-- inside a protected call.
BS.keptClasses, BS.inProtected = {}, {}

-- Makers of an object of a class that Lua can collect while the object lives, tried before the
-- class's example: a ship (owned by its userdata)
-- made by Ship.Create for the classes it falls under, and a path no script holds (a path gives one
-- userdata per value while it is held, and the current system's is held).
local function FreeShip() return Ship.Create('kestrel') end
BS.collectable = { Body = FreeShip, ModelBody = FreeShip, Ship = FreeShip,
	SystemPath = function() return SystemPath.New(3, -5, 7) end }

function BS.IsFinalised(v)
	local ok, answer = pcall(function() return v:exists() end)
	if ok then return answer == false end
	return tostring(answer):find('Object is no longer valid', 1, true) ~= nil
end

-- Finalised objects from the makers, in one cycle: each made after its holder's finaliser was
-- given. Answers the objects the holders' finalisers handed out (nil where a maker failed).
function BS.MakeFinalised(makers)
	local got = {}
	local function hold()
		for i, make in pairs(makers) do
			local holder = setmetatable({}, { __gc = function(self) got[i] = self.object end })
			local ok, v = pcall(make)
			if ok then holder.object = v end
		end
	end
	hold()
	collectgarbage()
	collectgarbage()
	return got
end

-- The object positions of a call: the receiver ('self') and each argument whose example is an
-- object of the object system. Answers { pos, class, maker } in order of position.
function BS.ObjectPositions(e, template, n, args)
	local positions = {}
	for i = 1, n do
		local t, cls = template[i], BS_ClassOf(args[i])
		if cls and type(t) == 'string' then
			local make
			if t == 'self' then
				if e.module then cls = nil end
				make = cls and (BS.collectable[e.class] or function() return BS.Self(e) end)
			else
				make = BS.collectable[t] or BS.collectable[cls] or function() return BS.Value(t) end
			end
			if cls then table.insert(positions, { pos = i, class = cls, make = make }) end
		end
	end
	return positions
end

-- Notes why a position's class has no finalised object, as the attempt found it: the object system
-- keeps the userdata while the object lives, the userdata has no finaliser (a value type), or the
-- engine holds it elsewhere (BS_HolderOf names where, from the registry). One that nothing of the
-- engine holds fails the sweep.
function BS.NoteKept(cls, v)
	if BS.keptClasses[cls] then return end
	if v == nil then
		BS.keptClasses[cls] = 'its maker made nothing a holder could keep'
		return BS.Fail('(e) class ' .. cls .. ': its maker made nothing a holder could keep')
	end
	local why = BS_WhyKept(v, BS)
	if why then
		BS.keptClasses[cls] = why
	else
		BS.keptClasses[cls] = 'its userdata outlived two full collections, held by nothing the registry reaches'
		BS.Fail('(e) class ' .. cls .. ': its example ' .. BS.Describe(v) .. ' was not finalised, and nothing of the engine holds it')
	end
end

local function ArgumentCheck(err)
	return err:find('bad argument', 1, true) or err:find(' expected', 1, true) or err:find('can not be used as type', 1, true)
end

-- (e) For each object position, a call with a finalised object there.
function BS.WithFinalised(e, template, n, a1)
	local args = BS.Args(e, template, n)
	local positions = BS.ObjectPositions(e, template, n, args)
	args = nil
	if #positions == 0 then return end
	local makers = {}
	for i, p in ipairs(positions) do
		if not BS.keptClasses[p.class] then makers[i] = p.make end
	end
	local got = BS.MakeFinalised(makers)
	for i, p in ipairs(positions) do
		local v = got[i]
		if makers[i] and (v == nil or not BS.IsFinalised(v)) then BS.NoteKept(p.class, v) v = nil end
		if v ~= nil then
			local call, shown = BS.Args(e, template, n)
			call[p.pos] = v
			shown = shown .. ', a finalised ' .. p.class .. ' at ' .. p.pos
			BS_Log('finalised: ' .. shown)
			local before = Space.GetNumBodies()
			local r = BS.Record(pcall(e.fn, table.unpack(call, 1, n)))
			BS.life.finalised = BS.life.finalised + 1
			BS.Count(e, r.ok, BS.lastError[e.name])
			BS.CheckAfter(e, 'with a finalised object', shown, call, n, r, before)
			local err = not r.ok and tostring(r[1]) or ''
			if not r.ok and err:find('Object is no longer valid', 1, true) then
				BS.life.noLonger = BS.life.noLonger + 1
			elseif r.ok and e.key == 'exists' and p.pos == 1 and r.n == 1 and r[1] == false then
				BS.life.exists = BS.life.exists + 1
			elseif not r.ok and ArgumentCheck(err) then
				BS.life.argumentChecks = BS.life.argumentChecks + 1
			elseif not r.ok and not a1.ok and BS.Agree(r, a1, BS.OfKind) then
				BS.life.asLive = BS.life.asLive + 1
			else
				-- A position that takes any value: the call answers as with nil there.
				call[p.pos] = nil
				local s = BS.Record(pcall(e.fn, table.unpack(call, 1, n)))
				if BS.Agree(r, s, BS.OfKind) then
					BS.life.asNil = BS.life.asNil + 1
				else
					BS.Fail('(e) ' .. shown .. ' gave ' .. BS.ShowResult(r) .. ', with nil there ' .. BS.ShowResult(s))
				end
			end
		end
	end
end

-- (f) The call's allocations failed in turn. Each call is a round of two, the collector stopped
-- across it but for a full collection before each call: a warm call (the same call, with its
-- arguments made afresh, so that what a first call makes once is made, and its garbage collected),
-- then the call itself, counted or armed. The first round counts the steps: the steps to fail are
-- the first kFailSteps and the last. An armed round arms that step, or the last of its own warm
-- call where that took fewer (a function whose calls grow a table of the engine's takes a step
-- more at some calls), and checks that the armed allocation failed inside the call and that the
-- call raised. A call that ended before its armed step is made again, up to kFailTries in all:
-- missed at each, it fails the sweep. A function whose warm call allocates nothing, or raises its
-- own error before allocating, is listed with that reason. A function that lists bodies meets two
-- bodies no script holds in each call (their pushes allocate), as in (c): every other body of the
-- world is held across the round, so that the warm call pushes no more than the call after it.
-- BS_FAIL_PAST (a copy of the sweep that must fail) arms the last step one past the count.
BS.kFailTries = 3
BS.allocation = { failed = 0, missed = 0, swallowed = 0, again = 0, none = {}, seconds = 0 }
-- One round: k = 0 counts; k > 0 arms that step (at most the warm call's count), k = 'last' the
-- warm call's last step, and past moves the armed step one on.
local function FailRound(e, template, n, k, fresh, past)
	local running = collectgarbage('isrunning')
	collectgarbage('stop')
	local held = fresh and Space.GetBodies() or nil
	-- Each call's arguments (and the log's line) are made before the collection that goes before
	-- it: a collection frees Lua's buffer for joining strings, which the line would grow again.
	if fresh then BS.Unhanded() end
	local wargs = BS.Args(e, template, n)
	collectgarbage()
	local warmed = table.pack(BS_FailCall(0, e.fn, table.unpack(wargs, 1, n)))
	local warm = warmed[2]
	wargs, warmed = nil, nil
	local step = k
	if k ~= 0 then
		step = (k == 'last' or k > warm) and warm or k
		if past then step = step + 1 end
	end
	if fresh then BS.Unhanded() end
	local args, shown = BS.Args(e, template, n)
	BS_Log((k == 0 and 'allocations: ' or 'allocation failure: ') .. shown ..
		(k == 0 and '' or (' at step ' .. step .. ' (' .. tostring(k) .. ' of the count; its warm call took ' .. warm .. ')')))
	local before = Space.GetNumBodies()
	collectgarbage()
	local r = table.pack(BS_FailCall(step, e.fn, table.unpack(args, 1, n)))
	held = nil
	if running then collectgarbage('restart') end
	return r, step, warm, args, shown, before
end

function BS.AllocationFailures(e, template, n)
	local started = BS_Clock()
	local fresh = BS.listsBodies[e.name]
	local counted = FailRound(e, template, n, 0, fresh)
	local steps = counted[2]
	if steps == 0 then
		-- Nothing to fail: the counting call's own status tells why.
		local why = counted[1] == 'ok' and 'a warm call of it allocates nothing'
			or ('a warm call of it raises its own error before allocating: ' .. tostring(counted[5]))
		BS.allocation.none[e.name] = BS.allocation.none[e.name] or why
		BS.allocation.seconds = BS.allocation.seconds + BS_Clock() - started
		return
	end
	counted = nil
	local ks = {}
	for k = 1, math.min(BS.kFailSteps, steps) do table.insert(ks, k) end
	if steps > BS.kFailSteps then table.insert(ks, 'last') end
	for i, k in ipairs(ks) do
		local past = BS_FAIL_PAST and i == #ks
		for try = 1, BS.kFailTries do
			local r, step, warm, args, shown, before = FailRound(e, template, n, k, fresh, past)
			local status, reached, failed, protected = r[1], r[2], r[3], r[4]
			local at = shown .. ' at step ' .. step .. ' (its warm call took ' .. warm .. ' steps, this one ' .. reached .. ')'
			local missed = not failed and protected == 0
			if missed and try < BS.kFailTries then
				BS.allocation.again = BS.allocation.again + 1
			else
				BS.life.allocationCalls = BS.life.allocationCalls + 1
				if protected > 0 then
					BS.life.protected = BS.life.protected + 1
					BS.inProtected[e.name] = BS.inProtected[e.name] or {}
					table.insert(BS.inProtected[e.name], step)
				end
				if failed then BS.allocation.failed = BS.allocation.failed + 1 end
				local rec
				if status == 'ok' then
					BS.life.answered = BS.life.answered + 1
					rec = { ok = true, n = r.n - 4 }
					for j = 5, r.n do rec[j - 4] = r[j] end
					BS.CheckAfter(e, 'with an allocation failing', shown, args, n, rec, before)
				else
					BS.life.raised = BS.life.raised + 1
					if status == 'memory' then BS.life.memoryErrors = BS.life.memoryErrors + 1 end
				end
				if failed and status == 'ok' then
					-- The memory error went nowhere: the call answered as if its allocation had been made.
					BS.allocation.swallowed = BS.allocation.swallowed + 1
					BS.Fail('(f) ' .. at .. ': the allocation failed inside the call, and the call answered ' .. BS.ShowResult(rec))
				elseif missed then
					BS.allocation.missed = BS.allocation.missed + 1
					BS.Fail('(f) ' .. at .. ': the call ended before its armed step at each of ' .. try .. ' tries, with ' ..
						(status == 'ok' and 'an answer' or ('the error ' .. BS.Describe(r[5]))) .. ': a missed arrangement')
				end
				break
			end
		end
	end
	BS.allocation.seconds = BS.allocation.seconds + BS_Clock() - started
end

-- A finaliser that raises, run at the call's first allocation step (the finalisers of (c), whose
-- battery raises; the steps of entering pcall and the call come first, so k goes up, to
-- kRaisingTries, until the finaliser runs inside the call): the call answers as at top level, and
-- the error is logged.
BS.kRaisingTries = 6
function BS.RaisingFinaliser(e, template, n)
	local a1 = BS.AtTop(e, template, n, 'top (f)')
	local a2 = BS.AtTop(e, template, n, 'top again (f)')
	-- Called from a Lua function, an error carries its position and the local name of the function.
	local function trimmed(x)
		local t = { ok = x.ok, n = math.min(x.n, 8) }
		for i = 1, t.n do t[i] = x[i] end
		if not t.ok and type(t[1]) == 'string' then
			t[1] = t[1]:gsub('^%[string "[^"]*"%]:%d+: ', ''):gsub("(bad argument #%-?%d+ to )'[^']*'", "%1'?'")
		end
		while t.n > 0 and t[t.n] == nil do t.n = t.n - 1 end
		if not t.ok and t.n == 0 then t.n = 1 end
		return t
	end
	local battery = BS.Battery
	local function raising() error('BS-raising finaliser') end
	for k = 1, BS.kRaisingTries do
		local args, shown = BS.Args(e, template, n)
		BS_Log('raising finaliser: ' .. shown .. ' at step ' .. k)
		local logged = BS_FinaliserErrors()
		BS.Battery = raising
		local ok, r, inside, early = pcall(BS.FinaliserSteps, k, k, e.fn, n, table.unpack(args, 1, 8))
		BS.Battery = battery
		if not ok then return BS.Fail('a raising finaliser: ' .. shown .. ': the error escaped: ' .. tostring(r)) end
		BS.life.raisingFinalisers = BS.life.raisingFinalisers + 1
		if inside + early > 0 and BS_FinaliserErrors() <= logged then
			BS.Fail('a raising finaliser: ' .. shown .. ' at step ' .. k .. ': its error was not logged')
		end
		if inside > 0 then
			BS.life.raisingInside = BS.life.raisingInside + 1
			if not BS.AgreesWithTop(trimmed(r), trimmed(a1), trimmed(a2)) then
				BS.Fail('a raising finaliser: ' .. shown .. ' gave ' .. BS.ShowResult(r) .. ', at top level ' .. BS.ShowResult(a1))
			end
			return
		end
	end
end

-- The tasks of (e) and (f) for one function: the calls on one frame (the world's bodies and its
-- deletion signals taken first), the check and the ships' end on the next, after a step.
function BS.LifetimeContexts(e, arguments)
	local bodies
	if BS_CONTEXTS:find('e') then
		BS.Add(function()
			local started = BS_Clock()
			local template, n = arguments()
			local a1 = BS.AtTop(e, template, n, 'top (e)')
			BS.WithFinalised(e, template, n, a1)
			BS.contextSeconds = BS.contextSeconds + BS_Clock() - started
		end)
	end
	if not BS_CONTEXTS:find('f') then return end
	BS.Add(function()
		local started = BS_Clock()
		local template, n = arguments()
		bodies = {}
		for _, b in ipairs(Space.GetBodies()) do bodies[b] = true end
		BS_SlotsBaseline()
		BS.AllocationFailures(e, template, n)
		BS.RaisingFinaliser(e, template, n)
		BS.contextSeconds = BS.contextSeconds + BS_Clock() - started
		return 'frame'
	end)
	BS.Add(function()
		for _, problem in ipairs(BS_SlotsCheck()) do BS.Fail('(f) after ' .. e.name .. '\'s cases and a step: ' .. problem) end
		for _, b in ipairs(Space.GetBodies()) do
			if not bodies[b] and BS_IsA(b, 'Ship') and not rawequal(b, Game.player) then BS.Destroy(b) end
		end
		bodies = nil
	end)
end

-- The classes with no finalised object and the functions listed for (f), with their reasons.
function BS.ReportLifetime()
	local classes = {}
	for cls in pairs(BS.keptClasses) do table.insert(classes, cls) end
	table.sort(classes)
	for _, cls in ipairs(classes) do BS_Log('no finalised object: ' .. cls .. ' (' .. BS.keptClasses[cls] .. ')') end
	local none = {}
	for name in pairs(BS.allocation.none) do table.insert(none, name) end
	table.sort(none)
	for _, name in ipairs(none) do BS_Log('no allocation to fail: ' .. name .. ' (' .. BS.allocation.none[name] .. ')') end
	local names = {}
	for name in pairs(BS.inProtected) do table.insert(names, name) end
	table.sort(names)
	for _, name in ipairs(names) do
		BS_Log('allocation failure inside a protected call (ends the program by design; let through): ' .. name ..
			' at steps ' .. table.concat(BS.inProtected[name], ', '))
	end
	local l = BS.life
	BS_Log(string.format('with a finalised object: %d calls (%d "no longer valid", %d exists() false, %d argument checks, %d as with the live example, %d as with nil)',
		l.finalised, l.noLonger, l.exists, l.argumentChecks, l.asLive, l.asNil))
	local a = BS.allocation
	BS_Log(string.format('with an allocation failing: %d calls in %.1f s (%d with the armed allocation failed inside the call, %d missed, %d answered after it, %d made again after a miss; %d raised, %d of them memory errors; %d answered; %d let through inside a protected call), %d functions with no allocation to fail; with a raising finaliser: %d calls, %d functions with it inside the call',
		l.allocationCalls, a.seconds, a.failed, a.missed, a.swallowed, a.again, l.raised, l.memoryErrors, l.answered, l.protected, #none, l.raisingFinalisers, l.raisingInside))
end
