#pragma once
// An object of the input module's callback class, which scripts are never handed, for the sweeps
// that need one of every class: the first of the module's table of connections.

#include "game/LuaInput.h"

#include <lua.hpp>

namespace Scenario {

	// Lua C function: the callback object, or nothing when no connection was made. It pushes on
	// the main thread's stack: call it there.
	inline int FirstInputCallback(lua_State *l)
	{
		if (!LuaInput::callbackTable.IsValid())
			return 0;
		LuaInput::callbackTable.PushCopyToStack();
		const int table = lua_gettop(l);
		lua_pushnil(l);
		while (lua_next(l, table)) {
			if (lua_istable(l, -1)) {
				lua_rawgeti(l, -1, 1);
				if (lua_isuserdata(l, -1))
					return 1;
				lua_pop(l, 1);
			}
			lua_pop(l, 1);
		}
		return 0;
	}

} // namespace Scenario
