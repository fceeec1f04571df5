-- The binding sweep's values: its state, the world's objects it stands in for arguments, the
-- example values by type, the states out of the world and the value sweep of one function
-- (tests/game/scenario/BindingSweepScenarioTest.cpp runs the sweep's files in turn).

_G.BS = { calls = 0, departures = {}, destroyed = {}, past = {}, tried = {}, lastError = {}, failures = {},
	doomed = setmetatable({}, { __mode = 'k' }), spawned = {}, hand = {}, hits = 0, round = 0,
	batteryRuns = 0, finalisersRun = 0, timersFired = 0, contextSeconds = 0, refused = 0, answered = 0, mostBodies = 0,
	finaliserCalls = 0, callsInside = 0, proxyCalls = 0, proxiesRead = 0, proxyRead = false, outgrow = false, outgrown = 0 }

-- A failure of the sweep: printed at once, and counted for the end.
function BS.Fail(text)
	table.insert(BS.failures, text)
	BS_Log('SWEEP FAILURE: ' .. text)
end

-- A ship of the world near the player, labelled for the sweep.
function BS.Spawn()
	local s = Space.SpawnShipNear('kestrel', Game.player, 30, 40)
	s:SetLabel('BS-SHIP')
	return s
end
function BS.InWorld(b)
	return b ~= nil and b:exists() and not BS.doomed[b] and b:GetFlightState() ~= 'HYPERSPACE'
end
function BS.Away()
	if BS.away then return BS.away end
	for _, ly in ipairs({ 10, 20, 40, 80 }) do
		local near = Game.system:GetNearbySystems(ly)
		if #near > 0 then BS.away = near[1].path return BS.away end
	end
end
-- The first body of the world of that class.
function BS.First(kind)
	BS.first = BS.first or {}
	if BS.first[kind] and BS.first[kind]:exists() then return BS.first[kind] end
	for _, b in ipairs(Space.GetBodies(kind)) do BS.first[kind] = b return b end
end
-- A ship of the world to stand in for an argument or the object of a method (made again once it
-- has gone).
function BS.WorldShip()
	if not BS.InWorld(BS.ship) then BS.ship = BS.Spawn() end
	return BS.ship
end
function BS.Station() return Game.player:GetDockedWith() or BS.First('SpaceStation') end
function BS.Cloud()
	if not (BS.cloud and BS.cloud:exists()) then
		Space.SpawnShipNear('kestrel', Game.player, 30, 40, { Game.system.path, Game.time + 1e6 })
		BS.cloud = BS.First('HyperspaceCloud')
		BS.first.HyperspaceCloud = nil
	end
	return BS.cloud
end
function BS.CurrentSystemBody() return BS.Station():GetSystemBody() end
-- A missile of the world, launched by the sweep's ship with no target.
function BS.Missile()
	if not (BS.missile and BS.missile:exists() and not BS.doomed[BS.missile]) then
		BS.missile = BS.WorldShip():SpawnMissile({ shipType = 'dart' })
	end
	return BS.missile
end
-- A ship docked at the station (made again once it has left; the one that left is destroyed).
function BS.Docked()
	if BS.docked and BS.docked:exists() and BS.docked:GetFlightState() == 'DOCKED' then return BS.docked end
	if BS.docked then BS.Destroy(BS.docked) end
	BS.docked = Space.SpawnShipDocked('kestrel', BS.Station())
	return BS.docked
end
-- A ship landed on a planet (made again once it has left; the one that left is destroyed).
function BS.Landed()
	if BS.landed and BS.landed:exists() and BS.landed:GetFlightState() == 'LANDED' then return BS.landed end
	if BS.landed then BS.Destroy(BS.landed) end
	BS.landed = nil
	for _, p in ipairs(Space.GetBodies('Planet')) do
		local ok, s = pcall(Space.SpawnShipLanded, 'kestrel', p, 0, 0)
		if ok and s then BS.landed = s break end
	end
	return BS.landed
end
-- The gun manager of the sweep's ship, with a weapon mounted.
BS.weapon = { rpm = 60, heatPerShot = 0.1, cooling = 1, overheat = 1,
	projectile = { damage = 1, lifespan = 1, speed = 1000, length = 1, width = 1, color = Color(255, 0, 0) } }
BS.gunShips = setmetatable({}, { __mode = 'k' })
function BS.Guns()
	local guns = BS.WorldShip():GetComponent('GunManager')
	BS.gunShips[guns] = BS.ship
	if guns:GetNumWeapons() == 0 then
		guns:AddWeaponMount('BS-MOUNT', 'BS-MOUNT', Vector2(5, 5))
		guns:MountWeapon('BS-MOUNT', BS.weapon)
	end
	return guns
end
-- A mount of the sweep's ship's gun manager with no weapon on it, and a weapon's definition.
BS.mounts = 0
function BS.EmptyMount()
	BS.mounts = BS.mounts + 1
	local id = 'BS-MOUNT-' .. BS.mounts
	BS.Guns():AddWeaponMount(id, id, Vector2(5, 5))
	return id
end
function BS.WeaponDef()
	local def = {}
	for k, v in pairs(BS.weapon) do def[k] = v end
	def.projectile = {}
	for k, v in pairs(BS.weapon.projectile) do def.projectile[k] = v end
	return def
end
-- A game saved once under a name of the sweep's, for the functions that read saves.
function BS.SavedGame()
	if not BS.saved then
		Game.SaveGame('BS-SAVE')
		BS.saved = 'BS-SAVE'
	end
	return BS.saved
end
-- The sweep's own action and axis (the game's would run the game's handlers when pressed).
function BS.Action() return Input.RegisterActionBinding('BindSweepAction', 'Sweep.Examples') end
function BS.Axis() return Input.RegisterAxisBinding('BindSweepAxis', 'Sweep.Examples') end

-- Example values by the type a binding names in its argument error ("<type> expected"), and the
-- objects of methods by class. A type with none ends the search for that call's arguments. Every
-- class the sweep finds has one (BS.CheckExamples), unless it stands in BS_NO_EXAMPLE.
BS.examples = {
	string = function() return 'kestrel' end,
	number = function() return 1 end,
	integer = function() return 1 end,
	table = function() return {} end,
	['nil or table'] = function() return {} end,
	boolean = function() return true end,
	['function'] = function() return function() end end,
	Body = BS.WorldShip, ModelBody = BS.WorldShip, Ship = BS.WorldShip,
	SpaceStation = BS.Station,
	Planet = function() return BS.First('Planet') end,
	Star = function() return BS.First('Star') end,
	HyperspaceCloud = BS.Cloud,
	CargoBody = function() return Space.SpawnCargoNear({}, Game.player, 100, 200) end,
	Missile = BS.Missile,
	SystemPath = function() return Game.system.path end,
	StarSystem = function() return Game.system end,
	SystemBody = BS.CurrentSystemBody,
	Faction = function() return Game.system.faction end,
	Galaxy = function() return Game.sectorView:GetMap():GetGalaxy() end,
	SectorMap = function() return Game.sectorView:GetMap() end,
	Vector3 = function() return Vector3(1, 1, 1) end,
	Vector2 = function() return Vector2(1, 1) end,
	Color = function() return Color(1, 1, 1) end,
	Rand = function() return Rand.New(1) end,
	GunManager = function() return BS.Guns() end,
	SystemView = function() return Game.systemView end,
	SectorView = function() return Game.sectorView end,
	['SceneGraph.Model'] = function() return BS.WorldShip().model end,
	['SceneGraph.ModelSkin'] = function() return BS.WorldShip():GetSkin() end,
	-- A property that holds a table (a property the object has takes a table by assignment).
	PropertyMap = function()
		local s = BS.WorldShip()
		s:setprop('sweepMap', 0)
		s.sweepMap = { a = 1 }
		return s.sweepMap
	end,
	LuaInputAction = BS.Action,
	LuaInputAxis = BS.Axis,
	LuaInputFrame = function() return Input.CreateInputFrame('BS-FRAME', false) end,
	-- The input module keeps these to itself (a script never holds one): the one of the sweep's
	-- own callback, taken from the module's table.
	LuaInputCallback = function() return BS_InputCallback() end,
	-- The test attached a virtual joystick before the game started.
	LuaJoystickInfo = function() return Input.GetJoystick(0) end,
	['KxGui.Modules.Face'] = function() return BS_Class('KxGui.Modules.Face').New() end,
	['KxGui.Modules.Image'] = function() return BS_Class('KxGui.Modules.Image').New('icons/badge.png') end,
	['KxGui.Modules.ModelSpinner'] = function() return BS_Class('KxGui.Modules.ModelSpinner')() end,
	['KxGui.Modules.RadarWidget'] = function() return BS_Class('KxGui.Modules.RadarWidget')() end,
	-- No example: the player (a call would turn the world on the player, whose death ends the game).
	zero = function() return 0 end,
	two = function() return 2 end,
	value = function() return 1 end,
	future = function() return Game.time + 1e6 end,
	near = function() return 1e6 end,
	thruster = function() return 'forward' end,
	followMode = function() return 'FOLLOW_POS' end,
	cruiseDirection = function() return 'CRUISE_FWD' end,
	language = function() return Lang.currentLanguage end,
	flightControl = function() return 'CONTROL_MANUAL' end,
	timeAcceleration = function() return '1x' end,
	currentView = function() return Game.CurrentView() end,
	worldCamType = function() return Game.GetWorldCamType() end,
	bindingGroup = function() return 'Sweep.Examples' end,
	actionId = function() return 'BindSweepRegisteredAction' end,
	axisId = function() return 'BindSweepRegisteredAxis' end,
	jsonFile = function() return 'startpoints.json' end,
	savedGame = function() return BS.SavedGame() end,
	landedShip = function() return BS.Landed() end,
	missileDef = function() return { shipType = 'dart' } end,
	bodyPath = function() return BS.CurrentSystemBody().path end,
	dockedShip = BS.Docked,
	emptyMount = BS.EmptyMount,
	weaponDef = BS.WeaponDef,
	-- Where an error asks for a "userdata" (of a class it does not name): an object of the object
	-- system, whose class the next error names ("... can not be used as type <class>").
	userdata = function() return Rand.New(1) end,
	sweepName = function() return 'BS-sweep' end,
	serializable = function() return { Serialize = function() end, Unserialize = function() end } end,
}

-- Arguments that choose what a function does with the value, beside those its errors ask for: the
-- calls of these functions are made with each of these too (position = example's name).
BS.seeds = {
	-- type 1 (a body), as a system body (base 0), a plain body (1) or a ship (2)
	['SystemView.SetSelectedObject'] = { { [2] = 'number', [3] = 'zero' }, { [2] = 'number', [3] = 'two' } },
	-- group 0, the one every gun starts in
	['GunManager.SetGroupTarget'] = { { [2] = 'zero' } },
	-- a time to come (one gone by is refused)
	['Timer.CallAt'] = { { [2] = 'future' } },
	-- a class with the functions a serialized class has, under a name of the sweep's
	['Serializer.RegisterClass'] = { { [2] = 'sweepName', [3] = 'serializable' } },
	-- names of an enumeration, or of a language, where any other string is refused
	['Player.GetAcceleration'] = { { [2] = 'thruster' } },
	['Player.GetDistanceToZeroV'] = { { [2] = 'number', [3] = 'thruster' } },
	['Player.GetMaxFollowDistance'] = { { [2] = 'followMode' } },
	['Player.SetFollowMode'] = { { [2] = 'followMode' } },
	['Player.SetCruiseDirection'] = { { [2] = 'cruiseDirection' } },
	['Lang.SetCurrentLanguage'] = { { [1] = 'language' } },
	['Ship.SetFlightControlState'] = { { [2] = 'flightControl' } },
	['Game.SetTimeAcceleration'] = { { [1] = 'timeAcceleration' } },
	['Game.SetView'] = { { [1] = 'currentView' } },
	['Game.SetWorldCamType'] = { { [1] = 'worldCamType' } },
	['Input.RegisterActionBinding'] = { { [1] = 'actionId', [2] = 'bindingGroup' } },
	['Input.RegisterAxisBinding'] = { { [1] = 'axisId', [2] = 'bindingGroup' } },
	-- a missile's definition, a body's path, a file of the data, a saved game, a ship docked or
	-- landed, a planet to orbit, the first weapon and group
	['Ship.SpawnMissile'] = { { [2] = 'missileDef' } },
	['SystemPath.GetSystemBody'] = { { [1] = 'bodyPath' } },
	['StarSystem.GetBodyByPath'] = { { [2] = 'bodyPath' } },
	['Json.LoadJson'] = { { [1] = 'jsonFile' } },
	['Json.LoadSaveFile'] = { { [1] = 'savedGame' } },
	['Ship.Undock'] = { { [1] = 'dockedShip' } },
	['Ship.BlastOff'] = { { [1] = 'landedShip' } },
	['Space.PutShipIntoOrbit'] = { { [2] = 'Planet' } },
	['GunManager.AssignWeaponToGroup'] = { { [2] = 'zero', [3] = 'zero' } },
	-- a weapon on a mount that has none
	['GunManager.MountWeapon'] = { { [2] = 'emptyMount', [3] = 'weaponDef' } },
	-- numbers that the binding's error does not ask for by position
	['Rand.New'] = { { [1] = 'number' } },
	['Rand.Poisson'] = { { [2] = 'number' } },
	-- a search about the sweep's ship that finds the bodies near the player, but not the planets
	['Space.GetBodiesNear'] = { { [2] = 'near' } },
}

-- The states out of the world, each made afresh. A body state's name, its maker.
BS.bodyStates = { 'departure cloud', 'arrival cloud', 'destroyed' }
function BS.Make(state)
	if state == 'Ship.Create' then return Ship.Create('kestrel') end
	if state == 'arrival cloud' then
		return Space.SpawnShipNear('kestrel', Game.player, 30, 40, { Game.system.path, Game.time + 1e6 })
	end
	if state == 'departure cloud' then return table.remove(BS.departures) end
	if state == 'destroyed' then return table.remove(BS.destroyed) end
	if state == 'foreign system body' then return BS.ForeignSystemBody() end
end
-- A system body of a star system that is not shown.
function BS.ForeignSystemBody()
	local path = BS.foreignPath
	return path and path:GetStarSystem().rootSystemBody
end
function BS.FindForeignPath()
	local here = Game.system.path
	local candidates = { SystemPath.New(13, 53, 2, 0) }
	if BS.Away() then table.insert(candidates, BS.Away()) end
	for _, p in ipairs(candidates) do
		local ok, sys = pcall(function() return p:GetStarSystem() end)
		if ok and sys and sys.rootSystemBody and not p:IsSameSystem(here) then BS.foreignPath = p return end
	end
end

-- What the calls of one function take at most of each pool: a value in each position, for each seed.
function BS.Need() return BS_MAXP * 3 end
-- Ships through hyperspace (in their departure clouds) and destroyed ships, made in batches of 20
-- and held in pools until a call takes one: a task (below) that waits until each pool holds enough
-- for the calls of one function.
function BS.FillPools()
	if BS.batch then
		local ready = true
		for _, b in ipairs(BS.batch) do
			if b.state == 'departure cloud' and b.ship:exists() and b.ship:GetFlightState() ~= 'HYPERSPACE' then ready = false end
			if b.state == 'destroyed' and b.ship:exists() then ready = false end
		end
		BS.batchFrames = BS.batchFrames + 1
		if not ready and BS.batchFrames < 900 then return 'wait' end
		for _, b in ipairs(BS.batch) do
			if b.state == 'destroyed' then
				table.insert(BS.destroyed, b.ship)
			elseif b.ship:exists() and b.ship:GetFlightState() == 'HYPERSPACE' then
				table.insert(BS.departures, b.ship)
			end
		end
		BS.batch = nil
		if #BS.departures < BS.Need() then error('the ships did not go through hyperspace') end
	end
	if #BS.departures >= BS.Need() and #BS.destroyed >= BS.Need() then return nil end
	BS.batch, BS.batchFrames = {}, 0
	for i = 1, 20 do
		local s = BS.Spawn()
		if #BS.departures < BS.Need() then
			s:InitiateHyperjumpTo(BS.Away(), 1, 60, {})
			table.insert(BS.batch, { ship = s, state = 'departure cloud' })
		else
			s:Explode()
			table.insert(BS.batch, { ship = s, state = 'destroyed' })
		end
	end
	return 'wait'
end

function BS.Describe(v)
	if type(v) == 'string' then return string.format('%q', v) end
	if type(v) == 'userdata' then
		local ok, s = pcall(tostring, v)
		return ok and s or 'userdata'
	end
	return tostring(v)
end

-- The maker of an example of the type an error names: one of BS.examples, or the first name of
-- an enumeration ("constant <namespace>").
function BS.Example(what)
	local ns = what:match('^constant (%w+)$')
	if ns then return Constants[ns] and function() return Constants[ns][1] end end
	return BS.examples[what]
end
-- An argument's value from its description in a template: an example's name, or a table whose
-- fields are descriptions (what the binding's errors asked for, as "'<field>': <type> expected").
function BS.Value(t)
	if type(t) == 'table' then
		local v = {}
		for k, f in pairs(t) do v[k] = BS.Value(f) end
		return v
	end
	return BS.Example(t)()
end

-- Calls that got past the function's own argument checks (returned), and the calls made.
function BS.Count(e, ok, err)
	BS.tried[e.name] = (BS.tried[e.name] or 0) + 1
	if ok then
		BS.past[e.name] = (BS.past[e.name] or 0) + 1
	elseif err ~= nil then
		BS.lastError[e.name] = tostring(err)
	end
end

-- One call: the entry with the arguments (args[i] a maker's name, or the value's state at pos),
-- logged before it runs. Answers pcall's status and message.
function BS.Call(e, template, n, pos, state, note)
	local args, shown = {}, {}
	for i = 1, n do
		if i == pos then
			args[i] = BS.Make(state)
			shown[i] = '<' .. state .. '>'
		elseif template[i] == 'self' then
			args[i] = BS.Self(e)
			shown[i] = 'self'
		elseif template[i] then
			args[i] = BS.Value(template[i])
			shown[i] = BS.Describe(args[i])
		else
			shown[i] = 'nil'
		end
	end
	BS.calls = BS.calls + 1
	local text = e.name .. '(' .. table.concat(shown, ', ') .. ')'
	BS_Log((note or 'call') .. ': ' .. text)
	local before = Space.GetNumBodies()
	local r = BS.Record(pcall(e.fn, table.unpack(args, 1, n)))
	local ok, err = r.ok, r[1]
	BS.Count(e, ok, err)
	BS.CheckAfter(e, note or 'call', text, args, n, r, before)
	args, r = nil, nil
	if ok and state then BS.taken = true end
	-- Read by indexing, this getter would end the program for a script holding such a value.
	if not ok and e.attr and state and pos == 1 then BS_Log('getter raises: ' .. e.name .. ' <' .. state .. '>: ' .. tostring(err)) end
	return ok, tostring(err)
end

-- The objects of methods: as the arguments', and the player for its own class.
BS.selves = { Player = function() return Game.player end }
function BS.Self(e)
	if e.module then return e.module end
	local make = BS.selves[e.class] or BS.examples[e.class]
	return make and make() or nil
end

-- The position and the type an argument error names (and the field, for a field of a table
-- argument); for an object of another class, the position holding that class's example ('self'
-- included).
function BS.ArgumentError(e, err, template, pos)
	local q, field, what = err:match("bad argument #(%d+) to '[^']*' %('([%w_%.]+)': (.-) expected")
	if not q then q, field, what = err:match("bad argument #(%d+) to '[^']*' %(([%w_%.]+): (.-) expected") end
	if q then return tonumber(q), what, field end
	q, what = err:match("bad argument #(%d+) to '[^']*' %((.-) expected")
	if q then return tonumber(q), what end
	q, what = err:match("bad argument #(%d+) to '[^']*' %(expected an? ([%w%.]+)")
	if q then return tonumber(q), what end
	what, q = err:match("(%a+) in argument (%d+)")
	if q then return tonumber(q), what end
	-- A name outside an enumeration of the constants: the string argument's place.
	what = err:match("unknown (%w+) '")
	if what and Constants[what] then
		for i, t in pairs(template) do
			if t == 'string' and i ~= pos then return i, 'constant ' .. what end
		end
	end
	q = err:match("bad argument #(%d+) to '[^']*' %(must be a whole number")
	if q then return tonumber(q), 'number' end
	-- A function of one argument that names its type alone: the first after the object.
	what = err:match('takes one (%a+) argument') or err:match('takes a (%a+)$')
	if what then return template[1] == 'self' and 2 or 1, what end
	what = err:match("expected a constant in namespace '(%w+)'")
	if what then return tonumber(err:match("bad argument #(%d+)")) or pos, 'constant ' .. what end
	local has, wanted = err:match('Object on stack has type ([%w%.]+) which can not be used as type ([%w%.]+)')
	if has then
		for i, t in pairs(template) do
			if (t == has or (t == 'userdata' and has == 'Rand')) and i ~= pos then return i, wanted end
		end
		if template[1] == 'self' and e.class == has and pos ~= 1 then return 1, wanted end
		return pos, wanted
	end
end

-- Puts an example of that type at the field (a dotted path) of the table argument at q; false when
-- it is there already.
function BS.SetField(template, q, field, what)
	if template[q] == 'self' then return false end
	if type(template[q]) ~= 'table' then template[q] = {} end
	local t, keys = template[q], {}
	for k in field:gmatch('[^%.]+') do table.insert(keys, k) end
	for i = 1, #keys - 1 do
		if type(t[keys[i]]) ~= 'table' then t[keys[i]] = {} end
		t = t[keys[i]]
	end
	if t[keys[#keys]] == what then return false end
	t[keys[#keys]] = what
	return true
end

-- The positions where a function takes a table, as its argument errors named them (a table, or
-- a field of one), by the function's name: the calling contexts give a table there.
BS.tablesAt = {}
function BS.NoteTable(e, q, what, field)
	if not (field or what == 'table' or what == 'nil or table') then return end
	BS.tablesAt[e.name] = BS.tablesAt[e.name] or {}
	BS.tablesAt[e.name][q] = true
end

-- The arguments that get a call with the value at pos past its argument checks, and their count
-- (and true when the last call got past them); nil when the check at pos itself refuses that kind
-- of value. Position 0: examples only.
function BS.Discover(e, pos, state, seed)
	local template = {}
	if e.class or e.module then template[1] = 'self' end
	local n = math.max(pos, (e.attr or template[1]) and 1 or 0)
	for i, v in pairs(seed or {}) do
		if i ~= pos then template[i] = v n = math.max(n, i) end
	end
	for _ = 1, 24 do
		local ok, err = BS.Call(e, template, n, pos, state)
		if ok then return template, n, true end
		-- Too few arguments, of types not named: one more (nil, whose check names its type).
		if err:match('^Invalid number of arguments') and n < 8 then
			n = n + 1
			goto continue
		end
		-- A refusal of anything but a table, without the argument's number: the value's place.
		if pos > 0 and err:find('non%-table value') then BS.NoteTable(e, pos, 'table') end
		local q, what, field = BS.ArgumentError(e, err, template, pos)
		if not q then return template, n end
		BS.NoteTable(e, q, what, field)
		if q == pos then return nil end
		if not BS.Example(what) then return template, n end
		if field then
			if not BS.SetField(template, q, field, what) then return template, n end
		else
			if template[q] == what then return template, n end
			template[q] = what
		end
		n = math.max(n, q)
		::continue::
	end
	return template, n
end

-- The tasks of one function: for each position and seed, the calls with each value there. After
-- such calls, when one of them took its value without an error, the game steps, collects garbage
-- and steps again, and what the function's class or module has that takes no argument is called
-- (a later call would replace what a holder keeps of this one).
function BS.Seeds(e)
	local seeds = { {} }
	for _, seed in ipairs(BS.seeds[e.name] or {}) do table.insert(seeds, seed) end
	return seeds
end
function BS.Sweep(e)
	local last = e.attr and 2 or BS_MAXP
	for pos = 1, last do
		if not (pos == 1 and e.module) then
			for _, seed in ipairs(BS.Seeds(e)) do
				BS.Add(function()
					BS.taken = false
					local template, n = BS.Discover(e, pos, 'Ship.Create', seed)
					if template then
						for _, state in ipairs(BS.bodyStates) do
							BS.Call(e, template, n, pos, state)
						end
					end
					BS.Discover(e, pos, 'foreign system body', seed)
					if BS.taken then BS.SettleNow(e.owner) end
				end)
			end
		end
	end
end

-- The call with no argument (a method: itself only).
function BS.Bare(e, note)
	local template = {}
	local n = 0
	if e.class or e.module then template[1] = 'self' n = 1 end
	return BS.Call(e, template, n, 0, nil, note)
end
