/*
 * Drives Input::Manager with made-up SDL events and checks the signals, states and configuration
 * that result. A test registers bindings in a group, puts their ids on an InputFrame, pushes that
 * frame onto the manager's stack and then runs main-loop frames through the fixture's Frame(). In
 * each of these, NewFrame advances the states and rebuilds the set of active frames,
 * HandleSDLEvent takes in the events, and DispatchEvents follows. Probes connected to the bindings
 * record what was announced, so that a missing signal and a repeated one both show. The remaining
 * tests cover axis shaping, joysticks, saving, copying of bindings and the registrar list.
 */
#include "input/InputManager.h"

#include "support/InputTestTools.h"
#include "input/BindingText.h"
#include "input/InputFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace InputBindings;
using Input::InputFrame;
using InputTest::KeyEvent;

namespace {

	// Counts an action's presses and releases, and records an axis's values.
	struct Probe {
		int pressed = 0;
		int released = 0;
		// Holds one entry for each signal, not for each frame, so its length shows whether an axis
		// at rest stays silent.
		std::vector<float> values;

		// The listeners capture this, so a Probe must stay where it is for as long as the binding
		// can still fire.
		void Watch(Action *action)
		{
			action->onPressed.connect([this] { ++pressed; });
			action->onReleased.connect([this] { ++released; });
		}
		void Watch(Axis *axis)
		{
			axis->onAxisValue.connect([this](float v) { values.push_back(v); });
		}
	};

	// Keycode 0 stands for no modifier and becomes a default, disabled KeyBinding.
	KeyChord Chord(SDL_Keycode key, SDL_Keycode modifier1 = 0, SDL_Keycode modifier2 = 0)
	{
		return KeyChord(KeyBinding::Key(key), modifier1 ? KeyBinding::Key(modifier1) : KeyBinding(),
			modifier2 ? KeyBinding::Key(modifier2) : KeyBinding());
	}

	class InputManagerTest : public ::testing::Test {
	protected:
		InputManagerTest() :
			manager(config, nullptr) {}

		Action *AddAction(const std::string &id, KeyChord chord, KeyChord chord2 = {})
		{
			return manager.AddActionBinding(id, group, Action(chord, chord2));
		}

		// One frame of the main loop over these events.
		void Frame(const std::vector<SDL_Event> &events = {})
		{
			// Has to come before the events: it moves last frame's states on, for example from
			// pressed to held, and clears the mouse motion. Run after them, it would age the new
			// input before anything could see it as pressed.
			manager.NewFrame();
			for (const SDL_Event &e : events)
				manager.HandleSDLEvent(e);
			manager.DispatchEvents();
		}

		// Declared before manager, which is constructed from it and destroyed before it.
		IniConfig config;
		Input::Manager manager;
		Input::BindingGroup group;
	};

} // namespace

TEST(AxisShaping, DeadZoneCurveAndHalfAxis)
{
	struct Case {
		int16_t raw;
		float deadzone, curve;
		bool half;
		float expected;
	} cases[] = {
		// A full axis reads with the opposite sign of its raw value.
		{ 32767, 0.1f, 1.0f, false, -1.0f },
		{ -32768, 0.1f, 1.0f, false, 1.0f },
		{ -32767, 0.1f, 1.0f, false, 1.0f },
		{ 0, 0.1f, 1.0f, false, 0.0f },
		{ 3000, 0.1f, 1.0f, false, 0.0f }, // inside the dead zone
		{ -16384, 0.0f, 1.0f, false, 0.5f },
		{ -19661, 0.2f, 1.0f, false, 0.5f }, // (0.6 - 0.2) / 0.8
		// A half axis maps the whole travel to 0..1.
		{ -32768, 0.1f, 1.0f, true, 0.0f },
		{ 32767, 0.1f, 1.0f, true, 1.0f },
		{ 0, 0.0f, 1.0f, true, 0.5f },
		// Curves: power above 1, its mirror below 1, an S-curve below 0, nothing at 0.
		{ -16384, 0.0f, 2.0f, false, 0.25f },
		{ -16384, 0.0f, 0.5f, false, 0.75f },
		{ -8192, 0.0f, -2.0f, false, 0.125f },
		{ -24575, 0.0f, -2.0f, false, 0.875f },
		{ -16384, 0.0f, 0.0f, false, 0.0f },
		{ -16384, 0.0f, NAN, false, 0.0f },
		// A dead zone of the whole travel leaves nothing, not 0/0.
		{ 32767, 1.0f, 1.0f, false, 0.0f },
		{ 32767, 2.0f, 1.0f, true, 0.0f },
		{ 32767, NAN, 1.0f, false, 0.0f },
	};
	for (const Case &c : cases) {
		Input::JoystickInfo::Axis axis;
		axis.deadzone = c.deadzone;
		axis.curve = c.curve;
		axis.halfAxisMode = c.half;
		const float value = Input::ShapeAxisValue(c.raw, axis);
		EXPECT_FALSE(std::isnan(value));
		// The tolerance covers the uneven int16 range: 32767 / 32768 is about 0.00003 short of 1.
		// It also covers 19661, which is only nearly 0.6 of the travel.
		EXPECT_NEAR(value, c.expected, 1e-4) << c.raw << " dz " << c.deadzone << " cv " << c.curve << " half " << c.half;
	}
}

