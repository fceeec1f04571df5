#pragma once
// The editor's immediate-mode widgets and layout helpers over Dear ImGui. Every helper is called
// inside a UI frame and returns whether the user changed or clicked something; per-widget state
// lives in the current window's state storage.

#include "core/fixed.h"

#include <imgui.h>

struct Color;
struct ImRect;

namespace Editor {

	class UndoSystem;

	namespace Draw {

		// Layout and windows
		// A window covering the whole display, without decoration; the caller ends it.
		bool BeginHostWindow(const char *name, bool *open = nullptr, ImGuiWindowFlags flags = 0);
		bool BeginRectWindow(const char *name, bool *open, ImGuiWindowFlags flags, const ImVec2 &min, const ImVec2 &max);
		// Cuts a strip of size off one side (0 left, 1 top, 2 right, 3 bottom) and shrinks rect by it.
		ImRect RectCut(ImRect &rect, int side, float size);
		bool BeginLayoutHorizontal(const char *label, int numItems, float extraWidth);
		void EndLayoutHorizontal();
		bool EditFloat2(const char *label, ImVec2 *value, const char *format = "%.3f", float step = 0.0f, float stepFast = 0.0f);
		void FitItemWidth();

		// Buttons and small widgets
		bool BeginPopupButton(const char *label);
		bool ToggleButton(const char *label, bool *value, const ImVec4 &activeColor);
		bool ColorEdit(const char *label, Color *color);
		void HelpMarker(const char *text, bool sameLine = true);

		// Undo-aware widgets
		bool UndoHelper(const char *entryName, UndoSystem *undo);
		bool BeginUndoCombo(const char *entryName, const char *label, const char *preview, UndoSystem *undo);
		inline bool BeginUndoCombo(const char *entryName, const char *preview, UndoSystem *undo)
		{
			return BeginUndoCombo(entryName, entryName, preview, undo);
		}
		void UndoEnumCombo(const char *entryName, const char *label, const char *enumName, int *value, int maxValue, UndoSystem *undo);
		void ShowUndoStack(UndoSystem *undo, bool *open = nullptr);

		// Fixed-point sliders and unit-aware inputs
		bool SliderFixed(const char *label, fixed *value, const char *format, ImGuiSliderFlags flags, double min, double max);
		bool SliderAngle(const char *label, fixed *radians, double minDegrees, double maxDegrees);
		bool InputFixedDistance(const char *label, fixed *au, ImGuiInputTextFlags flags = 0);
		bool InputFixedMass(const char *label, fixed *mass, bool solar, ImGuiInputTextFlags flags = 0);
		bool InputFixedRadius(const char *label, fixed *radius, bool solar, ImGuiInputTextFlags flags = 0);

		// Drag and drop: 0 nothing dropped, 1 before the row, 2 into it, 3 after it.
		int ReorderDropTarget(const char *payloadType, int id, const void *source, void *dest, size_t size);

	} // namespace Draw

} // namespace Editor
