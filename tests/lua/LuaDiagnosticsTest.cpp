/*
 * Tests the texts that help to debug scripts: tracebacks, stack dumps, value dumps and warnings
 * with their call stack. Scripts are stored under a name with Data or Mod and executed with Run,
 * so the expected texts can quote that name and the line numbers of the script. Value dumps go
 * through DumpOf, which calls the C++ function directly, and logged output is read back from a
 * LogCapture that must exist before the call. Texts that contain addresses are compared only in
 * their fixed parts.
 */
#include "support/LuaTestState.h"

#include "lua/LuaDiagnostics.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

class LuaDiagnostics : public LuaTestState {
protected:
	// The dump of the value the string chunk returns (with a record table when asked).
	std::string DumpOf(const char *chunk, bool record = false)
	{
		// EXPECT rather than ASSERT, since the fatal form returns without a value and cannot be
		// used in a function that returns a string.
		EXPECT_EQ(luaL_dostring(l, chunk), 0) << lua_tostring(l, -1);
		int recordIndex = 0;
		// The record table lies above the value, which moves the value from -1 to -2. Its own
		// index is absolute, so it stays right while the dump pushes and pops; 0 means no record.
		if (record) {
			lua_newtable(l);
			recordIndex = lua_gettop(l);
		}
		const std::string text = kx_lua_dump_value(l, record ? -2 : -1, 0, recordIndex);
		lua_settop(l, 0);
		return text;
	}
};

TEST_F(LuaDiagnostics, TracebackShowsLabelsNamesAndTailCalls)
{
	Data("libs/tb.lua", "local function deep() return debug.traceback('msg') end\n"
						"local function viaTail() return deep() end\n"
						"local t = viaTail()\n"
						"return t");
	EXPECT_EQ(Run("libs/tb.lua"), "msg\nstack traceback:\n"
								  "\tlibs/tb.lua:1 in function <libs/tb.lua:1>\n"
								  "\t(...tail calls...)\n"
								  "\tlibs/tb.lua:3 in main chunk\n");

	Mod("plain.lua", "return debug.traceback()");
	EXPECT_EQ(Run("plain.lua"), "stack traceback:\n\tplain.lua:1 in main chunk\n")
		<< "an untrusted chunk has the same label form, and no message means no line for it";
}

TEST_F(LuaDiagnostics, StackDumpShowsParametersVarargsAndLocals)
{
	// The result of f goes into a local first, so f is not a tail call: the chunk's frame stays
	// and f keeps its name in the dump.
	Data("dump.lua", "local function f(a, b, ...)\n"
					 "  local c = { 1 }\n"
					 "  return debug.dumpstack()\n"
					 "end\n"
					 "local dump = f(1, 'two', 'extra')\n"
					 "return dump");
	const std::string dump = Run("dump.lua");
	// Level 1 is f, the caller of dumpstack; dumpstack itself is not listed.
	EXPECT_EQ(dump.rfind("stack dump:\n\t#1: dump.lua:3 in function f:\n", 0), 0u) << dump;
	const std::string::size_type a = dump.find("\t\ta = 1\n");
	const std::string::size_type b = dump.find("\t\tb = two\n");
	const std::string::size_type v = dump.find("\t\t(*vararg) = extra\n");
	const std::string::size_type c = dump.find("\t\tc = <table (0x");
	ASSERT_NE(a, std::string::npos) << dump;
	ASSERT_NE(b, std::string::npos) << dump;
	ASSERT_NE(v, std::string::npos) << dump;
	ASSERT_NE(c, std::string::npos) << dump;
	EXPECT_TRUE(a < b && b < v && v < c) << "parameters, then variable arguments, then locals";
	EXPECT_EQ(dump.find("(*temp"), std::string::npos);
	EXPECT_NE(dump.find("\t#2: dump.lua:5 in main chunk:\n"), std::string::npos) << dump;
}

