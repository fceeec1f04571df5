// A scoped table removes only its own table: a slot that the code using it already emptied, or
// that now holds another value, is left alone.

#include "support/LuaTestState.h"

#include "lua/LuaTable.h"

#include <gtest/gtest.h>

TEST_F(LuaTestState, ScopedTableLeavesAStackItNoLongerOwns)
{
	lua_pushliteral(l, "below");
	{
		ScopedTable t(l);
		EXPECT_EQ(t.GetIndex(), 2);
		lua_pop(l, 1); // the user took the table off already
	}
	EXPECT_EQ(lua_gettop(l), 1);
	{
		ScopedTable t(l);
		lua_pop(l, 1);
		lua_pushinteger(l, 7); // and put a value in its slot
	}
	ASSERT_EQ(lua_gettop(l), 2);
	EXPECT_EQ(lua_tointeger(l, 2), 7);
	{
		lua_newtable(l);
		ScopedTable t(l, -1); // a table the caller pushed
		lua_pushliteral(l, "above");
	}
	ASSERT_EQ(lua_gettop(l), 3);
	EXPECT_STREQ(lua_tostring(l, 3), "above");
	lua_settop(l, 0);
}
