#pragma once
// A player for the sector view's tests, made in Lua: the global "player" answers
// "GetHyperspaceRange" with player.range and "GetInstalledHyperdrive" with player.drive; the
// global "drive" answers "GetMaximumRange" with drive.maxRange and "GetDuration" with
// drive.cost(distance, range), counting its calls in the global "calls". Tests change these
// fields from Lua to shape the drive.

#include "lua/LuaUtils.h"

namespace StubPlayer {
	inline constexpr const char *kScript = R"(
calls = 0
drive = { maxRange = 30, cost = function (d, r) return d end }
function drive:GetMaximumRange(p) assert(p == player) return self.maxRange end
function drive:GetDuration(p, d, r) assert(p == player) calls = calls + 1 return self.cost(d, r) end
player = { range = 12, drive = drive }
function player:GetHyperspaceRange() return self.range end
function player:GetInstalledHyperdrive() return self.drive end
)";

	// Runs the script in l; false when it fails.
	inline bool Install(lua_State *l)
	{
		const int top = lua_gettop(l);
		const bool ok = luaL_loadstring(l, kScript) == 0 && lua_pcall(l, 0, 0, 0) == 0;
		lua_settop(l, top);
		return ok;
	}

	// For SectorView::pushPlayer.
	inline void Push(lua_State *l) { lua_getglobal(l, "player"); }
} // namespace StubPlayer
