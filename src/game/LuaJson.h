#pragma once
// The Lua module "Json": a data file of the game data (with its ".patch" overlays) or a saved
// game, as Lua tables.

#include "lua/LuaJsonValue.h" // LuaJson::PushJsonToLua

namespace LuaJson {
	void Register(); // publishes the module under "CoreImports"
} // namespace LuaJson
