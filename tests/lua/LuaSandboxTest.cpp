/*
 * Runs small Lua scripts through a sandboxed state and checks what they may reach, how their
 * errors surface and what the state's owner reports. Most tests write a script with Data (the
 * trusted game data) or Mod (an untrusted source placed in front of it), run it by path with Run
 * and compare the text it returns. Both share one file namespace, so a mod file hides a data file
 * of the same path until the mod source is removed. Tests of fatal errors work in a child process,
 * since there the expected outcome is the end of the program.
 */
#include "support/LuaTestState.h"

#include "core/Job.h"
#include "core/SyncJobQueue.h"
#include "lua/LuaManager.h"
#include "support/LogCapture.h"
#include "support/MetatableSurvey.h"
#include "support/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <functional>

namespace {

	// Lists, as one text, the sandbox facts that do not hold in the state the script runs in.
	const char *const GlobalsCheck = R"(
		local wrong = {}
		local function expect(cond, what) if not cond then wrong[#wrong + 1] = what end end
		for _, name in ipairs { 'dofile', 'loadfile', 'load', 'loadstring', 'os' } do
			expect(_G[name] == nil, name)
		end
		for _, name in ipairs { 'popen', 'input', 'output', 'tmpfile', 'stdout', 'stderr', 'open' } do
			expect(io[name] == nil, 'io.' .. name)
		end
		expect(math.random == nil and math.randomseed == nil, 'math.random')
		expect(math.deg2rad == math.rad and math.rad2deg == math.deg, 'math.deg2rad')
		for _, name in ipairs { 'print', 'logWarning', 'logVerbose', 'require', 'import', 'tostring', 'pairs' } do
			expect(type(_G[name]) == 'function', name)
		end
		for _, name in ipairs { 'util', 'package', 'coroutine', 'table', 'string', 'bit32', 'math', 'debug', 'io' } do
			expect(type(_G[name]) == 'table', name)
		end
		expect(type(package.core) == 'userdata', 'package.core')
		expect(type(debug.traceback) == 'function' and type(debug.dumpstack) == 'function', 'debug.traceback')
		expect(debug.makenull() ~= nil and type(debug.makenull()) == 'userdata', 'debug.makenull')
		return #wrong == 0 and 'ok' or table.concat(wrong, ' ')
	)";

	// Each escape is tried with pcall; the script returns ok or the error text.
	const char *const Escapes[] = {
		"io.lines('/etc/hostname')",
		"io.read('*l')",
		"io.write('')",
		"debug.getregistry()",
		"debug.getupvalue(print, 1)",
		"debug.setupvalue(function() end, 1, 1)",
		"debug.upvalueid(function() end, 1)",
		"debug.getuservalue(package.core)",
		"debug.setuservalue(package.core, {})",
		"debug.getmetatable(package.core)",
		"debug.setmetatable(1, {})",
		"debug.getlocal(1, 1)",
		"debug.sethook(print, 'c')",
		"debug.gethook()",
		"debug.enabledmode()",
		"coroutine.wrap(debug.getregistry)()",
		"coroutine.wrap(function() return debug.getregistry() end)()",
	};

	// The call sits inside a closure so that looking up its fields is covered by pcall as well. A
	// function that is simply absent then returns "attempt to call a nil value", which the tests
	// can tell from a refusal.
	std::string EscapeScript(const std::string &call)
	{
		return "local ok, err = pcall(function() return " + call + " end)\n"
																   "return ok and 'ok' or tostring(err)";
	}

	// Searched for as a part of the error text, so a position or function name around it does no
	// harm, while a call that failed for some other reason does not match.
	const char *const Blocked = "attempt to access protected method or attribute from untrusted script blocked";

} // namespace

// GoogleTest builds a new fixture object for each test, so a test may remove the mod source or
// change globals through l without restoring them on that object.
class LuaSandbox : public LuaTestState {};

TEST_F(LuaSandbox, TrustedAndUntrustedFilesSeeTheTrimmedLibraries)
{
	// One script serves both sources, because trimming the libraries does not depend on trust;
	// only calls to protected functions do. On failure the result names the facts that did not
	// hold.
	Data("check.lua", GlobalsCheck);
	Mod("modcheck.lua", GlobalsCheck);
	EXPECT_EQ(Run("check.lua"), "ok");
	EXPECT_EQ(Run("modcheck.lua"), "ok");
}

