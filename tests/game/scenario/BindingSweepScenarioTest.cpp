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
// call that refuses an argument with "bad argument #n (<type> expected ...)" (or a field of a table
// argument, too few arguments, a name of an enumeration ...) is made again with an example of that
// type there (BS.examples), until it gets past its argument checks. A position whose own check
// refuses the value (a number expected, say) is done with for that kind of value. A method gets an
// example of its class as itself (a body of the world, the current star system, the system map
// ...): every class the sweep finds has one, but those a test machine cannot make (kNoExample).
// Attribute getters are called as functions with the value as the object: read by indexing, a
// getter's error ends the program by design, and the sweep lists them. For each function the sweep
// counts the calls that got past its own argument checks (that returned); one with none fails it,
// unless it stands in kNeverPast with the error it gives and the reason.
//
// The calling contexts: after a class's value sweep, each of its functions is called with example
// arguments (with a table at each position where it takes one: where its argument errors asked for
// a table, or where a call reads an empty proxy given there) at top level (twice), inside a fresh
// coroutine (where it gives what it gives at top level, or refuses with "<name>: not callable from
// a coroutine", and leaves the main thread's stack as high as it found it; an attribute is read by
// indexing there too), with a finaliser that the collector runs at one of its collection steps
// (its allocations), a call for each step in turn, the first, the second ... as many as the call
// takes (past the first forty, one call with a finaliser at each of its next steps), while the
// world holds bodies no script holds, and with proxies in place of its table arguments whose
// metamethods run script code (a call that reads none of its proxies must give the same error, or
// the same answer, with plain tables there or with none: else it fails the sweep, unless
// kProxyUnread lists it with the reason). A finaliser must run inside the call (a flag it sets, read as the
// call returns) at some step of every function whose second call at top level allocates; those
// that take no step are listed, with the bytes they allocate (none) as the reason. The finalisers
// and metamethods run a battery that changes the world (ships spawned, the ship in hand destroyed
// or given a ship type, an event queued, a timer set), never the player, and bounded; at the second
// step inside a call of a function that lists bodies, it first makes the world's list move (ships
// spawned past its room, and the memory it left taken by text). After each call (of the value
// sweep too) every body of a list it returned is in the world's list, which holds each body once;
// some functions have checks of their own (BS.rows): the world's list as Space.GetBodies gives it
// is the world's as the call found it, Space.GetBodiesNear gives each body once that a search after
// the call finds, and a weapon that GunManager.MountWeapon answers it mounted is on the ship's
// present gun manager.
//
// Two contexts of lifetime follow (sweep/lifetime.lua). (e) A finalised object in the receiver's
// place, then in each object argument's place: one of the class the position takes, which a script
// table given its finaliser before the object was made hands out (Lua runs the finalisers of one
// cycle newest-marked first). The call refuses ("Object is no longer valid" or its argument check),
// fails as with the live example, or answers as with nil there; a class whose examples the engine
// keeps (core objects and components) is listed with the reason the attempt found. Scripts cannot
// run a wrapper's finaliser by hand (its metatable is hidden), so no call runs one so. (f) An error
// raised at the call's allocations: a limiting allocator on the game's state (BS_FailCall)
// counts the allocations of a warm call (made just after the same call, so that what a first call
// makes once is not counted), then fails the first, the second ... up to kFailSteps, and the last,
// in turn (and each one after it until the call ends), each after a warm call of its own, the
// collector stopped so that the failure lands in the call. Each armed call must have its armed
// allocation failed inside it and raise; one that ends before its armed step (made again, up to
// three times) fails the sweep, and a function whose warm call allocates nothing or raises its own
// error before allocating is listed with that reason. A failure that would land inside a protected
// call of the engine (kx_lua_protected_call, whose error ends the program by design) is let
// through, and the function is listed with the step. One more call runs a finaliser that raises
// at the call's first step: the call answers as at top level and the error is logged. After a
// function's cases the world steps, no body of the world has more slots on its deletion signal
// beyond those its registered wrapper accounts for than before (a push that left its deletion
// watch behind), and the ships the calls made are destroyed.
//
// After each class or module, the game steps, collects garbage, steps again, and every function
// that took no argument (a method: none but itself) is called once more: a holder that kept one
// of the dropped values reads it there. Each call is logged (and flushed) before it runs, so that
// a crash names it. Each call returns or raises a Lua error; the program never ends but where the
// game's design ends it (docs/game.md, docs/lua.md: a script error in an engine-driven call, that is
// a timer's function, an event's handler, a UI handler or an attribute getter read by indexing; the
// interface's flag, enumeration or texture arguments of another type; a script file that does not
// load; Log::Fatal and a failed KX_ASSERT), and no call of the sweep's gets there (none installs an
// event handler or timer callback that raises, and getters are called as functions).
//
// The operators (sweep/operators.lua): every metatable of the object system, read from the registry
// ("LuaMetaTypes": the classes, the value types, the property maps; the class tables' own metatables
// and the module objects' too), has each of its fields reached as scripts reach it, through the
// operator that runs it (an index, an assignment, a call, arithmetic, a comparison, a
// concatenation, the length, tostring, pairs) with the type's example as each operand and a value
// of each kind above at the other (numbers, a string, nil, a table, every class's example, the
// bodies out of the world), and "__gc" through the collector (a new example dropped and
// collected), in the calling contexts below; a field no operator reaches fails the sweep. Each
// field counts as a function ("<type>.<field>"). What a call hands back (a result, or an entry of
// a table it returns) that is a C function no entry of the sweep is, or a userdata that is no
// class's object (a property map's iterator state, a saved ImGui stack), is swept as it comes: the
// function called with nothing, with the values it came with and with a value of each kind at its
// first positions; the userdata's metatable as a type's.
//
// The interface (sweep/drawing.lua): the functions of the class "KxGui" and the methods that draw
// into the window being drawn (they say "called outside a UI window" elsewhere) are called from
// the handler the game runs each frame ("game", which the sweep wraps), each call inside a window
// of the sweep's own with the ImGui stacks put back after it, and each protected (a handler's
// error ends the game by design). Their arguments start as numbers at every position (a valid
// flag and enumeration argument, refused with a Lua error by a texture's check) and are replaced
// as the argument errors ask, so that no flag, enumeration or texture argument is given a value of
// another type, which stops the program by design. Every function of the class that pushes or
// begins (its Push* and Begin* functions) is also called without its pop or end, inside a window
// of the sweep's and at the handler's top level: the interface ends what was left open, logs it
// (BS_UiRecoveries reads the log) and the next frame runs the handler again.
//
// The sweep's Lua is in files of its own (tests/game/scenario/sweep: the values, the calling
// contexts, the operators, the drawing, the queue and the report), read from the source folder
// when the child starts.
// The sweep is split into parts (kParts, each a test of its own with a game of its own): a part
// sweeps some of the classes and modules (about as many functions in each part), and calls every
// function that takes no argument afterwards.
// Run some functions alone: KX_SWEEP_ONLY=<names, separated by commas> (e.g. "Space.GetBodiesNear")
// with the child test and the part of their class or module (KX_SWEEP_PART); some of the calling
// contexts alone: KX_SWEEP_CONTEXTS=<letters of b, c, d, e, f> (all of them when unset);
// KX_SWEEP_PART=-1 takes the functions of KX_SWEEP_ONLY from every part. Two copies of the sweep
// that must fail (BindingSweepCopies): KX_SWEEP_FAIL_PAST=1 arms (f)'s last step one past the count,
// KX_SWEEP_BLIND_PROXIES=1 gives (d) empty tables whose reads are not seen.

