// The transfer planner: on the system map, a planned burn draws the orbit it would give beside the
// ship's own, and a larger burn draws another.

#include "ScenarioPlay.h"
#include "ScenarioSystemMap.h"

#include "core/KeplerOrbit.h"
#include "game/Game.h"
#include "game/Kx.h"
#include "ship/Player.h"
#include "world/Frame.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using Scenario::Image;
using Scenario::MapAtRest;
using Scenario::Play;
using Scenario::WheelIn;

namespace {
	// The map's pixels of each orbit, outside the planner's window.
	int Planned(const Image &image) { return Scenario::PlannedPixels(image, Scenario::PlannerWindow()); }
	int Own(const Image &image) { return Scenario::OwnOrbitPixels(image, Scenario::PlannerWindow()); }
} // namespace

TEST(ScenarioChild, DISABLED_PlannedBurnRedrawsTheOrbit)
{
	Play play("PlannedBurnRedrawsTheOrbit");
	auto before = std::make_shared<Image>();
	auto first = std::make_shared<Image>();
	play.NewGameFromMenu();
	// The station's own frame reaches 20 km: its mass makes no orbit. The autopilot takes the ship
	// out of it into Quay's and puts it on a high orbit about the planet.
	play.Do("undock, the autopilot to an orbit of Quay", [&] {
		play.Check(play.Lua("Game.player:Undock()") == "true", "the station lets the ship go");
		Scenario::AutopilotToHighOrbit(play, "Quay");
	});
	for (int i = 0; i < 3; ++i)
		play.Key(SDL_SCANCODE_PAGEUP);
	play.SetDiagnosis([&] { return Scenario::OrbitDiagnosis(play); });
	// What the map draws is the orbit the ship is on: the burns are planned on a bound one.
	play.Step(
		"on a bound orbit about Quay",
		[&] {
			return Frame::GetFrame(Kx::player->GetFrame())->GetLabel() == "Quay" &&
				play.Lua("Game.player:GetCurrentAICommand()") == "nil" && Kx::player->ComputeOrbit().GetEccentricity() < 0.2;
		},
		[&] {
			const KeplerOrbit orbit = Kx::player->ComputeOrbit();
			const double radius = std::atof(play.Lua("Game.player.frameBody:GetPhysicalRadius()").c_str());
			play.Checked("eccentricity", orbit.GetEccentricity());
			play.Checked("semi-major axis in radii", orbit.GetSemiMajorAxis() / radius);
			play.Check(orbit.GetSemiMajorAxis() > 2.0 * radius && orbit.GetSemiMajorAxis() < 5.0 * radius,
				"a high orbit: " + std::to_string(orbit.GetSemiMajorAxis() / radius) + " radii");
		},
		12000);
	auto world = std::make_shared<Image>();
	play.Do("the system map on the ship", [&] {
		*world = play.Shot("00-world-view"); // without the map, for its checks to fail on
		const std::string shown = play.Lua("Game.SetTimeAcceleration('paused') Game.SetView('SystemView') return 'ok'");
		play.Check(shown == "ok", "the map shows the ship: " + shown);
	});
	play.Step("the map shown, at rest", [] { return MapAtRest(); });
	play.Do("view the ship", [&] {
		const std::string shown = play.Lua("Game.systemView:SetSelectedObject(1, 3, Game.player) "
										   "Game.systemView:ViewSelectedObject() return 'ok'");
		play.Check(shown == "ok", "the map shows the ship: " + shown);
	});
	play.Step("the map on the ship, at rest", [] { return MapAtRest(); });
	WheelIn(play, 52);
	// The map eases to the wheel's zoom.
	play.Step("zoomed in, at rest", [] { return MapAtRest(); });
	play.Do("the ship's orbit", [&] {
		*before = play.Shot("01-orbit");
		play.Check(play.Checked("own orbit pixels", Own(*before)) > 300, "the ship's orbit is drawn: " + std::to_string(Own(*before)) + " pixels");
		play.Check(play.Checked("own orbit pixels without the map", Own(*world)) <= 300, "the orbit check fails on the world view");
		play.Check(play.Checked("planned pixels without the map", Planned(*world)) <= 300, "the planned orbit check fails on the world view");
		// The labels of Quay and its station are in the planned orbit's orange (some 50 pixels).
		play.Check(play.Checked("planned pixels before", Planned(*before)) < 100, "nothing planned yet: " + std::to_string(Planned(*before)) + " pixels");
		play.Lua("Game.systemView:TransferPlannerAdd('prograde', 300)");
		play.Check(play.Lua("Game.systemView:TransferPlannerGet('prograde')") == "300", "300 m/s prograde are planned");
	});
	play.Frames(3);
	play.Do("the planned orbit", [&] {
		*first = play.Shot("02-planned");
		play.Check(play.Checked("planned orbit pixels", Planned(*first)) > 300, "the planned orbit is drawn: " + std::to_string(Planned(*first)) + " pixels");
		play.Check(play.Checked("own orbit pixels beside", Own(*first)) > 300, "beside the ship's own");
	});
	auto unchanged = std::make_shared<Image>();
	play.Frames(2);
	play.Do("the same burn, a larger one planned", [&] {
		*unchanged = play.Shot("02-planned-unchanged");
		play.Lua("Game.systemView:TransferPlannerAdd('prograde', 300)");
	});
	play.Frames(3);
	play.Do("a larger burn", [&] {
		const Image more = play.Shot("03-larger-burn");
		const int changed = Scenario::PlannedPixelsMoved(more, *first, Scenario::PlannerWindow());
		play.Check(play.Checked("changed pixels with the burn unchanged", Scenario::PlannedPixelsMoved(*unchanged, *first, Scenario::PlannerWindow())) <= Planned(*first) / 2,
			"the change check fails on a frame of the same burn");
		// The orbit of 600 m/s reaches further out: its pixels are others than those of 300 (the
		// bar half the first orbit's pixels, midway between a moved orbit and a still one).
		play.Checked("larger planned orbit pixels", Planned(more));
		play.Check(Planned(more) > 300 && play.Checked("changed pixels", changed) > Planned(*first) / 2,
			"the planned orbit changes: " + std::to_string(changed) + " pixels");
	});
	play.Run({ "ScrWidth=800", "ScrHeight=600" });
}

TEST(Scenario, PlannedBurnRedrawsTheOrbit)
{
	Scenario::RunScenario("PlannedBurnRedrawsTheOrbit");
}
