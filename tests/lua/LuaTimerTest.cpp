/*
 * Drives a LuaTimer from Lua scripts against a clock the tests set by hand, checking when
 * callbacks run, in what order and what stays pending. The fixture answers the game hooks from its
 * own fields, and scripts append "name@time" entries to the global table fired, which the tests
 * read back as one string.
 */
#include "support/LuaTestState.h"

#include "lua/LuaGameHooks.h"
#include "lua/LuaManager.h"
#include "lua/LuaTimer.h"

#include <gtest/gtest.h>

namespace {

	class LuaTimers : public ::testing::Test {
	protected:
		void SetUp() override
		{
			Lua::manager = &manager;
			Lua::timer = &timer;
			l = manager.GetLuaState();
			// The hooks capture this and read the fields at each call, so a test changes the game
			// state by assigning to running or now. TearDown has to clear them before the fixture
			// goes away.
			LuaGameHooks::Get().isRunning.Fill("test", [this] { return running; });
			LuaGameHooks::Get().getTime.Fill("test", [this] { return now; });
			LuaTimer::Register();
			// The closures look up now() when they run, so an entry holds the time of the tick,
			// not the due time, and the global may be set afterwards.
			ASSERT_EQ(LuaEval(l, "Timer = require 'Timer' fired = {} "
								 "function log(name) return function() fired[#fired + 1] = name .. '@' .. now() end end "
								 "return 1"),
				"1");
			lua_pushcfunction(l, [](lua_State *ls) {
				lua_pushnumber(ls, LuaGameHooks::Get().GameTime());
				return 1;
			});
			lua_setglobal(l, "now");
		}
		void TearDown() override
		{
			LuaGameHooks::Get().Clear();
			Lua::timer = nullptr;
			Lua::manager = nullptr;
		}

		void TickAt(double t)
		{
			now = t;
			timer.Tick();
		}
		std::string Fired() { return LuaEval(l, "return table.concat(fired, ' ')"); }

		// Declared before the timer, so it is destroyed after it.
		LuaManager manager { nullptr };
		LuaTimer timer;
		lua_State *l = nullptr;
		bool running = true;
		double now = 0.0;
	};

} // namespace

TEST_F(LuaTimers, OneShotTimersFireInGameTimeOrder)
{
	now = 100.0;
	// A time equal to now counts as past: 100 is refused at 100, while 100.001 is accepted.
	ExpectCases(l, {
					   { "Timer:CallAt(100, log('now'))", "error: Specified time is in the past" },
					   { "Timer:CallAt(130, log('late')) Timer:CallAt(100.001, log('soon')) "
						 "Timer:CallAt(120, log('first')) Timer:CallAt(120, log('second'))",
						   "" },
				   });
	TickAt(100.0);
	EXPECT_EQ(Fired(), "");
	TickAt(100.001);
	EXPECT_EQ(Fired(), "soon@100.001");
	TickAt(125.0);
	// Of two timers due at one moment, the one created later runs first.
	EXPECT_EQ(Fired(), "soon@100.001 second@125 first@125");
	EXPECT_EQ(timer.Pending(), 1u);
	TickAt(200.0);
	TickAt(300.0);
	EXPECT_EQ(Fired(), "soon@100.001 second@125 first@125 late@200");
	EXPECT_EQ(timer.Pending(), 0u);
}

// Due times stay on multiples of 10. The tick at 25 runs the call due at 20 and leaves 30 next,
// not 35; the tick at 47 runs once for both 30 and 40, leaving 50.
TEST_F(LuaTimers, RepeatingTimersKeepTheirPhase)
{
	ASSERT_EQ(LuaEval(l, "Timer:CallEvery(10, log('r')) return 1"), "1");
	for (double t : { 5.0, 10.0, 25.0, 47.0, 49.0 })
		TickAt(t);
	EXPECT_EQ(Fired(), "r@10 r@25 r@47");
	TickAt(50.0);
	EXPECT_EQ(Fired(), "r@10 r@25 r@47 r@50");
	// The timer table records the next due time.
	lua_getfield(l, LUA_REGISTRYINDEX, "KxTimerCallbacks");
	// A nil key makes lua_next start at the first entry, here the sole timer's.
	lua_pushnil(l);
	ASSERT_TRUE(lua_next(l, -2));
	lua_getfield(l, -1, "at");
	EXPECT_EQ(lua_tonumber(l, -1), 60.0);
	lua_settop(l, 0);
}

