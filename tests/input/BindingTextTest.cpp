/*
 * Checks the text form of input bindings in both directions: writing with the stream operator, and
 * reading with ParseKeyBinding, ParseAction and ParseAxis, which consume what they understand from
 * the front of a string_view. The fixture's configuration names one joystick, so that its GUID
 * resolves to an index while a second GUID does not. Expected texts carry placeholders for these
 * GUIDs, which WithStick fills in. Later tests send the same texts through Input::Manager, which
 * reads them from the "Input" section at registration, uses the caller's default when parsing
 * fails, and writes them back on saving.
 */
#include "input/BindingText.h"

#include "support/InputTestTools.h"
#include "input/InputFrame.h"
#include "input/Joysticks.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

using namespace InputBindings;
using InputTest::FileConfig;

namespace {

	// A configured joystick that is never connected, and a GUID that no section names.
	const std::string STICK = "03000000584b0000bbbb000000000000";
	const std::string UNKNOWN = "03000000584b0000eeee000000000000";
	// Built from STICK, so it has to stay below it: globals of one source file are initialised
	// from top to bottom.
	const std::string STICK_SECTION = "[Joystick." + STICK + "]\nName=Pedals\nAxis0=DZ0.10 CV1.00\n";

	template <typename T>
	std::string Text(const T &value)
	{
		std::ostringstream out;
		out << value;
		return out.str();
	}

	// Replaces each <G> with the known GUID and each <U> with the unknown one. The search restarts
	// from the beginning every time, and it ends because neither GUID contains a placeholder.
	std::string WithStick(std::string text)
	{
		for (size_t at = text.find("<G>"); at != std::string::npos; at = text.find("<G>"))
			text.replace(at, 3, STICK);
		for (size_t at = text.find("<U>"); at != std::string::npos; at = text.find("<U>"))
			text.replace(at, 3, UNKNOWN);
		return text;
	}

	class BindingTextTest : public ::testing::Test {
	protected:
		BindingTextTest() :
			files(STICK_SECTION), manager(files.config, nullptr) {}

		// Tests assert that this is not negative before casting it to uint16_t. A result of -1
		// would turn into 65535, the index these tests use for a joystick that does not exist.
		int Stick() const { return Input::JoystickFromGUID(STICK); }

		// Must be declared before manager, whose constructor takes files.config. The reverse order
		// of destruction also keeps the configuration alive longer than the manager.
		FileConfig files;
		Input::Manager manager;
	};

} // namespace

TEST_F(BindingTextTest, WritesEachForm)
{
	ASSERT_GE(Stick(), 0);
	const uint16_t stick = uint16_t(Stick());
	const KeyBinding lctrl = KeyBinding::Key(SDLK_LCTRL);

	EXPECT_EQ(Text(Action(KeyChord(KeyBinding::Key(SDLK_w)))), "InputAction(KeyChord(Key119), disabled)");
	// The constructor takes the positive chord first, but the text puts the negative one first, so
	// W and S (119 and 115) appear swapped.
	EXPECT_EQ(Text(Axis(JoyAxis(), KeyChord(KeyBinding::Key(SDLK_w)), KeyChord(KeyBinding::Key(SDLK_s)))),
		"InputAxis(disabled, KeyChord(Key115), KeyChord(Key119))");

	// Keys are written as decimal SDL keycodes. Keys without a character use their scancode plus
	// 2^30, so left control is 1073741824 + 224 = 1073742048. A hat direction is the SDL bit mask,
	// where right (2) and up (1) give 3.
	struct Case {
		KeyChord chord;
		std::string text;
	} cases[] = {
		{ KeyChord(KeyBinding::Key(SDLK_a), lctrl), "KeyChord(Key97 + Key1073742048)" },
		{ KeyChord(KeyBinding::Key(SDLK_a), lctrl, KeyBinding::Key(SDLK_LSHIFT)), "KeyChord(Key97 + Key1073742048 + Key1073742049)" },
		// A second modifier without a first one is not in use, so neither is written.
		{ KeyChord(KeyBinding::Key(SDLK_a), KeyBinding(), lctrl), "KeyChord(Key97)" },
		{ KeyChord(KeyBinding::JoystickButton(stick, 7)), WithStick("KeyChord(Joy<G>/B7)") },
		{ KeyChord(KeyBinding::JoystickHat(stick, 1, SDL_HAT_RIGHTUP)), WithStick("KeyChord(Joy<G>/H1/3)") },
		{ KeyChord(KeyBinding::MouseButton(3)), "KeyChord(Mouse3)" },
		{ KeyChord(), "disabled" },
		// A joystick that is not in the list has no GUID to write.
		{ KeyChord(KeyBinding::JoystickButton(65535, 1)), "disabled" },
		{ KeyChord(KeyBinding::Key(SDLK_a), KeyBinding::JoystickButton(65535, 1)), "KeyChord(Key97)" },
	};
	for (const Case &c : cases)
		EXPECT_EQ(Text(c.chord), c.text);

	// The direction shows only as a leading minus for -1. A direction of 0 means no axis at all,
	// even though the joystick is known.
	EXPECT_EQ(Text(JoyAxis(stick, 3, 1)), WithStick("Joy<G>/A3"));
	EXPECT_EQ(Text(JoyAxis(stick, 3, -1)), WithStick("-Joy<G>/A3"));
	EXPECT_EQ(Text(JoyAxis(stick, 3, 0)), "disabled");
	EXPECT_EQ(Text(JoyAxis(65535, 3, 1)), "disabled");
}

