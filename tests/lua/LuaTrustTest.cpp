// Untrusted scripts (mods, the user folder) must not reach protected functions through trusted
// code or through the engine: each route by which a script could hand a protected function to
// someone else to call is tried here from an untrusted file.
#include "filesystem/FileSystem.h"
#include "lua/LuaEvent.h"
#include "lua/LuaGameHooks.h"
#include "lua/LuaManager.h"
#include "lua/LuaObjectBase.h"
#include "lua/LuaSerializer.h"
#include "lua/LuaTimer.h"
#include "lua/LuaUtilLib.h"
#include "lua/LuaUtils.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include "support/LuaTestState.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

	const char *const Blocked = "attempt to access protected method or attribute from untrusted script blocked";

	// The main Lua state over the game's data folder (for the Event module), with a trusted
	// "data" folder and an untrusted "mod" folder of the test in front of it.
	class LuaTrust : public ::testing::Test {
	protected:
		void SetUp() override
		{
			dir.MakeDir("data");
			dir.MakeDir("mod");
			data = std::make_unique<FileSystem::FileSourceFS>(dir / "data", true);
			mod = std::make_unique<FileSystem::FileSourceFS>(dir / "mod", false);
			FileSystem::gameDataFiles.PrependSource(mod.get());
			FileSystem::gameDataFiles.AppendSource(data.get());
			FileSystem::gameDataFiles.AppendSource(&game);
			manager = std::make_unique<LuaManager>(nullptr);
			Lua::manager = manager.get();
			l = manager->GetLuaState();
		}

		void TearDown() override
		{
			LuaEvent::Uninit();
			Lua::manager = nullptr;
			manager.reset();
			FileSystem::gameDataFiles.RemoveSource(&game);
			FileSystem::gameDataFiles.RemoveSource(data.get());
			FileSystem::gameDataFiles.RemoveSource(mod.get());
		}

		// Writes an untrusted (trusted) file and runs it; its one result through tostring.
		std::string RunMod(const std::string &path, const std::string &text) { return RunFile("mod/", path, text); }
		std::string RunData(const std::string &path, const std::string &text) { return RunFile("data/", path, text); }

		std::string RunFile(const std::string &folder, const std::string &path, const std::string &text)
		{
			dir.Write(folder + path, text);
			const int top = lua_gettop(l);
			if (!kx_lua_dofile_path(l, path, 1))
				return "<not run>";
			std::string out = luaL_tolstring(l, -1, nullptr);
			lua_settop(l, top);
			return out;
		}

		bool DebugModeEnabled()
		{
			lua_getfield(l, LUA_REGISTRYINDEX, "debug_enabled");
			const bool enabled = lua_toboolean(l, -1);
			lua_pop(l, 1);
			return enabled;
		}

		// Runs fn in a child process; the child exits 0 when fn returns.
		static TestSupport::ProcessResult InChild(const std::function<int()> &fn)
		{
			return TestSupport::RunInChild(fn, { {}, { { "KESTRIX_NO_MESSAGEBOX", "1" } } });
		}

		TestSupport::TempDir dir;
		std::unique_ptr<FileSystem::FileSourceFS> data;
		std::unique_ptr<FileSystem::FileSourceFS> mod;
		FileSystem::FileSourceFS game { KX_SOURCE_DIR "/data", true };
		std::unique_ptr<LuaManager> manager;
		lua_State *l = nullptr;
	};

	// Every function of io and debug that only trusted code may call, reached in several ways.
	const char *const ProtectedValues = R"(
		return { io.lines, io.read, io.write, debug.getregistry, debug.getupvalue, debug.setupvalue,
			debug.upvalueid, debug.upvaluejoin, debug.getlocal, debug.setlocal, debug.getuservalue,
			debug.setuservalue, debug.getmetatable, debug.setmetatable, debug.sethook, debug.gethook,
			debug.debug, debug.enabledmode, debug.disabledmode,
			_G.io.lines, _G.debug.sethook, rawget(_G, 'debug').getregistry, _ENV.debug.enabledmode,
			_G._G.io.write }
	)";
	constexpr int kProtectedValues = 24;

} // namespace

