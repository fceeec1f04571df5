/*
 * Checks the value types that scripts and engine code share: vectors, colours, fixed-point
 * numbers, random generators, enum constants and their saved form. Each test gets its own
 * LuaManager, on which the fixture registers the types, and then compares the text a chunk yields
 * with the expected text, errors included. Some tests also work from the C++ side, pushing a
 * value, reading it by pointer or drawing from the same generator, to show that both sides see one
 * object. The last test sends values through JSON and back and feeds in malformed input.
 */
#include "support/LuaTestState.h"

#include "core/EnumNameTable.h"
#include "core/EnumTables.h"
#include "core/SavedGameCorruptException.h"
#include "lua/LuaColor.h"
#include "lua/LuaConstants.h"
#include "lua/LuaFixed.h"
#include "lua/LuaManager.h"
#include "lua/LuaObjectBase.h"
#include "lua/LuaRandom.h"
#include "lua/LuaVector.h"
#include "lua/LuaVector2.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

class LuaValueTypes : public ::testing::Test {
protected:
	void SetUp() override
	{
		Lua::manager = &manager;
		l = manager.GetLuaState();
		LuaVector::Register(l);
		LuaVector2::Register(l);
		LuaColor::Register(l);
		LuaFixed::Register(l);
		LuaObject<Random>::RegisterClass();
		EnumNameTable::Init();
		LuaConstants::Register(l);
		// Rand is found under package.core, so this alias lets the chunks name it directly. A
		// fatal failure in SetUp keeps the test body from running without it.
		ASSERT_EQ(LuaEval(l, "Rand = package.core.Rand return type(Rand)"), "table");
	}
	// Runs before the member manager is destroyed, so the global pointer does not outlive what it
	// points to.
	void TearDown() override { Lua::manager = nullptr; }

	LuaManager manager { nullptr };
	lua_State *l = nullptr;
};

// Argument numbers in the messages depend on the way in: Vector3(1, 2) goes through __call, where
// the class table is argument 1 and the missing z is #4, while in Vector3.New(1, 2) it is #3.
// Calling an existing vector overwrites it in place and returns the same object; a call with too
// few numbers must leave the old components untouched.
TEST_F(LuaValueTypes, Vector3Construction)
{
	ExpectCases(l, {
					   { "return tostring(Vector3(5)), tostring(Vector3.New(5))", "Vector3(5, 5, 5) Vector3(5, 5, 5)" },
					   { "return tostring(Vector3(1, 2.5, -3))", "Vector3(1, 2.5, -3)" },
					   { "return tostring(Vector3(Vector2(1, 2))), tostring(Vector3(Vector2(1, 2), 7))", "Vector3(1, 2, 0) Vector3(1, 2, 7)" },
					   { "return Vector3(1, 2)", "error: bad argument #4 to '?' (number expected, got no value)" },
					   { "return Vector3.New(1, 2)", "error: bad argument #3 to '?' (number expected, got no value)" },
					   { "return Vector3(Vector3(1))", "error: bad argument #2 to '?' (number expected, got userdata)" },
					   { "local v = Vector3(1) local w = v(4, 5, 6) return rawequal(v, w), tostring(v)", "true Vector3(4, 5, 6)" },
					   { "local v = Vector3(1) local ok = pcall(v, 4, 5) return ok, tostring(v)", "false Vector3(1, 1, 1)" },
				   });
}