// ParseKeyBinding returns true even where it recognises nothing. It then gives a disabled binding
// and leaves the view untouched, so callers have to look at the binding and the remaining text,
// not only at the result.
TEST_F(BindingTextTest, ReadsKeyBindingsAndStopsWhereTheGrammarEnds)
{
	ASSERT_GE(Stick(), 0);
	struct Case {
		std::string text;
		uint8_t type;
		// What must be left in the view afterwards. The parser stops at the first character that
		// is not part of the binding and does not skip the space before it.
		std::string rest;
	} cases[] = {
		{ "Key32 +", KeyBinding::KEYBOARD_KEY, " +" },
		{ "Joy<G>/B7)", KeyBinding::JOYSTICK_BUTTON, ")" },
		{ "Joy<G>/H1/9", KeyBinding::JOYSTICK_HAT, "" },
		{ "Mouse3", KeyBinding::MOUSE_BUTTON, "" },
		{ "DisAbled, x", KeyBinding::DISABLED, ", x" },
		{ "Key", KeyBinding::DISABLED, "Key" },
		// A joystick with neither button nor hat is no input.
		{ "Joy<G>/A1", KeyBinding::DISABLED, "Joy<G>/A1" },
		{ "Joy<G>/H1", KeyBinding::DISABLED, "Joy<G>/H1" },
	};
	for (const Case &c : cases) {
		// Needs a name of its own because the view points into it; a temporary would be gone
		// before the parser ran.
		const std::string text = WithStick(c.text);
		std::string_view view = text;
		// Starts as an enabled key, so a DISABLED result must have been written by the parser and
		// cannot be a leftover default.
		KeyBinding binding = KeyBinding::Key(SDLK_q);
		EXPECT_TRUE(ParseKeyBinding(view, binding)) << c.text;
		EXPECT_EQ(binding.type, c.type) << c.text;
		EXPECT_EQ(view, WithStick(c.rest)) << c.text;
	}

	std::string text = WithStick("Joy<G>/H1/9");
	std::string_view view = text;
	KeyBinding hat;
	ParseKeyBinding(view, hat);
	EXPECT_EQ(hat, KeyBinding::JoystickHat(uint16_t(Stick()), 1, 9));

	// A GUID that is not in the list reads as an index that matches no joystick.
	text = WithStick("Joy<U>/B2");
	// The view has to be set again after the assignment, since it still describes the characters
	// of the old text.
	view = text;
	KeyBinding button;
	ParseKeyBinding(view, button);
	EXPECT_EQ(button, KeyBinding::JoystickButton(65535, 2));
}

