/*
 * Converts key bindings, chords and joystick axes between the engine's structs and Lua tables.
 * Each Push function adds exactly one value to the stack, and each Pull function resets its target
 * first and leaves the stack as it found it. A binding that is off travels as nil or as an absent
 * field, and the Pull side reads anything that is not a table as the default value. Chords are
 * built from the key binding functions.
 */
#include "lua/LuaInputConversions.h"
#include "lua/LuaUtils.h"

namespace LuaInput {

	namespace {
		void SetInteger(lua_State *l, const char *field, lua_Integer value)
		{
			lua_pushinteger(l, value);
			lua_setfield(l, -2, field);
		}

		lua_Integer GetInteger(lua_State *l, int table, const char *field)
		{
			lua_getfield(l, table, field);
			const lua_Integer value = kx_lua_check_int32(l, -1);
			lua_pop(l, 1);
			return value;
		}

		// Tells whether a field is present. In Lua the number 0 is true, so button 0 or hat 0
		// counts as set; only nil and false do not.
		bool FieldIsTrue(lua_State *l, int table, const char *field)
		{
			lua_getfield(l, table, field);
			const bool set = lua_toboolean(l, -1);
			lua_pop(l, 1);
			return set;
		}
	} // namespace

	void PushKeyBinding(lua_State *l, const InputBindings::KeyBinding &binding)
	{
		using KB = InputBindings::KeyBinding;
		if (binding.type == KB::DISABLED) {
			lua_pushnil(l);
			return;
		}
		lua_newtable(l);
		// Which fields are written tells the kinds apart, as no type is stored; PullKeyBinding
		// looks for the same names.
		switch (binding.type) {
		case KB::KEYBOARD_KEY:
			SetInteger(l, "key", binding.keycode);
			break;
		case KB::JOYSTICK_BUTTON:
			SetInteger(l, "joystick", binding.joystick);
			SetInteger(l, "button", binding.button);
			break;
		case KB::JOYSTICK_HAT:
			SetInteger(l, "joystick", binding.joystick);
			SetInteger(l, "hat", binding.hat);
			SetInteger(l, "dir", binding.direction);
			break;
		// The disabled type has returned above, so what is left is written as a mouse button.
		default:
			SetInteger(l, "mouse", binding.mouseButton);
			break;
		}
	}

	void PullKeyBinding(lua_State *l, int index, InputBindings::KeyBinding &binding)
	{
		// Reset before the type check, so that nil clears an old binding and does not leave it in
		// place. Of several kinds in one table the first tested wins: with both key and mouse set,
		// the key is taken.
		binding = InputBindings::KeyBinding();
		index = lua_absindex(l, index);
		if (!lua_istable(l, index))
			return;
		if (FieldIsTrue(l, index, "key"))
			binding = InputBindings::KeyBinding::Key(int32_t(GetInteger(l, index, "key")));
		else if (FieldIsTrue(l, index, "button")) {
			const lua_Integer joystick = GetInteger(l, index, "joystick");
			binding = InputBindings::KeyBinding::JoystickButton(uint16_t(joystick), uint8_t(GetInteger(l, index, "button")));
		} else if (FieldIsTrue(l, index, "hat")) {
			const lua_Integer joystick = GetInteger(l, index, "joystick");
			const lua_Integer hat = GetInteger(l, index, "hat");
			binding = InputBindings::KeyBinding::JoystickHat(uint16_t(joystick), uint8_t(hat), uint8_t(GetInteger(l, index, "dir")));
		} else if (FieldIsTrue(l, index, "mouse"))
			binding = InputBindings::KeyBinding::MouseButton(uint8_t(GetInteger(l, index, "mouse")));
	}

	void PushKeyChord(lua_State *l, const InputBindings::KeyChord &chord)
	{
		lua_newtable(l);
		// For scripts to read; PullKeyChord ignores it and goes by the parts alone.
		lua_pushboolean(l, chord.Enabled());
		lua_setfield(l, -2, "enabled");
		const std::pair<const char *, const InputBindings::KeyBinding *> parts[] = {
			{ "activator", &chord.activator }, { "modifier1", &chord.modifier1 }, { "modifier2", &chord.modifier2 }
		};
		for (const auto &[name, binding] : parts) {
			// A part that is off gets no field, which PullKeyChord reads back as nil and so as a
			// default binding.
			if (!binding->Enabled())
				continue;
			PushKeyBinding(l, *binding);
			lua_setfield(l, -2, name);
		}
	}

	void PullKeyChord(lua_State *l, int index, InputBindings::KeyChord &chord)
	{
		chord = InputBindings::KeyChord();
		// Needed because the three parts stay on the stack until the end: an index of -1 would
		// mean the activator after the first push.
		index = lua_absindex(l, index);
		if (!lua_istable(l, index))
			return;
		lua_getfield(l, index, "activator");
		PullKeyBinding(l, -1, chord.activator);
		lua_getfield(l, index, "modifier1");
		PullKeyBinding(l, -1, chord.modifier1);
		lua_getfield(l, index, "modifier2");
		PullKeyBinding(l, -1, chord.modifier2);
		lua_pop(l, 3);
	}

	void PushJoyAxis(lua_State *l, const InputBindings::JoyAxis &axis)
	{
		// Direction 0 stands for no axis.
		if (axis.direction == 0) {
			lua_pushnil(l);
			return;
		}
		lua_newtable(l);
		SetInteger(l, "joystick", axis.joystick);
		SetInteger(l, "axis", axis.axis);
		SetInteger(l, "direction", axis.direction);
	}

	void PullJoyAxis(lua_State *l, int index, InputBindings::JoyAxis &axis)
	{
		axis = InputBindings::JoyAxis();
		index = lua_absindex(l, index);
		if (!lua_istable(l, index))
			return;
		// Unlike a key binding, a table here is not probed for its fields: all three are read
		// through the integer check.
		const lua_Integer joystick = GetInteger(l, index, "joystick");
		const lua_Integer number = GetInteger(l, index, "axis");
		axis = InputBindings::JoyAxis(uint16_t(joystick), uint8_t(number), int8_t(GetInteger(l, index, "direction")));
	}

} // namespace LuaInput
