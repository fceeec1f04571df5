#pragma once
// The system map (F3) as the scenarios look at it: zoomed by the wheel, waited on until it has
// eased to its zoom, and its orbits told apart by the map script's colours, the ship's own in
// blue and a planned one in orange, outside the transfer planner's window.

#include "ScenarioFrames.h"

#include <cstdint>
#include <functional>

class SystemView;

namespace Scenario {

	// The wheel turned towards the player, a notch a frame, with the pointer at the middle of the
	// map (off the planner's window, which would take the wheel).
	void WheelIn(Play &play, int notches);

	// The running game's system map (null without a game).
	SystemView *SystemMap();
	// The system map is the current view and has eased to the zoom it was given.
	bool MapAtRest();

	// A pixel in the planned orbit's orange.
	bool PlannedColour(const uint8_t *p);
	// A pixel in the ship's orbit's blue, which the planner's buttons have too.
	bool OwnOrbitColour(const uint8_t *p);

	// The planner window's rectangle as last drawn (empty before it was).
	Rect PlannerWindow();
	// Pixels of the map below its title and outside the planner's window for which test holds.
	int MapPixels(const Image &image, const Rect &window, const std::function<bool(const uint8_t *)> &test);
	// Map pixels in the planned orbit's colour.
	int PlannedPixels(const Image &image, const Rect &window);
	// Map pixels in the ship's orbit's colour.
	int OwnOrbitPixels(const Image &image, const Rect &window);
	// Map pixels in the planned orbit's colour on one frame and not on the other (frames of one
	// size).
	int PlannedPixelsMoved(const Image &a, const Image &b, const Rect &window);

} // namespace Scenario