// The order of the actions on the frame does not decide here. Plain is added first, yet the chord
// with a modifier is tried before it and uses up the key press. Chords without modifiers do not
// block each other, so both plain actions fire when X is pressed alone.
TEST_F(InputManagerTest, ChordWithModifierWinsOverThePlainKey)
{
	Action *plain = AddAction("Plain", Chord(SDLK_x));
	Action *ctrl = AddAction("CtrlX", Chord(SDLK_x, SDLK_LCTRL));
	Action *other = AddAction("PlainToo", Chord(SDLK_x));
	Probe p, c, o;
	p.Watch(plain);
	c.Watch(ctrl);
	o.Watch(other);
	InputFrame frame(&manager);
	frame.AddAction("Plain");
	frame.AddAction("CtrlX");
	frame.AddAction("PlainToo");
	manager.AddInputFrame(&frame);

	Frame({ KeyEvent(SDLK_LCTRL, true), KeyEvent(SDLK_x, true, KMOD_LCTRL) });
	EXPECT_EQ(c.pressed, 1);
	EXPECT_EQ(p.pressed, 0);
	EXPECT_EQ(o.pressed, 0);
	EXPECT_TRUE(ctrl->active);

	// Key repeats of the held chord stop the walk: no second press, nothing else fires.
	Frame({ KeyEvent(SDLK_x, true, KMOD_LCTRL, true), KeyEvent(SDLK_x, true, KMOD_LCTRL, true) });
	EXPECT_EQ(c.pressed, 1);
	EXPECT_EQ(p.pressed, 0);

	// X goes up first and control after it, and still only one release is announced.
	Frame({ KeyEvent(SDLK_x, false, KMOD_LCTRL), KeyEvent(SDLK_LCTRL, false) });
	EXPECT_EQ(c.released, 1);
	EXPECT_FALSE(ctrl->active);

	// Alone, X fires every chord of X alone, and not the one that needs control.
	Frame({ KeyEvent(SDLK_x, true) });
	EXPECT_EQ(p.pressed, 1);
	EXPECT_EQ(o.pressed, 1);
	EXPECT_EQ(c.pressed, 1);
	Frame({ KeyEvent(SDLK_x, false) });
	EXPECT_EQ(p.released, 1);
	EXPECT_EQ(o.released, 1);
}

TEST_F(InputManagerTest, EqualChordsKeepTheirOrder)
{
	// Many chords of each rank, so that the sort has work to do; two of them share X.
	for (int i = 0; i < 40; ++i) {
		// Runs through F1 to F12, so no filler uses X. The remainder of i / 3 gives the number of
		// modifiers: none, left alt, or both alts.
		const SDL_Keycode key = SDLK_F1 + (i % 12);
		AddAction("Filler" + std::to_string(i), i % 3 == 0 ? Chord(key) : Chord(key, SDLK_LALT, i % 3 == 2 ? SDLK_RALT : 0));
	}
	// First and Second both have one modifier, so they rank equally and only their order on the
	// frame can separate them. First goes in after filler 17 and Second after filler 29. A sort
	// that did not keep the order of equal elements could swap them.
	Action *first = AddAction("First", Chord(SDLK_x, SDLK_LCTRL));
	Action *second = AddAction("Second", Chord(SDLK_x, SDLK_LSHIFT));
	InputFrame frame(&manager);
	for (int i = 0; i < 40; ++i) {
		frame.AddAction("Filler" + std::to_string(i));
		if (i == 17)
			frame.AddAction("First");
		if (i == 29)
			frame.AddAction("Second");
	}
	manager.AddInputFrame(&frame);

	// Control and X: the first fires. With shift pressed too, a repeat of X meets the held
	// first chord before the second, and the walk stops there.
	Frame({ KeyEvent(SDLK_LCTRL, true), KeyEvent(SDLK_x, true), KeyEvent(SDLK_LSHIFT, true),
		KeyEvent(SDLK_x, true, KMOD_NONE, true) });
	EXPECT_TRUE(first->active);
	EXPECT_FALSE(second->active);
}

