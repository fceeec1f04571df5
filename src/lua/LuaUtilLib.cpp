/*
 * Supplies scripts with small helper functions and wraps tables in userdata that scripts can read
 * but not assign to. The library functions take their arguments from the Lua stack and keep no
 * state between calls. A proxy holds its table as the userdata's user value, and its metatable
 * sends length, iteration and writes to the l_readonly functions, while plain reads go straight to
 * the table. Making and unwrapping a proxy must agree on the marker key, because unwrapping
 * recognises a proxy by that alone.
 */
#include "lua/LuaUtilLib.h"

#include "core/DateTime.h"
#include "core/Lookup3.h"
#include "lua/LuaUtils.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

	// The table's identity is the proxy's metatable: a proxy is a userdata whose metatable has this
	// key, so unwrap never hands out the user value of another kind of userdata.
	const char ProxyMarker = 0;

	// A fixed set of ASCII characters, so the result does not change with the C locale as isspace
	// would.
	bool IsSpace(char c)
	{
		return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
	}

	// A string with nothing to trim is returned as it is, without building a new one. For a string
	// of blanks only, first runs up to len and last stops there at once, which gives an empty
	// string.
	int l_util_trim(lua_State *l)
	{
		size_t len = 0;
		const char *s = luaL_checklstring(l, 1, &len);
		if (len == 0 || (!IsSpace(s[0]) && !IsSpace(s[len - 1]))) {
			lua_pushvalue(l, 1);
			return 1;
		}
		size_t first = 0;
		while (first < len && IsSpace(s[first]))
			++first;
		size_t last = len;
		while (last > first && IsSpace(s[last - 1]))
			--last;
		lua_pushlstring(l, s + first, last - first);
		return 1;
	}

	// A double truncated toward zero into 64 bits, held at the limits instead of overflowing.
	int64_t ToInt64(double d)
	{
		if (std::isnan(d))
			return 0;
		// The literal rounds to 2^63 as a double, the first value that no longer fits, so the test
		// has to be >= and come before the cast.
		if (d >= 9223372036854775807.0)
			return std::numeric_limits<int64_t>::max();
		if (d <= -9223372036854775808.0)
			return std::numeric_limits<int64_t>::min();
		return static_cast<int64_t>(d);
	}

	// Hashes argument 1 into two 32-bit words, so the same seed and range give the same result.
	// One argument yields a fraction, three yield a whole number from m to n inclusive, and any
	// other count is an error.
	int l_util_hash_random(lua_State *l)
	{
		const int nargs = lua_gettop(l);
		luaL_checkany(l, 1);
		uint32_t first = 0, second = 0;
		if (lua_type(l, 1) == LUA_TNUMBER) {
			const double d = lua_tonumber(l, 1);
			unsigned char bytes[sizeof(double)];
			// A number is hashed by its eight bytes and a string by its characters, so 1 and "1"
			// are different seeds.
			std::memcpy(bytes, &d, sizeof(d));
			lookup3_bytes2(bytes, sizeof(bytes), &first, &second);
		} else if (lua_type(l, 1) == LUA_TSTRING) {
			size_t len = 0;
			const char *s = lua_tolstring(l, 1, &len);
			lookup3_bytes2(s, len, &first, &second);
		} else {
			return luaL_error(l, "expected a string or a number for argument 1");
		}

		if (nargs == 1) {
			// Takes 27 bits of first and 26 of second to fill the 53 bits of a double. The largest
			// result is (2^53 - 1) / 2^53, so 1 is never reached.
			const double v = (double(first >> 5) * 67108864.0 + double(second >> 6)) * (1.0 / 9007199254740992.0);
			lua_pushnumber(l, v);
			return 1;
		}
		if (nargs == 3) {
			const int64_t m = ToInt64(lua_tonumber(l, 2));
			const int64_t n = ToInt64(lua_tonumber(l, 3));
			if (n < m)
				return luaL_error(l, "arguments invalid (m > n not allowed)");
			// A negative m limits the range to signed 32 bits, otherwise n may go up to
			// 4294967295. Checking before the subtraction keeps n - m from overflowing.
			if (m < 0) {
				if (m < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
					return luaL_error(l, "arguments out of range for signed 32-bit int");
			} else if (n > int64_t(std::numeric_limits<uint32_t>::max())) {
				return luaL_error(l, "arguments out of range for unsigned 32-bit int");
			}
			// At most 2^32 values, so the divisor is never zero.
			const uint64_t span = uint64_t(n - m) + 1;
			const uint64_t bits = (uint64_t(second) << 32) | first;
			// For m = 1 and n = 6 the span is 6, so bits of 20 leave 2 and the result is 3.
			lua_pushnumber(l, double(m + int64_t(bits % span)));
			return 1;
		}
		return luaL_error(l, "wrong number of arguments");
	}

	int l_util_time_parts_to_game_time(lua_State *l)
	{
		const int year = int(kx_lua_check_int32(l, 1));
		const int month = int(kx_lua_check_int32(l, 2));
		const int day = int(kx_lua_check_int32(l, 3));
		const int hour = int(kx_lua_check_int32(l, 4));
		const int minute = int(kx_lua_check_int32(l, 5));
		const int second = int(kx_lua_check_int32(l, 6));
		lua_pushnumber(l, DateTime(year, month, day, hour, minute, second, 0).ToGameTime());
		return 1;
	}

	// Returns six values in the order timePartsToGameTime takes them.
	int l_util_game_time_to_time_parts(lua_State *l)
	{
		const DateTime t = DateTime::FromGameTime(luaL_checknumber(l, 1));
		int year, month, day, hour, minute, second;
		t.GetDateParts(&year, &month, &day);
		t.GetTimeParts(&hour, &minute, &second);
		for (int v : { year, month, day, hour, minute, second })
			lua_pushinteger(l, v);
		return 6;
	}

	int l_util_standard_game_start_time(lua_State *l)
	{
		lua_pushnumber(l, std::difftime(std::time(nullptr), std::time_t(946684799)));
		return 1;
	}

	int l_readonly_len(lua_State *l)
	{
		// The raw length is read, so a __len of the table itself is not run.
		lua_getuservalue(l, 1);
		lua_pushunsigned(l, lua_Unsigned(lua_rawlen(l, -1)));
		return 1;
	}

	// The iterators of a proxy are the library's raw ones, written here: a call of the global
	// pairs or ipairs would run whatever a script put there, with the table behind the proxy.
	int l_readonly_next(lua_State *l)
	{
		luaL_checktype(l, 1, LUA_TTABLE);
		// Turns a missing key into nil, which starts the walk, and drops extra arguments so that
		// the key is on top for lua_next.
		lua_settop(l, 2);
		if (lua_next(l, 1))
			return 2;
		lua_pushnil(l);
		return 1;
	}

	// Returning nothing at the first nil ends the loop, so a list with a hole stops just before
	// it.
	int l_readonly_inext(lua_State *l)
	{
		luaL_checktype(l, 1, LUA_TTABLE);
		const lua_Integer i = lua_Integer(kx_lua_check_int32(l, 2)) + 1;
		lua_pushinteger(l, i);
		lua_rawgeti(l, 1, int(i));
		return lua_isnil(l, -1) ? 0 : 2;
	}

	int l_readonly_pairs(lua_State *l)
	{
		lua_pushcfunction(l, l_readonly_next);
		lua_getuservalue(l, 1);
		lua_pushnil(l);
		return 3;
	}

	int l_readonly_ipairs(lua_State *l)
	{
		lua_pushcfunction(l, l_readonly_inext);
		lua_getuservalue(l, 1);
		// The iterator adds one before it reads, so starting from 0 gives element 1 first.
		lua_pushinteger(l, 0);
		return 3;
	}

	int l_readonly_newindex(lua_State *l)
	{
		return luaL_error(l, "attempting to write to a read-only table");
	}

} // namespace

