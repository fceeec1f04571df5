#pragma once
// The rebindable controls: a physical input (KeyBinding), up to three of them pressed together
// (KeyChord), a joystick axis (JoyAxis), and the named controls built from them that programs
// register with the input manager (Action, Axis). Their text forms are in BindingText.h.

#include "core/DeleteEmitter.h"

#include <sigc++/signal.h>

#include <cstdint>

namespace InputBindings {

	struct KeyBinding {
		enum Type : uint8_t {
			DISABLED = 0,
			KEYBOARD_KEY = 1,
			JOYSTICK_BUTTON = 2,
			JOYSTICK_HAT = 3,
			MOUSE_BUTTON = 4,
		};

		uint8_t type = DISABLED;
		// Only the fields of the binding's type are meaningful; the others stay 0.
		int32_t keycode = 0; // keyboard key: the SDL_Keycode
		uint16_t joystick = 0; // joystick button or hat: index into the joystick list
		uint8_t button = 0; // joystick button number
		uint8_t direction = 0; // hat bits: 1 up, 2 right, 4 down, 8 left
		uint8_t hat = 0; // hat number
		uint8_t mouseButton = 0; // SDL numbering: 1 left, 2 middle, 3 right, 4 and 5 extra

		static KeyBinding Key(int32_t keycode);
		static KeyBinding JoystickButton(uint16_t joystick, uint8_t button);
		static KeyBinding JoystickHat(uint16_t joystick, uint8_t hat, uint8_t direction);
		static KeyBinding MouseButton(uint8_t button);

		bool Enabled() const { return type != DISABLED; }

		// Equal when the types and the fields of that type are equal.
		bool operator==(const KeyBinding &other) const;
		bool operator!=(const KeyBinding &other) const { return !(*this == other); }
		// By type, then by the fields of that type.
		bool operator<(const KeyBinding &other) const;
	};

	struct KeyChord {
		KeyBinding activator;
		KeyBinding modifier1;
		KeyBinding modifier2; // only used while modifier1 is set
		bool active = false; // the chord is held
		uint8_t queued = 0; // edges since the last dispatch: 1 pressed, 2 released

		KeyChord() = default;
		explicit KeyChord(KeyBinding activator, KeyBinding modifier1 = {}, KeyBinding modifier2 = {}) :
			activator(activator), modifier1(modifier1), modifier2(modifier2) {}

		bool Enabled() const { return activator.Enabled(); }
		bool HasModifier1() const { return modifier1.Enabled(); }
		bool HasModifier2() const { return modifier1.Enabled() && modifier2.Enabled(); }
		// The activator plus the modifiers in use: 1 to 3.
		int NumBindings() const { return 1 + HasModifier1() + HasModifier2(); }
	};

	struct JoyAxis {
		uint16_t joystick = 0;
		uint8_t axis = 0;
		int8_t direction = 0; // 1 normal, -1 inverted, 0 disabled

		JoyAxis() = default;
		JoyAxis(uint16_t joystick, uint8_t axis, int8_t direction) :
			joystick(joystick), axis(axis), direction(direction) {}

		bool Enabled() const { return direction != 0; }
		bool operator==(const JoyAxis &other) const
		{
			return joystick == other.joystick && axis == other.axis && direction == other.direction;
		}
	};

	// Something pressed and released, bound to up to two chords.
	class Action : public DeleteEmitter {
	public:
		Action() = default;
		Action(const KeyChord &binding, const KeyChord &binding2 = {}) :
			binding(binding), binding2(binding2) {}
		// A copy takes the bindings and state but none of the listeners: connections belong to the
		// object they were made on.
		Action(const Action &other);
		Action &operator=(const Action &other);
		~Action() override = default;

		KeyChord binding;
		KeyChord binding2; // the alternate
		bool active = false;

		sigc::signal<void> onPressed;
		sigc::signal<void> onReleased;
	};

	// A value in -1..1 from a joystick axis and two opposing chords.
	class Axis : public DeleteEmitter {
	public:
		Axis() = default;
		Axis(const JoyAxis &axis, const KeyChord &positive = {}, const KeyChord &negative = {}) :
			axis(axis), positive(positive), negative(negative) {}
		Axis(const Axis &other);
		Axis &operator=(const Axis &other);
		~Axis() override = default;

		JoyAxis axis;
		KeyChord positive;
		KeyChord negative;
		float value = 0.0f;
		float externalValue = 0.0f; // added at every dispatch; set by scripts

		sigc::signal<void, float> onAxisValue;
	};

} // namespace InputBindings