TEST_F(InputManagerTest, ModifierReleasedFirstReleasesTheAction)
{
	Action *ctrl = AddAction("CtrlX", Chord(SDLK_x, SDLK_LCTRL));
	Probe c;
	c.Watch(ctrl);
	InputFrame frame(&manager);
	frame.AddAction("CtrlX");
	manager.AddInputFrame(&frame);

	// The X event carries no modifier flags, so the chord is satisfied by the control key event
	// that came before it. The order of the events in the list therefore matters.
	Frame({ KeyEvent(SDLK_LCTRL, true), KeyEvent(SDLK_x, true) });
	ASSERT_EQ(c.pressed, 1);
	Frame({ KeyEvent(SDLK_LCTRL, false) });
	EXPECT_EQ(c.released, 1);
	EXPECT_FALSE(ctrl->active);
	// The activator is still down, but its release now changes nothing.
	Frame({ KeyEvent(SDLK_x, false) });
	// The action was already released together with its modifier. A second announcement would
	// leave listeners with more releases than presses.
	EXPECT_EQ(c.released, 1);
}

TEST_F(InputManagerTest, QuickTapWithinOneFramePressesAndReleases)
{
	Action *fire = AddAction("Fire", KeyChord(KeyBinding::MouseButton(1)), Chord(SDLK_SPACE));
	Probe f;
	f.Watch(fire);
	InputFrame frame(&manager);
	frame.AddAction("Fire");
	manager.AddInputFrame(&frame);

	// Both events arrive before the dispatch, and the tap must still give a press and a release
	// instead of cancelling out.
	Frame({ InputTest::MouseButtonEvent(1, true), InputTest::MouseButtonEvent(1, false) });
	EXPECT_EQ(f.pressed, 1);
	EXPECT_EQ(f.released, 1);
	EXPECT_FALSE(fire->active);

	// Held through either chord: released only when both are up.
	Frame({ InputTest::MouseButtonEvent(1, true), KeyEvent(SDLK_SPACE, true) });
	Frame({ InputTest::MouseButtonEvent(1, false) });
	// The total is the earlier tap plus this one press. Space going down while the mouse button
	// already held the action did not count as another.
	EXPECT_EQ(f.pressed, 2);
	EXPECT_EQ(f.released, 1);
	Frame({ KeyEvent(SDLK_SPACE, false) });
	EXPECT_EQ(f.released, 2);
}

// A key or button pressed and released between two frames is seen pressed in exactly one frame
// (so code that asks "pressed this frame?" acts once), released in the next, then up; one that
// stays down across frames goes pressed, held, released as before.
TEST_F(InputManagerTest, TapBetweenTwoFramesIsPressedInOneFrame)
{
	struct Case {
		const char *what;
		std::vector<std::vector<SDL_Event>> frames; // events of each frame
		std::vector<uint8_t> states; // the input's state after each frame
	};
	using InputTest::MouseButtonEvent;
	const SDL_Event down = KeyEvent(SDLK_TAB, true), up = KeyEvent(SDLK_TAB, false);
	const SDL_Event bDown = MouseButtonEvent(1, true), bUp = MouseButtonEvent(1, false);
	const std::vector<Case> cases = {
		{ "key tap", { { down, up }, {}, {} }, { Input::STATE_PRESSED, Input::STATE_RELEASED, Input::STATE_UP } },
		{ "key held", { { down }, {}, { up }, {} }, { Input::STATE_PRESSED, Input::STATE_HELD, Input::STATE_RELEASED, Input::STATE_UP } },
		{ "two taps in one frame", { { down, up, down, up }, {}, {} }, { Input::STATE_PRESSED, Input::STATE_RELEASED, Input::STATE_UP } },
		{ "tap, then pressed again", { { down, up }, { down }, {} }, { Input::STATE_PRESSED, Input::STATE_PRESSED, Input::STATE_HELD } },
		{ "button tap", { { bDown, bUp }, {}, {} }, { Input::STATE_PRESSED, Input::STATE_RELEASED, Input::STATE_UP } },
		{ "button held", { { bDown }, { bUp }, {} }, { Input::STATE_PRESSED, Input::STATE_RELEASED, Input::STATE_UP } },
	};
	for (const Case &c : cases) {
		// Clears what the previous case left behind, and the empty frame gives each case the same
		// starting point.
		manager.ResetInputState();
		Frame();
		for (size_t i = 0; i < c.frames.size(); ++i) {
			Frame(c.frames[i]);
			// The first event of a case tells which of the two state arrays to read; a case does
			// not mix keys and buttons.
			const bool mouse = c.frames[0][0].type == SDL_MOUSEBUTTONDOWN;
			const uint8_t state = mouse ? manager.mouseButton[1] : manager.keyState[SDLK_TAB];
			// The casts make a failure print numbers, since a uint8_t would be streamed as a
			// character.
			EXPECT_EQ(int(state), int(c.states[i])) << c.what << ", frame " << i;
		}
	}

	// An action bound to the key fires once for a tap.
	Action *toggle = AddAction("Toggle", Chord(SDLK_TAB));
	Probe p;
	p.Watch(toggle);
	InputFrame frame(&manager);
	frame.AddAction("Toggle");
	manager.AddInputFrame(&frame);
	manager.ResetInputState();
	Frame();
	Frame({ down, up });
	// Two empty frames take the key through released to up, which must cause neither another press
	// nor another release.
	Frame();
	Frame();
	EXPECT_EQ(p.pressed, 1);
	EXPECT_EQ(p.released, 1);
}

