/*
 * Tests the process-wide joystick list and the Input::Manager that fills it, from axis settings as
 * text to live device state. Most tests create virtual SDL sticks, build a manager on a
 * configuration, pump SDL's events into it and then check the list, the log, the configuration or
 * the state read by index. Three identifiers run through them: the GUID, which names a
 * configuration section and is shared by equal models, the SDL instance id of one connected
 * device, and the list index that bindings and state reads use. The list outlives a single
 * manager, so the fixture restores it and the tests look an index up instead of assuming it.
 */
#include "input/Joysticks.h"

#include "support/InputTestTools.h"
#include "input/BindingText.h"
#include "input/InputManager.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using Input::JoystickInfo;
using InputTest::FileConfig;
using InputTest::PumpInto;
using InputTest::VirtualStick;

namespace {
	// Each test starts from the joystick list the process had before it, and leaves it so.
	class Joysticks : public ::testing::Test {
	protected:
		// As a fixture member it is built before the test body and destroyed after it, so the
		// sticks and managers local to a test are gone by the time the list goes back.
		InputTest::JoystickListKept list;
	};
} // namespace

// No fixture here: parsing works on the axis passed in and needs no entry in the list.
TEST(JoystickAxisConfig, ReadsDeadZoneCurveAndHalfMode)
{
	// Each row is parsed onto an axis that starts at 0.7, 5.0 and half mode on, so those numbers
	// in a result mean the setting was left alone. Once the text matches, a part that is absent
	// gets its default instead: "DZ0.3" turns the curve from 5.0 to 1.0 and switches half mode
	// off.
	struct Case {
		std::string text;
		float deadzone, curve;
		bool half;
	} cases[] = {
		{ "DZ0.10 CV1.00", 0.1f, 1.0f, false },
		{ "DZ0.25 CV-2.00 Half", 0.25f, -2.0f, true },
		{ "dz0.2 cv2 half", 0.2f, 2.0f, true },
		{ "DZ0.3", 0.3f, 1.0f, false },
		{ "deadzone: DZ0.5CV3", 0.5f, 3.0f, false },
		// No match: the old settings stay.
		{ "CV2 Half", 0.7f, 5.0f, true },
		{ "", 0.7f, 5.0f, true },
		// Accepted by the pattern but not numbers: those settings stay, the rest is read.
		{ "DZ. CV. Half", 0.7f, 5.0f, true },
		{ "DZ. CV2", 0.7f, 2.0f, false },
	};
	for (const Case &c : cases) {
		JoystickInfo::Axis axis;
		axis.deadzone = 0.7f;
		axis.curve = 5.0f;
		axis.halfAxisMode = true;
		// Non-zero, so that the check below shows the value being reset, even for text that does
		// not match.
		axis.value = 0.5f;
		Input::ParseAxisConfig(c.text, axis);
		EXPECT_FLOAT_EQ(axis.deadzone, c.deadzone) << c.text;
		EXPECT_FLOAT_EQ(axis.curve, c.curve) << c.text;
		EXPECT_EQ(axis.halfAxisMode, c.half) << c.text;
		EXPECT_EQ(axis.value, 0.0f) << c.text;
	}
}

