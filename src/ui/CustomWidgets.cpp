// ImVec2 arithmetic of ImGui's internal header.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "ui/CustomWidgets.h"

#include "input/InputManager.h"
#include "ui/ScriptServices.h"
#include "ui/compat/ImGuiCompat.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace KxGui {

	// The tests run in this order because the later ones read through the pointers: there may be
	// no context at all, or one that is between frames. The widgets below use the current window
	// unchecked, so a caller that may run outside a frame can ask here first.
	bool CanDrawItems()
	{
		const ImGuiContext *gui = ImGui::GetCurrentContext();
		return gui && gui->WithinFrameScope && gui->CurrentWindow;
	}

	namespace {
		constexpr float TwoPi = 2.0f * IM_PI;

		ImVec2 Padding(int padding)
		{
			// A negative padding selects the style's own frame padding; zero is a real value and
			// means none.
			if (padding < 0)
				return ImGui::GetStyle().FramePadding;
			return ImVec2(float(padding), float(padding));
		}

		// Lays out an item of content size s with padding around it: box is the whole item, inner
		// the content. False when the item is clipped away.
		bool AddPaddedItem(ImGuiWindow *window, ImGuiID id, ImVec2 s, int padding, ImRect &inner, ImRect &box)
		{
			// With the cursor at (10, 10), s of (40, 20) and padding 4, inner spans (14, 14) to
			// (54, 34) and box (10, 10) to (58, 38).
			const ImVec2 p = Padding(padding);
			// Copied before ItemSize, which moves the cursor on to the next item.
			const ImVec2 c = window->DC.CursorPos;
			inner = ImRect(c + p, c + p + s);
			box = ImRect(c, c + s + p * 2.0f);
			// The space is claimed before the clipping test, so an item scrolled out of view still
			// takes its room and the layout does not jump.
			ImGui::ItemSize(box.GetSize(), ImGui::GetStyle().FramePadding.y);
			return ImGui::ItemAdd(box, id);
		}

		ImU32 ButtonStateColour(bool hovered, bool held)
		{
			// A button that is held while the pointer has left it falls back to the plain colour,
			// showing that a release there would not press it.
			return ImGui::GetColorU32(held && hovered ? ImGuiCol_ButtonActive : hovered ? ImGuiCol_ButtonHovered
																						: ImGuiCol_Button);
		}

		float AxisValue(const char *name)
		{
			Input::Manager *input = GetScriptServices().input;
			// Looked up on every call: the manager's bindings may be rebuilt during the run.
			const InputBindings::Axis *axis = input ? input->GetAxisBinding(name) : nullptr;
			// No input manager or no such binding reads as a centred axis.
			return axis ? axis->value : 0.0f;
		}

		// An arc angle that cannot make ImGui build an unbounded path: past a full turn the
		// drawing is the same.
		float LimitTurn(float angle)
		{
			// Clamping would let NaN through, so it is caught first. Callers treat the 0 returned
			// here as no arc to draw.
			if (!std::isfinite(angle))
				return 0.0f;
			return std::clamp(angle, -TwoPi, TwoPi);
		}
	} // namespace

	// Returns the one-based number of the highlighted icon, or 0 when the popup is closed or
	// nothing is highlighted. It neither opens nor closes the popup nor looks at clicks: the
	// caller opens popupId and decides when a highlight counts as a choice. A negative mode
	// selects by the input axes, any other by the mouse.
	int RadialMenu(const char *popupId, int mode, const std::vector<ImTextureID> &icons,
		const std::vector<std::pair<ImVec2, ImVec2>> &uvs, const std::vector<ImU32> &tints,
		const std::vector<std::string> &tooltips, ImVec2 centre, int iconSize, int padding)
	{
		// Read before the pushes below, which make PopupBg transparent; read later, the ring would
		// be invisible.
		const ImU32 ringColour = ImGui::GetColorU32(ImGuiCol_PopupBg);
		const ImU32 tileColour = ImGui::GetColorU32(ImGuiCol_Button);
		const ImU32 highlightColour = ImGui::GetColorU32(ImGuiCol_ButtonHovered);
		const ImVec4 clear(0, 0, 0, 0);
		// Hides the popup's own rectangle, so that only the ring shows.
		ImGui::PushStyleColor(ImGuiCol_WindowBg, clear);
		ImGui::PushStyleColor(ImGuiCol_PopupBg, clear);
		ImGui::PushStyleColor(ImGuiCol_Border, clear);
		if (!ImGui::BeginPopup(popupId)) {
			// EndPopup must not be called when BeginPopup returned false, but the three pushed
			// colours still have to come off.
			ImGui::PopStyleColor(3);
			return 0;
		}

		// All radii scale with the padded icon size m.
		const float m = float(iconSize + 2 * padding);
		// t is the inner radius, u the outer and r the middle. An icon of 30 with padding 5 gives
		// m = 40, t = 22, u = 96 and r = 59.
		const float t = 0.55f * m, u = 2.4f * m, r = (t + u) / 2;
		// Offset of the selection from the centre. A fully deflected axis gives length r, the
		// middle of the ring; a deflection below t / r, about 0.37, stays in the hole and selects
		// nothing.
		ImVec2 d;
		if (mode >= 0)
			d = ImGui::GetIO().MousePos - centre;
		else
			d = ImVec2(-AxisValue("BindRadialHorizontalSelection") * r, -AxisValue("BindRadialVerticalSelection") * r);

		ImDrawList *drawList = ImGui::GetWindowDrawList();
		// The ring can reach outside the popup's window, whose clip rectangle would cut it off.
		drawList->PushClipRectFullScreen();
		// The arc stops just short of a full turn and the closed flag joins its ends. Stroked at r
		// with width u - t, it covers exactly the band from t to u.
		drawList->PathArcTo(centre, r, 0.0f, 6.2203536f);
		drawList->PathStroke(ringColour, ImDrawFlags_Closed, u - t);

		int result = 0;
		const int n = int(icons.size());
		// The gap computed below divides by t, so a size that is not positive draws no tiles.
		if (n > 0 && t > 0) {
			// Angle per tile. Four icons get a quarter turn each; a single icon gets half a turn,
			// not the whole ring.
			const float D = TwoPi / float(std::max(n, 2));
			float a = std::atan2(d.y, d.x);
			// atan2 answers from -pi to pi, while the tiles run upward from -D/2. With four icons,
			// straight up is -pi/2; adding a turn gives 3 pi/2, the middle of the tile with index
			// 3.
			if (a < -D / 2)
				a += TwoPi;
			// Only the hole is excluded: a pointer beyond the outer edge still selects by its
			// direction.
			const bool inRing = d.x * d.x + d.y * d.y >= t * t;
			// Keeps curves about equally smooth for any number of tiles: four icons give 17
			// segments to each arc.
			const int N = int(64 * D / TwoPi) + 1;
			// Gap on each side of a tile, as a fraction of D: a spacing of 4 with t = 22 gives
			// about 0.09.
			const float g = ImGui::GetStyle().ItemInnerSpacing.x / t * 0.5f;
			const char *axisTooltip = nullptr;
			ImVec2 axisTooltipPos;
			for (int i = 0; i < n; i++) {
				const float a0 = (float(i) - 0.5f + g) * D, a1 = (float(i) + 0.5f - g) * D;
				// The outer edge takes a smaller fraction, since the same angle spans more
				// distance further out.
				const float b0 = (float(i) - 0.5f + 2 * g * t / u) * D, b1 = (float(i) + 0.5f - 2 * g * t / u) * D;
				// Tested against the inner edge's angles. The gaps between tiles belong to none of
				// them, so a pointer there returns 0.
				const bool highlighted = inRing && a0 <= a && a < a1;

				// Outer arc forwards, then inner arc backwards, so the points run once round the
				// outline. The inner arc bends inwards, which is why a concave fill is needed.
				drawList->PathArcTo(centre, u - 0.3f * m, b0, b1, N);
				drawList->PathArcTo(centre, t + 0.3f * m, a1, a0, N);
				ImGuiCompat::PathFillConcave(drawList, highlighted ? highlightColour : tileColour);
				if (highlighted) {
					// Two thin bands along the outer and inner rims mark the selected tile in
					// addition to its colour.
					drawList->PathArcTo(centre, u - 0.1f * m, b0, b1, N);
					drawList->PathStroke(highlightColour, 0, 0.1f * m);
					drawList->PathArcTo(centre, t + 0.1f * m, b0, b1, N);
					drawList->PathStroke(highlightColour, 0, 0.1f * m);
				}

				// The gaps are symmetric, so this is i * D, the middle of the tile.
				const float phi = (a0 + a1) / 2;
				const ImVec2 iconCentre = centre + ImVec2(std::cos(phi), std::sin(phi)) * r;
				const float size = float(iconSize);
				const ImVec2 corner = iconCentre - ImVec2(size / 2, size / 2);
				const ImVec2 farCorner = corner + ImVec2(size, size);
				// The number of icons rules. Shorter uvs or tints fall back to the whole texture
				// and untinted white, and an icon without a tooltip shows none.
				const std::pair<ImVec2, ImVec2> uv = size_t(i) < uvs.size() ? uvs[size_t(i)] : std::make_pair(ImVec2(0, 0), ImVec2(1, 1));
				const ImU32 tint = size_t(i) < tints.size() ? tints[size_t(i)] : IM_COL32_WHITE;
				drawList->AddImage(icons[size_t(i)], corner, farCorner, uv.first, uv.second, tint);

				if (highlighted) {
					result = i + 1;
					const char *tip = size_t(i) < tooltips.size() ? tooltips[size_t(i)].c_str() : nullptr;
					if (tip && mode >= 0)
						ImGui::SetTooltip("%s", tip);
					else if (tip) {
						// Kept until the loop is done, as tiles drawn later would cover the text.
						// The mouse tooltip has a window of its own, but it appears at the
						// pointer, which means nothing when an axis selects.
						axisTooltip = tip;
						axisTooltipPos = farCorner;
					}
				}
			}
			if (axisTooltip)
				drawList->AddText(axisTooltipPos, 0xFFFFFFFF, axisTooltip);
		}

		drawList->PopClipRect();
		ImGui::EndPopup();
		ImGui::PopStyleColor(3);
		return result;
	}

	// Draws around the given centre without using or moving the layout cursor. The ID comes from a
	// fixed string, so two of these in one window need different IDs pushed around them.
	bool CircularSlider(ImVec2 centre, float &value, float minimum, float maximum)
	{
		ImGuiWindow *window = ImGui::GetCurrentWindow();
		ImDrawList *drawList = window->DrawList;
		const ImGuiID id = window->GetID("circularslider");
		drawList->AddCircle(centre, 17, ImGui::GetColorU32(ImVec4(100 / 255.f, 100 / 255.f, 100 / 255.f, 1)), 128, 12);
		// Equal bounds have no range to show.
		const float f = maximum != minimum ? LimitTurn((value - minimum) * TwoPi / (maximum - minimum)) : 0.0f;
		// A value of 25 between 0 and 100 gives pi/2, a quarter turn clockwise from the right,
		// since y grows downwards. A value outside the bounds is limited to one turn.
		if (f != 0.0f) {
			drawList->PathArcTo(centre, 17, 0, f);
			drawList->PathStroke(ImGui::GetColorU32(ImVec4(200 / 255.f, 200 / 255.f, 200 / 255.f, 1)), 0, 12);
		}
		const ImRect box(centre - ImVec2(17, 17), centre + ImVec2(17, 17));
		ImRect grab;
		return ImGui::SliderBehavior(box, id, ImGuiDataType_Float, &value, &minimum, &maximum, "%.4f", 0, &grab);
	}

	// Draws a five-cornered arrow whose point lies near origin and whose flat end lies along
	// direction, then the same shape again in the fill colour, clipped to the part that amount
	// covers. The clip rectangle is aligned to the screen, so direction has to be horizontal or
	// vertical.
	void DrawThrustBar(ImDrawList *drawList, ImVec2 origin, ImVec2 direction, ImU32 fill, ImU32 background, float amount)
	{
		const ImVec2 e = direction * 0.9f;
		const ImVec2 p0 = origin + e * 0.1f;
		// Half the bar's width, at right angles to direction.
		const ImVec2 q = ImVec2(-direction.y / 2, direction.x / 2) * 0.9f;
		const ImVec2 mid = p0 + direction * 0.5f;
		const ImVec2 tip = p0 + e;
		// For origin (0, 0) and direction (10, 0) the corners are (0.9, 0), (5.9, 4.5), (9.9,
		// 4.5), (9.9, -4.5) and (5.9, -4.5).
		const ImVec2 shape[5] = { p0, mid + q, tip + q, tip - q, mid - q };
		drawList->AddConvexPolyFilled(shape, 5, background);

		// Opposite corners of the filled part. In the example above, amount 0.5 gives (0.9, -4.5)
		// and (5.4, 4.5); an amount above 1 just uncovers the whole shape.
		const ImVec2 a = p0 - q;
		ImVec2 b = p0 + q + e * amount;
		// A NaN or infinite amount shrinks the clip to a speck at a.
		if (!std::isfinite(b.x) || !std::isfinite(b.y))
			b = a;
		// Sorted because a bar pointing left or up has b before a. One pixel is added on each
		// side.
		const ImVec2 lo(std::min(a.x, b.x) - 1, std::min(a.y, b.y) - 1);
		const ImVec2 hi(std::max(a.x, b.x) + 1, std::max(a.y, b.y) + 1);
		drawList->PushClipRect(lo, hi, false);
		drawList->AddConvexPolyFilled(shape, 5, fill);
		drawList->PopClipRect();
	}

	void ThrustIndicator(const std::string &idText, ImVec2 size, const float (&thrust)[3], const float (&velocity)[3],
		const ImVec4 &background, int padding, const ImVec4 &velocityColour, const ImVec4 &axisColour,
		const ImVec4 &barFill, const ImVec4 &barBackground)
	{
		ImGuiWindow *window = ImGui::GetCurrentWindow();
		if (window->SkipItems)
			return;
		const ImGuiStyle &style = ImGui::GetStyle();
		const ImGuiID id = window->GetID(idText.c_str());
		// A zero component of size takes the default given here, twice the frame padding.
		const ImVec2 s = ImGui::CalcItemSize(size, 2 * style.FramePadding.x, 2 * style.FramePadding.y);
		ImRect inner, box;
		if (!AddPaddedItem(window, id, s, padding, inner, box))
			return;
		ImGui::RenderFrame(box.Min, box.Max, ImGui::GetColorU32(ImGuiCol_Button), true, style.FrameRounding);
		ImDrawList *drawList = window->DrawList;
		if (background.w > 0)
			drawList->AddRectFilled(inner.Min, inner.Max, ImGui::GetColorU32(background));

		const float x0 = inner.Min.x, y0 = inner.Min.y, x1 = inner.Max.x, y1 = inner.Max.y;
		// L is the reach of a bar. An inner area of 100 by 50 at the origin gives L = 20, A = (80,
		// 25) and B = (35, 25).
		const float w = x1 - x0, L = 0.4f * std::fabs(y1 - y0), yc = (y0 + y1) / 2;
		const ImVec2 A(x0 + 0.8f * w, yc), B(x0 + 0.35f * w, yc);
		const ImVec2 up(0, -L), down(0, L), right(L, 0), left(-L, 0);
		// Converted without the style's alpha, unlike the GetColorU32 calls above, so these
		// colours do not fade with the window.
		const ImU32 fill = ImGui::ColorConvertFloat4ToU32(barFill);
		const ImU32 back = ImGui::ColorConvertFloat4ToU32(barBackground);
		// Each component drives two opposite bars, and max keeps the one against its sign empty:
		// thrust[2] = 0.5 fills the upper bar by half and leaves the lower one showing only its
		// background.
		DrawThrustBar(drawList, A, up, fill, back, std::max(thrust[2], 0.0f));
		DrawThrustBar(drawList, A, down, fill, back, std::max(-thrust[2], 0.0f));
		DrawThrustBar(drawList, B, up, fill, back, std::max(-thrust[1], 0.0f));
		DrawThrustBar(drawList, B, down, fill, back, std::max(thrust[1], 0.0f));
		DrawThrustBar(drawList, B, right, fill, back, std::max(-thrust[0], 0.0f));
		DrawThrustBar(drawList, B, left, fill, back, std::max(thrust[0], 0.0f));

		// Drawn after the bars so that the lines stay visible. A velocity of 1 reaches the end of
		// the axis and larger ones run past it. In all three components a positive velocity points
		// opposite to the bar that a positive thrust fills.
		const ImU32 axis = ImGui::ColorConvertFloat4ToU32(axisColour);
		const ImU32 vel = ImGui::ColorConvertFloat4ToU32(velocityColour);
		drawList->AddLine(ImVec2(A.x, yc - L), ImVec2(A.x, yc + L), axis, 3);
		drawList->AddLine(A, ImVec2(A.x, yc + L * velocity[2]), vel, 3);
		drawList->AddLine(ImVec2(B.x + L, yc), ImVec2(B.x - L, yc), axis, 3);
		drawList->AddLine(B, ImVec2(B.x + L * velocity[0], yc), vel, 3);
		drawList->AddLine(ImVec2(B.x, yc - L), ImVec2(B.x, yc + L), axis, 3);
		drawList->AddLine(B, ImVec2(B.x, yc - L * velocity[1]), vel, 3);
	}

	bool LowThrustButton(const char *idText, ImVec2 size, int level, const ImVec4 &background, int padding,
		const ImVec4 &levelColour, const ImVec4 &circleColour)
	{
		const std::string label = std::to_string(level);
		ImGuiWindow *window = ImGui::GetCurrentWindow();
		if (window->SkipItems)
			return false;
		const ImGuiStyle &style = ImGui::GetStyle();
		const ImGuiID id = window->GetID(idText);
		const ImVec2 labelSize = ImGui::CalcTextSize(label.c_str(), nullptr, true);
		// The default size fits the number, so a level with more digits makes an automatically
		// sized button wider.
		const ImVec2 s = ImGui::CalcItemSize(size, 2 * style.FramePadding.x + labelSize.x, 2 * style.FramePadding.y + labelSize.y);
		ImRect inner, box;
		if (!AddPaddedItem(window, id, s, padding, inner, box))
			return false;
		bool hovered = false, held = false;
		const bool pressed = ImGui::ButtonBehavior(box, id, &hovered, &held, 0);
		ImGui::RenderFrame(box.Min, box.Max, ButtonStateColour(hovered, held), true, style.FrameRounding);
		ImDrawList *drawList = window->DrawList;
		if (background.w > 0)
			drawList->AddRectFilled(inner.Min, inner.Max, ImGui::GetColorU32(background));

		const ImVec2 centre = (inner.Min + inner.Max) * 0.5f;
		// Taken from the width alone; in a button lower than it is wide, the circle can reach past
		// the inner area.
		const float R = 0.4f * inner.GetWidth();
		drawList->PathArcTo(centre, R, 0, TwoPi);
		drawList->PathStroke(ImGui::ColorConvertFloat4ToU32(circleColour), 0, 4);
		// Level is a percentage. 25 gives a quarter turn, drawn from the leftmost point clockwise
		// to the top; above 100 the circle is simply full, and a negative level runs the other
		// way.
		const float arc = LimitTurn(float(level) / 100.0f * TwoPi);
		if (arc != 0.0f) {
			drawList->PathArcTo(centre, R, IM_PI, IM_PI + arc);
			drawList->PathStroke(ImGui::ColorConvertFloat4ToU32(levelColour), 0, 4);
		}
		ImGui::RenderTextClipped(box.Min + style.FramePadding, box.Max - style.FramePadding, label.c_str(), nullptr,
			&labelSize, style.ButtonTextAlign, &box);
		return pressed;
	}

	bool ButtonImageSized(ImTextureID texture, ImVec2 buttonSize, ImVec2 imageSize, ImVec2 uv0, ImVec2 uv1,
		int padding, const ImVec4 &background, const ImVec4 &tint)
	{
		ImGuiWindow *window = ImGui::GetCurrentWindow();
		if (window->SkipItems)
			return false;
		// The ID depends on the texture, so the same texture used twice in one ID scope needs an
		// ID pushed by the caller.
		ImGui::PushID(texture);
		const ImGuiID id = window->GetID("#image");
		ImGui::PopID();

		// Margin that centres the image: a button of 40 with an image of 30 gives 5. An image size
		// of zero, or one larger than the button, gives 0 and the image fills the button on that
		// axis.
		auto inset = [](float button, float image) {
			const float d = (button - image) / 2;
			return image > 0 && d >= 0 ? d : 0.0f;
		};
		const ImVec2 in(inset(buttonSize.x, imageSize.x), inset(buttonSize.y, imageSize.y));
		const ImVec2 p = Padding(padding);
		const ImVec2 c = window->DC.CursorPos;
		const ImRect box(c, c + buttonSize + p * 2.0f);
		const ImRect image(c + p + in, c + p + buttonSize - in);
		ImGui::ItemSize(box.GetSize(), -1);
		if (!ImGui::ItemAdd(box, id))
			return false;
		bool hovered = false, held = false;
		const bool pressed = ImGui::ButtonBehavior(box, id, &hovered, &held, 0);
		ImGui::RenderNavHighlight(box, id);
		// Corners are rounded no more than the padding allows, so without padding the frame is
		// square like the image.
		const float rounding = std::clamp(std::min(p.x, p.y), 0.0f, ImGui::GetStyle().FrameRounding);
		ImGui::RenderFrame(box.Min, box.Max, ButtonStateColour(hovered, held), true, rounding);
		if (background.w > 0)
			window->DrawList->AddRectFilled(image.Min, image.Max, ImGui::GetColorU32(background));
		window->DrawList->AddImage(texture, image.Min, image.Max, uv0, uv1, ImGui::GetColorU32(tint));
		return pressed;
	}

	// Returns 0 when nothing changed, 1 for a change by arrow, drag or wheel, and 2 for a change
	// while the number is being typed, so that a caller can treat unfinished input differently.
	int IncrementDrag(const char *label, double &value, const char *format, bool progress, float speed,
		double minimum, double maximum)
	{
		ImGuiWindow *window = ImGui::GetCurrentWindow();
		if (window->SkipItems)
			return 0;
		// Gives the storage keys below a scope of their own, so each label keeps its own state.
		ImGui::PushID(int(ImGui::GetID(label)));
		// The state has to survive from frame to frame: inc is the growing step, waiting holds
		// repeats back and typing tells whether the text field is open.
		ImGuiStorage *storage = ImGui::GetStateStorage();
		const ImGuiID incId = ImGui::GetID("##inc"), waitingId = ImGui::GetID("##waiting"), typingId = ImGui::GetID("##typing");
		float inc = storage->GetFloat(incId, 0.1f);
		float waiting = storage->GetFloat(waitingId, 0.0f);
		bool typing = storage->GetBool(typingId, false);

		const float w = ImGui::CalcItemWidth();
		const float fh = ImGui::GetFrameHeight();
		const ImVec2 start = ImGui::GetCursorPos();
		const ImVec2 screenStart = ImGui::GetCursorScreenPos();
		// Makes a held arrow report further presses at the repeat rate.
		ImGui::PushItemFlag(ImGuiItemFlags_ButtonRepeat, true);

		if (progress) {
			const double range = maximum - minimum;
			// A value of 30 between 20 and 60 fills a quarter. An empty range shows an empty bar.
			const float fraction = range > 0 ? float(std::clamp((value - minimum) / range, 0.0, 1.0)) : 0.0f;
			ImGui::PushStyleColor(ImGuiCol_PlotHistogram, ImGui::GetStyleColorVec4(ImGuiCol_FrameBgActive));
			ImGui::ProgressBar(fraction, ImVec2(w, 0), "");
			ImGui::PopStyleColor();
			// Back to the start, so that the arrows and the number lie on top of the bar.
			ImGui::SetCursorPos(start);
		} else {
			// One line as thick as the frame is high, through its middle, serves as the background
			// rectangle.
			const float y = screenStart.y + fh / 2 - 0.5f;
			window->DrawList->AddLine(ImVec2(screenStart.x, y), ImVec2(screenStart.x + w, y), ImGui::GetColorU32(ImGuiCol_FrameBg), fh);
		}

		bool changed = false;
		bool leftPressed = false, rightPressed = false, leftHovered = false, rightHovered = false;
		bool leftActive = false, rightActive = false;
		// The arrows are left out while typing, so they cannot take clicks meant for the text
		// field.
		if (!typing) {
			// Pressed on the click itself, so the first step comes at once and the repeats follow
			// while the button is held (this ImGui would otherwise wait for the release).
			const ImVec2 arrowSize(fh, fh);
			leftPressed = ImGui::ArrowButtonEx("##left", ImGuiDir_Left, arrowSize, ImGuiButtonFlags_PressedOnClick);
			leftHovered = ImGui::IsItemHovered();
			leftActive = ImGui::IsItemActive();
			const float leftWidth = float(int(ImGui::GetItemRectSize().x));
			// Rounded up, so the first steps are 1 although inc starts at 0.1.
			const double step = std::ceil(inc);
			// Repeats count only once inc exceeds waiting. The first press passes at once and
			// leaves inc at 0.11 and waiting at 1; the next nine repeats only lower waiting, to
			// 0.01, and the tenth steps. When inc has grown past 1, each repeat steps.
			if (leftPressed && inc > waiting) {
				value = std::max(value - step, minimum);
				changed = true;
			}
			ImGui::SetCursorPos(ImVec2(start.x + w - leftWidth, start.y));
			rightPressed = ImGui::ArrowButtonEx("##right", ImGuiDir_Right, arrowSize, ImGuiButtonFlags_PressedOnClick);
			rightHovered = ImGui::IsItemHovered();
			rightActive = ImGui::IsItemActive();
			if (rightPressed && inc > waiting) {
				value = std::min(value + step, maximum);
				changed = true;
			}
			ImGui::SetCursorPos(start);
		}

		const ImVec2 mouse = ImGui::GetIO().MousePos;
		const bool inside = screenStart.x < mouse.x && mouse.x < screenStart.x + w && screenStart.y < mouse.y && mouse.y < screenStart.y + fh;
		const bool doubleClicked = inside && !leftHovered && !rightHovered && ImGui::IsMouseDoubleClicked(0);
		// A double click turns the drag field into a text field whose starting text uses this
		// format, so editing begins with a whole number without units.
		const char *shown = doubleClicked ? "%.0f" : format;

		ImGui::SetNextItemWidth(w);
		// An opaque frame would hide the background and arrows drawn before it.
		ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
		const double before = value;
		ImGui::DragScalar(label, ImGuiDataType_Double, &value, speed, &minimum, &maximum, shown, ImGuiSliderFlags_AlwaysClamp);
		changed = changed || value != before;
		ImGui::PopStyleColor();
		ImGui::PopItemFlag();

		// Must follow DragScalar with no item in between, because IsItemActive asks about the last
		// one. Typing starts with the double click and lasts while the field stays active.
		const bool typingNext = typing ? ImGui::IsItemActive() : doubleClicked;

		const float wheel = ImGui::GetIO().MouseWheel;
		if (inside && wheel != 0) {
			value += wheel;
			changed = true;
		}
		// Covers the wheel, which is added without a limit. The lower bound is itself limited
		// because std::clamp requires ordered bounds: a minimum of 10 with a maximum of 5 yields
		// 5.
		value = std::clamp(value, std::min(minimum, maximum), maximum);

		if (!typingNext) {
			if (leftPressed || rightPressed) {
				// The same test as at the arrows, so inc and waiting must not change between the
				// two places.
				if (inc > waiting) {
					inc = std::min(inc * 1.1f, 123.0f);
					waiting = 1;
				} else
					waiting -= inc;
			} else if (!leftActive && !rightActive) {
				// Starts over once neither arrow is held. In frames between two repeats the arrow
				// is active but not pressed, and the state is kept.
				inc = 0.1f;
				waiting = 0;
			}
		}
		storage->SetFloat(incId, inc);
		storage->SetFloat(waitingId, waiting);
		storage->SetBool(typingId, typingNext);
		ImGui::PopID();

		if (!changed)
			return 0;
		return typingNext ? 2 : 1;
	}

	// The ID comes from idText and not from the glyph, so the glyph can change between frames
	// without the button losing its state.
	bool GlyphButton(const char *idText, const char *glyph, ImVec2 size, int flags)
	{
		ImGuiWindow *window = ImGui::GetCurrentWindow();
		if (window->SkipItems)
			return false;
		const ImGuiStyle &style = ImGui::GetStyle();
		const ImGuiID id = window->GetID(idText);
		const ImVec2 labelSize = ImGui::CalcTextSize(glyph, nullptr, true);
		ImVec2 pos = window->DC.CursorPos;
		// Lowers the button so that its text shares the baseline of taller items already on the
		// line.
		if ((flags & ImGuiButtonFlags_AlignTextBaseLine) && style.FramePadding.y < window->DC.CurrLineTextBaseOffset)
			pos.y += window->DC.CurrLineTextBaseOffset - style.FramePadding.y;
		const ImVec2 itemSize = ImGui::CalcItemSize(size, labelSize.x + 2 * style.FramePadding.x, labelSize.y + 2 * style.FramePadding.y);
		const ImRect box(pos, pos + itemSize);
		ImGui::ItemSize(itemSize, -1);
		if (!ImGui::ItemAdd(box, id))
			return false;
		bool hovered = false, held = false;
		const bool pressed = ImGui::ButtonBehavior(box, id, &hovered, &held, flags);
		ImGui::RenderNavHighlight(box, id);
		ImGui::RenderFrame(box.Min, box.Max, ButtonStateColour(hovered, held), true, style.FrameRounding);
		// When ImGui logs the window as text, brackets mark the glyph as a button.
		if (GImGui->LogEnabled)
			ImGui::LogSetNextTextDecoration("[", "]");
		ImGui::RenderTextClipped(box.Min + style.FramePadding, box.Max - style.FramePadding, glyph, nullptr, &labelSize,
			style.ButtonTextAlign, &box);
		return pressed;
	}

	void BeginHorizontalGroup()
	{
		ImGui::BeginGroup();
		// In this mode ImGui puts each following item on the same line without a SameLine call.
		ImGui::GetCurrentWindow()->DC.LayoutType = ImGuiLayoutType_Horizontal;
	}

	void EndHorizontalGroup()
	{
		// Restored before EndGroup, which submits the group as one item; still horizontal, it
		// would pull whatever follows onto its line.
		ImGui::GetCurrentWindow()->DC.LayoutType = ImGuiLayoutType_Vertical;
		ImGui::EndGroup();
	}

} // namespace KxGui
