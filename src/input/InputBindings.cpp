/*
 * Builds, compares and copies the binding types. The factories start from a default KeyBinding and
 * set just the fields of one type, and the comparisons look at those same fields, so leftovers in
 * other fields never tell two bindings apart. Action and Axis copy bindings and state member by
 * member and leave their signals out.
 */
#include "input/InputBindings.h"

#include <tuple>

namespace InputBindings {

	KeyBinding KeyBinding::Key(int32_t keycode)
	{
		KeyBinding b;
		b.type = KEYBOARD_KEY;
		b.keycode = keycode;
		return b;
	}

	KeyBinding KeyBinding::JoystickButton(uint16_t joystick, uint8_t button)
	{
		KeyBinding b;
		b.type = JOYSTICK_BUTTON;
		b.joystick = joystick;
		b.button = button;
		return b;
	}

	KeyBinding KeyBinding::JoystickHat(uint16_t joystick, uint8_t hat, uint8_t direction)
	{
		KeyBinding b;
		b.type = JOYSTICK_HAT;
		b.joystick = joystick;
		b.hat = hat;
		b.direction = direction;
		return b;
	}

	KeyBinding KeyBinding::MouseButton(uint8_t button)
	{
		KeyBinding b;
		b.type = MOUSE_BUTTON;
		b.mouseButton = button;
		return b;
	}

	bool KeyBinding::operator==(const KeyBinding &other) const
	{
		if (type != other.type)
			return false;
		switch (type) {
		case KEYBOARD_KEY: return keycode == other.keycode;
		case JOYSTICK_BUTTON: return joystick == other.joystick && button == other.button;
		case JOYSTICK_HAT: return joystick == other.joystick && hat == other.hat && direction == other.direction;
		case MOUSE_BUTTON: return mouseButton == other.mouseButton;
		// Two disabled bindings are equal whatever their fields hold.
		default: return true;
		}
	}

	// Agrees with operator==: exactly one of a < b, b < a and a == b holds, as ordered containers
	// keyed by binding require.
	bool KeyBinding::operator<(const KeyBinding &other) const
	{
		if (type != other.type)
			return type < other.type;
		switch (type) {
		case KEYBOARD_KEY: return keycode < other.keycode;
		case JOYSTICK_BUTTON: return std::tie(joystick, button) < std::tie(other.joystick, other.button);
		case JOYSTICK_HAT:
			return std::tie(joystick, hat, direction) < std::tie(other.joystick, other.hat, other.direction);
		case MOUSE_BUTTON: return mouseButton < other.mouseButton;
		default: return false;
		}
	}

	// onPressed and onReleased start empty; copying a sigc::signal would share its list of slots
	// with the source.
	Action::Action(const Action &other) :
		DeleteEmitter(other), binding(other.binding), binding2(other.binding2), active(other.active) {}

	// Listeners already connected to the target stay connected.
	Action &Action::operator=(const Action &other)
	{
		binding = other.binding;
		binding2 = other.binding2;
		active = other.active;
		return *this;
	}

	Axis::Axis(const Axis &other) :
		DeleteEmitter(other), axis(other.axis), positive(other.positive), negative(other.negative),
		value(other.value), externalValue(other.externalValue) {}

	Axis &Axis::operator=(const Axis &other)
	{
		axis = other.axis;
		positive = other.positive;
		negative = other.negative;
		value = other.value;
		externalValue = other.externalValue;
		return *this;
	}

} // namespace InputBindings
