#include "lua/LuaEvent.h"

#include "core/Log.h"
#include "lua/LuaImport.h"
#include "lua/LuaUtils.h"

namespace {

	void CallQueueFunction(const char *field)
	{
		auto lock = Lua::LockState();
		LuaRef &queue = LuaEvent::GetEventQueue();
		if (!queue.IsValid())
			return;
		lua_State *l = queue.GetLua();
		queue.PushCopyToStack();
		lua_getfield(l, -1, field);
		if (lua_isfunction(l, -1)) {
			lua_remove(l, -2);
			kx_lua_protected_call(l, 0, 0);
		} else {
			lua_pop(l, 2);
		}
	}

} // namespace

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
}

void LuaEvent::Uninit()
{
	auto lock = Lua::LockState();
	GetEventQueue().Unref();
}

void LuaEvent::Emit()
{
	CallQueueFunction("_Emit");
}

void LuaEvent::Clear()
{
	CallQueueFunction("_Clear");
}