TEST_F(Joysticks, VirtualDeviceIsFoundNamedByGUIDAndConfigured)
{
	VirtualStick stick("Found Stick", 3, 5, 1);
	const std::string guid = stick.GUIDText();
	ASSERT_EQ(guid.size(), 32u);
	// Only axis 1 is configured; axes 0 and 2 show the defaults.
	FileConfig files("[Joystick." + guid + "]\nAxis1=DZ0.25 CV-2.00 Half\n");

	// Capturing starts before the manager is built, because start-up already logs the devices it
	// finds.
	TestSupport::LogCapture log;
	Input::Manager manager(files.config, nullptr);
	PumpInto(manager); // the device's arrival, announced again by SDL

	const int index = Input::JoystickFromGUID(guid);
	ASSERT_GE(index, 0);
	EXPECT_EQ(Input::JoystickIndexFromInstanceID(stick.InstanceId()), index);
	EXPECT_EQ(Input::JoystickFromGUID(guid), index) << "one entry for the device";
	const JoystickInfo &info = Input::GetJoysticks()[index];
	EXPECT_NE(info.joystick, nullptr);
	EXPECT_EQ(Input::JoystickName(index), "Found Stick");
	EXPECT_EQ(Input::JoystickGUIDString(index), guid);
	EXPECT_EQ(info.buttons.size(), 5u);
	EXPECT_EQ(info.hats.size(), 1u);
	ASSERT_EQ(info.axes.size(), 3u);
	EXPECT_FLOAT_EQ(info.axes[0].deadzone, 0.1f);
	EXPECT_FLOAT_EQ(info.axes[1].deadzone, 0.25f);
	EXPECT_FLOAT_EQ(info.axes[1].curve, -2.0f);
	EXPECT_TRUE(info.axes[1].halfAxisMode);

	EXPECT_EQ(log.Count("Found joystick 'Found Stick' (GUID: " + guid + ")"), 1);
	EXPECT_EQ(log.Count("  - 3 axes, 5 buttons, 1 hats"), 1);
	EXPECT_EQ(log.Count("  - axis 1: deadzone 0.25, curve: -2.00, half-axis mode: true"), 1);

	// Start-up writes every device's section back to the file.
	auto saved = files.Reread();
	const std::string section = "Joystick." + guid;
	EXPECT_EQ(saved->String(section, "Name"), "Found Stick");
	// The file read at start had no key for axis 0 or 2; their defaults are written out too.
	EXPECT_EQ(saved->String(section, "Axis0"), "DZ0.10 CV1.00");
	EXPECT_EQ(saved->String(section, "Axis1"), "DZ0.25 CV-2.00 Half");
	EXPECT_EQ(saved->String(section, "Axis2"), "DZ0.10 CV1.00");

	// Its inputs drive the state read by index.
	ASSERT_EQ(SDL_JoystickSetVirtualButton(info.joystick, 4, SDL_PRESSED), 0);
	ASSERT_EQ(SDL_JoystickSetVirtualHat(info.joystick, 0, SDL_HAT_LEFTDOWN), 0);
	manager.SetJoystickEnabled(true);
	PumpInto(manager);
	EXPECT_TRUE(manager.GetJoystickButtonState(index, 4));
	EXPECT_EQ(manager.GetJoystickHatState(index, 0), SDL_HAT_LEFTDOWN);
	// The stick still holds its button and hat. The neutral readings come from disabling alone,
	// not from a release event.
	manager.SetJoystickEnabled(false);
	EXPECT_FALSE(manager.GetJoystickButtonState(index, 4));
	EXPECT_EQ(manager.GetJoystickHatState(index, 0), 0);
}

// The configuration file is the user's: start-up writes it only when a device's settings changed,
// so comments, empty keys and the order of keys survive every other start.
TEST_F(Joysticks, StartUpRewritesTheFileOnlyWhenADevicesSettingsChanged)
{
	VirtualStick stick("Kept Stick", 2, 0, 0);
	const std::string mine = "# mine\nLang=\nZoom=2\nAlpha=1\n";
	FileConfig files(mine);
	auto start = [&] {
		// Resetting the configuration makes each start depend on the file's text alone, not on
		// what the previous start left in memory.
		files.config = IniConfig();
		files.config.Read(files.source, "config.ini");
		Input::Manager manager(files.config, nullptr);
		EXPECT_GE(Input::JoystickFromGUID(stick.GUIDText()), 0);
		// The file is read while the manager still exists, so the text shows what construction
		// wrote, not anything done at destruction.
		return files.dir.Read("config.ini").value_or("");
	};
	// A device without a section: written with it.
	const std::string saved = start();
	ASSERT_NE(saved.find("Name=Kept Stick"), std::string::npos) << saved;

	// Every device's settings as they are: the file stays as the user keeps it.
	const std::string annotated = "; tuned by hand\n" + saved + "Empty=\n";
	files.dir.Write("config.ini", annotated);
	EXPECT_EQ(start(), annotated);

	// A device whose settings read otherwise is written back.
	const std::string guid = "Joystick." + stick.GUIDText();
	std::string changed = annotated;
	// The search begins at this device's section, since other sections may hold the same axis
	// text. If the section is missing, the inner find gives npos, the outer one then does too, and
	// the assertion below stops the test.
	const size_t at = changed.find("Axis0=DZ0.10", changed.find(guid));
	ASSERT_NE(at, std::string::npos) << changed;
	// Replaces the 12 characters of "Axis0=DZ0.10". The rest of the old line stays behind the
	// semicolon, giving "Axis0=DZ0.10 CV2.00 Half; CV1.00".
	changed.replace(at, 12, "Axis0=DZ0.10 CV2.00 Half;");
	files.dir.Write("config.ini", changed);
	const std::string rewritten = start();
	EXPECT_NE(rewritten, changed);
	// The hand-written comment is gone, which tells a real rewrite from a file left as it was.
	EXPECT_EQ(rewritten.find("; tuned by hand"), std::string::npos) << rewritten;
}

