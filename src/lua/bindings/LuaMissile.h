#pragma once
// The Lua class "Missile": a launched missile that scripts arm, disarm and send at a ship.

#include "lua/LuaObject.h"
#include "ship/Missile.h"

template <>
const char *LuaObject<Missile>::s_type;
template <>
void LuaObject<Missile>::RegisterClass();
