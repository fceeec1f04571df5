#include "lua/LuaColor.h"

#include "core/JsonForms.h"
#include "lua/LuaValueType.h"

#include <nlohmann/json.hpp>

#include <cstring>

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


const char *const LuaColor::s_type = "Color";

namespace {

	// The low eight bits of a number truncated toward zero (no clamping).
	uint8_t LowByte(double d)
	{
		return uint8_t(uint64_t(LuaValueType::TruncToInt64(d)) & 0xff);
	}

	uint8_t ClampedByte(double d)
	{
		float f = float(d);
		if (!(f > 0.0f))
			return 0; // negative and NaN
		if (f > 255.0f)
			f = 255.0f;
		return uint8_t(f);
	}

	int HexDigit(char c)
	{
		if (c >= '0' && c <= '9')
			return c - '0';
		if (c >= 'a' && c <= 'f')
			return c - 'a' + 10;
		return c - 'A' + 10;
	}

	// A colour source starting at argument i: a hexadecimal string, or red, green, blue and an
	// optional alpha.
	Color ReadSource(lua_State *l, int i)
	{
		if (lua_type(l, i) == LUA_TSTRING) {
			size_t len = 0;
			const char *s = lua_tolstring(l, i, &len);
			if (std::strspn(s, "0123456789ABCDEFabcdef") != len)
				luaL_error(l, "Color string '%s' cannot contain non-hexadecimal characters!", s);
			auto pair = [&](size_t at) { return uint8_t(HexDigit(s[at]) * 16 + HexDigit(s[at + 1])); };
			switch (len) {
			case 8: return Color(pair(0), pair(2), pair(4), pair(6));
			case 6: return Color(pair(0), pair(2), pair(4), 255);
			case 3: return Color(uint8_t(HexDigit(s[0]) * 17), uint8_t(HexDigit(s[1]) * 17), uint8_t(HexDigit(s[2]) * 17), 255);
			default: return Color(0, 0, 0, 255);
			}
		}
		const double r = luaL_checknumber(l, i);
		const double g = luaL_checknumber(l, i + 1);
		const double b = luaL_checknumber(l, i + 2);
		const double a = luaL_optnumber(l, i + 3, 255.0);
		return Color(ClampedByte(r), ClampedByte(g), ClampedByte(b), ClampedByte(a));
	}

	Color Scaled(const Color &c, double factor)
	{
		const float f = float(factor);
		auto scale = [f](uint8_t v) { return LowByte(double(float(v) * f)); };
		return Color(scale(c.r), scale(c.g), scale(c.b), scale(c.a));
	}

	int l_new(lua_State *l)
	{
		const Color c = ReadSource(l, 1);
		LuaColor::PushToLua(l, c);
		return 1;
	}

	int l_construct(lua_State *l)
	{
		const Color c = ReadSource(l, 2);
		LuaColor::PushToLua(l, c);
		return 1;
	}

	int l_call(lua_State *l)
	{
		Color *c = LuaColor::CheckFromLua(l, 1);
		*c = ReadSource(l, 2);
		lua_settop(l, 1);
		return 1;
	}

	int l_add(lua_State *l)
	{
		const Color a = *LuaColor::CheckFromLua(l, 1);
		const Color b = *LuaColor::CheckFromLua(l, 2);
		LuaColor::PushToLua(l, Color(uint8_t(a.r + b.r), uint8_t(a.g + b.g), uint8_t(a.b + b.b), uint8_t(a.a + b.a)));
		return 1;
	}

	int l_mul(lua_State *l)
	{
		if (lua_isnumber(l, 1)) {
			const double n = lua_tonumber(l, 1);
			LuaColor::PushToLua(l, Scaled(*LuaColor::CheckFromLua(l, 2), n));
		} else if (lua_isnumber(l, 2)) {
			const double n = lua_tonumber(l, 2);
			LuaColor::PushToLua(l, Scaled(*LuaColor::CheckFromLua(l, 1), n));
		} else {
			return luaL_error(l, "Attempt to multiply a Color with an incompatible value (%s * %s)", luaL_typename(l, 1), luaL_typename(l, 2));
		}
		return 1;
	}

	int l_tostring(lua_State *l)
	{
		const Color c = *LuaColor::CheckFromLua(l, 1);
		lua_pushfstring(l, "Color(%d, %d, %d, %d)", int(c.r), int(c.g), int(c.b), int(c.a));
		return 1;
	}

