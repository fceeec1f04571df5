/*
 * Turns SDL events into key, mouse and joystick state and into signals on the registered actions
 * and axes. HandleSDLEvent records the raw state and lets EvaluateChords mark presses and releases
 * in the queued bits of the active chords; DispatchEvents later turns those bits into signals.
 * NewFrame ages the raw states and, when m_frameListChanged is set, rebuilds the active lists from
 * the frame stack, whose last entry is the top. The order is therefore NewFrame, then
 * HandleSDLEvent for each event, then DispatchEvents. Changes to the stack reach the active lists
 * no sooner than the next NewFrame.
 */
#include "input/InputManager.h"

#include "core/IniConfig.h"
#include "core/Log.h"
#include "input/BindingText.h"
#include "input/InputFrame.h"

#include <SDL_mouse.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string_view>

namespace {

	using InputBindings::KeyBinding;
	using InputBindings::KeyChord;

	const std::string kInputSection = "Input";

	enum class Match {
		NONE,
		PRESSED,
		RELEASED,
	};

	Match Edge(bool pressed) { return pressed ? Match::PRESSED : Match::RELEASED; }

	// How an event concerns one physical input.
	Match MatchEvent(const KeyBinding &binding, const SDL_Event &event)
	{
		switch (binding.type) {
		case KeyBinding::KEYBOARD_KEY:
			if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && event.key.keysym.sym == binding.keycode)
				return Edge(event.type == SDL_KEYDOWN);
			break;
		case KeyBinding::JOYSTICK_BUTTON:
			// Compared as int: an unknown instance id (-1) must not meet a binding whose GUID was not
			// in the list (index 65535 in 16 bits).
			if ((event.type == SDL_JOYBUTTONDOWN || event.type == SDL_JOYBUTTONUP) &&
				Input::JoystickIndexFromInstanceID(event.jbutton.which) == int(binding.joystick) &&
				event.jbutton.button == binding.button)
				return Edge(event.type == SDL_JOYBUTTONDOWN);
			break;
		case KeyBinding::JOYSTICK_HAT:
			// A hat event carries all directions at once. For direction 3 (up and right) the value
			// 1 gives 1 & 3 = 1, a release, and 3 gives a press; a binding for up alone is pressed
			// by both.
			if (event.type == SDL_JOYHATMOTION &&
				Input::JoystickIndexFromInstanceID(event.jhat.which) == int(binding.joystick) &&
				event.jhat.hat == binding.hat)
				return Edge((event.jhat.value & binding.direction) == binding.direction);
			break;
		case KeyBinding::MOUSE_BUTTON:
			if ((event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) &&
				event.button.button == binding.mouseButton)
				return Edge(event.type == SDL_MOUSEBUTTONDOWN);
			break;
		default:
			break;
		}
		return Match::NONE;
	}

	bool IsDown(uint8_t state) { return (state & 3) != 0; }

	// The connected entry of an event's instance id, or null.
	Input::JoystickInfo *EventJoystick(SDL_JoystickID instanceId)
	{
		const int index = Input::JoystickIndexFromInstanceID(instanceId);
		auto &joysticks = Input::GetJoysticks();
		if (index < 0 || size_t(index) >= joysticks.size() || !joysticks[index].joystick)
			return nullptr;
		return &joysticks[index];
	}

	void ResetChord(KeyChord &chord)
	{
		chord.active = false;
		chord.queued = 0;
	}

} // namespace

namespace Input {

