#include "lua/LuaRandom.h"

#include "core/Lookup3.h"
#include "lua/LuaValueType.h"

#include <cmath>
#include <ctime>

template <>
const char *LuaObject<Random>::s_type = "Rand";

namespace {

	const char *const RangeError = "Max must be bigger than min in random number range";

	int l_new(lua_State *l)
	{
		uint32_t seeds[2] = { 0, 0 };
		size_t count = 1;
		switch (lua_type(l, 1)) {
		case LUA_TNONE:
		case LUA_TNIL:
			seeds[0] = uint32_t(std::time(nullptr));
			break;
		case LUA_TNUMBER:
			seeds[0] = uint32_t(uint64_t(LuaValueType::TruncToInt64(lua_tonumber(l, 1))));
			break;
		case LUA_TSTRING: {
			size_t len = 0;
			const char *s = lua_tolstring(l, 1, &len);
			// The last two characters are left out; a shorter string hashes no bytes at all.
			lookup3_bytes2(s, len >= 2 ? len - 2 : 0, &seeds[0], &seeds[1]);
			count = 2;
			break;
		}
		default:
			return luaL_error(l, "seed must be a number or a string");
		}
		LuaObject<Random>::PushToLua(l, new Random(seeds, count));
		return 1;
	}

	int l_number(lua_State *l)
	{
		Random *rand = LuaObject<Random>::CheckFromLua(l, 1);
		double min = 0.0, max = 1.0;
		if (lua_isnumber(l, 2) && lua_isnumber(l, 3)) {
			min = lua_tonumber(l, 2);
			max = lua_tonumber(l, 3);
		} else if (lua_isnumber(l, 2)) {
			max = lua_tonumber(l, 2);
		} else {
			lua_pushnumber(l, rand->Double());
			return 1;
		}
		if (min > max)
			return luaL_error(l, RangeError);
		lua_pushnumber(l, rand->Double() * (max - min) + min);
		return 1;
	}

	// Lua's integer conversion (truncation toward zero), kept to the low 32 bits; a number beyond
	// 64 bits is held at the limit instead of being converted with undefined behaviour.
	int32_t ToInt32(lua_State *l, int index)
	{
		return int32_t(uint32_t(uint64_t(LuaValueType::TruncToInt64(lua_tonumber(l, index)))));
	}

	int l_integer(lua_State *l)
	{
		Random *rand = LuaObject<Random>::CheckFromLua(l, 1);
		int32_t min = 0, max = 0;
		if (lua_isnumber(l, 2) && lua_isnumber(l, 3)) {
			min = ToInt32(l, 2);
			max = ToInt32(l, 3);
		} else if (lua_isnumber(l, 2)) {
			max = ToInt32(l, 2);
		} else {
			lua_pushnumber(l, rand->Int32());
			return 1;
		}
		if (max < min)
			return luaL_error(l, RangeError);
		// Random::Int32 covers a range of all 2^32 values without a zero modulus.
		lua_pushinteger(l, rand->Int32(min, max));
		return 1;
	}

	int l_poisson(lua_State *l)
	{
		Random *rand = LuaObject<Random>::CheckFromLua(l, 1);
		if (!lua_isnumber(l, 2))
			return luaL_error(l, "Error reading mean for Poisson");
		lua_pushinteger(l, lua_Integer(rand->Poisson(lua_tonumber(l, 2))));
		return 1;
	}

	int l_normal(lua_State *l)
	{
		Random *rand = LuaObject<Random>::CheckFromLua(l, 1);
		double mean = 0.0, deviation = 1.0;
		if (lua_isnumber(l, 2) && lua_isnumber(l, 3)) {
			mean = lua_tonumber(l, 2);
			deviation = lua_tonumber(l, 3);
			if (deviation < 0.0)
				return luaL_error(l, "Standard deviation should not be negative.");
		} else if (lua_isnumber(l, 2)) {
			mean = lua_tonumber(l, 2);
		}
		lua_pushnumber(l, rand->Normal() * deviation + mean);
		return 1;
	}

} // namespace

template <>
void LuaObject<Random>::RegisterClass()
{
	static const luaL_Reg methods[] = {
		{ "New", l_new },
		{ "Number", l_number },
		{ "Poisson", l_poisson },
		{ "Normal", l_normal },
		{ "Integer", l_integer },
		{ nullptr, nullptr },
	};
	// Generators read, push and raise on the thread they are handed alone: they work in coroutines.
	LuaObjectBase::CreateClass(s_type, nullptr, methods, nullptr, nullptr, nullptr, LuaCallableIn::AnyThread);
}
