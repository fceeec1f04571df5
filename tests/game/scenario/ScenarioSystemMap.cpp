/*
 * Queues steps that zoom the system map, and answers questions about the map and dumped frames for
 * other steps to wait on or check. WheelIn only adds steps, which act once the play runs; the
 * other functions read the game or an image at the moment they are called. The colour counts go
 * through MapPixels, which leaves out the planner's window.
 */
#include "ScenarioSystemMap.h"

#include "galaxy/systemmap/SystemMapViewport.h"
#include "game/Game.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "graphics/Renderer.h"
#include "views/SystemView.h"

#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace {
	// The map's title and the views' buttons take the rows above.
	constexpr int kMapTop = 90;

	SDL_Window *Window() { return Kx::renderer ? Kx::renderer->GetSDLWindow() : nullptr; }
} // namespace

void Scenario::WheelIn(Play &play, int notches)
{
	play.Do("the pointer to the middle", [] {
		int w = 0, h = 0;
		SDL_GetWindowSize(Window(), &w, &h);
		SDL_WarpMouseInWindow(Window(), w / 2, h / 2);
	});
	// ImGui learns of the warp from a later mouse event, so the notches wait until it reports the
	// middle, give or take a pixel.
	play.Step("the pointer in the middle", [] {
		int w = 0, h = 0;
		SDL_GetWindowSize(Window(), &w, &h);
		const ImVec2 m = ImGui::GetIO().MousePos;
		return std::abs(m.x - float(w / 2)) <= 1.0f && std::abs(m.y - float(h / 2)) <= 1.0f;
	});
	for (int i = 0; i < notches; ++i) {
		play.Do("wheel", [] {
			SDL_Event e {};
			e.type = SDL_MOUSEWHEEL;
			e.wheel.windowID = SDL_GetWindowID(Window());
			e.wheel.y = 1;
			SDL_PushEvent(&e);
		});
		play.Frames(1);
	}
}

SystemView *Scenario::SystemMap()
{
	return Kx::game ? dynamic_cast<SystemView *>(Kx::game->GetViews()->FindByName("SystemView")) : nullptr;
}

bool Scenario::MapAtRest()
{
	const SystemView *map = SystemMap();
	// Exact equality: a zoom merely close to its target still counts as moving.
	return map && Kx::currentView == map &&
		map->GetViewport()->GetOrreryZoom() == map->GetViewport()->GetOrreryZoomTarget();
}

bool Scenario::PlannedColour(const uint8_t *p)
{
	return p[0] > 180 && p[1] > 110 && p[1] < 230 && p[2] < 70;
}

bool Scenario::OwnOrbitColour(const uint8_t *p)
{
	return p[2] > 180 && p[1] > 100 && p[0] < 120;
}

Scenario::Rect Scenario::PlannerWindow()
{
	const ImGuiWindow *w = ImGui::FindWindowByName("##transferplanner");
	if (!w)
		return {};
	// The casts cut fractions off, so one is added to cover a partly filled last pixel: an edge at
	// 210.7 gives 211.
	return { int(w->Pos.x), int(w->Pos.y), int(w->Pos.x + w->Size.x) + 1, int(w->Pos.y + w->Size.y) + 1 };
}

int Scenario::MapPixels(const Image &image, const Rect &window, const std::function<bool(const uint8_t *)> &test)
{
	// The window's part starts no higher than the map's: for a window from row 40, rows 40 to 89
	// were never counted and must not be subtracted.
	return image.Count(0, kMapTop, image.width, image.height, test) -
		image.Count(window.x0, std::max(window.y0, kMapTop), window.x1, window.y1, test);
}

int Scenario::PlannedPixels(const Image &image, const Rect &window)
{
	return MapPixels(image, window, PlannedColour);
}

int Scenario::OwnOrbitPixels(const Image &image, const Rect &window)
{
	return MapPixels(image, window, OwnOrbitColour);
}

int Scenario::PlannedPixelsMoved(const Image &a, const Image &b, const Rect &window)
{
	// Frames of different sizes count as wholly changed.
	if (a.width != b.width || a.height != b.height)
		return a.width * a.height;
	return MapPixels(a, window, [&](const uint8_t *p) {
		// The test gets a pointer into a's pixels; its byte offset finds the same pixel in b only
		// because the sizes match.
		const size_t at = size_t(p - a.rgb.data());
		return PlannedColour(p) != PlannedColour(&b.rgb[at]);
	});
}
