#include "lua/LuaEvent.h"

#include "core/Log.h"
#include "lua/LuaImport.h"
#include "lua/LuaUtils.h"

namespace {

	// The queue's "_Emit" and "_Clear" as they were when the queue was loaded. Any script can
	// assign the fields of the module table; the engine calls what the module itself put there.
	LuaRef s_emit;
	LuaRef s_clear;

	void CallQueueFunction(const LuaRef &function)
	{
		auto lock = Lua::LockState();
		if (!LuaEvent::GetEventQueue().IsValid() || !function.IsValid())
			return;
		lua_State *l = function.GetLua();
		function.PushCopyToStack();
		if (lua_isfunction(l, -1))
			kx_lua_protected_call(l, 0, 0);
		else
			lua_pop(l, 1);
	}

} // namespace

LuaRef LuaEvent::EntryPoint(const LuaRef &queue, const char *field)
{
	if (!queue.IsValid())
		return LuaRef();
	lua_State *l = queue.GetLua();
	queue.PushCopyToStack();
	LuaRef function;
	if (lua_istable(l, -1)) {
		lua_pushstring(l, field);
		lua_rawget(l, -2);
		if (lua_isfunction(l, -1))
			function = LuaRef(l, -1);
		lua_pop(l, 1);
	}
	lua_pop(l, 1);
	return function;
}

LuaRef &LuaEvent::GetEventQueue()
{
	static LuaRef queue;
	return queue;
}

void LuaEvent::Init()
{
	auto lock = Lua::LockState();
	lua_State *l = Lua::manager->GetLuaState();
	if (!kx_lua_import(l, "Event")) {
		Log::Error("Could not load lua Event queue implementation!");
		return;
	}
	GetEventQueue() = LuaRef(l, -1);
	lua_pop(l, 1);
	s_emit = EntryPoint(GetEventQueue(), "_Emit");
	s_clear = EntryPoint(GetEventQueue(), "_Clear");
}

void LuaEvent::Uninit()
{
	auto lock = Lua::LockState();
	s_emit.Unref();
	s_clear.Unref();
	GetEventQueue().Unref();
}

void LuaEvent::Emit()
{
	CallQueueFunction(s_emit);
}

void LuaEvent::Clear()
{
	CallQueueFunction(s_clear);
}
