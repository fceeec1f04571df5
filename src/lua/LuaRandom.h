#pragma once
// The Lua class "Rand": script access to the engine's generator Random, held as a shared object
// (the generator lives while any script value or engine holder refers to it).

#include "core/Random.h"
#include "lua/LuaObject.h"

template <>
const char *LuaObject<Random>::s_type;
template <>
void LuaObject<Random>::RegisterClass();
