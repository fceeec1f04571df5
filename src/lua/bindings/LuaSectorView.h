#pragma once
// The Lua class "SectorView": the galaxy screen's scripts read and drive the game's sector view
// (its paths, the route and its editing with 1-based indices, the route planner, and its map as a
// "SectorMap"). The game hands scripts its one view as an engine-owned object
// (LuaObject<SectorView>::PushToLua); the class makes no views of its own.
//
// Every method taking a path refuses one that names no system of its sector with a Lua error
// naming the method; "AutoRoute" answers "NO_VALID_ROUTE" for such a path instead.

#include "lua/LuaObject.h"
#include "views/SectorView.h"

template <>
const char *LuaObject<SectorView>::s_type;
template <>
void LuaObject<SectorView>::RegisterClass();
