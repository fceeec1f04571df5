/*
 * Lets Lua scripts read, rebind, drive and listen to input actions and axes through handles that
 * carry only an id. A property or method call goes from the Lua dispatch to a handle method, which
 * fetches the live binding from Kx::input and reads or changes it in place; assigning a different
 * chord or an axis also marks the manager's bindings as changed. The signal functions take another
 * path: they connect a slot holding the Lua function to the binding's signal and have LuaInput
 * record the connection.
 */
#include "game/LuaInputAction.h"

#include "game/Kx.h"
#include "game/LuaInput.h"
#include "input/InputManager.h"
#include "lua/LuaInputConversions.h"
#include "lua/LuaManager.h"
#include "lua/LuaUtils.h"

#include <stdexcept>

// The table forms of chords and joystick axes for the attribute dispatch of LuaMetaType, found
// by argument-dependent lookup.
namespace InputBindings {
	void LuaPush(lua_State *l, const KeyChord &chord) { LuaInput::PushKeyChord(l, chord); }
	void LuaPull(lua_State *l, int index, KeyChord &chord) { LuaInput::PullKeyChord(l, index, chord); }
	void LuaPush(lua_State *l, const JoyAxis &axis) { LuaInput::PushJoyAxis(l, axis); }
	void LuaPull(lua_State *l, int index, JoyAxis &axis) { LuaInput::PullJoyAxis(l, index, axis); }
} // namespace InputBindings

#include "lua/LuaMetaType.h"

namespace {

	using InputBindings::KeyChord;

	// Members run inside the dispatch's guard, which turns this into a Lua error naming them.
	Input::Manager &Manager()
	{
		if (!Kx::input)
			throw std::runtime_error("the program has no game input manager");
		return *Kx::input;
	}

	// A chord assigned from a script: replaced whole (state and queued edges cleared) when any of
	// its bindings differ, and then the manager rebuilds its active lists.
	void AssignChord(KeyChord &target, const KeyChord &value)
	{
		// An equal chord returns early, so writing back a binding just read neither drops a held
		// state or queued edge nor causes a rebuild.
		if (target.activator == value.activator && target.modifier1 == value.modifier1 && target.modifier2 == value.modifier2)
			return;
		target = KeyChord(value.activator, value.modifier1, value.modifier2);
		Manager().MarkBindingsChanged();
	}

	// The function at argument 2 connected to signal, recorded in the callback table.
	template <typename Signal, typename Slot>
	int Connect(lua_State *l, const char *name, Signal &(*signalOf)(const std::string &id), const std::string &id, Slot makeSlot)
	{
		// Tested before the lookup and the connection, so a wrong argument leaves nothing behind.
		// The handle itself is argument 1.
		if (!lua_isfunction(l, 2))
			return luaL_error(l, "%s takes a function", name);
		Signal &signal = signalOf(id);
		const LuaRef function(l, 2);
		LuaInput::ConnectCallback(l, signal.connect(makeSlot(function)));
		return 0;
	}

	int FunctionNotFound(lua_State *l, const char *name)
	{
		return luaL_error(l, "%s: the program has no game input manager", name);
	}

	// Slots call the connected function through the protected call: its error ends the program,
	// as any error in engine-driven script code does.
	auto PlainSlot(const LuaRef &function)
	{
		// The lambda keeps its own copy of the reference, because the slot runs after the
		// connecting call has returned. The state is fetched from Lua::manager at each emission,
		// since the connecting call may have run on a coroutine's state.
		return [function]() {
			lua_State *l = Lua::manager->GetLuaState();
			function.PushCopyToStack();
			kx_lua_protected_call(l, 0, 0);
		};
	}

	auto ValueSlot(const LuaRef &function)
	{
		return [function](float value) {
			lua_State *l = Lua::manager->GetLuaState();
			function.PushCopyToStack();
			lua_pushnumber(l, value);
			kx_lua_protected_call(l, 1, 0);
		};
	}

	sigc::signal<void> &PressedSignal(const std::string &id) { return Manager().GetActionBinding(id)->onPressed; }
	sigc::signal<void> &ReleasedSignal(const std::string &id) { return Manager().GetActionBinding(id)->onReleased; }
	sigc::signal<void, float> &ValueSignal(const std::string &id) { return Manager().GetAxisBinding(id)->onAxisValue; }

	template <typename Signal, typename MakeSlot>
	int ConnectGuarded(lua_State *l, const char *name, Signal &(*signalOf)(const std::string &), const std::string &id, MakeSlot makeSlot)
	{
		// Tested here to give a Lua error naming the function; otherwise the signal lookup would
		// throw from Manager().
		if (!Kx::input)
			return FunctionNotFound(l, name);
		return Connect(l, name, signalOf, id, makeSlot);
	}

	int l_action_on_pressed(lua_State *l, LuaInputAction *self)
	{
		return ConnectGuarded(l, "LuaInputAction.OnPressed", &PressedSignal, self->id, &PlainSlot);
	}