TEST_F(LuaSandbox, EveryEscapeFailsFromAnUntrustedFile)
{
	// The two coroutine entries matter because a coroutine has a stack of its own: with
	// coroutine.wrap(debug.getregistry) there is no Lua function on it at all, and the call must
	// still be refused.
	for (const char *call : Escapes) {
		// Each round writes the same path again, so this relies on Run reading the file anew; a
		// cached chunk would test the first escape over and over.
		Mod("escape.lua", EscapeScript(call));
		EXPECT_NE(Run("escape.lua").find(Blocked), std::string::npos) << call;
	}
}

TEST_F(LuaSandbox, TrustedFilesMayUseProtectedFunctions)
{
	// These calls also stand in Escapes and are wrapped by the same EscapeScript, so the source of
	// the file is the only thing that differs from the refusal test.
	for (const char *call : { "debug.getregistry()", "debug.getuservalue(package.core)", "debug.enabledmode()", "io.write('')" }) {
		Data("allowed.lua", EscapeScript(call));
		EXPECT_EQ(Run("allowed.lua"), "ok") << call;
	}
}

TEST_F(LuaSandbox, TrustComesFromTheSourceNotTheName)
{
	// The same path in the untrusted mod and in the trusted data: the mod's file wins and is not
	// trusted; a file whose own name begins with "[T]" gains nothing either.
	Data("same.lua", EscapeScript("debug.getregistry()"));
	Mod("same.lua", EscapeScript("debug.getregistry()"));
	Data("[T] named.lua", EscapeScript("debug.getregistry()"));
	Mod("[T] named.lua", EscapeScript("debug.getregistry()"));
	// This name exists in the mod alone, so it is not run again once the mod source is gone.
	Mod("[T]x.lua", EscapeScript("debug.getregistry()"));
	EXPECT_NE(Run("same.lua").find(Blocked), std::string::npos) << "untrusted copy in front of the trusted one";
	EXPECT_NE(Run("[T] named.lua").find(Blocked), std::string::npos);
	EXPECT_NE(Run("[T]x.lua").find(Blocked), std::string::npos);

	// Trusted only after the source that really holds it.
	FileSystem::gameDataFiles.RemoveSource(mod.get());
	EXPECT_EQ(Run("same.lua"), "ok");
	EXPECT_EQ(Run("[T] named.lua"), "ok");
}

TEST_F(LuaSandbox, ProtectedFunctionsRunForEngineCodeWithNoLuaFrame)
{
	// Called straight from C++ through lua_pcall, the function finds no script on the stack whose
	// trust could be judged, and it must run: 42 comes back.
	kx_lua_push_protected(l, [](lua_State *l) {
		lua_pushinteger(l, 42);
		return 1;
	});
	ASSERT_EQ(lua_pcall(l, 0, 1, 0), 0) << lua_tostring(l, -1);
	EXPECT_EQ(lua_tointeger(l, -1), 42);
	lua_pop(l, 1);

	// A string chunk is no trusted file.
	ASSERT_EQ(luaL_loadstring(l, "return (pcall(debug.getregistry))"), 0);
	// The outer call succeeds although access is refused, since the chunk's own pcall catches the
	// error. The parentheses in the chunk keep only pcall's first result, the false checked below.
	ASSERT_EQ(lua_pcall(l, 0, 1, 0), 0);
	EXPECT_FALSE(lua_toboolean(l, -1));
	lua_pop(l, 1);
}

TEST_F(LuaSandbox, GuardTurnsExceptionsIntoLuaErrorsNamingTheFunction)
{
	lua_pushcfunction(l, [](lua_State *l) {
		// A C++ exception must not unwind through Lua's C frames, so the guard catches it and
		// raises a Lua error, with the given name put before the exception's text.
		return kx_lua_guard(l, "Thrower.Go", [&]() -> int {
			if (lua_toboolean(l, 1))
				throw std::runtime_error("went wrong");
			lua_pushstring(l, "fine");
			return 1;
		});
	});
	lua_setglobal(l, "go");
	Mod("guard.lua", "local ok, err = pcall(go, true)\n"
					 "local lok, lerr = pcall(go, false)\n"
					 "return tostring(ok) .. ' ' .. err .. ' ' .. lerr");
	// Three parts joined by spaces: ok is false, err is "Thrower.Go: went wrong", and the second
	// call, which does not throw, gives "fine".
	EXPECT_EQ(Run("guard.lua"), "false Thrower.Go: went wrong fine");

	// A Lua error raised inside the body passes through as it is.
	lua_pushcfunction(l, [](lua_State *l) {
		// The text must arrive without "Raiser: " in front, which shows that the guard treats a
		// Lua error differently from an exception.
		return kx_lua_guard(l, "Raiser", [&]() -> int { return luaL_error(l, "plain lua error"); });
	});
	lua_setglobal(l, "raise");
	Mod("raise.lua", "local ok, err = pcall(raise) return err");
	EXPECT_EQ(Run("raise.lua"), "plain lua error");
}