#include "BindingSweepLifetime.h"
#include "ScenarioInputCallback.h"
#include "ScenarioPilot.h"
#include "ScenarioPlay.h"

#include "game/Game.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "game/LuaInput.h"
#include "core/Log.h"
#include "lua/LuaManager.h"
#include "lua/LuaObjectBase.h"
#include "lua/LuaUtils.h"
#include "support/Process.h"
#include "ui/Instance.h"
#include "support/TempDir.h"
#include "ui/compat/StackRecovery.h"
#include "world/Space.h"

#include "../KxGameChild.h"

#include <gtest/gtest.h>
#include <SDL.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using Scenario::Play;

namespace {

	constexpr int kParts = 10;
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

	// Classes of which a test machine cannot make an object, with the reason: the sweep needs an
	// example object of every other class it finds (BS.examples).
	const std::vector<Excluded> kNoExample = {};

	// Functions that no call of the sweep gets past their own argument checks: their names (a Lua
	// pattern), the error they all give, and the reason. Every other function must return for some
	// call (the sweep counts them).
	struct NeverPast {
		const char *names;
		const char *error;
		const char *reason;
	};
	const std::vector<NeverPast> kNeverPast = {
		{ "^Engine%.Set", "the game's options are the player's",
			"the console is untrusted code, which may not change the game's options" },
		{ "^Engine%.SettingsSet", "the game's options are the player's",
			"the console is untrusted code, which may not change the game's options" },
		{ "^FileSystem%.", "from untrusted script blocked", "protected: the console is untrusted code" },
		{ "^Input%.", "the player's bindings and devices are the player's settings",
			"the console is untrusted code, which may not store the player's bindings or devices" },
		{ "^KxGui%.u?n?setprop$", "Object has no property map", "the interface's object carries no properties" },
		{ "%.__newindex$", "Attempt to set undefined property",
			"an object with no property map and no attribute that takes a value refuses every assignment" },
	};

