#pragma once
// Capture of bindings for scripts that let the player press what should trigger an action or move
// an axis. Called once per frame while the script waits; the chord in progress lives in the
// script and is handed back on each call.

#include "input/InputBindings.h"

#include <array>

struct ImGuiIO;

namespace Input {
	class Manager;
}

namespace KxGui {

	// Up to three inputs held together, in the order they were collected.
	struct HeldInputs {
		std::array<InputBindings::KeyBinding, 3> items;
		int count = 0;

		bool Full() const { return count >= 3; }
		void Add(const InputBindings::KeyBinding &binding)
		{
			if (!Full()) items[size_t(count++)] = binding;
		}
	};

	enum class CaptureResult {
		Nothing, // nothing usable is held
		Escape, // Escape alone (keys) or Escape held (axes): the player cancels
		Captured,
	};

	// Keys held in io (by scan code, in scan-code order), then joystick buttons and hats (when
	// input is given and its joystick switch is on), then mouse buttons, folded into chord.
	CaptureResult CaptureKeyChord(const ImGuiIO &io, const Input::Manager *input, InputBindings::KeyChord &chord);

	// Folds held into chord: inputs that are already part of it are dropped; each other input
	// becomes the activator, the old activator moving to the modifiers while it is still held.
	void FoldIntoChord(HeldInputs held, InputBindings::KeyChord &chord);

	// A joystick axis moved part of the way (more than a quarter, less than 0.9 of its range).
	CaptureResult CaptureJoyAxis(const ImGuiIO &io, const Input::Manager *input, InputBindings::JoyAxis &axis);

} // namespace KxGui
