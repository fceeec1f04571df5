#pragma once
// The metatables a Lua state's registry holds for userdata that have a finaliser: those named in
// the registry (luaL_newmetatable's) and the object system's class metatables (registry
// "LuaMetaTypes"), drawn from the running state so that one added later is surveyed too. Scripts
// must not see any of them: through one they could run a finaliser by hand, clear it, or copy
// what makes a userdata the engine's onto one of theirs.

#include <lua.hpp>

#include <string>
#include <vector>

namespace TestSupport {

	struct MetatableSurvey {
		std::vector<std::string> finalising; // every metatable found with a "__gc"
		std::vector<std::string> visible; // those of them without a "__metatable" field
	};

	inline void SurveyMetatablesIn(lua_State *l, int table, const std::string &prefix, MetatableSurvey &out)
	{
		table = lua_absindex(l, table);
		lua_pushnil(l);
		while (lua_next(l, table)) {
			if (lua_type(l, -2) == LUA_TSTRING && lua_istable(l, -1)) {
				const std::string name = prefix + lua_tostring(l, -2);
				lua_pushliteral(l, "__gc");
				lua_rawget(l, -2);
				const bool finalises = !lua_isnil(l, -1);
				lua_pop(l, 1);
				if (finalises) {
					lua_pushliteral(l, "__metatable");
					lua_rawget(l, -2);
					out.finalising.push_back(name);
					if (lua_isnil(l, -1))
						out.visible.push_back(name);
					lua_pop(l, 1);
				}
			}
			lua_pop(l, 1);
		}
	}

	inline MetatableSurvey SurveyMetatables(lua_State *l)
	{
		MetatableSurvey out;
		const int top = lua_gettop(l);
		SurveyMetatablesIn(l, LUA_REGISTRYINDEX, "", out);
		lua_getfield(l, LUA_REGISTRYINDEX, "LuaMetaTypes");
		if (lua_istable(l, -1))
			SurveyMetatablesIn(l, -1, "class ", out);
		lua_settop(l, top);
		return out;
	}

} // namespace TestSupport
