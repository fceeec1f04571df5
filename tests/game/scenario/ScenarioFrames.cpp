/*
 * Judges from a frame's pixels whether the readings or the pilot's menu were drawn. Measuring
 * functions count panel-coloured and bright pixels in fixed areas, and the matching checks compare
 * both counts with minimums, so an area and its minimums must change together.
 */
#include "ScenarioFrames.h"

std::string Scenario::PanelPixels::Text() const
{
	return std::to_string(panel) + " panel pixels, " + std::to_string(text) + " text pixels";
}

Scenario::PanelPixels Scenario::MeasurePanel(const Image &image, const Rect &panelArea, const Rect &textArea)
{
	return { image.Count(panelArea.x0, panelArea.y0, panelArea.x1, panelArea.y1, PanelColour),
		image.Lit(textArea.x0, textArea.y0, textArea.x1, textArea.y1, 180) };
}

Scenario::PanelPixels Scenario::MeasureReadings(const Image &image)
{
	// The panel reaches some 130 rows down; the text is taken over its first lines, which every
	// view and state of the ship has.
	return MeasurePanel(image, { 0, 0, 260, 130 }, { 0, 0, 260, 80 });
}

bool Scenario::ReadingsDrawn(const PanelPixels &readings)
{
	return readings.panel > 8000 && readings.text > 250;
}

bool Scenario::ReadingsDrawn(Play &play, const std::string &frame, const Image &image)
{
	const PanelPixels r = MeasureReadings(image);
	play.Checked("readings panel pixels " + frame, r.panel);
	play.Checked("readings lit pixels " + frame, r.text);
	return ReadingsDrawn(r);
}

Scenario::PanelPixels Scenario::MeasurePilotMenu(const Image &image)
{
	// A 480 by 360 frame gives x0 = 216 and y0 = 90, so the box ends before column 386 and row
	// 210.
	const int x0 = image.width * 45 / 100, y0 = image.height / 4;
	const Rect box { x0, y0, x0 + 170, y0 + 120 };
	return MeasurePanel(image, box, box);
}

bool Scenario::PilotMenuDrawn(const PanelPixels &menu)
{
	// Two thirds of the box's 20400 pixels is 13600, which the panel count must exceed.
	return menu.panel > 170 * 120 * 2 / 3 && menu.text > 150;
}
