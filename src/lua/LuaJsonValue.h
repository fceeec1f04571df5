#pragma once
// JSON values as Lua values, for every binding that hands a document to scripts: objects and
// arrays become tables (arrays from key 1), null and byte arrays nil.

#include "core/Json.h"

#include <lua.hpp>

namespace LuaJson {
	// [ ] -> [the value as Lua values]. A document nested deeper than the loaders accept raises a
	// Lua error rather than exhausting the C stack.
	void PushJsonToLua(lua_State *l, const Json &value);
	// The same without raising: pushes and gives true, or leaves the stack as it was and gives
	// false when the document is nested too deeply (so callers can free their documents first).
	bool TryPushJsonToLua(lua_State *l, const Json &value);
	// Raises the Lua error of a document nested too deeply.
	int RaiseTooDeep(lua_State *l);
} // namespace LuaJson
