/*
 * Converts a JSON document to Lua values by recursion, building each table on the Lua stack and
 * filling it child by child. Failure travels back up as false, the stack is reset to its starting
 * height, and only the raising entry point turns it into a Lua error.
 */
#include "lua/LuaJsonValue.h"

#include "core/JsonUtils.h"

#include <nlohmann/json.hpp>

#include <string>

namespace {

	// False, with partial tables left on the stack, when the value is nested too deeply. No Lua
	// error is raised in here: it would jump over the destructors of the callers' documents.
	bool Push(lua_State *l, const Json &value, size_t depth)
	{
		// Each level keeps its table, and for objects the key, on the stack while a child is
		// pushed, so room is reserved per level.
		if (!lua_checkstack(l, 20))
			return false;
		switch (value.type()) {
		case Json::value_t::object:
		case Json::value_t::array:
			// The root has depth 0: with a limit of 2, [[1]] passes and [[[1]]] fails. Scalars are
			// not checked against it.
			if (depth >= JsonUtils::kMaxJsonDepth)
				return false;
			if (value.is_object()) {
				lua_createtable(l, 0, int(value.size()));
				for (auto it = value.begin(); it != value.end(); ++it) {
					lua_pushlstring(l, it.key().data(), it.key().size());
					if (!Push(l, it.value(), depth + 1))
						return false;
					lua_rawset(l, -3);
				}
			} else {
				lua_createtable(l, int(value.size()), 0);
				lua_Integer i = 0;
				for (const Json &element : value) {
					if (!Push(l, element, depth + 1))
						return false;
					// A null still uses up its index: [5, null, 7] sets keys 1 and 3 and leaves 2
					// absent.
					lua_rawseti(l, -2, ++i);
				}
			}
			return true;
		case Json::value_t::string: {
			const std::string &s = value.get_ref<const std::string &>();
			lua_pushlstring(l, s.data(), s.size());
			return true;
		}
		case Json::value_t::boolean:
			lua_pushboolean(l, value.get<bool>());
			return true;
		case Json::value_t::number_integer:
			lua_pushinteger(l, lua_Integer(value.get<int64_t>()));
			return true;
		case Json::value_t::number_unsigned:
			lua_pushinteger(l, lua_Integer(value.get<uint64_t>()));
			return true;
		case Json::value_t::number_float:
			lua_pushnumber(l, value.get<double>());
			return true;
		default: // null, byte arrays, discarded values
			lua_pushnil(l);
			return true;
		}
	}

} // namespace

bool LuaJson::TryPushJsonToLua(lua_State *l, const Json &value)
{
	const int top = lua_gettop(l);
	if (Push(l, value, 0))
		return true;
	lua_settop(l, top);
	return false;
}

int LuaJson::RaiseTooDeep(lua_State *l)
{
	return luaL_error(l, "JSON document nested deeper than %d levels", int(JsonUtils::kMaxJsonDepth));
}

void LuaJson::PushJsonToLua(lua_State *l, const Json &value)
{
	if (!TryPushJsonToLua(l, value))
		RaiseTooDeep(l);
}