TEST_F(BindingTextTest, ReadsLooseActionAndAxisTexts)
{
	const KeyChord x(KeyBinding::Key(SDLK_x));
	const KeyChord y(KeyBinding::Key(SDLK_y));
	struct Case {
		std::string text;
		std::string read; // as written after reading over InputAction(KeyChord(Key120), KeyChord(Key121))
	} actions[] = {
		{ "InputAction(  KeyChord(  Key97   +   Key98  junk ) ,KeyChord(Mouse3))", "InputAction(KeyChord(Key97 + Key98), KeyChord(Mouse3))" },
		{ "InputAction(DISABLED, disabled)", "InputAction(disabled, disabled)" },
		// One chord only: the alternate stays.
		{ "InputAction(KeyChord(Key97))", "InputAction(KeyChord(Key97), KeyChord(Key121))" },
		// No closing parenthesis: what could be read is set.
		{ "InputAction(KeyChord(Key97 + Key98", "InputAction(KeyChord(Key97 + Key98), KeyChord(Key121))" },
		{ "Something(KeyChord(Key97))", "InputAction(KeyChord(Key120), KeyChord(Key121))" },
		{ "InputAction(Bogus, KeyChord(Key97))", "InputAction(KeyChord(Key120), KeyChord(Key121))" },
	};
	for (const Case &c : actions) {
		// X and Y are keycodes 120 and 121. Wherever one of these numbers shows up in the expected
		// text, that chord was not touched by the parser.
		Action action(x, y);
		std::string_view view = c.text;
		// Even a text that is no action at all gives true and leaves the action as it was. False
		// is kept for numbers that do not fit, which KeycodesTooLargeFailTheWholeBinding covers.
		EXPECT_TRUE(ParseAction(view, action));
		EXPECT_EQ(Text(action), c.read) << c.text;
	}

	// A chord whose activator is not a key binding is disabled, and its modifiers are not read.
	Action action(KeyChord(KeyBinding::Key(SDLK_x), KeyBinding::Key(SDLK_LCTRL)));
	std::string_view view = "InputAction(KeyChord(Bogus + Key98))";
	ParseAction(view, action);
	EXPECT_FALSE(action.binding.Enabled());
	// Left control is the value from before the call. A disabled chord can therefore still carry
	// an old modifier, and Enabled() has to be asked first.
	EXPECT_EQ(action.binding.modifier1, KeyBinding::Key(SDLK_LCTRL));
	EXPECT_TRUE(view.empty());

	Case axes[] = {
		{ WithStick("InputAxis(-Joy<G>/A3, disabled, KeyChord(Key5))"), WithStick("InputAxis(-Joy<G>/A3, disabled, KeyChord(Key5))") },
		// The exact-case "disabled" of a joystick axis: capitals disable the axis but are not
		// consumed, so no chord is read after them.
		{ "InputAxis(DISABLED, KeyChord(Key1), KeyChord(Key2))", "InputAxis(disabled, KeyChord(Key120), KeyChord(Key121))" },
		{ "InputAxis(disabled , KeyChord(Key1))", "InputAxis(disabled, KeyChord(Key1), KeyChord(Key121))" },
	};
	for (const Case &c : axes) {
		// Y is the positive chord and X the negative one. As the negative chord is written first,
		// an untouched pair reads Key120, Key121, as in the actions above.
		Axis axis(JoyAxis(0, 1, 1), y, x);
		std::string_view axisView = c.text;
		EXPECT_TRUE(ParseAxis(axisView, axis));
		EXPECT_EQ(Text(axis), c.read) << c.text;
	}
}