namespace {
	// Static because the callback that stores it and FakeOpen are passed as plain function
	// pointers, which cannot capture anything.
	lua_CFunction s_rawOpen = nullptr;
	int FakeOpen(lua_State *l)
	{
		lua_pushstring(l, s_rawOpen ? "opened through the file layer" : "no raw open");
		return 1;
	}
} // namespace

TEST_F(LuaSandbox, IoOpenComesFromTheFileLayer)
{
	// The replacement is taken up when a state opens its base libraries, so it has to be set
	// before the next state does so. The fixture's l was opened earlier and is unaffected.
	kx_lua_set_io_open([](lua_CFunction raw) { s_rawOpen = raw; }, FakeOpen);
	lua_State *other = luaL_newstate();
	kx_lua_open_standard_base(other);
	// Cleared at once so that states opened later do not get FakeOpen; the one just opened keeps
	// it.
	kx_lua_set_io_open(nullptr, nullptr);
	EXPECT_NE(s_rawOpen, nullptr) << "the library's own opener is handed over";
	EXPECT_EQ(LuaEval(other, "return io.open('x')"), "opened through the file layer");
	lua_close(other);
	EXPECT_EQ(LuaEval(l, "return io.open"), "nil") << "without the file layer scripts open nothing";
}

TEST_F(LuaSandbox, DebugModeIsSetByTrustedScriptsOnly)
{
	Data("mode.lua", "return tostring(debug.dmodeenabled())");
	// The mode has three readings here: "nil" before anything has set it, "true" once enabled and
	// "false" once disabled.
	EXPECT_EQ(Run("mode.lua"), "nil");
	Mod("on.lua", "return (pcall(debug.enabledmode))");
	EXPECT_EQ(Run("on.lua"), "false");
	// Read again to show that the refused call changed nothing before it failed.
	EXPECT_EQ(Run("mode.lua"), "nil");
	Data("on.lua", "debug.enabledmode() return true");
	// The mod's on.lua hides the data file of that name, so the trusted one can run only after
	// this.
	FileSystem::gameDataFiles.RemoveSource(mod.get());
	EXPECT_EQ(Run("on.lua"), "true");
	EXPECT_EQ(Run("mode.lua"), "true");
	Data("off.lua", "debug.disabledmode() return tostring(debug.dmodeenabled())");
	EXPECT_EQ(Run("off.lua"), "false");
}

TEST_F(LuaSandbox, FilesRunInTheirOwnEnvironment)
{
	lua_pushstring(l, "from _G");
	lua_setglobal(l, "shared");
	// Reading falls through to _G, which is how shared is found, but the assignment to newGlobal
	// does not reach it.
	Data("env.lua", "newGlobal = shared .. ' read' return newGlobal");
	EXPECT_EQ(Run("env.lua"), "from _G read");
	lua_getglobal(l, "newGlobal");
	EXPECT_TRUE(lua_isnil(l, -1)) << "assignments stay in the file's environment";
	lua_pop(l, 1);
}

TEST_F(LuaSandbox, ByteOrderMarkIsSkipped)
{
	// A hex escape in C++ takes in as many hex digits as follow, so the script must not begin with
	// a digit or a letter from a to f; the r of return ends the escape.
	Data("bom.lua", "\xEF\xBB\xBFreturn 'bom'");
	EXPECT_EQ(Run("bom.lua"), "bom");
}

