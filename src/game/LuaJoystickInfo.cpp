/*
 * Answers a script's questions about one joystick and lets it adjust the shaping of the axes. Each
 * call goes back to the list from Input::GetJoysticks with the stored index, so values are current
 * and setters change the shared entry, not a copy. The functions for single buttons, hats and axes
 * check the argument count, then the index; an index past the end is no error but gives false or 0
 * from a getter and false from a setter.
 */
#include "game/LuaJoystickInfo.h"
#include "lua/LuaUtils.h"

#include "input/Joysticks.h"
#include "lua/LuaMetaType.h"

#include <string>

namespace {

	// Indices are read as unsigned 32-bit numbers, so a negative one is out of range.
	uint32_t CheckIndex(lua_State *l, int arg)
	{
		// For example, -1 becomes 4294967295, which fails the callers' comparison with size(), so
		// they need no separate test for negatives.
		return uint32_t(kx_lua_check_int32(l, arg));
	}

	const char *FullName(lua_State *l)
	{
		return lua_tostring(l, lua_upvalueindex(1));
	}

	void NeedArguments(lua_State *l, int count)
	{
		// The object itself is argument 1 and is not counted: SetAxisDeadzone with only an index
		// has a top of 2, and 2 - 1 = 1 < 2 raises the error.
		if (lua_gettop(l) - 1 < count)
			luaL_error(l, "Invalid number of arguments for function %s", FullName(l));
	}

	Input::JoystickInfo &Info(const LuaJoystickInfo *self)
	{
		return Input::GetJoysticks()[size_t(self->index)];
	}

	// The axis of argument 2, or null when the index is out of range.
	Input::JoystickInfo::Axis *AxisArgument(lua_State *l, LuaJoystickInfo *self, int count)
	{
		NeedArguments(l, count);
		const uint32_t index = CheckIndex(l, 2);
		std::vector<Input::JoystickInfo::Axis> &axes = Info(self).axes;
		// The pointer leads into the joystick's own vector: setters write through it, and it must
		// not be kept beyond the call, as a reallocation would leave it dangling.
		return index < axes.size() ? &axes[index] : nullptr;
	}

	int l_button_state(lua_State *l, LuaJoystickInfo *self)
	{
		NeedArguments(l, 1);
		const uint32_t index = CheckIndex(l, 2);
		const std::vector<bool> &buttons = Info(self).buttons;
		lua_pushboolean(l, index < buttons.size() && buttons[index]);
		return 1;
	}

	int l_hat_state(lua_State *l, LuaJoystickInfo *self)
	{
		NeedArguments(l, 1);
		const uint32_t index = CheckIndex(l, 2);
		const std::vector<int32_t> &hats = Info(self).hats;
		lua_pushboolean(l, index < hats.size() && hats[index] != 0);
		return 1;
	}

	int l_axis_value(lua_State *l, LuaJoystickInfo *self)
	{
		const Input::JoystickInfo::Axis *axis = AxisArgument(l, self, 1);
		// A missing axis reads as 0 just like one whose value is 0; a script can tell them apart
		// by comparing the index with numAxes.
		lua_pushnumber(l, axis ? axis->value : 0.0);
		return 1;
	}

	int l_axis_deadzone(lua_State *l, LuaJoystickInfo *self)
	{
		const Input::JoystickInfo::Axis *axis = AxisArgument(l, self, 1);
		lua_pushnumber(l, axis ? axis->deadzone : 0.0);
		return 1;
	}

	int l_set_axis_deadzone(lua_State *l, LuaJoystickInfo *self)
	{
		Input::JoystickInfo::Axis *axis = AxisArgument(l, self, 2);
		// Read before the axis is tested, so a value that is not a number raises an error even
		// when the index is out of range.
		const float value = float(luaL_checknumber(l, 3));
		if (axis)
			axis->deadzone = value;
		lua_pushboolean(l, axis != nullptr);
		return 1;
	}

	int l_axis_curve(lua_State *l, LuaJoystickInfo *self)
	{
		const Input::JoystickInfo::Axis *axis = AxisArgument(l, self, 1);
		lua_pushnumber(l, axis ? axis->curve : 0.0);
		return 1;
	}

	int l_set_axis_curve(lua_State *l, LuaJoystickInfo *self)
	{
		Input::JoystickInfo::Axis *axis = AxisArgument(l, self, 2);
		const float value = float(luaL_checknumber(l, 3));
		if (axis)
			axis->curve = value;
		lua_pushboolean(l, axis != nullptr);
		return 1;
	}

	int l_axis_zero_to_one(lua_State *l, LuaJoystickInfo *self)
	{
		const Input::JoystickInfo::Axis *axis = AxisArgument(l, self, 1);
		lua_pushboolean(l, axis && axis->halfAxisMode);
		return 1;
	}

	int l_set_axis_zero_to_one(lua_State *l, LuaJoystickInfo *self)
	{
		Input::JoystickInfo::Axis *axis = AxisArgument(l, self, 2);
		// lua_toboolean takes any type: nil and false switch the mode off, everything else
		// switches it on, including the number 0.
		if (axis)
			axis->halfAxisMode = lua_toboolean(l, 3);
		lua_pushboolean(l, axis != nullptr);
		return 1;
	}

} // namespace

std::string LuaJoystickInfo::GetName() const
{
	return Info(this).name;
}

int LuaJoystickInfo::GetNumButtons() const
{
	return int(Info(this).buttons.size());
}

int LuaJoystickInfo::GetNumHats() const
{
	return int(Info(this).hats.size());
}

int LuaJoystickInfo::GetNumAxes() const
{
	return int(Info(this).axes.size());
}

void LuaJoystickInfo::AddMembers(LuaMetaType &metaType)
{
	metaType.AddProperty("name", &LuaJoystickInfo::GetName)
		.AddProperty("numButtons", &LuaJoystickInfo::GetNumButtons)
		.AddProperty("numHats", &LuaJoystickInfo::GetNumHats)
		.AddProperty("numAxes", &LuaJoystickInfo::GetNumAxes)
		.AddFunction<LuaJoystickInfo>("GetButtonState", &l_button_state)
		.AddFunction<LuaJoystickInfo>("GetHatState", &l_hat_state)
		.AddFunction<LuaJoystickInfo>("GetAxisValue", &l_axis_value)
		.AddFunction<LuaJoystickInfo>("GetAxisDeadzone", &l_axis_deadzone)
		.AddFunction<LuaJoystickInfo>("SetAxisDeadzone", &l_set_axis_deadzone)
		.AddFunction<LuaJoystickInfo>("GetAxisCurve", &l_axis_curve)
		.AddFunction<LuaJoystickInfo>("SetAxisCurve", &l_set_axis_curve)
		.AddFunction<LuaJoystickInfo>("GetAxisZeroToOne", &l_axis_zero_to_one)
		.AddFunction<LuaJoystickInfo>("SetAxisZeroToOne", &l_set_axis_zero_to_one);
}
