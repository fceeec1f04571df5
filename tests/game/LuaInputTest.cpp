// The Lua module "Input" and its classes on a windowless input manager: pages and groups,
// registration, chord and joystick-axis tables, simulated presses through a script's frame,
// callbacks, frames that scripts drop, and joysticks of SDL's virtual driver. Without the game's
// input manager (the editor) the module stays usable where it needs none.

#include "GameLuaFixture.h"

#include "core/files/GameConfig.h"
#include "game/Kx.h"
#include "game/LuaInput.h"
#include "input/InputManager.h"
#include "lua/LuaMetaType.h"
#include "support/FailingAllocator.h"
#include "support/InputTestTools.h"
#include "support/LogCapture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <set>

namespace {

	// Runs short Lua chunks against a real Input::Manager and compares the text they return, then
	// checks the same bindings from C++. The fixture puts its manager behind Kx::input for the
	// length of one test. What scripts register lands in the manager's bindingPages, and a
	// simulated press changes the action at once but calls the script's functions only when
	// Frame() dispatches. Cases of one test run in order on one Lua state, so a global such as a
	// or x made by one case is used by later ones. The tests on plain GameLua run without a
	// manager.
	class LuaInputModule : public GameLua {
	protected:
		void SetUp() override
		{
			GameLua::SetUp();
			manager = std::make_unique<Input::Manager>(files.config, nullptr);
			// Kx::input only borrows the manager; the fixture owns it, so TearDown has to clear
			// this pointer before it destroys the object.
			Kx::input = manager.get();
		}
		void TearDown() override
		{
			// The Lua state goes first: frames it still holds leave the manager's stack.
			GameLua::TearDown();
			Kx::input = nullptr;
			// The joystick test points Kx::config at a local GameConfig and does not reset it
			// itself, so it is cleared here, also when an ASSERT ends that test early.
			Kx::config = nullptr;
			manager.reset();
		}

		// One frame of the main loop without events: the active lists are rebuilt, then dispatched.
		void Frame()
		{
			manager->NewFrame();
			manager->DispatchEvents();
		}

		// Declared before the manager, which is built on files.config: members are destroyed in
		// reverse order, so the configuration outlives its user.
		InputTest::FileConfig files;
		std::unique_ptr<Input::Manager> manager;
	};

} // namespace

// Functions that need the manager raise an error with their own name in it, while the key table,
// the key names and the joystick queries still answer. An index out of range gives nil or false
// there, not an error. SaveJoystickConfig needs the configuration rather than the manager, and its
// message says so.
TEST_F(GameLua, InputWithoutTheGameInputManager)
{
	// Keys that print a character have that character's code: 'a' is 97 and '0' is 48. The others
	// are SDL's scancode with bit 30 set: f1 is 58 + 1073741824 = 1073741882 and kp_enter is 88 +
	// 1073741824 = 1073741912.
	ExpectCases(l, {
					   { "return Input.keys.escape, Input.keys.kp_enter, Input.keys.a, Input.keys.f1, Input.keys['0']", "27 1073741912 97 1073741882 48" },
					   { "local n = 0 for _ in pairs(Input.keys) do n = n + 1 end return n", "120" },
					   { "return Input.GetKeyName(Input.keys.escape)", SDL_GetKeyName(SDLK_ESCAPE) },
					   { "return type(Input.GetJoystickCount())", "number" },
					   { "return Input.GetJoystick(-1), Input.GetJoystickName(1e6), Input.IsJoystickConnected(-1)", "nil nil false" },
					   { "return Lang.currentLanguage", "" },
					   { "return Input.GetBindingPages()", "error: Input.GetBindingPages: the program has no game input manager" },
					   { "return Input.RegisterActionBinding('a', 'P.G')", "error: Input.RegisterActionBinding: the program has no game input manager" },
					   { "return Input.CreateInputFrame('f')", "error: Input.CreateInputFrame: the program has no game input manager" },
					   { "Input.EnableBindings(true)", "error: Input.EnableBindings: the program has no game input manager" },
					   { "return Input.GetActionBinding('a')", "error: Input.GetActionBinding: the program has no game input manager" },
					   { "Input.SaveJoystickConfig(0)", "error: Input.SaveJoystickConfig: the program has no game configuration" },
					   { "Input.SaveBinding(nil)", "error: Input.SaveBinding: the program has no game input manager" },
				   },
		TrustedLuaEval);
	// The names are the table's own: no two keys share a name or a code.
	std::set<std::string> names;
	std::set<int32_t> codes;
	for (const LuaInput::KeyName &key : LuaInput::keyNames) {
		names.insert(key.name);
		codes.insert(key.code);
	}
	// A set keeps one of each value, so a second key with the same name or code would leave its
	// set shorter than the table. 120 is also the number of entries the script counts in
	// Input.keys above, so a new key changes all three numbers.
	EXPECT_EQ(names.size(), 120u);
	EXPECT_EQ(codes.size(), 120u);
}

