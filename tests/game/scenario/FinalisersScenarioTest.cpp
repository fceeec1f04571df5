// Scripts' finalisers, which Lua runs at any allocation, inside the game's own work: one run while
// the event queue is delivered queues an engine event through a binding (and a script event); one
// run as the game ends sets a timer. Typed as console lines, as a player or a mod would. Events
// queued so wait for the next delivery, and a timer set while the game ends goes with it.

#include "ScenarioPlay.h"

#include "game/GameLoop.h"
#include "game/Kx.h"
#include "game/KxApp.h"
#include "lua/LuaTimer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using Scenario::Play;

namespace {
	bool InMenu()
	{
		return !Kx::game && Kx::app && dynamic_cast<MainMenu *>(Kx::app->GetActiveLifecycle());
	}

	// Ten rounds of: a finaliser that switches to the world view (the engine queues
	// "onViewChanged"; odd rounds) or queues a script event (even rounds), a switch of the view
	// queued before the delivery, and the game queue's delivery as the engine makes it. The collector is stopped
	// while a round is set up and restarted right before the delivery, whose first allocation
	// then runs a whole collection and the finaliser, after the delivery took what was queued.
	constexpr const char *kDuringDelivery = R"(
		viewsHeard, recordsHeard, rounds = 0, {}, 10
		Event.Register('onViewChanged', function(new, old)
			if new == 'WorldView' and old == 'WorldView' then viewsHeard = viewsHeard + 1 end
		end)
		Event.Register('onScenarioRecord', function(r) recordsHeard[#recordsHeard + 1] = r end)
		local function deep(n) if n > 0 then deep(n - 1) end end
		collectgarbage('setstepmul', 1000000000)
		for r = 1, rounds do
			collectgarbage()
			collectgarbage('stop')
			setmetatable({}, {__gc = function()
				if r % 2 == 1 then Game.SetView('WorldView') else Event.Queue('onScenarioRecord', r) end
			end})
			Game.SetView('WorldView')
			deep(10)
			collectgarbage('restart')
			Event._Emit()
		end
		collectgarbage('setstepmul', 200)
		return 'delivered')";

	// The game's end: a handler of its end events and finalisers (each arms the next while a
	// player exists) set timers whose callbacks read the player of the game that set them. The
	// count of timers set once the end was delivered, and the latest time one is due.
	constexpr const char *kAtTheEnd = R"(
		armed, ended, late, lastAt = true, false, 0, 0
		local function timer()
			local s = Game.player
			local at = Game.time + 1
			Timer:CallAt(at, function() return s:GetLabel() end)
			if at > lastAt then lastAt = at end
			if ended then late = late + 1 end
		end
		Event.Register('onGameEnd', function() ended = true timer() end)
		function tm()
			setmetatable({}, {__gc = function()
				pcall(function() if armed and Game.player and Game.player:exists() then timer() end end)
				if armed and Game.player then tm() end
			end})
		end
		tm() tm()
		return 'armed')";
} // namespace

TEST(ScenarioChild, DISABLED_FinalisersQueueEventsAndSetTimersAsTheGameEnds)
{
	Play play("FinalisersQueueEventsAndSetTimersAsTheGameEnds");
	play.NewGameFromMenu();
	play.Do("finalisers queue events while the queue is delivered", [&] {
		const std::string ran = play.Lua(kDuringDelivery);
		play.Check(ran == "delivered", "the rounds ran: " + ran);
	});
	// The records the finalisers queued during the last round come with the engine's next
	// delivery.
	play.Frames(3);
	play.Do("every event was delivered once, in order", [&] {
		play.Check(play.Lua("viewsHeard") == "15", "each view switch, before and during a delivery, was heard once: " + play.Lua("viewsHeard"));
		play.Check(play.Lua("table.concat(recordsHeard, ' ')") == "2 4 6 8 10",
			"the script's records came in order: " + play.Lua("table.concat(recordsHeard, ' ')"));
		play.Check(play.Lua("#Event") == "0", "nothing waits in the queue: " + play.Lua("#Event"));
	});

	auto lastAt = std::make_shared<std::string>();
	play.Do("timers armed for the game's end", [&] {
		play.Check(play.Lua(kAtTheEnd) == "armed", "the finalisers are armed");
		play.Lua("Game.EndGame()");
	});
	play.Step("back in the main menu", InMenu);
	play.Do("the ended game's timers went with it", [&] {
		// The console keeps the ended game's environment until the next game starts.
		play.Lua("armed = false");
		play.Check(play.Lua("ended") == "true", "the game's end was delivered");
		play.Check(std::stoi(play.Lua("late")) > 0, "finalisers set timers once the end was delivered: " + play.Lua("late"));
		play.Check(Kx::luaTimer && Kx::luaTimer->Pending() == 0,
			"no timer waits for the next game: " + std::to_string(Kx::luaTimer ? Kx::luaTimer->Pending() : 0));
		*lastAt = play.Lua("string.format('%.3f', lastAt)");
		play.Check(play.Lua("Timer:CallAt(1e12, function() end)").find("Game is not started") != std::string::npos,
			"no timer is set between games");
	});
	play.NewGameFromMenu();
	play.Do("the new game runs fast", [&] { play.Check(play.Lua("Game.SetTimeAcceleration('100x') return 'ok'") == "ok", "time runs fast"); });
	play.Step(
		"the new game's clock passes the old timers' times", [&] { return std::stod(play.Lua("Game.time")) > std::stod(*lastAt) + 1; }, {},
		1200);
	// A timer of the old game would have fired by now and ended the program: its callback reads
	// the old game's player.
	play.Frames(3);
	play.Do("the new game goes on", [&] { play.Check(Kx::game && Kx::player, "the new game runs"); });
	play.Run();
}

TEST(Scenario, FinalisersQueueEventsAndSetTimersAsTheGameEnds)
{
	Scenario::RunScenario("FinalisersQueueEventsAndSetTimersAsTheGameEnds");
}
