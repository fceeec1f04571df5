/*
 * Supplies the editor's ImGui helpers: window and layout set-up, inputs for fixed-point values,
 * undo-aware widgets and drag reordering. The fixed-point widgets convert to double for display
 * and write back only when ImGui reports a change, so an untouched value is never altered by
 * rounding. The undo helpers tie an UndoSystem entry to the time a widget is active or a combo is
 * open. Several helpers act on the item drawn just before them or the one drawn next, so their
 * place in the call order matters.
 */
#include "editor/EditorDraw.h"

#include <imgui_internal.h>

#include "editor/UndoStepTypes.h"
#include "editor/UndoSystem.h"

#include "ui/compat/ImGuiCompat.h"

#include "core/Color.h"
#include "core/EnumNameTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace Editor;

namespace {

	// The raw integer holds 32 fractional bits: a raw value of 2147483648 reads as 0.5.
	constexpr double kRawToDouble = 1.0 / 4294967296.0;
	constexpr double kDoubleToRaw = 4294967296.0;

	double ToDouble(fixed f) { return double(f.v) * kRawToDouble; }
	// × 2^32, truncated toward zero (NaN and overflow saturate as fixed::FromDouble does).
	fixed FromDouble(double d) { return fixed::FromDouble(d); }

	// Displayed value = stored value × factor, and an edit is divided by the same factor. The two
	// columns serve values stored in solar or in Earth units; step is in the displayed unit.
	struct Unit {
		const char *name; // in the picker's list
		const char *shortName; // on the picker, as the value's text ends
		const char *format;
		double factorSolar; // from the stored value: solar column, or the only column
		double factorEarth;
		double step;
	};

	// Distances are stored in AU alone, so both columns agree: 0.5 AU shows as 74799000 km.
	const Unit kDistanceUnits[3] = {
		{ "AU", "AU", "%.4f AU", 1.0, 1.0, 0.01 },
		{ "ls", "ls", "%.4f ls", 499.00478, 499.00478, 0.1 },
		{ "km", "km", "%.2f km", 149598000.0, 149598000.0, 1.0 },
	};
	// A stored 2 shows as 2 Earth masses or 11948400 Pt when it counts Earth masses, but as about
	// 665836 Earth masses when it counts solar ones.
	const Unit kMassUnits[3] = {
		{ "Solar Masses", "Sol", "%.4f Sol", 1.0, 3.0037407236087932e-06, 0.01 },
		{ "Earth Masses", "Earth", "%.4f Earth", 332918.2149911285, 1.0, 0.01 },
		{ "Pt (\xc3\x97 10\xc2\xb9\xe2\x81\xb8 kg)", "Pt", "%.4f Pt", 1988920000000.0, 5974200.0, 0.01 },
	};
	const Unit kRadiusUnits[3] = {
		{ "Solar Radii", "Sol", "%.4f Sol", 1.0, 0.00917057512580877, 0.01 },
		{ "Earth Radii", "Earth", "%.4f Earth", 109.04441502100536, 1.0, 0.01 },
		{ "km", "km", "%.2f km", 695500.0, 6378.135, 0.01 },
	};

