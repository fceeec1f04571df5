/*
 * Checks colours read from and written to Lua tables with the fields r, g, b and a. A channel is a
 * fraction of 1 in Lua, a byte in Color and a float in Color4f. Each test works on its own Lua
 * state and also checks values or depth on the stack where a slip would show.
 */
#include "lua/LuaColor.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>

namespace {

	struct LuaState {
		std::unique_ptr<lua_State, decltype(&lua_close)> l { luaL_newstate(), &lua_close };
		operator lua_State *() const { return l.get(); }

		// Runs chunk, which must return one value, and leaves that value on the stack.
		void Push(const char *chunk) const
		{
			ASSERT_EQ(luaL_dostring(l.get(), chunk), 0) << lua_tostring(l.get(), -1);
		}
	};

	// Expects the table on top of the stack and pops the value it read, so calls can follow one
	// another.
	double Field(lua_State *l, const char *name)
	{
		lua_getfield(l, -1, name);
		const double v = lua_tonumber(l, -1);
		lua_pop(l, 1);
		return v;
	}

} // namespace

TEST(LuaColor, PullsBytesClampedAndOpaqueWhenAlphaIsMissing)
{
	// Bytes are truncated, not rounded: 0.5 * 255 is 127.5 and gives 127.
	const struct {
		const char *table;
		Color expected;
	} cases[] = {
		{ "return { r = 1, g = 0.5, b = 0 }", Color(255, 127, 0, 255) },
		{ "return { r = 1.2, g = 2, b = -0.5, a = 0 }", Color(255, 255, 0, 0) }, // clamped, never wrapped
		{ "return { r = 'x', g = {}, b = 0.2, a = 0.5 }", Color(0, 0, 51, 127) }, // non-numbers read as 0
		{ "return { r = '0.5' }", Color(127, 0, 0, 255) }, // Lua's number conversion
	};
	for (const auto &c : cases) {
		LuaState l;
		// A value under the table reveals a pull that pops too much.
		l.Push("return 'below'");
		l.Push(c.table);
		EXPECT_EQ(PullColorTable<Color>(l, -1), c.expected) << c.table;
		EXPECT_EQ(lua_gettop(l), 2) << "the stack is left as it was";
		EXPECT_STREQ(lua_tostring(l, 1), "below");
	}
}

TEST(LuaColor, PullsFloatsUnclamped)
{
	LuaState l;
	l.Push("return { r = 0.25, g = 1.5, b = 0 }");
	const Color4f c = PullColorTable<Color4f>(l, 1);
	EXPECT_FLOAT_EQ(c.r, 0.25f);
	EXPECT_FLOAT_EQ(c.g, 1.5f);
	EXPECT_FLOAT_EQ(c.b, 0.0f);
	EXPECT_FLOAT_EQ(c.a, 1.0f);
}

TEST(LuaColor, PushedTablesReadBackAsTheSameColour)
{
	LuaState l;
	PushColorTable(l, Color(255, 0, 51, 0));
	EXPECT_DOUBLE_EQ(Field(l, "r"), 1.0);
	EXPECT_DOUBLE_EQ(Field(l, "g"), 0.0);
	EXPECT_NEAR(Field(l, "b"), 0.2, 1e-6);
	EXPECT_DOUBLE_EQ(Field(l, "a"), 0.0);
	EXPECT_EQ(PullColorTable<Color>(l, -1), Color(255, 0, 51, 0));

	// The first table is still on the stack, hence the depth of 2 at the end.
	PushColorTable(l, Color4f(0.1f, 0.2f, 0.3f, 0.4f));
	const Color4f back = PullColorTable<Color4f>(l, -1);
	EXPECT_EQ(back.r, 0.1f);
	EXPECT_EQ(back.a, 0.4f);
	EXPECT_EQ(lua_gettop(l), 2);
}