// Reading an unknown key gives nil, but writing one is an error, and a key with a NUL inside
// counts as unknown both ways. There is no equality by value: two vectors with equal components
// compare unequal, while an object equals itself.
TEST_F(LuaValueTypes, Vector3Operations)
{
	// The vector (0, 3, 4) has length 5 and normalizes to (0, 0.6, 0.8), while a length of 1e-10
	// gives the fallback direction (1, 0, 0). Dividing by 0 raises no error: 1 / 0 is inf and 0 /
	// 0 is NaN, which v.y ~= v.y detects.
	ExpectCases(l, {
					   { "local v = Vector3(1, 2, 3) return v.x, v.y, v.z, v.w, v.abc", "1 2 3 nil nil" },
					   { "local v = Vector3(1, 2, 3) v.y = 9 return tostring(v)", "Vector3(1, 9, 3)" },
					   { "return tostring(Vector3(1, 2, 3) + Vector3(1, 1, 1)), tostring(Vector3(1, 2, 3) - Vector3(1, 1, 1))", "Vector3(2, 3, 4) Vector3(0, 1, 2)" },
					   { "local v = Vector3(1, 2, 3) return tostring(2 * v), tostring(v * 2), tostring(v * Vector3(2, 2, 2))", "Vector3(2, 4, 6) Vector3(2, 4, 6) Vector3(2, 4, 6)" },
					   { "return tostring(Vector3(2, 4, 8) / 2), tostring(-Vector3(1, -2, 0))", "Vector3(1, 2, 4) Vector3(-1, 2, -0)" },
					   { "local v = Vector3(1, 0, 0) / 0 return v.x, v.y ~= v.y", "inf true" },
					   { "return Vector3(1) / Vector3(1)", "error: Vector3 div not involving a vector (huh?)" },
					   { "return 2 / Vector3(1)", "error: cannot divide a scalar by a vector" },
					   { "return Vector3(1) + 1", "error: bad argument #2 to '?' (Vector3 expected, got number)" },
					   { "return Vector3(1) * Vector2(1, 1)", "error: bad argument #2 to '?' (Vector3 expected, got userdata)" },
					   { "return Vector3(3, 4, 0):length(), Vector3(3, 4, 0):lengthSqr()", "5 25" },
					   { "return tostring(Vector3(0, 3, 4):normalized()), tostring(Vector3(0, 0, 1e-10):normalised())", "Vector3(0, 0.6, 0.8) Vector3(1, 0, 0)" },
					   { "return tostring(Vector3(1, 0, 0):cross(Vector3(0, 1, 0))), Vector3(1, 2, 3):dot(Vector3(4, 5, 6))", "Vector3(0, 0, 1) 32" },
					   { "return Vector3.dot(Vector3(1, 0, 0), Vector3(2, 0, 0))", "2" },
					   { "return Vector3(1):cross()", "error: Invalid number of arguments for function Vector3.cross" },
					   { "return Vector3(1):cross(2)", "error: bad argument #1 to '?' (Vector3 expected, got number)" }, // self is not counted
					   { "return Vector3.length(Vector2(1, 1))", "error: bad argument #1 to '?' (Vector3 expected, got userdata)" },
					   { "return Vector3(1)[1]", "error: Expected Vector, but type is 'number'" },
					   { "local v = Vector3(1) v.w = 1", "error: Index 'w' is not available: use 'x', 'y' or 'z'" },
					   { "local v = Vector3(1) v.xy = 1", "error: Index 'xy' is not available: use 'x', 'y' or 'z'" },
					   { "local v = Vector3(1) return v['x\\0']", "nil" },
					   { "local v = Vector3(1) v['x\\0'] = 5", "error: Index 'x' is not available: use 'x', 'y' or 'z'" }, // read and write agree
					   { "local v = Vector3(1) v[1] = 1", "error: Expected Vector3, but type is 'number'" },
					   { "local v = Vector3(1) v.x = 'a'", "error: bad argument #3 to '?' (number expected, got string)" },
					   { "local v = Vector3(1) return v == Vector3(1), v == v, getmetatable(v)", "false true false" },
					   { "return Vector3(1) < Vector3(2)", "error: attempt to compare two userdata values" },
				   });
}