TEST_F(LuaTrust, UntrustedChunksHoldNoProtectedFunction)
{
	for (const bool trusted : { false, true }) {
		dir.Write(trusted ? "data/values.lua" : "mod/values.lua", ProtectedValues);
		if (trusted)
			FileSystem::gameDataFiles.RemoveSource(mod.get());
		ASSERT_TRUE(kx_lua_dofile_path(l, "values.lua", 1));
		ASSERT_TRUE(lua_istable(l, -1));
		ASSERT_EQ(lua_rawlen(l, -1), size_t(kProtectedValues)) << "every value is there";
		for (int i = 1; i <= kProtectedValues; ++i) {
			lua_rawgeti(l, -1, i);
			EXPECT_TRUE(lua_isfunction(l, -1)) << i;
			// Trusted code keeps the real functions; untrusted code holds stubs that refuse.
			EXPECT_EQ(kx_lua_is_protected(l, -1), trusted) << "value " << i << (trusted ? " of trusted code" : " of untrusted code");
			if (!trusted) {
				lua_pushvalue(l, -1);
				EXPECT_NE(lua_pcall(l, 0, 0, 0), LUA_OK);
				EXPECT_NE(std::string(lua_tostring(l, -1)).find(Blocked), std::string::npos) << i;
				lua_pop(l, 1);
			}
			lua_pop(l, 1);
		}
		lua_pop(l, 1);
	}
	FileSystem::gameDataFiles.PrependSource(mod.get());

	// The environment's metatables lead nowhere: they would reach the real globals.
	EXPECT_EQ(RunMod("meta.lua", "return tostring(getmetatable(_G)) .. ' ' .. tostring(getmetatable(_ENV))"), "false false");
	// A global assigned through _G by an untrusted file stays with untrusted code.
	EXPECT_EQ(RunMod("assign.lua", "_G.pairs = function() return 'hijacked' end return type(pairs({}))"), "string");
	EXPECT_EQ(RunData("uses.lua", "return type(pairs({}))"), "function");
	lua_getglobal(l, "pairs");
	EXPECT_TRUE(lua_iscfunction(l, -1));
	lua_pop(l, 1);
	// Untrusted files still read every other global and their own globals as before.
	EXPECT_EQ(RunMod("reads.lua", "mine = 2 return util.trim('  x ') .. math.floor(2.5) .. mine .. tostring(_G.mine)"), "x22nil");
}

// An untrusted file registers a protected function as an event handler; the trusted Event module
// delivers the event. The stub the file holds refuses, which ends the program like any error in
// a handler; before, the real function ran on the trusted module's behalf.
TEST_F(LuaTrust, ProtectedEventHandlersRefuse)
{
	dir.Write("data/readable.txt", "host file\n");
	const std::string readable = dir / "data/readable.txt";
	const struct {
		const char *what;
		std::string script;
	} cases[] = {
		{ "debug.sethook", "Event.Register('onX', debug.sethook) Event.Queue('onX', function() end, 'c')" },
		{ "debug.enabledmode", "Event.Register('onX', debug.enabledmode) Event.Queue('onX')" },
		{ "io.lines", "Event.Register('onX', io.lines) Event.Queue('onX', '" + readable + "')" },
		{ "debug.getregistry", "Event.Register('onX', debug.getregistry) Event.Queue('onX')" },
	};
	for (const auto &c : cases) {
		const TestSupport::ProcessResult r = InChild([&] {
			LuaEvent::Init();
			RunMod("route.lua", "local Event = require 'Event' " + c.script + " return 1");
			LuaEvent::Emit();
			// Reached only when the handler ran: report what it did.
			if (lua_gethook(l))
				return 3;
			return DebugModeEnabled() ? 4 : 0;
		});
		EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.err;
		EXPECT_NE(r.err.find(Blocked), std::string::npos) << c.what << ": " << r.err;
	}
}

