#pragma once
// The Lua class "SystemView": the system map's scripted interface reads the shown star system,
// asks for the projected objects grouped by nearness on the screen (for labels and icons),
// selects and centres objects, switches display and selection modes, sets colours, zoom and
// rotation modes, runs the map clock faster and drives the transfer planner. The game hands
// scripts its one view as an engine-owned object (LuaObject<SystemView>::PushToLua).
//
// Names of colour slots and modes, and projectable types and bases, are checked against their
// enumerations: an unknown one is a Lua error naming the method and the value, so nothing is
// ever stored under slot or mode -1.

#include "lua/LuaObject.h"
#include "views/SystemView.h"

template <>
const char *LuaObject<SystemView>::s_type;
template <>
void LuaObject<SystemView>::RegisterClass();
