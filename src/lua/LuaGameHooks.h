#pragma once
// What the scripting layer needs to know of the running game, which lives in a layer above it:
// the game application fills these seams at start-up. They answer "no game" between games; the
// editor, which never runs a game, leaves them empty and so reads "no game" always.

#include "core/Seam.h"

struct LuaGameHooks {
	Seam<bool()> isRunning { "LuaGameHooks.isRunning", Seams::Game }; // a game exists
	Seam<double()> getTime { "LuaGameHooks.getTime", Seams::Game }; // its clock, in game seconds

	bool GameRunning() const { return isRunning && isRunning(); }
	double GameTime() const { return getTime ? getTime() : 0.0; }
	void Clear()
	{
		isRunning.Clear();
		getTime.Clear();
	}

	static LuaGameHooks &Get();
};
