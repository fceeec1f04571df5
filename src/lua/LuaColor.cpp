#include "lua/LuaColor.h"

#include <lua.hpp>

namespace {

	void SetField(lua_State *l, const char *name, double value)
	{
		lua_pushnumber(l, value);
		lua_setfield(l, -2, name);
	}

	// The field's number, or 0 when it is not one; missing reports whether it was nil.
	double GetField(lua_State *l, int index, const char *name, bool *missing = nullptr)
	{
		lua_getfield(l, index, name);
		if (missing)
			*missing = lua_isnil(l, -1);
		const double value = lua_tonumberx(l, -1, nullptr);
		lua_pop(l, 1);
		return value;
	}

} // namespace

void PushColorTable(lua_State *l, const Color4f &c)
{
	lua_createtable(l, 0, 4);
	SetField(l, "r", c.r);
	SetField(l, "g", c.g);
	SetField(l, "b", c.b);
	SetField(l, "a", c.a);
}

void PushColorTable(lua_State *l, const Color &c)
{
	PushColorTable(l, Color4f(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f));
}

Color4f PullColorTable(lua_State *l, int index, const Color4f &)
{
	index = lua_absindex(l, index);
	bool noAlpha = false;
	Color4f c;
	c.r = float(GetField(l, index, "r"));
	c.g = float(GetField(l, index, "g"));
	c.b = float(GetField(l, index, "b"));
	const double a = GetField(l, index, "a", &noAlpha);
	c.a = noAlpha ? 1.0f : float(a);
	return c;
}

Color PullColorTable(lua_State *l, int index, const Color &)
{
	return Color(PullColorTable(l, index, Color4f()));
}