	// Turns a raw reading into a magnitude, takes off the dead zone, bends the rest by the curve
	// and puts a sign back. The sign is flipped: with a curve of 1, 32767 becomes -1. In half-axis
	// mode the result has no sign and runs from 0 to 1.
	float ShapeAxisValue(int16_t raw, const JoystickInfo::Axis &axis)
	{
		const float v = raw == -32768 ? -1.0f : float(raw) / 32767.0f;
		// Half-axis mode moves the whole travel onto 0 to 1: a centred stick reads 0.5 and -32768
		// reads 0.
		const float x = axis.halfAxisMode ? std::fabs((v + 1.0f) * 0.5f) : std::fabs(v);
		const double dz = axis.deadzone;
		// A dead zone of the whole travel (or a setting that is not a number) leaves nothing to
		// scale: 0 rather than the 0/0 of the formula at full deflection.
		if (!(dz <= x) || dz >= 1.0)
			return 0.0f;
		// Rescales so the output starts from 0 at the edge of the dead zone instead of jumping:
		// with a dead zone of 0.2, x = 0.6 gives 0.4 / 0.8 = 0.5.
		const float t = float((x - dz) / (1.0 - dz));

		// Above 1 the curve flattens the start (t = 0.5, c = 2 gives 0.25), between 0 and 1 it
		// steepens it (c = 0.5 gives 0.75). Negative curves join two mirrored halves at 0.5: c =
		// -2 turns 0.25 into 0.125 and 0.75 into 0.875. Zero matches no branch, so s stays 0.
		const double c = axis.curve;
		float s = 0.0f;
		if (c > 0.0 && c < 1.0) {
			s = float(1.0 - std::pow(1.0 - t, 1.0 / c));
		} else if (c >= 1.0) {
			s = float(std::pow(double(t), c));
		} else if (c < 0.0) {
			const double e = -c;
			if (2.0 * t < 1.0) {
				s = float(0.5 * std::pow(2.0 * t, e));
			} else {
				const double u = 2.0 * (t - 0.5);
				s = float(0.5 + 0.5 * (1.0 - std::pow(1.0 - u, e)));
			}
		}

		if (axis.halfAxisMode)
			return s;
		return v > 0.0f ? -s : s;
	}

	Manager::Manager(IniConfig &config, SDL_Window *window) :
		window(window),
		config(&config),
		joystickEnabled(config.Int("", "EnableJoystick", 0) != 0),
		mouseYInverted(config.Int("", "InvertMouseY", 0) != 0)
	{
		InitJoysticks(config);
	}

	Manager::~Manager()
	{
		// Frames still on the stack must not reach back into a manager that is gone.
		for (InputFrame *frame : m_inputFrames) {
			frame->active = false;
			frame->manager = nullptr;
		}
	}

	// One object stands in for all unregistered ids, so callers need no null check. What one
	// caller connects to it or changes in it, the others see too.
	InputBindings::Action *Manager::NullAction()
	{
		static InputBindings::Action s_null;
		return &s_null;
	}

	InputBindings::Axis *Manager::NullAxis()
	{
		static InputBindings::Axis s_null;
		return &s_null;
	}

	// Text stored in the configuration wins over the default passed in binding. Registering an id
	// again as an action is allowed; an id this group knows as an axis is a fatal error.
	InputBindings::Action *Manager::AddActionBinding(const std::string &id, BindingGroup &group, InputBindings::Action binding)
	{
		auto kind = group.find(id);
		if (kind != group.end() && kind->second == BINDING_AXIS)
			Log::FatalPrintf("Attempt to bind already-registered axis %s as an action.\n", id);
		group[id] = BINDING_ACTION;

		const std::string text = config->String(kInputSection, id, "");
		if (!text.empty()) {
			// Parsing goes into a copy: a failed read can leave it half changed, and the default
			// is then used whole. Starting from the default also fills in the parts the text does
			// not give.
			InputBindings::Action read = binding;
			std::string_view view = text;
			if (InputBindings::ParseAction(view, read)) {
				binding.binding = read.binding;
				binding.binding2 = read.binding2;
			} else {
				Log::Warning("Ignoring the binding of '{}' in section [{}]: a number in '{}' is out of range\n",
					id, kInputSection, text);
			}
		}

		// An entry already there is updated in place, so its listeners and the pointers frames
		// hold to it keep working.
		InputBindings::Action &action = actionBindings[id];
		action.binding = binding.binding;
		action.binding2 = binding.binding2;
		return &action;
	}

	InputBindings::Axis *Manager::AddAxisBinding(const std::string &id, BindingGroup &group, InputBindings::Axis binding)
	{
		auto kind = group.find(id);
		if (kind != group.end() && kind->second != BINDING_AXIS)
			Log::FatalPrintf("Attempt to bind already-registered action %s as an axis.\n", id);
		group[id] = BINDING_AXIS;

		const std::string text = config->String(kInputSection, id, "");
		if (!text.empty()) {
			InputBindings::Axis read = binding;
			std::string_view view = text;
			if (InputBindings::ParseAxis(view, read)) {
				binding.axis = read.axis;
				binding.positive = read.positive;
				binding.negative = read.negative;
			} else {
				Log::Warning("Ignoring the binding of '{}' in section [{}]: a number in '{}' is out of range\n",
					id, kInputSection, text);
			}
		}

		InputBindings::Axis &axis = axisBindings[id];
		axis.axis = binding.axis;
		axis.positive = binding.positive;
		axis.negative = binding.negative;
		return &axis;
	}

