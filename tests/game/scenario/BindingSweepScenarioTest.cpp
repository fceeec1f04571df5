// Every binding, called with a body that is out of the world: one table, generated when the game runs.
// The functions are found in the running game's Lua state (every class and module object the
// object system registered, the modules published under "CoreImports" and the tables of globals),
// so that one added later joins the sweep by itself. Each C function (a binding; the game's own
// script functions call the bindings) is called, through a line run as the console runs one, in
// each argument position up to kMaxPosition, with a value there in each state out of the world that
// a script can hold, made afresh for each call and dropped at once:
//   a ship made by Ship.Create and never added,
//   a ship in its departure cloud (gone through hyperspace), a ship in its arrival cloud,
//   a body destroyed while its handle is held,
//   a system body of a star system that is not shown.
// The other arguments come from a table of example values by the type the binding asks for: a
// call that refuses an argument with "bad argument #n (<type> expected ...)" is made again with an
// example of that type there (kExamples), until it gets past its argument checks. A position whose
// own check refuses the value (a number expected, say) is done with for that kind of value. A
// method gets an example of its class as itself (a body of the world, the current star system,
// the system map ...). Attribute getters are called as functions with the value as the object:
// read by indexing, a getter's error ends the program by design, and the sweep lists them.
//
// After each class or module, the game steps, collects garbage, steps again, and every function
// that took no argument (a method: none but itself) is called once more: a holder that kept one
// of the dropped values reads it there. Each call is logged (and flushed) before it runs, so that
// a crash names it. Each call returns or raises a Lua error; the program never ends but where the
// game's design ends it, and no call of the sweep's gets there (none installs an event handler or
// timer callback that raises).
//
// The sweep is split into parts (kParts, each a test of its own with a game of its own): a part
// sweeps some of the classes and modules (about as many functions in each part), and calls every
// function that takes no argument afterwards.
// Run some functions alone: KX_SWEEP_ONLY=<names, separated by commas> (e.g. "Space.GetBodiesNear")
// with the child test and the part of their class or module (KX_SWEEP_PART).

#include "ScenarioPilot.h"
#include "ScenarioPlay.h"

#include "game/Kx.h"
#include "game/KxApp.h"
#include "lua/LuaManager.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include "../KxGameChild.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using Scenario::Play;

namespace {

	constexpr int kParts = 6;
	constexpr int kMaxPosition = 5;

	// Left out by name, with the reason: what ends the game, replaces the world, quits or writes
	// the player's files.
	struct Excluded {
		const char *name;
		const char *reason;
	};
	const std::vector<Excluded> kExcluded = {
		{ "Game.EndGame", "ends the game" },
		{ "Game.StartGame", "replaces the world (a new game)" },
		{ "Game.LoadGame", "replaces the world (a saved game)" },
		{ "Game.SaveGame", "writes the player's saves" },
		{ "Game.DeleteSave", "deletes the player's saves" },
		{ "Game.SetConfigBool", "writes the player's configuration (config.ini)" },
		{ "Game.SetConfigInt", "writes the player's configuration (config.ini)" },
		{ "Game.SetConfigFloat", "writes the player's configuration (config.ini)" },
		{ "Game.SetConfigString", "writes the player's configuration (config.ini)" },
		{ "Engine.Quit", "quits the program" },
		{ "Engine.SaveSettings", "writes the player's options (config.ini)" },
		{ "Engine.OpenBrowseUserFolder", "starts the desktop's file browser on the player's folder" },
		{ "StarSystem.ExportToLua", "writes files into the player's folder" },
		{ "FileSystem.MakeDirectory", "makes folders in the player's folder" },
	};

