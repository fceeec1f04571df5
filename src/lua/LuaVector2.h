#pragma once
// The Lua value type "Vector2": a full userdata holding exactly one vector2d (see LuaVector.h).

#include "core/vector2.h"
#include "lua/LuaValueBinding.h"

class LuaVector2 : public LuaValueType::Binding<LuaVector2, vector2d> {
public:
	static const char *const s_type; // "Vector2"

	static void Register(lua_State *l);
};

inline void LuaPush(lua_State *l, const vector2d &v) { LuaVector2::PushToLua(l, v); }
inline void LuaPull(lua_State *l, int index, vector2d &out) { out = *LuaVector2::CheckFromLua(l, index); }