TEST_F(LuaDiagnostics, ValueDumps)
{
	// Addresses differ from run to run, so each case gives only the start of the dump. A
	// __tostring metamethod is ignored, a class field in the metatable supplies a name, and a
	// coroutine counts as yielded only once it has been resumed and stopped.
	const struct {
		const char *chunk;
		const char *expected; // the dump starts with this
	} cases[] = {
		{ "return 'plain text'", "plain text" },
		{ "return 12.5", "12.5" },
		{ "return nil", "nil" },
		{ "return true", "true" },
		{ "return setmetatable({}, { __tostring = function() return 'custom' end })", "<table (0x" },
		{ "return setmetatable({}, { class = 'Ship' })", "<table Ship (0x" },
		{ "return print", "<function [C] 0x" },
		{ "return debug.makenull()", "<ptr 0x0>" },
		{ "return coroutine.create(print)", "<thread 0x" },
		{ "local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co) return co", "<yielded thread 0x" },
		{ "return package.core", "userdata: 0x" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(DumpOf(c.chunk).rfind(c.expected, 0), 0u) << c.chunk << " gave " << DumpOf(c.chunk);

	const std::string table = DumpOf("return { x = 'y' }");
	// Cutting at the first closing bracket drops the address and leaves the contents to compare
	// exactly.
	EXPECT_EQ(table.substr(table.find(')')), ")> {\n\tx = y\n}");
	// DumpOf has cleared the stack, so index -1 refers to nothing here.
	EXPECT_EQ(kx_lua_dump_value(l, -1), "<none>") << "the top of an empty stack";
}

TEST_F(LuaDiagnostics, LargeAndRecursiveTablesAreSummarised)
{
	// The limit lies between these two: 29 entries are written out, while 30 are replaced by dots.
	const std::string t29 = DumpOf("local t = {} for i = 1, 29 do t[i] = i end return t");
	const std::string t30 = DumpOf("local t = {} for i = 1, 30 do t[i] = i end return t");
	EXPECT_NE(t29.find("\t29 = 29\n}"), std::string::npos) << t29;
	EXPECT_EQ(t30.substr(t30.find(')')), ")> { ... }");

	// The record table remembers the tables already dumped, so the inner reference to t is marked
	// [R] and not entered again.
	const std::string withRecord = DumpOf("local t = {} t.self = t return t", true);
	EXPECT_NE(withRecord.find("\tself = <table (0x"), std::string::npos);
	EXPECT_NE(withRecord.find(")> [R]\n}"), std::string::npos) << withRecord;

	// Without a record table the walk still ends.
	const std::string without = DumpOf("local t = {} t.self = t return t");
	EXPECT_NE(without.find("{ ... }"), std::string::npos);
}

TEST_F(LuaDiagnostics, WarningIsCutAndCarriesTheCallStack)
{
	TestSupport::LogCapture log;
	const std::string longText(2000, 'w');
	kx_lua_warn(l, "%s", longText.c_str());
	ASSERT_EQ(log.lines.size(), 1u) << "no Lua level runs";
	// The 2000 characters are cut to 1023, not counting the prefix.
	EXPECT_EQ(log.lines[0], "Lua Warning: " + std::string(1023, 'w'));

	log.lines.clear();
	lua_pushcfunction(l, [](lua_State *l) {
		kx_lua_warn(l, "odd value %d", 5);
		return 0;
	});
	lua_setglobal(l, "warnHere");
	Data("warn.lua", "local function caller() warnHere() end\ncaller()\nreturn true");
	Run("warn.lua");
	ASSERT_GE(log.lines.size(), 4u);
	EXPECT_EQ(log.lines[0], "Lua Warning: odd value 5");
	EXPECT_EQ(log.lines[1], "  [0] [C]:-1 -- warnHere [C]");
	EXPECT_EQ(log.lines[2], "  [1] [T] warn.lua:1 -- caller [Lua]");
	EXPECT_EQ(log.lines[3], "  [2] [T] warn.lua:2 -- <unknown> [main]");
}

TEST_F(LuaDiagnostics, LogValueLogsTheDumpAtInfo)
{
	TestSupport::LogCapture log;
	lua_pushstring(l, "Lua 5.2");
	kx_lua_log_value(l, -1);
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0], "Lua 5.2");
	EXPECT_EQ(log.severities[0], Log::Severity::Info);
}

// A deep stack shows its first 12 and last 10 levels, with "..." between; levels in between are
// left out of the traceback, the stack dump and the warning alike.
TEST_F(LuaDiagnostics, DeepStacksShowTheirEnds)
{
	// The brackets around the returned calls prevent tail calls. Without them each call of down
	// would replace the one before, and the stack would not grow with DEPTH.
	Data("deep.lua", "local function down(n, f)\n"
					 "  if n == 0 then return (f()) end\n"
					 "  return (down(n - 1, f))\n"
					 "end\n"
					 "local text = down(DEPTH, function() return debug.traceback() .. debug.dumpstack() end)\n"
					 "return text");
	const struct {
		int depth;
		int levels; // the levels of the stack: the function, DEPTH + 1 calls of down, the chunk
		bool cut;
	} cases[] = { { 5, 8, false }, { 19, 22, false }, { 20, 23, true }, { 3000, 3003, true } };
	// Up to 12 + 10 = 22 levels are shown whole. Depth 19 gives 1 + 20 + 1 = 22 and is not cut;
	// depth 20 gives 23 and is the first that is.
	for (const auto &c : cases) {
		lua_pushinteger(l, c.depth);
		lua_setglobal(l, "DEPTH");
		const std::string text = Run("deep.lua");
		const std::string::size_type dump = text.find("stack dump:\n");
		ASSERT_NE(dump, std::string::npos) << text.substr(0, 500);
		// The script joins both texts, traceback first, so the heading of the stack dump separates
		// them.
		const std::string trace = text.substr(0, dump), stack = text.substr(dump);
		auto count = [](const std::string &s, const std::string &what) {
			int n = 0;
			for (std::string::size_type at = s.find(what); at != std::string::npos; at = s.find(what, at + 1))
				++n;
			return n;
		};
		const int shown = c.cut ? 22 : c.levels;
		EXPECT_EQ(count(trace, "\tdeep.lua:"), shown) << c.depth << ": " << trace;
		// One mark stands for the whole gap, whether 1 level is left out, as at depth 20, or 2981,
		// as at depth 3000.
		EXPECT_EQ(count(trace, "\t...\n"), c.cut ? 1 : 0) << c.depth;
		EXPECT_EQ(count(stack, "\t#"), shown) << c.depth;
		EXPECT_EQ(count(stack, "\t...\n"), c.cut ? 1 : 0) << c.depth;
		// The last level shown is the bottom of the stack, numbered as such.
		EXPECT_NE(trace.find("deep.lua:5 in main chunk\n"), std::string::npos) << c.depth;
		// Levels left out still count in the numbering, so at depth 3000 the chunk is #3003 and
		// not #22.
		EXPECT_NE(stack.find("\t#" + std::to_string(c.levels) + ": deep.lua:5 in main chunk:"), std::string::npos)
			<< c.depth << ": " << stack.substr(stack.size() > 2000 ? stack.size() - 2000 : 0);
	}
}