// The bindings are registered as y, x, z, w and listed by id at every level: page A before B,
// group a0 before g1. Inside g1 axis x comes before action y, so the two kinds share one order
// instead of being listed kind by kind. A page or group is a table with type and id fields and its
// children in the array part.
TEST_F(LuaInputModule, PagesAndGroupsComeInIdOrder)
{
	ExpectCases(l, {
					   { "Input.RegisterActionBinding('y', 'B.g1') Input.RegisterAxisBinding('x', 'B.g1')"
						 " Input.RegisterActionBinding('z', 'A.g2') Input.RegisterActionBinding('w', 'B.a0')",
						   "" },
					   { R"(local out = {}
			for _, page in ipairs(Input.GetBindingPages()) do
				out[#out + 1] = page.type .. ':' .. page.id
				for _, group in ipairs(page) do
					out[#out + 1] = group.type .. ':' .. group.id
					for _, b in ipairs(group) do out[#out + 1] = b.type .. ':' .. b.id end
				end
			end
			return table.concat(out, ' '))",
						   "page:A group:g2 Action:z page:B group:a0 Action:w group:g1 Axis:x Action:y" },
					   // Paths: extra segments are ignored, runs of dots are one, a leading dot is the empty page.
					   { "Input.RegisterActionBinding('p1', 'Page.Group.Extra') Input.RegisterActionBinding('p2', 'Page..Group')"
						 " Input.RegisterActionBinding('p3', '.Group')",
						   "" },
					   { "Input.RegisterActionBinding('q', 'Page')", "error: Input.RegisterActionBinding: 'Page' names no group (a page and a group joined by '.')" },
					   { "Input.RegisterAxisBinding('q', 'Page...')", "error: Input.RegisterAxisBinding: 'Page...' names no group (a page and a group joined by '.')" },
					   { "Input.RegisterActionBinding('q', '')", "error: Input.RegisterActionBinding: '' names no group (a page and a group joined by '.')" },
					   // An id the group holds as the other kind is refused, not fatal.
					   { "Input.RegisterAxisBinding('y', 'B.g1')", "error: Input.RegisterAxisBinding: 'y' is an action in group 'B.g1'" },
					   { "Input.RegisterActionBinding('x', 'B.g1')", "error: Input.RegisterActionBinding: 'x' is an axis in group 'B.g1'" },
					   { "return Input.GetActionBinding('y').id, Input.GetAxisBinding('x').type, Input.GetActionBinding('x'), Input.GetAxisBinding('nothing')", "y Axis nil nil" },
				   });
	// 'Page.Group.Extra' and 'Page..Group' both lead to group "Group" of page "Page", so p1 and p2
	// meet there.
	const Input::BindingGroup &group = manager->bindingPages.at("Page").at("Group");
	EXPECT_EQ(group.size(), 2u);
	EXPECT_TRUE(group.count("p1") && group.count("p2"));
	EXPECT_EQ(manager->bindingPages.at("").at("Group").count("p3"), 1u);
	EXPECT_EQ(manager->bindingPages.count("Page.Group"), 0u);
	// Each refused path above came with the id q. A refusal must leave nothing registered under
	// it, neither as an action nor as an axis.
	EXPECT_FALSE(manager->HasActionBinding("q"));
	EXPECT_FALSE(manager->HasAxisBinding("q"));
}

// An id that exists wins over everything in the new call: the second 'fire' gets back the first
// binding, with key 97, and its other path and both of its chords are dropped. The same holds for
// 'turn', whose positive chord stays disabled although the second call brings key 100.
TEST_F(LuaInputModule, RegisteringAgainKeepsTheFirstDefaults)
{
	TestSupport::LogCapture log;
	ExpectCases(l, {
					   { "a = Input.RegisterActionBinding('fire', 'Ship.Weapons', {activator = {key = 97}})", "" },
					   { "b = Input.RegisterActionBinding('fire', 'Other.Group', {activator = {key = 98}}, {activator = {mouse = 1}})", "" },
					   { "return b.id, b.binding.activator.key, b.binding2.enabled", "fire 97 false" },
					   { "x = Input.RegisterAxisBinding('turn', 'Ship.Flight', nil, nil, {joystick = 0, axis = 1, direction = -1})", "" },
					   { "return x.axis.joystick, x.axis.axis, x.axis.direction, x.positive.enabled, x.negative.enabled", "0 1 -1 false false" },
					   { "Input.RegisterAxisBinding('turn', 'Ship.Flight', {activator = {key = 100}})", "" },
					   { "return x.positive.enabled", "false" },
				   });
	EXPECT_EQ(log.Count("action binding fire already exists, not overwriting."), 1);
	EXPECT_EQ(log.Count("axis binding turn already exists, not overwriting."), 1);
	// The path of the repeated call must not leave an empty page behind, which would show up in
	// the list of pages.
	EXPECT_EQ(manager->bindingPages.count("Other"), 0u);
}

TEST_F(LuaInputModule, ChordAndJoystickAxisTablesRoundTrip)
{
	// The class's attribute functions, from its metatable (hidden from scripts).
	ASSERT_TRUE(LuaMetaType::GetMetatableFromName(l, "LuaInputAction"));
	// The lookup left the metatable on the stack; this pops it and lets the cases below reach the
	// attribute functions through ActionMeta.attrs.
	lua_setglobal(l, "ActionMeta");
	// A chord never set reads as enabled false with a nil activator, and an axis set to something
	// that is no table reads as nil. When a key table names both a key and a mouse button the key
	// wins, but key = false counts as absent, so mouse = 3 is taken. Numbers too large for their
	// field wrap: joystick 65537 becomes 1, axis 258 becomes 2 (256 + 2), and direction 255
	// becomes -1, the signed reading of that byte.
	ExpectCases(l, {
					   { "a = Input.RegisterActionBinding('act', 'P.G') x = Input.RegisterAxisBinding('ax', 'P.G')", "" },
					   { "return a.binding.enabled, a.binding.activator, a.type, x.axis", "false nil Action nil" },
					   { R"(a.binding = {activator = {key = 97}, modifier1 = {joystick = 1, button = 3}, modifier2 = {joystick = 2, hat = 1, dir = 4}}
			local c = a.binding
			return c.enabled, c.activator.key, c.modifier1.joystick, c.modifier1.button,
				c.modifier2.joystick, c.modifier2.hat, c.modifier2.dir)",
						   "true 97 1 3 2 1 4" },
					   { "a.binding2 = {activator = {key = false, mouse = 3}} return a.binding2.activator.mouse, a.binding2.modifier1", "3 nil" },
					   { "a.binding2 = {activator = {key = 97, mouse = 1}} return a.binding2.activator.key, a.binding2.activator.mouse", "97 nil" },
					   { "x.axis = {joystick = 1, axis = 2, direction = 1} local t = x.axis return t.joystick, t.axis, t.direction", "1 2 1" },
					   { "x.axis = {joystick = 65537, axis = 258, direction = 255} local t = x.axis return t.joystick, t.axis, t.direction", "1 2 -1" },
					   { "x.axis = 5 return x.axis", "nil" },
					   { "x.positive = {activator = {key = 100}} x.negative = {activator = {key = 101}} return x.positive.activator.key, x.negative.activator.key", "100 101" },
					   // Attribute functions called directly report what assignments (which the object system
					   // runs as protected calls) would.
					   { "local set = ActionMeta.attrs.type set(a, 'Axis')", "error: Attempt to call undefined setter for property LuaInputAction.type" },
					   { "ActionMeta.attrs.binding2(a, {activator = {button = 3}})", "error: bad argument #-1 to 'binding2' (number expected, got nil)" },
					   { "x:SetValue()", "error: Invalid number of arguments for function LuaInputAxis.SetValue" },
					   { "x:SetValue('much')", "error: bad argument #1 to '?' (number expected, got string)" },
				   });
	// Compared with native values too, because a getter and a setter that swapped two fields in
	// the same way would still agree in Lua. The hat's arguments are joystick 2, hat 1, direction
	// 4.
	const InputBindings::Action *action = manager->GetActionBinding("act");
	EXPECT_EQ(action->binding.activator, InputBindings::KeyBinding::Key(97));
	EXPECT_EQ(action->binding.modifier2, InputBindings::KeyBinding::JoystickHat(2, 1, 4));
	EXPECT_EQ(manager->GetAxisBinding("ax")->positive.activator, InputBindings::KeyBinding::Key(100));

	// Assigning the chord it has keeps its state; one that differs only in modifier2 is new.
	ExpectCases(l, {
					   { "a:SetPressed() a.binding = a.binding return a:IsActive()", "true" },
					   { "local c = a.binding c.modifier2 = {mouse = 2} a.binding = c return a:IsActive(), a.binding.modifier2.mouse", "false 2" },
					   { "a:SetPressed() a.binding = nil return a.binding.enabled, a:IsActive()", "false false" },
				   });
	// The last press was never dispatched; clearing the chord must also drop what that press had
	// queued.
	EXPECT_EQ(action->binding.queued, 0);
}

// A wrong value assigned from a script is a Lua error naming the attribute, raised where the
// script assigned; the binding keeps what it had and the program goes on.
TEST_F(LuaInputModule, AWrongAttributeValueIsALuaErrorNamingTheAttribute)
{
	// A button without a joystick fails because the joystick's number is read as nil. Lua calls
	// the function '?' here since it runs from a protected call; called directly as a field, as in
	// the test above, it has the name 'binding2'. After all the failures the ids, the types and
	// key 97 are unchanged.
	ExpectCases(l, {
					   { "a = Input.RegisterActionBinding('act', 'P.G') x = Input.RegisterAxisBinding('ax', 'P.G')", "" },
					   { "a.binding = {activator = {key = 97}}", "" },
					   { "a.binding = {activator = {button = 3}}", "error: [string \"a.binding = {activator = {button = 3}}\"]:1: LuaInputAction.binding: bad argument #-1 to '?' (number expected, got nil)" },
					   { "a.type = 'Axis'", "error: LuaInputAction.type: Attempt to call undefined setter for property LuaInputAction.type" },
					   { "a.id = nil", "error: [string \"a.id = nil\"]:1: LuaInputAction.id: bad argument #2 to '?' (string expected, got nil)" },
					   { "x.type = 'Action'", "error: LuaInputAxis.type: Attempt to call undefined setter for property LuaInputAxis.type" },
					   { "x.positive = {activator = {button = 3}}", "error: LuaInputAxis.positive: bad argument #-1 to '?' (number expected, got nil)" },
					   { "return a.id, a.type, a.binding.activator.key, x.id, x.type", "act Action 97 ax Axis" },
					   // Caught by the script like any error of its own.
					   { "local ok, message = pcall(function() a.id = {} end) return ok, message:match('LuaInputAction.id: .*got table%)')", "false LuaInputAction.id: bad argument #2 to '?' (string expected, got table)" },
				   });
}

TEST_F(LuaInputModule, ASimulatedPressReachesTheFramesFunctionOnceAtDispatch)
{
	// Adding the frame a second time also returns true, and the counts below show that it does not
	// make the functions run twice.
	ASSERT_EQ(LuaEval(l, R"(
		a = Input.RegisterActionBinding('jump', 'P.G', {activator = {key = Input.keys.space}})
		x = Input.RegisterAxisBinding('lean', 'P.G', {activator = {key = Input.keys.right}})
		frame = Input.CreateInputFrame('script-frame')
		frame:AddAction(a) frame:AddAxis(x)
		pressed, released, values = 0, 0, {}
		function onPress() pressed = pressed + 1 end
		a:OnPressed(onPress)
		a:OnReleased(function() released = released + 1 end)
		x:OnValueChanged(function(v) values[#values + 1] = v end)
		return frame.id, frame:AddToStack(), frame:AddToStack())"),
		"script-frame true true");
	// Lets the manager take the new frame into its active lists before anything is pressed.
	Frame();
	// The action is active and just active at once, yet pressed is still 0: the function waits for
	// the dispatch.
	ExpectCases(l, {
					   { "a:SetPressed() x:SetValue(2) return a:IsActive(), a:IsJustActive(), pressed", "true true 0" },
				   });
	Frame();
	// The dispatch ran onPress once and ended the "just active" state. SetValue(2) arrived as 1,
	// the end of the axis's range.
	ExpectCases(l, { { "return pressed, a:IsJustActive(), x:GetValue(), values[1]", "1 false 1 1" } });
	Frame();
	// The held action does not call onPress again, while the axis function has run a second time
	// without a new SetValue.
	ExpectCases(l, { { "return pressed, released, #values", "1 0 2" } });

	// The same function twice: two connections; one DisconnectCallback ends both. Without the
	// module as first argument nothing is disconnected.
	ExpectCases(l, {
					   { "a:OnPressed(onPress) a:SetReleased()", "" },
				   });
	Frame();
	ExpectCases(l, {
					   { "a:SetPressed() return released", "1" },
				   });
	// onPress is now connected twice, so this one press adds 2 and pressed goes from 1 to 3.
	Frame();
	ExpectCases(l, {
					   { "return pressed", "3" },
					   { "Input.DisconnectCallback(onPress) a:SetReleased()", "" },
				   });
	Frame();
	ExpectCases(l, { { "a:SetPressed() return pressed", "3" } });
	// The call with a dot passed onPress in the module's place and so disconnected nothing:
	// pressed goes from 3 to 5.
	Frame();
	ExpectCases(l, {
					   { "return pressed", "5" },
					   { "Input:DisconnectCallback(onPress) a:SetReleased()", "" },
				   });
	Frame();
	ExpectCases(l, { { "a:SetPressed() return pressed", "5" } });
	// The call with a colon passes Input first and ended both connections, so this press leaves
	// pressed at 5.
	Frame();
	ExpectCases(l, { { "return pressed", "5" } });

	// Removing the frame releases the held action and returns the deflected axis to 0, once.
	ExpectCases(l, {
					   { "x:SetValue(0.5) return released", "3" },
				   });
	Frame();
	// The action is still held from the last SetPressed, so the removal takes released from 3 to
	// 4. The values list is emptied first and then holds just the 0 sent by the removal. A second
	// removal finds nothing to do and calls no function.
	ExpectCases(l, {
					   { "values = {} frame:RemoveFromStack() return released, #values, values[1]", "4 1 0" },
					   { "frame:RemoveFromStack() return released, #values", "4 1" },
				   });
}

// A missing argument and one of the wrong type get the same message from the three connecting
// functions. Frames check the class of the object instead, so an axis cannot be added as an
// action.
TEST_F(LuaInputModule, ConnectingAnythingButAFunctionIsRefused)
{
	ExpectCases(l, {
					   { "a = Input.RegisterActionBinding('use', 'P.G') x = Input.RegisterAxisBinding('slide', 'P.G')", "" },
					   { "a:OnPressed()", "error: LuaInputAction.OnPressed takes a function" },
					   { "a:OnReleased(5)", "error: LuaInputAction.OnReleased takes a function" },
					   { "x:OnValueChanged({})", "error: LuaInputAxis.OnValueChanged takes a function" },
					   { "Input.CreateInputFrame('f'):AddAction(x)", "error: Object on stack has type LuaInputAxis which can not be used as type LuaInputAction\n" },
					   { "Input.CreateInputFrame('f'):AddAxis()", "error: Invalid number of arguments for function LuaInputFrame.AddAxis" },
				   });
	// The refusal has to come before the connection is made, so the signals stay empty.
	EXPECT_TRUE(manager->GetActionBinding("use")->onPressed.empty());
	EXPECT_TRUE(manager->GetActionBinding("use")->onReleased.empty());
	EXPECT_TRUE(manager->GetAxisBinding("slide")->onAxisValue.empty());
}

// An error raised at any allocation of a connection (a memory error) leaves no slot on the signal
// that no callback object records: such a slot keeps its function's reference past the state.
TEST_F(LuaInputModule, AnErrorAtAnyAllocationOfAConnectionLeavesNoSlotBehind)
{
	TestSupport::FailingAllocator failing;
	// A connection first makes what the later ones reuse: the first push of a callback object looks
	// its class up in a protected call, whose error ends the program by design.
	ASSERT_EQ(LuaEval(l, "a = Input.RegisterActionBinding('use', 'P.G') f = function() end a:OnPressed(f)"), "");
	// Keeps the state's own allocator and its data, which have to be put back before this function
	// returns.
	failing.base = lua_getallocf(l, &failing.baseData);
	lua_setallocf(l, TestSupport::FailingAllocator::Alloc, &failing);
	const sigc::signal<void> &pressed = manager->GetActionBinding("use")->onPressed;
	int failures = 0;
	// Each round makes a later allocation of the same call fail, until a round runs through
	// without a failure. The limit of 64 only stops a loop that would not end. The chunk is
	// compiled outside the failing call, so just the connection itself is tested.
	for (int n = 0; n < 64; ++n) {
		ASSERT_EQ(luaL_loadstring(l, "a:OnPressed(f)"), LUA_OK);
		const size_t before = pressed.size();
		const int status = failing.PCallFailingAt(l, n, 0, 0);
		if (status != LUA_OK)
			lua_pop(l, 1);
		// Successful rounds leave their slot connected, which is why the size is taken anew each
		// round. The status decides what is expected, not the failed flag: Lua collects garbage
		// and tries again after a failed allocation, so the call can still succeed.
		EXPECT_EQ(pressed.size(), before + (status == LUA_OK ? 1 : 0)) << "allocation " << n;
		if (!failing.failed)
			break;
		++failures;
	}
	// The failing allocator is a local object, and the state outlives it and still has memory to
	// free in TearDown.
	lua_setallocf(l, failing.base, failing.baseData);
	// With no failure at all the loop would have checked nothing about errors, and the test would
	// pass without meaning.
	EXPECT_GT(failures, 0) << "an allocation of the connection failed";
}

// Both input frames are locals of the chunk, so nothing in the script refers to them once it
// returns. The one on the stack must be taken off with a warning when it is collected; the one
// never added goes silently.
TEST_F(LuaInputModule, AFrameCollectedOnTheStackLeavesItWithOneWarning)
{
	TestSupport::LogCapture log;
	ASSERT_EQ(LuaEval(l, R"(
		local a = Input.RegisterActionBinding('hold', 'P.G', {activator = {key = Input.keys.h}})
		released = 0
		a:OnReleased(function() released = released + 1 end)
		local frame = Input.CreateInputFrame('dropped', true)
		frame:AddAction(a)
		frame:AddToStack()
		local quiet = Input.CreateInputFrame('never-pushed')
		a:SetPressed()
		return 1)"),
		"1");
	Frame();
	ASSERT_TRUE(manager->GetActionBinding("hold")->active);
	// The finalizer's removal releases the held action, so the script's release function runs
	// during the collection. Lua frees an object with a finalizer only in a cycle after the one
	// that ran it, hence the second call.
	EXPECT_EQ(LuaEval(l, "collectgarbage() collectgarbage() return released"), "1");
	EXPECT_EQ(log.Count("LuaInput: InputFrame dropped being removed from input stack in __gc callback."), 1);
	EXPECT_EQ(log.Count("never-pushed"), 0);
	EXPECT_FALSE(manager->GetActionBinding("hold")->active);
}

// Leaving an argument out and passing nil are different things here. EnableBindings() switches the
// bindings on but EnableBindings(nil) switches them off; SetMouseYInverted(nil) means false but
// SetMouseYInverted() is an error. Other values count by Lua's truth, so 1 enables the joysticks.
// SaveBinding ignores a value that is no binding, such as 5.
TEST_F(LuaInputModule, FlagsAndSavedBindings)
{
	ExpectCases(l, {
					   { "Input.EnableBindings(false) local a = tostring(Input.GetBindingPages ~= nil) Input.EnableBindings() return a", "true" },
					   { "Input.SetMouseYInverted(true) return Input.GetMouseYInverted()", "true" },
					   { "Input.SetMouseYInverted(nil) return Input.GetMouseYInverted()", "false" },
					   { "Input.SetMouseYInverted()", "error: SetMouseYInverted takes one boolean argument" },
					   { "Input.SetJoystickEnabled()", "error: SetJoystickEnabled takes one boolean argument" },
					   { "Input.SetJoystickEnabled(1) return Input.GetJoystickEnabled(), Input.GetMouseCaptured()", "true false" },
					   { "a = Input.RegisterActionBinding('save-me', 'P.G') a.binding = {activator = {key = 97}} Input.SaveBinding(a) Input.SaveBinding(5)", "" },
				   },
		TrustedLuaEval);
	EXPECT_TRUE(manager->enableBindings);
	EXPECT_EQ(LuaEval(l, "Input.EnableBindings(nil)"), "");
	EXPECT_FALSE(manager->enableBindings);
	// Looks the binding up in a configuration read again, so that it must have been written out
	// and not just kept in the manager.
	EXPECT_NE(files.Reread()->String("Input", "save-me"), "");
}

TEST_F(LuaInputModule, AVirtualJoystickIsListedReadAndTuned)
{
	InputTest::DrainEvents();
	manager->SetJoystickEnabled(true);
	InputTest::VirtualStick stick("Lua Module Stick", 3, 5, 1);
	// The manager learns of the new stick from its events; before this the GUID lookup below has
	// nothing to find.
	InputTest::PumpInto(*manager);
	// The index is looked up and not taken as 0, since the machine may have other joysticks.
	const int index = Input::JoystickFromGUID(stick.GUIDText());
	ASSERT_GE(index, 0);
	ASSERT_NE(stick.Handle(), nullptr);
	ASSERT_EQ(SDL_JoystickSetVirtualButton(stick.Handle(), 4, SDL_PRESSED), 0);
	ASSERT_EQ(SDL_JoystickSetVirtualHat(stick.Handle(), 0, SDL_HAT_UP), 0);
	ASSERT_EQ(SDL_JoystickSetVirtualAxis(stick.Handle(), 1, 32767), 0);
	// Makes SDL turn the states set above into events, which the next pump hands to the manager.
	SDL_JoystickUpdate();
	InputTest::PumpInto(*manager);
	lua_pushinteger(l, index);
	lua_setglobal(l, "index");
	// Indexes count from 0, so the stick has axes 0 to 2, buttons 0 to 4 and hat 0. Beyond these a
	// read gives false or 0 and a setter returns false, without an error. SetAxisZeroToOne(0, nil)
	// returns true because nil is a valid "off", whereas a setter called with too few arguments is
	// an error.
	ExpectCases(l, {
					   { "j = Input.GetJoystick(index) return j.name, j.numAxes, j.numButtons, j.numHats", "Lua Module Stick 3 5 1" },
					   { "return Input.GetJoystickName(index), Input.IsJoystickConnected(index), Input.GetJoystickCount() > index", "Lua Module Stick true true" },
					   { "return j:GetButtonState(4), j:GetButtonState(0), j:GetButtonState(5), j:GetButtonState(-1)", "true false false false" },
					   { "return j:GetHatState(0), j:GetHatState(1)", "true false" },
					   { "return math.abs(j:GetAxisValue(1)) > 0.5, j:GetAxisValue(3)", "true 0" },
					   { "return j:SetAxisDeadzone(3, 0.1), j:SetAxisDeadzone(0, 0.25), j:GetAxisDeadzone(0), j:GetAxisDeadzone(3)", "false true 0.25 0" },
					   { "return j:SetAxisCurve(0, 2), j:GetAxisCurve(0)", "true 2" },
					   { "return j:SetAxisZeroToOne(0, true), j:GetAxisZeroToOne(0), j:SetAxisZeroToOne(0, nil), j:GetAxisZeroToOne(0)", "true true true false" },
					   { "return j:SetAxisZeroToOne(7, true), j:GetAxisZeroToOne(7)", "false false" },
					   { "j:GetAxisCurve()", "error: Invalid number of arguments for function LuaJoystickInfo.GetAxisCurve" },
					   { "j:SetAxisCurve(0)", "error: Invalid number of arguments for function LuaJoystickInfo.SetAxisCurve" },
					   { "Input.SaveJoystickConfig(index)", "error: Input.SaveJoystickConfig: the program has no game configuration" },
				   },
		TrustedLuaEval);
	// The setter must change the shared joystick entry and not a copy held by the Lua object.
	EXPECT_FLOAT_EQ(Input::GetJoysticks()[size_t(index)].axes[0].deadzone, 0.25f);

	GameConfig config(files.source, "game.ini");
	Kx::config = &config;
	EXPECT_EQ(TrustedLuaEval(l, "Input.SaveJoystickConfig(index) Input.SaveJoystickConfig(-1)"), "");
	// The section is named after the stick's GUID, which does not depend on its index. The text
	// holds the deadzone 0.25 and the curve 2 set above; zero-to-one was switched off again and
	// leaves no mark. The call with -1 did nothing and raised no error.
	EXPECT_EQ(config.String("Joystick." + stick.GUIDText(), "Axis0"), "DZ0.25 CV2.00");

	// Unplugged, it keeps its entry and answers.
	stick.Unplug();
	InputTest::PumpInto(*manager);
	ExpectCases(l, { { "return Input.IsJoystickConnected(index), j.name, j.numButtons, j:GetAxisDeadzone(0)", "false Lua Module Stick 5 0.25" } });
}
