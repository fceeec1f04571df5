#pragma once
// The push and pull functions every value type (Vector3, Vector2, Color) offers engine code.

#include "lua/LuaMetaType.h"

namespace LuaValueType {

	// A new userdata of the registered type name holding a T; its storage is returned.
	template <typename T>
	T *PushNew(lua_State *l, const char *type)
	{
		T *storage = new (lua_newuserdata(l, sizeof(T))) T();
		if (!LuaMetaType::GetMetatableFromName(l, type))
			luaL_error(l, "the type %s is not registered in this state", type);
		lua_setmetatable(l, -2);
		return storage;
	}

	// The base of a binding class Self whose userdata holds exactly one T and whose type name is
	// Self::s_type. Pointers from these functions point into the userdata and live as long as the
	// Lua value.
	template <typename Self, typename T>
	class Binding {
	public:
		// Pushes a new value and returns its storage, which the caller fills.
		static T *PushNewToLua(lua_State *l) { return PushNew<T>(l, Self::s_type); }
		static void PushToLua(lua_State *l, const T &v) { *PushNewToLua(l) = v; }
		// The value at index; the argument error "<type name> expected, got <type>" for anything else.
		static T *CheckFromLua(lua_State *l, int index)
		{
			return static_cast<T *>(LuaMetaType::CheckUserdata(l, index, Self::s_type));
		}
		// The value at index or null; never raises.
		static T *GetFromLua(lua_State *l, int index)
		{
			return static_cast<T *>(LuaMetaType::TestUserdata(l, index, Self::s_type));
		}
	};

} // namespace LuaValueType