TEST_F(InputManagerTest, ModalFrameReleasesWhatIsHeldBelowIt)
{
	Action *fire = AddAction("Fire", Chord(SDLK_x));
	Axis *thrust = manager.AddAxisBinding("Thrust", group, Axis(JoyAxis(), Chord(SDLK_w), Chord(SDLK_s)));
	Action *ok = AddAction("Ok", Chord(SDLK_RETURN));
	Probe f, t, k;
	f.Watch(fire);
	t.Watch(thrust);
	k.Watch(ok);

	InputFrame base(&manager);
	base.AddAction("Fire");
	base.AddAxis("Thrust");
	// The true makes the frame modal: while it is on the stack, the frames below it are inactive.
	InputFrame dialog(&manager, true, "dialog");
	dialog.AddAction("Ok");
	manager.AddInputFrame(&base);

	// Both bindings have to be held before the dialog opens, otherwise there would be nothing to
	// release.
	Frame({ KeyEvent(SDLK_x, true), KeyEvent(SDLK_w, true) });
	ASSERT_EQ(f.pressed, 1);
	ASSERT_EQ(t.values, std::vector<float>({ 1.0f }));

	manager.AddInputFrame(&dialog);
	EXPECT_TRUE(base.active) << "until the next frame begins";
	// No event is needed: the rebuild at the start of the frame announces the release of Fire and
	// sends the axis a last 0, so that thrust does not stay on behind the dialog.
	Frame();
	EXPECT_FALSE(base.active);
	EXPECT_TRUE(dialog.active);
	EXPECT_EQ(f.released, 1);
	EXPECT_FALSE(fire->active);
	EXPECT_EQ(t.values, std::vector<float>({ 1.0f, 0.0f }));

	// Below the modal frame nothing fires; the modal frame's own bindings do.
	Frame({ KeyEvent(SDLK_x, false), KeyEvent(SDLK_x, true), KeyEvent(SDLK_RETURN, true) });
	EXPECT_EQ(f.pressed, 1);
	EXPECT_EQ(k.pressed, 1);
	EXPECT_EQ(t.values.size(), 2u);

	// Pushing the base again moves it above the dialog.
	manager.AddInputFrame(&base);
	// X is still down from the previous step, so it must go up first to give a new press. Both
	// frames are active now because a modal frame hides only what lies below it.
	Frame({ KeyEvent(SDLK_x, false), KeyEvent(SDLK_x, true) });
	EXPECT_TRUE(base.active);
	EXPECT_TRUE(dialog.active);
	EXPECT_EQ(f.pressed, 2);

	// Removing a frame releases its held actions at once.
	manager.RemoveInputFrame(&base);
	EXPECT_EQ(f.released, 2);
	EXPECT_FALSE(base.active);
	EXPECT_FALSE(manager.HasInputFrame(&base));
	manager.RemoveInputFrame(&base); // not on the stack: nothing
	EXPECT_EQ(f.released, 2);
}

// A alone gives -1. With D added, the two chords cancel to 0, which is announced once. Letting
// both go keeps the value at 0, so that frame and the two empty ones stay silent, and five frames
// give two values.
TEST_F(InputManagerTest, AxisAtRestEmitsOneZeroThenNothing)
{
	Axis *yaw = manager.AddAxisBinding("Yaw", group, Axis(JoyAxis(), Chord(SDLK_d), Chord(SDLK_a)));
	Probe y;
	y.Watch(yaw);
	InputFrame frame(&manager);
	frame.AddAxis("Yaw");
	manager.AddInputFrame(&frame);

	Frame({ KeyEvent(SDLK_a, true) });
	Frame({ KeyEvent(SDLK_d, true) });
	Frame({ KeyEvent(SDLK_a, false), KeyEvent(SDLK_d, false) });
	Frame();
	Frame();
	EXPECT_EQ(y.values, std::vector<float>({ -1.0f, 0.0f }));

	// An outside source can drive the axis without any key. The value of 3 must arrive limited to
	// 1.
	yaw->externalValue = 3.0f;
	Frame();
	EXPECT_EQ(y.values.back(), 1.0f) << "clamped";
}

