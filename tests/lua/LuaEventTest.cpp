#include "filesystem/FileSystem.h"
#include "lua/LuaEvent.h"
#include "lua/LuaObject.h"
#include "support/LogCapture.h"

#include "support/LuaTestState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

namespace {

	// What a binding does when the engine has something to tell: queue a record on the game's
	// queue from C++.
	int l_engine_queue(lua_State *l)
	{
		LuaEvent::Queue(LuaEvent::GetEventQueue(), "onR", std::string(luaL_checkstring(l, 1)));
		return 0;
	}

	// Twenty rounds, in each of which a finaliser queues a record "f<round>" (through the module,
	// or "by engine" through the engine's queueing) at the first allocation of an operation on
	// the queue: a delivery ("emit") or clear ("clear") of the records queued before it, one
	// numbered record "n<round>" each, or the queueing of that record ("queue"). The collector
	// is stopped while a round is set up and restarted right before the operation, so that its
	// first step comes at the operation's first allocation; that step runs a whole cycle (no
	// limit on its work), and with it the finaliser. Each round gives what its delivery handed
	// out and what waits in the queue after it ("delivered/waiting"); a last delivery follows.
	const char *const kTrial = R"(
		local Event = require 'Event'
		function trial(which, phase, by)
			local q = which == 'game' and Event or Event.New()
			local heard = {}
			local function hear(tag) heard[#heard + 1] = tag end
			q.Register('onR', hear)
			local function push(tag)
				if by == 'engine' then engineQueue(tag) else q.Queue('onR', tag) end
			end
			local function round(what)
				local waiting = {}
				for i = 1, #q do waiting[i] = q[i] and q[i][1] or 'nil' end
				what[#what + 1] = table.concat(heard, ' ') .. '/' .. table.concat(waiting, ' ')
				heard = {}
			end
			-- The calls of an operation reuse the call records and stack that this makes, so
			-- that the first thing it allocates is its own.
			local function deep(n) if n > 0 then deep(n - 1) end end
			local rounds = {}
			collectgarbage('setstepmul', 1000000000)
			for r = 1, 20 do
				local tag = 'n' .. r
				collectgarbage()
				collectgarbage('stop')
				if phase ~= 'queue' then push(tag) end
				setmetatable({}, {__gc = function() push('f' .. r) end})
				deep(10)
				collectgarbage('restart')
				if phase == 'queue' then
					push(tag)
				elseif phase == 'emit' then
					q._Emit()
				else
					q._Clear()
				end
				round(rounds)
			end
			collectgarbage('setstepmul', 200)
			q._Emit()
			round(rounds)
			q.Deregister('onR', hear)
			return table.concat(rounds, ' | ')
		end
		return 1)";

	// What a trial gives when every record queued while a delivery, clear or queueing runs waits
	// for the next delivery, in order.
	std::string Expected(const std::string &phase)
	{
		std::string out, queued;
		for (int r = 1; r <= 20; ++r) {
			const std::string n = "n" + std::to_string(r), f = "f" + std::to_string(r);
			if (phase == "emit")
				out += (r > 1 ? "f" + std::to_string(r - 1) + " " : "") + n + "/" + f;
			else if (phase == "clear")
				out += "/" + f;
			else
				out += "/" + (queued += (r > 1 ? " " : "") + f + " " + n);
			out += " | ";
		}
		return out + (phase == "queue" ? queued : "f20") + "/";
	}

	struct TrialCase {
		const char *queue, *phase, *by;
	};

	void PrintTo(const TrialCase &c, std::ostream *out)
	{
		*out << c.queue << " queue, " << c.phase << ", records by " << c.by;
	}

	class LuaEventsWithFinalisers : public LuaEvents, public ::testing::WithParamInterface<TrialCase> {};

	std::string TrialName(const ::testing::TestParamInfo<TrialCase> &info)
	{
		return std::string(info.param.queue) + "_" + info.param.phase + "_by_" + info.param.by;
	}

} // namespace

// Any allocation can run a finaliser, and a finaliser may queue an event (through the module or
// a binding that has the engine queue one). A delivery hands out the records queued before it;
// whatever is queued while it runs, or while another record is being queued, waits in order for
// the next, none lost and no gap left in the queue the engine appends to.
TEST_P(LuaEventsWithFinalisers, KeepRecordsInOrderForTheNextDelivery)
{
	LuaEvent::Init();
	lua_register(l, "engineQueue", l_engine_queue);
	ASSERT_EQ(LuaEval(l, kTrial), "1");
	const TrialCase &c = GetParam();
	EXPECT_EQ(LuaEval(l, std::string("return trial('") + c.queue + "', '" + c.phase + "', '" + c.by + "')"), Expected(c.phase));
}

INSTANTIATE_TEST_SUITE_P(Queues, LuaEventsWithFinalisers,
	::testing::Values(TrialCase { "game", "emit", "script" }, TrialCase { "game", "emit", "engine" },
		TrialCase { "game", "clear", "script" }, TrialCase { "game", "queue", "script" },
		TrialCase { "game", "queue", "engine" }, TrialCase { "new", "emit", "script" },
		TrialCase { "new", "clear", "script" }),
	TrialName);
