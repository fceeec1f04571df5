#pragma once
// The Lua value type "Vector3": a full userdata holding exactly one vector3d. Arithmetic makes new
// values; component assignment and the instance call change a value in place. Pointers from these
// functions point into the userdata and live as long as the Lua value.

#include "core/vector3.h"
#include "lua/LuaValueBinding.h"

// PushNewToLua, PushToLua, CheckFromLua ("Vector3 expected, got <type>") and GetFromLua (null
// instead of errors) come from the binding.
class LuaVector : public LuaValueType::Binding<LuaVector, vector3d> {
public:
	static const char *const s_type; // "Vector3"

	// The metatype, its methods and metamethods, the global "Vector3" and the JSON serializer.
	static void Register(lua_State *l);
};

inline void LuaPush(lua_State *l, const vector3d &v) { LuaVector::PushToLua(l, v); }
inline void LuaPull(lua_State *l, int index, vector3d &out) { out = *LuaVector::CheckFromLua(l, index); }
