#pragma once
// Publishing one of the application's Lua modules: a module object built from its functions and
// attributes, stored under its name in the registry table "CoreImports".

#include "lua/LuaManager.h"
#include "lua/LuaObjectBase.h"

#include <lua.hpp>

namespace LuaModuleTable {

	// [ ] -> [ ]; protect restricts every function to trusted scripts; a method named in untrusted
	// runs that function for untrusted scripts instead (LuaObjectBase::CreateObject).
	inline void Publish(const char *name, const luaL_Reg *methods, const luaL_Reg *attrs = nullptr, bool protect = false,
		const luaL_Reg *untrusted = nullptr)
	{
		lua_State *l = Lua::manager->GetLuaState();
		luaL_getsubtable(l, LUA_REGISTRYINDEX, "CoreImports");
		LuaObjectBase::CreateObject(name, methods, attrs, nullptr, protect, untrusted);
		lua_setfield(l, -2, name);
		lua_pop(l, 1);
	}

} // namespace LuaModuleTable