TEST_F(InputManagerTest, JoystickAxisAtFullDeflectionReadsThroughTheDeadZone)
{
	InputTest::VirtualStick stick("Throttle Stick", 2, 2, 1);
	// Has to be set before the manager is created. The fixture's own manager was built without it,
	// which is why this test makes a second one.
	config.SetInt("", "EnableJoystick", 1);
	Input::Manager joyManager(config, nullptr);
	InputTest::PumpInto(joyManager);
	// Looked up after the pump, and by instance id, because other joysticks may be listed and the
	// position is not known in advance.
	const int index = Input::JoystickIndexFromInstanceID(stick.InstanceId());
	ASSERT_GE(index, 0);
	// Makes sure that a dead zone is in force, so the full deflection checked below really passes
	// through one.
	ASSERT_FLOAT_EQ(Input::GetJoysticks()[index].axes[1].deadzone, 0.1f);

	// An inverted binding turns the shaped value back; a hat binding acts as a chord.
	Axis *throttle = joyManager.AddAxisBinding("Throttle", group, Axis(JoyAxis(uint16_t(index), 1, -1)));
	Action *look = joyManager.AddActionBinding("Look", group, Action(KeyChord(KeyBinding::JoystickHat(uint16_t(index), 0, SDL_HAT_UP))));
	Probe t, l;
	t.Watch(throttle);
	l.Watch(look);
	InputFrame frame(&joyManager);
	frame.AddAxis("Throttle");
	frame.AddAction("Look");
	joyManager.AddInputFrame(&frame);
	// The steps of a frame are called one by one here, because the events come from SDL's queue
	// through PumpInto and not from a list.
	joyManager.NewFrame();

	// Raw 32767 on a full axis is shaped to -1, and the binding's direction of -1 turns that into
	// +1. The dead zone must not shorten the full travel.
	ASSERT_EQ(SDL_JoystickSetVirtualAxis(Input::GetJoysticks()[index].joystick, 1, 32767), 0);
	// Right-up is the mask 3 and contains up (1), so a binding to up alone fires on the diagonal
	// too.
	ASSERT_EQ(SDL_JoystickSetVirtualHat(Input::GetJoysticks()[index].joystick, 0, SDL_HAT_RIGHTUP), 0);
	InputTest::PumpInto(joyManager);
	joyManager.DispatchEvents();
	EXPECT_FLOAT_EQ(joyManager.GetJoystickAxisState(index, 1), -1.0f);
	EXPECT_FLOAT_EQ(throttle->value, 1.0f);
	EXPECT_EQ(l.pressed, 1);

	// With joysticks off, the binding reads 0.
	joyManager.SetJoystickEnabled(false);
	EXPECT_EQ(config.Int("", "EnableJoystick"), 0);
	// The virtual axis is still fully deflected, so the 0 comes from the switch and not from the
	// stick.
	joyManager.NewFrame();
	joyManager.DispatchEvents();
	EXPECT_EQ(throttle->value, 0.0f);
}

TEST_F(InputManagerTest, JoystickBindingOfAnUnknownGUIDNeverMatches)
{
	// Index 65535 (a GUID not in the list) must not meet the -1 of an unknown instance id.
	AddAction("Ghost", KeyChord(KeyBinding::JoystickButton(65535, 0)));
	Probe g;
	g.Watch(manager.GetActionBinding("Ghost"));
	InputFrame frame(&manager);
	frame.AddAction("Ghost");
	manager.AddInputFrame(&frame);
	// Neither instance id belongs to a joystick. If the -1 of a failed lookup were narrowed to
	// uint16_t before the comparison, it would become 65535 and match the binding.
	Frame({ InputTest::JoyButtonEvent(SDL_JoystickID(-1), 0, true), InputTest::JoyButtonEvent(424242, 0, true) });
	EXPECT_EQ(g.pressed, 0);
}

