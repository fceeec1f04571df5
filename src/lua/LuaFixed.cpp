/*
 * Stores signed 32.32 fixed-point numbers in Lua userdata and gives scripts their arithmetic,
 * comparison and text form. Each arithmetic operator reads its operands through CheckFromLua,
 * computes on the raw integers and pushes a new userdata, so operands stay unchanged. Register
 * must run in a state before PushToLua is used there, because luaL_setmetatable only attaches a
 * metatable already in the registry.
 */
#include "lua/LuaFixed.h"

#include "lua/LuaValueType.h"

namespace {

	const char *const FixedType = "fixed";

	// 2^32 × π / 180, truncated.
	constexpr int64_t DegToRadRaw = 74961495;

	// Negates in unsigned arithmetic, so INT64_MIN yields 2^63 instead of overflowing a signed
	// type.
	uint64_t Magnitude(int64_t v)
	{
		return v < 0 ? 0 - uint64_t(v) : uint64_t(v);
	}

	int64_t WithSign(uint64_t magnitude, bool negative)
	{
		return int64_t(negative ? 0 - magnitude : magnitude);
	}

	int64_t Multiply(int64_t a, int64_t b)
	{
		// Two magnitudes of at most 2^63 fit in 128 bits. Shifting the magnitude, not the signed
		// product, rounds toward zero: raw -1 times 0.5 gives 0, where a signed shift would give
		// -1.
		const unsigned __int128 product = (unsigned __int128)Magnitude(a) * Magnitude(b);
		return WithSign(uint64_t(product >> 32), (a < 0) != (b < 0));
	}

	double ToDouble(int64_t raw)
	{
		return double(raw) * (1.0 / 4294967296.0);
	}

	int l_new(lua_State *l)
	{
		const double numD = luaL_checknumber(l, 1);
		const double denD = luaL_checknumber(l, 2);
		const int64_t num = LuaValueType::TruncToInt64(numD);
		const int64_t den = LuaValueType::TruncToInt64(denD);
		if (den == 0)
			return luaL_error(l, "cannot construct a fixed-point value with a zero denominator");
		// The numerator is shifted by 32 bits inside 64: only 32 bits of it fit.
		if (num < INT32_MIN || num > INT32_MAX)
			return luaL_error(l, "cannot construct a fixed-point value: the numerator %f does not fit in 32 bits", numD);
		// new(1, 2) gives 2^32 / 2 = 2147483648, the raw form of 0.5.
		const __int128 raw = (__int128(num) * 4294967296LL) / den;
		// Only -2147483648 / -1 gets here out of range: it gives 2^63, one above INT64_MAX.
		if (raw < INT64_MIN || raw > INT64_MAX)
			return luaL_error(l, "cannot construct a fixed-point value: %f / %f is out of range", numD, denD);
		LuaFixed::PushToLua(l, int64_t(raw));
		return 1;
	}

	int l_deg2rad(lua_State *l)
	{
		const int64_t v = *LuaFixed::CheckFromLua(l, 1);
		LuaFixed::PushToLua(l, Multiply(v, DegToRadRaw));
		return 1;
	}

	int l_add(lua_State *l)
	{
		const int64_t a = *LuaFixed::CheckFromLua(l, 1), b = *LuaFixed::CheckFromLua(l, 2);
		// Unsigned addition wraps on overflow, where signed addition would be undefined.
		LuaFixed::PushToLua(l, int64_t(uint64_t(a) + uint64_t(b)));
		return 1;
	}

	int l_sub(lua_State *l)
	{
		const int64_t a = *LuaFixed::CheckFromLua(l, 1), b = *LuaFixed::CheckFromLua(l, 2);
		LuaFixed::PushToLua(l, int64_t(uint64_t(a) - uint64_t(b)));
		return 1;
	}

	int l_mul(lua_State *l)
	{
		const int64_t a = *LuaFixed::CheckFromLua(l, 1), b = *LuaFixed::CheckFromLua(l, 2);
		LuaFixed::PushToLua(l, Multiply(a, b));
		return 1;
	}

