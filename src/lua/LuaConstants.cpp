/*
 * Turns constant names into numbers and publishes the lists of names as read-only tables inside a
 * read-only table. Lookups go straight to EnumNameTable, so they do not depend on Register having
 * run. Register fills the plain table behind the proxy and leaves the Lua stack as it found it.
 */
#include "lua/LuaConstants.h"

#include "core/EnumNameTable.h"
#include "core/EnumTables.h"
#include "lua/LuaUtilLib.h"

int LuaConstants::GetConstant(lua_State *l, const char *ns, const char *name)
{
	// A negative value stands for an unknown name, so only constants of 0 or more can be returned.
	const int value = EnumNameTable::GetValue(ns, name);
	if (value < 0)
		luaL_error(l, "couldn't find constant with name '%s' in namespace '%s\n", name, ns);
	return value;
}

int LuaConstants::GetConstantFromArg(lua_State *l, const char *ns, int index)
{
	if (lua_type(l, index) == LUA_TSTRING)
		return GetConstant(l, ns, lua_tostring(l, index));
	if (index >= 1)
		luaL_argerror(l, index, lua_pushfstring(l, "argument #%d is invalid (expected a constant in namespace '%s')", index, ns));
	return luaL_error(l, "value (stack #%d) is invalid (expected a constant in namespace '%s')", index, ns);
}

void LuaConstants::Register(lua_State *l)
{
	luaL_checkstack(l, 6, "registering constants");
	lua_getglobal(l, "Constants");
	if (lua_isnil(l, -1)) {
		lua_pop(l, 1);
		lua_newtable(l);
		lua_pushglobaltable(l);
		lua_pushliteral(l, "Constants");
		kx_lua_readonly_table_proxy(l, -3);
		lua_rawset(l, -3);
		lua_pop(l, 1);
	} else {
		// New lists go into the table behind the proxy, so that table takes the proxy's place on
		// the stack.
		kx_lua_readonly_table_unwrap(l, -1);
		lua_remove(l, -2);
		if (!lua_istable(l, -1))
			luaL_error(l, "the global Constants is not the engine's constants table");
	}
	const int constants = lua_gettop(l);
	for (const EnumTable *table = ENUM_TABLES; table->name; ++table) {
		lua_newtable(l);
		int i = 1;
		for (const EnumItem *item = table->first; item->name; ++item, ++i) {
			lua_pushstring(l, item->name);
			lua_rawseti(l, -2, i);
		}
		lua_pushstring(l, table->name);
		kx_lua_readonly_table_proxy(l, -2);
		lua_rawset(l, constants);
		lua_pop(l, 1);
	}
	lua_pop(l, 1);
}