	bool Manager::HasActionBinding(const std::string &id) const { return actionBindings.count(id) != 0; }

	bool Manager::HasAxisBinding(const std::string &id) const { return axisBindings.count(id) != 0; }

	InputBindings::Action *Manager::GetActionBinding(const std::string &id)
	{
		auto it = actionBindings.find(id);
		// Uses find's result rather than operator[], so asking for an unknown id does not register
		// it.
		return it == actionBindings.end() ? NullAction() : &it->second;
	}

	InputBindings::Axis *Manager::GetAxisBinding(const std::string &id)
	{
		auto it = axisBindings.find(id);
		return it == axisBindings.end() ? NullAxis() : &it->second;
	}

	void Manager::SaveActionBinding(const InputBindings::Action &action, const std::string &id)
	{
		std::ostringstream text;
		text << action;
		config->SetString(kInputSection, id, text.str());
		if (config->IsDirty())
			config->Save();
	}

	void Manager::SaveAxisBinding(const InputBindings::Axis &axis, const std::string &id)
	{
		std::ostringstream text;
		text << axis;
		config->SetString(kInputSection, id, text.str());
		if (config->IsDirty())
			config->Save();
	}

	bool Manager::AddInputFrame(InputFrame *frame)
	{
		// A frame pushed again moves to the top instead of being listed twice.
		m_inputFrames.erase(std::remove(m_inputFrames.begin(), m_inputFrames.end(), frame), m_inputFrames.end());
		m_inputFrames.push_back(frame);
		frame->active = true;
		m_frameListChanged = true;
		return true;
	}

	void Manager::RemoveInputFrame(InputFrame *frame)
	{
		auto it = std::find(m_inputFrames.begin(), m_inputFrames.end(), frame);
		if (it == m_inputFrames.end())
			return;
		// Off the stack before the releases go out, so a listener that asks HasInputFrame already
		// gets false.
		m_inputFrames.erase(it);
		ResetFrameBindings(frame, true);
		frame->active = false;
		m_frameListChanged = true;
	}

	void Manager::ForgetInputFrame(InputFrame *frame)
	{
		auto it = std::find(m_inputFrames.begin(), m_inputFrames.end(), frame);
		if (it == m_inputFrames.end())
			return;
		m_inputFrames.erase(it);
		// No signals here, as InputFrame's destructor is the one calling.
		ResetFrameBindings(frame, false);
		m_frameListChanged = true;
	}

	bool Manager::HasInputFrame(InputFrame *frame) const
	{
		return std::find(m_inputFrames.begin(), m_inputFrames.end(), frame) != m_inputFrames.end();
	}

	// Lets go of what the frame's bindings hold. With emit set, an active action sends onReleased
	// and an axis off zero sends 0; the flag or value is cleared before its signal, so the
	// listener sees the state after release.
	void Manager::ResetFrameBindings(InputFrame *frame, bool emit)
	{
		// Copies: a listener of the releases below may add bindings to the frame, or let a
		// script's frame be collected (which deletes it).
		const std::vector<InputBindings::Action *> actions = frame->actions;
		const std::vector<InputBindings::Axis *> axes = frame->axes;
		for (InputBindings::Action *action : actions) {
			ResetChord(action->binding);
			ResetChord(action->binding2);
			if (action->active) {
				action->active = false;
				if (emit)
					action->onReleased.emit();
			}
		}
		for (InputBindings::Axis *axis : axes) {
			ResetChord(axis->positive);
			ResetChord(axis->negative);
			if (axis->value != 0.0f || std::isnan(axis->value)) {
				axis->value = 0.0f;
				if (emit)
					axis->onAxisValue.emit(0.0f);
			}
		}
	}