TEST_F(LuaSandbox, PrintAndLogFunctions)
{
	TestSupport::LogCapture log;
	// The fake tostring is assigned through _G because a plain assignment would stay in the file's
	// own environment, where print would not see it. It is put back before the script returns.
	Data("print.lua", R"(
		print(1, nil, true)
		logWarning() logWarning({}) logVerbose(print)
		logWarning('careful') logVerbose(12)
		local saved = tostring
		_G.tostring = function() return {} end
		local ok, err = pcall(print, 'x')
		_G.tostring = saved
		return err)");
	EXPECT_EQ(Run("print.lua"), "'tostring' must return a string to 'print'");
	// Three lines from seven calls: logWarning without an argument, with a table, logVerbose with
	// a function and the failing print must leave nothing in the log.
	ASSERT_EQ(log.lines.size(), 3u);
	EXPECT_EQ(log.lines[0], "1\tnil\ttrue");
	EXPECT_EQ(log.severities[0], Log::Severity::Info);
	EXPECT_EQ(log.lines[1], "careful");
	EXPECT_EQ(log.severities[1], Log::Severity::Warning);
	EXPECT_EQ(log.lines[2], "12");
	EXPECT_EQ(log.severities[2], Log::Severity::Verbose);
}

TEST_F(LuaSandbox, MissingFileIsLoggedAndPushesNothing)
{
	TestSupport::LogCapture log;
	// One result is asked for, yet the stack must stay empty on failure, so a caller has to look
	// at the return value before it reads a result.
	EXPECT_FALSE(kx_lua_dofile_path(l, "nope.lua", 1));
	EXPECT_FALSE(kx_lua_dofile_path(l, "../outside.lua", 1));
	EXPECT_EQ(lua_gettop(l), 0);
	EXPECT_EQ(log.Count("could not read Lua file 'nope.lua'"), 1);
	EXPECT_EQ(log.Count("could not read Lua file '../outside.lua'"), 1);
}

TEST_F(LuaSandbox, RecursiveRunTakesLuaFilesDepthFirst)
{
	// The list is made in _G and the files only add to it. Were they to assign a global instead,
	// each would keep the value in its own environment and nothing would be collected.
	lua_newtable(l);
	lua_setglobal(l, "seen");
	for (const char *path : { "sys/a.lua", "sys/b/c.LUA", "sys/b/d.lua", "sys/e.lua", "sys/notes.txt" })
		Data(path, std::string("seen[#seen + 1] = '") + path + "'");
	Mod("sys/b/x.lua", "seen[#seen + 1] = 'mod'");
	kx_lua_dofile_recursive(l, "sys");
	ASSERT_EQ(luaL_dostring(l, "return table.concat(seen, ' ')"), 0);
	// Directories and files are taken together in name order, so sys/b comes between a.lua and
	// e.lua. The mod's x.lua is merged into that directory, the extension matches in either case,
	// and notes.txt is skipped.
	EXPECT_STREQ(lua_tostring(l, -1), "sys/a.lua sys/b/c.LUA sys/b/d.lua mod sys/e.lua");
}

TEST_F(LuaSandbox, ManagerReportsMemoryAndCollects)
{
	LuaManager manager(nullptr);
	lua_State *ml = manager.GetLuaState();
	ASSERT_NE(ml, nullptr);
	const int64_t before = manager.GetMemoryUsage();
	// Lua reports its memory in two parts, whole kilobytes and the remaining bytes: 3 and 100
	// would mean 3 * 1024 + 100 = 3172.
	EXPECT_EQ(before, int64_t(lua_gc(ml, LUA_GCCOUNT, 0)) * 1024 + lua_gc(ml, LUA_GCCOUNTB, 0));
	ASSERT_EQ(luaL_dostring(ml, "garbage = {} for i = 1, 10000 do garbage[i] = {} end garbage = nil"), 0);
	EXPECT_GT(manager.GetMemoryUsage(), before + 100000);
	manager.CollectGarbage();
	EXPECT_LT(manager.GetMemoryUsage(), before + 100000);
	manager.ScheduleJob(nullptr); // ignored
	lua_getglobal(ml, "dofile");
	EXPECT_TRUE(lua_isnil(ml, -1)) << "the manager's state is sandboxed";
}