TEST_F(InputManagerTest, RegistrationReadsTheConfigurationAndKeepsListeners)
{
	// 106 is J and 1073742049 is left shift. The caller's defaults below are different, so the
	// checks show that the stored text replaces both chords, including the alternate, which it
	// disables.
	config.SetString("Input", "Jump", "InputAction(KeyChord(Key106 + Key1073742049), disabled)");
	Action *jump = AddAction("Jump", Chord(SDLK_SPACE), Chord(SDLK_j));
	EXPECT_EQ(jump->binding.activator, KeyBinding::Key(SDLK_j));
	EXPECT_EQ(jump->binding.modifier1, KeyBinding::Key(SDLK_LSHIFT));
	EXPECT_FALSE(jump->binding2.Enabled());
	EXPECT_TRUE(manager.HasActionBinding("Jump"));
	EXPECT_FALSE(manager.HasAxisBinding("Jump"));

	// Connected before the second registration. The press counted at the end shows that
	// registering again changes the chords in place and keeps the listeners.
	Probe j;
	j.Watch(jump);
	config.SetString("Input", "Jump", "");
	EXPECT_EQ(AddAction("Jump", Chord(SDLK_k)), jump) << "registered again: the same object";
	EXPECT_EQ(jump->binding.activator, KeyBinding::Key(SDLK_k));
	InputFrame frame(&manager);
	frame.AddAction("Jump");
	manager.AddInputFrame(&frame);
	Frame({ KeyEvent(SDLK_k, true) });
	EXPECT_EQ(j.pressed, 1);

	// The same id may be an axis in another group.
	Input::BindingGroup other;
	// The kind of an id is recorded per group, so an id clashes only within its own group. The
	// manager then knows Jump both as an action and as an axis.
	manager.AddAxisBinding("Jump", other, Axis());
	EXPECT_TRUE(manager.HasAxisBinding("Jump"));
	EXPECT_EQ(other["Jump"], Input::BINDING_AXIS);
	EXPECT_EQ(group["Jump"], Input::BINDING_ACTION);
}

TEST_F(InputManagerTest, AnIdOfTheOtherKindInTheSameGroupEndsTheProgram)
{
	AddAction("Both", Chord(SDLK_b));
	manager.AddAxisBinding("Stick", group, Axis());
	// EXPECT_EXIT runs the statement in a child process, so the exit ends only that process and
	// this manager is left unchanged for the second check.
	EXPECT_EXIT(manager.AddAxisBinding("Both", group, Axis()), ::testing::ExitedWithCode(1),
		"Attempt to bind already-registered action Both as an axis.");
	EXPECT_EXIT(AddAction("Stick", Chord(SDLK_s)), ::testing::ExitedWithCode(1),
		"Attempt to bind already-registered axis Stick as an action.");
}

TEST_F(InputManagerTest, UnknownIdsGiveTheNullBindingThatNeverFires)
{
	// An unknown id gives a usable object, not a null pointer, so callers can connect to it and
	// put it on a frame without checking. The lookup does not register the id either.
	Action *none = manager.GetActionBinding("Nothing");
	Axis *noAxis = manager.GetAxisBinding("Nothing");
	InputFrame frame(&manager);
	EXPECT_EQ(frame.AddAction("Nothing"), none);
	EXPECT_EQ(frame.AddAxis("Nothing"), noAxis);
	EXPECT_FALSE(manager.HasActionBinding("Nothing"));
	Probe n;
	n.Watch(none);
	n.Watch(noAxis);
	manager.AddInputFrame(&frame);
	Frame({ KeyEvent(SDLK_a, true), InputTest::MouseButtonEvent(1, true) });
	EXPECT_EQ(n.pressed, 0);
	EXPECT_TRUE(n.values.empty());
	EXPECT_FALSE(none->active);
}

TEST_F(InputManagerTest, KeyAndMouseStatesAdvancePerFrame)
{
	// downs is a flat list of button, x and y for each press, so one accepted press is three
	// entries.
	std::vector<int> downs, wheel;
	manager.onMouseButtonDown.connect([&](int button, int x, int y) { downs.insert(downs.end(), { button, x, y }); });
	manager.onMouseWheel.connect([&](bool up) { wheel.push_back(up); });

	SDL_Event motion = {};
	motion.type = SDL_MOUSEMOTION;
	// The event is sent twice in one frame and the movements add up: 3 + 3 = 6 and -2 - 2 = -4.
	motion.motion.xrel = 3;
	motion.motion.yrel = -2;
	// wheelNone keeps a vertical movement of 0, as a purely sideways scroll would have. It must
	// not be announced, so one signal is expected from two wheel events.
	SDL_Event wheelUp = {}, wheelNone = {};
	wheelUp.type = wheelNone.type = SDL_MOUSEWHEEL;
	wheelUp.wheel.y = 2;
	Frame({ KeyEvent(SDLK_a, true), InputTest::MouseButtonEvent(3, true, 10, 20), InputTest::MouseButtonEvent(9, true),
		motion, motion, wheelUp, wheelNone });
	EXPECT_EQ(manager.keyState[SDLK_a], Input::STATE_PRESSED);
	EXPECT_EQ(manager.mouseButton[3], Input::STATE_PRESSED);
	EXPECT_EQ(downs, std::vector<int>({ 3, 10, 20 })) << "buttons above 5 are ignored";
	EXPECT_EQ(manager.mouseMotion, (std::array<int32_t, 2> { 6, -4 }));
	EXPECT_EQ(manager.mouseWheel, 2);
	EXPECT_EQ(wheel, std::vector<int>({ 1 }));

	// A was already down, so its release and new press within one frame must restart it as pressed
	// and not continue it as held.
	Frame({ KeyEvent(SDLK_b, true), KeyEvent(SDLK_b, false), KeyEvent(SDLK_a, false), KeyEvent(SDLK_a, true) });
	EXPECT_EQ(manager.keyState[SDLK_a], Input::STATE_PRESSED) << "released and pressed again";
	EXPECT_EQ(manager.keyState[SDLK_b], Input::STATE_PRESSED) << "a tap shows as pressed in its frame";
	EXPECT_EQ(manager.mouseButton[3], Input::STATE_HELD);
	EXPECT_EQ(manager.mouseMotion, (std::array<int32_t, 2> { 0, 0 }));
	EXPECT_EQ(manager.mouseWheel, 0);
	// Counts as down whether the input is newly pressed or held. A button number far beyond the
	// tracked ones and a disabled binding both read as not down.
	EXPECT_TRUE(manager.GetBindingState(KeyBinding::Key(SDLK_a)));
	EXPECT_TRUE(manager.GetBindingState(KeyBinding::MouseButton(3)));
	EXPECT_FALSE(manager.GetBindingState(KeyBinding::MouseButton(200)));
	EXPECT_FALSE(manager.GetBindingState(KeyBinding()));

	// B went up during the last frame, but the release shows only now, which gave the tap a whole
	// frame as pressed.
	Frame();
	EXPECT_EQ(manager.keyState[SDLK_b], Input::STATE_RELEASED);
	EXPECT_FALSE(manager.GetBindingState(KeyBinding::Key(SDLK_b)));
	EXPECT_EQ(manager.keyState[SDLK_a], Input::STATE_HELD);
	Frame();
	EXPECT_EQ(manager.keyState[SDLK_b], Input::STATE_UP);

	manager.ResetInputState();
	EXPECT_FALSE(manager.GetBindingState(KeyBinding::Key(SDLK_a)));
	EXPECT_EQ(manager.mouseButton[3], Input::STATE_UP);
}

