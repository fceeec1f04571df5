#pragma once
// The metatables a Lua state's registry holds for userdata that have a finaliser: those named in
// the registry (luaL_newmetatable's) and the object system's class metatables (registry
// "LuaMetaTypes"), drawn from the running state so that one added later is surveyed too. Scripts
// must not see any of them: through one they could run a finaliser by hand, clear it, or copy
// what makes a userdata the engine's onto one of theirs.

#include <lua.hpp>

#include <set>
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

	namespace MetatableSurveyDetail {

		// Walks what the value at index reaches (table keys, values and metatables, userdata
		// metatables and user values, function upvalues), noting each userdata whose metatable
		// scripts can read. seen holds the objects met; at most limit are walked.
		inline void Walk(lua_State *l, int index, std::set<const void *> &seen, std::set<std::string> &visible, size_t limit)
		{
			index = lua_absindex(l, index);
			const int type = lua_type(l, index);
			if (type != LUA_TTABLE && type != LUA_TUSERDATA && type != LUA_TFUNCTION)
				return;
			if (seen.size() >= limit || !seen.insert(lua_topointer(l, index)).second)
				return;
			if (!lua_checkstack(l, 6))
				return;
			if (lua_getmetatable(l, index)) {
				if (type == LUA_TUSERDATA) {
					lua_pushliteral(l, "__metatable");
					lua_rawget(l, -2);
					if (lua_isnil(l, -1)) {
						// Named by its "type", else by its string keys.
						lua_pushliteral(l, "type");
						lua_rawget(l, -3);
						std::string name = lua_type(l, -1) == LUA_TSTRING ? lua_tostring(l, -1) : "";
						lua_pop(l, 1);
						if (name.empty()) {
							name = "a metatable of";
							lua_pushnil(l);
							while (lua_next(l, -3)) {
								if (lua_type(l, -2) == LUA_TSTRING)
									name += std::string(" ") + lua_tostring(l, -2);
								lua_pop(l, 1);
							}
						}
						visible.insert(name);
					}
					lua_pop(l, 1);
				}
				Walk(l, -1, seen, visible, limit);
				lua_pop(l, 1);
			}
			if (type == LUA_TUSERDATA) {
				lua_getuservalue(l, index);
				Walk(l, -1, seen, visible, limit);
				lua_pop(l, 1);
			} else if (type == LUA_TFUNCTION) {
				for (int up = 1; lua_getupvalue(l, index, up); ++up) {
					Walk(l, -1, seen, visible, limit);
					lua_pop(l, 1);
				}
			} else {
				lua_pushnil(l);
				while (lua_next(l, index)) {
					Walk(l, -2, seen, visible, limit);
					Walk(l, -1, seen, visible, limit);
					lua_pop(l, 1);
				}
			}
		}

	} // namespace MetatableSurveyDetail

	// Every userdata the state's registry reaches whose metatable scripts can read, by the class
	// its metatable names (its "type" field).
	inline std::vector<std::string> UserdataWithVisibleMetatables(lua_State *l, size_t &walked)
	{
		std::set<const void *> seen;
		std::set<std::string> visible;
		const int top = lua_gettop(l);
		lua_pushvalue(l, LUA_REGISTRYINDEX);
		MetatableSurveyDetail::Walk(l, -1, seen, visible, 5'000'000);
		lua_settop(l, top);
		walked = seen.size();
		return { visible.begin(), visible.end() };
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