	// Functions whose proxies in context (d) are not read where the sweep cannot tell why (the call
	// answers otherwise with plain tables there and with none): their names and the reason. Every
	// other call that reads no proxy gives what it gives with plain tables, or with none there.
	const std::vector<Excluded> kProxyUnread = {};

	// The sweep's Lua, in files of its own (tests/game/scenario/sweep), run in turn as the console
	// runs a line: the values and the value sweep of one function, the calling contexts, then the
	// queue of tasks, the report and the start of the sweep. BS_ENTRIES (the functions found, set by
	// the child before the first file), BS_Log (prints a line and flushes), BS_MAXP (kMaxPosition),
	// BS_PART / BS_PARTS, BS_NO_EXAMPLE (the list above, name to reason), BS_NEVER_PAST (the list
	// above), BS_ONLY, BS_CONTEXTS and the helpers below (BS_MainTop, BS_ClassOf, BS_IsA, BS_Class,
	// BS_InputCallback, BS_Clock, BS_WorldRoom, BS_MetaFields, BS_IsCFunction, BS_MetaTypes,
	// BS_FailCall, BS_SlotsBaseline, BS_SlotsCheck, BS_WhyKept, BS_FinaliserErrors,
	// BS_UnheldTextureDraws, BS_UiRecoveries, BS_ImguiDepths) are given by the child.
	const char *const kSweepFiles[] = { "values.lua", "contexts.lua", "lifetime.lua", "operators.lua", "drawing.lua", "queue.lua" };

	std::string SweepPath(const char *file)
	{
		return std::string(KX_SOURCE_DIR) + "/tests/game/scenario/sweep/" + file;
	}

	// The whole text of a file; false when it cannot be read.
	bool ReadFile(const std::string &path, std::string &text)
	{
		std::ifstream in(path, std::ios::binary);
		if (!in)
			return false;
		std::ostringstream all;
		all << in.rdbuf();
		text = all.str();
		return !in.bad();
	}

