#pragma once
// The Lua class "GunManager": a ship's gun mounts, weapons and weapon groups, reached through
// Body:GetComponent("GunManager"), and the weapon definition tables scripts mount weapons with.

#include "lua/LuaObject.h"
#include "ship/GunManager.h"

template <>
const char *LuaObject<GunManager>::s_type;
template <>
void LuaObject<GunManager>::RegisterClass();

namespace LuaGunManager {
	// The weapon definition table at index; Lua argument errors for missing or mistyped values.
	GunManager::WeaponData WeaponDataFromLua(lua_State *l, int index);
	// The projectile table at index; the stack is left as it was.
	ProjectileData ProjectileDataFromLua(lua_State *l, int index);
} // namespace LuaGunManager
