-- The operators and what the bindings hand back. Scripts cannot read the metatables of the engine's
-- objects (getmetatable gives false), yet reach every metamethod through the operators and the
-- collector: for each metatable of the object system (BS_MetaTypes, read from the registry: the
-- classes, the value types, the property maps, the class tables and the module objects) and each
-- of its fields, the operator that runs it is applied with the type's example object as each
-- operand and, for the others, a value of each kind the value sweep uses (numbers, a string, nil, a
-- table, every class's example, the bodies out of the world), in the calling contexts (a) to (d) as
-- the functions are (a pseudo-entry "<type>.<field>" a function applies the operator, counted as
-- the functions are). "__gc" is reached by dropping a new example and collecting. A field that no
-- operator is known for fails the sweep, so that a metamethod added later is swept or noticed.
-- What a call of the sweep returns (a result, or an entry of a table it returns) that is a C
-- function no entry of the sweep is, or a userdata of a kind not swept yet (no class's object:
-- a property map's iterator state, a saved ImGui stack ...), is taken as it comes (BS.Harvest) and
-- swept after the group: the function called with nothing, with the values that came with it (an
-- iterator with its state and key) and with a value of each kind at its first positions; the
-- userdata's operators as a type's.

-- How each field is reached: the operands (self and o, an operand of each kind), the code.
BS.unary = { __len = true, __unm = true, __tostring = true, __pairs = true, __ipairs = true, __gc = true }
BS.operators = {
	__index = function(a, b) return a[b] end,
	__newindex = function(a, b, c) a[b] = c end,
	__call = function(a, ...) return a(...) end,
	__tostring = function(a) return tostring(a) end,
	__len = function(a) return #a end,
	__unm = function(a) return -a end,
	__pairs = function(a) return pairs(a) end,
	__ipairs = function(a) return ipairs(a) end,
	__eq = function(a, b) return a == b end,
	__lt = function(a, b) return a < b end,
	__le = function(a, b) return a <= b end,
	__add = function(a, b) return a + b end,
	__sub = function(a, b) return a - b end,
	__mul = function(a, b) return a * b end,
	__div = function(a, b) return a / b end,
	__mod = function(a, b) return a % b end,
	__pow = function(a, b) return a ^ b end,
	__concat = function(a, b) return a .. b end,
}
-- Fields of a metatable that no operator runs.
BS.notOperators = { __metatable = 'hides the metatable', __mode = 'weak references', __name = 'a name' }

-- The operands of one type's sweep, each a maker under a name of BS.examples ("~..."): the type's
-- own example ("~self"), made for the type; every class's example, made once for the part (the
-- value sweep's examples, made at each call, would fill the world); the bodies out of the world,
-- made for the type.
BS.opKinds = {}
function BS.Keep(name, value)
	BS.examples[name] = function() return value end
	return name
end
BS.examples.fieldX = function() return 'x' end
BS.examples.fieldR = function() return 'r' end
function BS.Operands(selfValue)
	-- A property of the sweep's name, where the example takes properties.
	pcall(function() selfValue:setprop(BS.examples.sweepName(), 0) end)
	local kinds = { BS.Keep('~self', selfValue), 'number', 'zero', 'string', 'table', false }
	BS.opCache = BS.opCache or {}
	for _, cls in ipairs(BS.opClasses) do
		local make = BS.selves[cls] or BS.examples[cls]
		if make and BS.opCache[cls] == nil then
			local ok, v = pcall(make)
			BS.opCache[cls] = ok and v or false
		end
		if BS.opCache[cls] then table.insert(kinds, BS.Keep('~' .. cls, BS.opCache[cls])) end
	end
	for _, state in ipairs({ 'Ship.Create', 'departure cloud', 'arrival cloud', 'destroyed', 'foreign system body' }) do
		local v = BS.Make(state)
		if v ~= nil then table.insert(kinds, BS.Keep('~<' .. state .. '>', v)) end
	end
	return kinds
end

-- The templates of one field: the example first, then second; for a binary operator each kind at
-- either side; the call with each kind as its argument; the assignment of each kind to a key and
-- of a number to each kind of key; reads by each kind of key. (false: nil there.)
function BS.OpTemplates(field, kinds)
	local t = {}
	local function add(...) table.insert(t, { n = select('#', ...), ... }) end
	if BS.unary[field] then
		add('~self')
	elseif field == '__newindex' then
		-- Keys of each kind; then each kind assigned to a property the example has (BS.Operands
		-- gave it one where it takes properties) and to a value type's field.
		for _, k in ipairs(kinds) do add('~self', k, 'number') end
		for _, k in ipairs(kinds) do add('~self', 'sweepName', k) end
		for _, k in ipairs(kinds) do add('~self', 'fieldX', k) end
		add('~self', 'fieldR', 'number')
	elseif field == '__index' or field == '__call' then
		-- A call with numbers enough for a value type's constructor,
		-- and with a function last (a class's constructor that takes a callback).
		if field == '__call' then
			add('~self')
			add('~self', 'number', 'number', 'number', 'number')
			add('~self', 'function')
		end
		for _, k in ipairs(kinds) do add('~self', k) end
	else
		for _, k in ipairs(kinds) do
			add('~self', k)
			if k ~= '~self' then add(k, '~self') end
		end
	end
	for _, x in ipairs(t) do
		for i = 1, x.n do
			if x[i] == false then x[i] = nil end
		end
	end
	return t
end

-- The pseudo-entries of a type's fields (fields without an operator fail, but those of
-- BS.notOperators), counted as functions in the report.
BS.opEntries = {}
function BS.OpEntry(typeName, field)
	local e = BS.opEntries[typeName .. '.' .. field]
	if not e then
		e = { name = typeName .. '.' .. field, key = field, owner = typeName, op = true }
		BS.opEntries[e.name] = e
		table.insert(BS.opMine, e)
	end
	return e
end
BS.opMine = {}

-- The contexts of one template: (d) where it has a table, (a) twice, (b); and the (c) task for the
-- first template that got past at top level (or the first) of each field.
function BS.OpCalls(e, template)
	local n = template.n
	if BS_CONTEXTS:find('d') then BS.WithProxies(e, template, n) end
	local a1 = BS.AtTop(e, template, n, 'top')
	local a2 = BS.AtTop(e, template, n, 'top again', true)
	if BS_CONTEXTS:find('b') then BS.CheckInCoroutine(e, template, n, a1, a2) end
	return a1.ok
end

-- The sweep of a type: its value (a maker, or the value itself), the fields of its metatable.
-- Queued as tasks: the operands and (a), (b), (d) a frame; (c) a call a frame for each field.
function BS.SweepType(typeName, fields, make)
	local first = {}
	BS.Add(function()
		local ok, v = pcall(make)
		if not ok or v == nil then
			BS_Log('operators: ' .. typeName .. ' has no example (' .. tostring(v) .. ')')
			return 'frame'
		end
		BS_Log('operators: ' .. typeName .. ' (' .. table.concat(fields, ', ') .. ')')
		local kinds = BS.Operands(v)
		for _, field in ipairs(fields) do
			local fn = BS.operators[field]
			if field == '__gc' then
				-- A new example dropped and collected (kept ones are dropped by their holders). In a
				-- coroutine the example's maker may be refused; what the collector finds is collected.
				local e = BS.OpEntry(typeName, field)
				e.fn = function()
					pcall(make)
					collectgarbage()
					collectgarbage()
				end
				first[field] = { n = 0 }
				BS.OpCalls(e, first[field])
			elseif fn then
				local e = BS.OpEntry(typeName, field)
				e.fn = fn
				for _, template in ipairs(BS.OpTemplates(field, kinds)) do
					if BS.OpCalls(e, template) and not first[field] then first[field] = template end
				end
				first[field] = first[field] or BS.OpTemplates(field, kinds)[1]
			elseif not BS.notOperators[field] then
				BS.Fail(typeName .. ': its metatable has the field ' .. field .. ', which no operator of the sweep reaches')
			end
		end
		return 'frame'
	end)
	-- (c) but for "__gc", whose call is itself the collector's steps.
	if BS_CONTEXTS:find('c') then
		for _, field in ipairs(fields) do
			if BS.operators[field] then
				local e = BS.OpEntry(typeName, field)
				local task = BS.FinaliserTask(e, function() return first[field] or { n = 0 }, (first[field] or { n = 0 }).n end)
				BS.Add(function()
					if not e.fn or not first[field] then return nil end
					return task()
				end)
			end
		end
	end
	BS.Settle()
end

-- What the calls hand back: C functions that are no entry of the sweep (nor one left out, nor one
-- of Lua's libraries), and userdata of a kind not swept yet, with the values that came with them.
BS.harvested, BS.harvestKinds, BS.harvestQueue = {}, {}, {}
function BS.KnownFunctions()
	if BS.known then return BS.known end
	local known = {}
	for _, e in ipairs(BS_ENTRIES) do known[e.fn] = true end
	for f in pairs(BS_EXCLUDED_FNS or {}) do known[f] = true end
	for name, v in pairs(_G) do
		if type(v) == 'function' then known[v] = true end
		if type(v) == 'table' and (name == 'string' or name == 'table' or name == 'math' or name == 'io' or name == 'os' or
				name == 'debug' or name == 'coroutine' or name == 'package' or name == 'bit32' or name == 'utf8') then
			for _, f in pairs(v) do
				if type(f) == 'function' then known[f] = true end
			end
		end
	end
	BS.known = known
	return known
end
function BS.HarvestValue(from, v, r)
	if type(v) == 'function' then
		if not BS_IsCFunction(v) or BS.KnownFunctions()[v] or BS.harvestKinds[from] then return end
		BS.harvestKinds[from] = true
		table.insert(BS.harvestQueue, { kind = 'function', from = from, value = v, with = r })
	elseif type(v) == 'userdata' and not BS_ClassOf(v) then
		local fields, kind = BS_MetaFields(v)
		if not kind or BS.harvestKinds[kind] then return end
		BS.harvestKinds[kind] = true
		table.insert(BS.harvestQueue, { kind = 'userdata', from = from, value = v, fields = fields })
	end
end
function BS.Harvest(e, r)
	if not (r and r.ok) or e.harvested then return end
	for i = 1, r.n do
		local v = r[i]
		BS.HarvestValue(e.name .. ' result #' .. i, v, r)
		if type(v) == 'table' and not BS_ClassOf(v) and not BS_MetaFields(v) then
			for k, x in pairs(v) do
				if type(x) == 'function' or type(x) == 'userdata' then BS.HarvestValue(e.name .. ' result #' .. i .. '.' .. tostring(k), x, r) end
			end
		end
	end
end

-- The sweep of what was harvested so far: a function called with nothing, with the values that
-- came with it, and with each kind of value at its first two positions; a userdata as a type.
BS.harvestRounds = 0
function BS.SweepHarvest()
	BS.Add(function()
		local queue = BS.harvestQueue
		BS.harvestQueue = {}
		-- Its tasks go next in the queue (before the report), and then a round for what they handed back.
		local pending, add = {}, BS.Add
		BS.Add = function(task) table.insert(pending, task) end
		for _, h in ipairs(queue) do
			if h.kind == 'function' then
				BS.SweepHarvestedFunction(h)
			else
				BS_Log('harvested: a userdata (' .. table.concat(h.fields, ', ') .. ') from ' .. h.from)
				local value = h.value
				h.value = nil
				BS.SweepType('userdata from ' .. h.from, h.fields, function()
					local v = value
					value = nil
					return v
				end)
			end
		end
		if #queue > 0 and BS.harvestRounds < 4 then
			BS.harvestRounds = BS.harvestRounds + 1
			BS.SweepHarvest()
		end
		BS.Add = add
		for i, task in ipairs(pending) do table.insert(BS.queue, BS.head + i, task) end
	end)
end
function BS.SweepHarvestedFunction(h)
	local e = { name = 'function from ' .. h.from, key = h.from, owner = 'results', fn = h.value, harvested = true }
	table.insert(BS.opMine, e)
	BS_Log('harvested: a C function from ' .. h.from)
	local first
	BS.Add(function()
		local kinds = BS.Operands(nil)
		table.remove(kinds, 1)
		local templates = { { n = 0 } }
		local with = { n = 0 }
		for i = 1, h.with.n do
			if h.with[i] ~= h.value then
				with.n = with.n + 1
				with[with.n] = BS.Keep('~with#' .. with.n, h.with[i])
			end
		end
		table.insert(templates, with)
		for pos = 1, 2 do
			for _, k in ipairs(kinds) do
				local t = { n = math.max(with.n, pos) }
				for i = 1, with.n do t[i] = with[i] end
				t[pos] = k or nil
				table.insert(templates, t)
			end
		end
		for _, template in ipairs(templates) do
			if BS.OpCalls(e, template) and not first then first = template end
		end
		first = first or with
		return 'frame'
	end)
	if BS_CONTEXTS:find('c') then
		local task = BS.FinaliserTask(e, function() return first, first.n end)
		BS.Add(function() return task() end)
	end
end

-- The types of the part: those whose class's group is the part's (BS.OperatorsOf), the others
-- (a class with no function, a module object) shared out in turn.
function BS.OperatorTypes(part)
	local types = BS_MetaTypes()
	BS.opClasses = {}
	for _, t in ipairs(types) do
		if not t.table and not t.name:find(' ') then table.insert(BS.opClasses, t.name) end
	end
	local mine, i = {}, 0
	for _, t in ipairs(types) do
		i = i + 1
		local cls = t.name:match('^(.-) %(') or t.name
		local p = part[cls]
		if p == nil then p = i % BS_PARTS end
		if (p == BS_PART or BS_PART < 0) and (BS_ONLY == '' or (',' .. BS_ONLY .. ','):find(',' .. cls .. ',', 1, true)) then table.insert(mine, t) end
	end
	return mine
end
function BS.SweepOperators(part)
	for _, t in ipairs(BS.OperatorTypes(part)) do
		local make
		if t.table then
			local value = t.table
			make = function() return value end
		else
			make = BS.selves[t.name] or BS.examples[t.name]
		end
		if make then
			BS.Add(BS.FillPools)
			BS.SweepType(t.name, t.fields, make)
		elseif not BS_NO_EXAMPLE[t.name] then
			BS.Add(function() BS.Fail('the type ' .. t.name .. ' has no example for its operators') end)
		end
		BS.SweepHarvest()
	end
end
