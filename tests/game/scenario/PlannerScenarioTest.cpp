// The transfer planner as a pilot meets it: on the system map (F3) the planner's window moves the
// burn's start time, its prograde, normal and radial parts and the size of their steps by clicks,
// the map draws the planned orbit beside the ship's own, and "Reset" takes it away again; a plan
// does not outlive its game.

#include "ScenarioPlay.h"
#include "ScenarioSystemMap.h"

#include "core/KeplerOrbit.h"
#include "game/Game.h"
#include "game/Kx.h"
#include "galaxy/systemmap/SystemMapViewport.h"
#include "ship/Player.h"
#include "views/SystemView.h"
#include "world/Frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using Scenario::Image;
using Scenario::MapAtRest;
using Scenario::OwnOrbitPixels;
using Scenario::PlannedPixels;
using Scenario::PlannerWindow;
using Scenario::Play;
using Scenario::WheelIn;

namespace {
	// The planner's reading of one key, through the script as the window shows it.
	double Reading(Play &play, const std::string &key)
	{
		return std::atof(play.Lua("Game.systemView:TransferPlannerGet('" + key + "')").c_str());
	}
} // namespace

TEST(ScenarioChild, DISABLED_PlannerWindowPlansABurn)
{
	Play play("PlannerWindowPlansABurn");
	auto before = std::make_shared<Image>();
	auto planned = std::make_shared<Image>();
	play.NewGameFromMenu();
	play.Key(SDL_SCANCODE_F5);
	play.Step("out of the station", [] { return Kx::player->GetFlightState() == ShipFlightState::FLYING; });
	play.SetDiagnosis([&] {
		return Scenario::OrbitDiagnosis(play) + ", view " + (Kx::currentView ? Kx::currentView->GetName() : "") +
			", planner " + play.Lua("local v = Game.systemView return v and string.format('%g %g %g %g', v:TransferPlannerGet('prograde'), "
									"v:TransferPlannerGet('normal'), v:TransferPlannerGet('radial'), v:TransferPlannerGet('starttime'))");
	});
	// The station's own frame makes no orbit: the autopilot (the way there is not under test)
	// takes the ship onto a high orbit of Quay.
	Scenario::OntoBoundOrbit(play, "Quay");
	play.Key(SDL_SCANCODE_F3);
	play.Step("the system map, at rest", [] { return MapAtRest(); });
	play.ClickButton("planner", "kxgui.views.planner", "ship");
	play.Step("the map on the ship, at rest", [] {
		return MapAtRest() && Scenario::SystemMap()->GetViewport()->GetViewedObject().base == Projectable::PLAYER;
	});
	WheelIn(play, 52);
	play.Step("zoomed in, at rest", [] { return MapAtRest(); });
	play.Do("the ship's orbit, nothing planned", [&] {
		*before = play.Shot("01-orbit");
		const Scenario::Rect window = PlannerWindow();
		play.Check(window.x1 > window.x0, "the planner's window is drawn");
		const int own = OwnOrbitPixels(*before, window), planned = PlannedPixels(*before, window);
		play.Check(play.Checked("own orbit pixels", own) > 300, "the ship's orbit is drawn: " + std::to_string(own) + " pixels");
		// The labels of Quay and its station are in the planned orbit's orange (some 50 pixels).
		play.Check(play.Checked("planned pixels before", planned) < 100, "nothing planned yet: " + std::to_string(planned) + " pixels");
		play.Check(Reading(play, "factor") == 10, "the steps start at their own size");
	});

	// Steps five times larger, twice: 250 m/s and 25 minutes a click.
	play.ClickButton("planner", "kxgui.views.planner", "factor+");
	play.ClickButton("planner", "kxgui.views.planner", "factor+");
	play.Step("the steps 25 times larger", [&] { return Reading(play, "factor") == 250; });
	auto now = std::make_shared<double>();
	play.Do("the game's time", [&] { *now = Kx::game->time; });
	play.ClickButton("planner", "kxgui.views.planner", "time+");
	play.Step("the burn 25 minutes ahead", [&] { return Reading(play, "starttime") > *now + 1400; });
	play.ClickButton("planner", "kxgui.views.planner", "prograde+");
	play.Step("250 m/s prograde", [&] { return Reading(play, "prograde") == 250; });
	play.Frames(3);
	play.Do("the planned orbit", [&] {
		*planned = play.Shot("02-planned");
		const Scenario::Rect window = PlannerWindow();
		const int count = PlannedPixels(*planned, window);
		play.Check(play.Checked("planned orbit pixels", count) > 300, "the planned orbit is drawn: " + std::to_string(count) + " pixels");
		play.Check(play.Checked("own orbit pixels beside", OwnOrbitPixels(*planned, window)) > 300, "beside the ship's own");
		play.Check(Reading(play, "starttime") > *now + 1400, "the burn stays 25 minutes ahead");
	});

	play.ClickButton("planner", "kxgui.views.planner", "normal+");
	play.ClickButton("planner", "kxgui.views.planner", "radial-");
	play.Step("250 m/s normal, -250 m/s radial", [&] { return Reading(play, "normal") == 250 && Reading(play, "radial") == -250; });
	play.Frames(3);
	play.Do("the plan in three parts", [&] {
		const Image tilted = play.Shot("03-three-parts");
		const int moved = Scenario::PlannedPixelsMoved(tilted, *planned, PlannerWindow());
		play.Check(play.Checked("three-part orbit pixels", PlannedPixels(tilted, PlannerWindow())) > 300, "the planned orbit is drawn");
		play.Check(play.Checked("pixels the other parts moved", moved) > 300, "the normal and radial parts move the planned orbit");
	});

	play.ClickButton("planner", "kxgui.views.planner", "reset");
	play.Step("the plan reset", [&] {
		return Reading(play, "prograde") == 0 && Reading(play, "normal") == 0 && Reading(play, "radial") == 0 &&
			Reading(play, "starttime") == 0 && Reading(play, "factor") == 10;
	});
	play.Frames(3);
	play.Do("no planned orbit", [&] {
		const Image reset = play.Shot("04-reset");
		const int count = PlannedPixels(reset, PlannerWindow());
		play.Check(play.Checked("planned pixels after reset", count) < 100, "the planned orbit is gone: " + std::to_string(count) + " pixels");
		play.Check(OwnOrbitPixels(reset, PlannerWindow()) > 300, "the ship's orbit stays");
	});

	// A plan left when the game ends is not carried into the next one.
	play.ClickButton("planner", "kxgui.views.planner", "prograde+");
	play.Step("a plan again", [&] { return Reading(play, "prograde") == 10; });
	play.Key(SDL_SCANCODE_ESCAPE);
	play.Step("the game menu", [&] { return play.Lua("require('kxgui.views.gamemenu').open") == "true"; });
	play.ClickButton("game menu", "kxgui.views.gamemenu", "end");
	play.ClickButton("game menu", "kxgui.views.gamemenu", "yes");
	play.NewGameFromMenu();
	play.Do("nothing planned in the new game", [&] {
		play.Check(Reading(play, "prograde") == 0 && Reading(play, "starttime") == 0, "the plan of the game before is gone");
	});
	play.Run({ "ScrWidth=800", "ScrHeight=600" });
}

TEST(Scenario, PlannerWindowPlansABurn)
{
	Scenario::RunScenario("PlannerWindowPlansABurn");
}