TEST_F(LuaTimers, RepeatingTimerEndsWhenItsCallbackReturnsTrue)
{
	ASSERT_EQ(LuaEval(l, "n = 0 Timer:CallEvery(1, function() n = n + 1 return n == 2 end) return 1"), "1");
	for (int t = 1; t <= 5; ++t)
		TickAt(t);
	EXPECT_EQ(LuaEval(l, "return n"), "2");
	EXPECT_EQ(timer.Pending(), 0u);
}

TEST_F(LuaTimers, ScriptErrorsAndGameEnd)
{
	ExpectCases(l, {
					   { "Timer:CallEvery(0, print)", "error: Specified interval must be greater than zero" },
					   { "Timer:CallEvery(-1, print)", "error: Specified interval must be greater than zero" },
					   { "Timer:CallAt('x', print)", "error: bad argument #1 to '?' (number expected, got string)" },
					   { "Timer:CallAt(5)", "error: bad argument #2 to '?' (function expected, got no value)" },
				   });
	running = false;
	ExpectCases(l, { { "Timer:CallAt(5, print)", "error: Game is not started" } });
	running = true;
	// A callback that ends the game takes the timers due with it along.
	lua_pushlightuserdata(l, &timer);
	// A lua_CFunction cannot capture, so the timer travels as upvalue 1.
	lua_pushcclosure(
		l, [](lua_State *ls) {
			static_cast<LuaTimer *>(lua_touserdata(ls, lua_upvalueindex(1)))->RemoveAll();
			return 0;
		},
		1);
	lua_setglobal(l, "endGame");
	ASSERT_EQ(LuaEval(l, "Timer:CallAt(1, log('a')) Timer:CallAt(1, endGame) Timer:CallEvery(1, log('b')) return 1"), "1");
	TickAt(3);
	// Due order b (created last), endGame, a: a never runs and b is not rescheduled.
	EXPECT_EQ(Fired(), "b@3");
	EXPECT_EQ(timer.Pending(), 0u);
	// Had b been rescheduled, it would be due at 4.
	TickAt(4);
	EXPECT_EQ(Fired(), "b@3");
}

// A time without order (NaN) used to pass the "in the past" test and sort before every waiting
// timer, which then never fired; infinities would wait for ever.
TEST_F(LuaTimers, TimesThatAreNotFiniteAreRefused)
{
	now = 10.0;
	ASSERT_EQ(LuaEval(l, "Timer:CallAt(20, log('waiting')) return 1"), "1");
	// Negative infinity gets the finite message, so that check precedes the one for the past. A
	// NaN interval fails the greater-than-zero check, which positive infinity passes.
	ExpectCases(l, {
					   { "Timer:CallAt(0/0, log('nan'))", "error: Specified time must be a finite number" },
					   { "Timer:CallAt(-(0/0), log('nan'))", "error: Specified time must be a finite number" },
					   { "Timer:CallAt(math.huge, log('never'))", "error: Specified time must be a finite number" },
					   { "Timer:CallAt(-math.huge, log('past'))", "error: Specified time must be a finite number" },
					   { "Timer:CallEvery(0/0, log('nan'))", "error: Specified interval must be greater than zero" },
					   { "Timer:CallEvery(math.huge, log('never'))", "error: Specified interval must be a finite number" },
				   });
	EXPECT_EQ(timer.Pending(), 1u);
	TickAt(25.0);
	EXPECT_EQ(Fired(), "waiting@25");
	EXPECT_EQ(timer.Pending(), 0u);
}
