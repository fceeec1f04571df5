/*
 * Runs short Lua chunks against the util functions and the read-only table proxy and compares what
 * they return, as text, with fixed expectations. Eval loads and calls a chunk, then flattens its
 * results or its error into one string, so values and failures can sit in the same case table.
 * Some tests first prepare globals through the C API for later chunks to read. Eval counts from
 * the bottom of the stack, so a test has to leave the stack empty before calling it.
 */
#include "support/LuaTestState.h"

#include "core/DateTime.h"
#include "lua/LuaUtilLib.h"

#include <gtest/gtest.h>

#include <ctime>

class LuaUtilLib : public LuaTestState {
protected:
	// The results of a string chunk joined by spaces through tostring, or "error: <message>".
	std::string Eval(const std::string &chunk)
	{
		// A chunk that fails to load leaves its message on top just as a failing call does, so
		// both share this branch, and the call is skipped when loading failed.
		if (luaL_loadstring(l, chunk.c_str()) || lua_pcall(l, 0, LUA_MULTRET, 0)) {
			std::string error = std::string("error: ") + lua_tostring(l, -1);
			lua_settop(l, 0);
			return error;
		}
		std::string out;
		// luaL_tolstring pushes its text, and the pop at the end of the body keeps lua_gettop
		// equal to the number of results; without it the loop would go on to convert its own
		// strings.
		for (int i = 1; i <= lua_gettop(l); ++i) {
			if (i > 1)
				out += ' ';
			size_t len = 0;
			const char *text = luaL_tolstring(l, i, &len);
			out.append(text, len); // with any NUL inside
			lua_pop(l, 1);
		}
		lua_settop(l, 0);
		return out;
	}
};