// The message handler of xpcall runs above the frames of the failed function: a trusted library
// function that fails must not lend its trust to an untrusted handler.
TEST_F(LuaTrust, ProtectedMessageHandlersRefuse)
{
	dir.Write("data/libs/failing.lua", "return function() error('trusted failure') end");
	EXPECT_EQ(RunMod("handler.lua", "local fail = require 'failing' "
									"local ok, result = xpcall(fail, debug.getregistry) return type(result)"),
		"string");
	EXPECT_EQ(RunMod("mode.lua", "local fail = require 'failing' return (xpcall(fail, debug.enabledmode))"), "false");
	EXPECT_FALSE(DebugModeEnabled());
}

// The iterators of a read-only table must not call the globals pairs and ipairs, which a script
// can replace: the replacement would receive the table behind the proxy.
TEST_F(LuaTrust, ReadOnlyTablesIterateWithoutTheGlobals)
{
	lua_newtable(l);
	ASSERT_EQ(LuaEval(l, "backing = { 10, 20, 30, a = 'x', b = 'y' } return 1"), "1");
	lua_getglobal(l, "backing");
	kx_lua_readonly_table_proxy(l, -1);
	lua_setglobal(l, "ro");
	lua_pushnil(l);
	lua_setglobal(l, "backing");
	lua_settop(l, 0);
	EXPECT_EQ(LuaEval(l, R"(
		local realPairs, realIpairs = pairs, ipairs
		local leaked = {}
		pairs = function(t) leaked[#leaked + 1] = t return realPairs(t) end
		ipairs = function(t) leaked[#leaked + 1] = t return realIpairs(t) end
		local keys, values = 0, 0
		for k, v in realPairs(ro) do keys = keys + 1 end
		for i, v in realIpairs(ro) do values = values + v end
		for k in realPairs(package.core) do end
		pairs, ipairs = realPairs, realIpairs
		return #leaked, keys, values)"),
		"0 5 60");
}

// The engine calls the queue's "_Emit" and "_Clear" as the module made them; what a script
// assigns to those fields later is never called, least of all a protected function with no Lua
// frame on the stack (which the trust check lets through).
TEST_F(LuaTrust, TheEngineCallsTheQueueFunctionsTheModuleMade)
{
	LuaEvent::Init();
	ASSERT_EQ(RunMod("hijack.lua", R"(
		local Event = require 'Event'
		Event.Register('onX', function() _G.heard = (_G.heard or 0) + 1 end)
		Event._Emit = debug.enabledmode
		Event._Clear = function() _G.hijacked = true end
		return 1)"),
		"1");
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onX");
	LuaEvent::Emit();
	EXPECT_FALSE(DebugModeEnabled());
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onX");
	LuaEvent::Clear();
	LuaEvent::Emit();
	EXPECT_EQ(RunMod("heard.lua", "return tostring(_G.heard) .. ' ' .. tostring(_G.hijacked) .. ' ' .. #require 'Event'"),
		"1 nil 0");
}

// A callback an untrusted script installs runs as untrusted: a protected function it installs is
// the stub, which refuses. Where the engine calls the callback in a protected call the refusal
// ends the program; a finaliser's refusal is logged.
TEST_F(LuaTrust, CallbacksInstalledByUntrustedCodeRunAsUntrusted)
{
	LuaTimer timer;
	LuaSerializer serializer;
	Lua::timer = &timer;
	LuaTimer::Register();
	LuaSerializer::Register();
	LuaGameHooks::Get().isRunning.Fill("test", [] { return true; });
	double now = 10.0;
	LuaGameHooks::Get().getTime.Fill("test", [&now] { return now; });

	const struct {
		const char *what;
		const char *script;
		std::function<void()> trigger;
		int status;
	} cases[] = {
		{ "timer", "require('Timer'):CallAt(11, debug.enabledmode)", [&] {
			 now = 12.0;
			 timer.Tick();
		 },
			1 },
		{ "repeating timer", "require('Timer'):CallEvery(1, debug.enabledmode)", [&] {
			 now = 12.0;
			 timer.Tick();
		 },
			1 },
		{ "serializer save function", "require('Serializer'):Register('m', debug.enabledmode, debug.enabledmode)", [&] {
			 Json root = Json::object();
			 serializer.InitTableRefs();
			 serializer.ToJson(root);
		 },
			1 },
		{ "serializer load function", "require('Serializer'):Register('m', function() return {} end, debug.enabledmode)", [&] {
			 Json root = Json::object();
			 serializer.InitTableRefs();
			 serializer.ToJson(root);
			 serializer.FromJson(root);
		 },
			1 },
		{ "class Serialize", "local C = { class = 'C', Serialize = debug.enabledmode, Unserialize = debug.enabledmode } "
							 "require('Serializer'):RegisterClass('C', C) "
							 "require('Serializer'):Register('m', function() return setmetatable({}, C) end, print)",
			[&] {
				Json root = Json::object();
				serializer.InitTableRefs();
				serializer.ToJson(root);
			},
			1 },
		{ "finaliser", "setmetatable({}, { __gc = debug.enabledmode })", [&] { lua_gc(l, LUA_GCCOLLECT, 0); }, 0 },
	};
	for (const auto &c : cases) {
		const TestSupport::ProcessResult r = InChild([&] {
			RunMod("callback.lua", std::string(c.script) + " return 1");
			c.trigger();
			for (int i = 0; i < 1000; ++i) {
				lua_newtable(l);
				lua_pop(l, 1);
			}
			return DebugModeEnabled() ? 4 : 0;
		});
		EXPECT_EQ(r.exitCode, c.status) << c.what << ": " << r.err;
		EXPECT_NE((r.out + r.err).find(Blocked), std::string::npos) << c.what << ": " << r.out << r.err;
	}
	LuaGameHooks::Get().Clear();
	Lua::timer = nullptr;
}

// A finaliser runs wherever the collector happens to be, often inside engine code: its error is
// logged, the program goes on, and the error surfaces nowhere else.
TEST_F(LuaTrust, FinaliserErrorsAreLoggedAndTheProgramGoesOn)
{
	const struct {
		const char *what;
		const char *script;
		std::function<void(lua_State *)> collect;
	} cases[] = {
		{ "collected by the engine", "setmetatable({}, { __gc = function() error('finaliser failed') end })",
			[](lua_State *l) { lua_gc(l, LUA_GCCOLLECT, 0); } },
		{ "collected in steps", "for i = 1, 200 do setmetatable({}, { __gc = function() error('finaliser failed') end }) end",
			[](lua_State *l) {
				for (int i = 0; i < 100000; ++i) {
					lua_newtable(l);
					lua_pop(l, 1);
				}
			} },
		{ "collected by the script",
			"setmetatable({}, { __gc = function() error('finaliser failed') end }) collectgarbage()",
			[](lua_State *) {} },
		{ "metatable reused", "local mt = { __gc = function() error('finaliser failed') end } setmetatable({}, mt) setmetatable({}, mt)",
			[](lua_State *l) { lua_gc(l, LUA_GCCOLLECT, 0); } },
	};
	for (const auto &c : cases) {
		const TestSupport::ProcessResult r = InChild([&] {
			RunMod("finaliser.lua", std::string(c.script) + " return 1");
			c.collect(l);
			return 0;
		});
		EXPECT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
		EXPECT_NE((r.out + r.err).find("finaliser failed"), std::string::npos) << c.what << ": " << r.out << r.err;
	}
	// The finaliser still runs, with its object.
	EXPECT_EQ(RunMod("runs.lua", "local seen setmetatable({ 7 }, { __gc = function(t) seen = t[1] end }) "
								 "collectgarbage() return seen"),
		"7");
}

// A runaway recursion ends with the error and a traceback; the traceback and the stack dump
// show the ends of the stack, not its hundreds of thousands of levels.
TEST_F(LuaTrust, RunawayRecursionEndsWithTheErrorAndATraceback)
{
	dir.Write("data/recurse.lua", "local function down(n)\n\treturn 1 + down(n + 1)\nend\nreturn down(1)");
	const struct {
		const char *what;
		std::function<void(lua_State *)> run;
	} cases[] = {
		{ "script file", [](lua_State *l) { kx_lua_dofile_path(l, "recurse.lua"); } },
		{ "protected call", [](lua_State *l) {
			 luaL_loadstring(l, "local function down(n)\n\treturn 1 + down(n + 1)\nend\nreturn down");
			 lua_call(l, 0, 1);
			 lua_pushinteger(l, 1);
			 kx_lua_protected_call(l, 1, 0);
		 } },
	};
	for (const auto &c : cases) {
		const TestSupport::ProcessResult r = InChild([&] {
			c.run(l);
			return 0;
		});
		EXPECT_EQ(r.exitCode, 1) << c.what << ": " << r.err.substr(0, 2000);
		for (const char *text : { "stack overflow", "stack traceback:", "\t..." })
			EXPECT_NE(r.err.find(text), std::string::npos) << c.what << ": " << text << ": " << r.err.substr(0, 2000);
		EXPECT_LT(r.err.size(), 20000u) << c.what << ": the traceback is cut";
	}
}

namespace {

	int s_vaultOpened = 0;
	int l_vault_open(lua_State *l)
	{
		++s_vaultOpened;
		lua_pushstring(l, luaL_checkstring(l, 1));
		return 1;
	}

} // namespace

// A module of protected functions (as "FileSystem" is) kept them, real, in its metatable: an
// untrusted file took them from there and let trusted code or the engine call them, which the
// caller check lets through (a trusted library calling a method of a value the file chose, the
// event queue calling a handler). The module's metatable is out of reach, so what the file can
// hold is the refusing stub, whoever calls it.
TEST_F(LuaTrust, ModuleMetatablesHandOutNoProtectedFunction)
{
	static const luaL_Reg vault[] = { { "Open", l_vault_open }, { nullptr, nullptr } };
	luaL_getsubtable(l, LUA_REGISTRYINDEX, "CoreImports");
	LuaObjectBase::CreateObject(nullptr, vault, nullptr, nullptr, true);
	lua_setfield(l, -2, "Vault");
	lua_pop(l, 1);
	s_vaultOpened = 0;

	const struct {
		const char *what;
		const char *script;
		const char *expected;
	} cases[] = {
		{ "the metatable", "return tostring(getmetatable(require 'Vault'))", "false" },
		{ "a new metatable", "return (pcall(setmetatable, require 'Vault', {}))", "false" },
		{ "the raw table", "local V = require 'Vault' return tostring(next(V)) .. tostring(rawget(V, 'Open'))", "nilnil" },
		// A trusted library calls a method of a string: the string library, which any script
		// may extend, supplies it.
		{ "a trusted library", R"(
			local V = require 'Vault'
			local mt = getmetatable(V)
			string.GetMaximumRange = mt and mt.methods and mt.methods.Open or V.Open
			local Hyperdrive = require 'Hyperdrive'
			local class, key = {}, {}
			Hyperdrive.AddShipMethods(class)
			Hyperdrive.Install(key, 'user://made')
			local ok, result = pcall(class.GetHyperspaceRange, key)
			string.GetMaximumRange = nil
			return tostring(ok) .. ' ' .. tostring(result):match('blocked$'))",
			"false blocked" },
		{ "its own call", "local V = require 'Vault' return (select(2, pcall(V.Open, 'x')):match('blocked$'))", "blocked" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(RunMod("vault.lua", c.script), c.expected) << c.what;
	EXPECT_EQ(s_vaultOpened, 0);

	// The event queue delivering to a handler the file registered (an error in a handler ends
	// the program, so in a child).
	const TestSupport::ProcessResult r = InChild([&] {
		LuaEvent::Init();
		RunMod("route.lua", R"(
			local V, Event = require 'Vault', require 'Event'
			local mt = getmetatable(V)
			Event.Register('onX', mt and mt.methods and mt.methods.Open or V.Open)
			Event.Queue('onX', 'user://made')
			return 1)");
		LuaEvent::Emit();
		return s_vaultOpened == 0 ? 0 : 3; // reached only when the handler ran
	});
	EXPECT_EQ(r.exitCode, 1) << r.err;
	EXPECT_NE(r.err.find(Blocked), std::string::npos) << r.err;

	// Trusted code keeps the module's functions.
	EXPECT_EQ(RunData("trusted.lua", "return (require 'Vault').Open('fine')"), "fine");
	EXPECT_EQ(s_vaultOpened, 1);
}
