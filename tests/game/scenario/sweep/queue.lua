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
	BS.ReportFinalisers(mine)
	BS.ReportLifetime()
	if BS.ReportFrameTextures then BS.ReportFrameTextures(mine) end
	BS_Log(string.format('contexts: %.1f s; in coroutines %d calls refused, %d answered; %d finaliser runs, %d battery runs, %d battery timers fired; at most %d bodies',
		BS.contextSeconds, BS.refused, BS.answered, BS.finalisersRun, BS.batteryRuns, BS.timersFired, BS.mostBodies))
	local unread = {}
	for name in pairs(BS.unreadWhy) do table.insert(unread, name) end
	table.sort(unread)
	for _, name in ipairs(unread) do BS_Log('proxies unread: ' .. name .. ' (' .. BS.unreadWhy[name] .. ')') end
	local u = BS.unread
	BS_Log(string.format('with finalisers: %d calls, %d with a finaliser inside the call, %d with the world\'s list moved; with proxies: %d calls, %d with a proxy read, of the others %d with the same error and %d with the same answer with plain tables, %d with the same error and %d with the same answer with none there, %d listed by hand',
		BS.finaliserCalls, BS.callsInside, BS.outgrown, BS.proxyCalls, BS.proxiesRead, u.plainError, u.plainAnswer, u.noneError, u.noneAnswer, u.listed))
end

-- For each function of the part that (c) called: the steps of its calls at which a finaliser ran
-- inside the call. One at none is listed with the reason its counts give: its second call at top
-- level, with the arguments (c) gave it, allocated nothing. One that allocated there and met no
-- finaliser fails the sweep.
function BS.TopBytesOfFinaliserCalls(e)
	local measured, bytes = false, 0
	for template in pairs(BS.finaliserTemplates[e.name] or {}) do
		if BS.templateBytes[template] then
			measured = true
			bytes = math.max(bytes, BS.templateBytes[template])
		end
	end
	if measured then return bytes end
	return BS.topBytes[e.name] or 0
end
function BS.ReportFinalisers(mine)
	for _, e in ipairs(mine) do
		local steps, bytes = BS.stepsInside[e.name], BS.TopBytesOfFinaliserCalls(e)
		if steps and steps > 0 then
			BS_Log('finalisers inside: ' .. e.name .. ' at ' .. steps .. ' steps')
		elseif steps and bytes <= 0 then
			BS_Log('no finaliser inside: ' .. e.name .. ' (its calls take no collection step: at top level it allocates nothing)')
		elseif steps then
			BS.Fail(e.name .. ': with finalisers, none ran inside its calls, which allocate (' .. bytes .. ' bytes at top level)')
		end
	end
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
			-- The interface's functions are called inside a UI frame only (drawing.lua).
			if not e.gui and BS.Bare(e, 'bare') then table.insert(bare, e) end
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
		if part[owner] == BS_PART or BS_PART < 0 then
			for _, e in ipairs(groups[owner]) do
				if e.class and not seenClass[e.class] then seenClass[e.class] = true table.insert(classes, e.class) end
			end
		end
	end
	BS.Add(function() BS.CheckExamples(classes) end)
	for _, owner in ipairs(order) do
		if part[owner] == BS_PART or BS_PART < 0 then
			local chosen = {}
			for _, e in ipairs(groups[owner]) do
				if BS_ONLY == '' or (',' .. BS_ONLY .. ','):find(',' .. e.name .. ',', 1, true) then
					table.insert(chosen, e)
					table.insert(mine, e)
				end
			end
			-- A group with none chosen (KX_SWEEP_ONLY) takes no frames.
			if #chosen == 0 then goto nextOwner end
			BS.Add(function() BS_Log('group: ' .. owner) end)
			for _, e in ipairs(chosen) do
				if not e.gui then
					BS.Add(BS.FillPools)
					BS.Sweep(e)
					BS.Frames(1)
				end
			end
			BS.Settle()
			BS.Add(function() for _, e in ipairs(bare) do BS.Bare(e, 'again') end end)
			BS.Settle()
			-- The calling contexts, after the class's value sweep.
			BS.Add(function() BS_Log('contexts: ' .. owner .. ' (' .. BS.Census() .. ')') end)
			for _, e in ipairs(chosen) do
				if not e.gui then BS.Contexts(e) end
				if BS.DrawSweep then BS.DrawSweep(e) end
			end
			BS.Settle()
		end
		::nextOwner::
	end
	-- The operators of the part's types, and what the calls handed back (operators.lua).
	if BS.SweepOperators then
		BS.SweepOperators(part)
		BS.SweepHarvest()
	end
	BS.Add(function()
		for _, e in ipairs(BS.opMine or {}) do table.insert(mine, e) end
		BS.Report(mine)
		BS_Log('sweep finished: ' .. BS.calls .. ' calls')
	end)
end

BS.Main()
