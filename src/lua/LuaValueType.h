#pragma once
// Helpers shared by the value-type bindings (Vector3, Vector2, Color).

#include "lua/LuaManager.h"
#include "lua/LuaMetaType.h"

#include <cmath>
#include <cstdint>
#include <limits>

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

	// The qualified name of the running member closure ("Vector3.cross").
	inline const char *MemberName(lua_State *l)
	{
		const char *name = lua_tostring(l, lua_upvalueindex(1));
		return name ? name : "?";
	}

	// Raises "Invalid number of arguments for function <name>" unless an argument follows the value.
	inline void NeedArgument(lua_State *l)
	{
		if (lua_gettop(l) < 2)
			luaL_error(l, "Invalid number of arguments for function %s", MemberName(l));
	}

	// A double truncated toward zero into 64 bits, held at the limits (NaN gives 0).
	inline int64_t TruncToInt64(double d)
	{
		if (std::isnan(d))
			return 0;
		if (d >= 9223372036854775807.0)
			return std::numeric_limits<int64_t>::max();
		if (d <= -9223372036854775808.0)
			return std::numeric_limits<int64_t>::min();
		return int64_t(d);
	}

	// Sets the registration's metamethods and finishes it: "__metatable" = false and the global
	// name bound to the methods table.
	inline void Publish(lua_State *l, LuaMetaType &metaType, const luaL_Reg *meta)
	{
		metaType.GetMetatable();
		luaL_setfuncs(l, meta, 0);
		lua_pushboolean(l, 0);
		lua_setfield(l, -2, "__metatable");
		lua_getfield(l, -1, "methods");
		lua_setglobal(l, metaType.GetTypeName().c_str());
		lua_pop(l, 1);
	}

	// Serializers live in the main state's registry, whichever state the type is registered in.
	inline void RegisterSerializer(const char *type, LuaObjectBase::Serializer s, LuaObjectBase::Deserializer d)
	{
		if (Lua::manager)
			LuaObjectBase::RegisterSerializer(type, s, d);
	}

} // namespace LuaValueType