	// Runs the sweep's tasks of one frame: "wait", "done", or its error.
	const char *kResume = R"(local ok, answer = pcall(BS.Step)
if not ok then return 'the sweep failed: ' .. tostring(answer) end
Game.SetTimeAcceleration('1x')
return answer)";

	int PrintLine(lua_State *l)
	{
		std::printf("%s\n", luaL_checkstring(l, 1));
		std::fflush(stdout);
		return 0;
	}

	// The recovery texts the interface logged (ImGui's stacks a script left open, ended), since the
	// last call: BS_UiRecoveries.
	std::string s_uiRecoveries;

	int UiRecoveries(lua_State *l)
	{
		lua_pushstring(l, s_uiRecoveries.c_str());
		s_uiRecoveries.clear();
		return 1;
	}

	// The depths of ImGui's stacks as a text: those checked at a window's end, and with a true
	// argument the window's layout stacks too (item widths, text wrap positions).
	int ImguiDepths(lua_State *l)
	{
		const ImGuiCompat::StackState s = ImGuiCompat::SaveStackState();
		std::string text;
		for (const int16_t depth : { s.windowStack, s.idStack, s.treeDepth, s.colorStack, s.styleVarStack, s.fontStack,
				 s.focusScopeStack, s.groupStack, s.itemFlagsStack, s.beginPopupStack, s.disabledStack, s.tabBarStack,
				 s.tableStack })
			text += std::to_string(depth) + " ";
		if (lua_toboolean(l, 1))
			text += std::to_string(s.itemWidthStack) + " " + std::to_string(s.textWrapPosStack);
		lua_pushstring(l, text.c_str());
		return 1;
	}

	// Seconds of a steady clock, for the time the contexts take.
	int Clock(lua_State *l)
	{
		lua_pushnumber(l, std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
		return 1;
	}

	// The height of the main thread's stack, whichever thread calls.
	int MainTop(lua_State *l)
	{
		lua_pushinteger(l, lua_gettop(Lua::manager->GetLuaState()));
		return 1;
	}

	// The bodies the world's list takes before it moves (reallocates): 0 with no world.
	int WorldRoom(lua_State *l)
	{
		const Space *space = Kx::game ? Kx::game->GetSpace() : nullptr;
		lua_pushinteger(l, space ? lua_Integer(space->GetBodies().capacity() - space->GetBodies().size()) : 0);
		return 1;
	}

	// [ ] -> [the metatable registered as the class of that name, or nil]
	void PushMetatype(lua_State *l, int name)
	{
		lua_getfield(l, LUA_REGISTRYINDEX, "LuaMetaTypes");
		lua_pushvalue(l, name);
		lua_rawget(l, -2);
		lua_remove(l, -2);
	}

	// The class of an object of the object system: the name its metatable is registered under; nil
	// for any other value (a module's table included). Read raw: no metamethod runs.
	int ClassOf(lua_State *l)
	{
		lua_settop(l, 1);
		if (!lua_getmetatable(l, 1))
			return 0;
		lua_pushliteral(l, "type");
		lua_rawget(l, 2);
		if (lua_type(l, 3) != LUA_TSTRING || lua_rawlen(l, 3) == 0)
			return 0;
		PushMetatype(l, 3);
		if (!lua_rawequal(l, -1, 2))
			return 0;
		lua_pushvalue(l, 3);
		return 1;
	}

	// Whether the value is an object of the class or of a class under it.
	int IsA(lua_State *l)
	{
		luaL_checkstring(l, 2);
		lua_settop(l, 2);
		lua_pushcfunction(l, ClassOf);
		lua_pushvalue(l, 1);
		lua_call(l, 1, 1);
		for (int depth = 0; depth < 32 && lua_isstring(l, -1); ++depth) {
			if (lua_rawequal(l, -1, 2)) {
				lua_pushboolean(l, 1);
				return 1;
			}
			const int name = lua_gettop(l);
			PushMetatype(l, name);
			if (!lua_istable(l, -1))
				break;
			lua_pushliteral(l, "parent");
			lua_rawget(l, -2);
		}
		lua_pushboolean(l, 0);
		return 1;
	}

	// The class table of the class of that name (its constructor and functions).
	int Class(lua_State *l)
	{
		luaL_checkstring(l, 1);
		PushMetatype(l, 1);
		if (!lua_istable(l, -1))
			return luaL_error(l, "no class %s", lua_tostring(l, 1));
		lua_getfield(l, -1, "methods");
		return 1;
	}

	// The draw commands that the interface found, at a render, naming a texture their frame did not
	// hold (ui/FrameTextures.h), since the game started.
	int UnheldTextureDraws(lua_State *l)
	{
		lua_pushinteger(l, Kx::ui ? lua_Integer(Kx::ui->GetNumUnheldTextureDraws()) : 0);
		return 1;
	}

	// An object of the input module's callback class: the first of its table of connections.
	int InputCallback(lua_State *l)
	{
		// The table is pushed on the main thread's stack, which a coroutine's is not.
		if (l != Lua::manager->GetLuaState())
			return luaL_error(l, "BS_InputCallback: not callable from a coroutine");
		return Scenario::FirstInputCallback(l);
	}

	// [ ] -> [the names of the metatable's fields at index that begin with "__", sorted]
	void PushMetaFields(lua_State *l, int mt)
	{
		mt = lua_absindex(l, mt);
		std::vector<std::string> fields;
		lua_pushnil(l);
		while (lua_next(l, mt)) {
			if (lua_type(l, -2) == LUA_TSTRING) {
				const std::string key = lua_tostring(l, -2);
				if (key.compare(0, 2, "__") == 0)
					fields.push_back(key);
			}
			lua_pop(l, 1);
		}
		std::sort(fields.begin(), fields.end());
		lua_createtable(l, int(fields.size()), 0);
		for (size_t i = 0; i < fields.size(); ++i) {
			lua_pushstring(l, fields[i].c_str());
			lua_rawseti(l, -2, int(i + 1));
		}
	}

	// The metatable of any value, read raw (hidden ones too): the names of its fields that begin
	// with "__" and a name of the metatable itself (its address), or nothing without one.
	int MetaFields(lua_State *l)
	{
		lua_settop(l, 1);
		if (!lua_getmetatable(l, 1))
			return 0;
		PushMetaFields(l, 2);
		lua_pushfstring(l, "metatable %p", lua_topointer(l, 2));
		return 2;
	}

	// Whether the value is a C function (a binding, or a function of Lua's libraries).
	int IsCFunction(lua_State *l)
	{
		lua_pushboolean(l, lua_iscfunction(l, 1));
		return 1;
	}

	// Adds { name, fields, table } for the metatable at mt, the operand at operand (0: none).
	void AddMetaType(lua_State *l, int out, const std::string &name, int mt, int operand)
	{
		mt = lua_absindex(l, mt);
		operand = operand ? lua_absindex(l, operand) : 0;
		lua_createtable(l, 0, 3);
		lua_pushstring(l, name.c_str());
		lua_setfield(l, -2, "name");
		PushMetaFields(l, mt);
		lua_setfield(l, -2, "fields");
		if (operand) {
			lua_pushvalue(l, operand);
			lua_setfield(l, -2, "table");
		}
		lua_rawseti(l, out, int(lua_rawlen(l, out) + 1));
	}

	// The table under a string key of the table at index whose metatable is the one at mt (0 when
	// none is): the module a module object's metatable belongs to.
	int FindByMetatable(lua_State *l, int index, int mt)
	{
		index = lua_absindex(l, index);
		mt = lua_absindex(l, mt);
		lua_pushnil(l);
		while (lua_next(l, index)) {
			if (lua_type(l, -2) == LUA_TSTRING && lua_istable(l, -1) && lua_getmetatable(l, -1)) {
				const bool same = lua_rawequal(l, -1, mt);
				lua_pop(l, 1);
				if (same) {
					lua_remove(l, -2);
					return lua_gettop(l);
				}
			}
			lua_pop(l, 1);
		}
		return 0;
	}

	// Every metatable of the object system (registry "LuaMetaTypes": the classes, the value types,
	// the property maps, the module objects), as a list of { name, fields (those beginning with
	// "__"), table }: a class's objects' metatable (name: the class; its example object is the
	// sweep's), a class table's own metatable (name "<class> (class table)", table: the class
	// table) and a module object's (name: the module's, table: the module).
	int MetaTypes(lua_State *l)
	{
		lua_newtable(l);
		const int out = lua_gettop(l);
		lua_getfield(l, LUA_REGISTRYINDEX, "LuaMetaTypes");
		const int metatypes = lua_gettop(l);
		luaL_getsubtable(l, LUA_REGISTRYINDEX, "CoreImports");
		const int imports = lua_gettop(l);
		lua_rawgeti(l, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
		const int globals = lua_gettop(l);
		std::vector<std::string> classes;
		std::vector<lua_Integer> modules;
		lua_pushnil(l);
		while (lua_next(l, metatypes)) {
			if (lua_type(l, -2) == LUA_TSTRING && lua_istable(l, -1))
				classes.push_back(lua_tostring(l, -2));
			else if (lua_type(l, -2) == LUA_TNUMBER && lua_istable(l, -1))
				modules.push_back(lua_tointeger(l, -2));
			lua_pop(l, 1);
		}
		std::sort(classes.begin(), classes.end());
		std::sort(modules.begin(), modules.end());
		for (const std::string &cls : classes) {
			lua_getfield(l, metatypes, cls.c_str());
			const int mt = lua_gettop(l);
			AddMetaType(l, out, cls, mt, 0);
			lua_getfield(l, mt, "methods");
			if (lua_istable(l, -1) && lua_getmetatable(l, -1)) {
				AddMetaType(l, out, cls + " (class table)", -1, -2);
				lua_pop(l, 1);
			}
			lua_settop(l, mt - 1);
		}
		for (lua_Integer id : modules) {
			lua_rawgeti(l, metatypes, id);
			const int mt = lua_gettop(l);
			std::string name;
			int found = FindByMetatable(l, imports, mt);
			if (!found)
				found = FindByMetatable(l, globals, mt);
			if (found) {
				// The module's name: the key it was found under.
				lua_pushnil(l);
				while (lua_next(l, imports)) {
					if (lua_type(l, -2) == LUA_TSTRING && lua_rawequal(l, -1, found))
						name = lua_tostring(l, -2);
					lua_pop(l, 1);
				}
				lua_pushnil(l);
				while (name.empty() && lua_next(l, globals)) {
					if (lua_type(l, -2) == LUA_TSTRING && lua_rawequal(l, -1, found))
						name = lua_tostring(l, -2);
					lua_pop(l, 1);
				}
				if (name.empty())
					name = "module#" + std::to_string(id);
				AddMetaType(l, out, name + " (module)", mt, found);
			}
			lua_settop(l, mt - 1);
		}
		lua_settop(l, out);
		return 1;
	}

	// name -> reason, as a global table.
	void SetList(lua_State *l, const char *global, const std::vector<Excluded> &list)
	{
		lua_newtable(l);
		for (const Excluded &x : list) {
			lua_pushstring(l, x.reason);
			lua_setfield(l, -2, x.name);
		}
		lua_setglobal(l, global);
	}

	bool IsExcluded(const std::string &name)
	{
		return std::any_of(kExcluded.begin(), kExcluded.end(), [&](const Excluded &x) { return name == x.name; });
	}

	// The interface's Lua class: its entries are marked "gui" and swept inside a UI frame only
	// (sweep/drawing.lua), where no flag, enumeration or texture argument is given a value of
	// another type (which stops the program by design). Its methods take no object; its attributes
	// take the class table.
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
		int excludedOut = 0; // the functions left out by name (a set: function -> name)
		int n = 0;
		std::set<const void *> tables;
		std::set<std::string> names;

		// Adds the C functions of the table at index as entries "<owner>.<key>" (the object for
		// methods: class, or the module table at moduleIndex).
		void AddFunctions(int index, const std::string &owner, const char *cls, int moduleIndex, bool attr)
		{
			const bool gui = owner == kInterfaceClass;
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
				if (IsExcluded(name) && excludedOut) {
					lua_getfield(l, index, key.c_str());
					lua_pushstring(l, name.c_str());
					lua_rawset(l, excludedOut);
				}
				if (names.count(name) || IsExcluded(name))
					continue;
				names.insert(name);
				lua_createtable(l, 0, 6);
				lua_pushstring(l, name.c_str());
				lua_setfield(l, -2, "name");
				lua_pushstring(l, key.c_str());
				lua_setfield(l, -2, "key");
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
				if (gui) {
					lua_pushboolean(l, 1);
					lua_setfield(l, -2, "gui");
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
				if (cls == kInterfaceClass) {
					// Its methods take no object; its attributes take the class table.
					lua_getfield(l, -1, "methods");
					AddMetatype(-2, cls, nullptr, lua_gettop(l));
					lua_pop(l, 1);
				} else {
					AddMetatype(-1, cls, cls.c_str(), 0);
				}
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
		lua_newtable(l);
		Finder finder(l, lua_gettop(l) - 1);
		finder.excludedOut = lua_gettop(l);
		finder.Run();
		lua_setglobal(l, "BS_EXCLUDED_FNS");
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
	// A joystick, so that the joystick's class has an object: SDL's virtual device, which the game
	// takes as it takes one plugged in.
	play.Do("a joystick", [&play] {
		play.Check(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, 4, 1) >= 0,
			std::string("a virtual joystick is attached: ") + SDL_GetError());
	});
	// No traffic comes while the sweep runs.
	Scenario::TuneTraffic(play, "no traffic", "T.firstArrival = { 1e9, 1e9 } T.between = { 1e9, 1e9 }");
	play.NewGameFromMenu();
	play.Step("the game has the joystick", [&play] { return play.Lua("return Input.GetJoystickCount()") == "1"; });
	play.Do("the functions", [&play] {
		lua_State *l = Lua::manager->GetLuaState();
		const int found = FindEntries(l);
		play.Check(found > 0, "functions were found");
		for (const auto &[name, fn] : std::vector<std::pair<const char *, lua_CFunction>> { { "BS_Log", PrintLine },
				 { "BS_MainTop", MainTop }, { "BS_ClassOf", ClassOf }, { "BS_IsA", IsA }, { "BS_Class", Class },
				 { "BS_InputCallback", InputCallback }, { "BS_Clock", Clock }, { "BS_WorldRoom", WorldRoom }, { "BS_MetaFields", MetaFields },
				 { "BS_IsCFunction", IsCFunction }, { "BS_MetaTypes", MetaTypes }, { "BS_FailCall", BindingSweepLifetime::FailCall },
				 { "BS_SlotsBaseline", BindingSweepLifetime::SlotsBaseline }, { "BS_SlotsCheck", BindingSweepLifetime::SlotsCheck },
				 { "BS_WhyKept", BindingSweepLifetime::WhyKept },
				 { "BS_FinaliserErrors", BindingSweepLifetime::FinaliserErrors },
				 { "BS_UnheldTextureDraws", UnheldTextureDraws }, { "BS_UiRecoveries", UiRecoveries },
				 { "BS_ImguiDepths", ImguiDepths } }) {
			lua_pushcfunction(l, fn);
			lua_setglobal(l, name);
		}
		BindingSweepLifetime::Install(l);
		Log::GetLog().listeners.connect([](DateTime, Log::Severity, std::string_view text) {
			if (text.find("ImGui error handler cleaned up:") != std::string_view::npos)
				s_uiRecoveries.append(text).append("\n");
		});
		SetList(l, "BS_NO_EXAMPLE", kNoExample);
		SetList(l, "BS_PROXY_UNREAD", kProxyUnread);
		// The copies of the sweep that must fail (BindingSweepCopies): (f) armed one step past the
		// count, (d) with proxies whose reads are not seen.
		for (const auto &[variable, global] : { std::pair { "KX_SWEEP_FAIL_PAST", "BS_FAIL_PAST" },
				 std::pair { "KX_SWEEP_BLIND_PROXIES", "BS_BLIND_PROXIES" } }) {
			const char *value = std::getenv(variable);
			lua_pushboolean(l, value && *value && std::string(value) != "0");
			lua_setglobal(l, global);
		}
		lua_createtable(l, int(kNeverPast.size()), 0);
		for (size_t i = 0; i < kNeverPast.size(); ++i) {
			lua_createtable(l, 0, 3);
			lua_pushstring(l, kNeverPast[i].names);
			lua_setfield(l, -2, "names");
			lua_pushstring(l, kNeverPast[i].error);
			lua_setfield(l, -2, "error");
			lua_pushstring(l, kNeverPast[i].reason);
			lua_setfield(l, -2, "reason");
			lua_rawseti(l, -2, int(i + 1));
		}
		lua_setglobal(l, "BS_NEVER_PAST");
		lua_pushinteger(l, PartFromEnvironment());
		lua_setglobal(l, "BS_PART");
		lua_pushinteger(l, kParts);
		lua_setglobal(l, "BS_PARTS");
		lua_pushinteger(l, kMaxPosition);
		lua_setglobal(l, "BS_MAXP");
		const char *only = std::getenv("KX_SWEEP_ONLY");
		lua_pushstring(l, only ? only : "");
		lua_setglobal(l, "BS_ONLY");
		const char *contexts = std::getenv("KX_SWEEP_CONTEXTS");
		lua_pushstring(l, contexts && *contexts ? contexts : "bcdef");
		lua_setglobal(l, "BS_CONTEXTS");
		for (const char *file : kSweepFiles) {
			const std::string path = SweepPath(file);
			std::string text;
			if (!play.Check(ReadFile(path, text), "the sweep's file " + path + " is read"))
				return;
			const std::string loaded = play.Lua(text + "\nreturn 'ok'");
			if (!play.Check(loaded == "ok", "the sweep's file " + path + " loads: " + loaded))
				return;
		}
	});
	auto answer = std::make_shared<std::string>();
	play.Step(
		"the sweep",
		[&play, answer] {
			*answer = play.Lua(kResume);
			return *answer != "wait";
		},
		[&play, answer] {
			play.Check(*answer == "done", "the sweep ran: " + *answer);
			play.Check(play.Lua("return #BS.failures") == "0", "the sweep found no failure (the lines SWEEP FAILURE)");
		},
		2000000);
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
	for (const char *kind : { "\ncall: ", "\nagain: ", "\nbare: ", "\ntop: ", "\ntop again: ", "\ncoroutine: ",
			 "\ncoroutine read: ", "\nfinalisers: ", "\nproxies: ", "\nprobe: ", "\nfinalised: ", "\nallocations: ",
			 "\nallocation failure: ", "\nraising finaliser: ", "\nproxies unread, with plain tables: ",
			 "\nproxies unread, with none: " }) {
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
	// The child's counts and lists, for the log of the run.
	const auto line = [&r](size_t at) { return r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1); };
	for (const char *summary : { "\ncontexts: ", "\nwith finalisers: ", "\nwith a finalised object: ", "\nwith an allocation failing: ",
			 "\nsweep finished: " })
		if (const size_t at = r.out.rfind(summary); at != std::string::npos)
			std::printf("part %d: %s\n", GetParam(), line(at).c_str());
	for (const char *listed : { "\nno finalised object: ", "\nallocation failure inside a protected call",
			 "\nno allocation to fail: " })
		for (size_t at = r.out.find(listed); at != std::string::npos; at = r.out.find(listed, at + 1))
			std::printf("part %d: %s\n", GetParam(), line(at).c_str());
	// What the sweep found: a function, the context and the mismatch, a line each.
	std::string failures;
	for (size_t at = r.out.find("SWEEP FAILURE: "); at != std::string::npos; at = r.out.find("SWEEP FAILURE: ", at + 1))
		failures += r.out.substr(at, r.out.find('\n', at) - at) + "\n";
	EXPECT_EQ(failures, "");
	// The enumeration reaches the classes and modules the sweep is about.
	for (const char *name : { "Space.GetBodiesNear", "SpaceStation.RequestDockingClearance", "SystemView.SetSelectedObject",
			 "Ship.AIKill", "Body.DistanceTo", "SystemBody.parent" })
		EXPECT_NE(r.out.find(std::string("bare: ") + name + "("), std::string::npos) << name;
	// Every part applies the operators of some of the object system's metatables.
	EXPECT_NE(r.out.find("\noperators: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Parts, BindingSweep, testing::Range(0, kParts));

// The sweep's checks of what two of its contexts arrange, shown to fail when the arrangement is
// missed: a copy of the sweep that arms (f)'s last step one past the count finds the call ended
// before it, and one whose proxies in (d) are read unseen (an empty table, as a binding that reads
// its tables raw sees it) finds a call that read no proxy and answers otherwise with plain tables
// and with none there. Each runs one function in every part's place (KX_SWEEP_PART=-1) with the
// one context; the same run without the switch passes.
struct SweepCopy {
	const char *function;
	const char *context;
	const char *variable;
	const char *failure; // the text of the line SWEEP FAILURE the copy must give
};

void PrintTo(const SweepCopy &copy, std::ostream *out)
{
	*out << copy.function << " in (" << copy.context << ") with " << copy.variable;
}

class BindingSweepCopies : public testing::TestWithParam<SweepCopy> {
};

TEST_P(BindingSweepCopies, FailWhereTheArrangementIsMissed)
{
	const SweepCopy &copy = GetParam();
	const auto run = [&copy](bool switched) {
		TestSupport::TempDir home;
		return KxGameChild::RunChild("ScenarioChild", "DISABLED_BindingSweep", home.Path(),
			{ { "KX_SWEEP_PART", "-1" }, { "KX_SWEEP_ONLY", copy.function }, { "KX_SWEEP_CONTEXTS", copy.context },
				{ copy.variable, switched ? "1" : "0" } });
	};
	const auto failures = [](const std::string &out) {
		std::string lines;
		for (size_t at = out.find("SWEEP FAILURE: "); at != std::string::npos; at = out.find("SWEEP FAILURE: ", at + 1))
			lines += out.substr(at, out.find('\n', at) - at) + "\n";
		return lines;
	};
	const TestSupport::ProcessResult plain = run(false);
	const std::string plainAll = plain.out + plain.err;
	EXPECT_EQ(plain.exitCode, 0) << plainAll.substr(plainAll.size() > 20000 ? plainAll.size() - 20000 : 0);
	EXPECT_NE(plain.out.find("scenario finished: 0 failures"), std::string::npos)
		<< plainAll.substr(plainAll.size() > 20000 ? plainAll.size() - 20000 : 0);
	EXPECT_EQ(failures(plain.out), "");

	const TestSupport::ProcessResult copied = run(true);
	const std::string all = copied.out + copied.err;
	// The copy ran to the end of the sweep and failed it there, on its own lines.
	EXPECT_NE(copied.out.find("sweep finished: "), std::string::npos) << all.substr(all.size() > 20000 ? all.size() - 20000 : 0);
	EXPECT_NE(copied.out.find("scenario finished: "), std::string::npos);
	EXPECT_EQ(copied.out.find("scenario finished: 0 failures"), std::string::npos);
	const std::string lines = failures(copied.out);
	EXPECT_NE(lines.find(std::string("SWEEP FAILURE: (") + copy.context + ") " + copy.function + "("), std::string::npos) << lines;
	EXPECT_NE(lines.find(copy.failure), std::string::npos) << lines;
	// Nothing else failed in the copy.
	for (size_t at = 0; (at = lines.find("SWEEP FAILURE: ", at)) != std::string::npos; ++at)
		EXPECT_NE(lines.substr(at, lines.find('\n', at) - at).find(copy.failure), std::string::npos) << lines;
}

INSTANTIATE_TEST_SUITE_P(Copies, BindingSweepCopies,
	testing::Values(SweepCopy { "Space.GetBodies", "f", "KX_SWEEP_FAIL_PAST", "ended before its armed step" },
		SweepCopy { "GunManager.MountWeapon", "d", "KX_SWEEP_BLIND_PROXIES", "no proxy was read" }),
	[](const testing::TestParamInfo<SweepCopy> &info) { return std::string(info.param.context) == "f" ? "ArmedPastTheCount" : "ProxiesReadUnseen"; });
