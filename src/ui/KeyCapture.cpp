/*
 * Polls the keys, mouse and joysticks held right now and turns them into a binding, either a chord
 * of up to two modifiers and an activator or a joystick axis with a direction. CaptureKeyChord
 * gathers the held inputs in the order keyboard, joystick, mouse and hands them to FoldIntoChord,
 * which merges them into the caller's chord. No state is kept here between calls: a chord grows
 * only because the caller passes the same one again. Results other than Captured leave the
 * caller's binding untouched.
 */
#include "ui/KeyCapture.h"

#include "input/InputManager.h"
#include "input/Joysticks.h"

#include <imgui.h>

#include <SDL_keyboard.h>

#include <cmath>

namespace KxGui {

	using InputBindings::KeyBinding;

	namespace {
		bool JoysticksOn(const Input::Manager *input) { return input && input->joystickEnabled; }

		// The SDL platform backend of this ImGui files key state by scan code.
		bool EscapeDown(const ImGuiIO &io) { return io.KeysDown[SDL_SCANCODE_ESCAPE]; }
	} // namespace

	void FoldIntoChord(HeldInputs held, InputBindings::KeyChord &chord)
	{
		// True marks an input still to be folded in; those the chord already contains are cleared
		// below. With three flags, held.count must not exceed 3.
		std::array<bool, 3> present = { true, true, true };
		bool activatorHeld = false;
		if (chord.activator.Enabled()) {
			for (int i = 0; i < held.count; i++) {
				const KeyBinding &b = held.items[size_t(i)];
				if (b == chord.modifier1 || b == chord.modifier2 || b == chord.activator) {
					activatorHeld = activatorHeld || b == chord.activator;
					present[size_t(i)] = false;
				}
			}
		}
		for (int i = 0; i < held.count; i++) {
			const KeyBinding &b = held.items[size_t(i)];
			if (!present[size_t(i)] || b == chord.activator)
				continue;
			// While the old activator is still held it moves down to modifier: chord Ctrl with
			// Ctrl and S held becomes modifier1 Ctrl, activator S. If it was released, or both
			// modifiers are taken, the new input just replaces it.
			if (!chord.modifier2.Enabled() && activatorHeld) {
				chord.modifier2 = chord.modifier1;
				chord.modifier1 = chord.activator;
			}
			chord.activator = b;
		}
	}

	CaptureResult CaptureKeyChord(const ImGuiIO &io, const Input::Manager *input, InputBindings::KeyChord &chord)
	{
		HeldInputs held;
		// Scan code 0 is no key.
		for (int scancode = 1; scancode < int(IM_ARRAYSIZE(io.KeysDown)) && !held.Full(); scancode++) {
			if (!io.KeysDown[scancode])
				continue;
			const SDL_Keycode key = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
			if (key != SDLK_UNKNOWN)
				held.Add(KeyBinding::Key(key));
		}
		// Tested before joysticks and mouse are read, so Escape cancels even with a mouse button
		// down; together with another key it is captured like any other.
		if (held.count == 1 && held.items[0].keycode == SDLK_ESCAPE)
			return CaptureResult::Escape;

		if (!held.Full() && JoysticksOn(input)) {
			HeldInputs joy;
			const std::vector<Input::JoystickInfo> &sticks = Input::GetJoysticks();
			for (size_t j = 0; j < sticks.size() && !joy.Full(); j++) {
				const Input::JoystickInfo &info = sticks[j];
				for (size_t b = 0; b < info.buttons.size() && b < 256 && !joy.Full(); b++)
					if (info.buttons[b])
						joy.Add(KeyBinding::JoystickButton(uint16_t(j), uint8_t(b)));
				for (size_t h = 0; h < info.hats.size() && h < 256 && !joy.Full(); h++) {
					const int32_t state = info.hats[h];
					// Centred and diagonal hat states are passed over.
					if (state == SDL_HAT_UP || state == SDL_HAT_RIGHT || state == SDL_HAT_DOWN || state == SDL_HAT_LEFT)
						joy.Add(KeyBinding::JoystickHat(uint16_t(j), uint8_t(h), uint8_t(state)));
				}
			}
			for (int i = 0; i < joy.count; i++)
				held.Add(joy.items[size_t(i)]);
		}

		if (!held.Full()) {
			// ImGui's order is left, right, middle; bindings use SDL's button numbers.
			static const uint8_t sdlButton[5] = { 1, 3, 2, 4, 5 };
			for (int i = 0; i < 5 && !held.Full(); i++)
				if (io.MouseDown[i])
					held.Add(KeyBinding::MouseButton(sdlButton[i]));
			if (held.count == 0)
				return CaptureResult::Nothing;
			// The left button alone is not captured, but it can join a chord with other inputs.
			if (held.count == 1 && held.items[0] == KeyBinding::MouseButton(1))
				return CaptureResult::Nothing;
		}

		FoldIntoChord(held, chord);
		return CaptureResult::Captured;
	}

	CaptureResult CaptureJoyAxis(const ImGuiIO &io, const Input::Manager *input, InputBindings::JoyAxis &axis)
	{
		if (EscapeDown(io))
			return CaptureResult::Escape;
		if (!JoysticksOn(input))
			return CaptureResult::Nothing;
		const std::vector<Input::JoystickInfo> &sticks = Input::GetJoysticks();
		for (size_t j = 0; j < sticks.size(); j++) {
			int taken = -1;
			float takenValue = 0;
			const std::vector<Input::JoystickInfo::Axis> &axes = sticks[j].axes;
			for (size_t a = 0; a < axes.size() && a < 256; a++) {
				const float v = axes[a].value;
				// Both limits are exclusive, so an axis resting at full deflection is ignored. The
				// last match on a stick wins: 0.5 on axis 0 and -0.6 on axis 1 give axis 1,
				// direction -1.
				if (0.25f < std::fabs(v) && std::fabs(double(v)) < 0.9) {
					taken = int(a);
					takenValue = v;
				}
			}
			if (taken >= 0) {
				axis = InputBindings::JoyAxis(uint16_t(j), uint8_t(taken), takenValue > 0 ? 1 : -1);
				return CaptureResult::Captured;
			}
		}
		return CaptureResult::Nothing;
	}

} // namespace KxGui