	int l_action_on_released(lua_State *l, LuaInputAction *self)
	{
		return ConnectGuarded(l, "LuaInputAction.OnReleased", &ReleasedSignal, self->id, &PlainSlot);
	}

	int l_axis_on_value_changed(lua_State *l, LuaInputAxis *self)
	{
		return ConnectGuarded(l, "LuaInputAxis.OnValueChanged", &ValueSignal, self->id, &ValueSlot);
	}

} // namespace

InputBindings::Action &LuaInputAction::Binding() const
{
	return *Manager().GetActionBinding(id);
}

// Returns a copy: a script that edits the resulting table must assign it back to change the
// binding.
KeyChord LuaInputAction::GetBinding() const
{
	return Binding().binding;
}

void LuaInputAction::SetBinding(KeyChord chord)
{
	AssignChord(Binding().binding, chord);
}

KeyChord LuaInputAction::GetBinding2() const
{
	return Binding().binding2;
}

void LuaInputAction::SetBinding2(KeyChord chord)
{
	AssignChord(Binding().binding2, chord);
}

void LuaInputAction::SetPressed()
{
	KeyChord &chord = Binding().binding;
	// The flag answers IsActive, the queued bit answers IsJustActive. Bits add up, so SetPressed
	// followed by SetReleased before the queue is cleared leaves queued at 1 | 2 = 3 with active
	// false.
	chord.active = true;
	chord.queued |= 1;
}

void LuaInputAction::SetReleased()
{
	KeyChord &chord = Binding().binding;
	chord.active = false;
	chord.queued |= 2;
}

bool LuaInputAction::IsActive() const
{
	const InputBindings::Action &a = Binding();
	// A chord counts only while enabled, so a flag left set on a disabled chord is ignored.
	return (a.binding.Enabled() && a.binding.active) || (a.binding2.Enabled() && a.binding2.active);
}

bool LuaInputAction::IsJustActive() const
{
	const InputBindings::Action &a = Binding();
	// Only the bit of value 1 is tested: 2 alone gives false, 2 | 1 = 3 gives true. Unlike in
	// IsActive, the active flag plays no part, so a press already followed by a release still
	// counts.
	return ((a.binding.queued | a.binding2.queued) & 1) != 0;
}

InputBindings::Axis &LuaInputAxis::Binding() const
{
	return *Manager().GetAxisBinding(id);
}

InputBindings::JoyAxis LuaInputAxis::GetAxis() const
{
	return Binding().axis;
}

void LuaInputAxis::SetAxis(InputBindings::JoyAxis axis)
{
	Binding().axis = axis;
	Manager().MarkBindingsChanged();
}

KeyChord LuaInputAxis::GetPositive() const
{
	return Binding().positive;
}

void LuaInputAxis::SetPositive(KeyChord chord)
{
	AssignChord(Binding().positive, chord);
}

KeyChord LuaInputAxis::GetNegative() const
{
	return Binding().negative;
}

void LuaInputAxis::SetNegative(KeyChord chord)
{
	AssignChord(Binding().negative, chord);
}

void LuaInputAxis::SetValue(float value)
{
	// Goes to externalValue, while GetValue reads value, so this assignment alone does not show in
	// GetValue.
	Binding().externalValue = value;
}

float LuaInputAxis::GetValue() const
{
	return Binding().value;
}

void LuaInputAction::AddMembers(LuaMetaType &metaType)
{
	// The signal functions go in through AddFunction because they need the raw lua_State to take a
	// Lua function from the stack.
	metaType.AddMemberProperty("id", &LuaInputAction::id)
		.AddProperty("type", &LuaInputAction::GetTypeName)
		.AddProperty("binding", &LuaInputAction::GetBinding, &LuaInputAction::SetBinding)
		.AddProperty("binding2", &LuaInputAction::GetBinding2, &LuaInputAction::SetBinding2)
		.AddMethod("SetPressed", &LuaInputAction::SetPressed)
		.AddMethod("SetReleased", &LuaInputAction::SetReleased)
		.AddMethod("IsActive", &LuaInputAction::IsActive)
		.AddMethod("IsJustActive", &LuaInputAction::IsJustActive)
		.AddFunction<LuaInputAction>("OnPressed", &l_action_on_pressed)
		.AddFunction<LuaInputAction>("OnReleased", &l_action_on_released);
}

void LuaInputAxis::AddMembers(LuaMetaType &metaType)
{
	metaType.AddMemberProperty("id", &LuaInputAxis::id)
		.AddProperty("type", &LuaInputAxis::GetTypeName)
		.AddProperty("axis", &LuaInputAxis::GetAxis, &LuaInputAxis::SetAxis)
		.AddProperty("positive", &LuaInputAxis::GetPositive, &LuaInputAxis::SetPositive)
		.AddProperty("negative", &LuaInputAxis::GetNegative, &LuaInputAxis::SetNegative)
		.AddMethod("SetValue", &LuaInputAxis::SetValue)
		.AddMethod("GetValue", &LuaInputAxis::GetValue)
		.AddFunction<LuaInputAxis>("OnValueChanged", &l_axis_on_value_changed);
}