TEST_F(Joysticks, SavesAxisSettingsWithTwoDecimals)
{
	VirtualStick stick("Saved Stick", 2, 0, 0);
	FileConfig files;
	Input::Manager manager(files.config, nullptr);
	const int index = Input::JoystickFromGUID(stick.GUIDText());
	ASSERT_GE(index, 0);
	JoystickInfo &info = Input::GetJoysticks()[index];
	info.axes[0].deadzone = 0.333f;
	info.axes[0].curve = 0.5f;
	info.axes[1].halfAxisMode = true;
	Input::SaveJoystickConfig(index, files.config);
	Input::SaveJoystickConfig(int(Input::GetJoysticks().size()), files.config); // outside: nothing

	const std::string section = "Joystick." + stick.GUIDText();
	EXPECT_EQ(files.config.String(section, "Axis0"), "DZ0.33 CV0.50");
	EXPECT_EQ(files.config.String(section, "Axis1"), "DZ0.10 CV1.00 Half");
	JoystickInfo::Axis back;
	// Saving rounds, so a round trip is not exact: 0.333 is stored as "DZ0.33" and comes back as
	// 0.33.
	Input::ParseAxisConfig(files.config.String(section, "Axis0"), back);
	EXPECT_FLOAT_EQ(back.deadzone, 0.33f);
}

TEST_F(Joysticks, ConfiguredDeviceWaitsForItsDeviceAndKeepsItsIndex)
{
	// The section and the binding must name the GUID before the stick itself is plugged in.
	const std::string guid = InputTest::GUIDOfVirtualStick("Late Stick");
	FileConfig files("[Joystick." + guid + "]\nName=Late Stick (saved)\nAxis0=DZ0.30 CV2.00\nAxis1=DZ0.40 CV1.00\n"
										   "[Input]\nFire=InputAction(KeyChord(Joy" +
		guid + "/B1), disabled)\n");
	VirtualStick present("Early Stick");
	Input::Manager manager(files.config, nullptr);
	InputTest::DrainEvents();

	const int index = Input::JoystickFromGUID(guid);
	ASSERT_GE(index, 0);
	EXPECT_GT(index, Input::JoystickFromGUID(present.GUIDText())) << "after the connected devices";
	const JoystickInfo &entry = Input::GetJoysticks()[index];
	EXPECT_EQ(entry.joystick, nullptr);
	EXPECT_EQ(entry.name, "Late Stick (saved)");
	// Name, Axis0 and Axis1 are three keys, hence three axes, although only two are configured.
	EXPECT_EQ(entry.axes.size(), 3u) << "as many axes as keys in the section";
	EXPECT_FLOAT_EQ(entry.axes[1].deadzone, 0.4f);

	Input::BindingGroup group;
	InputBindings::Action *fire = manager.AddActionBinding("Fire", group, InputBindings::Action());
	// The binding text names a GUID but resolves to a list index even while the device is absent.
	// The entry must therefore keep its index when the device arrives, or the binding would point
	// at another stick.
	EXPECT_EQ(fire->binding.activator, InputBindings::KeyBinding::JoystickButton(uint16_t(index), 1));

	// Plugged in: it takes over the entry, with more axes than the section named.
	VirtualStick stick("Late Stick", 5, 2, 0);
	PumpInto(manager);
	EXPECT_EQ(Input::JoystickFromGUID(guid), index);
	EXPECT_EQ(Input::JoystickIndexFromInstanceID(stick.InstanceId()), index);
	const JoystickInfo &info = Input::GetJoysticks()[index];
	EXPECT_NE(info.joystick, nullptr);
	EXPECT_EQ(info.buttons.size(), 2u);
	ASSERT_EQ(info.axes.size(), 5u);
	EXPECT_FLOAT_EQ(info.axes[0].deadzone, 0.3f);
	EXPECT_FLOAT_EQ(info.axes[0].curve, 2.0f);
	// Axis 4 lies beyond the three the entry had while waiting, so it starts with the default.
	EXPECT_FLOAT_EQ(info.axes[4].deadzone, 0.1f);

	// Its highest axis reads like any other.
	manager.SetJoystickEnabled(true);
	// -32768 is the negative end of SDL's axis range; with the default settings it reads as
	// exactly 1.0.
	manager.HandleSDLEvent(InputTest::JoyAxisEvent(stick.InstanceId(), 4, -32768));
	EXPECT_FLOAT_EQ(manager.GetJoystickAxisState(index, 4), 1.0f);
}