// Errors that end the program, each run in a child process.
TEST_F(LuaSandbox, FatalErrorsEndTheProgramWithTheirText)
{
	Data("syntax.lua", "local x = = 1");
	Data("runtime.lua", "local function explode(v) error('boom ' .. v) end\nexplode(7)");
	Data("halfbom.lua", "\xEF\xBBreturn 1");
	{
		lua_State *d = luaL_newstate();
		ASSERT_EQ(luaL_loadstring(d, "return 1"), 0);
		std::string bytes;
		// Lua hands over the chunk in pieces, each with its length, as the bytes may include
		// zeros; returning 0 tells it to go on. The file is then stored as trusted data, so its
		// refusal is due to its format and not to its source.
		lua_dump(
			d, [](lua_State *, const void *p, size_t n, void *ud) {
				static_cast<std::string *>(ud)->append(static_cast<const char *>(p), n);
				return 0;
			},
			&bytes);
		lua_close(d);
		Data("binary.lua", bytes);
	}

	const struct {
		const char *what;
		std::function<void(lua_State *)> run;
		int status;
		std::vector<std::string> texts;
	} cases[] = {
		{ "syntax error", [](lua_State *l) { kx_lua_dofile_path(l, "syntax.lua"); }, 1, { "syntax.lua:1:" } },
		{ "half a byte order mark", [](lua_State *l) { kx_lua_dofile_path(l, "halfbom.lua"); }, 1, { "halfbom.lua:1:" } },
		{ "precompiled chunk", [](lua_State *l) { kx_lua_dofile_path(l, "binary.lua"); }, 1, { "binary.lua", "binary chunk" } },
		{ "runtime error", [](lua_State *l) { kx_lua_dofile_path(l, "runtime.lua"); }, 1,
			{ "runtime.lua:1: boom 7", "stack traceback:", "runtime.lua:1 in function explode", "runtime.lua:2 in main chunk" } },
		{ "protected call", [](lua_State *l) {
			 // lua_call leaves the returned function on the stack and the argument goes on top of
			 // it, the layout a call with one argument needs. The error text becomes 'bad ' ..
			 // "argument".
			 luaL_loadstring(l, "local function inner(x) error('bad ' .. x) end\nreturn function(x) inner(x) end");
			 lua_call(l, 0, 1);
			 lua_pushstring(l, "argument");
			 kx_lua_protected_call(l, 1, 0);
		 },
			1, { "bad argument", "stack traceback:", "in function 'inner'" } },
		{ "error outside a protected call", [](lua_State *l) {
			 // With no protected call around it, lua_error ends in the state's panic handler,
			 // which must still print the text and a traceback.
			 lua_pushstring(l, "unprotected");
			 lua_error(l);
		 },
			1, { "unprotected", "stack traceback:" } },
		{ "table as error value", [](lua_State *l) {
			 luaL_loadstring(l, "error({})");
			 kx_lua_protected_call(l, 0, 0);
		 },
			1, { "table value" } },
	};
	for (const auto &c : cases) {
		const TestSupport::ProcessResult r = TestSupport::RunInChild([&] {
			c.run(l);
			// Reached only if the case came back instead of ending the program; the exit code 0
			// then fails against the expected 1.
			return 0;
		},
			{ {}, { { "KESTRIX_NO_MESSAGEBOX", "1" } } });
		EXPECT_EQ(r.exitCode, c.status) << c.what << "\n"
										<< r.err;
		for (const std::string &text : c.texts)
			EXPECT_NE(r.err.find(text), std::string::npos) << c.what << ": " << text << "\n"
														   << r.err;
	}
}

TEST(LuaManager, ScheduledJobsRunOnTheQueueAndAreCancelledWithTheManager)
{
	// Each handler adds a different power of ten, so the sum tells which ones ran: 11 is one OnRun
	// and one OnFinish. The counter is not owned and must outlive the job.
	struct CountingJob : Job {
		explicit CountingJob(int *events) :
			events(events) {}
		void OnRun() override { *events += 1; }
		void OnFinish() override { *events += 10; }
		void OnCancel() override { *events += 100; }
		int *events;
	};
	SyncJobQueue queue;
	int finished = 0, cancelled = 0;
	{
		// The inner block ends the manager while the queue and both counters still exist, which
		// its cancelling of pending jobs depends on.
		LuaManager manager(&queue);
		manager.ScheduleJob(new CountingJob(&finished));
		EXPECT_EQ(queue.GetNumQueued(), 1u);
		queue.RunJobs(1);
		queue.FinishJobs();
		EXPECT_EQ(finished, 11);
		manager.ScheduleJob(new CountingJob(&cancelled));
	}
	EXPECT_EQ(queue.GetNumQueued(), 0u) << "the manager's end cancels the jobs still pending";
	queue.FinishJobs();
	// Zero also shows that OnCancel was not called, as that would have added 100.
	EXPECT_EQ(cancelled, 0) << "the cancelled job never ran";
}

