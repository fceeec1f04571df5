#pragma once
// Key bindings, key chords and joystick axes as scripts see them:
//
//   binding  {key = keycode} | {joystick = j, button = b} | {joystick = j, hat = h, dir = d} | {mouse = m}
//   chord    {enabled = bool, activator = binding, modifier1 = binding, modifier2 = binding}
//            (disabled bindings are left out)
//   axis     {joystick = j, axis = a, direction = 1 or -1}

#include "input/InputBindings.h"

#include <lua.hpp>

namespace LuaInput {

	// nil for a disabled binding.
	void PushKeyBinding(lua_State *l, const InputBindings::KeyBinding &binding);
	// A value that is not a table gives a disabled binding; fields that must be read and are not
	// numbers raise Lua's argument error.
	void PullKeyBinding(lua_State *l, int index, InputBindings::KeyBinding &binding);

	void PushKeyChord(lua_State *l, const InputBindings::KeyChord &chord);
	// "enabled" is not read; a value that is not a table gives a fully disabled chord.
	void PullKeyChord(lua_State *l, int index, InputBindings::KeyChord &chord);

	// nil for a disabled axis.
	void PushJoyAxis(lua_State *l, const InputBindings::JoyAxis &axis);
	void PullJoyAxis(lua_State *l, int index, InputBindings::JoyAxis &axis);

} // namespace LuaInput