TEST_F(Joysticks, ReplugKeepsIndexAndSettingsAndClosesTheGoneDevice)
{
	FileConfig files;
	Input::Manager manager(files.config, nullptr);
	// Created after the manager, so the entry comes from the arrival event and not from start-up.
	// The pointer lets a second stick take its place later.
	auto stick = std::make_unique<VirtualStick>("Replug Stick");
	PumpInto(manager);
	const int index = Input::JoystickIndexFromInstanceID(stick->InstanceId());
	ASSERT_GE(index, 0);
	// Differs from the default 0.1 and is set only in memory, so finding 0.5 after the replug
	// proves the entry itself was kept.
	Input::GetJoysticks()[index].axes[0].deadzone = 0.5f;
	const SDL_JoystickID oldId = stick->InstanceId();

	stick->Unplug();
	PumpInto(manager);
	EXPECT_EQ(Input::GetJoysticks()[index].joystick, nullptr);
	// SDL counts how often a joystick is opened and finds it by id only while it is open, so null
	// means the last handle was closed.
	EXPECT_EQ(SDL_JoystickFromInstanceID(oldId), nullptr) << "the handle is closed";
	EXPECT_EQ(Input::JoystickIndexFromInstanceID(oldId), -1);
	// A late event of the gone device reaches nothing.
	manager.HandleSDLEvent(InputTest::JoyButtonEvent(oldId, 0, true));

	const size_t count = Input::GetJoysticks().size();
	stick = std::make_unique<VirtualStick>("Replug Stick");
	PumpInto(manager);
	EXPECT_EQ(Input::GetJoysticks().size(), count);
	EXPECT_EQ(Input::JoystickIndexFromInstanceID(stick->InstanceId()), index);
	EXPECT_NE(Input::GetJoysticks()[index].joystick, nullptr);
	EXPECT_FLOAT_EQ(Input::GetJoysticks()[index].axes[0].deadzone, 0.5f);
	// The late press sent under the old id must not show up on the returned device.
	EXPECT_FALSE(Input::GetJoysticks()[index].buttons[0]);
}

TEST_F(Joysticks, TwoDevicesOfOneModelStayTwoEntries)
{
	// Both present at start-up, and a third one plugged in later.
	VirtualStick first("Twin Stick");
	VirtualStick second("Twin Stick");
	// With equal GUIDs a lookup by GUID cannot tell the sticks apart, so the test goes by instance
	// id.
	ASSERT_EQ(first.GUIDText(), second.GUIDText());
	FileConfig files;
	Input::Manager manager(files.config, nullptr);
	manager.SetJoystickEnabled(true);
	VirtualStick third("Twin Stick");
	PumpInto(manager);

	const int a = Input::JoystickIndexFromInstanceID(first.InstanceId());
	const int b = Input::JoystickIndexFromInstanceID(second.InstanceId());
	const int c = Input::JoystickIndexFromInstanceID(third.InstanceId());
	ASSERT_GE(a, 0);
	ASSERT_GE(b, 0);
	ASSERT_GE(c, 0);
	EXPECT_NE(a, b);
	EXPECT_NE(b, c);
	EXPECT_NE(a, c);
	// SDL hands out the same pointer when an open device is opened again, so comparing handles
	// shows which stick each entry holds.
	EXPECT_EQ(Input::GetJoysticks()[a].joystick, first.Handle());
	EXPECT_EQ(Input::GetJoysticks()[b].joystick, second.Handle());
	EXPECT_EQ(Input::GetJoysticks()[c].joystick, third.Handle());

	manager.HandleSDLEvent(InputTest::JoyButtonEvent(second.InstanceId(), 2, true));
	EXPECT_FALSE(manager.GetJoystickButtonState(a, 2));
	EXPECT_TRUE(manager.GetJoystickButtonState(b, 2));
}

