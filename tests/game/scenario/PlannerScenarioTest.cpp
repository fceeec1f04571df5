// The transfer planner as a pilot meets it: on the system map (F3) the planner's window moves the
// burn's start time, its prograde, normal and radial parts and the size of their steps by clicks,
// the map draws the planned orbit beside the ship's own, and "Reset" takes it away again; a plan
// does not outlive its game.

#include "ScenarioPlay.h"

#include "core/KeplerOrbit.h"
#include "game/Game.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "graphics/Renderer.h"
#include "galaxy/systemmap/SystemMapViewport.h"
#include "ship/Player.h"
#include "views/SystemView.h"
#include "world/Frame.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

using Scenario::Image;
using Scenario::Play;

namespace {
	// The wheel turned towards the player, with the pointer at the middle of the map (off the
	// planner's window, which would take the wheel).
	void WheelIn(Play &play, int notches)
	{
		play.Do("the pointer to the middle", [] {
			int w = 0, h = 0;
			SDL_GetWindowSize(Kx::renderer->GetSDLWindow(), &w, &h);
			SDL_WarpMouseInWindow(Kx::renderer->GetSDLWindow(), w / 2, h / 2);
		});
		play.Step("the pointer in the middle", [] {
			int w = 0, h = 0;
			SDL_GetWindowSize(Kx::renderer->GetSDLWindow(), &w, &h);
			const ImVec2 m = ImGui::GetIO().MousePos;
			return std::abs(m.x - float(w / 2)) <= 1.0f && std::abs(m.y - float(h / 2)) <= 1.0f;
		});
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

	SystemView *Map()
	{
		return Kx::game ? dynamic_cast<SystemView *>(Kx::game->GetViews()->FindByName("SystemView")) : nullptr;
	}

	// The system map is the current view and has eased to the zoom it was given.
	bool MapAtRest()
	{
		const SystemView *map = Map();
		return map && Kx::currentView == map &&
			map->GetViewport()->GetOrreryZoom() == map->GetViewport()->GetOrreryZoomTarget();
	}

	bool Planned(const uint8_t *p) { return p[0] > 180 && p[1] > 110 && p[1] < 230 && p[2] < 70; }
	bool Blue(const uint8_t *p) { return p[2] > 180 && p[1] > 100 && p[0] < 120; }

	// The planner window's rectangle as last drawn (its buttons are blue as the ship's orbit).
	struct Rect {
		int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
	};
	Rect PlannerWindow()
	{
		const ImGuiWindow *w = ImGui::FindWindowByName("##transferplanner");
		if (!w)
			return {};
		return { int(w->Pos.x), int(w->Pos.y), int(w->Pos.x + w->Size.x) + 1, int(w->Pos.y + w->Size.y) + 1 };
	}

	// Pixels of the map below its title and outside the planner's window for which test holds.
	int MapPixels(const Image &image, const Rect &window, const std::function<bool(const uint8_t *)> &test)
	{
		return image.Count(0, 90, image.width, image.height, test) -
			image.Count(window.x0, std::max(window.y0, 90), window.x1, window.y1, test);
	}
	// Pixels in the planned orbit's colour (the map script's orange).
	int PlannedPixels(const Image &image, const Rect &window) { return MapPixels(image, window, Planned); }
	// Pixels in the ship's orbit's colour (the map script's blue).
	int Own(const Image &image, const Rect &window) { return MapPixels(image, window, Blue); }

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
	// The station's own frame makes no orbit: the autopilot (the way there is not under test)
	// takes the ship onto a high orbit of Quay.
	play.Do("the autopilot to an orbit of Quay", [&] {
		Scenario::AutopilotToHighOrbit(play, "Quay");
	});
	for (int i = 0; i < 3; ++i)
		play.Key(SDL_SCANCODE_PAGEUP);
	play.SetDiagnosis([&] {
		return Scenario::OrbitDiagnosis(play) + ", view " + (Kx::currentView ? Kx::currentView->GetName() : "") +
			", planner " + play.Lua("local v = Game.systemView return v and string.format('%g %g %g %g', v:TransferPlannerGet('prograde'), "
									"v:TransferPlannerGet('normal'), v:TransferPlannerGet('radial'), v:TransferPlannerGet('starttime'))");
	});
	play.Step(
		"on a bound orbit about Quay",
		[&] {
			return Frame::GetFrame(Kx::player->GetFrame())->GetLabel() == "Quay" &&
				play.Lua("Game.player:GetCurrentAICommand()") == "nil" && Kx::player->ComputeOrbit().GetEccentricity() < 0.2;
		},
		{}, 12000);
	for (int i = 0; i < 3; ++i)
		play.Key(SDL_SCANCODE_PAGEDOWN);
	play.Key(SDL_SCANCODE_F3);
	play.Step("the system map, at rest", [] { return MapAtRest(); });
	play.ClickButton("planner", "kxgui.views.planner", "ship");
	play.Step("the map on the ship, at rest", [] {
		return MapAtRest() && Map()->GetViewport()->GetViewedObject().base == Projectable::PLAYER;
	});
	WheelIn(play, 52);
	play.Step("zoomed in, at rest", [] { return MapAtRest(); });
	play.Do("the ship's orbit, nothing planned", [&] {
		*before = play.Shot("01-orbit");
		const Rect window = PlannerWindow();
		play.Check(window.x1 > window.x0, "the planner's window is drawn");
		const int own = Own(*before, window), planned = PlannedPixels(*before, window);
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
		const Rect window = PlannerWindow();
		const int count = PlannedPixels(*planned, window);
		play.Check(play.Checked("planned orbit pixels", count) > 300, "the planned orbit is drawn: " + std::to_string(count) + " pixels");
		play.Check(play.Checked("own orbit pixels beside", Own(*planned, window)) > 300, "beside the ship's own");
		play.Check(Reading(play, "starttime") > *now + 1400, "the burn stays 25 minutes ahead");
	});

	play.ClickButton("planner", "kxgui.views.planner", "normal+");
	play.ClickButton("planner", "kxgui.views.planner", "radial-");
	play.Step("250 m/s normal, -250 m/s radial", [&] { return Reading(play, "normal") == 250 && Reading(play, "radial") == -250; });
	play.Frames(3);
	play.Do("the plan in three parts", [&] {
		const Image tilted = play.Shot("03-three-parts");
		const int moved = MapPixels(tilted, PlannerWindow(), [&](const uint8_t *p) {
			const size_t i = size_t(p - tilted.rgb.data()) / 3;
			return Planned(p) != Planned(planned->At(int(i % size_t(tilted.width)), int(i / size_t(tilted.width))));
		});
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
		play.Check(Own(reset, PlannerWindow()) > 300, "the ship's orbit stays");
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
