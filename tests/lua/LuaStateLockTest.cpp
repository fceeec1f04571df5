// The main thread's own entries into the Lua state hold the manager's lock, so a worker that
// wants the state (a name asked for during generation) waits until the event handlers are done.

#include "filesystem/FileSystem.h"
#include "lua/LuaEvent.h"
#include "lua/LuaManager.h"

#include "support/LuaTestState.h"

#include <atomic>
#include <thread>

namespace {
	std::atomic<bool> trying { false }, acquired { false }, acquiredDuringHandler { false };
	std::thread worker;

	// An event handler that starts a worker wanting the state and gives it every chance to get in.
	int l_start_worker(lua_State *)
	{
		worker = std::thread([] {
			trying = true;
			auto lock = Lua::manager->Lock();
			acquired = true;
		});
		while (!trying)
			std::this_thread::yield();
		for (int i = 0; i < 2000 && !acquired; ++i)
			std::this_thread::yield();
		acquiredDuringHandler = acquired.load();
		return 0;
	}
} // namespace

TEST(LuaStateLock, WorkersWaitForTheEventHandlers)
{
	// The flags outlive the test: a repeated run starts them afresh.
	trying = false;
	acquired = false;
	acquiredDuringHandler = false;
	FileSystem::FileSourceFS data { KX_SOURCE_DIR "/data", true };
	FileSystem::gameDataFiles.AppendSource(&data);
	LuaManager manager { nullptr };
	Lua::manager = &manager;
	lua_State *l = manager.GetLuaState();
	LuaEvent::Init();
	ASSERT_TRUE(LuaEvent::GetEventQueue().IsValid());
	lua_register(l, "startWorker", l_start_worker);
	ASSERT_EQ(LuaEval(l, "require('Event').Register('onWork', function() startWorker() end) return 1"), "1");

	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onWork");
	LuaEvent::Emit();
	ASSERT_TRUE(worker.joinable());
	worker.join();
	EXPECT_TRUE(acquired);
	EXPECT_FALSE(acquiredDuringHandler);

	LuaEvent::Uninit();
	Lua::manager = nullptr;
	FileSystem::gameDataFiles.RemoveSource(&data);
}
