#pragma once
// The scripts' view of the game's bodies on the screen: the UI methods "GetProjectedBodies",
// "GetProjectedBodiesGrouped" and "GetTargetsNearby" of the class "KxGui", which live in the UI
// layer below the bodies. Install fills the UI layer's hooks with the functions here; each reads
// the game context's Space and player and the world view that source names, and is a Lua error
// naming the method while any of them is missing. Main thread only.

#include <functional>

class WorldView;
struct lua_State;

namespace LuaHudProjection {

	// Fills the UI layer's three hooks; source gives the running game's world view (null while
	// none runs). The window size is the renderer's, else the world view camera's.
	void Install(std::function<WorldView *()> source);

	// What the hooks run, arguments from index 1.
	int GetProjectedBodies(lua_State *l, const std::function<WorldView *()> &source);
	int GetProjectedBodiesGrouped(lua_State *l, const std::function<WorldView *()> &source);
	int GetTargetsNearby(lua_State *l, const std::function<WorldView *()> &source);

} // namespace LuaHudProjection