TEST(LuaManager, ASecondInstanceAborts)
{
	const TestSupport::ProcessResult r = TestSupport::RunInChild([] {
		LuaManager first(nullptr);
		// Set by hand because the constructor does not do it; the second manager's check depends
		// on it.
		Lua::manager = &first;
		LuaManager second(nullptr);
		return 0;
	});
	// Death by a signal is reported as 128 plus the signal's number, as shells do.
	EXPECT_EQ(r.exitCode, 128 + SIGABRT);
	EXPECT_NE(r.out.find("Can't instantiate more than one LuaManager"), std::string::npos) << r.out;
}

// A script table's finaliser runs guarded, on the main thread, whatever its "__gc" was when the
// metatable was set: a placeholder replaced later would otherwise run raw, at whatever allocation
// the collector picked (here inside a coroutine), its error raised there.
TEST_F(LuaSandbox, ScriptFinalisersRunGuardedOnTheMainThreadWhateverTheirForm)
{
	const struct {
		const char *name;
		const char *setup;
	} forms[] = {
		{ "the finaliser set at once", "local mt = { __gc = F } setmetatable({}, mt)" },
		{ "a placeholder replaced later", "local mt = { __gc = true } setmetatable({}, mt) mt.__gc = F" },
		{ "a metatable given its finaliser later", "local mt = {} setmetatable({}, mt) mt.__gc = F" },
	};
	// Run in the same chunk ahead of each setup, so F exists when the metatable is made and the
	// counters start afresh. It records its thread before raising, as nothing after error would
	// run.
	const std::string finaliser =
		"ran = 0 onMain = nil F = function() local _, main = coroutine.running() ran = ran + 1 onMain = main error('finaliser failed') end ";
	for (const auto &form : forms) {
		SCOPED_TRACE(form.name);
		// Lua marks an object for finalisation when setmetatable finds a "__gc" field, even a
		// placeholder. One added later to an empty metatable has no effect, so that form expects 0
		// runs. The comparison uses the form's name, so both texts must change together.
		const bool marked = std::string(form.name) != "a metatable given its finaliser later";
		TestSupport::LogCapture log;
		// Collected inside a coroutine: the finaliser waits for the main thread.
		EXPECT_EQ(LuaEval(l, finaliser + form.setup + " local co = coroutine.create(function() collectgarbage() collectgarbage() end) "
													  "return coroutine.resume(co), ran"),
			"true 0");
		// Runs what the collection inside the coroutine put off; until then ran stays 0.
		kx_lua_run_deferred_finalisers(l);
		EXPECT_EQ(LuaEval(l, "collectgarbage() return ran, onMain"), marked ? "1 true" : "0 nil");
		EXPECT_EQ(log.Count("finaliser failed"), marked ? 1 : 0);
		// At top level: logged, never raised from the collection.
		EXPECT_EQ(LuaEval(l, finaliser + form.setup + " return pcall(collectgarbage), ran"), marked ? "true 1" : "true 0");
	}
}

// Every metatable the state's registry names that finalises its userdata is hidden from scripts
// (the library's file handles', the finalisers kept for tables and for the main thread).
TEST_F(LuaSandbox, FinalisingMetatablesAreHidden)
{
	// Creates a table with a finaliser and collects it inside a coroutine, so that both the table
	// and the deferred kind have been used before the survey.
	EXPECT_EQ(LuaEval(l, "setmetatable({}, { __gc = print }) coroutine.wrap(function() collectgarbage() end)()"), "");
	const TestSupport::MetatableSurvey survey = TestSupport::SurveyMetatables(l);
	// An empty list alone would also result from a survey that found nothing, so the names below
	// must turn up among the finalising metatables.
	EXPECT_EQ(survey.visible, std::vector<std::string> {});
	for (const char *name : { "FILE*", "KxTableFinaliser", "KxDeferredFinaliser" })
		EXPECT_NE(std::find(survey.finalising.begin(), survey.finalising.end(), name), survey.finalising.end()) << name;
}
