#pragma once
// Engine code tells scripts about game events without calling into them at the moment the event
// happens: it appends a record {name = event, [1..n] = arguments} to a queue that lives in Lua
// (the script module "Event"), and the game loop later asks the queue to deliver ("_Emit") or to
// drop ("_Clear") what it holds. Other queues made by that module (Event.New) have the same shape
// and take records through Queue the same way.

#include "lua/LuaManager.h"
#include "lua/LuaRef.h"
#include "lua/LuaTable.h"

#include <string_view>

class LuaEvent {
public:
	// Imports "Event" and keeps it as the game's queue; a failure is logged and leaves no queue.
	static void Init();
	static void Uninit();
	static LuaRef &GetEventQueue();

	// Appends a record to queue; the arguments cross with the push conventions (a null object is
	// nil, so the arguments after it move down one key). Stack unchanged. The name is taken by
	// pointer and length in one value: a separate length parameter would swallow a first numeric
	// argument.
	template <typename... Args>
	static void Queue(const LuaRef &queue, std::string_view name, const Args &...args);

	// Calls the game queue's "_Emit" ("_Clear"), as the module set it when it was loaded (what a
	// script assigns to those fields later is never called); nothing without a queue or such a
	// function.
	static void Emit();
	static void Clear();

	// The function queue[field] holds now (raw read), to be kept and called later in place of a
	// lookup by name at each call; empty when it is no function.
	static LuaRef EntryPoint(const LuaRef &queue, const char *field);
};

template <typename... Args>
void LuaEvent::Queue(const LuaRef &queue, std::string_view name, const Args &...args)
{
	auto lock = Lua::LockState();
	lua_State *l = Lua::manager->GetLuaState();
	luaL_checkstack(l, 4 + int(sizeof...(Args)), "queueing an event");
	ScopedTable record(l);
	lua_pushliteral(l, "name");
	lua_pushlstring(l, name.data(), name.size());
	lua_settable(l, record.GetIndex());
	(record.PushBack(args), ...);
	queue.PushCopyToStack();
	ScopedTable target(l, -1);
	// Raw: a metamethod a script gave the queue table would run here, in engine code that no
	// protected call surrounds.
	if (!lua_istable(l, target.GetIndex())) {
		lua_pop(l, 1);
		return;
	}
	// Making the record and pushing its arguments may run a finaliser that queues an event too;
	// between reading the length and storing at it nothing makes an object, so no collection
	// step (and no finaliser) runs there, and a record queued meanwhile goes before this one.
	lua_pushvalue(l, record.GetIndex());
	lua_rawseti(l, target.GetIndex(), int(lua_rawlen(l, target.GetIndex())) + 1);
}
