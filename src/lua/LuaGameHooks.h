#pragma once
// What the scripting layer needs to know of the running game, which lives in a layer above it:
// the game application fills these in (and clears them when it goes away). Empty hooks mean no
// game runs.

#include <functional>

struct LuaGameHooks {
	std::function<bool()> isRunning; // a game exists
	std::function<double()> getTime; // its clock, in game seconds

	bool GameRunning() const { return isRunning && isRunning(); }
	double GameTime() const { return getTime ? getTime() : 0.0; }

	static LuaGameHooks &Get();
};