	// The sweep's Lua, run as the console runs a line. BS_ENTRIES (the functions found, set by the
	// child before the first chunk), BS_Log (prints a line and flushes), BS_MAXP (kMaxPosition) and
	// BS_PART / BS_PARTS are given by the child.
	const char *kSweep = R"(
_G.BS = { calls = 0, departures = {}, destroyed = {} }

-- A ship of the world near the player, labelled for the sweep.
function BS.Spawn()
	local s = Space.SpawnShipNear('kestrel', Game.player, 30, 40)
	s:SetLabel('BS-SHIP')
	return s
end
function BS.InWorld(b)
	return b ~= nil and b:exists() and b:GetFlightState() ~= 'HYPERSPACE'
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

-- Example values by the type a binding names in its argument error ("<type> expected"), and the
-- objects of methods by class. A type with none ends the search for that call's arguments.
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
	SystemPath = function() return Game.system.path end,
	StarSystem = function() return Game.system end,
	SystemBody = BS.CurrentSystemBody,
	Faction = function() return Game.system.faction end,
	Vector3 = function() return Vector3(1, 1, 1) end,
	Vector2 = function() return Vector2(1, 1) end,
	Color = function() return Color(1, 1, 1) end,
	Rand = function() return Rand.New(1) end,
	GunManager = function() return BS.WorldShip():GetComponent('GunManager') end,
	SystemView = function() return Game.systemView end,
	SectorView = function() return Game.sectorView end,
	-- No example: the player (a call would turn the world on the player, whose death ends the game).
	zero = function() return 0 end,
	two = function() return 2 end,
}

