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