int kx_lua_open_util(lua_State *l)
{
	static const luaL_Reg functions[] = {
		{ "trim", l_util_trim },
		{ "hash_random", l_util_hash_random },
		{ "timePartsToGameTime", l_util_time_parts_to_game_time },
		{ "gameTimeToTimeParts", l_util_game_time_to_time_parts },
		{ "standardGameStartTime", l_util_standard_game_start_time },
		{ nullptr, nullptr },
	};
	// The macro takes the table size from the array type, so functions must stay an array and not
	// become a pointer.
	luaL_newlib(l, functions);
	return 1;
}

void kx_lua_readonly_table_proxy(lua_State *l, int tableIndex)
{
	luaL_checkstack(l, 4, "read-only table proxy");
	// The pushes below would shift a relative index.
	tableIndex = lua_absindex(l, tableIndex);
	// A userdata has no fields of its own, so every assignment reaches __newindex, even to a key
	// the table already has. With an empty table as the proxy, rawset would bypass it.
	lua_newuserdata(l, 0);
	lua_pushvalue(l, tableIndex);
	lua_setuservalue(l, -2);

	lua_createtable(l, 0, 8);
	lua_pushvalue(l, tableIndex);
	lua_setfield(l, -2, "__index");
	lua_pushcfunction(l, l_readonly_len);
	lua_setfield(l, -2, "__len");
	lua_pushcfunction(l, l_readonly_pairs);
	lua_setfield(l, -2, "__pairs");
	lua_pushcfunction(l, l_readonly_ipairs);
	lua_setfield(l, -2, "__ipairs");
	lua_pushcfunction(l, l_readonly_newindex);
	lua_setfield(l, -2, "__newindex");
	// False rather than nil, since a nil field would count as absent and leave the metatable open.
	lua_pushboolean(l, 0);
	lua_setfield(l, -2, "__metatable");
	lua_pushboolean(l, 1);
	lua_rawsetp(l, -2, &ProxyMarker);
	lua_setmetatable(l, -2);
}

// Pushes exactly one value on each path. The marker is read raw, so no metamethod of a foreign
// userdata runs.
void kx_lua_readonly_table_unwrap(lua_State *l, int proxyIndex)
{
	proxyIndex = lua_absindex(l, proxyIndex);
	if (lua_type(l, proxyIndex) == LUA_TUSERDATA && lua_getmetatable(l, proxyIndex)) {
		lua_rawgetp(l, -1, &ProxyMarker);
		const bool isProxy = lua_toboolean(l, -1);
		lua_pop(l, 2);
		if (isProxy) {
			lua_getuservalue(l, proxyIndex);
			return;
		}
	}
	lua_pushnil(l);
}
