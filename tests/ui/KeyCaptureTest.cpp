#include "ui/KeyCapture.h"

#include "core/IniConfig.h"
#include "input/InputManager.h"
#include "input/Joysticks.h"
#include "support/ImGuiHeadless.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

using InputBindings::JoyAxis;
using InputBindings::KeyBinding;
using InputBindings::KeyChord;
using KxGui::CaptureResult;

namespace {

	// Key state as ImGui's SDL backend keeps it (by scan code), fake joysticks appended to the
	// process's joystick list, and an input manager whose joystick switch the test sets.
	class KeyCapture : public ::testing::Test {
	protected:
		static void SetUpTestSuite()
		{
			// The key map from scan codes to key codes is SDL's keyboard's.
			setenv("SDL_VIDEODRIVER", "dummy", 1);
			SDL_InitSubSystem(SDL_INIT_VIDEO);
		}

		void SetUp() override
		{
			firstStick = Input::GetJoysticks().size();
			manager.joystickEnabled = true;
		}
		void TearDown() override { Input::GetJoysticks().resize(firstStick); }

		void Hold(SDL_Scancode sc, bool down = true) { ImGui::GetIO().KeysDown[sc] = down; }

		// A joystick with the given buttons held, hat states and axis values; its list index.
		uint16_t AddStick(std::vector<bool> buttons, std::vector<int32_t> hats = {}, std::vector<float> axes = {})
		{
			Input::JoystickInfo info;
			info.buttons = std::move(buttons);
			info.hats = std::move(hats);
			for (float v : axes) {
				Input::JoystickInfo::Axis a;
				a.value = v;
				info.axes.push_back(a);
			}
			Input::GetJoysticks().push_back(info);
			return uint16_t(Input::GetJoysticks().size() - 1);
		}

		CaptureResult Capture(KeyChord &chord) { return KxGui::CaptureKeyChord(ImGui::GetIO(), &manager, chord); }

		ImGuiHeadless imgui;
		IniConfig config;
		Input::Manager manager { config, nullptr };
		size_t firstStick = 0;
	};

	KeyBinding Key(SDL_Keycode k) { return KeyBinding::Key(k); }

} // namespace

TEST_F(KeyCapture, ChordsBuildUpFrameByFrame)
{
	KeyChord chord;
	Hold(SDL_SCANCODE_LCTRL);
	ASSERT_EQ(Capture(chord), CaptureResult::Captured);
	EXPECT_EQ(chord.activator, Key(SDLK_LCTRL));
	EXPECT_FALSE(chord.modifier1.Enabled());

	// Ctrl is already the activator: X takes its place and Ctrl becomes the modifier.
	Hold(SDL_SCANCODE_X);
	ASSERT_EQ(Capture(chord), CaptureResult::Captured);
	EXPECT_EQ(chord.activator, Key(SDLK_x));
	EXPECT_EQ(chord.modifier1, Key(SDLK_LCTRL));
	EXPECT_FALSE(chord.modifier2.Enabled());

	// Holding the same again changes nothing; a key alone replaces the activator only.
	ASSERT_EQ(Capture(chord), CaptureResult::Captured);
	EXPECT_EQ(chord.activator, Key(SDLK_x));
	EXPECT_EQ(chord.modifier1, Key(SDLK_LCTRL));
	Hold(SDL_SCANCODE_LCTRL, false);
	Hold(SDL_SCANCODE_X, false);
	Hold(SDL_SCANCODE_Y);
	ASSERT_EQ(Capture(chord), CaptureResult::Captured);
	EXPECT_EQ(chord.activator, Key(SDLK_y));
	EXPECT_EQ(chord.modifier1, Key(SDLK_LCTRL));
}

TEST_F(KeyCapture, EscapeAloneCancelsAndTheLeftButtonAloneIsIgnored)
{
	KeyChord chord;
	Hold(SDL_SCANCODE_ESCAPE);
	EXPECT_EQ(Capture(chord), CaptureResult::Escape);
	Hold(SDL_SCANCODE_A);
	ASSERT_EQ(Capture(chord), CaptureResult::Captured);
	EXPECT_EQ(chord.activator, Key(SDLK_ESCAPE)); // a, then Escape (later by scan code) replaces it
	Hold(SDL_SCANCODE_ESCAPE, false);
	Hold(SDL_SCANCODE_A, false);

	KeyChord none;
	EXPECT_EQ(Capture(none), CaptureResult::Nothing);
	ImGui::GetIO().MouseDown[0] = true;
	EXPECT_EQ(Capture(none), CaptureResult::Nothing);
	ImGui::GetIO().MouseDown[1] = true; // right is SDL's button 3
	ASSERT_EQ(Capture(none), CaptureResult::Captured);
	EXPECT_EQ(none.activator, KeyBinding::MouseButton(3));
	ImGui::GetIO().MouseDown[1] = false;
	KeyChord withKey;
	Hold(SDL_SCANCODE_B);
	ASSERT_EQ(Capture(withKey), CaptureResult::Captured);
	EXPECT_EQ(withKey.activator, KeyBinding::MouseButton(1)); // collected after the key
}

