-- The calling contexts. Each function, with example arguments (what BS.Discover finds at position
-- 0), is called: (a) at top level, twice; (b) inside a fresh coroutine, whose result must agree
-- with (a) or be the refusal "<name>: not callable from a coroutine", with the main thread's stack
-- as high after the call as before it (an attribute is read by indexing there too); (c) with a
-- finaliser run at each of the call's collection steps in turn (its allocations: one call for each
-- step) while the world holds bodies no script holds (so that pushing them allocates); (d) with
-- each table argument a proxy whose metamethods run script code (the arguments have a table
-- wherever the function's errors asked for one or a call read one given there); a call that reads
-- none of its proxies must give the same error, or the same answer, with plain tables there or with
-- none (it did not need them), or stand in BS_PROXY_UNREAD with the reason, else it fails the sweep.
-- The finalisers and the metamethods run a battery that changes the world. After each call every
-- body of a list it returned is in the world's list.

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
	if e.op or e.harvested then
		-- An operator or a function handed back refuses under the name of the entry it runs.
		return not r.ok and type(r[1]) == 'string' and r[1]:sub(-#BS.refusal) == BS.refusal
	end
	return not r.ok and r[1] == e.name .. BS.refusal
end

-- Every body of a list the call returned is in the world's list, read fresh, which holds each body
-- once. The world's list is read only when a list holds a body. Answers whether one did.
function BS.CheckLists(context, shown, r)
	if not r.ok then return false end
	local lists = {}
	for i = 1, r.n do
		if type(r[i]) == 'table' and not BS_ClassOf(r[i]) then
			for _, b in ipairs(r[i]) do
				if BS_IsA(b, 'Body') then table.insert(lists, r[i]) break end
			end
		end
	end
	if #lists == 0 then return false end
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
	return true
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
-- The bodies near are those a search with the same arguments finds after the call, each once: a
-- search reads an index of the world that changes only at a step.
BS.rows['Space.GetBodiesNear'] = function(context, shown, args, n, r, before)
	if not (r.ok and type(r[1]) == 'table') then return end
	local ok, again = pcall(Space.GetBodiesNear, table.unpack(args, 1, n))
	if not (ok and type(again) == 'table') then return end
	local count, want = {}, {}
	for _, b in ipairs(again) do want[b] = true end
	for _, b in ipairs(r[1]) do
		count[b] = (count[b] or 0) + 1
		if count[b] == 2 then BS.Fail(context .. ': ' .. shown .. ' returned ' .. BS.Describe(b) .. ' twice') end
		if not want[b] then BS.Fail(context .. ': ' .. shown .. ' returned ' .. BS.Describe(b) .. ', which a search after it does not find') end
	end
	for b in pairs(want) do
		if not count[b] then BS.Fail(context .. ': ' .. shown .. ' left out ' .. BS.Describe(b) .. ', which a search after it finds') end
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
-- The functions that returned a list of bodies.
BS.listsBodies = {}
function BS.CheckAfter(e, context, shown, args, n, r, before)
	if BS.Harvest then BS.Harvest(e, r) end
	if BS.CheckLists(context, shown, r) then BS.listsBodies[e.name] = true end
	local row = BS.rows[e.name]
	if row then row(context, shown, args, n, r, before) end
end

-- The record of pcall's answers, the bytes allocated since used (in kilobytes, as collectgarbage
-- counts them) kept as the function's (the most of its calls); the collector stopped at used is
-- restarted.
local function Measured(e, template, collect, used, ok, ...)
	local bytes = (collect('count') - used) * 1024
	collect('restart')
	BS.topBytes[e.name] = math.max(BS.topBytes[e.name] or 0, bytes)
	BS.templateBytes[template] = math.max(BS.templateBytes[template] or 0, bytes)
	return BS.Record(ok, ...)
end
-- (a) A call at top level. Measured, the bytes the call allocates are kept: nothing is read from
-- the console's globals (through a function) between the counts.
function BS.AtTop(e, template, n, note, measured)
	local args, shown = BS.Args(e, template, n)
	BS_Log(note .. ': ' .. shown)
	local before = Space.GetNumBodies()
	local r
	if measured then
		local fn, unpack, collect = e.fn, table.unpack, collectgarbage
		collect('stop')
		local used = collect('count')
		r = Measured(e, template, collect, used, pcall(fn, unpack(args, 1, n)))
	else
		r = BS.Record(pcall(e.fn, table.unpack(args, 1, n)))
	end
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
	-- A function handed back may keep a state of its own (an iterator): when its two calls at top
	-- level disagree in kind, a third is not compared with them.
	if e.harvested and not BS.Agree(a1, a2, BS.OfKind) then return end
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
-- The world's list made to move (reallocated): ships spawned until it outgrows its room (all of
-- them destroyed after), and the memory it left taken again at once by strings of its size, so
-- that a read through the list's old place reads text (the allocator hands a block of the size
-- just freed out first).
function BS.Outgrow()
	local made, bytes = {}, (BS_WorldRoom() + Space.GetNumBodies()) * 8
	for _ = 1, BS_WorldRoom() + 1 do
		local ok, s = pcall(Space.SpawnShipNear, 'kestrel', Game.player, 30, 40)
		if ok then table.insert(made, s) end
	end
	BS.sprayed = {}
	for size = bytes - 64, bytes do table.insert(BS.sprayed, string.rep('x', size)) end
	for _, s in ipairs(made) do BS.Destroy(s) end
	BS.outgrown = BS.outgrown + 1