	// The common part of the three unit-aware inputs.
	bool InputWithUnit(const char *label, fixed *value, const Unit (&units)[3], int defaultUnit, bool solar,
		bool fixedStep, ImGuiInputTextFlags flags)
	{
		// The group makes picker and number one item, so a caller can query the pair as a whole
		// afterwards.
		ImGui::BeginGroup();
		ImGui::PushID(label);
		const ImGuiID key = ImGui::GetID("#UnitType");
		ImGuiStorage *storage = ImGui::GetStateStorage();
		// Until a unit has been stored for this label, the caller's default applies; the range
		// check keeps the index inside units.
		int unit = storage->GetInt(key, defaultUnit);
		if (unit < 0 || unit > 2)
			unit = defaultUnit;

		// The unit can be changed even where the value cannot.
		ImGuiContext &g = *GImGui;
		const bool disabled = (g.CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
		const float alpha = g.Style.Alpha;
		if (disabled)
			g.Style.Alpha = g.DisabledAlphaBackup;
		ImGui::PushItemFlag(ImGuiItemFlags_Disabled, false);
		// The picker shows the unit's short word in full (a square of the frame height showed "Ear"
		// of "Earth Masses") and leaves the value beside it the rest of the line (the whole words
		// cut the value to "0.8000 Ea" in the editor's properties pane); its list has the words.
		const float unitWidth = ImGui::CalcTextSize(units[unit].shortName).x + g.Style.FramePadding.x * 2.0f;
		ImGui::SetNextItemWidth(std::max(ImGui::GetFrameHeight(), unitWidth));
		if (ImGui::BeginCombo("##Unit", units[unit].shortName, ImGuiComboFlags_NoArrowButton)) {
			for (int i = 0; i < 3; i++) {
				// storage is the input's window's, not the popup's.
				if (ImGui::Selectable(units[i].name, i == unit) && i != unit) {
					// Choosing a unit changes only how the value is shown, not the stored value.
					unit = i;
					storage->SetInt(key, unit);
				}
			}
			ImGui::EndCombo();
		}
		// The disabled flag and the alpha return before the number is drawn, so only the picker
		// escapes the disabled state.
		ImGui::PopItemFlag();
		g.Style.Alpha = alpha;

		// A step of 0 makes InputDouble leave out its plus and minus buttons.
		const double step = disabled ? 0.0 : units[unit].step;
		// Distances pass fixedStep and so use the first column whatever solar says.
		const double factor = solar || fixedStep ? units[unit].factorSolar : units[unit].factorEarth;
		double display = ToDouble(*value) * factor;

		ImGui::SameLine(0.0f, 1.0f);
		Draw::FitItemWidth();
		// Typing 2 Earth masses for a value stored in solar masses writes 2 / 332918.215, about
		// 0.000006.
		bool changed = ImGui::InputDouble(label, &display, step, step * 10.0, units[unit].format, flags);
		if (changed)
			*value = FromDouble(display / factor);
		// The callers pick the default from the current value, so without this the unit could
		// switch in the middle of typing, as the number crosses a threshold.
		if (ImGui::IsItemActivated())
			storage->SetInt(key, unit); // the unit sticks once the user edits

		ImGui::PopID();
		ImGui::EndGroup();
		return changed;
	}

} // namespace

// Covers the whole main viewport, with position and size set again each frame. The caller ends the
// window whatever this returns.
bool Draw::BeginHostWindow(const char *name, bool *open, ImGuiWindowFlags flags)
{
	const ImGuiViewport *viewport = ImGui::GetMainViewport();
	ImGui::SetNextWindowPos(viewport->Pos, ImGuiCond_Always);
	ImGui::SetNextWindowSize(viewport->Size, ImGuiCond_Always);
	ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
	ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
	ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
	const ImGuiWindowFlags hostFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
		ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
		ImGuiWindowFlags_NoNavFocus;
	const bool open_ = ImGui::Begin(name, open, flags | hostFlags);
	// Begin has already read the three style values; popping them here gives the window's contents
	// and popups the normal style.
	ImGui::PopStyleVar(3);
	return open_;
}

bool Draw::BeginRectWindow(const char *name, bool *open, ImGuiWindowFlags flags, const ImVec2 &min, const ImVec2 &max)
{
	ImGui::SetNextWindowPos(min, ImGuiCond_Always);
	ImGui::SetNextWindowSize(ImVec2(max.x - min.x, max.y - min.y), ImGuiCond_Always);
	return ImGui::Begin(name, open,
		flags | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
}

// Takes a strip of the given size off one side of rect, shrinks rect by it and returns the strip.
// With x from 0 to 100, side 0 and size 30 return 0 to 30 and leave 30 to 100. A size beyond the
// extent takes all and leaves rect with no width or height; an unknown side returns a full copy
// and leaves rect alone.
ImRect Draw::RectCut(ImRect &rect, int side, float size)
{
	ImRect cut = rect;
	switch (side) {
	case 0: // left
		// The clamped edge is set on rect first and then copied to the strip, so the two always
		// meet without a gap.
		rect.Min.x = ImMin(rect.Max.x, rect.Min.x + size);
		cut.Max.x = rect.Min.x;
		break;
	case 1: // top
		rect.Min.y = ImMin(rect.Max.y, rect.Min.y + size);
		cut.Max.y = rect.Min.y;
		break;
	case 2: // right
		rect.Max.x = ImMax(rect.Min.x, rect.Max.x - size);
		cut.Min.x = rect.Max.x;
		break;
	case 3: // bottom
		rect.Max.y = ImMax(rect.Min.y, rect.Max.y - size);
		cut.Min.y = rect.Max.y;
		break;
	default:
		break;
	}
	return cut;
}

bool Draw::BeginLayoutHorizontal(const char *label, int numItems, float extraWidth)
{
	ImGui::TextUnformatted(label);
	ImGui::BeginGroup();
	ImGui::PushID(label);
	// Each item gets an equal share less its extras: 300 available, 2 items, extraWidth 10 and
	// spacing 4 give 136. numItems must not be 0.
	const float width = ImGui::GetContentRegionAvail().x / float(numItems) - extraWidth - ImGui::GetStyle().ItemInnerSpacing.x;
	ImGui::PushItemWidth(width);
	ImGui::GetCurrentWindow()->DC.LayoutType = ImGuiLayoutType_Horizontal;
	return true;
}

// Undoes BeginLayoutHorizontal in reverse order and must follow each call of it, since that one
// always returns true.
void Draw::EndLayoutHorizontal()
{
	ImGui::GetCurrentWindow()->DC.LayoutType = ImGuiLayoutType_Vertical;
	ImGui::PopItemWidth();
	ImGui::PopID();
	ImGui::EndGroup();
	ImGui::Spacing();
}

bool Draw::EditFloat2(const char *label, ImVec2 *value, const char *format, float step, float stepFast)
{
	BeginLayoutHorizontal(label, 2, 0.0f);
	// Half the line less room for the one-letter label: 300 available, font size 13 and spacing 4
	// give 133. It overrides the layout's width for both inputs.
	const float width = ImGui::GetContentRegionAvail().x * 0.5f - ImGui::GetFontSize() - ImGui::GetStyle().ItemInnerSpacing.x;
	bool changed = false;
	ImGui::SetNextItemWidth(width);
	// The call stands to the right of |=, so both inputs are drawn even when the first has
	// changed.
	changed |= ImGui::InputFloat("X", &value->x, step, stepFast, format);
	ImGui::SameLine();
	ImGui::SetNextItemWidth(width);
	changed |= ImGui::InputFloat("Y", &value->y, step, stepFast, format);
	EndLayoutHorizontal();
	return changed;
}

// Shortens the next item by the part of the line already used, so it must come right before that
// item. An item width of 200, a cursor 60 past the line start and a padding of 8 give 148.
void Draw::FitItemWidth()
{
	ImGuiWindow *window = ImGui::GetCurrentWindow();
	const float lineStart = float(int(window->Pos.x + window->DC.Indent.x + window->DC.ColumnsOffset.x));
	ImGui::SetNextItemWidth(ImGui::CalcItemWidth() - (window->DC.CursorPos.x - lineStart) + window->WindowPadding.x);
}

bool Draw::BeginPopupButton(const char *label)
{
	// Read before the button moves the cursor, so that the popup can open below the button's left
	// edge.
	const ImVec2 pos = ImGui::GetCursorScreenPos();
	if (ImGui::Button(label))
		ImGui::OpenPopup(label);
	// Leaving here keeps the position set below from being applied to some other window.
	if (!ImGui::IsPopupOpen(label))
		return false;
	ImGui::SetNextWindowPos(ImVec2(pos.x, pos.y + ImGui::GetFrameHeightWithSpacing()));
	return ImGui::BeginPopup(label, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoNavFocus);
}

bool Draw::ToggleButton(const char *label, bool *value, const ImVec4 &activeColor)
{
	// Taken before the click can flip the value, so push and pop of the colour stay paired.
	const bool active = *value;
	if (active)
		ImGui::PushStyleColor(ImGuiCol_Button, activeColor);
	bool clicked = ImGui::Button(label);
	if (active)
		ImGui::PopStyleColor();
	if (clicked)
		*value = !*value;
	return clicked;
}

bool Draw::ColorEdit(const char *label, Color *color)
{
	// Bytes become floats from 0 to 1 and are truncated on the way back: 0.5 × 255 = 127.5 is
	// stored as 127.
	float rgba[4] = { color->r / 255.f, color->g / 255.f, color->b / 255.f, color->a / 255.f };
	bool changed = ImGui::ColorEdit3(label, rgba);
	if (changed) {
		color->r = uint8_t(rgba[0] * 255.f);
		color->g = uint8_t(rgba[1] * 255.f);
		color->b = uint8_t(rgba[2] * 255.f);
		color->a = uint8_t(rgba[3] * 255.f);
	}
	return changed;
}

void Draw::HelpMarker(const char *text, bool sameLine)
{
	if (sameLine)
		ImGui::SameLine(ImGui::GetContentRegionAvail().x);
	ImGui::TextDisabled("\xef\x82\x88"); // U+F088
	if (ImGui::IsItemHovered()) {
		ImGui::BeginTooltip();
		// Wraps at 35 font sizes: 455 pixels for a font size of 13.
		ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
		ImGui::TextUnformatted(text);
		ImGui::PopTextWrapPos();
		ImGui::EndTooltip();
	}
}

// Call right after the widget. The old entry is ended before a new one begins, in case both happen
// in one frame. True is returned only in the frame the widget becomes active, with the entry open
// for the caller's steps.
bool Draw::UndoHelper(const char *entryName, UndoSystem *undo)
{
	if (ImGui::IsItemDeactivated())
		undo->EndEntry();
	if (ImGui::IsItemActivated()) {
		undo->BeginEntry(entryName);
		return true;
	}
	return false;
}

bool Draw::BeginUndoCombo(const char *entryName, const char *label, const char *preview, UndoSystem *undo)
{
	// Storage and key are taken before BeginCombo, which switches to the popup's window when open,
	// so the flag is found again once the popup has closed.
	ImGuiStorage *storage = ImGui::GetStateStorage();
	const ImGuiID key = ImGui::GetID(entryName);
	bool entryOpen = storage->GetBool(key, false);

	const bool open = ImGui::BeginCombo(label, preview);
	if (ImGui::IsWindowAppearing()) {
		undo->BeginEntry(entryName);
		entryOpen = true;
	}
	// A closed popup shows only as BeginCombo returning false; the remembered flag makes EndEntry
	// run once instead of in every closed frame.
	if (!open && entryOpen) {
		entryOpen = false;
		undo->EndEntry();
	}
	storage->SetBool(key, entryOpen);
	return open;
}

void Draw::UndoEnumCombo(const char *entryName, const char *label, const char *enumName, int *value, int maxValue, UndoSystem *undo)
{
	const int current = *value;
	const char *preview = EnumNameTable::GetString(enumName, current);
	if (!BeginUndoCombo(entryName, label, preview ? preview : "<invalid>", undo))
		return;
	// The step is added in the popup's first frame, before a Selectable below can write the value.
	if (ImGui::IsWindowAppearing())
		undo->AddStep<UndoSingleValueStep<int>>(value);
	for (int v = 0; v <= maxValue; v++) {
		// Numbers without a name are skipped, so the enum may have gaps up to maxValue.
		const char *name = EnumNameTable::GetString(enumName, v);
		if (!name)
			continue;
		if (ImGui::Selectable(name, v == current))
			*value = v;
	}
	ImGui::EndCombo();
}

void Draw::ShowUndoStack(UndoSystem *undo, bool *open)
{
	if (!ImGui::Begin("Undo Stack", open)) {
		ImGui::End();
		return;
	}
	ImGui::AlignTextToFramePadding();
	ImGui::Text("Undo Depth: %ld", long(undo->GetEntryDepth()));
	if (ImGuiCompat::IsKeyDown(ImGuiCompat::Key_LeftAlt) && undo->GetEntryDepth() > 0) {
		ImGui::SameLine(ImGui::GetContentRegionAvail().x - ImGui::GetStyle().WindowPadding.x * 2.0f, 0.0f);
		if (ImGui::Button("X")) {
			// The way out of an entry left open: discard what it recorded.
			undo->ResetEntry();
			while (undo->GetEntryDepth() > 0)
				undo->EndEntry();
		}
	}
	ImGui::Separator();

	// The index counts the entries applied: 0 is the initial state, and entry i is the current one
	// when the index is i + 1.
	const size_t current = undo->GetCurrentIndex();
	long target = -1;
	if (ImGui::Selectable("<Initial State>", current == 0))
		target = 0;
	for (size_t i = 0; i < undo->GetNumEntries(); i++) {
		const UndoEntry *entry = undo->GetEntry(i);
		// ImGui hides what follows "##" but uses it for the identifier, so entries of the same
		// name stay distinct.
		std::string label = std::string(entry->name.GetView()) + "##" + std::to_string(i);
		if (ImGui::Selectable(label.c_str(), i + 1 == current))
			target = long(i + 1);
	}
	ImGui::End();

	// Undo and redo wait until the list is drawn, so the entries do not change under the loop.
	if (target < 0)
		return;
	// At index 5, a click on entry 1 sets target 2 and undoes three times; at most one of the two
	// loops runs.
	while (long(undo->GetCurrentIndex()) > target)
		undo->Undo();
	while (long(undo->GetCurrentIndex()) < target)
		undo->Redo();
}

bool Draw::SliderFixed(const char *label, fixed *value, const char *format, ImGuiSliderFlags flags, double min, double max)
{
	double v = ToDouble(*value);
	bool changed = ImGui::SliderScalar(label, ImGuiDataType_Double, &v, &min, &max, format, flags | ImGuiSliderFlags_NoRoundToFormat);
	if (!changed)
		return false;
	// The frame a slider becomes active it may jump to the click position: not written.
	if (ImGui::IsItemActivated())
		return false;
	*value = FromDouble(v);
	return true;
}

// Shows degrees but stores radians: 90 on the slider is written as about 1.5708. As in
// SliderFixed, the frame of the click itself writes nothing.
bool Draw::SliderAngle(const char *label, fixed *radians, double minDegrees, double maxDegrees)
{
	double degrees = ToDouble(*radians) * 57.29577951308232;
	bool changed = ImGui::SliderScalar(label, ImGuiDataType_Double, &degrees, &minDegrees, &maxDegrees,
		"%.3f\xc2\xb0", ImGuiSliderFlags_NoRoundToFormat);
	if (!changed || ImGui::IsItemActivated())
		return false;
	*radians = FromDouble(degrees * 0.017453292519943295);
	return true;
}

bool Draw::InputFixedDistance(const char *label, fixed *au, ImGuiInputTextFlags flags)
{
	const double v = ToDouble(*au);
	// The default unit follows the size: 0.000005 AU opens in km as about 748, 0.0005 AU in ls as
	// about 0.25, and 0.5 stays in AU.
	const int def = v < 1e-05 ? 2 : v < 0.001 ? 1
											  : 0;
	return InputWithUnit(label, au, kDistanceUnits, def, true, true, flags);
}

bool Draw::InputFixedMass(const char *label, fixed *mass, bool solar, ImGuiInputTextFlags flags)
{
	const double v = ToDouble(*mass);
	// A body measured in Earth masses opens in Pt below 0.0001: 0.00005 shows as 298.71 Pt.
	const int def = solar ? 0 : v < 0.0001 ? 2
										   : 1;
	return InputWithUnit(label, mass, kMassUnits, def, solar, false, flags);
}

bool Draw::InputFixedRadius(const char *label, fixed *radius, bool solar, ImGuiInputTextFlags flags)
{
	const double v = ToDouble(*radius);
	// Below 0.1 Earth radii the default is km: 0.05 shows as 318.91 km.
	const int def = solar ? 0 : v < 0.1 ? 2
										: 1;
	return InputWithUnit(label, radius, kRadiusUnits, def, solar, false, flags);
}

// Makes the item drawn just before both a drag source and a drop target. Returns 0 for no drop, 1
// for before, 2 for into and 3 for after the item; on a drop dest receives the dragged bytes. The
// data is copied as raw memory, so it must be trivially copyable.
int Draw::ReorderDropTarget(const char *payloadType, int id, const void *source, void *dest, size_t size)
{
	ImVec4 hovered = ImGui::GetStyle().Colors[ImGuiCol_ButtonHovered];
	hovered.w = 1.0f;
	const ImU32 colA = ImGui::GetColorU32(hovered);
	hovered.w = 0.0f;
	const ImU32 colB = ImGui::GetColorU32(hovered);

	ImGui::PushID(id);
	if (ImGui::BeginDragDropSource()) {
		ImGui::SetDragDropPayload(payloadType, source, size);
		ImGui::EndDragDropSource();
	}

	const ImVec2 min = ImGui::GetItemRectMin();
	const ImVec2 max = ImGui::GetItemRectMax();
	const float h = max.y - min.y;
	const float inX = ImGui::GetCursorScreenPos().x + ImGui::GetFontSize() + ImGui::GetStyle().FramePadding.x * 2.0f;
	// For an item 20 high, the top 8 mean before and the bottom 8 after, while the drop-in zone
	// spans the full height from inX on. Where zones overlap, ImGui prefers the target with the
	// smaller area.
	struct Zone {
		const char *name;
		ImRect rect;
		int result;
	} zones[3] = {
		{ "##drop_before", ImRect(min, ImVec2(max.x, min.y + h * 0.4f)), 1 },
		{ "##drop_after", ImRect(ImVec2(min.x, max.y - h * 0.4f), max), 3 },
		{ "##drop-in", ImRect(ImVec2(inX, min.y), max), 2 },
	};

	int result = 0;
	ImDrawList *draw = ImGui::GetWindowDrawList();
	for (const Zone &zone : zones) {
		if (!ImGui::BeginDragDropTargetCustom(zone.rect, ImGui::GetID(zone.name)))
			continue;
		// AcceptBeforeDelivery returns the payload while it still hovers, which the preview below
		// needs.
		const ImGuiPayload *payload = ImGui::AcceptDragDropPayload(payloadType,
			ImGuiDragDropFlags_AcceptBeforeDelivery | ImGuiDragDropFlags_AcceptNoDrawDefaultRect);
		if (payload && payload->IsPreview()) {
			const ImRect &r = zone.rect;
			// The gradient is opaque at the edge the item would go to: top for before, bottom for
			// after, right for into.
			if (zone.result == 1)
				draw->AddRectFilledMultiColor(r.Min, r.Max, colA, colA, colB, colB);
			else if (zone.result == 3)
				draw->AddRectFilledMultiColor(r.Min, r.Max, colB, colB, colA, colA);
			else
				draw->AddRectFilledMultiColor(r.Min, r.Max, colB, colA, colA, colB);
		}
		// A payload of another size is not ours to copy: it would overrun the destination.
		if (payload && payload->IsDelivery() && size_t(payload->DataSize) == size) {
			std::memcpy(dest, payload->Data, size);
			result = zone.result;
		}
		ImGui::EndDragDropTarget();
	}
	ImGui::PopID();
	return result;
}
