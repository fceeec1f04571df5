/*
 * Reads and writes bindings as text with small hand-written readers. Each helper takes a
 * string_view by reference and moves its front past what it matched, and the Parse functions nest
 * as the text does: action or axis, then chord, then key binding. Readers that may have to back
 * out work on a copy of the view and assign it back once the piece has matched. A false result
 * comes solely from an oversized keycode and is passed up through the levels. The writers check
 * that a joystick index is in the list before asking for its GUID.
 */
#include "input/BindingText.h"

#include "input/Joysticks.h"

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

namespace {

	using namespace InputBindings;

	// What a run of digits at the front of a view holds.
	enum class Number {
		NONE, // no digit there
		OK,
		TOO_BIG, // more than the field can hold
	};

	bool IsSpace(char c)
	{
		return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
	}

	bool IsDigit(char c) { return c >= '0' && c <= '9'; }

	char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

	bool Consume(std::string_view &view, std::string_view literal)
	{
		// substr clamps to the view's length, so a view shorter than literal compares unequal
		// instead of being read past its end.
		if (view.substr(0, literal.size()) != literal)
			return false;
		view.remove_prefix(literal.size());
		return true;
	}

	bool ConsumeNoCase(std::string_view &view, std::string_view literal)
	{
		if (view.size() < literal.size())
			return false;
		for (size_t i = 0; i < literal.size(); ++i) {
			if (Lower(view[i]) != Lower(literal[i]))
				return false;
		}
		view.remove_prefix(literal.size());
		return true;
	}

	void SkipSpace(std::string_view &view)
	{
		size_t i = 0;
		while (i < view.size() && IsSpace(view[i]))
			++i;
		view.remove_prefix(i);
	}

	// One or more decimal digits, no larger than max; consumed only when OK.
	Number ConsumeNumber(std::string_view &view, uint64_t max, uint64_t &out)
	{
		size_t i = 0;
		uint64_t value = 0;
		bool tooBig = false;
		while (i < view.size() && IsDigit(view[i])) {
			if (!tooBig) {
				// value is at most max before each step, so with the int32 limit used here this
				// cannot overflow 64 bits. Once too big it stops growing, while i still runs over
				// the remaining digits.
				value = value * 10 + uint64_t(view[i] - '0');
				tooBig = value > max;
			}
			++i;
		}
		if (i == 0)
			return Number::NONE;
		if (tooBig)
			return Number::TOO_BIG;
		out = value;
		view.remove_prefix(i);
		return Number::OK;
	}

	// One or more decimal digits of any length, consumed; out is the number's low 8 bits (a
	// button, hat, direction or axis number from 256 on wraps instead of losing the binding).
	bool ConsumeLowByte(std::string_view &view, uint8_t &out)
	{
		size_t i = 0;
		unsigned value = 0;
		while (i < view.size() && IsDigit(view[i])) {
			// Masking at each digit gives the same low byte as masking the full number, without
			// overflow: 300 goes 3, 30, 300 & 255 = 44.
			value = (value * 10 + unsigned(view[i] - '0')) & 0xFFu;
			++i;
		}
		if (i == 0)
			return false;
		out = uint8_t(value);
		view.remove_prefix(i);
		return true;
	}

	// "\s*<separator>\s*"
	bool ConsumeSeparator(std::string_view &view, char separator)
	{
		// Blanks before a missing separator are not consumed, because the caller's view is set
		// only on success.
		std::string_view copy = view;
		SkipSpace(copy);
		if (copy.empty() || copy.front() != separator)
			return false;
		copy.remove_prefix(1);
		SkipSpace(copy);
		view = copy;
		return true;
	}

	// Past the next ")" when there is one.
	void ConsumeClosing(std::string_view &view)
	{
		// Skips any unread text before the bracket, so a chord with an unreadable part still lets
		// the text after it be read.
		const size_t close = view.find(')');
		if (close != std::string_view::npos)
			view.remove_prefix(close + 1);
	}

