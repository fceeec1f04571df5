// The planner's window on the system map draws whatever the planner holds. A script may put any
// number in it (the view's "starttime" takes math.huge): a burn past what a duration shows, or at
// a time that is not finite, is said so in the window, the map and its orbits are drawn on, and
// the player's manoeuvre time is the latest whole second a 32-bit integer holds. Before, the
// window's duration raised in the map's draw handler, which ends the game.

#include "ScenarioPlay.h"

#include "core/KeplerOrbit.h"
#include "game/Kx.h"
#include "ship/Player.h"
#include "views/View.h"
#include "world/Frame.h"

#include <gtest/gtest.h>

#include <string>

using Scenario::Play;

namespace {
	// The planner through the map's script object, as the window and the console reach it.
	std::string Planner(Play &play, const std::string &chunk)
	{
		return play.Lua("local view = Game.systemView " + chunk);
	}

	std::string ViewName() { return Kx::currentView ? Kx::currentView->GetName() : ""; }
} // namespace

TEST(ScenarioChild, DISABLED_PlannerWindowDrawsAnyStartTime)
{
	Play play("PlannerWindowDrawsAnyStartTime");
	const std::string shown = "require('kxgui.views.planner').burnText";
	play.SetDiagnosis([&] { return Scenario::OrbitDiagnosis(play) + ", view " + ViewName() + ", window: " + play.Lua(shown); });
	play.NewGameFromMenu();
	play.Key(SDL_SCANCODE_F5);
	play.Step("out of the station", [] { return Kx::player->GetFlightState() == ShipFlightState::FLYING; });
	// A burn is planned on an orbit (the station's own frame has none): the autopilot (the way
	// there is not under test) takes the ship onto a high orbit of Quay.
	Scenario::OntoBoundOrbit(play, "Quay");
	play.Key(SDL_SCANCODE_F3);
	play.Step("the planner's window on the system map", [&] { return ViewName() == "SystemView" && play.Lua(shown) == "Burn: now"; });

	// What a script puts in, the window's line (a Lua pattern) and the manoeuvre time (a Lua
	// expression).
	struct Case {
		const char *put;
		const char *window;
		const char *time;
	};
	static const Case cases[] = {
		// As the window's own buttons plan it: the start time in whole seconds of game time.
		{ "600", "^Burn: in %d+m", "math.floor(Game.systemView:TransferPlannerGet('starttime'))" },
		// No orbit to burn on at an endless time (the planner's place is not a number): no burn.
		{ "math.huge", "^Burn: never$", "0" },
		{ "1e300", "^Burn: in 1%.653e%+294w$", "2147483647" },
		{ "3e9", "^Burn: in 4960w$", "2147483647" }, // past 2^31 seconds
		{ "0/0", "^Burn: now$", "0" },
		{ "-math.huge", "^Burn: now$", "0" },
	};
	for (const Case &c : cases) {
		const std::string put = c.put;
		play.Do("a burn 10 m/s prograde at now + " + put, [&play, put] {
			const std::string held = Planner(play,
				"local p = require('kxgui.views.planner') p.Reset(view) view:TransferPlannerAdd('prograde', 10) "
				"view:TransferPlannerAdd('starttime', " +
					put + ") return view:TransferPlannerGet('starttime')");
			play.Check(held.rfind("error", 0) != 0, "the planner takes " + put + ": " + held);
		});
		// Drawn a few times over, the planned orbit with it while the ship flies.
		play.Frames(10);
		play.Do("the window with " + put, [&play, c, shown] {
			const std::string line = play.Lua(shown);
			play.Check(play.Lua("return (" + shown + " or ''):match('" + c.window + "') ~= nil") == "true",
				std::string("the window says ") + c.window + ": " + line);
			play.Check(play.Lua(std::string("Game.player:GetManeuverTime() == ") + c.time) == "true",
				std::string("the manoeuvre time is ") + c.time + ": " + play.Lua("Game.player:GetManeuverTime()"));
			play.Check(ViewName() == "SystemView", "the system map is still shown: " + ViewName());
		});
	}
	// The planner's own buttons go on from there.
	play.ClickButton("planner", "kxgui.views.planner", "reset");
	play.Step("the plan reset", [&] { return Planner(play, "return view:TransferPlannerGet('starttime')") == "0"; });
	play.Run({ "ScrWidth=800", "ScrHeight=600" });
}

TEST(Scenario, PlannerWindowDrawsAnyStartTime)
{
	Scenario::RunScenario("PlannerWindowDrawsAnyStartTime");
}