TEST_F(KeyCapture, AtMostThreeInputsAndJoysticksOnlyWhenSwitchedOn)
{
	// Four keys: the first three by scan code; joysticks and mouse are not looked at.
	const uint16_t stick = AddStick({ true, false, true, true }, { SDL_HAT_UP | SDL_HAT_RIGHT, SDL_HAT_LEFT });
	for (SDL_Scancode sc : { SDL_SCANCODE_D, SDL_SCANCODE_A, SDL_SCANCODE_C, SDL_SCANCODE_B })
		Hold(sc);
	KeyChord chord;
	ASSERT_EQ(Capture(chord), CaptureResult::Captured);
	EXPECT_EQ(chord.activator, Key(SDLK_c)); // a, b, c in scan-code order, each replacing the last
	for (SDL_Scancode sc : { SDL_SCANCODE_D, SDL_SCANCODE_A, SDL_SCANCODE_C, SDL_SCANCODE_B })
		Hold(sc, false);

	// Buttons 0, 2 and 3 fill the list; the diagonal hat and the left hat are not reached.
	KeyChord joy;
	ASSERT_EQ(Capture(joy), CaptureResult::Captured);
	EXPECT_EQ(joy.activator, KeyBinding::JoystickButton(stick, 3));

	// Buttons released: the hat pointing left is taken, the diagonal one is skipped.
	Input::GetJoysticks()[stick].buttons.assign(4, false);
	KeyChord hat;
	ASSERT_EQ(Capture(hat), CaptureResult::Captured);
	EXPECT_EQ(hat.activator, KeyBinding::JoystickHat(stick, 1, SDL_HAT_LEFT));

	manager.joystickEnabled = false;
	KeyChord off;
	EXPECT_EQ(Capture(off), CaptureResult::Nothing);
	EXPECT_EQ(KxGui::CaptureKeyChord(ImGui::GetIO(), nullptr, off), CaptureResult::Nothing);
}

TEST_F(KeyCapture, AnInputAlreadyInTheChordIsDropped)
{
	KeyChord chord(Key(SDLK_x), Key(SDLK_LCTRL));
	KxGui::HeldInputs held;
	held.Add(Key(SDLK_LCTRL));
	KxGui::FoldIntoChord(held, chord);
	EXPECT_EQ(chord.activator, Key(SDLK_x));
	EXPECT_EQ(chord.modifier1, Key(SDLK_LCTRL));
	EXPECT_FALSE(chord.modifier2.Enabled());

	// Activator and a new key held: the chord shifts and the modifiers fill up.
	KxGui::HeldInputs next;
	next.Add(Key(SDLK_x));
	next.Add(Key(SDLK_z));
	KxGui::FoldIntoChord(next, chord);
	EXPECT_EQ(chord.activator, Key(SDLK_z));
	EXPECT_EQ(chord.modifier1, Key(SDLK_x));
	EXPECT_EQ(chord.modifier2, Key(SDLK_LCTRL));
}

TEST_F(KeyCapture, AxesMovedPartOfTheWayAreTaken)
{
	JoyAxis axis;
	// Full deflection (a resting trigger) and small moves are not taken; of two moved axes the
	// last one wins; the direction follows the sign.
	struct Case {
		std::vector<float> values;
		int axis; // -1: none taken
		int direction;
	};
	const Case cases[] = {
		{ { -1.0f, 0.1f }, -1, 0 },
		{ { 0.95f, 0.25f }, -1, 0 },
		{ { -1.0f, -0.5f }, 1, -1 },
		{ { 0.3f, 0.0f, 0.89f }, 2, 1 },
	};
	for (const Case &c : cases) {
		Input::GetJoysticks().resize(firstStick);
		const uint16_t stick = AddStick({}, {}, c.values);
		axis = JoyAxis();
		const CaptureResult r = KxGui::CaptureJoyAxis(ImGui::GetIO(), &manager, axis);
		if (c.axis < 0) {
			EXPECT_EQ(r, CaptureResult::Nothing) << c.values[0];
			continue;
		}
		ASSERT_EQ(r, CaptureResult::Captured) << c.values[0];
		EXPECT_EQ(axis, JoyAxis(stick, uint8_t(c.axis), int8_t(c.direction)));
	}

	manager.joystickEnabled = false;
	EXPECT_EQ(KxGui::CaptureJoyAxis(ImGui::GetIO(), &manager, axis), CaptureResult::Nothing);
	Hold(SDL_SCANCODE_ESCAPE);
	EXPECT_EQ(KxGui::CaptureJoyAxis(ImGui::GetIO(), &manager, axis), CaptureResult::Escape);
	Hold(SDL_SCANCODE_ESCAPE, false);
}