// Vector2(3) fills both components, but Vector2.New(3) demands a second number. The angle cases
// fit atan2(y, x) + 1.5 pi: for (0, 1) that is 0.5 pi + 1.5 pi = 2 pi. left turns (x, y) into (-y,
// x) and right into (y, -x), hence the -0 in the text. The rotated x needs a tolerance because
// cos(pi / 2) is not exactly 0 in floating point.
TEST_F(LuaValueTypes, Vector2Operations)
{
	ExpectCases(l, {
					   { "return tostring(Vector2(3)), tostring(Vector2(3, 4)), tostring(Vector2.New(3, 4))", "Vector2(3, 3) Vector2(3, 4) Vector2(3, 4)" },
					   { "return Vector2.New(3)", "error: bad argument #2 to '?' (number expected, got no value)" },
					   { "local v = Vector2(1, 2) v(5) return tostring(v)", "Vector2(5, 5)" },
					   { "local v = Vector2(1, 2) return v.x, v.y, v.z, v.left ~= nil", "1 2 nil true" },
					   { "return Vector2(0, 1):angle() == 2 * math.pi, Vector2(1, 0):angle() == 1.5 * math.pi", "true true" },
					   { "return tostring(Vector2(1, 0):left()), tostring(Vector2(1, 0):right())", "Vector2(-0, 1) Vector2(0, -1)" },
					   { "local r = Vector2(1, 0):rotate(math.pi / 2) return math.abs(r.x) < 1e-15, r.y", "true 1" },
					   { "return Vector2(1, 0):rotate()", "error: Invalid number of arguments for function Vector2.rotate" },
					   { "return tostring(Vector2(3, 4):normalized()), tostring(Vector2(0, 0):normalised())", "Vector2(0.6, 0.8) Vector2(1, 0)" },
					   { "return Vector2(3, 4):length(), Vector2(3, 4):lengthSqr()", "5 25" },
					   { "return tostring(Vector2(1, 2) * 2), tostring(Vector2(3, 6) / 3), tostring(-Vector2(1, 2))", "Vector2(2, 4) Vector2(1, 2) Vector2(-1, -2)" },
					   { "return Vector2(1) / Vector2(1)", "error: vector div not involving a vector (huh?)" },
					   { "return Vector2(1)[true]", "error: Expected a string as argument, but type is 'boolean'" },
					   { "local v = Vector2(1) v.z = 1", "error: Index 'z' is not available: use 'x' or 'y'" },
					   { "local v = Vector2(1) v[2] = 1", "error: Attempted to index Vector2 with a non-string type 'number'" },
					   { "return tostring(Vector2(1, 2) + Vector2(3, 5)), tostring(Vector2(1, 2) - Vector2(3, 5)), tostring(Vector2(2, 3) * Vector2(4, 5)), tostring(3 * Vector2(1, 2))", "Vector2(4, 7) Vector2(-2, -3) Vector2(8, 15) Vector2(3, 6)" },
					   { "return 2 / Vector2(1)", "error: cannot divide a scalar by a vector" },
					   { "return Vector2(1) - Vector3(1)", "error: bad argument #2 to '?' (Vector2 expected, got userdata)" },
					   { "local v = Vector2(1, 2) v.y = 7 return tostring(v), v.y", "Vector2(1, 7) 7" },
				   });
}

TEST_F(LuaValueTypes, VectorsSharedWithEngineCode)
{
	// The pointer leads into the value Lua holds, so it can be filled after the push. Lua's
	// collector owns that memory; the global set below keeps it alive.
	vector3d *v = LuaVector::PushNewToLua(l);
	*v = vector3d(1, 2, 3);
	lua_setglobal(l, "fromEngine");
	// Adding Vector3(0) makes a new vector. A plain assignment would copy the reference, and
	// copy.x = 10 would then change fromEngine too.
	EXPECT_EQ(LuaEval(l, "local copy = fromEngine + Vector3(0) copy.x = 10 return tostring(fromEngine)"), "Vector3(1, 2, 3)");
	lua_getglobal(l, "fromEngine");
	LuaVector::CheckFromLua(l, -1)->x = 7;
	EXPECT_EQ(LuaEval(l, "return fromEngine.x"), "7") << "a pointer into the value changes the script's value";
	// The Vector3 fetched above must still be on top here, so LuaEval has to leave the stack as it
	// found it.
	EXPECT_EQ(LuaVector2::GetFromLua(l, -1), nullptr) << "a Vector3 is no Vector2";
	lua_pop(l, 1);
}