-- Arguments that choose what a function does with the value, beside those its errors ask for: the
-- calls of these functions are made with each of these too (position = example's name).
BS.seeds = {
	-- type 1 (a body), as a system body (base 0), a plain body (1) or a ship (2)
	['SystemView.SetSelectedObject'] = { { [2] = 'number', [3] = 'zero' }, { [2] = 'number', [3] = 'two' } },
	-- group 0, the one every gun starts in
	['GunManager.SetGroupTarget'] = { { [2] = 'zero' } },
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
			args[i] = BS.examples[template[i]]()
			shown[i] = BS.Describe(args[i])
		else
			shown[i] = 'nil'
		end
	end
	BS.calls = BS.calls + 1
	BS_Log((note or 'call') .. ': ' .. e.name .. '(' .. table.concat(shown, ', ') .. ')')
	local ok, err = pcall(e.fn, table.unpack(args, 1, n))
	args = nil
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

-- The position and the type an argument error names; for an object of another class, the
-- position holding that class's example ('self' included).
function BS.ArgumentError(e, err, template, pos)
	local q, what = err:match("bad argument #(%d+) to '[^']*' %((.-) expected")
	if q then return tonumber(q), what end
	q = err:match("bad argument #(%d+) to '[^']*' %(must be a whole number")
	if q then return tonumber(q), 'number' end
	local has, wanted = err:match('Object on stack has type (%w+) which can not be used as type (%w+)')
	if has then
		for i, t in pairs(template) do
			if t == has and i ~= pos then return i, wanted end
		end
		if template[1] == 'self' and e.class == has and pos ~= 1 then return 1, wanted end
		return pos, wanted
	end
end

-- The arguments that get a call with the value at pos past its argument checks; nil when the check
-- at pos itself refuses that kind of value.
function BS.Discover(e, pos, state, seed)
	local template = {}
	if e.class or e.module then template[1] = 'self' end
	local n = math.max(pos, e.attr and 1 or 0)
	for i, v in pairs(seed or {}) do
		if i ~= pos then template[i] = v n = math.max(n, i) end
	end
	for _ = 1, 8 do
		local ok, err = BS.Call(e, template, n, pos, state)
		if ok then return template end
		local q, what = BS.ArgumentError(e, err, template, pos)
		if not q then return template end
		if q == pos then return nil end
		if not BS.examples[what] or template[q] == what then return template end
		template[q] = what
		n = math.max(n, q)
	end
	return template
end

-- The tasks of one function: for each position and seed, the calls with each value there. After
-- such calls, when one of them took its value without an error, the game steps, collects garbage
-- and steps again, and what the function's class or module has that takes no argument is called
-- (a later call would replace what a holder keeps of this one).
function BS.Sweep(e)
	local last = e.attr and 2 or BS_MAXP
	local seeds = { {} }
	for _, seed in ipairs(BS.seeds[e.name] or {}) do table.insert(seeds, seed) end
	for pos = 1, last do
		if not (pos == 1 and e.module) then
			for _, seed in ipairs(seeds) do
				BS.Add(function()
					BS.taken = false
					local template = BS.Discover(e, pos, 'Ship.Create', seed)
					if template then
						local n = pos
						for i in pairs(template) do n = math.max(n, i) end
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

-- The sweep is a queue of tasks, run once a frame from the first until one answers "wait" (run
-- again next frame) or "frame" (done; the next one next frame). Lua's coroutines are not used: the
-- bindings push their results on the main thread's stack.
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

function BS.Main()
	BS.FindForeignPath()
	if not BS.foreignPath then error('no star system to take a system body from') end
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
			if BS.Bare(e, 'bare') then table.insert(bare, e) end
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
	for _, owner in ipairs(order) do
		if part[owner] == BS_PART then
			BS.Add(function() BS_Log('group: ' .. owner) end)
			for _, e in ipairs(groups[owner]) do
				if BS_ONLY == '' or (',' .. BS_ONLY .. ','):find(',' .. e.name .. ',', 1, true) then
					BS.Add(BS.FillPools)
					BS.Sweep(e)
					BS.Frames(1)
				end
			end
			BS.Settle()
			BS.Add(function() for _, e in ipairs(bare) do BS.Bare(e, 'again') end end)
			BS.Settle()
		end
	end
	BS.Add(function() BS_Log('sweep finished: ' .. BS.calls .. ' calls') end)
end

BS.Main()
)";

	// Runs the sweep's tasks of one frame: "wait", "done", or its error.
	const char *kResume = R"(local ok, answer = pcall(BS.Step)
if not ok then return 'the sweep failed: ' .. tostring(answer) end
Game.SetTimeAcceleration('1x')
return answer)";

	int Log(lua_State *l)
	{
		std::printf("%s\n", luaL_checkstring(l, 1));
		std::fflush(stdout);
		return 0;
	}

	bool IsExcluded(const std::string &name)
	{
		return std::any_of(kExcluded.begin(), kExcluded.end(), [&](const Excluded &x) { return name == x.name; });
	}

	// The interface's Lua class (its methods, attributes and the module published under its name)
	// stops the program by design for a flag, enumeration or texture argument of another type, and
	// for two bodies its ordering cannot compare: it is left out (it keeps no body).
	const char *kInterfaceClass = "KxGui";

	// The standard libraries and base functions: no bindings of this game.
	bool IsStandardGlobal(const std::string &name)
	{
		static const std::set<std::string> names = { "string", "table", "math", "io", "os", "debug", "coroutine",
			"package", "bit32", "_G", "utf8" };
		return names.count(name) > 0;
	}

	struct Finder {
		Finder(lua_State *state, int table) :
			l(state),
			out(table)
		{
		}
		lua_State *l;
		int out; // the entries' table
		int n = 0;
		std::set<const void *> tables;
		std::set<std::string> names;

		// Adds the C functions of the table at index as entries "<owner>.<key>" (the object for
		// methods: class, or the module table at moduleIndex).
		void AddFunctions(int index, const std::string &owner, const char *cls, int moduleIndex, bool attr)
		{
			if (owner == kInterfaceClass)
				return;
			index = lua_absindex(l, index);
			std::vector<std::string> keys;
			lua_pushnil(l);
			while (lua_next(l, index)) {
				if (lua_type(l, -2) == LUA_TSTRING && lua_iscfunction(l, -1)) {
					const std::string key = lua_tostring(l, -2);
					if (key.compare(0, 2, "__") != 0)
						keys.push_back(key);
				}
				lua_pop(l, 1);
			}
			std::sort(keys.begin(), keys.end());
			for (const std::string &key : keys) {
				const std::string name = owner + "." + key;
				if (names.count(name) || IsExcluded(name))
					continue;
				names.insert(name);
				lua_createtable(l, 0, 6);
				lua_pushstring(l, name.c_str());
				lua_setfield(l, -2, "name");
				lua_pushstring(l, owner.c_str());
				lua_setfield(l, -2, "owner");
				lua_getfield(l, index, key.c_str());
				lua_setfield(l, -2, "fn");
				if (cls) {
					lua_pushstring(l, cls);
					lua_setfield(l, -2, "class");
				}
				if (moduleIndex) {
					lua_pushvalue(l, moduleIndex);
					lua_setfield(l, -2, "module");
				}
				if (attr) {
					lua_pushboolean(l, 1);
					lua_setfield(l, -2, "attr");
				}
				lua_rawseti(l, out, ++n);
			}
		}

		// A class's or module object's metatable at index: its methods and attributes.
		void AddMetatype(int mt, const std::string &owner, const char *cls, int moduleIndex)
		{
			mt = lua_absindex(l, mt);
			lua_getfield(l, mt, "methods");
			if (lua_istable(l, -1)) {
				tables.insert(lua_topointer(l, -1));
				// A module's functions take no object; a class's methods take theirs first.
				AddFunctions(-1, owner, cls, 0, false);
			}
			lua_pop(l, 1);
			lua_getfield(l, mt, "attrs");
			if (lua_istable(l, -1))
				AddFunctions(-1, owner, cls, moduleIndex, true);
			lua_pop(l, 1);
		}

		// A module table (a module object, or a plain table of functions) under that name.
		void AddModule(int index, const std::string &name)
		{
			index = lua_absindex(l, index);
			if (tables.count(lua_topointer(l, index)))
				return;
			tables.insert(lua_topointer(l, index));
			if (lua_getmetatable(l, index)) {
				lua_getfield(l, -1, "methods");
				const bool metatype = lua_istable(l, -1);
				lua_pop(l, 1);
				if (metatype) {
					tables.insert(lua_topointer(l, -1));
					AddMetatype(-1, name, nullptr, index);
				}
				lua_pop(l, 1);
			}
			AddFunctions(index, name, nullptr, 0, false);
		}

		void Run()
		{
			// The classes (and module objects) of the object system, by their metatables.
			lua_getfield(l, LUA_REGISTRYINDEX, "LuaMetaTypes");
			const int metatypes = lua_gettop(l);
			std::vector<std::string> classes;
			lua_pushnil(l);
			while (lua_next(l, metatypes)) {
				if (lua_type(l, -2) == LUA_TSTRING && lua_istable(l, -1))
					classes.push_back(lua_tostring(l, -2));
				lua_pop(l, 1);
			}
			std::sort(classes.begin(), classes.end());
			// The modules published for require, by name, before the classes (whose tables some are).
			luaL_getsubtable(l, LUA_REGISTRYINDEX, "CoreImports");
			const int imports = lua_gettop(l);
			std::vector<std::string> modules;
			lua_pushnil(l);
			while (lua_next(l, imports)) {
				if (lua_type(l, -2) == LUA_TSTRING && lua_istable(l, -1))
					modules.push_back(lua_tostring(l, -2));
				lua_pop(l, 1);
			}
			std::sort(modules.begin(), modules.end());
			// Class tables are their classes' method tables: those go with the classes.
			std::set<const void *> classTables;
			for (const std::string &cls : classes) {
				lua_getfield(l, metatypes, cls.c_str());
				lua_getfield(l, -1, "methods");
				classTables.insert(lua_topointer(l, -1));
				lua_pop(l, 2);
			}
			for (const std::string &cls : classes) {
				lua_getfield(l, metatypes, cls.c_str());
				lua_getfield(l, -1, "type");
				const std::string type = lua_isstring(l, -1) ? lua_tostring(l, -1) : cls;
				lua_pop(l, 1);
				tables.insert(lua_topointer(l, -1));
				AddMetatype(-1, cls, cls.c_str(), 0);
				lua_pop(l, 1);
			}
			for (const std::string &name : modules) {
				lua_getfield(l, imports, name.c_str());
				if (!classTables.count(lua_topointer(l, -1)))
					AddModule(-1, name);
				lua_pop(l, 1);
			}
			// Module objects that no name was published for.
			lua_pushnil(l);
			while (lua_next(l, metatypes)) {
				if (lua_type(l, -2) == LUA_TNUMBER && lua_istable(l, -1) && !tables.count(lua_topointer(l, -1))) {
					tables.insert(lua_topointer(l, -1));
					AddMetatype(-1, "module#" + std::to_string(lua_tointeger(l, -2)), nullptr, 0);
				}
				lua_pop(l, 1);
			}
			// Tables of globals (util, fixed, the value types' constructors ...).
			lua_rawgeti(l, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
			const int globals = lua_gettop(l);
			std::vector<std::string> names;
			lua_pushnil(l);
			while (lua_next(l, globals)) {
				if (lua_type(l, -2) == LUA_TSTRING && lua_istable(l, -1) && !IsStandardGlobal(lua_tostring(l, -2)))
					names.push_back(lua_tostring(l, -2));
				lua_pop(l, 1);
			}
			std::sort(names.begin(), names.end());
			for (const std::string &name : names) {
				lua_getfield(l, globals, name.c_str());
				if (!classTables.count(lua_topointer(l, -1)))
					AddModule(-1, name);
				lua_pop(l, 1);
			}
			lua_pop(l, 3);
		}
	};

	// BS_ENTRIES: every function found, in order of owner and name.
	int FindEntries(lua_State *l)
	{
		lua_newtable(l);
		Finder finder(l, lua_gettop(l));
		finder.Run();
		std::printf("functions found: %d\n", finder.n);
		std::fflush(stdout);
		lua_setglobal(l, "BS_ENTRIES");
		return finder.n;
	}

	int PartFromEnvironment()
	{
		const char *part = std::getenv("KX_SWEEP_PART");
		return part && *part ? std::atoi(part) : 0;
	}

} // namespace

TEST(ScenarioChild, DISABLED_BindingSweep)
{
	Play play("BindingSweep");
	play.Step(
		"main menu", [] { return Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle()); }, {}, 3000);
	// No traffic comes while the sweep runs.
	Scenario::TuneTraffic(play, "no traffic", "T.firstArrival = { 1e9, 1e9 } T.between = { 1e9, 1e9 }");
	play.NewGameFromMenu();
	play.Do("the functions", [&play] {
		lua_State *l = Lua::manager->GetLuaState();
		const int found = FindEntries(l);
		play.Check(found > 0, "functions were found");
		lua_pushcfunction(l, Log);
		lua_setglobal(l, "BS_Log");
		lua_pushinteger(l, PartFromEnvironment());
		lua_setglobal(l, "BS_PART");
		lua_pushinteger(l, kParts);
		lua_setglobal(l, "BS_PARTS");
		lua_pushinteger(l, kMaxPosition);
		lua_setglobal(l, "BS_MAXP");
		const char *only = std::getenv("KX_SWEEP_ONLY");
		lua_pushstring(l, only ? only : "");
		lua_setglobal(l, "BS_ONLY");
		const std::string loaded = play.Lua(std::string(kSweep) + " return 'ok'");
		play.Check(loaded == "ok", "the sweep loads: " + loaded);
	});
	auto answer = std::make_shared<std::string>();
	play.Step(
		"the sweep",
		[&play, answer] {
			*answer = play.Lua(kResume);
			return *answer != "wait";
		},
		[&play, answer] { play.Check(*answer == "done", "the sweep ran: " + *answer); }, 2000000);
	play.Run();
}

