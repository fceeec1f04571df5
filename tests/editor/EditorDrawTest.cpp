/*
 * Runs the editor's drawing helpers in a headless ImGui, frame by frame, and checks what they
 * draw, return and record. A test puts its widgets in a lambda, sets the mouse, runs the lambda
 * through Frame or Click and then reads the result from captured text, ImGui's internal state or
 * the UndoSystem. The order of frames matters, because ImGui handles much input against the layout
 * of the frame before, so several tests run a frame or two more before they check.
 */
#include "support/ImGuiHeadless.h"

#include "editor/EditorDraw.h"
#include "editor/UndoStepTypes.h"
#include "editor/UndoSystem.h"

#include "core/EnumNameTable.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

using namespace Editor;

TEST(EditorDraw, RectCutNeverPassesTheOppositeEdge)
{
	// The sides are 0 left, 1 top, 2 right and 3 bottom. The source is 100 by 100, so a size of
	// 500 takes all of it and leaves a rest with no width or height, lying on the far edge: x from
	// 110 to 110 for side 0.
	struct Case {
		int side;
		float size;
		ImRect cut, rest;
	} cases[] = {
		{ 0, 30, ImRect(10, 20, 40, 120), ImRect(40, 20, 110, 120) },
		{ 1, 30, ImRect(10, 20, 110, 50), ImRect(10, 50, 110, 120) },
		{ 2, 30, ImRect(80, 20, 110, 120), ImRect(10, 20, 80, 120) },
		{ 3, 30, ImRect(10, 90, 110, 120), ImRect(10, 20, 110, 90) },
		{ 0, 500, ImRect(10, 20, 110, 120), ImRect(110, 20, 110, 120) },
		{ 3, 500, ImRect(10, 20, 110, 120), ImRect(10, 20, 110, 20) },
	};
	for (const Case &c : cases) {
		ImRect rect(10, 20, 110, 120);
		ImRect cut = Draw::RectCut(rect, c.side, c.size);
		// Exact float comparison works here, since the edges are small whole numbers.
		auto same = [](const ImRect &a, const ImRect &b) {
			return a.Min.x == b.Min.x && a.Min.y == b.Min.y && a.Max.x == b.Max.x && a.Max.y == b.Max.y;
		};
		EXPECT_TRUE(same(cut, c.cut)) << c.side << " " << c.size;
		EXPECT_TRUE(same(rect, c.rest)) << c.side << " " << c.size;
	}
}

TEST(EditorDraw, UnitInputsStartInAUnitThatFitsTheValue)
{
	// The same value may start in different units: a mass of 5e-05 shows "Sol" when solar is true
	// and "Pt" when it is false.
	struct Case {
		int kind; // 0 distance, 1 mass, 2 radius
		double value;
		bool solar;
		const char *unit;
	} cases[] = {
		{ 0, 2e-06, false, "km" },
		{ 0, 0.0005, false, "ls" },
		{ 0, 0.5, false, "AU" },
		{ 1, 5e-05, true, "Sol" },
		{ 1, 5e-05, false, "Pt" },
		{ 1, 2.0, false, "Earth" },
		{ 2, 0.05, false, "km" },
		{ 2, 0.5, false, "Earth" },
		{ 2, 0.05, true, "Sol" },
	};
	for (const Case &c : cases) {
		// A new UI for each case keeps what ImGui remembers about window "W" from carrying over to
		// the next value.
		ImGuiHeadless ui;
		fixed v = fixed::FromDouble(c.value);
		std::string text;
		ui.Frame([&] {
			ImGui::Begin("W");
			text = ImGuiHeadless::CaptureText([&] {
				if (c.kind == 0)
					Draw::InputFixedDistance("Distance", &v);
				else if (c.kind == 1)
					Draw::InputFixedMass("Mass", &v, c.solar);
				else
					Draw::InputFixedRadius("Radius", &v, c.solar);
			});
			ImGui::End();
		});
		// The unit combo comes first, showing the unit's short word; framed text is logged in braces.
		EXPECT_EQ(text.find(std::string("{ ") + c.unit + " }"), text.find("{ ")) << c.value << " " << c.solar << ": " << text;
		// The comparison above also holds when both searches find nothing, as npos equals npos.
		// This one makes sure that the unit is there at all.
		EXPECT_NE(text.find(std::string("{ ") + c.unit + " }"), std::string::npos) << c.value << " " << c.solar << ": " << text;
	}
}