// Numbers are narrowed to a byte in two ways. The constructor clamps and cuts: 300 gives 255, -5
// gives 0, 127.9 gives 127. Field writes and the operators wrap modulo 256: c.r = 300 stores 300 -
// 256 = 44, 200 * 2 = 400 stores 144, and 200 + 100 gives 44 as well. Scaling includes alpha,
// while shade and tint keep it.
TEST_F(LuaValueTypes, ColorOperations)
{
	// Three hex digits are doubled, so F80 reads as ff, 88, 00 and gives 255, 136, 0; a length of
	// 4 or 0 yields opaque black. shade(0.25) keeps three quarters, 200 to 150; tint(0.5) goes
	// halfway to 255, 100 to 177.5, cut to 177. opacity takes 0.5 and 1 as fractions, giving 127
	// and 255, but larger values as the byte itself, so 300 wraps to 44.
	ExpectCases(l, {
					   { "return tostring(Color('ff8000')), tostring(Color('F80')), tostring(Color('ff800080'))", "Color(255, 128, 0, 255) Color(255, 136, 0, 255) Color(255, 128, 0, 128)" },
					   { "return tostring(Color('ff80')), tostring(Color(''))", "Color(0, 0, 0, 255) Color(0, 0, 0, 255)" },
					   { "return Color('#ff8000')", "error: Color string '#ff8000' cannot contain non-hexadecimal characters!" },
					   { "return Color('gg0000')", "error: Color string 'gg0000' cannot contain non-hexadecimal characters!" },
					   { "return tostring(Color(300, -5, 127.9)), Color.New(1, 2, 3, 4).a", "Color(255, 0, 127, 255) 4" },
					   { "return tostring(Color(0/0, 1, 2))", "Color(0, 1, 2, 255)" },
					   { "return Color(1, 2)", "error: bad argument #4 to '?' (number expected, got no value)" },
					   { "local c = Color(0, 0, 0) c.r = 300 c.g = -1 c.b = 254.9 return tostring(c)", "Color(44, 255, 254, 255)" },
					   { "return tostring(Color(200, 100, 50, 255) * 2), tostring(0.5 * Color(255, 255, 255, 255))", "Color(144, 200, 100, 254) Color(127, 127, 127, 127)" },
					   { "return Color(1, 1, 1) * Color(1, 1, 1)", "error: Attempt to multiply a Color with an incompatible value (userdata * userdata)" },
					   { "return tostring(Color(200, 200, 200, 200) + Color(100, 100, 100, 100))", "Color(44, 44, 44, 44)" },
					   { "return tostring(Color(200, 100, 40, 255):shade(0.25)), tostring(Color(0, 100, 255, 10):tint(0.5))", "Color(150, 75, 30, 255) Color(127, 177, 255, 10)" },
					   { "local c = Color(1, 2, 3) return c:opacity(0.5).a, c:opacity(1).a, c:opacity(128).a, c:opacity(300).a", "127 255 128 44" },
					   { "return Color(1, 2, 3):shade()", "error: Invalid number of arguments for function Color.shade" },
					   { "return Color(1, 2, 3).x, Color(1, 2, 3).red, Color(1, 2, 3).a", "nil nil 255" },
					   { "return Color(1, 2, 3)[1]", "error: Attempted to index Color with a non-string type 'number'" },
					   { "local c = Color(1, 2, 3) c[1] = 0", "error: Attempted to index Color with a non-string type 'number'." },
					   { "local c = Color(1, 2, 3) c.x = 0", "error: Index 'x' is not available: use 'r', 'g', 'b' or 'a'" },
					   { "return tostring(Color(1, 2, 3)), getmetatable(Color(1, 2, 3))", "Color(1, 2, 3, 255) false" },
					   { "local c = Color(1, 2, 3) local ok = pcall(c, 'zz') return ok, tostring(c)", "false Color(1, 2, 3, 255)" },
					   { "local c = Color(1, 2, 3) c('102030') return tostring(c)", "Color(16, 32, 48, 255)" },
					   // Colours have no subtraction, division or negation.
					   { "return Color(1, 2, 3) - Color(1, 2, 3)", "error: [string \"return Color(1, 2, 3) - Color(1, 2, 3)\"]:1: attempt to perform arithmetic on a userdata value" },
					   { "return Color(1, 2, 3) / 2", "error: [string \"return Color(1, 2, 3) / 2\"]:1: attempt to perform arithmetic on a userdata value" },
					   { "return -Color(1, 2, 3)", "error: [string \"return -Color(1, 2, 3)\"]:1: attempt to perform arithmetic on a userdata value" },
				   });
}