	uint8_t *Channel(Color *c, const char *key, size_t len)
	{
		if (len != 1)
			return nullptr;
		switch (key[0]) {
		case 'r': return &c->r;
		case 'g': return &c->g;
		case 'b': return &c->b;
		case 'a': return &c->a;
		default: return nullptr;
		}
	}

	int l_index(lua_State *l)
	{
		Color *c = LuaColor::CheckFromLua(l, 1);
		if (lua_type(l, 2) != LUA_TSTRING)
			return luaL_error(l, "Attempted to index Color with a non-string type '%s'", luaL_typename(l, 2));
		size_t len = 0;
		const char *key = lua_tolstring(l, 2, &len);
		if (const uint8_t *channel = Channel(c, key, len)) {
			lua_pushinteger(l, *channel);
			return 1;
		}
		lua_getmetatable(l, 1);
		lua_getfield(l, -1, "methods");
		lua_pushvalue(l, 2);
		lua_rawget(l, -2);
		return 1;
	}

	int l_newindex(lua_State *l)
	{
		Color *c = LuaColor::CheckFromLua(l, 1);
		if (lua_type(l, 2) != LUA_TSTRING)
			return luaL_error(l, "Attempted to index Color with a non-string type '%s'.", luaL_typename(l, 2));
		size_t len = 0;
		const char *key = lua_tolstring(l, 2, &len);
		uint8_t *channel = Channel(c, key, len);
		if (!channel)
			return luaL_error(l, "Index '%s' is not available: use 'r', 'g', 'b' or 'a'", key);
		*channel = LowByte(luaL_checknumber(l, 3));
		return 0;
	}

	float FactorArgument(lua_State *l)
	{
		LuaValueType::NeedArgument(l);
		return float(luaL_checknumber(l, 2));
	}

	uint8_t TruncByte(float v)
	{
		return LowByte(double(v));
	}

	int m_shade(lua_State *l, Color *c)
	{
		const float f = FactorArgument(l);
		const float k = 1.0f - f;
		LuaColor::PushToLua(l, Color(TruncByte(c->r * k), TruncByte(c->g * k), TruncByte(c->b * k), c->a));
		return 1;
	}

	int m_tint(lua_State *l, Color *c)
	{
		const float f = FactorArgument(l);
		auto tint = [f](uint8_t x) { return TruncByte(float(x) + (255.0f - float(x)) * f); };
		LuaColor::PushToLua(l, Color(tint(c->r), tint(c->g), tint(c->b), c->a));
		return 1;
	}

	int m_opacity(lua_State *l, Color *c)
	{
		const float f = FactorArgument(l);
		const uint8_t alpha = f <= 1.0f ? TruncByte(255.0f * f) : TruncByte(f);
		LuaColor::PushToLua(l, Color(c->r, c->g, c->b, alpha));
		return 1;
	}

	bool Serialize(lua_State *l, Json &out)
	{
		const Color *c = LuaColor::GetFromLua(l, -1);
		if (!c)
			return false;
		out = Json(); // written as an array in place of the empty object it is handed
		JsonUtils::ColorToJson(out, *c);
		return true;
	}

	bool Deserialize(lua_State *l, const Json &in)
	{
		Color c;
		JsonUtils::JsonToColor(c, in); // a type error leaves nothing pushed
		LuaColor::PushToLua(l, c);
		return true;
	}

} // namespace

void LuaColor::Register(lua_State *l)
{
	LuaMetaType metaType(s_type);
	metaType.CreateMetaType(l);
	metaType.BeginMembers()
		.AddConstructor(l_construct)
		.AddCFunction("New", l_new)
		.AddFunction<Color>("shade", m_shade)
		.AddFunction<Color>("tint", m_tint)
		.AddFunction<Color>("opacity", m_opacity)
		.EndMembers();
	static const luaL_Reg meta[] = {
		{ "__tostring", l_tostring },
		{ "__add", l_add },
		{ "__mul", l_mul },
		{ "__index", l_index },
		{ "__newindex", l_newindex },
		{ "__call", l_call },
		{ nullptr, nullptr },
	};
	LuaValueType::Publish(l, metaType, meta);
	LuaValueType::RegisterSerializer(s_type, Serialize, Deserialize);
}

Color *LuaColor::PushNewToLua(lua_State *l)
{
	return LuaValueType::PushNew<Color>(l, s_type);
}

Color *LuaColor::CheckFromLua(lua_State *l, int index)
{
	return static_cast<Color *>(LuaMetaType::CheckUserdata(l, index, s_type));
}

Color *LuaColor::GetFromLua(lua_State *l, int index)
{
	return static_cast<Color *>(LuaMetaType::TestUserdata(l, index, s_type));
}