	// Has to run before the frame's events: it zeroes motion and wheel and moves older states on,
	// so that PRESSED and RELEASED mark a change in the current frame.
	void Manager::NewFrame()
	{
		mouseMotion = { 0, 0 };
		mouseWheel = 0;
		auto advance = [](uint8_t &state) {
			if (state == STATE_PRESSED)
				state = STATE_HELD;
			else if (state == STATE_RELEASED)
				state = STATE_UP;
		};
		// The pending releases must follow this advance. A key tapped within one frame is PRESSED
		// there, becomes HELD and then RELEASED in the next, and UP in the one after; in the other
		// order the release would turn into UP unseen.
		for (uint8_t &state : mouseButton)
			advance(state);
		for (auto &entry : keyState)
			advance(entry.second);
		// A press the last frame saw whose release came in the same frame: the release shows now.
		for (SDL_Keycode key : m_pendingKeyReleases)
			keyState[key] = STATE_RELEASED;
		for (uint8_t button : m_pendingButtonReleases)
			mouseButton[button] = STATE_RELEASED;
		m_pendingKeyReleases.clear();
		m_pendingButtonReleases.clear();
		if (m_frameListChanged)
			RebuildInputFrames();
	}

	// Walks the stack from the top and collects bindings up to and including the first modal
	// frame; frames below it are marked inactive and have their bindings released. Unbound actions
	// and axes stay out of the lists, so DispatchEvents does not visit them.
	void Manager::RebuildInputFrames()
	{
		m_activeChords.clear();
		m_activeActions.clear();
		m_activeAxes.clear();

		// A copy: listeners of the releases below may push or remove frames.
		const std::vector<InputFrame *> frames = m_inputFrames;
		bool hidden = false;
		for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
			InputFrame *frame = *it;
			// Gone meanwhile: removed, or a script's frame deleted with its Lua object, which a
			// release's listener may let be collected.
			if (!HasInputFrame(frame))
				continue;
			frame->active = !hidden;
			if (hidden) {
				ResetFrameBindings(frame, true);
				continue;
			}
			for (InputBindings::Action *action : frame->actions) {
				if (!action->binding.Enabled() && !action->binding2.Enabled())
					continue;
				m_activeActions.push_back(action);
				if (action->binding.Enabled())
					m_activeChords.push_back(&action->binding);
				if (action->binding2.Enabled())
					m_activeChords.push_back(&action->binding2);
			}
			for (InputBindings::Axis *axis : frame->axes) {
				if (!axis->positive.Enabled() && !axis->negative.Enabled() && !axis->axis.Enabled())
					continue;
				m_activeAxes.push_back(axis);
				if (axis->positive.Enabled())
					m_activeChords.push_back(&axis->positive);
				if (axis->negative.Enabled())
					m_activeChords.push_back(&axis->negative);
			}
			if (frame->modal)
				hidden = true;
		}

		// Chords with more modifiers first; equal ones keep the order of their frames and bindings,
		// so which of two equal chords wins does not change from one rebuild to the next.
		std::stable_sort(m_activeChords.begin(), m_activeChords.end(), [](const KeyChord *a, const KeyChord *b) {
			// EvaluateChords relies on this descending order when it stops at the first chord with
			// fewer bindings.
			return a->NumBindings() > b->NumBindings();
		});

