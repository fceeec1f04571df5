#pragma once
// The Lua module "Input": the game's binding pages, registration of actions and axes with their
// default bindings, saving bindings, joystick information and settings, the mouse flags, input
// frames made by scripts, and Lua functions connected to action and axis signals.
//
// Everything works on the game's input manager (Kx::input) and configuration (Kx::config). A
// program without them (the editor) still registers the module; the functions that need them
// raise a Lua error naming the function. The conversions of chords and joystick axes to and from
// tables are in lua/LuaInputConversions.h.

#include "lua/LuaRef.h"

#include <lua.hpp>

#include <cstdint>
#include <sigc++/connection.h>

namespace Input {
	class Manager;
} // namespace Input

namespace LuaInput {

	struct KeyName {
		const char *name;
		int32_t code; // SDL keycode
	};
	inline constexpr int kKeyNameCount = 120;
	// The names of Input.keys in their order.
	extern const KeyName keyNames[kKeyNameCount];

	// The connected Lua functions, each to the list of its callback objects.
	extern LuaRef callbackTable;

	// Publishes the module and creates the classes "LuaInputCallback", "LuaInputAction",
	// "LuaInputAxis", "LuaJoystickInfo" and "LuaInputFrame".
	void Register();
	// Disconnects every callback and drops the callback table.
	void Uninit();
	// Records connection as a callback of the function at argument 2 of the running call.
	void ConnectCallback(lua_State *l, const sigc::connection &connection);

	// The game's input manager, or a Lua error "<function>: ..." when the program has none.
	Input::Manager &RequireManager(lua_State *l, const char *function);

} // namespace LuaInput