TEST(EditorDraw, UnitCombosAreWideEnoughForTheirWords)
{
	// The pointer on the last letter of the unit's word lies on the unit combo, not on the
	// value's field beside it.
	struct Case {
		int kind; // 1 mass, 2 radius, 0 distance
		double value;
		const char *words;
	} cases[] = { { 1, 2.0, "Earth" }, { 2, 0.5, "Earth" }, { 1, 5e-05, "Pt" }, { 0, 0.5, "AU" }, { 0, 2e-06, "km" } };
	for (const Case &c : cases) {
		ImGuiHeadless ui;
		fixed v = fixed::FromDouble(c.value);
		ImGuiID comboId = 0;
		ImVec2 start;
		float wordsWidth = 0.0f;
		auto body = [&] {
			ImGui::SetNextWindowPos(ImVec2(0, 0));
			ImGui::SetNextWindowSize(ImVec2(600, 200));
			ImGui::Begin("W");
			start = ImGui::GetCursorScreenPos();
			wordsWidth = ImGui::CalcTextSize(c.words).x;
			// Rebuilds the combo's id from outside: the widget's label is pushed first, then
			// "##Unit" is hashed under it. It has to follow the id nesting inside the widget, or
			// the comparison with HoveredId fails.
			ImGui::PushID("Value");
			comboId = ImGui::GetID("##Unit");
			ImGui::PopID();
			if (c.kind == 0)
				Draw::InputFixedDistance("Value", &v);
			else if (c.kind == 1)
				Draw::InputFixedMass("Value", &v, false);
			else
				Draw::InputFixedRadius("Value", &v, false);
			ImGui::End();
		};
		ui.Frame(body);
		const ImGuiStyle &style = ImGui::GetStyle();
		// One pixel inside the right end of the word, at half the height of the frame. A combo
		// narrower than its padding and word would leave this point to the field beside it.
		ui.SetMouse(start.x + style.FramePadding.x + wordsWidth - 1.0f, start.y + ImGui::GetFrameHeight() * 0.5f, false);
		ui.Frame(body);
		ui.Frame(body);
		// ImGui resets HoveredId when a new frame starts, so after the last frame it still names
		// the item under the pointer.
		EXPECT_EQ(GImGui->HoveredId, comboId) << c.words;
	}
}

// The picker shows the unit's short word; opened, its list is as wide as the units' full words.
TEST(EditorDraw, UnitPickersListTheUnitsInFullWords)
{
	ImGuiHeadless ui;
	fixed v = fixed::FromDouble(2.0);
	ImVec2 start;
	std::string text;
	auto body = [&] {
		ImGui::SetNextWindowPos(ImVec2(0, 0));
		ImGui::SetNextWindowSize(ImVec2(600, 200));
		ImGui::Begin("W");
		start = ImGui::GetCursorScreenPos();
		text = ImGuiHeadless::CaptureText([&] { Draw::InputFixedMass("Value", &v, false); });
		ImGui::End();
	};
	ui.Frame(body);
	EXPECT_NE(text.find("{ Earth }"), std::string::npos) << text;
	EXPECT_EQ(text.find("Earth Masses"), std::string::npos) << text;
	ui.Click(start.x + 4.0f, start.y + ImGui::GetFrameHeight() * 0.5f, body);
	// ImGui works out a window's ContentSize from its previous layout, so the list needs another
	// frame after it opens.
	ui.Frame(body);
	ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
	const ImGuiWindow *list = GImGui->OpenPopupStack[0].Window;
	ASSERT_NE(list, nullptr);
	const float widest = ImGui::CalcTextSize("Pt (\xc3\x97 10\xc2\xb9\xe2\x81\xb8 kg)").x;
	EXPECT_GE(list->ContentSize.x, widest);
	// Opening the list without picking a unit must not alter the value, not even by rounding, so
	// the raw representation is compared.
	EXPECT_EQ(v.v, fixed::FromDouble(2.0).v);
}

TEST(EditorDraw, EnumComboShowsInvalidForAValueWithoutAName)
{
	// Comes before the combo and GetString below, which both look names up by "BodyType".
	EnumNameTable::Init();
	UndoSystem undo;
	ImGuiHeadless ui;
	for (int value : { 0, 9999 }) {
		std::string text;
		ui.Frame([&] {
			ImGui::Begin("W");
			text = ImGuiHeadless::CaptureText([&] { Draw::UndoEnumCombo("Edit Type", "Type", "BodyType", &value, 41, &undo); });
			ImGui::End();
		});
		EXPECT_NE(text.find(value == 0 ? EnumNameTable::GetString("BodyType", 0) : "<invalid>"), std::string::npos) << text;
	}
	EXPECT_EQ(undo.GetEntryDepth(), 0u); // the entry opened on the window's first frame was closed at once
}