TEST_F(InputManagerTest, ShiftKeysScaleTheMoveSpeed)
{
	// Left shift wins when both are down: the factors do not multiply to 1000.
	struct Case {
		bool left, right;
		float factor;
	} cases[] = { { false, false, 1.0f }, { false, true, 10.0f }, { true, false, 100.0f }, { true, true, 100.0f } };
	for (const Case &c : cases) {
		manager.ResetInputState();
		std::vector<SDL_Event> events;
		if (c.left)
			events.push_back(KeyEvent(SDLK_LSHIFT, true));
		if (c.right)
			events.push_back(KeyEvent(SDLK_RSHIFT, true));
		Frame(events);
		EXPECT_EQ(manager.GetMoveSpeedShiftModifier(), c.factor) << c.left << c.right;
	}
}

TEST_F(InputManagerTest, FrameDestroyedOnTheStackLeavesItQuietly)
{
	Action *fire = AddAction("Fire", Chord(SDLK_x));
	Probe f;
	f.Watch(fire);
	auto frame = std::make_unique<InputFrame>(&manager);
	// Kept only to ask whether the manager still lists this address once the frame is deleted.
	InputFrame *raw = frame.get();
	frame->AddAction("Fire");
	manager.AddInputFrame(frame.get());
	Frame({ KeyEvent(SDLK_x, true) });
	ASSERT_TRUE(fire->active);

	frame.reset();
	EXPECT_FALSE(manager.HasInputFrame(raw));
	EXPECT_EQ(f.released, 0) << "no signals from a frame being destroyed";
	EXPECT_FALSE(fire->active);
	// The action is still registered but is no longer on any frame, so a new press of its key does
	// not reach it.
	Frame({ KeyEvent(SDLK_x, false), KeyEvent(SDLK_x, true) });
	EXPECT_EQ(f.pressed, 1);

	// A frame that outlives its manager does not reach back into it.
	InputFrame survivor(nullptr);
	{
		IniConfig other;
		Input::Manager shortLived(other, nullptr);
		// The frame was built without a manager, so the link is set by hand. shortLived then goes
		// out of scope with the frame still on its stack and must clear this pointer, or the frame
		// would keep the address of a dead object.
		survivor.manager = &shortLived;
		shortLived.AddInputFrame(&survivor);
	}
	EXPECT_EQ(survivor.manager, nullptr);
	EXPECT_FALSE(survivor.active);
}

