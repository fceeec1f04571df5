/*
 * Keeps a name-to-number map as a table in the Lua registry and turns script values into its
 * numbers. Register must run once per state before CheckValue can find anything, and CheckValue
 * leaves the actual search to LookupValue.
 */
#include "lua/bindings/LuaFlags.h"

#include <stdexcept>

void LuaFlags::Register(lua_State *l) const
{
	lua_getfield(l, LUA_REGISTRYINDEX, m_name.c_str());
	const bool registered = !lua_isnil(l, -1);
	lua_pop(l, 1);
	if (registered)
		throw std::runtime_error("Class " + m_name + " is already registered.");
	lua_createtable(l, 0, int(m_pairs.size()));
	for (const auto &[name, value] : m_pairs) {
		lua_pushinteger(l, value);
		lua_setfield(l, -2, name);
	}
	lua_setfield(l, LUA_REGISTRYINDEX, m_name.c_str());
}

int32_t LuaFlags::CheckValue(lua_State *l, int index) const
{
	const int type = lua_type(l, index);
	if (type != LUA_TSTRING && type != LUA_TNUMBER)
		return 0;
	// Made absolute before the map is pushed, because an index such as -1 would then point at the
	// map instead of the argument.
	index = lua_absindex(l, index);
	lua_getfield(l, LUA_REGISTRYINDEX, m_name.c_str());
	if (!lua_istable(l, -1)) {
		lua_pop(l, 1);
		return 0;
	}
	// A number gets this far too, but Register writes only string keys, so 3 ends in the "Unknown"
	// error.
	const int32_t value = LookupValue(l, index, lua_gettop(l));
	lua_pop(l, 1);
	return value;
}

int32_t LuaFlags::LookupValue(lua_State *l, int keyIndex, int tableIndex) const
{
	keyIndex = lua_absindex(l, keyIndex);
	const int table = lua_absindex(l, tableIndex);
	lua_pushvalue(l, keyIndex);
	lua_rawget(l, table);
	if (lua_type(l, -1) != LUA_TNUMBER) {
		lua_pop(l, 1);
		luaL_error(l, "Unknown %s %s", m_name.c_str(), luaL_tolstring(l, keyIndex, nullptr));
		return 0;
	}
	const int32_t value = int32_t(lua_tointeger(l, -1));
	lua_pop(l, 1);
	return value;
}
