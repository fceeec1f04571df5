/*
 * Checks that key chords and joystick axes survive the way into Lua values and back. Each one is
 * pushed onto the stack of a bare Lua state, pulled into a C++ object and compared with the
 * original.
 */
#include "lua/LuaInputConversions.h"

#include <gtest/gtest.h>

#include <memory>

using InputBindings::JoyAxis;
using InputBindings::KeyBinding;
using InputBindings::KeyChord;

namespace {
	struct State {
		std::unique_ptr<lua_State, decltype(&lua_close)> l { luaL_newstate(), &lua_close };
	};
} // namespace

TEST(LuaInputConversions, ChordsAndAxesRoundTrip)
{
	State s;
	lua_State *l = s.l.get();
	const KeyChord chords[] = {
		KeyChord(KeyBinding::Key(120), KeyBinding::Key(1073742048)),
		KeyChord(KeyBinding::JoystickHat(2, 1, 8), KeyBinding::JoystickButton(1, 7), KeyBinding::MouseButton(3)),
		KeyChord(),
	};
	for (const KeyChord &c : chords) {
		LuaInput::PushKeyChord(l, c);
		lua_getfield(l, -1, "enabled");
		EXPECT_EQ(bool(lua_toboolean(l, -1)), c.Enabled());
		lua_pop(l, 1);
		// Starts out enabled with another key, so a pull that left a part untouched would show,
		// above all for the empty chord.
		KeyChord back(KeyBinding::Key(5));
		LuaInput::PullKeyChord(l, -1, back);
		lua_pop(l, 1);
		EXPECT_EQ(back.activator, c.activator);
		EXPECT_EQ(back.modifier1, c.modifier1);
		EXPECT_EQ(back.modifier2, c.modifier2);
	}
	// A disabled binding is left out of the table.
	LuaInput::PushKeyChord(l, KeyChord(KeyBinding::Key(97)));
	lua_getfield(l, -1, "modifier1");
	EXPECT_TRUE(lua_isnil(l, -1));
	lua_pop(l, 2);

	LuaInput::PushJoyAxis(l, JoyAxis(3, 2, -1));
	JoyAxis axis;
	LuaInput::PullJoyAxis(l, -1, axis);
	EXPECT_EQ(axis, JoyAxis(3, 2, -1));
	lua_pop(l, 1);
	LuaInput::PushJoyAxis(l, JoyAxis());
	EXPECT_TRUE(lua_isnil(l, -1));
	// The axis still holds the values pulled before, so nil has to reset it.
	LuaInput::PullJoyAxis(l, -1, axis);
	EXPECT_FALSE(axis.Enabled());

	// Not a table: disabled.
	lua_pushinteger(l, 4);
	KeyChord fromNumber(KeyBinding::Key(5));
	LuaInput::PullKeyChord(l, -1, fromNumber);
	EXPECT_FALSE(fromNumber.Enabled());
}