end
function BS.Battery()
	if BS.outgrow then
		BS.outgrow = false
		BS.Outgrow()
	end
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

-- (c) Finalisers at the call's collection steps. Lua runs finalisers in the collection steps that
-- its allocations take (a binding's pushes of a new string, table or object among them). The
-- collector is made to take a step at every allocation and to finish a whole cycle in each (no
-- pause, a step's work beyond any heap), and a chain of tables with finalisers is let go one table
-- a step, so that each step runs one finaliser (tests/support/FinaliserRun.h does the same for the
-- unit tests). The function is called once for each k = 1, 2, ..., a frame each, with bodies no
-- script holds made in the world just before and the battery run by the finaliser of the call's
-- k-th step, until a call takes no step after the k-th: each step of the call is met, whatever
-- steps its code takes. The finaliser notes whether the call was running: entered, and not returned
-- (a flag set as the call returns, before anything allocates). Past kMostSteps, one last call runs
-- the battery at each of its next kTailSteps steps (a function that takes more is logged).
BS.kMostSteps = 40
BS.kTailSteps = 400
-- Per function: the steps of its calls at which a finaliser ran inside the call, and the bytes its
-- second call at top level allocated (the collector stopped), of all its arguments and of the
-- arguments (c) called it with (a type's operator is called with many, and (c) with one of them:
-- what another allocates, a new key that grows a table, says nothing of the one (c) made).
BS.stepsInside, BS.topBytes, BS.templateBytes, BS.finaliserTemplates = {}, {}, {}, {}

-- One call, with the battery run by the finalisers of its steps first to last; at the step after
-- those, the collector goes back to its pace (the call's later allocations cost no whole cycles).
-- Entering a function is a step (its frame may grow the stack): entering pcall and run come before
-- the call, and the entry into the function called is the first step of the call, where none of
-- its code has run yet. Answers the call's record (its first eight results, less trailing nils),
-- how many of those finalisers ran inside the call (after its entry, before it returned) and how
-- many before, and whether the call took a step after them. From the collection that arms the
-- chain to the call's end only upvalues and locals are read (a global of the console is read
-- through a function) and no function but the one called is entered.
function BS.FinaliserSteps(first, last, fn, n, a1, a2, a3, a4, a5, a6, a7, a8)
	local collect, protect = collectgarbage, pcall
	local count, started, entered, done, calm, inside, early, more = 0, false, false, false, false, 0, 0, false
	local pause, stepmul
	local pool, mt = {}, {}
	mt.__gc = function()
		if done or calm then return end
		count = count + 1
		pool[count + 1] = nil -- unreachable from now: the next step finalises it
		local within = entered
		entered = started
		if count > last + 1 then
			calm, more = true, true
			collect('setpause', pause)
			collect('setstepmul', stepmul)
			return
		end
		if count > first then
			if within then inside = inside + 1 else early = early + 1 end
			BS.finalisersRun = BS.finalisersRun + 1
			BS.Battery()
		end
		-- The collector takes no step while a finaliser runs, and leaves itself some credit when
		-- asked to: a last allocation beyond that runs it up, so that the call's next allocation
		-- is a step again.
		local _ = string.rep(' ', math.max(65536, math.floor(collect('count') * 1024 / 16)))
	end
	local function run()
		local r1, r2, r3, r4, r5, r6, r7, r8
		started = true
		if n == 0 then
			r1, r2, r3, r4, r5, r6, r7, r8 = fn()
		elseif n == 1 then
			r1, r2, r3, r4, r5, r6, r7, r8 = fn(a1)
		elseif n == 2 then
			r1, r2, r3, r4, r5, r6, r7, r8 = fn(a1, a2)
		elseif n == 3 then
			r1, r2, r3, r4, r5, r6, r7, r8 = fn(a1, a2, a3)
		elseif n == 4 then
			r1, r2, r3, r4, r5, r6, r7, r8 = fn(a1, a2, a3, a4)
		elseif n == 5 then
			r1, r2, r3, r4, r5, r6, r7, r8 = fn(a1, a2, a3, a4, a5)
		elseif n == 6 then
			r1, r2, r3, r4, r5, r6, r7, r8 = fn(a1, a2, a3, a4, a5, a6)
		elseif n == 7 then
			r1, r2, r3, r4, r5, r6, r7, r8 = fn(a1, a2, a3, a4, a5, a6, a7)
		else
			r1, r2, r3, r4, r5, r6, r7, r8 = fn(a1, a2, a3, a4, a5, a6, a7, a8)
		end
		done = true
		return r1, r2, r3, r4, r5, r6, r7, r8
	end
	-- Garbage made before goes first, with its finalisers.
	collect()
	collect()
	collect('stop')
	for i = 1, last + 2 do pool[i] = setmetatable({}, mt) end
	pool[1] = nil
	pause = collect('setpause', 0)
	stepmul = collect('setstepmul', 1000000000)
	collect('restart')
	collect() -- finalises the first: the count is 1 when the call begins
	local ok, r1, r2, r3, r4, r5, r6, r7, r8 = protect(run)
	done = true
	collect('setpause', pause)
	collect('setstepmul', stepmul)
	local r = { ok = ok, n = 8, r1, r2, r3, r4, r5, r6, r7, r8 }
	while r.n > 1 and r[r.n] == nil do r.n = r.n - 1 end
	if ok and r.n == 1 and r1 == nil then r.n = 0 end
	return r, inside, early, more
end

-- Bodies no script holds (pushing one makes its userdata, which allocates): the clouds of ships
-- arriving from hyperspace, which are in the world at once and go when their ships come out a
-- second later (the ships, which the sweep holds, are destroyed then).
BS.arriving = {}
function BS.Unhanded()
	for i = #BS.arriving, 1, -1 do
		local s = BS.arriving[i]
		if not (s:exists() and s:GetFlightState() == 'HYPERSPACE') then
			table.remove(BS.arriving, i)
			BS.Destroy(s)
		end
	end
	for _ = 1, BS.kUnhanded do
		table.insert(BS.arriving, Space.SpawnShipNear('kestrel', Game.player, 30, 40, { Game.system.path, Game.time + 1 }))
	end
end

-- The call with the battery at step k (past kMostSteps, at each step from k on). Answers how many
-- finalisers ran inside the call and how many before it, and whether it took a step after those.
function BS.WithFinalisers(e, template, n, k)
	BS.Unhanded()
	local args, shown = BS.Args(e, template, n)
	BS.Hand(args, n)
	local last = k > BS.kMostSteps and k + BS.kTailSteps or k
	BS_Log('finalisers: ' .. shown .. ' at step ' .. k .. (last > k and ' and on' or ''))
	local before = Space.GetNumBodies()
	local a1, a2, a3, a4, a5, a6, a7, a8 = table.unpack(args, 1, 8)
	local r, inside, early, more = BS.FinaliserSteps(k, last, e.fn, n, a1, a2, a3, a4, a5, a6, a7, a8)
	BS.hand = {}
	BS.finaliserCalls = BS.finaliserCalls + 1
	if inside > 0 then BS.callsInside = BS.callsInside + 1 end
	BS.Count(e, r.ok, r[1])
	BS.CheckAfter(e, 'with finalisers', shown, args, n, r, before)
	return inside, early, more
end

-- The task of (c) for one function and its arguments: a call a frame, k = 1, 2, ... Answers "wait"
-- while the call took a step after the k-th, then nothing (the next task runs on the same frame).
function BS.FinaliserTask(e, arguments)
	local k, met = 1, 0
	return function()
		local template, n = arguments()
		BS.finaliserTemplates[e.name] = BS.finaliserTemplates[e.name] or {}
		BS.finaliserTemplates[e.name][template] = true
		-- At the second step inside the call of a function that lists bodies, the battery moves the
		-- world's list first (once for the function and its arguments: each time costs as many
		-- ships as the list holds).
		BS.outgrow = met == 1 and BS.listsBodies[e.name] == true
		local inside, _, more = BS.WithFinalisers(e, template, n, k)
		BS.outgrow = false
		met = met + inside
		BS.stepsInside[e.name] = math.max(BS.stepsInside[e.name] or 0, met)
		if more and k > BS.kMostSteps then BS_Log('steps past those met: ' .. e.name .. ' takes more than ' .. (k + BS.kTailSteps) .. ' steps') end
		if not more or k > BS.kMostSteps then return nil end
		k = k + 1
		return 'wait'
	end
end

-- (d) Proxies: a plain table argument (and its tables) replaced by an empty table whose
-- metamethods run the battery (the first kRounds of them in a call) and answer from the table.
function BS.Hit()
	BS.proxyRead = true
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
-- BS_BLIND_PROXIES (a copy of the sweep that must fail): a proxy is an empty table whose reads
-- are not seen, as a binding that reads its tables raw sees it.
function BS.Proxied(v)
	if type(v) ~= 'table' or getmetatable(v) ~= nil then return v end
	if BS_BLIND_PROXIES then return {} end
	local real = {}
	for k, x in pairs(v) do real[k] = BS.Proxied(x) end
	return BS.Proxy(real)
end
-- Calls whose proxies were not read, by the reason the sweep found (or the hand list's).
BS.unread = { plainError = 0, plainAnswer = 0, noneError = 0, noneAnswer = 0, listed = 0 }
-- Why a call did not read the proxies it was given (r, its record; at, their positions): it gives
-- the same error, or the same answer, with plain tables there, or with none (two calls each, as
-- (b) compares with two calls at top level); else BS_PROXY_UNREAD's reason (functions the sweep
-- cannot tell of), or nil.
function BS.WhyUnread(e, template, n, at, r)
	local function calls(none)
		local rs = {}
		for j = 1, 2 do
			local args, shown = BS.Args(e, template, n)
			if none then
				for _, i in ipairs(at) do args[i] = nil end
			end
			BS_Log((none and 'proxies unread, with none: ' or 'proxies unread, with plain tables: ') .. shown)
			local before = Space.GetNumBodies()
			rs[j] = BS.Record(pcall(e.fn, table.unpack(args, 1, n)))
			BS.CheckAfter(e, 'with proxies unread', shown, args, n, rs[j], before)
		end
		return rs[1], rs[2]
	end
	local p1, p2 = calls(false)
	if BS.AgreesWithTop(r, p1, p2) then
		local key = r.ok and 'plainAnswer' or 'plainError'
		BS.unread[key] = BS.unread[key] + 1
		return r.ok and 'the same answer with plain tables' or 'the same error with plain tables'
	end
	local n1, n2 = calls(true)
	if BS.AgreesWithTop(r, n1, n2) then
		local key = r.ok and 'noneAnswer' or 'noneError'
		BS.unread[key] = BS.unread[key] + 1
		return r.ok and 'the same answer with none there' or 'the same error with none there'
	end
	local listed = BS_PROXY_UNREAD[e.name]
	if listed then
		BS.unread.listed = BS.unread.listed + 1
		return listed
	end
	return nil, 'with plain tables ' .. BS.ShowResult(p1) .. ', with none there ' .. BS.ShowResult(n1)
end
function BS.WithProxies(e, template, n)
	local args, shown = BS.Args(e, template, n)
	local at = {}
	for i = 1, n do
		if template[i] ~= 'self' and type(args[i]) == 'table' and getmetatable(args[i]) == nil then
			args[i] = BS.Proxied(args[i])
			table.insert(at, i)
		end
	end
	if #at == 0 then return end
	BS.Hand(args, n)
	BS_Log('proxies: ' .. shown)
	BS.hits, BS.proxyRead = BS.kRounds, false
	local before = Space.GetNumBodies()
	local r = BS.Record(pcall(e.fn, table.unpack(args, 1, n)))
	BS.hits, BS.hand = 0, {}
	BS.proxyCalls = BS.proxyCalls + 1
	BS.Count(e, r.ok, r[1])
	BS.CheckAfter(e, 'with proxies', shown, args, n, r, before)
	args = nil
	if BS.proxyRead then
		BS.proxiesRead = BS.proxiesRead + 1
		return
	end
	-- A proxy the call did not read: the call must not have needed it.
	local why, found = BS.WhyUnread(e, template, n, at, r)
	if why then
		BS.unreadWhy[e.name] = BS.unreadWhy[e.name] or why
	else
		BS.Fail('(d) ' .. shown .. ': no proxy was read, and the call gave ' .. BS.ShowResult(r) .. '; ' .. found)
	end
end
BS.unreadWhy = {}

-- The positions where the function reads a table given there, beside those where its errors asked
-- for one in the value sweep (BS.tablesAt): a call with the example arguments and an empty proxy
-- at the position, whose metamethods note that they ran (and run nothing else). A function that
-- takes a table it can go without (nil, or another value, does there) shows it only so.
function BS.ProbeTables(e, template, n, seed)
	local last = e.attr and 2 or BS_MAXP
	for q = 1, last do
		local t = template[q]
		if seed[q] == nil and t ~= 'self' and t ~= 'table' and t ~= 'nil or table' and type(t) ~= 'table' then
			local m = math.max(n, q)
			local args, shown = BS.Args(e, template, m)
			args[q] = BS.Proxy({})
			BS_Log('probe: ' .. shown .. ', a table at ' .. q)
			BS.hits, BS.proxyRead = 0, false
			local before = Space.GetNumBodies()
			local r = BS.Record(pcall(e.fn, table.unpack(args, 1, m)))
			if BS.proxyRead then BS.NoteTable(e, q, 'table') end
			BS.CheckAfter(e, 'probe', shown, args, m, r, before)
		end
	end
end

-- The example arguments of the calling contexts: what BS.Discover finds at position 0, and the
-- same with a table at each position where the function takes one (a table the function can go
-- without included, so that (d) has it to proxy). Answers the arguments of (a), (b) and (c) and
-- those of (d): the ones with the tables serve all when they get past the function's checks or
-- the others do not.
function BS.ContextArguments(e, seed)
	local template, n, passed = BS.Discover(e, 0, nil, seed)
	BS.ProbeTables(e, template, n, seed)
	local tabled, more = {}, false
	for i, v in pairs(seed) do tabled[i] = v end
	for q in pairs(BS.tablesAt[e.name] or {}) do
		local t = template[q]
		if tabled[q] == nil and t ~= 'self' and t ~= 'table' and t ~= 'nil or table' and type(t) ~= 'table' then
			tabled[q] = 'table'
			more = true
		end
	end
	if not more then return template, n, template, n end
	local withTables, m, tablesPassed = BS.Discover(e, 0, nil, tabled)
	if tablesPassed or not passed then return withTables, m, withTables, m end
	return template, n, withTables, m
end

-- The contexts of one function, for each seed: the first frame finds the arguments; (c) calls on
-- a frame each; on the last, the calls with proxies, at top level and in a coroutine.
function BS.Contexts(e)
	for _, seed in ipairs(BS.Seeds(e)) do
		local template, n, proxied, pn
		BS.Add(function()
			local started = BS_Clock()
			template, n, proxied, pn = BS.ContextArguments(e, seed)
			BS.contextSeconds = BS.contextSeconds + BS_Clock() - started
			return 'frame'
		end)
		if BS_CONTEXTS:find('c') then
			local task = BS.FinaliserTask(e, function() return template, n end)
			BS.Add(function()
				local started = BS_Clock()
				local answer = task()
				BS.contextSeconds = BS.contextSeconds + BS_Clock() - started
				return answer
			end)
		end
		BS.Add(function()
			local started = BS_Clock()
			if BS_CONTEXTS:find('d') then BS.WithProxies(e, proxied, pn) end
			local a1 = BS.AtTop(e, template, n, 'top')
			local a2 = BS.AtTop(e, template, n, 'top again', true)
			if BS_CONTEXTS:find('b') then BS.CheckInCoroutine(e, template, n, a1, a2) end
			BS.contextSeconds = BS.contextSeconds + BS_Clock() - started
			BS.mostBodies = math.max(BS.mostBodies, Space.GetNumBodies())
			return 'frame'
		end)
		-- (e) and (f): sweep/lifetime.lua
		BS.LifetimeContexts(e, function() return template, n end)
	end
end
