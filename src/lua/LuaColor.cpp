/*
 * Carries colours between C++ and Lua, both as plain tables with r, g, b and a numbers and as the
 * "Color" script type. ColorType supplies the LuaValueType template with construction, arithmetic,
 * channel access and JSON output, and Register adds the methods and the JSON reader. Two rules
 * turn numbers into bytes: constructor arguments are clamped to 0..255, while scaling,
 * FieldFromNumber and the methods keep the low eight bits and so wrap round.
 */
#include "lua/LuaColor.h"

#include "core/JsonForms.h"
#include "lua/LuaValueType.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace {

	// Expects the table on top of the stack; once the number is pushed the table sits at -2, and
	// lua_setfield pops the number again.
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
		// A string that reads as a number is converted too.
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
	// Table channels run from 0 to 1, so byte 255 becomes 1.0.
	PushColorTable(l, Color4f(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f));
}

// The unnamed last parameter only selects the overload. Missing colour channels read as 0 but a
// missing alpha means opaque; an alpha that is present and not a number gives 0.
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
		// 300.7 becomes 300 and then 44; -1 becomes 255. Going through 64 bits matters because
		// converting an out-of-range double straight to a byte is undefined.
		return uint8_t(uint64_t(LuaValueType::TruncToInt64(d)) & 0xff);
	}

	// Limits to 0..255 before dropping the fraction: 300 gives 255 and 99.9 gives 99.
	uint8_t ClampedByte(double d)
	{
		float f = float(d);
		if (!(f > 0.0f))
			return 0; // negative and NaN
		if (f > 255.0f)
			f = 255.0f;
		return uint8_t(f);
	}

	// The caller must have checked that c is a hexadecimal digit; anything else gives a
	// meaningless value.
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
		// lua_type tells a real string from a number; lua_isstring would accept both and send a
		// red value down this branch.
		if (lua_type(l, i) == LUA_TSTRING) {
			size_t len = 0;
			const char *s = lua_tolstring(l, i, &len);
			// strspn stops at a NUL, so comparing with the Lua length also rejects a string with a
			// NUL inside.
			if (std::strspn(s, "0123456789ABCDEFabcdef") != len)
				luaL_error(l, "Color string '%s' cannot contain non-hexadecimal characters!", s);
			auto pair = [&](size_t at) { return uint8_t(HexDigit(s[at]) * 16 + HexDigit(s[at + 1])); };
			switch (len) {
			case 8: return Color(pair(0), pair(2), pair(4), pair(6));
			case 6: return Color(pair(0), pair(2), pair(4), 255);
			// Multiplying by 17 repeats the digit: "8" is 8 * 17 = 136, the same as "88".
			case 3: return Color(uint8_t(HexDigit(s[0]) * 17), uint8_t(HexDigit(s[1]) * 17), uint8_t(HexDigit(s[2]) * 17), 255);
			// Hexadecimal strings of other lengths, the empty one included, give opaque black.
			default: return Color(0, 0, 0, 255);
			}
		}
		const double r = luaL_checknumber(l, i);
		const double g = luaL_checknumber(l, i + 1);
		const double b = luaL_checknumber(l, i + 2);
		const double a = luaL_optnumber(l, i + 3, 255.0);
		return Color(ClampedByte(r), ClampedByte(g), ClampedByte(b), ClampedByte(a));
	}

	// Alpha is scaled along with the colour, and results past 255 wrap: 200 times 2 is 400, stored
	// as 144.
	Color Scaled(const Color &c, double factor)
	{
		const float f = float(factor);
		auto scale = [f](uint8_t v) { return LowByte(double(float(v) * f)); };
		return Color(scale(c.r), scale(c.g), scale(c.b), scale(c.a));
	}

	struct ColorType {
		using Binding = LuaColor;
		using Value = Color;
		static constexpr char kFields[] = "rgba";
		static constexpr uint8_t Color::*kMembers[] = { &Color::r, &Color::g, &Color::b, &Color::a };
		static constexpr const char *kFieldList = "'r', 'g', 'b' or 'a'";
		static constexpr const char *kIndexKeyError = "Attempted to index Color with a non-string type '%s'";
		static constexpr const char *kNewIndexKeyError = "Attempted to index Color with a non-string type '%s'.";
		static constexpr const char *kMultiplyError = "Attempt to multiply a Color with an incompatible value (%s * %s)";

		static Color Read(lua_State *l, int i) { return ReadSource(l, i); }
		static Color Scale(const Color &c, double n) { return Scaled(c, n); }
		// Channels wrap round, as a byte does.
		static Color Add(const Color &a, const Color &b)
		{
			// The sums are computed as int and cut to a byte: 200 + 100 gives 44.
			return Color(uint8_t(a.r + b.r), uint8_t(a.g + b.g), uint8_t(a.b + b.b), uint8_t(a.a + b.a));
		}
		static uint8_t FieldFromNumber(double n) { return LowByte(n); }
		static void ToJson(Json &out, const Color &c)
		{
			out = Json(); // written as an array in place of the empty object it is handed
			JsonUtils::ColorToJson(out, c);
		}
	};

	using Type = LuaValueType::Type<ColorType>;

	float FactorArgument(lua_State *l)
	{
		LuaValueType::NeedArgument(l);
		// Argument 1 is the colour itself, so the factor is argument 2.
		return float(luaL_checknumber(l, 2));
	}

	uint8_t TruncByte(float v)
	{
		return LowByte(double(v));
	}

	// Moves the colour toward black and keeps alpha: a factor of 0.25 turns 200 into 150. A factor
	// above 1 makes the product negative, which wraps.
	int m_shade(lua_State *l, Color *c)
	{
		const float f = FactorArgument(l);
		const float k = 1.0f - f;
		LuaColor::PushToLua(l, Color(TruncByte(c->r * k), TruncByte(c->g * k), TruncByte(c->b * k), c->a));
		return 1;
	}

	// Moves each colour channel toward 255 by the given fraction and keeps alpha: 100 with 0.5 is
	// 100 + 155 * 0.5 = 177.5, stored as 177.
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
		// Up to 1 the argument is a fraction of 255, so 0.5 gives 127; above 1 it is the alpha
		// byte itself, so 128 stays 128 while 1.5 gives 1.
		const uint8_t alpha = f <= 1.0f ? TruncByte(255.0f * f) : TruncByte(f);
		LuaColor::PushToLua(l, Color(c->r, c->g, c->b, alpha));
		return 1;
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
	Type::Register(l,
		{
			{ "shade", m_shade },
			{ "tint", m_tint },
			{ "opacity", m_opacity },
		},
		Deserialize);
}