// A rebuild announces the releases of what a modal frame hides, and the listeners are script
// code: one may add bindings to the frame being released, or let another frame of the stack be
// deleted (a script's frame goes with its Lua object). The rest of the releases are announced, and
// the deleted frame is never visited again.
TEST_F(InputManagerTest, ListenersOfTheReleasesARebuildAnnouncesMayChangeTheFrames)
{
	Action *first = AddAction("First", Chord(SDLK_a));
	Action *second = AddAction("Second", Chord(SDLK_b));
	Action *low = AddAction("Low", Chord(SDLK_c));
	// Registered in advance so that the listener only has to add them to the frame. Thirty-two are
	// many more than the two already there, so the frame's list has to grow while its releases are
	// being announced.
	for (int i = 0; i < 32; ++i)
		AddAction("More" + std::to_string(i), Chord(SDLK_d));
	Probe f, s, w;
	f.Watch(first);
	s.Watch(second);
	w.Watch(low);
	// Owned by a pointer so that the listener can delete it in the middle of the rebuild.
	auto below = std::make_unique<InputFrame>(&manager);
	below->AddAction("Low");
	InputFrame base(&manager);
	base.AddAction("First");
	base.AddAction("Second");
	InputFrame dialog(&manager, true, "dialog");
	manager.AddInputFrame(below.get());
	manager.AddInputFrame(&base);
	Frame({ KeyEvent(SDLK_a, true), KeyEvent(SDLK_b, true) });
	ASSERT_TRUE(first->active && second->active);

	first->onReleased.connect([&] {
		for (int i = 0; i < 32; ++i)
			base.AddAction("More" + std::to_string(i));
		below.reset();
	});
	manager.AddInputFrame(&dialog);
	// The listener runs inside this call, during the rebuild that the modal dialog causes. First
	// comes before Second on the frame, so a release is still outstanding when the list changes.
	Frame();
	EXPECT_EQ(f.released, 1);
	EXPECT_EQ(s.released, 1) << "the release after the listener's is announced too";
	EXPECT_FALSE(base.active);
	EXPECT_EQ(below, nullptr);
	EXPECT_EQ(w.released, 0) << "the deleted frame's actions were never held";
	// The two original actions plus the 32 that the listener added: none was lost.
	EXPECT_EQ(base.actions.size(), 34u);
	manager.RemoveInputFrame(&dialog);
	manager.RemoveInputFrame(&base);
}

TEST_F(InputManagerTest, SavedBindingsReachTheFile)
{
	// The fixture's configuration has no file behind it, so this test brings its own.
	InputTest::FileConfig files;
	Input::Manager fileManager(files.config, nullptr);
	Action *toggle = fileManager.AddActionBinding("Toggle", group, Action(Chord(SDLK_t, SDLK_LCTRL)));
	fileManager.SaveActionBinding(*toggle, "Toggle");
	// Saving a binding writes the file at once, so no change is left waiting. The mouse setting
	// below only marks the configuration as changed.
	EXPECT_FALSE(files.config.IsDirty());
	EXPECT_EQ(files.Reread()->String("Input", "Toggle"), "InputAction(KeyChord(Key116 + Key1073742048), disabled)");

	fileManager.SetMouseYInverted(true);
	EXPECT_TRUE(fileManager.mouseYInverted);
	EXPECT_EQ(files.config.Int("", "InvertMouseY"), 1);
	EXPECT_TRUE(files.config.IsDirty()) << "settings are saved by their owner";
}

TEST(Action, CopiesTakeTheBindingsButNotTheListeners)
{
	Action original(Chord(SDLK_x));
	int heard = 0;
	original.onPressed.connect([&] { ++heard; });
	Action copy = original;
	// Emitted on the copy. If the connection had been copied as well, the listener of the original
	// would be counted.
	copy.onPressed.emit();
	EXPECT_EQ(heard, 0);
	EXPECT_EQ(copy.binding.activator, KeyBinding::Key(SDLK_x));

	Axis axis(JoyAxis(1, 2, -1));
	float last = 0.0f;
	axis.onAxisValue.connect([&](float v) { last = v; });
	Axis other;
	// Tests assignment, which is a separate operation from the copy construction used for the
	// action above.
	other = axis;
	other.onAxisValue.emit(0.5f);
	EXPECT_EQ(last, 0.0f);
	EXPECT_EQ(other.axis, JoyAxis(1, 2, -1));
}

TEST(BindingRegistrars, AreKeptForTheProgramToCall)
{
	std::vector<Input::Manager *> called;
	// The list is shared by the whole program and may already hold entries, so the test compares
	// with the size before and not with a fixed number.
	const size_t before = Input::GetBindingRegistrars().size();
	EXPECT_TRUE(Input::AddBindingRegistrar([&](Input::Manager *m) { called.push_back(m); }));
	ASSERT_EQ(Input::GetBindingRegistrars().size(), before + 1);
	// Null is fine here because this registrar only stores the pointer it is given.
	Input::GetBindingRegistrars().back()(nullptr);
	EXPECT_EQ(called.size(), 1u);
	// The registrar refers to a local variable of this test, so it must leave the shared list
	// before the test returns. Otherwise a later caller would write to a vector that no longer
	// exists.
	Input::GetBindingRegistrars().pop_back();
}
