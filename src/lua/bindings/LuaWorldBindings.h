#pragma once
// Puts the world's classes (bodies, models) and the ship definitions into the Lua start-up hooks,
// so that every program that starts Lua (the game and the editor alike) registers them in order.

namespace LuaWorldBindings {
	// A second call does nothing while they are installed; call before LuaGalaxyBindings::InstallHooks (the body classes come first).
	void InstallHooks();
} // namespace LuaWorldBindings