	// "Joy" and 32 characters without "/": the list index of the GUID, 65535 when it is not there.
	bool ConsumeJoystick(std::string_view &view, uint16_t &joystick)
	{
		std::string_view copy = view;
		if (!Consume(copy, "Joy") || copy.size() < 32)
			return false;
		const std::string_view guid = copy.substr(0, 32);
		if (guid.find('/') != std::string_view::npos)
			return false;
		copy.remove_prefix(32);
		joystick = uint16_t(Input::JoystickFromGUID(std::string(guid)));
		view = copy;
		return true;
	}

	// Whether the binding can be written: joystick inputs need their joystick in the list.
	bool Writable(const KeyBinding &binding)
	{
		switch (binding.type) {
		case KeyBinding::KEYBOARD_KEY:
		case KeyBinding::MOUSE_BUTTON:
			return true;
		case KeyBinding::JOYSTICK_BUTTON:
		case KeyBinding::JOYSTICK_HAT:
			return binding.joystick < Input::GetJoysticks().size();
		default:
			return false;
		}
	}

	constexpr uint64_t kI32Max = uint64_t(std::numeric_limits<int32_t>::max());

} // namespace

namespace InputBindings {

	// Tries keyboard, joystick and mouse in turn, each from a fresh copy of view. If none matches,
	// the type becomes DISABLED, the other fields keep their values and the result is still true;
	// view then moves only if the word itself is there.
	bool ParseKeyBinding(std::string_view &view, KeyBinding &binding)
	{
		std::string_view copy = view;
		uint64_t number = 0;

		if (Consume(copy, "Key")) {
			switch (ConsumeNumber(copy, kI32Max, number)) {
			// Key2147483648 fails here, one past the int32 limit; Key2147483647 is read.
			case Number::TOO_BIG: return false;
			case Number::OK:
				binding.type = KeyBinding::KEYBOARD_KEY;
				binding.keycode = int32_t(number);
				view = copy;
				return true;
			case Number::NONE: break;
			}
		}

		copy = view;
		uint16_t joystick = 0;
		if (ConsumeJoystick(copy, joystick)) {
			if (Consume(copy, "/B")) {
				uint8_t button = 0;
				if (ConsumeLowByte(copy, button)) {
					binding.type = KeyBinding::JOYSTICK_BUTTON;
					binding.joystick = joystick;
					binding.button = button;
					binding.hat = 0;
					view = copy;
					return true;
				}
			} else if (Consume(copy, "/H")) {
				uint8_t hat = 0, direction = 0;
				if (ConsumeLowByte(copy, hat) && Consume(copy, "/") && ConsumeLowByte(copy, direction)) {
					binding.type = KeyBinding::JOYSTICK_HAT;
					binding.joystick = joystick;
					binding.hat = hat;
					binding.direction = direction;
					view = copy;
					return true;
				}
			}
			// A joystick named with neither a button nor a hat is no input at all: it reads as
			// disabled below rather than as a half-changed binding of some earlier type.
		}

		copy = view;
		uint8_t mouseButton = 0;
		if (Consume(copy, "Mouse") && ConsumeLowByte(copy, mouseButton)) {
			binding.type = KeyBinding::MOUSE_BUTTON;
			binding.mouseButton = mouseButton;
			view = copy;
			return true;
		}

		binding.type = KeyBinding::DISABLED;
		ConsumeNoCase(view, "disabled");
		return true;
	}

	// Text that starts with neither word leaves chord and view untouched and returns true, so a
	// default passed in survives. The word "disabled" resets the entire chord, modifiers included.
	// A modifier is read only after an enabled input and a plus sign; otherwise it keeps what it
	// held.
	bool ParseKeyChord(std::string_view &view, KeyChord &chord)
	{
		if (ConsumeNoCase(view, "disabled")) {
			chord = KeyChord();
			return true;
		}
		std::string_view copy = view;
		if (!Consume(copy, "KeyChord("))
			return true;
		SkipSpace(copy);
		if (!ParseKeyBinding(copy, chord.activator))
			return false;
		if (chord.activator.Enabled() && ConsumeSeparator(copy, '+')) {
			if (!ParseKeyBinding(copy, chord.modifier1))
				return false;
			if (chord.modifier1.Enabled() && ConsumeSeparator(copy, '+')) {
				if (!ParseKeyBinding(copy, chord.modifier2))
					return false;
			}
		}
		ConsumeClosing(copy);
		view = copy;
		return true;
	}

