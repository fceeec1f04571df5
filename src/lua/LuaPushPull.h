#pragma once
// How engine values cross into Lua (LuaPush) and back (LuaPull). Object pointers of wrapped
// classes are pushed and pulled through LuaObject<T> (LuaObject.h); value types add their own
// overloads next to their bindings.

#include <lua.hpp>
#include "lua/LuaUtils.h"

#include <cstdint>
#include <string>
#include <string_view>

inline void LuaPush(lua_State *l, const char *v) { lua_pushstring(l, v); }
inline void LuaPush(lua_State *l, const std::string &v) { lua_pushlstring(l, v.data(), v.size()); }
inline void LuaPush(lua_State *l, std::string_view v) { lua_pushlstring(l, v.data(), v.size()); }
inline void LuaPush(lua_State *l, int v) { lua_pushinteger(l, v); }
inline void LuaPush(lua_State *l, unsigned char v) { lua_pushinteger(l, v); }
inline void LuaPush(lua_State *l, double v) { lua_pushnumber(l, v); }
inline void LuaPush(lua_State *l, float v) { lua_pushnumber(l, v); }
inline void LuaPush(lua_State *l, bool v) { lua_pushboolean(l, v); }

inline void LuaPull(lua_State *l, int index, bool &out) { out = lua_toboolean(l, index); }
inline void LuaPull(lua_State *l, int index, int &out) { out = int(kx_lua_check_int32(l, index)); }
inline void LuaPull(lua_State *l, int index, double &out) { out = luaL_checknumber(l, index); }
inline void LuaPull(lua_State *l, int index, float &out) { out = float(luaL_checknumber(l, index)); }
// Embedded zero bytes are kept; a number becomes its text; other types raise the argument error.
inline void LuaPull(lua_State *l, int index, std::string &out)
{
	size_t len = 0;
	const char *s = luaL_checklstring(l, index, &len);
	out.assign(s, len);
}
