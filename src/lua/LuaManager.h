#pragma once
// The owner of the program's single Lua state. Every binding reaches the state through
// Lua::manager, which the Lua start-up sets and its shut-down clears.

#include "core/JobSet.h"

#include <cstdint>
#include <mutex>

struct lua_State;
class Job;
class JobQueue;

class LuaManager {
public:
	// Opens the sandboxed state; a second instance in the process is a fault that aborts.
	explicit LuaManager(JobQueue *asyncQueue);
	~LuaManager(); // closes the state, then cancels the jobs still pending
	LuaManager(const LuaManager &) = delete;
	LuaManager &operator=(const LuaManager &) = delete;

	lua_State *GetLuaState() const { return m_luaState; }
	// The state belongs to one thread at a time. Code that enters it from a worker thread (names
	// asked for during galaxy generation) holds this lock for the whole call, and the main thread
	// holds it while such work may run; it is recursive, so nested entries on one thread are fine.
	std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock<std::recursive_mutex>(m_lock); }
	// The Lua heap in bytes.
	int64_t GetMemoryUsage() const;
	void CollectGarbage();
	// Queues job (ignored when null) on the background queue; it is cancelled with the manager.
	void ScheduleJob(Job *job);

private:
	// Declared first so that it is destroyed last, after the state.
	JobSet m_jobs;
	std::recursive_mutex m_lock;
	lua_State *m_luaState;
};

namespace Lua {
	extern LuaManager *manager;
	// The manager's lock (none without a manager). The main thread's own entries into the state
	// (events, timers, the console) take it, since generation workers may be inside the state.
	inline std::unique_lock<std::recursive_mutex> LockState()
	{
		return manager ? manager->Lock() : std::unique_lock<std::recursive_mutex>();
	}
} // namespace Lua
