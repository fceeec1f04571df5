#pragma once
// The Lua value type "Vector3": a full userdata holding exactly one vector3d. Arithmetic makes new
// values; component assignment and the instance call change a value in place. Pointers from these
// functions point into the userdata and live as long as the Lua value.

#include "core/vector3.h"

#include <lua.hpp>

class LuaVector {
public:
	static const char *const s_type; // "Vector3"

	// The metatype, its methods and metamethods, the global "Vector3" and the JSON serializer.
	static void Register(lua_State *l);
	// Pushes a new Vector3 and returns its storage, which the caller fills.
	static vector3d *PushNewToLua(lua_State *l);
	static void PushToLua(lua_State *l, const vector3d &v) { *PushNewToLua(l) = v; }
	// The vector at index; the argument error "Vector3 expected, got <type>" for anything else.
	static vector3d *CheckFromLua(lua_State *l, int index);
	// The vector at index or null; never raises.
	static vector3d *GetFromLua(lua_State *l, int index);
};

inline void LuaPush(lua_State *l, const vector3d &v) { LuaVector::PushToLua(l, v); }
inline void LuaPull(lua_State *l, int index, vector3d &out) { out = *LuaVector::CheckFromLua(l, index); }