		// Seeded from the present state, so a modifier already held when the lists change counts
		// as down without a new press event.
		m_modifierState.clear();
		for (const KeyChord *chord : m_activeChords) {
			if (chord->HasModifier1() && !m_modifierState.count(chord->modifier1))
				m_modifierState[chord->modifier1] = GetBindingState(chord->modifier1);
			if (chord->HasModifier2() && !m_modifierState.count(chord->modifier2))
				m_modifierState[chord->modifier2] = GetBindingState(chord->modifier2);
		}
		m_frameListChanged = false;
	}

	void Manager::HandleSDLEvent(const SDL_Event &event)
	{
		switch (event.type) {
		case SDL_KEYDOWN:
			// Down again after a release within this frame: the key is simply down.
			std::erase(m_pendingKeyReleases, event.key.keysym.sym);
			keyState[event.key.keysym.sym] = STATE_PRESSED;
			keyModifiers = event.key.keysym.mod;
			onKeyPress.emit(&event.key.keysym);
			break;
		case SDL_KEYUP:
			// A release in the frame of its press leaves the state PRESSED and waits for NewFrame;
			// otherwise code that polls once per frame would miss the tap. Chords do not wait:
			// they see both events as they arrive.
			if (uint8_t &state = keyState[event.key.keysym.sym]; state == STATE_PRESSED) {
				if (std::find(m_pendingKeyReleases.begin(), m_pendingKeyReleases.end(), event.key.keysym.sym) == m_pendingKeyReleases.end())
					m_pendingKeyReleases.push_back(event.key.keysym.sym);
			} else {
				state = STATE_RELEASED;
			}
			keyModifiers = event.key.keysym.mod;
			onKeyRelease.emit(&event.key.keysym);
			break;
		case SDL_MOUSEMOTION:
			mouseMotion[0] += event.motion.xrel;
			mouseMotion[1] += event.motion.yrel;
			break;
		case SDL_MOUSEBUTTONDOWN:
			// The button number indexes a fixed array, hence the bound. A button beyond it has no
			// state or signal here but can still trigger a chord, which compares the number alone.
			if (event.button.button < mouseButton.size()) {
				std::erase(m_pendingButtonReleases, event.button.button);
				mouseButton[event.button.button] = STATE_PRESSED;
				onMouseButtonDown.emit(event.button.button, event.button.x, event.button.y);
			}
			break;
		case SDL_MOUSEBUTTONUP:
			if (event.button.button < mouseButton.size()) {
				if (mouseButton[event.button.button] != STATE_PRESSED)
					mouseButton[event.button.button] = STATE_RELEASED;
				else if (std::find(m_pendingButtonReleases.begin(), m_pendingButtonReleases.end(), event.button.button) == m_pendingButtonReleases.end())
					m_pendingButtonReleases.push_back(event.button.button);
				onMouseButtonUp.emit(event.button.button, event.button.x, event.button.y);
			}
			break;
		case SDL_MOUSEWHEEL:
			if (event.wheel.y != 0) {
				// Assigned, not added: with several wheel events in a frame the last one's amount
				// stays.
				mouseWheel = event.wheel.y;
				onMouseWheel.emit(event.wheel.y > 0);
			}
			break;
		case SDL_JOYAXISMOTION:
			if (JoystickInfo *joystick = EventJoystick(event.jaxis.which); joystick && event.jaxis.axis < joystick->axes.size()) {
				JoystickInfo::Axis &axis = joystick->axes[event.jaxis.axis];
				// Shaped on arrival, so a changed dead zone or curve takes effect with the next
				// motion event.
				axis.value = ShapeAxisValue(event.jaxis.value, axis);
			}
			break;
		case SDL_JOYHATMOTION:
			if (JoystickInfo *joystick = EventJoystick(event.jhat.which); joystick && event.jhat.hat < joystick->hats.size())
				joystick->hats[event.jhat.hat] = event.jhat.value;
			break;
		case SDL_JOYBUTTONDOWN:
		case SDL_JOYBUTTONUP:
			if (JoystickInfo *joystick = EventJoystick(event.jbutton.which); joystick && event.jbutton.button < joystick->buttons.size())
				joystick->buttons[event.jbutton.button] = event.jbutton.state == SDL_PRESSED;
			break;
		case SDL_JOYDEVICEADDED:
			// For an added joystick SDL puts a device index in which; in the other joystick
			// events, removal included, it is an instance id.
			JoystickAdded(event.jdevice.which, config);
			break;
		case SDL_JOYDEVICEREMOVED:
			JoystickRemoved(event.jdevice.which);
			break;
		default:
			return;
		}
		// With bindings switched off the raw state above is still tracked; only the chords stand
		// still.
		if (enableBindings)
			EvaluateChords(event);
	}

	// Works out which chords one event starts or ends and leaves the signals to DispatchEvents.
	// Modifier states are brought up to date first, since the chord tests read them.
	void Manager::EvaluateChords(const SDL_Event &event)
	{
		for (auto &[binding, down] : m_modifierState) {
			const Match match = MatchEvent(binding, event);
			if (match != Match::NONE)
				down = match == Match::PRESSED;
		}

		int priority = 0;
		for (KeyChord *chord : m_activeChords) {
			const Match match = MatchEvent(chord->activator, event);
			if (match == Match::NONE)
				continue;
			if (chord->active) {
				if (match == Match::PRESSED)
					return; // a repeat of a held chord: nothing after it sees the event
				chord->active = false;
				// Added to the bits already there: a press and a release between two dispatches
				// leave 1 | 2 = 3, and both are reported.
				chord->queued |= 2;
				continue;
			}
			if (match == Match::RELEASED)
				continue;
			const int count = chord->NumBindings();
			// Once a chord has started, those with fewer bindings are left out. With Ctrl + S and
			// S both bound, pressing S under Ctrl starts the first and sets priority to 2; the
			// plain S, with count 1, then ends the loop. Chords of equal count can both start.
			if (priority > count)
				return;
			const bool modifiersDown = (!chord->HasModifier1() || m_modifierState[chord->modifier1]) &&
				(!chord->HasModifier2() || m_modifierState[chord->modifier2]);
			if (modifiersDown) {
				chord->active = true;
				chord->queued |= 1;
				priority = count;
			}
		}
	}

	void Manager::DispatchEvents()
	{
		// EvaluateChords ends a chord only on its activator's release, so a modifier let go while
		// the chord is held is caught here.
		for (KeyChord *chord : m_activeChords) {
			if (!chord->Enabled() || !chord->active)
				continue;
			if ((chord->HasModifier1() && !m_modifierState[chord->modifier1]) ||
				(chord->HasModifier2() && !m_modifierState[chord->modifier2])) {
				chord->active = false;
				chord->queued |= 2;
			}
		}

		for (InputBindings::Action *action : m_activeActions) {
			// Both chords feed one state. Pressing the second while the first is held sends
			// nothing, since was is true; releasing one of two sends nothing, since now is true. A
			// tap between dispatches has 3 queued with was and now false, and sends onPressed,
			// then onReleased.
			const uint8_t queued = action->binding.queued | action->binding2.queued;
			if (queued == 0)
				continue;
			const bool now = (action->binding.Enabled() && action->binding.active) ||
				(action->binding2.Enabled() && action->binding2.active);
			const bool was = action->active;
			// Stored before the signals go out, so in such a tap active is already false when
			// onPressed runs.
			action->active = now;
			action->binding.queued = 0;
			action->binding2.queued = 0;
			if ((queued & 1) && !was)
				action->onPressed.emit();
			if ((queued & 2) && !now)
				action->onReleased.emit();
		}

		for (InputBindings::Axis *axis : m_activeAxes) {
			const float joy = axis->axis.Enabled() ? GetAxisBindingValue(axis->axis) : 0.0f;
			// All parts add up before the clamp: positive held, joystick at -0.25 and
			// externalValue 0.5 make 1.25, which is cut to 1.
			float value = (axis->positive.Enabled() && axis->positive.active ? 1.0f : 0.0f) + joy -
				(axis->negative.Enabled() && axis->negative.active ? 1.0f : 0.0f) + axis->externalValue;
			value = std::clamp(value, -1.0f, 1.0f);
			// Emitted at every dispatch while off zero, and once more with 0 on returning to rest;
			// a resting axis is silent.
			if (value != 0.0f || axis->value != 0.0f || std::isnan(axis->value)) {
				axis->value = value;
				axis->onAxisValue.emit(value);
			}
		}
	}

	bool Manager::GetBindingState(const InputBindings::KeyBinding &binding)
	{
		switch (binding.type) {
		case KeyBinding::KEYBOARD_KEY:
			// Looking up an unknown key inserts a zero state, which counts as up, so this method
			// cannot be const.
			return IsDown(keyState[binding.keycode]);
		case KeyBinding::JOYSTICK_BUTTON:
			return GetJoystickButtonState(binding.joystick, binding.button);
		case KeyBinding::JOYSTICK_HAT:
			// A hat binding without direction bits is always down.
			return (GetJoystickHatState(binding.joystick, binding.hat) & binding.direction) == binding.direction;
		case KeyBinding::MOUSE_BUTTON:
			return binding.mouseButton < mouseButton.size() && IsDown(mouseButton[binding.mouseButton]);
		default:
			return false;
		}
	}

	void Manager::ResetInputState()
	{
		keyState.clear();
		m_pendingKeyReleases.clear();
		m_pendingButtonReleases.clear();
		keyModifiers = 0;
		mouseButton.fill(STATE_UP);
		mouseMotion = { 0, 0 };
		for (JoystickInfo &joystick : GetJoysticks()) {
			std::fill(joystick.buttons.begin(), joystick.buttons.end(), false);
			std::fill(joystick.hats.begin(), joystick.hats.end(), 0);
			for (JoystickInfo::Axis &axis : joystick.axes)
				axis.value = 0.0f;
		}
		// Makes the next NewFrame read the modifier states afresh; they would otherwise still hold
		// what was down before the reset.
		m_frameListChanged = true;
	}

	void Manager::ClearMouse()
	{
		mouseButton.fill(STATE_UP);
		// A release left pending would make NewFrame set a button that is already UP to RELEASED.
		m_pendingButtonReleases.clear();
		mouseMotion = { 0, 0 };
	}

	void Manager::SetCapturingMouse(bool enabled)
	{
		if (enabled == mouseCaptured)
			return;
		// Without a window the grab is skipped, but relative mode below is still set.
		if (window)
			SDL_SetWindowGrab(window, enabled ? SDL_TRUE : SDL_FALSE);
		SDL_SetRelativeMouseMode(enabled ? SDL_TRUE : SDL_FALSE);
		mouseCaptured = enabled;
	}

	void Manager::SetJoystickEnabled(bool enabled)
	{
		joystickEnabled = enabled;
		config->SetInt("", "EnableJoystick", enabled ? 1 : 0);
	}

	void Manager::SetMouseYInverted(bool inverted)
	{
		mouseYInverted = inverted;
		config->SetInt("", "InvertMouseY", inverted ? 1 : 0);
	}

	void Manager::GetMousePosition(int position[2]) const
	{
		SDL_GetMouseState(&position[0], &position[1]);
	}

	float Manager::GetMoveSpeedShiftModifier()
	{
		// Left shift is asked first and wins when both are held.
		if (IsDown(keyState[SDLK_LSHIFT]))
			return 100.0f;
		if (IsDown(keyState[SDLK_RSHIFT]))
			return 10.0f;
		return 1.0f;
	}

	// Reads as not pressed when joysticks are switched off or either index is out of range, which
	// also covers a binding whose GUID is not in the list.
	bool Manager::GetJoystickButtonState(int joystick, int button) const
	{
		const auto &joysticks = GetJoysticks();
		if (!joystickEnabled || joystick < 0 || size_t(joystick) >= joysticks.size())
			return false;
		const auto &buttons = joysticks[joystick].buttons;
		return button >= 0 && size_t(button) < buttons.size() && buttons[button];
	}

	int Manager::GetJoystickHatState(int joystick, int hat) const
	{
		const auto &joysticks = GetJoysticks();
		if (!joystickEnabled || joystick < 0 || size_t(joystick) >= joysticks.size())
			return 0;
		const auto &hats = joysticks[joystick].hats;
		return hat >= 0 && size_t(hat) < hats.size() ? hats[hat] : 0;
	}

	float Manager::GetJoystickAxisState(int joystick, int axis) const
	{
		const auto &joysticks = GetJoysticks();
		if (!joystickEnabled || joystick < 0 || size_t(joystick) >= joysticks.size())
			return 0.0f;
		const auto &axes = joysticks[joystick].axes;
		return axis >= 0 && size_t(axis) < axes.size() ? axes[axis].value : 0.0f;
	}

	float Manager::GetAxisBindingValue(const InputBindings::JoyAxis &axis) const
	{
		if (axis.direction == 0)
			return 0.0f;
		// direction is the factor: -1 turns a state of 0.5 into -0.5.
		return float(axis.direction) * GetJoystickAxisState(axis.joystick, axis.axis);
	}

	// The result lets a call initialise a static variable and so run at startup.
	bool AddBindingRegistrar(BindingRegistrar registrar)
	{
		GetBindingRegistrars().push_back(std::move(registrar));
		return true;
	}

	std::vector<BindingRegistrar> &GetBindingRegistrars()
	{
		// Built on first use: registrars are added from other files' static initialisers.
		static std::vector<BindingRegistrar> s_registrars;
		return s_registrars;
	}

} // namespace Input