TEST_F(BindingTextTest, EveryFormRoundTripsThroughTheConfiguration)
{
	// These texts are exactly what the writer produces, without extra spaces or capitals, so plain
	// string comparison works at every stage. Key2147483647 is the largest keycode that can be
	// read.
	const std::string actionTexts[] = {
		"InputAction(KeyChord(Key119), disabled)",
		"InputAction(KeyChord(Key97 + Key1073742048), KeyChord(Mouse3))",
		"InputAction(KeyChord(Key97 + Key1073742048 + Key1073742049), KeyChord(Key2147483647))",
		WithStick("InputAction(KeyChord(Joy<G>/B7), KeyChord(Joy<G>/H0/9 + Key1073742048))"),
		WithStick("InputAction(KeyChord(Mouse5 + Joy<G>/B255), disabled)"),
	};
	const std::string axisTexts[] = {
		"InputAxis(disabled, KeyChord(Key115), KeyChord(Key119))",
		WithStick("InputAxis(Joy<G>/A3, disabled, disabled)"),
		WithStick("InputAxis(-Joy<G>/A255, KeyChord(Mouse1), KeyChord(Joy<G>/B2 + Joy<G>/H1/12))"),
	};

	Input::BindingGroup group;
	for (size_t i = 0; i < std::size(actionTexts); ++i) {
		const std::string id = "Action" + std::to_string(i);
		// The text has to be stored before the binding is registered, because registration is when
		// the manager reads it.
		files.config.SetString("Input", id, actionTexts[i]);
		// The default is a disabled action, which equals none of the texts, so a match can only
		// come from the configuration.
		const Action *action = manager.AddActionBinding(id, group, Action());
		EXPECT_EQ(Text(*action), actionTexts[i]);
		// Saved under another name, so the second half of the test reads what the manager wrote
		// and not the text this test put in.
		manager.SaveActionBinding(*action, "Saved" + id);
	}
	for (size_t i = 0; i < std::size(axisTexts); ++i) {
		const std::string id = "Axis" + std::to_string(i);
		files.config.SetString("Input", id, axisTexts[i]);
		const Axis *axis = manager.AddAxisBinding(id, group, Axis());
		EXPECT_EQ(Text(*axis), axisTexts[i]);
		manager.SaveAxisBinding(*axis, "Saved" + id);
	}

	// Saved to the file and read back by a fresh start.
	auto reread = files.Reread();
	// A second manager on the reread file shares no bindings with the first one, so what it finds
	// must have come through the file.
	Input::Manager again(*reread, nullptr);
	Input::BindingGroup group2;
	for (size_t i = 0; i < std::size(actionTexts); ++i) {
		const std::string id = "SavedAction" + std::to_string(i);
		EXPECT_EQ(reread->String("Input", id), actionTexts[i]);
		const Action *action = again.AddActionBinding(id, group2, Action());
		const Action *first = manager.GetActionBinding("Action" + std::to_string(i));
		EXPECT_EQ(action->binding.activator, first->binding.activator) << actionTexts[i];
		EXPECT_EQ(action->binding.modifier1, first->binding.modifier1) << actionTexts[i];
		EXPECT_EQ(action->binding2.activator, first->binding2.activator) << actionTexts[i];
	}
	for (size_t i = 0; i < std::size(axisTexts); ++i) {
		const std::string id = "SavedAxis" + std::to_string(i);
		EXPECT_EQ(reread->String("Input", id), axisTexts[i]);
		EXPECT_EQ(Text(*again.AddAxisBinding(id, group2, Axis())), axisTexts[i]);
	}
}

// The limit is a signed 32-bit keycode: 2147483648 is 2^31, one more than fits. The last text
// shows that one bad modifier rejects the action as a whole, although its first chord is readable.
TEST_F(BindingTextTest, KeycodesTooLargeFailTheWholeBinding)
{
	const std::string texts[] = {
		"InputAction(KeyChord(Key2147483648), disabled)",
		"InputAction(KeyChord(Key99999999999999999999999999), disabled)",
		"InputAction(KeyChord(Key97), KeyChord(Key98 + Key4294967296))",
	};
	Input::BindingGroup group;
	const Action fallback(KeyChord(KeyBinding::Key(SDLK_z)));
	for (size_t i = 0; i < std::size(texts); ++i) {
		std::string_view view = texts[i];
		Action parsed;
		EXPECT_FALSE(ParseAction(view, parsed)) << texts[i];

		const std::string id = "Big" + std::to_string(i);
		files.config.SetString("Input", id, texts[i]);
		// Made anew in each round, so the count covers only the message for this id.
		TestSupport::LogCapture log;
		const Action *action = manager.AddActionBinding(id, group, fallback);
		// Key122 is Z, the fallback. Nothing of the readable part of the text is mixed into it.
		EXPECT_EQ(Text(*action), "InputAction(KeyChord(Key122), disabled)") << texts[i];
		EXPECT_EQ(log.Count("'" + id + "'"), 1) << texts[i];
	}
}

