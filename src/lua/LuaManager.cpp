/*
 * Owns the Lua state from creation to close, along with the jobs scheduled through it. A
 * process-wide flag, set once construction finishes and cleared after the state closes, lets
 * managers follow one another but not coexist.
 */
#include "lua/LuaManager.h"

#include "core/Log.h"
#include "lua/LuaDiagnostics.h"
#include "lua/LuaUtils.h"

#include <cstdlib>

LuaManager *Lua::manager = nullptr;

namespace {
	bool s_instantiated = false;
}

LuaManager::LuaManager(JobQueue *asyncQueue) :
	m_jobs(asyncQueue),
	m_luaState(nullptr)
{
	if (s_instantiated) {
		Log::Info("Can't instantiate more than one LuaManager");
		std::abort();
	}
	kx_lua_set_closing(false);
	m_luaState = luaL_newstate();
	kx_lua_open_standard_base(m_luaState);
	lua_atpanic(m_luaState, kx_lua_panic);

	lua_pushstring(m_luaState, "Lua 5.2");
	kx_lua_log_value(m_luaState, -1);
	lua_pop(m_luaState, 1);

	s_instantiated = true;
}

LuaManager::~LuaManager()
{
	lua_close(m_luaState);
	s_instantiated = false;
}

int64_t LuaManager::GetMemoryUsage() const
{
	const int64_t kb = lua_gc(m_luaState, LUA_GCCOUNT, 0);
	const int64_t bytes = lua_gc(m_luaState, LUA_GCCOUNTB, 0);
	// Lua reports whole kilobytes and the remaining bytes separately: 3 and 512 give 3 * 1024 +
	// 512 = 3584.
	return kb * 1024 + bytes;
}

void LuaManager::CollectGarbage()
{
	lua_gc(m_luaState, LUA_GCCOLLECT, 0);
	// What the collection found on a coroutine's allocations earlier, and kept for this thread.
	kx_lua_run_deferred_finalisers(m_luaState);
}

void LuaManager::ScheduleJob(Job *job)
{
	if (!job)
		return;
	m_jobs.Order(job);
}