	bool ParseJoyAxis(std::string_view &view, JoyAxis &axis)
	{
		std::string_view copy = view;
		const bool inverted = Consume(copy, "-");
		uint16_t joystick = 0;
		uint8_t number = 0;
		if (ConsumeJoystick(copy, joystick) && Consume(copy, "/A") && ConsumeLowByte(copy, number)) {
			axis.joystick = joystick;
			axis.axis = number;
			axis.direction = inverted ? -1 : 1;
			view = copy;
			return true;
		}
		// The joystick and axis numbers stay; direction 0 alone marks the axis disabled. The
		// caller's view still has any minus sign, which was consumed from the copy.
		axis.direction = 0;
		Consume(view, "disabled");
		return true;
	}

	// Works on the caller's view and action directly, so after a false result both may be half
	// changed. InputAction(KeyChord(Key97 + Key98), disabled) gives binding the activator 97 and
	// modifier1 98, then resets binding2. Without the comma, binding2 keeps its value.
	bool ParseAction(std::string_view &view, Action &action)
	{
		if (!Consume(view, "InputAction("))
			return true;
		SkipSpace(view);
		if (!ParseKeyChord(view, action.binding))
			return false;
		if (ConsumeSeparator(view, ',') && !ParseKeyChord(view, action.binding2))
			return false;
		ConsumeClosing(view);
		return true;
	}

	bool ParseAxis(std::string_view &view, Axis &axis)
	{
		if (!Consume(view, "InputAxis("))
			return true;
		SkipSpace(view);
		if (!ParseJoyAxis(view, axis.axis))
			return false;
		// negative is read before positive, matching the writer below and unlike the Axis
		// constructor, which takes positive first.
		if (ConsumeSeparator(view, ',')) {
			if (!ParseKeyChord(view, axis.negative))
				return false;
			if (ConsumeSeparator(view, ',') && !ParseKeyChord(view, axis.positive))
				return false;
		}
		ConsumeClosing(view);
		return true;
	}

	std::ostream &operator<<(std::ostream &out, const KeyBinding &binding)
	{
		if (!Writable(binding))
			return out;
		switch (binding.type) {
		case KeyBinding::KEYBOARD_KEY:
			out << "Key" << binding.keycode;
			break;
		case KeyBinding::JOYSTICK_BUTTON:
			// The int casts make the uint8_t numbers print as digits rather than as characters.
			out << "Joy" << Input::JoystickGUIDString(binding.joystick) << "/B" << int(binding.button);
			break;
		case KeyBinding::JOYSTICK_HAT:
			out << "Joy" << Input::JoystickGUIDString(binding.joystick) << "/H" << int(binding.hat) << "/"
				<< int(binding.direction);
			break;
		case KeyBinding::MOUSE_BUTTON:
			out << "Mouse" << int(binding.mouseButton);
			break;
		default:
			break;
		}
		return out;
	}

	std::ostream &operator<<(std::ostream &out, const KeyChord &chord)
	{
		if (!Writable(chord.activator))
			return out << "disabled";
		out << "KeyChord(" << chord.activator;
		// modifier2 is written only inside this branch: alone after the activator it would be read
		// back as modifier1.
		if (Writable(chord.modifier1)) {
			out << " + " << chord.modifier1;
			if (chord.HasModifier2() && Writable(chord.modifier2))
				out << " + " << chord.modifier2;
		}
		return out << ")";
	}

	std::ostream &operator<<(std::ostream &out, const JoyAxis &axis)
	{
		if (axis.direction == 0 || axis.joystick >= Input::GetJoysticks().size())
			return out << "disabled";
		return out << (axis.direction < 0 ? "-Joy" : "Joy") << Input::JoystickGUIDString(axis.joystick) << "/A"
				   << int(axis.axis);
	}

	std::ostream &operator<<(std::ostream &out, const Action &action)
	{
		return out << "InputAction(" << action.binding << ", " << action.binding2 << ")";
	}

	std::ostream &operator<<(std::ostream &out, const Axis &axis)
	{
		return out << "InputAxis(" << axis.axis << ", " << axis.negative << ", " << axis.positive << ")";
	}

} // namespace InputBindings