// The value is a 64-bit integer counting steps of 1/2^32. A third is cut to 1431655765 steps, and
// three times that is 4294967295, one step short of 1, hence 0.99999999977.
TEST_F(LuaValueTypes, FixedPoint)
{
	// Numerator and denominator are cut to whole numbers first: 0.5 over 1 is 0, and a denominator
	// of 0.5 becomes 0 and is refused. The numerator has to fit in signed 32 bits, yet -2147483648
	// / -1 still fails, because 2147483648 is one more than the whole part can hold.
	ExpectCases(l, {
					   { "local p = fixed.new(1, 3) * fixed.new(3, 1) return string.format('%.11f', p:tonumber()), p < fixed.new(1, 1)", "0.99999999977 true" },
					   { "return tostring(fixed.new(-1, 2)), tostring(fixed.new(3, 2)), tostring(fixed.new(0.5, 1))", "fixed(-0.5) fixed(1.5) fixed(0)" },
					   { "return fixed.new(7, 0.5)", "error: cannot construct a fixed-point value with a zero denominator" },
					   { "return fixed.new(1, 2) == fixed.new(2, 4), fixed.new(1, 2) < fixed.new(2, 3), fixed.new(2, 3) <= fixed.new(2, 3)", "true true true" },
					   { "return fixed.new(1, 2) + 1", "error: bad argument #2 to '?' (fixed expected, got number)" },
					   { "return string.format('%.5f', fixed.deg2rad(fixed.new(180, 1)):tonumber())", "3.14160" },
					   { "return tostring(fixed.new(7, 2) - fixed.new(1, 1)), tostring(-fixed.new(1, 4))", "fixed(2.5) fixed(-0.25)" },
					   { "return tostring(fixed.new(-3, 1) * fixed.new(1, 2)), tostring(fixed.new(1, 1) / fixed.new(-4, 1))", "fixed(-1.5) fixed(-0.25)" },
					   { "return tostring(fixed.new(2147483647, 1)), tostring(fixed.new(-2147483648, 1))", "fixed(2147483647) fixed(-2147483648)" },
					   { "return fixed.new(2147483648, 1)", "error: cannot construct a fixed-point value: the numerator 2147483648 does not fit in 32 bits" },
					   { "return fixed.new(-1e300, 1)", "error: cannot construct a fixed-point value: the numerator -1e+300 does not fit in 32 bits" },
					   { "return fixed.new(-2147483648, -1)", "error: cannot construct a fixed-point value: -2147483648 / -1 is out of range" },
					   { "return fixed.new(1, 1) / fixed.new(0, 1)", "error: fixed-point division by zero" },
					   { "return getmetatable(fixed.new(1, 1))", "false" },
				   });
	lua_getglobal(l, "fixed");
	lua_getfield(l, -1, "new");
	lua_pushnumber(l, 5);
	lua_pushnumber(l, 4);
	lua_call(l, 2, 1);
	// The raw form of 5 / 4 is 5 * 4294967296 / 4 = 5368709120, or 1.25 * 2^32. The 64-bit product
	// comes before the division, so nothing is lost.
	EXPECT_EQ(*LuaFixed::CheckFromLua(l, -1), int64_t(5) * 4294967296LL / 4);
	lua_pop(l, 2);
}