// Presses at x 250, drags over 200 to 150 and lets go. The value changes in several frames, yet
// the whole drag must end as a single entry.
TEST(EditorDraw, ASliderDragIsOneUndoEntry)
{
	UndoSystem undo;
	fixed mass = fixed::FromInt(1);
	ImGuiHeadless ui;
	auto frame = [&] {
		ImGui::SetNextWindowPos(ImVec2(0, 0));
		ImGui::SetNextWindowSize(ImVec2(400, 100));
		ImGui::Begin("W", nullptr, ImGuiWindowFlags_NoTitleBar);
		ImGui::SetNextItemWidth(300);
		Draw::SliderFixed("Mass", &mass, "%.3f", 0, 0.0, 10.0);
		// The step records mass as it is at this moment. Undo is expected to bring back 1, so this
		// has to happen before the drag first writes to mass.
		if (Draw::UndoHelper("Edit Mass", &undo))
			undo.AddStep<UndoSingleValueStep<fixed>>(&mass);
		ImGui::End();
	};
	const float y = ImGui::GetStyle().WindowPadding.y + 5;
	ui.SetMouse(250, y, false);
	// A frame of plain hovering first, so that the press in the next frame is a new one on the
	// slider.
	ui.Frame(frame);
	ui.SetMouse(250, y, true);
	ui.Frame(frame); // activation: nothing written yet
	EXPECT_EQ(mass, fixed::FromInt(1));
	ui.SetMouse(200, y, true);
	ui.Frame(frame);
	ui.SetMouse(150, y, true);
	ui.Frame(frame);
	ui.SetMouse(150, y, false);
	ui.Frame(frame);
	ui.Frame(frame);

	ASSERT_EQ(undo.GetNumEntries(), 1u);
	EXPECT_EQ(undo.GetEntry(0)->name, "Edit Mass");
	EXPECT_EQ(undo.GetEntryDepth(), 0u);
	const fixed dragged = mass;
	// With a window padding of 8, x 150 lies 142 pixels into the 300 pixel slider, about 4.7 on
	// the scale from 0 to 10. The bounds leave room for the grab's width.
	EXPECT_GT(dragged.ToDouble(), 4.0);
	EXPECT_LT(dragged.ToDouble(), 5.5);
	undo.Undo();
	EXPECT_EQ(mass, fixed::FromInt(1));
	undo.Redo();
	EXPECT_EQ(mass, dragged);
}

TEST(EditorDraw, UndoStackWindowMovesAlongTheTimeline)
{
	UndoSystem undo;
	int v = 0;
	// After k applied entries v equals k, so the index and the value can be checked against each
	// other after each jump.
	for (int i = 1; i <= 3; i++) {
		undo.BeginEntry("Step");
		undo.AddStep<UndoSingleValueStep<int>>(&v);
		v = i;
		undo.EndEntry();
	}
	ImGuiHeadless ui;
	auto frame = [&] {
		ImGui::SetNextWindowPos(ImVec2(0, 0));
		ImGui::SetNextWindowSize(ImVec2(300, 300));
		Draw::ShowUndoStack(&undo);
	};
	ui.Frame(frame);
	ui.Frame(frame);
	// Rows: "<Initial State>" then three entries, the last row ending at the content's bottom.
	const float bottom = ImGui::FindWindowByName("Undo Stack")->DC.CursorMaxPos.y;
	const float row = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
	// Centre of row k, counted up from the bottom. With a font size of 13 and a spacing of 4 a row
	// takes 17, so row 3 is at bottom - 6.5 and row 0 at bottom - 57.5.
	auto rowY = [&](int k) { return bottom - float(3 - k) * row - ImGui::GetFontSize() * 0.5f; };

	// The clicks cover a jump back over all entries, one forward over all, and a single step back.
	ui.Click(100, rowY(0), frame);
	EXPECT_EQ(undo.GetCurrentIndex(), 0u);
	EXPECT_EQ(v, 0);
	ui.Click(100, rowY(3), frame);
	EXPECT_EQ(undo.GetCurrentIndex(), 3u);
	EXPECT_EQ(v, 3);
	ui.Click(100, rowY(2), frame);
	EXPECT_EQ(undo.GetCurrentIndex(), 2u);
	EXPECT_EQ(v, 2);
}

