#pragma once
// The Lua class "Faction": read-only attributes of one faction of the galaxy.

#include "galaxy/Faction.h"
#include "lua/LuaObject.h"

template <>
const char *LuaObject<Faction>::s_type;
template <>
void LuaObject<Faction>::RegisterClass();