TEST_F(LuaValueTypes, RandSequencesAndRanges)
{
	// The seed is pasted into the chunk as Lua source, so string seeds bring their own quotes.
	// Equal text from three draws stands for equal seeding.
	const auto seq = [&](const std::string &seed) {
		return LuaEval(l, "local r = Rand.New(" + seed + ") return r:Integer(), r:Integer(), r:Number()");
	};
	// A number seed is cut to a whole number and then taken as 32 unsigned bits: 42.9 becomes 42
	// and -1 becomes 4294967295.
	EXPECT_EQ(seq("42"), seq("42.9"));
	EXPECT_EQ(seq("-1"), seq("4294967295"));
	EXPECT_NE(seq("42"), seq("43"));
	EXPECT_EQ(seq("'xyab'"), seq("'xycd'")) << "the last two characters are not hashed";
	EXPECT_NE(seq("'xyab'"), seq("'xzab'"));
	EXPECT_EQ(seq("'ab'"), seq("'cd'"));
	EXPECT_EQ(seq("'a'"), seq("''")) << "shorter seeds hash no bytes instead of reading before the string";
	EXPECT_EQ(seq("'a'"), seq("'ab'"));

	// The first draw equals the engine generator's for the same seed words.
	Random engine(42u);
	EXPECT_EQ(LuaEval(l, "return Rand.New(42):Integer()"), std::to_string(engine.Int32()));

	// Integer ranges include both ends, Integer(3) meaning 0 to 3, while Number(2, 3) must stay
	// below 3. Without a minimum Number ignores the maximum, so Number(nil, 3) equals Number(). In
	// the seen case a length of 2 means the draws reached the upper end, and seen[-2] covers the
	// lower. Integer(-1e300, 0) is held at the smallest 64-bit integer, whose low 32 bits are 0,
	// leaving the range 0 to 0.
	ExpectCases(l, {
					   { "local r = Rand.New(1) return r:Number(5, 5)", "5" },
					   { "local r = Rand.New(1) return r:Number(5, 4)", "error: Max must be bigger than min in random number range" },
					   { "local a, b = Rand.New(7), Rand.New(7) return a:Number(nil, 3) == b:Number()", "true" },
					   { "local r = Rand.New(3) for i = 1, 500 do local v = r:Integer(3) if v < 0 or v > 3 or v % 1 ~= 0 then return v end end return 'ok'", "ok" },
					   { "local r = Rand.New(3) local seen = {} for i = 1, 500 do local v = r:Integer(-2, 2) if v < -2 or v > 2 then return v end seen[v] = true end return #seen, seen[-2]", "2 true" },
					   { "local r = Rand.New(3) for i = 1, 200 do local v = r:Integer(-2147483648, 2147483647) if v < -2147483648 or v > 2147483647 or v % 1 ~= 0 then return v end end return 'ok'", "ok" },
					   { "return Rand.New(1):Integer(2, 1)", "error: Max must be bigger than min in random number range" },
					   // Held at the largest 64-bit integer, whose low 32 bits read as -1: below the minimum 0.
					   { "return Rand.New(3):Integer(1e300)", "error: Max must be bigger than min in random number range" },
					   { "return Rand.New(3):Integer(-1e300, 0)", "0" },
					   { "local r = Rand.New(5) for i = 1, 100 do local v = r:Number(2, 3) if v < 2 or v >= 3 then return v end end return 'ok'", "ok" },
					   { "return Rand.New(1):Poisson(0), Rand.New(1):Poisson(-3)", "0 0" },
					   { "return Rand.New(1):Poisson()", "error: Error reading mean for Poisson" },
					   { "return Rand.New(1):Normal(3, 0)", "3" },
					   { "return Rand.New(1):Normal(0, -1)", "error: Standard deviation should not be negative." },
					   { "return Rand.New({})", "error: seed must be a number or a string" },
					   { "return Rand.Number(Vector3(1))", "error: bad argument #1 to '?' (Rand expected, got Vector3)" },
					   { "return Rand.New(1):isa('Rand'), Rand.New(1):exists()", "true true" },
				   });
}

