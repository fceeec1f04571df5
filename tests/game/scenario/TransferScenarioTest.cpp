// The transfer planner: on the system map, a planned burn draws the orbit it would give beside the
// ship's own, and a larger burn draws another.

#include "ScenarioPlay.h"

#include "game/Game.h"
#include "game/Kx.h"
#include "graphics/Renderer.h"
#include "ship/Player.h"
#include "world/Frame.h"

#include <gtest/gtest.h>

#include <memory>

using Scenario::Image;
using Scenario::Play;

namespace {
	// The wheel turned one notch towards the player, with the pointer at the middle of the map.
	void WheelIn(Play &play, int notches)
	{
		for (int i = 0; i < notches; ++i) {
			play.Do("wheel", [] {
				SDL_Event e {};
				e.type = SDL_MOUSEWHEEL;
				e.wheel.windowID = SDL_GetWindowID(Kx::renderer->GetSDLWindow());
				e.wheel.y = 1;
				SDL_PushEvent(&e);
			});
			play.Frames(1);
		}
	}

	// Pixels in the planned orbit's colour (the map script's orange).
	int Planned(const Image &image)
	{
		return image.Count(0, 90, image.width, image.height,
			[](const uint8_t *p) { return p[0] > 180 && p[1] > 110 && p[1] < 230 && p[2] < 70; });
	}
	// Pixels in the ship's orbit's colour (the map script's blue).
	int Own(const Image &image)
	{
		return image.Count(0, 90, image.width, image.height,
			[](const uint8_t *p) { return p[2] > 180 && p[1] > 100 && p[0] < 120; });
	}
} // namespace

TEST(ScenarioChild, DISABLED_PlannedBurnRedrawsTheOrbit)
{
	Play play("PlannedBurnRedrawsTheOrbit");
	auto before = std::make_shared<Image>();
	auto first = std::make_shared<Image>();
	play.NewGameFromMenu();
	// The station's own frame reaches 20 km: its mass makes no orbit. The autopilot takes the ship
	// out of it into Quay's, where it circles the planet.
	play.Do("undock towards Quay", [&] {
		play.Check(play.Lua("Game.player:Undock()") == "true", "the station lets the ship go");
		play.Lua("local quay for _, b in ipairs(Space.GetBodies()) do if b:GetLabel() == 'Quay' then quay = b end end "
				 "Game.player:SetFlightControlState('CONTROL_AUTOPILOT') Game.player:AIFlyTo(quay)");
	});
	for (int i = 0; i < 3; ++i)
		play.Key(SDL_SCANCODE_PAGEUP);
	play.Step(
		"in Quay's space", [] { return Frame::GetFrame(Kx::player->GetFrame())->GetLabel() == "Quay"; }, {}, 3000);
	play.Do("the system map on the ship", [&] {
		const std::string shown = play.Lua("Game.SetTimeAcceleration('paused') Game.SetView('SystemView') return 'ok'");
		play.Check(shown == "ok", "the map shows the ship: " + shown);
	});
	play.Frames(5);
	play.Do("view the ship", [&] {
		const std::string shown = play.Lua("Game.systemView:SetSelectedObject(1, 3, Game.player) "
										   "Game.systemView:ViewSelectedObject() return 'ok'");
		play.Check(shown == "ok", "the map shows the ship: " + shown);
	});
	play.Frames(5);
	WheelIn(play, 52);
	play.Frames(30);
	play.Do("the ship's orbit", [&] {
		*before = play.Shot("01-orbit");
		play.Check(Own(*before) > 300, "the ship's orbit is drawn: " + std::to_string(Own(*before)) + " pixels");
		play.Check(Planned(*before) < 50, "nothing planned yet: " + std::to_string(Planned(*before)) + " pixels");
		play.Lua("Game.systemView:TransferPlannerAdd('prograde', 300)");
		play.Check(play.Lua("Game.systemView:TransferPlannerGet('prograde')") == "300", "300 m/s prograde are planned");
	});
	play.Frames(3);
	play.Do("the planned orbit", [&] {
		*first = play.Shot("02-planned");
		play.Check(Planned(*first) > 300, "the planned orbit is drawn: " + std::to_string(Planned(*first)) + " pixels");
		play.Check(Own(*first) > 300, "beside the ship's own");
		play.Lua("Game.systemView:TransferPlannerAdd('prograde', 300)");
	});
	play.Frames(3);
	play.Do("a larger burn", [&] {
		const Image more = play.Shot("03-larger-burn");
		const int changed = more.Count(0, 90, more.width, more.height, [&](const uint8_t *p) {
			const uint8_t *q = first->At(int((p - more.rgb.data()) / 3 % more.width), int((p - more.rgb.data()) / 3 / more.width));
			const bool was = q[0] > 180 && q[1] > 110 && q[1] < 230 && q[2]<70, is = p[0]> 180 && p[1] > 110 && p[1] < 230 && p[2] < 70;
			return was != is;
		});
		// The orbit of 600 m/s reaches further out: its pixels are others than those of 300.
		play.Check(Planned(more) > 300 && changed > Planned(*first), "the planned orbit changes: " + std::to_string(changed) + " pixels");
	});
	play.Run({ "ScrWidth=800", "ScrHeight=600" });
}

TEST(Scenario, PlannedBurnRedrawsTheOrbit)
{
	Scenario::RunScenario("PlannedBurnRedrawsTheOrbit");
}
