#pragma once
// The Lua module "Json": a data file of the game data (with its ".patch" overlays) or a saved
// game, as Lua tables.

#include "core/Json.h"

#include <lua.hpp>

namespace LuaJson {
	void Register(); // publishes the module under "CoreImports"

	// [ ] -> [the value as Lua values]: objects and arrays become tables (arrays from key 1),
	// null and byte arrays nil. Documents nested deeper than the loaders accept raise a Lua
	// error rather than exhausting the C stack.
	void PushJsonToLua(lua_State *l, const Json &value);
} // namespace LuaJson