TEST_F(LuaValueTypes, RandNormalUsesTheCachedDeviate)
{
	// Two normals after a fresh seed draw one pair: the third Integer is the same as after one normal.
	EXPECT_EQ(LuaEval(l, "local a, b = Rand.New(9), Rand.New(9)\n"
						 "a:Normal() a:Normal() b:Normal()\n"
						 "return a:Integer() == b:Integer()"),
		"true");
	// A Rand handed over by the engine shares the generator's sequence.
	RefCountedPtr<Random> engine(new Random(11u));
	// A second generator with the same seed predicts the sequence: the script's draw must match
	// its first value and the engine's next draw its second.
	Random reference(11u);
	LuaObject<Random>::PushToLua(engine.Get());
	lua_setglobal(l, "shared");
	EXPECT_EQ(LuaEval(l, "return shared:Integer()"), std::to_string(reference.Int32()));
	EXPECT_EQ(engine->Int32(), reference.Int32()) << "the script's draw advanced the engine's generator";
	EXPECT_EQ(engine->GetRefCount(), 2) << "the script's value holds one reference";
	// The global has to be cleared before the collection, or the value stays reachable and keeps
	// its reference.
	lua_pushnil(l);
	lua_setglobal(l, "shared");
	manager.CollectGarbage();
	EXPECT_EQ(engine->GetRefCount(), 1);
}

TEST_F(LuaValueTypes, ConstantsByNameBothWays)
{
	ExpectCases(l, {
					   { "return Constants.BodyType[1], #Constants.BodyType", "GRAVPOINT 42" },
					   { "local t = {} for _, n in ipairs(Constants.ModelDebugFlags) do t[#t + 1] = n end return table.concat(t, ' ')", "NONE BBOX COLLMESH WIREFRAME TAGS DOCKING GEOMBBOX" },
					   { "Constants.BodyType = {}", "error: attempting to write to a read-only table" },
					   { "Constants.BodyType[1] = 'x'", "error: attempting to write to a read-only table" },
				   });
	// ENUM_TABLES ends with an entry whose name is null. Counting up to it keeps the check right
	// when tables are added or removed.
	int count = 0;
	for (const EnumTable *t = ENUM_TABLES; t->name; ++t)
		++count;
	EXPECT_EQ(LuaEval(l, "local n = 0 for k in pairs(Constants) do n = n + 1 end return n"), std::to_string(count));

	// The script passes the stack index to examine as the first argument. bodyType(2, 3) looks at
	// argument 2 and reports a bad argument; bodyType(-1, 3) looks at the top of the stack, the
	// same 3, but gets the message for a stack slot.
	lua_pushcfunction(l, [](lua_State *l) {
		lua_pushinteger(l, LuaConstants::GetConstantFromArg(l, "BodyType", int(lua_tointeger(l, 1))));
		return 1;
	});
	lua_setglobal(l, "bodyType");
	// Looked up and not written out as a number, so the case below still holds if the enum is
	// renumbered.
	const int starG = EnumNameTable::GetValue("BodyType", "STAR_G");
	ASSERT_GE(starG, 0);
	ExpectCases(l, {
					   { "return bodyType(2, 'STAR_G')", std::to_string(starG) },
					   { "return bodyType(2, 'STAR_Q')", "error: couldn't find constant with name 'STAR_Q' in namespace 'BodyType\n" },
					   { "return bodyType(2, 3)", "error: bad argument #2 to '?' (argument #2 is invalid (expected a constant in namespace 'BodyType'))" },
					   { "return bodyType(-1, 3)", "error: value (stack #-1) is invalid (expected a constant in namespace 'BodyType')" },
				   });

	// Registering again rebuilds the lists in the same table.
	LuaConstants::Register(l);
	EXPECT_EQ(LuaEval(l, "return Constants.BodyType[1]"), "GRAVPOINT");
}