class BindingSweep : public testing::TestWithParam<int> {
};

// The parent: the part ran to its end, with functions of each kind among its calls.
TEST_P(BindingSweep, EveryFunctionTakesABodyOutOfTheWorld)
{
	TestSupport::TempDir home;
	const TestSupport::ProcessResult r = KxGameChild::RunChild("ScenarioChild", "DISABLED_BindingSweep", home.Path(),
		{ { "KX_SWEEP_PART", std::to_string(GetParam()) } });
	const std::string all = r.out + r.err;
	// The last call logged is the one that ended the run, when it did not finish.
	size_t last = std::string::npos;
	for (const char *kind : { "\ncall: ", "\nagain: ", "\nbare: " }) {
		const size_t at = r.out.rfind(kind);
		if (at != std::string::npos && (last == std::string::npos || at > last))
			last = at;
	}
	const std::string lastCall = last == std::string::npos ? "" : r.out.substr(last + 1, r.out.find('\n', last + 1) - last - 1);
	EXPECT_EQ(r.exitCode, 0) << "last call: " << lastCall << "\n"
							 << all.substr(all.size() > 20000 ? all.size() - 20000 : 0);
	EXPECT_NE(r.out.find("sweep finished: "), std::string::npos) << "last call: " << lastCall << "\n"
																 << all.substr(all.size() > 20000 ? all.size() - 20000 : 0);
	EXPECT_NE(r.out.find("scenario finished: 0 failures"), std::string::npos) << "last call: " << lastCall << "\n"
																			  << all.substr(all.size() > 20000 ? all.size() - 20000 : 0);
	// The enumeration reaches the classes and modules the sweep is about.
	for (const char *name : { "Space.GetBodiesNear", "SpaceStation.RequestDockingClearance", "SystemView.SetSelectedObject",
			 "Ship.AIKill", "Body.DistanceTo", "SystemBody.parent" })
		EXPECT_NE(r.out.find(std::string("bare: ") + name + "("), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Parts, BindingSweep, testing::Range(0, kParts));