TEST_F(Joysticks, UnknownInstanceIdsAndBadIndicesAreIgnored)
{
	VirtualStick stick("Lonely Stick");
	FileConfig files;
	Input::Manager manager(files.config, nullptr);
	manager.SetJoystickEnabled(true);
	PumpInto(manager);
	const int index = Input::JoystickIndexFromInstanceID(stick.InstanceId());
	ASSERT_GE(index, 0);

	// The state of every entry (earlier tests of this process may have left some set).
	auto snapshot = [] {
		// One vector per entry with its buttons, hats and axis values in a row. Comparing two
		// snapshots also catches an entry added or removed, or a changed number of inputs.
		std::vector<std::vector<float>> state;
		for (const JoystickInfo &info : Input::GetJoysticks()) {
			std::vector<float> values(info.buttons.begin(), info.buttons.end());
			values.insert(values.end(), info.hats.begin(), info.hats.end());
			for (const JoystickInfo::Axis &axis : info.axes)
				values.push_back(axis.value);
			state.push_back(values);
		}
		return state;
	};
	const auto before = snapshot();

	const SDL_JoystickID unknown = 100000;
	EXPECT_EQ(Input::JoystickIndexFromInstanceID(unknown), -1);
	// SDL reports -1 as the instance id of an invalid joystick, so this lookup must not land on an
	// entry without a device.
	EXPECT_EQ(Input::JoystickIndexFromInstanceID(-1), -1);
	for (SDL_JoystickID id : { unknown, SDL_JoystickID(-1) }) {
		manager.HandleSDLEvent(InputTest::JoyButtonEvent(id, 0, true));
		manager.HandleSDLEvent(InputTest::JoyAxisEvent(id, 0, 32767));
		manager.HandleSDLEvent(InputTest::JoyHatEvent(id, 0, SDL_HAT_UP));
		SDL_Event removed = {};
		removed.type = SDL_JOYDEVICEREMOVED;
		removed.jdevice.which = id;
		manager.HandleSDLEvent(removed);
	}
	EXPECT_EQ(snapshot(), before);

	// A device that cannot be opened is skipped with a warning.
	TestSupport::LogCapture log;
	const size_t count = Input::GetJoysticks().size();
	SDL_Event added = {};
	added.type = SDL_JOYDEVICEADDED;
	// For an added device SDL puts a device index in this field, whereas for a removed one it is
	// the instance id.
	added.jdevice.which = 9999;
	manager.HandleSDLEvent(added);
	EXPECT_EQ(Input::GetJoysticks().size(), count);
	EXPECT_EQ(log.Count("SDL_JoystickOpen(9999): "), 1);
	EXPECT_NE(Input::GetJoysticks()[index].joystick, nullptr);

	// Numbers beyond the device's axes, buttons and hats, and lookups outside the list.
	manager.HandleSDLEvent(InputTest::JoyAxisEvent(stick.InstanceId(), 200, 32767));
	manager.HandleSDLEvent(InputTest::JoyButtonEvent(stick.InstanceId(), 200, true));
	manager.HandleSDLEvent(InputTest::JoyHatEvent(stick.InstanceId(), 200, SDL_HAT_UP));
	// Reads outside the device or the list give a neutral value: false, 0, 0.0 or an empty string.
	// 65535 is the largest uint16_t, the type a binding's joystick index is cast to.
	EXPECT_FALSE(manager.GetJoystickButtonState(index, 200));
	EXPECT_FALSE(manager.GetJoystickButtonState(index, -1));
	EXPECT_FALSE(manager.GetJoystickButtonState(-1, 0));
	EXPECT_EQ(manager.GetJoystickHatState(65535, 0), 0);
	EXPECT_EQ(manager.GetJoystickAxisState(index, -1), 0.0f);
	EXPECT_EQ(Input::JoystickName(-1), "");
	EXPECT_EQ(Input::JoystickGUIDString(65535), "");
}

TEST_F(Joysticks, MalformedSectionsAreSkippedWithAWarning)
{
	const std::string guid = "03000000584b0000cccc000000000000";
	// No stick is created in this test, so the entry comes from the section alone. The long axis
	// number does not fit even a 64-bit integer.
	FileConfig files("[Joystick.not-a-guid]\nName=Ghost\n"
					 "[Joystick." +
		guid + "]\nName=Odd\nAxisX=DZ0.5\nAxis7=DZ0.5\nAxis99999999999999999999=DZ0.5\nAxis1=DZ0.6\n");
	TestSupport::LogCapture log;
	Input::Manager manager(files.config, nullptr);

	EXPECT_EQ(log.Count("'Joystick.not-a-guid'"), 1);
	EXPECT_EQ(log.Count("'AxisX'"), 1);
	EXPECT_EQ(log.Count("'Axis7'"), 1);
	EXPECT_EQ(log.Count("'Axis99999999999999999999'"), 1);
	const int index = Input::JoystickFromGUID(guid);
	ASSERT_GE(index, 0);
	const JoystickInfo &info = Input::GetJoysticks()[index];
	// The bad keys count as well: Name, AxisX, Axis7, the long one and Axis1 make five axes, 0 to
	// 4. That puts Axis7 out of range while Axis1 still applies.
	ASSERT_EQ(info.axes.size(), 5u);
	EXPECT_FLOAT_EQ(info.axes[1].deadzone, 0.6f);
	for (size_t i = 0; i < info.axes.size(); ++i) {
		if (i != 1) {
			EXPECT_FLOAT_EQ(info.axes[i].deadzone, 0.1f) << i;
		}
	}
}