TEST(EditorDraw, ReorderDropTargetZones)
{
	// Row 1 spans its selectable rectangle; top 40% drops before it, bottom 40% after, the middle
	// (right of the indentation) into it.
	struct Case {
		// The result is 1 for before the row, 2 for into it, 3 for after it and 0 for no drop. At
		// x 12 the pointer is left of the indentation, so the middle zone gives 0.
		float x, fraction;
		int result;
		bool oversized = false; // a payload larger than the destination is refused, not copied
	} cases[] = {
		{ 100, 0.2f, 1 },
		{ 100, 0.8f, 3 },
		{ 100, 0.5f, 2 },
		{ 12, 0.5f, 0 },
		{ 100, 0.5f, 0, true },
	};
	for (const Case &c : cases) {
		ImGuiHeadless ui;
		int dropped = 0, dest = -1, target = -1;
		ImRect row1;
		auto frame = [&] {
			ImGui::SetNextWindowPos(ImVec2(0, 0));
			ImGui::SetNextWindowSize(ImVec2(300, 200));
			ImGui::Begin("List", nullptr, ImGuiWindowFlags_NoTitleBar);
			for (int i = 0; i < 3; i++) {
				ImGui::Selectable(("Row" + std::to_string(i)).c_str());
				if (i == 1)
					row1 = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
				// Row 0 becomes its own drag source here, with four ints where the target has room
				// for one. The continue keeps ReorderDropTarget from being called for this row as
				// well.
				if (i == 0 && c.oversized) {
					if (ImGui::BeginDragDropSource()) {
						const int big[4] = { 7, 7, 7, 7 };
						ImGui::SetDragDropPayload("ROW", big, sizeof(big));
						ImGui::EndDragDropSource();
					}
					continue;
				}
				// The row index is the payload, and dest receives the index of the dragged row.
				// Other rows and later frames return 0, so a drop is stored at once and not
				// overwritten by them.
				int r = Draw::ReorderDropTarget("ROW", i, &i, &dest, sizeof(int));
				if (r) {
					dropped = r;
					target = i;
				}
			}
			ImGui::End();
		};
		ui.Frame(frame);
		const float y0 = ImGui::GetStyle().WindowPadding.y + 4;
		ui.SetMouse(100, y0, false);
		ui.Frame(frame);
		ui.SetMouse(100, y0, true);
		ui.Frame(frame);
		const float y = row1.Min.y + row1.GetHeight() * c.fraction;
		// Moves in three steps with the button held, so that ImGui sees a drag and not a jump. For
		// x 12 the pointer passes 73.6 and 47.2 on its way.
		for (float step : { 0.3f, 0.6f, 1.0f }) {
			ui.SetMouse(100 + (c.x - 100) * step, y0 + (y - y0) * step, true);
			ui.Frame(frame);
		}
		// The pointer rests on the target for a frame before the button is released.
		ui.Frame(frame);
		ui.SetMouse(c.x, y, false);
		ui.Frame(frame);
		ui.Frame(frame);
		EXPECT_EQ(dropped, c.result) << c.x << " " << c.fraction;
		if (c.result) {
			EXPECT_EQ(target, 1);
			EXPECT_EQ(dest, 0); // the dragged row's data
		} else {
			EXPECT_EQ(dest, -1);
		}
	}
}

TEST(EditorDraw, HostAndRectWindowsTakeTheirPlaceEveryFrame)
{
	ImGuiHeadless ui;
	ImVec2 hostPos, hostSize, rectPos, rectSize;
	float hostPadding = -1;
	auto frame = [&](float shift) {
		if (Draw::BeginHostWindow("##fullscreen")) {
			hostPos = ImGui::GetWindowPos();
			hostSize = ImGui::GetWindowSize();
			hostPadding = ImGui::GetCurrentWindow()->WindowPadding.x;
		}
		// ImGui wants End called even when Begin returns false, so it stays outside the condition.
		ImGui::End();
		if (Draw::BeginRectWindow("Panel", nullptr, 0, ImVec2(100 + shift, 50), ImVec2(400 + shift, 250))) {
			rectPos = ImGui::GetWindowPos();
			rectSize = ImGui::GetWindowSize();
		}
		ImGui::End();
	};
	ui.Frame([&] { frame(0); });
	// The second frame shifts the panel by 20. A position applied only when the window first
	// appears would leave it at 100 instead of 120.
	ui.Frame([&] { frame(20); });
	EXPECT_EQ(hostPos.x, 0);
	EXPECT_EQ(hostSize.x, 1280);
	EXPECT_EQ(hostSize.y, 720);
	EXPECT_EQ(hostPadding, 0);
	EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, ImGuiStyle().WindowPadding.x); // style restored
	EXPECT_EQ(rectPos.x, 120);
	EXPECT_EQ(rectPos.y, 50);
	// The two vectors given to BeginRectWindow are corners, not position and size: 420 - 120 gives
	// 300, and 250 - 50 gives 200.
	EXPECT_EQ(rectSize.x, 300);
	EXPECT_EQ(rectSize.y, 200);
}
