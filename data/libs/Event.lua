-- The script event queue. Engine code appends records {name = "onSomething", ...arguments} at
-- the integer keys of this table; _Emit hands each queued record, in order, to the handlers
-- registered for its name, and _Clear drops the queued records unheard.
--
--   Event.Register("onShipDocked", function(ship, station) ... end)
--   Event.Deregister("onShipDocked", handler)
--   Event.Queue("onMyEvent", a, b)      -- scripts may queue events of their own
--   local uiEvents = Event.New()        -- a separate queue with the same functions

-- The library functions used here are taken once, when the module loads: the shared library
-- tables can be changed by any script, and delivery must not run what a script put there.
local assert, ipairs, type = assert, ipairs, type
local remove, unpack = table.remove, table.unpack

local function new()
	local queue = {}
	local handlers = {}   -- name -> list of functions, in registration order

	function queue.Register(name, handler)
		assert(type(name) == "string", "event name must be a string")
		assert(type(handler) == "function", "event handler must be a function")
		local list = handlers[name]
		if not list then
			list = {}
			handlers[name] = list
		end
		for _, h in ipairs(list) do
			if h == handler then return end
		end
		list[#list + 1] = handler
	end

	function queue.Deregister(name, handler)
		local list = handlers[name]
		if not list then return end
		for i, h in ipairs(list) do
			if h == handler then
				remove(list, i)
				return
			end
		end
	end

	-- Making an object (a table, a string, a closure) or calling a function may run a
	-- collection step and so a finaliser, and a finaliser may queue an event: here, or through a
	-- binding that has the engine queue one. Reading a table and storing into one never does (a
	-- store may grow the table, which runs no step). So the record is made before the length is
	-- read, and between the read and the store nothing is made or called: a record queued by a
	-- finaliser meanwhile goes before this one, never at its key.
	function queue.Queue(name, ...)
		local record = { name = name, ... }
		queue[#queue + 1] = record
	end

	-- Takes the records queued so far. Records queued after the length is read (by a finaliser
	-- run as the list is made, later by a handler) stay in order at 1, 2, ... for the next
	-- delivery: the engine holds this table, so the records are moved, not the table replaced.
	local function take()
		local n = #queue
		local records = {}
		-- Nothing from here on makes an object or calls a function, so the queue holds 1..m
		-- without a gap until the end: 1..n are taken and n+1..m move down to 1..m-n.
		local m = #queue
		for i = 1, m do
			if i <= n then
				records[i] = queue[i]
			end
			queue[i] = queue[i + n]
		end
		return records, n
	end

	function queue._Emit()
		local records, n = take()
		for i = 1, n do
			local record = records[i]
			local list = handlers[record.name]
			if list then
				-- A copy: handlers may register or deregister while the event is delivered.
				local current = { unpack(list) }
				for _, handler in ipairs(current) do
					handler(unpack(record))
				end
			end
		end
	end

	function queue._Clear()
		take()
	end

	queue.New = new
	return queue
end

return new()