	int l_div(lua_State *l)
	{
		const int64_t a = *LuaFixed::CheckFromLua(l, 1), b = *LuaFixed::CheckFromLua(l, 2);
		if (b == 0)
			return luaL_error(l, "fixed-point division by zero");
		// Shifting the dividend first keeps 32 fraction bits: 1 / 2 is 2^64 / 2^33 = 2^31, or 0.5.
		const unsigned __int128 quotient = ((unsigned __int128)Magnitude(a) << 32) / Magnitude(b);
		LuaFixed::PushToLua(l, WithSign(uint64_t(quotient), (a < 0) != (b < 0)));
		return 1;
	}

	int l_unm(lua_State *l)
	{
		LuaFixed::PushToLua(l, int64_t(0 - uint64_t(*LuaFixed::CheckFromLua(l, 1))));
		return 1;
	}

	int l_eq(lua_State *l)
	{
		// Lua 5.2 tries __eq only for two userdata or two tables, so comparing with a number is
		// false without an error; < and <= do raise one.
		lua_pushboolean(l, *LuaFixed::CheckFromLua(l, 1) == *LuaFixed::CheckFromLua(l, 2));
		return 1;
	}

	int l_lt(lua_State *l)
	{
		lua_pushboolean(l, *LuaFixed::CheckFromLua(l, 1) < *LuaFixed::CheckFromLua(l, 2));
		return 1;
	}

	int l_le(lua_State *l)
	{
		lua_pushboolean(l, *LuaFixed::CheckFromLua(l, 1) <= *LuaFixed::CheckFromLua(l, 2));
		return 1;
	}

	int l_tonumber(lua_State *l)
	{
		lua_pushnumber(l, ToDouble(*LuaFixed::CheckFromLua(l, 1)));
		return 1;
	}

	int l_tostring(lua_State *l)
	{
		// Lua's own %f prints up to 14 significant digits, so 0.5 shows as "fixed(0.5)".
		lua_pushfstring(l, "fixed(%f)", ToDouble(*LuaFixed::CheckFromLua(l, 1)));
		return 1;
	}

} // namespace

void LuaFixed::Register(lua_State *l)
{
	static const luaL_Reg globals[] = {
		{ "new", l_new },
		{ "deg2rad", l_deg2rad },
		{ nullptr, nullptr },
	};
	luaL_newlib(l, globals);
	lua_setglobal(l, "fixed");

	static const luaL_Reg meta[] = {
		{ "__tostring", l_tostring },
		{ "__add", l_add },
		{ "__sub", l_sub },
		{ "__mul", l_mul },
		{ "__div", l_div },
		{ "__unm", l_unm },
		{ "__eq", l_eq },
		{ "__lt", l_lt },
		{ "__le", l_le },
		{ "tonumber", l_tonumber },
		{ nullptr, nullptr },
	};
	luaL_newmetatable(l, FixedType);
	luaL_setfuncs(l, meta, 0);
	// Makes getmetatable return false to scripts instead of this shared table.
	lua_pushboolean(l, 0);
	lua_setfield(l, -2, "__metatable");
	// The metatable is its own __index, which lets v:tonumber() find its method.
	lua_pushvalue(l, -1);
	lua_setfield(l, -2, "__index");
	lua_pop(l, 1);
}

int64_t *LuaFixed::CheckFromLua(lua_State *l, int index)
{
	// Raises a Lua error on a mismatch; the pointer is into the userdata and lasts only while Lua
	// keeps that value.
	return static_cast<int64_t *>(luaL_checkudata(l, index, FixedType));
}

void LuaFixed::PushToLua(lua_State *l, int64_t raw)
{
	*static_cast<int64_t *>(lua_newuserdata(l, sizeof(int64_t))) = raw;
	luaL_setmetatable(l, FixedType);
}