TEST_F(LuaValueTypes, SerializersRoundTripAndRejectMalformedInput)
{
	// Expects the chunk to leave one value on the stack. Serializing leaves it there, so it is
	// popped by hand; deserializing pushes a new one and luaL_tolstring adds its text, which makes
	// two to pop. Checks use EXPECT because ASSERT cannot appear in a function that returns a
	// value.
	const auto roundTrip = [&](const char *chunk) {
		EXPECT_EQ(luaL_dostring(l, chunk), 0);
		Json saved;
		EXPECT_TRUE(LuaObjectBase::SerializeToJson(l, saved)) << chunk;
		lua_pop(l, 1);
		EXPECT_TRUE(LuaObjectBase::DeserializeFromJson(l, saved)) << saved.dump();
		const std::string back = luaL_tolstring(l, -1, nullptr);
		lua_pop(l, 2);
		return saved.dump() + " " + back;
	};
	// An all-zero Vector3 is saved as an empty object, so reading has to take missing components
	// as 0. Vector2 and Color are saved as arrays in component order.
	EXPECT_EQ(roundTrip("return Vector3(0)"), "{\"cpp_class\":\"Vector3\",\"inner\":{}} Vector3(0, 0, 0)");
	EXPECT_EQ(roundTrip("return Vector2(0.1, -2)"), "{\"cpp_class\":\"Vector2\",\"inner\":[0.1,-2.0]} Vector2(0.1, -2)");
	EXPECT_EQ(roundTrip("return Color(1, 2, 3, 4)"), "{\"cpp_class\":\"Color\",\"inner\":[1,2,3,4]} Color(1, 2, 3, 4)");
	EXPECT_NE(roundTrip("return Vector3(1, 2, 3)").find("Vector3(1, 2, 3)"), std::string::npos);

	const int top = lua_gettop(l);
	// Rejection takes two forms: false for an unknown class, a class name that is not a string or
	// too few elements, and SavedGameCorruptException for a string among the numbers, a string in
	// place of the array or an array in place of the object. Neither may leave anything on the
	// stack, which the comparison with top checks.
	EXPECT_FALSE(LuaObjectBase::DeserializeFromJson(l, Json::parse(R"({"cpp_class":"Vector2","inner":[1]})")));
	EXPECT_FALSE(LuaObjectBase::DeserializeFromJson(l, Json::parse(R"({"cpp_class":"Nothing","inner":[1]})")));
	EXPECT_FALSE(LuaObjectBase::DeserializeFromJson(l, Json::parse(R"({"cpp_class":3,"inner":[1]})")));
	for (const char *bad : { R"({"cpp_class":"Vector2","inner":[1,"x"]})", R"({"cpp_class":"Color","inner":"red"})", "[1, 2]" })
		EXPECT_THROW(LuaObjectBase::DeserializeFromJson(l, Json::parse(bad)), SavedGameCorruptException) << bad;
	EXPECT_EQ(lua_gettop(l), top);

	// A class without serializer keeps only its class name.
	LuaEval(l, "return 1");
	ASSERT_EQ(luaL_dostring(l, "return Rand.New(1)"), 0);
	Json out;
	// False comes back although out already holds the class name, so a caller has to go by the
	// result and not by whether out is empty.
	EXPECT_FALSE(LuaObjectBase::SerializeToJson(l, out));
	EXPECT_EQ(out.dump(), "{\"cpp_class\":\"Rand\"}");
	lua_pop(l, 1);
}
