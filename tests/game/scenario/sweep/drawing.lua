-- The interface's drawing inside a UI frame. The functions of the class "KxGui" (entries marked
-- gui) and the methods that draw into the window being drawn (an error "called outside a UI
-- window" or "... frame" where the sweep calls them) are called from the handler the game runs
-- each frame ("game" of the interface's handlers, which the sweep wraps: the game's own handler
-- runs first), each call inside a window of the sweep's own ("BS-sweep"), the ImGui stacks put
-- back as they were after it (GetImguiStack and CleanupImguiStack). A handler's error ends the
-- game by design: every call there is protected and its outcome recorded. The arguments are found
-- as the value sweep finds them, but from numbers at every position (a number is a valid flag and
-- enumeration argument, and a texture's check refuses it with a Lua error): an argument error
-- names the type wanted at its position, and its example goes there (a texture: an image's id).
-- So no flag, enumeration or texture argument ever gets a value of another type, which would end
-- the program by design. The contexts: (a) top level inside the frame, twice; (b) a coroutine
-- inside the frame; (c) finalisers at the call's steps, a call for each step (a few a frame); (d) proxies for
-- its table arguments.

BS.drawFrames, BS.drawCalls = 0, 0
-- What the discovery found for each function drawn: its template, count, whether a call passed
-- and the preamble it needed.
BS.drawFound = {}
BS.examples['texture (light user data)'] = function() return BS_Class('KxGui.Modules.Image').New('icons/badge.png').id end
BS.examples.KxGui = function() return Engine.kxgui end
BS.examples['KxGui.SavedImguiStackInfo'] = function() return BS.Gui().GetImguiStack() end
BS.kDrawNumbers = 8
BS.kDrawStepsPerFrame = 6
BS.examples.three = function() return 3 end

-- The interface's class table (its functions), and the handler installed once: the game's own
-- handler, then the job posted for this frame (BS.drawJob), whose answer is kept (BS.drawAnswer).
function BS.Gui()
	BS.gui = BS.gui or require('KxGui')
	return BS.gui
end
function BS.InstallDrawHandler()
	if BS.drawHandler then return end
	local handlers = BS.Gui().handlers
	local game = handlers.game
	BS.drawHandler = function(dt)
		if game then game(dt) end
		local job = BS.drawJob
		if not job then return end
		BS.drawJob = nil
		BS.drawFrames = BS.drawFrames + 1
		local ok, answer = pcall(job)
		BS.drawAnswer = ok and (answer or 'done') or ('the error ' .. tostring(answer))
	end
	handlers.game = BS.drawHandler
end

-- A task of the queue that has the handler run job in the next frames (again while it answers
-- "wait"); an error in it fails the sweep. Nothing when the entry is not drawn (BS.Drawn, read then).
function BS.InFrame(e, what, job)
	local posted, waited = false, 0
	return function()
		if not BS.Drawn(e) then return nil end
		BS.InstallDrawHandler()
		if not posted then
			BS.drawJob, BS.drawAnswer, posted, waited = job, nil, true, 0
			return 'wait'
		end
		if BS.drawAnswer == nil then
			waited = waited + 1
			if waited > 600 then
				BS.drawJob, posted = nil, false
				BS.Fail(what .. ': no UI frame ran the sweep\'s handler in 600 frames')
				return nil
			end
			return 'wait'
		end
		local answer = BS.drawAnswer
		BS.drawAnswer, posted = nil, false
		if answer == 'wait' then return 'wait' end
		if answer ~= 'done' then BS.Fail(what .. ' inside a UI frame: ' .. answer) end
		return nil
	end
end

-- Inside a window of the sweep's: the stacks saved, the window begun, then put back to the saved.
function BS.Windowed(fn, ...)
	local gui = BS.Gui()
	local saved = gui.GetImguiStack()
	-- Never collapsed (a call may have asked for it), so that its items are laid out.
	gui.SetNextWindowCollapsed(false)
	gui.Begin('BS-sweep', 0)
	local r = table.pack(pcall(fn, ...))
	gui.CleanupImguiStack(saved)
	return table.unpack(r, 1, r.n)
end
-- What a function needs begun inside the window, by the error it gives without: a table, columns.
BS.drawPreambles = {
	{ error = 'beginTable', run = function(gui) gui.BeginTable('BS-table', 2, 0) gui.TableNextRow() gui.TableNextColumn() end },
	{ error = 'first row', run = function(gui) gui.BeginTable('BS-table', 2, 0) end },
	-- Four columns: the numbers tried (up to three) name a column in range.
	{ error = 'column out of range', run = function(gui) gui.BeginTable('BS-table4', 4, 0) gui.TableNextRow() end },
	{ error = 'no columns', run = function(gui) gui.Columns(2, 'BS-columns', false) end },
	{ error = 'outside a tab bar', run = function(gui) gui.BeginTabBar('BS-tabs') end },
}
-- The entry that calls e's function inside the window (after the preamble, if any), raising its
-- error (for the contexts that call it as a function: the value sweep's discovery, (a), (c), (d)).
function BS.WindowedEntry(e, preamble)
	local fn = e.fn
	local w = {}
	for k, v in pairs(e) do w[k] = v end
	local call = fn
	if preamble then
		call = function(...)
			preamble(BS.Gui())
			return fn(...)
		end
	end
	w.fn = function(...)
		local r = table.pack(BS.Windowed(call, ...))
		BS.drawCalls = BS.drawCalls + 1
		if not r[1] then error(r[2], 0) end
		return table.unpack(r, 2, r.n)
	end
	return w
end

-- The tasks of one function drawn inside the frame: the arguments found and (d), (a), (b) in one
-- frame; (c) a call for each step, a few a frame. Queued for every entry after its contexts; they run for those
-- drawn only.
function BS.DrawSweep(e)
	local w = BS.WindowedEntry(e)
	local template, n
	BS.Add(BS.InFrame(e, 'drawing ' .. e.name, function()
		local passed
		-- Numbers at every position; other numbers where the first are refused; what
		-- the function needs begun, where its error says so.
		local function numbers()
			for _, number in ipairs({ 'number', 'zero', 'two', 'three' }) do
				local seed = {}
				for i = (e.class or e.module) and 2 or 1, BS.kDrawNumbers do seed[i] = number end
				template, n, passed = BS.Discover(w, 0, nil, seed)
				if passed then break end
			end
		end
		numbers()
		local preamble
		for _, p in ipairs(BS.drawPreambles) do
			if not passed and (BS.lastError[e.name] or ''):find(p.error, 1, true) then
				w.fn = BS.WindowedEntry(e, p.run).fn
				preamble = p.run
				numbers()
			end
		end
		BS.drawFound[e.name] = { template = template, n = n, passed = passed, preamble = preamble }
		-- With a table at each position where it takes one, for (d).
		local tabled, more = {}, false
		for i, v in pairs(template) do tabled[i] = v end
		for q in pairs(BS.tablesAt[e.name] or {}) do
			if template[q] == 'number' then tabled[q] = 'table' more = true end
		end
		local proxied, pn = template, n
		if more then
			local t2, m2, p2 = BS.Discover(w, 0, nil, tabled)
			if p2 or not passed then proxied, pn = t2, m2 end
		end
		if BS_CONTEXTS:find('d') then BS.WithProxies(w, proxied, pn) end
		local a1 = BS.AtTop(w, template, n, 'top')
		local a2 = BS.AtTop(w, template, n, 'top again', true)
		if BS_CONTEXTS:find('b') then
			local gui = BS.Gui()
			local saved = gui.GetImguiStack()
			gui.SetNextWindowCollapsed(false)
			gui.Begin('BS-sweep', 0)
			BS.CheckInCoroutine(e, template, n, a1, a2)
			gui.CleanupImguiStack(saved)
		end
		return 'done'
	end))
	if BS_CONTEXTS:find('c') then
		local task = BS.FinaliserTask(w, function() return template, n end)
		BS.Add(BS.InFrame(e, 'drawing ' .. e.name .. ' with finalisers', function()
			if not template then return 'done' end
			-- A few steps' calls a frame: a frame of the interface costs more than the world's.
			for _ = 1, BS.kDrawStepsPerFrame do
				if task() ~= 'wait' then return 'done' end
			end
			return 'wait'
		end))
	end
	BS.FrameTextureSweep(e, w, function() return template, n end)
	BS.LeftOpenSweep(e)
end

-- Whether the sweep calls the entry inside a frame: the interface's functions, and what said it
-- was called outside a UI window or frame.
function BS.Drawn(e)
	return e.gui or (BS.lastError[e.name] or ''):find('called outside a UI [wf]') ~= nil
end

-- ---- The textures of a frame -----------------------------------------------------------------
-- Every texture a frame's draw lists name lives until that frame is rendered, and a texture id
-- that names no live texture is refused. (g) Each function that takes a texture, found where its
-- argument error asks for one or where a table it takes has an entry's "id" read as one, is called
-- with a live image's id and with a collected face's (no texture made between the collection and
-- the call): the first is taken, the second refused with an error naming the function. (h) Each
-- method of a widget that draws into the window (a class's, not the interface's own: one that says
-- it was called outside a UI window, or is named Draw) is called twice in one frame at two sizes (its class's setSize or SetSize, or its "size"), on the class's
-- example and on an object made afresh that is let go and collected before the render; after the
-- frame's render no draw command of it named a texture the frame did not hold (the interface
-- counts them at each render: BS_UnheldTextureDraws).

BS.kTextureExample = 'texture (light user data)'
BS.textureTakers, BS.widgetsDrawn = {}, {}

-- A collected face's texture id; made last before the call it is for.
function BS.DeadTextureId()
	local weak = setmetatable({}, { __mode = 'v' })
	weak[1] = BS_Class('KxGui.Modules.Face').New(nil, 7)
	local id = weak[1].textureId
	collectgarbage()
	collectgarbage()
	if weak[1] ~= nil then BS.Fail('the face whose texture id is to be dead was not collected') end
	return id
end

-- (g) e's positions that may take a texture: where its template has one, or a table (an entry's id).
function BS.TextureIdCalls(e, w, template, n)
	local positions = {}
	for q = 1, n do
		if template[q] == BS.kTextureExample then positions[q] = 'argument' end
	end
	for q in pairs(BS.tablesAt[e.name] or {}) do
		if not positions[q] and q <= n then positions[q] = 'entry' end
	end
	for q, how in pairs(positions) do
		local args = BS.Args(e, template, n)
		local function with(id)
			local a = {}
			for i = 1, n do a[i] = args[i] end
			a[q] = how == 'argument' and id or { { id = id, uv0 = Vector2(0, 0), uv1 = Vector2(1, 1) } }
			return BS.Record(pcall(w.fn, table.unpack(a, 1, n)))
		end
		local live = with(BS.Value(BS.kTextureExample))
		local dead = with(BS.DeadTextureId())
		local refused = not dead.ok and tostring(dead[1]):find('names no live texture', 1, true) ~= nil
		if refused or how == 'argument' then
			local where = e.name .. ' at #' .. q .. (how == 'entry' and ' (an entry\'s id)' or '')
			BS.textureTakers[e.name] = true
			BS_Log('texture ids: ' .. where .. ': live ' .. BS.ShowResult(live) .. '; dead ' .. BS.ShowResult(dead))
			if not refused or not tostring(dead[1]):find(e.name .. ': the texture id', 1, true) then
				BS.Fail(where .. ': a collected face\'s id is not refused naming the function: ' .. BS.ShowResult(dead))
			end
			if not live.ok and tostring(live[1]):find('names no live texture', 1, true) then
				BS.Fail(where .. ': a live image\'s id is refused: ' .. BS.ShowResult(live))
			end
		end
	end
end

-- The object's size set through its class, as its scripts set it.
function BS.Resize(cls, obj, size)
	local methods = BS_Class(cls)
	for _, name in ipairs({ 'setSize', 'SetSize' }) do
		local f = methods[name]
		if f then return pcall(f, obj, size) end
	end
	return pcall(function() obj.size = size end)
end

-- A new object of the class (its constructor called with nothing, or with a function), or nil.
function BS.FreshObject(cls)
	local class = BS_Class(cls)
	for _, arg in ipairs({ false, function() end }) do
		local ok, v = pcall(class, arg or nil)
		if ok and type(v) == 'userdata' and BS_IsA(v, cls) then return v end
	end
end

-- (h) In the frame: e's draw on the example and on a fresh object, twice each at two sizes; the
-- fresh one let go and collected. Answers the unheld count before the draws.
function BS.WidgetFrame(e, w, template, n)
	local before = BS_UnheldTextureDraws()
	local weak = setmetatable({}, { __mode = 'v' })
	local objects = { BS.Self(e), BS.FreshObject(e.class) }
	weak[1] = objects[2]
	for i = 1, 2 do
		local obj = objects[i]
		if obj then
			for _, size in ipairs({ Vector2(96, 80), Vector2(128, 112) }) do
				BS.Resize(e.class, obj, size)
				local args = BS.Args(e, template, n)
				args[1] = obj
				local r = BS.Record(pcall(w.fn, table.unpack(args, 1, n)))
				if not r.ok then BS_Log('widget draw: ' .. e.name .. ': ' .. BS.ShowResult(r)) end
			end
		end
	end
	objects = nil
	collectgarbage()
	collectgarbage()
	return before, weak[1] == nil
end

-- The tasks of (g) and (h) for one entry, after its other drawing tasks (template: its arguments).
function BS.FrameTextureSweep(e, w, arguments)
	if e.gui then
		BS.Add(BS.InFrame(e, 'texture ids of ' .. e.name, function()
			local template, n = arguments()
			if template then BS.TextureIdCalls(e, w, template, n) end
			return 'done'
		end))
		return
	end
	if not e.class or e.attr then return end
	-- A method named Draw is drawn whatever it says outside a window (a map draws nothing there).
	local drawn = function() return BS.Drawn(e) or e.key:match('^[Dd]raw$') ~= nil end
	local before, collected
	local frame = BS.InFrame(setmetatable({ gui = true }, { __index = e }), 'widget ' .. e.name .. ' at two sizes, let go', function()
		-- One not drawn before (a Draw silent outside a window) is called with itself alone.
		local template, n = arguments()
		if not template then template, n = { 'self' }, 1 end
		if template[1] ~= 'self' then return 'done' end
		before, collected = BS.WidgetFrame(e, w, template, n)
		return 'done'
	end)
	BS.Add(function()
		if drawn() then return frame() end
	end)
	-- After the frame's render.
	BS.Add(function()
		if before == nil then return end
		BS.widgetsDrawn[e.name] = true
		local unheld = BS_UnheldTextureDraws() - before
		BS_Log('widget drawn: ' .. e.name .. ' (a fresh object ' .. (collected and 'let go and collected' or 'not made or kept') .. ')')
		if unheld ~= 0 then
			BS.Fail(e.name .. ': drawn twice at two sizes and let go, its frame named ' .. unheld .. ' texture(s) it did not hold at the render')
		end
	end)
end

-- What (g) and (h) found in the part (the interface's functions spread over several parts).
function BS.ReportFrameTextures(mine)
	local takers = {}
	for _, e in ipairs(mine) do
		if BS.textureTakers[e.name] then table.insert(takers, e.name) end
	end
	table.sort(takers)
	if #takers > 0 then BS_Log('functions that take a texture: ' .. table.concat(takers, ', ')) end
	local widgets = {}
	for name in pairs(BS.widgetsDrawn) do table.insert(widgets, name) end
	table.sort(widgets)
	if #widgets > 0 then BS_Log('widget methods drawn at two sizes and let go: ' .. table.concat(widgets, ', ')) end
end

-- Stacks left open. Every function of the class "KxGui" that pushes or begins (its Push* and
-- Begin* functions, as the class has them) is called with what the discovery found and left
-- without its pop or end: inside a window of the sweep's, which the sweep then ends as a script
-- would, and at the handler's top level, where the handler returns with it open. ImGui checks
-- its stacks at both ends and asserts; the interface ends what was left open there and logs it.
-- For each: the call answers, the next frame runs the handler again, and when the call changed
-- the depths of ImGui's stacks (BS_ImguiDepths: those checked at a window's end in a window, all
-- of them at the top level) the recovery logged (BS_UiRecoveries) names the function's pop or
-- end (Push<X>: Pop<X>(); Begin<X>: End<Y>() for some words Y of X, or a window's End() where it
-- began a window). A call that changed nothing began nothing to end (a begin that answered
-- false, a push that ImGui keeps no stack of) and is logged with its answer.
BS.leftOpen = { recovered = {}, unchanged = {} }
-- What the sweep cannot find by itself: a font the interface knows (numbers name none).
BS.leftOpenArgs = {
	['KxGui.PushFont'] = function() return { Engine.kxgui, 'orvalline', 14 }, 3 end,
}
function BS.PushesOrBegins(e)
	return e.gui and not e.attr and (e.key:match('^Push%u') or e.key:match('^Begin')) ~= nil
end
-- A window's End() names the end of a begin that began a window (the first of the depths).
function BS.NamesItsEnd(key, text, before, after)
	local pushed = key:match('^Push(.*)$')
	if pushed then return text:find('missing Pop' .. pushed .. '()', 1, true) ~= nil end
	local begun = key:match('^Begin(.*)$')
	local window = before:match('^%d+') ~= after:match('^%d+')
	for ended in text:gmatch('missing End(%w*)%(%)') do
		if (ended == '' and window) or (ended ~= '' and begun:find(ended, 1, true)) then return true end
	end
	return false
end
-- One case: the call left open at the place, then the next frame.
function BS.LeftOpenCase(e, place)
	local what = 'left open (' .. place .. '): ' .. e.name
	local shown, before, after, answer, popup, args, n
	local gui = BS.Gui()
	BS.Add(BS.InFrame(e, what, function()
		local found = BS.drawFound[e.name]
		if not found or not found.passed then
			BS_Log(what .. ': no call of the discovery passed; not swept')
			shown = nil
			return 'done'
		end
		if BS.leftOpenArgs[e.name] then
			args, n = BS.leftOpenArgs[e.name]()
			shown = e.name .. '(...)'
		else
			args, shown = BS.Args(e, found.template, found.n)
			n = found.n
		end
		BS_Log(what .. ': ' .. shown)
		BS_UiRecoveries()
		if place == 'window' then
			gui.SetNextWindowCollapsed(false)
			gui.Begin('BS-open', 0)
			-- A popup begins only while it is open: the sweep opens the one of that name.
			popup = e.key:match('Popup') and tostring(args[1])
			if popup then gui.OpenPopup(popup) end
		end
		if found.preamble then found.preamble(gui) end
		before = BS_ImguiDepths(place == 'top')
		local r = table.pack(pcall(e.fn, table.unpack(args, 1, n)))
		after = BS_ImguiDepths(place == 'top')
		answer = BS.ShowResult(BS.Record(table.unpack(r, 1, r.n)))
		if place == 'window' then gui.End() end
		if not r[1] then BS.Fail(what .. ': the call raised ' .. tostring(r[2])) end
		return 'done'
	end))
	-- The next frame: the handler runs again, and the text logged since the call is read.
	BS.Add(BS.InFrame(e, what .. ', the frame after', function()
		if not shown then return 'done' end
		local text = BS_UiRecoveries()
		if before ~= after then
			BS_Log(what .. ': recovered (' .. before .. ' -> ' .. after .. '): ' .. text:gsub('\n', ' | '))
			if not BS.NamesItsEnd(e.key, text, before, after) then
				BS.Fail(what .. ': the stacks changed (' .. before .. ' -> ' .. after .. ') and the log does not name its end: ' .. text)
			end
			BS.leftOpen.recovered[e.name] = (BS.leftOpen.recovered[e.name] or 0) + 1
		else
			BS_Log(what .. ': began nothing to end, ' .. answer .. (text ~= '' and ('; logged: ' .. text) or ''))
			if text ~= '' then BS.Fail(what .. ': nothing was left open, yet the log says ' .. text) end
			BS.leftOpen.unchanged[e.name] = answer
		end
		-- The popup the sweep opened is closed again.
		if popup then
			gui.Begin('BS-open', 0)
			if e.fn(table.unpack(args, 1, n)) then
				gui.CloseCurrentPopup()
				gui.EndPopup()
			end
			gui.End()
		end
		return 'done'
	end))
end
function BS.LeftOpenSweep(e)
	if not BS.PushesOrBegins(e) then return end
	BS.LeftOpenCase(e, 'window')
	BS.LeftOpenCase(e, 'top')
end
