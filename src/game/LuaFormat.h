#pragma once
// The Lua module "Format": numbers as the texts the game's UI shows (dates, distances, money,
// acceleration, mass, durations), in the current core language.

namespace LuaFormat {
	void Register(); // publishes the module under "CoreImports"
} // namespace LuaFormat
