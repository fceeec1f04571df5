#pragma once
// What a scenario's frame shows of the game's interface, measured by what only that window
// draws: its panel in the theme's dark blue with white text on it. A count of lit or changed
// pixels alone also passes the stars of a plain sky or any other change of the frame.

#include "ScenarioPlay.h"

#include <string>

namespace Scenario {

	// A rectangle of window pixels, x1 and y1 past its last column and row.
	struct Rect {
		int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
		int Area() const { return (x1 - x0) * (y1 - y0); }
	};

	// A window's panel-coloured pixels and its text's (brighter than 180 in some channel).
	struct PanelPixels {
		int panel = 0, text = 0;
		std::string Text() const;
	};
	PanelPixels MeasurePanel(const Image &image, const Rect &panelArea, const Rect &textArea);

	// The HUD's readings at the top left (where the ship is, speed, gear, target, time rate).
	PanelPixels MeasureReadings(const Image &image);
	bool ReadingsDrawn(const PanelPixels &readings);
	// The same, each figure printed as checked under "readings ... <frame>".
	bool ReadingsDrawn(Play &play, const std::string &frame, const Image &image);

	// The pilot's menu (F6 and the other keys of pilot.lua) where the script puts it, right of
	// the middle and a quarter down.
	PanelPixels MeasurePilotMenu(const Image &image);
	bool PilotMenuDrawn(const PanelPixels &menu);

} // namespace Scenario