// Unlike a keycode, a button, hat or axis number that is too large does not fail. It wraps modulo
// 256, without a warning: 300 - 256 = 44 and 511 - 256 = 255. For the longest number the last
// eight digits decide, because 10^8 is a multiple of 256: 67890123 modulo 256 is 203.
TEST_F(BindingTextTest, ByteSizedNumbersKeepTheirLowEightBits)
{
	const struct {
		std::string text, written;
	} cases[] = {
		{ "InputAction(KeyChord(Mouse256), disabled)", "InputAction(KeyChord(Mouse0), disabled)" },
		{ "InputAction(KeyChord(Key97), KeyChord(Key98 + Mouse300))", "InputAction(KeyChord(Key97), KeyChord(Key98 + Mouse44))" },
		{ WithStick("InputAction(KeyChord(Joy<G>/B256), disabled)"), WithStick("InputAction(KeyChord(Joy<G>/B0), disabled)") },
		{ WithStick("InputAction(KeyChord(Joy<G>/B511), disabled)"), WithStick("InputAction(KeyChord(Joy<G>/B255), disabled)") },
		{ WithStick("InputAction(KeyChord(Joy<G>/H258/1), disabled)"), WithStick("InputAction(KeyChord(Joy<G>/H2/1), disabled)") },
		// 4294967297 = 2^32 + 1; a number longer than any integer type still has low bits.
		{ WithStick("InputAction(KeyChord(Joy<G>/H1/4294967297), disabled)"), WithStick("InputAction(KeyChord(Joy<G>/H1/1), disabled)") },
		{ "InputAction(KeyChord(Mouse12345678901234567890123), disabled)", "InputAction(KeyChord(Mouse203), disabled)" },
	};
	Input::BindingGroup group;
	const Action fallback(KeyChord(KeyBinding::Key(SDLK_z)));
	for (size_t i = 0; i < std::size(cases); ++i) {
		SCOPED_TRACE(cases[i].text);
		std::string_view view = cases[i].text;
		Action parsed;
		EXPECT_TRUE(ParseAction(view, parsed));
		EXPECT_TRUE(view.empty());
		EXPECT_EQ(Text(parsed), cases[i].written);

		const std::string id = "Wrapped" + std::to_string(i);
		files.config.SetString("Input", id, cases[i].text);
		TestSupport::LogCapture log;
		EXPECT_EQ(Text(*manager.AddActionBinding(id, group, fallback)), cases[i].written);
		EXPECT_EQ(log.Count("'" + id + "'"), 0);
	}

	// Joystick axis numbers likewise: 257 is axis 1.
	const std::string axisText = WithStick("InputAxis(-Joy<G>/A257, KeyChord(Key1), KeyChord(Key2))");
	std::string_view view = axisText;
	Axis axis;
	EXPECT_TRUE(ParseAxis(view, axis));
	EXPECT_EQ(axis.axis.axis, 1);
	EXPECT_EQ(axis.axis.direction, -1);
	files.config.SetString("Input", "WrappedAxis", axisText);
	// The default has no joystick axis and binds only W, so the expected text can come only from
	// the configuration.
	const Axis *registered = manager.AddAxisBinding("WrappedAxis", group, Axis(JoyAxis(), KeyChord(KeyBinding::Key(SDLK_w))));
	EXPECT_EQ(Text(*registered), WithStick("InputAxis(-Joy<G>/A1, KeyChord(Key1), KeyChord(Key2))"));
}

TEST(KeyBinding, ComparesOnlyTheFieldsOfItsType)
{
	KeyBinding a = KeyBinding::Key(SDLK_a);
	KeyBinding b = a;
	b.button = 9; // not a field of a key binding
	EXPECT_EQ(a, b);
	// Ordering has to agree with equality. If equal bindings could sort before one another, an
	// ordered container would treat them as different keys.
	EXPECT_FALSE(a < b || b < a);

	// Two disabled bindings are equal whatever their unused fields still hold.
	KeyBinding off1, off2;
	off2.keycode = 5;
	EXPECT_EQ(off1, off2);

	// Ordered by type first.
	EXPECT_LT(KeyBinding::Key(999), KeyBinding::JoystickButton(0, 0));
	// The hat number counts before the direction: hat 1 with direction 8 sorts before hat 2 with
	// direction 1.
	EXPECT_LT(KeyBinding::JoystickHat(0, 1, 8), KeyBinding::JoystickHat(0, 2, 1));
	EXPECT_LT(KeyBinding::JoystickHat(0, 1, 1), KeyBinding::JoystickHat(0, 1, 8));
	EXPECT_NE(KeyBinding::JoystickHat(0, 1, 1), KeyBinding::JoystickHat(0, 1, 2));
	// The joystick index counts before the button, so button 9 of joystick 0 comes before button 0
	// of joystick 1.
	EXPECT_LT(KeyBinding::JoystickButton(0, 9), KeyBinding::JoystickButton(1, 0));
}
