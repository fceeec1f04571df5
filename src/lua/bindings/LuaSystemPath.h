#pragma once
// The Lua class "SystemPath": a path is a value, and every push of one value while a script holds
// it gives the same userdata (a weak cache in the registry), so == compares paths by value and a
// path works as a table key. Saved with the Lua state as [x, y, z, system, body].

#include "galaxy/SystemPath.h"
#include "lua/LuaObject.h"

template <>
const char *LuaObject<SystemPath>::s_type;
template <>
void LuaObject<SystemPath>::RegisterClass();
template <>
void LuaObject<SystemPath>::PushToLua(const SystemPath &value);
template <>
void LuaObject<SystemPath>::PushToLua(lua_State *l, const SystemPath &value);
