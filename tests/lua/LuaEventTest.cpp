#include "filesystem/FileSystem.h"
#include "lua/LuaEvent.h"
#include "lua/LuaObject.h"
#include "support/LogCapture.h"

#include "support/LuaTestState.h"

#include <gtest/gtest.h>

namespace {

	class EventShip : public DeleteEmitter {};

	// The game's own data folder, where the Event module lives.
	class LuaEvents : public ::testing::Test {
	protected:
		void SetUp() override
		{
			FileSystem::gameDataFiles.AppendSource(&data);
			Lua::manager = &manager;
			l = manager.GetLuaState();
			LuaObjectBase::CreateClass("EventShip", nullptr, nullptr, nullptr, nullptr);
		}
		void TearDown() override
		{
			LuaEvent::Uninit();
			Lua::manager = nullptr;
			FileSystem::gameDataFiles.RemoveSource(&data);
		}

		FileSystem::FileSourceFS data { KX_SOURCE_DIR "/data", true };
		LuaManager manager { nullptr };
		lua_State *l = nullptr;
	};

} // namespace

template <>
const char *LuaObject<EventShip>::s_type = "EventShip";

TEST_F(LuaEvents, QueuedEventsReachTheirHandlersInOrder)
{
	LuaEvent::Init();
	ASSERT_TRUE(LuaEvent::GetEventQueue().IsValid());
	ASSERT_EQ(LuaEval(l, R"(
		local Event = require 'Event'
		heard = {}
		local function record(...)
			local parts = {}
			for i = 1, select('#', ...) do parts[i] = tostring((select(i, ...))) end
			heard[#heard + 1] = table.concat(parts, ',')
		end
		Event.Register('onA', function(...) record('A', ...) end)
		Event.Register('onB', function(...) record('B', ...) end)
		return 1)"),
		"1");
	EventShip ship;
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onA", 7, "text", 2.5);
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onB");
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onA", &ship, static_cast<EventShip *>(nullptr), "reason");
	const char name[] = "onBogus";
	LuaEvent::Queue(LuaEvent::GetEventQueue(), std::string_view(name, 3), "cut"); // "onB" by its length
	EXPECT_EQ(lua_gettop(l), 0);
	EXPECT_EQ(LuaEval(l, "local q = require 'Event' return #q, q[3].name, q[3][2], q[3][3], q[4].name"),
		"4 onA reason nil onB");
	EXPECT_EQ(LuaEval(l, "return #heard"), "0");
	LuaEvent::Emit();
	EXPECT_EQ(LuaEval(l, "return heard[1], heard[2], heard[3]:find('A,userdata [EventShip]', 1, true) == 1, heard[3]:match(',reason$') ~= nil, heard[4]"),
		"A,7,text,2.5 B true true B,cut");
	EXPECT_EQ(LuaEval(l, "return #require 'Event'"), "0");
}

TEST_F(LuaEvents, ClearDropsWithoutDelivering)
{
	LuaEvent::Init();
	ASSERT_EQ(LuaEval(l, "n = 0 require('Event').Register('onA', function() n = n + 1 end) return 1"), "1");
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onA");
	LuaEvent::Clear();
	LuaEvent::Emit();
	EXPECT_EQ(LuaEval(l, "return n, #require 'Event'"), "0 0");
}

TEST_F(LuaEvents, NoQueueMeansNoDelivery)
{
	LuaEvent::Emit(); // before Init
	LuaEvent::Clear();
	FileSystem::gameDataFiles.RemoveSource(&data);
	TestSupport::LogCapture log;
	LuaEvent::Init();
	EXPECT_FALSE(LuaEvent::GetEventQueue().IsValid());
	EXPECT_EQ(log.Count("Could not load lua Event queue implementation!"), 1);
	LuaEvent::Emit();
	FileSystem::gameDataFiles.AppendSource(&data);
	LuaEvent::Init();
	LuaEvent::Uninit();
	EXPECT_FALSE(LuaEvent::GetEventQueue().IsValid());
	LuaEvent::Emit(); // after Uninit
	EXPECT_EQ(lua_gettop(l), 0);
}
