#pragma once
// The Lua class "SystemBody": a body of a generated star system, held by scripts as a shared
// object (the body lives while a script value refers to it). Read-only attributes in SI units.
// Registering it also hands bodies to the name scripts of the galaxy (LuaNameGen).

#include "galaxy/SystemBody.h"
#include "lua/LuaObject.h"

template <>
const char *LuaObject<SystemBody>::s_type;
template <>
void LuaObject<SystemBody>::RegisterClass();
