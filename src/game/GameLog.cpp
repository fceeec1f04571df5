/*
 * Looks the script function up afresh through the Lua stack for each line, so no reference to it
 * is kept between calls.
 */
#include "game/GameLog.h"

#include "core/Log.h"
#include "game/Game.h"
#include "game/Kx.h"
#include "lua/LuaManager.h"

#include <lua.hpp>

void GameLog::Add(const std::string &message, const std::string &sender, unsigned int priority)
{
	lua_State *l = Lua::manager ? Lua::manager->GetLuaState() : nullptr;
	if (!l) {
		Log::Info("Comms log (no scripts): {}\n", message);
		return;
	}
	const int top = lua_gettop(l);
	lua_getfield(l, LUA_REGISTRYINDEX, "CoreImports");
	// A failed lookup pushes nil, so each stage adds exactly one value and no non-table is
	// indexed.
	if (lua_istable(l, -1))
		lua_getfield(l, -1, "Game");
	else
		lua_pushnil(l);
	if (lua_istable(l, -1))
		lua_getfield(l, -1, "AddCommsLogLine");
	else
		lua_pushnil(l);
	if (!lua_isfunction(l, -1)) {
		lua_settop(l, top);
		Log::Info("Comms log (no Game.AddCommsLogLine): {}\n", message);
		return;
	}
	// With top 5, the function moves from slot 8 to 6, over CoreImports; cutting to 6 drops Game.
	lua_replace(l, top + 1); // only the function is left
	lua_settop(l, top + 1);
	lua_pushlstring(l, message.data(), message.size());
	lua_pushlstring(l, sender.data(), sender.size());
	lua_pushnumber(l, lua_Number(priority));
	// Pops function and arguments, leaving the stack at top.
	lua_call(l, 3, 0);
}

void AddCommsLogLine(const std::string &message)
{
	if (Kx::game)
		Kx::game->AddCommsLogLine(message);
}