TEST_F(LuaUtilLib, Trim)
{
	// The length 5 in the NUL case covers [, x, NUL, y and ]; built from the bare literal, the
	// string would end after "[x".
	const struct {
		const char *chunk;
		std::string expected; // owns the bytes: the NUL case's text would die with a temporary
	} cases[] = {
		{ "return '[' .. util.trim('  a b  ') .. ']'", "[a b]" },
		{ "return '[' .. util.trim(' \\t\\n\\v\\f\\r') .. ']'", "[]" },
		{ "return '[' .. util.trim('') .. ']'", "[]" },
		{ "return '[' .. util.trim('\\ta') .. ']'", "[a]" },
		{ "return '[' .. util.trim('a\\r\\n') .. ']'", "[a]" },
		{ "return '[' .. util.trim('x\\0y ') .. ']'", std::string("[x\0y]", 5) },
		{ "return util.trim(12)", "12" },
		{ "return select('#', pcall(util.trim))", "2" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(Eval(c.chunk), c.expected) << c.chunk;
	// A string without outer white space comes back as the very same value.
	EXPECT_EQ(Eval("local s = 'abc' return rawequal(util.trim(s), s)"), "true");
}

TEST_F(LuaUtilLib, HashRandomIsDeterministicAndBounded)
{
	const std::string first = Eval("return util.hash_random('seed')");
	// The first result is already copied out of the old state, so that state can go. Assigning the
	// fixture's l makes Eval use the new one, which has no util until the base is opened.
	lua_close(l);
	l = luaL_newstate();
	kx_lua_open_standard_base(l);
	EXPECT_EQ(Eval("return util.hash_random('seed')"), first) << "the same in a fresh state";
	EXPECT_EQ(Eval("local v = util.hash_random('seed') return v >= 0 and v < 1"), "true");
	EXPECT_NE(Eval("return util.hash_random('seed2')"), first);
	EXPECT_NE(Eval("return util.hash_random(1)"), Eval("return util.hash_random('1')")) << "a number hashes its bytes";

	EXPECT_EQ(Eval("for i = 1, 200 do local v = util.hash_random('d' .. i, 1, 6)\n"
				   "  if v < 1 or v > 6 or v % 1 ~= 0 then return v end end return 'ok'"),
		"ok");
	// The widest ranges hold 2^32 values: 4294967295 - 0 + 1 is 4294967296, which wraps to 0 in
	// 32-bit arithmetic.
	EXPECT_EQ(Eval("for i = 1, 100 do local v = util.hash_random(i, -2147483648, 2147483647)\n"
				   "  if v < -2147483648 or v > 2147483647 or v % 1 ~= 0 then return v end end\n"
				   "for i = 1, 100 do local v = util.hash_random(i, 0, 4294967295)\n"
				   "  if v < 0 or v > 4294967295 then return v end end return 'ok'"),
		"ok")
		<< "full 32-bit ranges";
	EXPECT_EQ(Eval("return util.hash_random('x', 5, 5)"), "5");
}

TEST_F(LuaUtilLib, HashRandomErrors)
{
	// In these cases a negative lower bound selects the signed limits and 0 the unsigned ones:
	// 2147483648 is too large after -1, while after 0 the first value refused is 4294967296.
	const struct {
		const char *args;
		const char *error;
	} cases[] = {
		{ "'s', 6, 1", "arguments invalid (m > n not allowed)" },
		{ "'s', 1", "wrong number of arguments" },
		{ "'s', 1, 2, 3", "wrong number of arguments" },
		{ "{}", "expected a string or a number for argument 1" },
		{ "", "bad argument #1" },
		{ "'s', -2147483649, 0", "arguments out of range for signed 32-bit int" },
		{ "'s', -1, 2147483648", "arguments out of range for signed 32-bit int" },
		{ "'s', 0, 4294967296", "arguments out of range for unsigned 32-bit int" },
		{ "'s', 0, 1e300", "arguments out of range for unsigned 32-bit int" },
		{ "'s', -1e300, 0", "arguments out of range for signed 32-bit int" },
	};
	for (const auto &c : cases) {
		const std::string result = Eval(std::string("return util.hash_random(") + c.args + ")");
		EXPECT_NE(result.find(c.error), std::string::npos) << c.args << " gave " << result;
	}
}

TEST_F(LuaUtilLib, GameTimeAndTimeParts)
{
	EXPECT_EQ(Eval("return util.timePartsToGameTime(3200, 1, 1, 0, 0, 0)"), "0");
	EXPECT_EQ(Eval("return util.gameTimeToTimeParts(0)"), "3200 1 1 0 0 0");
	// 90061 is 86400 + 3600 + 60 + 1: one day, hour, minute and second after 3200-01-01 00:00:00,
	// which is game time 0.
	EXPECT_EQ(Eval("return util.timePartsToGameTime(3200, 1, 2, 1, 1, 1)"), "90061");
	EXPECT_EQ(Eval("return util.gameTimeToTimeParts(90061.9)"), "3200 1 2 1 1 1") << "the fraction is dropped";
	EXPECT_EQ(Eval("return util.gameTimeToTimeParts(-1)"), "3199 12 31 23 59 59");
	EXPECT_NE(Eval("return util.timePartsToGameTime(3200, 1, 1)").find("bad argument #4"), std::string::npos);

	// The clock is read on both sides of the call, so a second that passes in between cannot fail
	// the test.
	const double before = std::difftime(std::time(nullptr), 946684799);
	const double start = std::stod(Eval("return string.format('%.0f', util.standardGameStartTime())"));
	const double after = std::difftime(std::time(nullptr), 946684799);
	EXPECT_GE(start, before);
	EXPECT_LE(start, after);
}

TEST_F(LuaUtilLib, ReadOnlyProxy)
{
	ASSERT_EQ(luaL_dostring(l, "return { 10, 20, 30, name = 'n', nested = {} }"), 0);
	// The proxy ends up above its table, so the first lua_setglobal stores the proxy and the
	// second the bare table. Protection is one level deep: ro.nested.x = 1 goes through and shows
	// up in plain.
	kx_lua_readonly_table_proxy(l, -1);
	lua_setglobal(l, "ro");
	lua_setglobal(l, "plain");

	const struct {
		const char *chunk;
		const char *expected;
	} cases[] = {
		{ "return ro.name, ro[2], #ro", "n 20 3" },
		{ "local n = 0 for k, v in pairs(ro) do n = n + 1 end return n", "5" },
		{ "local s = 0 for i, v in ipairs(ro) do s = s + v end return s", "60" },
		{ "return getmetatable(ro)", "false" },
		{ "return select(2, pcall(setmetatable, ro, {})):match('table expected, got userdata')", "table expected, got userdata" },
		{ "ro.name = 'x'", "error: [string \"ro.name = 'x'\"]:1: attempting to write to a read-only table" },
		{ "ro.fresh = 1", "error: [string \"ro.fresh = 1\"]:1: attempting to write to a read-only table" },
		{ "ro.nested.x = 1 return plain.nested.x", "1" },
		{ "return plain.name", "n" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(Eval(c.chunk), c.expected) << c.chunk;

	lua_getglobal(l, "ro");
	kx_lua_readonly_table_unwrap(l, -1);
	lua_getglobal(l, "plain");
	EXPECT_TRUE(lua_rawequal(l, -1, -2)) << "unwrap gives the very table";
	lua_settop(l, 0);
	lua_newuserdata(l, 4);
	kx_lua_readonly_table_unwrap(l, -1);
	EXPECT_TRUE(lua_isnil(l, -1)) << "another userdata is no proxy";
}

// Integers from scripts pass one check: NaN, infinities and numbers beyond 32 bits used to be
// converted with undefined results.
TEST_F(LuaUtilLib, IntegerArgumentsMustBeWholeNumbersWithin32Bits)
{
	ASSERT_EQ(luaL_dostring(l, "return { 10, 20 }"), 0);
	kx_lua_readonly_table_proxy(l, -1);
	lua_setglobal(l, "ro");
	// Drops the table left under the proxy, since Eval would otherwise count it among the results.
	lua_settop(l, 0);
	// One step of the proxy's ipairs iterator from index i.
	ASSERT_EQ(luaL_dostring(l, "function step(i) local f, t = ipairs(ro) return f(t, i) end"), 0);
	const char *const calls[] = {
		"util.timePartsToGameTime(0/0, 1, 1, 0, 0, 0)",
		"util.timePartsToGameTime(3200, 1/0, 1, 0, 0, 0)",
		"util.timePartsToGameTime(3200, 1, 1, 0, 0, -1/0)",
		"util.timePartsToGameTime(3200, 1, 2^40, 0, 0, 0)",
		"step(0/0)",
		"step(-2^53)",
	};
	for (const char *call : calls) {
		const std::string got = Eval(std::string("return ") + call);
		EXPECT_EQ(got.rfind("error: ", 0), 0u) << call << "\n  got: " << got;
		EXPECT_NE(got.find("must be a whole number within 32 bits"), std::string::npos) << call << "\n  got: " << got;
	}
	// The iterator's last step past the largest index ends the walk, without overflowing.
	EXPECT_EQ(Eval("return step(1)"), "2 20");
	// select('#') tells no result at all, 0, from a returned nil, which would count as 1.
	EXPECT_EQ(Eval("return select('#', step(2147483647))"), "0");
}
