/*
 * Gives scripts an input frame they can fill with actions and axes and put on or take off the
 * input manager's stack. The stack knows a frame by the address of the embedded frame member, so
 * the wrapper has to stay in place while stacked, and its destructor takes the frame off before
 * that address goes. Once the manager is gone, stack calls raise a Lua error.
 */
#include "game/LuaInputFrame.h"

#include "core/Log.h"
#include "game/LuaInputAction.h"
#include "input/InputManager.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaObject.h"

LuaInputFrame::LuaInputFrame(const LuaInputFrame &other) :
	frame(other.frame.manager, other.frame.modal, other.frame.name)
{
	frame.actions = other.frame.actions;
	frame.axes = other.frame.axes;
}

LuaInputFrame::~LuaInputFrame()
{
	if (frame.manager && frame.manager->HasInputFrame(&frame)) {
		Log::Warning("LuaInput: InputFrame {} being removed from input stack in __gc callback.", frame.name);
		frame.manager->RemoveInputFrame(&frame);
	}
}

namespace {

	const char *FullName(lua_State *l)
	{
		return lua_tostring(l, lua_upvalueindex(1));
	}

	// The manager the frame was made for; it forgets its frames when it goes away first.
	Input::Manager &ManagerOf(lua_State *l, LuaInputFrame *self)
	{
		// luaL_error does not return, so the dereference below is reached only with a manager
		// present.
		if (!self->frame.manager)
			luaL_error(l, "%s: the frame's input manager is gone", FullName(l));
		return *self->frame.manager;
	}

	int l_frame_add_to_stack(lua_State *l, LuaInputFrame *self)
	{
		lua_pushboolean(l, ManagerOf(l, self).AddInputFrame(&self->frame));
		return 1;
	}

	int l_frame_remove_from_stack(lua_State *l, LuaInputFrame *self)
	{
		ManagerOf(l, self).RemoveInputFrame(&self->frame);
		return 0;
	}

	int l_frame_add_action(lua_State *l, LuaInputFrame *self)
	{
		// The count includes the frame at argument 1, so 2 means that one action was passed.
		if (lua_gettop(l) < 2)
			return luaL_error(l, "Invalid number of arguments for function %s", FullName(l));
		LuaInputAction *action = LuaObject<LuaInputAction>::CheckFromLua(2);
		// Only the id is passed on, so the frame does not depend on the Lua action handle.
		self->frame.AddAction(action->id);
		return 0;
	}

	int l_frame_add_axis(lua_State *l, LuaInputFrame *self)
	{
		if (lua_gettop(l) < 2)
			return luaL_error(l, "Invalid number of arguments for function %s", FullName(l));
		LuaInputAxis *axis = LuaObject<LuaInputAxis>::CheckFromLua(2);
		self->frame.AddAxis(axis->id);
		return 0;
	}

} // namespace

void LuaInputFrame::AddMembers(LuaMetaType &metaType)
{
	metaType.AddProperty("id", &LuaInputFrame::GetId)
		.AddFunction<LuaInputFrame>("AddToStack", &l_frame_add_to_stack)
		.AddFunction<LuaInputFrame>("RemoveFromStack", &l_frame_remove_from_stack)
		.AddFunction<LuaInputFrame>("AddAction", &l_frame_add_action)
		.AddFunction<LuaInputFrame>("AddAxis", &l_frame_add_axis);
}
