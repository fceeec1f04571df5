#pragma once
// Turns SDL events into input state and into named, rebindable controls.
//
// Programs register actions and axes by id (their bindings come from the configuration section
// "Input"), group them into frames and push the frames on a stack; the bindings of the frames
// that are on the stack and not hidden by a modal frame above them are evaluated. Per frame of
// the main loop: NewFrame, then HandleSDLEvent for every event, then DispatchEvents, which emits
// the actions' and axes' signals. A frame pushed or removed takes effect at the next NewFrame.
//
// Chords with modifiers are evaluated first: once Ctrl+X fires for a key press, a chord on X
// alone does not fire for the same press. Chords with as many bindings keep their registration
// order and can fire together.
//
// The manager also keeps the raw key, mouse and joystick state for code that reads devices
// directly. Main thread only.

#include "input/InputBindings.h"
#include "input/Joysticks.h"

#include <SDL_events.h>
#include <SDL_keyboard.h>
#include <SDL_video.h>

#include <sigc++/signal.h>
#include <sigc++/functors/slot.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class IniConfig;

namespace Input {

	class InputFrame;

	// Key and button states: up, pressed this frame, held, released this frame.
	enum InputState : uint8_t {
		STATE_UP = 0,
		STATE_PRESSED = 1,
		STATE_HELD = 2,
		STATE_RELEASED = 4,
	};

	// For the controls settings: binding id -> 0 action, 1 axis, by group and page.
	enum BindingKind : uint8_t {
		BINDING_ACTION = 0,
		BINDING_AXIS = 1,
	};
	using BindingGroup = std::map<std::string, uint8_t>;
	using BindingPage = std::map<std::string, BindingGroup>;

	// The value of a raw joystick axis position after the axis's dead zone, curve and half-axis
	// mode. A full axis gives the opposite sign of the raw value.
	float ShapeAxisValue(int16_t raw, const JoystickInfo::Axis &axis);

	class Manager {
	public:
		// Reads "EnableJoystick" and "InvertMouseY" from config's unnamed section and builds the
		// joystick list. config must outlive the manager.
		Manager(IniConfig &config, SDL_Window *window);
		~Manager();
		Manager(const Manager &) = delete;
		Manager &operator=(const Manager &) = delete;

		// Registers an action (axis) under id in group and returns it. The bindings come from the
		// "Input" section when it holds a readable text for id, else from the default. Registering
		// an id again updates the bindings and keeps the listeners. An id that the same group holds
		// as the other kind ends the program.
		InputBindings::Action *AddActionBinding(const std::string &id, BindingGroup &group, InputBindings::Action binding);
		InputBindings::Axis *AddAxisBinding(const std::string &id, BindingGroup &group, InputBindings::Axis binding);

		bool HasActionBinding(const std::string &id) const;
		bool HasAxisBinding(const std::string &id) const;
		// The registered object, or the shared null one (never active) for an unknown id.
		InputBindings::Action *GetActionBinding(const std::string &id);
		InputBindings::Axis *GetAxisBinding(const std::string &id);

		// Writes the text form under id in the "Input" section and saves the configuration when
		// it has unsaved changes.
		void SaveActionBinding(const InputBindings::Action &action, const std::string &id);
		void SaveAxisBinding(const InputBindings::Axis &axis, const std::string &id);

		// Pushes the frame on top (moving it there when it is already on the stack).
		bool AddInputFrame(InputFrame *frame);
		// Takes the frame off the stack; its held actions are released and its axes return to 0.
		void RemoveInputFrame(InputFrame *frame);
		bool HasInputFrame(InputFrame *frame) const;
		// A binding's chords or joystick axis were changed in place: the active lists are rebuilt
		// at the next NewFrame.
		void MarkBindingsChanged() { m_frameListChanged = true; }

		void NewFrame();
		void HandleSDLEvent(const SDL_Event &event);
		void DispatchEvents();

		bool GetBindingState(const InputBindings::KeyBinding &binding);

		void ResetInputState();
		void ClearMouse();
		void SetCapturingMouse(bool enabled);
		void SetJoystickEnabled(bool enabled);
		void SetMouseYInverted(bool inverted);
		void GetMousePosition(int position[2]) const;
		// 100 while left shift is down, else 10 while right shift is down, else 1.
		float GetMoveSpeedShiftModifier();

		// Joystick state by list index; false, 0 or 0.0 for an index or number out of range, and
		// while joysticks are disabled.
		bool GetJoystickButtonState(int joystick, int button) const;
		int GetJoystickHatState(int joystick, int hat) const;
		float GetJoystickAxisState(int joystick, int axis) const;
		// The joystick axis times its direction; 0 when disabled or out of range.
		float GetAxisBindingValue(const InputBindings::JoyAxis &axis) const;

		sigc::signal<void, const SDL_Keysym *> onKeyPress; // repeats included
		sigc::signal<void, const SDL_Keysym *> onKeyRelease;
		sigc::signal<void, int, int, int> onMouseButtonUp; // button, x, y
		sigc::signal<void, int, int, int> onMouseButtonDown; // button, x, y
		sigc::signal<void, bool> onMouseWheel; // true when moved up

		SDL_Window *window;
		IniConfig *config;

		// STATE_PRESSED in the frame a key went down, even when it came up again before the frame
		// was seen: that release shows in the next frame, so a quick tap is never lost.
		std::map<SDL_Keycode, uint8_t> keyState;
		int32_t keyModifiers = 0; // SDL_Keymod bits of the last key event
		std::array<uint8_t, 6> mouseButton = {}; // by SDL button number; 0 unused
		std::array<int32_t, 2> mouseMotion = {}; // relative, summed over the frame
		int32_t mouseWheel = 0; // last non-zero vertical amount of the frame
		bool mouseCaptured = false;
		bool joystickEnabled;
		bool mouseYInverted;

		std::map<std::string, BindingPage> bindingPages;
		std::map<std::string, InputBindings::Action> actionBindings;
		std::map<std::string, InputBindings::Axis> axisBindings;
		bool enableBindings = true; // chords are evaluated only while set

	private:
		friend class InputFrame;

		static InputBindings::Action *NullAction();
		static InputBindings::Axis *NullAxis();

		void RebuildInputFrames();
		// Drops a hidden or removed frame's chord states; with emit, held actions announce their
		// release and moved axes their return to 0.
		void ResetFrameBindings(InputFrame *frame, bool emit);
		void EvaluateChords(const SDL_Event &event);
		// Leaves the stack without signals (the frame is being destroyed).
		void ForgetInputFrame(InputFrame *frame);

		std::vector<InputFrame *> m_inputFrames; // bottom first
		bool m_frameListChanged = false;
		std::vector<InputBindings::Action *> m_activeActions;
		std::vector<InputBindings::Axis *> m_activeAxes;
		std::map<InputBindings::KeyBinding, bool> m_modifierState;
		std::vector<InputBindings::KeyChord *> m_activeChords; // evaluation order
		// Keys and mouse buttons pressed and released within the current frame: released at the
		// next NewFrame.
		std::vector<SDL_Keycode> m_pendingKeyReleases;
		std::vector<uint8_t> m_pendingButtonReleases;
	};

	using BindingRegistrar = sigc::slot<void, Manager *>;
	// Registrars are added from static initialisers; the program calls each with its manager once
	// input has started. Returns true, so that a static bool can hold the call.
	bool AddBindingRegistrar(BindingRegistrar registrar);
	std::vector<BindingRegistrar> &GetBindingRegistrars();

} // namespace Input
