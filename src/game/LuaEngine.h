#pragma once
// The Lua module "Engine": the options screens and the HUD reach the engine through it. It reads
// and writes the settings of "config.ini" (generically by key, and as named options with their
// immediate effects on video, detail, sound and the world view), offers a few engine services
// (quit, debug overlay, model lookup, enumeration values), tells the state of the intro scene,
// and projects positions and bodies onto the screen as the world view does.
//
// Setters change the configuration in memory; SaveSettings writes it once when it changed. A
// setting the configuration refuses (it would not read back from the file) is a Lua error
// naming the function. Without the configuration, or without a running game for the
// projections (the editor), the functions that need them raise a Lua error naming the function;
// the attributes read as they can.

namespace LuaEngine {
	// Stores the module in the registry table "CoreImports" of Lua::manager's state.
	void Register();
} // namespace LuaEngine
