#pragma once
// Immediate-mode widgets that Dear ImGui does not offer, drawn with ImGui's item machinery into
// the current window's draw list. Call them between the UI frame's start and end. Angles are
// radians from +x towards +y (clockwise on screen). A negative padding means the style's
// FramePadding. Widgets in a window whose items are skipped draw nothing and report false or 0.

#include <imgui.h>

#include <string>
#include <utility>
#include <vector>

namespace KxGui {

	// Whether an item can be drawn now: a UI frame has begun and not ended, and a window is
	// current. Code that scripts may call at any time asks this instead of ImGui's internals.
	bool CanDrawItems();

	// A ring of icon tiles in the popup popupId (opened by the caller). mode >= 0 points with the
	// mouse, < 0 with the input axes "BindRadialHorizontalSelection" and
	// "BindRadialVerticalSelection". Missing UVs, tints or tooltips (shorter lists) default to the
	// whole image, white and none. Returns the 1-based highlighted icon, 0 for none.
	int RadialMenu(const char *popupId, int mode, const std::vector<ImTextureID> &icons,
		const std::vector<std::pair<ImVec2, ImVec2>> &uvs, const std::vector<ImU32> &tints,
		const std::vector<std::string> &tooltips, ImVec2 centre, int iconSize, int padding);

	// A ring slider of radius 17 around centre (one per ID scope). True when value changed.
	bool CircularSlider(ImVec2 centre, float &value, float minimum, float maximum);

	// Six thrust bars and three velocity lines over a framed box.
	void ThrustIndicator(const std::string &id, ImVec2 size, const float (&thrust)[3], const float (&velocity)[3],
		const ImVec4 &background, int padding, const ImVec4 &velocityColour, const ImVec4 &axisColour,
		const ImVec4 &barFill, const ImVec4 &barBackground);
	// One bar from origin along direction, its first amount (0..1) of the length in fill.
	void DrawThrustBar(ImDrawList *drawList, ImVec2 origin, ImVec2 direction, ImU32 fill, ImU32 background, float amount);

	// A button showing a level (percent) as an arc on a circle, with the level as its label.
	bool LowThrustButton(const char *id, ImVec2 size, int level, const ImVec4 &background, int padding,
		const ImVec4 &levelColour, const ImVec4 &circleColour);

	// An image button of a fixed size with the image centred in it.
	bool ButtonImageSized(ImTextureID texture, ImVec2 buttonSize, ImVec2 imageSize, ImVec2 uv0, ImVec2 uv1,
		int padding, const ImVec4 &background, const ImVec4 &tint);

	// A drag field with step arrows that speed up while held; double-click types a value, the
	// wheel adds whole units. Returns 0 unchanged, 1 changed, 2 changed while typing.
	int IncrementDrag(const char *label, double &value, const char *format, bool progress, float speed,
		double minimum, double maximum);

	// A button identified by id and labelled by glyph (an icon font's text).
	bool GlyphButton(const char *id, const char *glyph, ImVec2 size, int buttonFlags);

	// A group whose items follow each other on one line.
	void BeginHorizontalGroup();
	void EndHorizontalGroup();

} // namespace KxGui
