#include "support/ImGuiHeadless.h"

#include "ui/compat/ImGuiCompat.h"
#include "ui/compat/TiledLayout.h"

#include <imgui_internal.h>

#include <gtest/gtest.h>

using namespace ImGuiCompat;

TEST(ImGuiCompat, KeyChordNames)
{
	struct Case {
		KeyChord chord;
		const char *name;
	} cases[] = {
		{ 0, "" },
		{ Mod_Ctrl | Key_Z, "Ctrl+Z" },
		{ Mod_Ctrl | Mod_Shift | Key_Z, "Ctrl+Shift+Z" },
		{ Mod_Alt | Mod_Super | Key_F4, "Alt+Super+F4" },
		{ Key_Delete, "Delete" },
		{ Key_0, "0" },
		{ Key_9, "9" },
		{ Mod_Shift | Key_LeftArrow, "Shift+LeftArrow" },
		{ Mod_Ctrl, "Ctrl" },
		{ Mod_Ctrl | 0xFFF, "Ctrl+Unknown" },
	};
	for (const Case &c : cases)
		EXPECT_EQ(GetKeyChordName(c.chord), c.name) << c.chord;
}

TEST(ImGuiCompat, ShortcutFiresOnceWithExactlyItsModifiers)
{
	ImGuiHeadless ui;
	const KeyChord save = Mod_Ctrl | Key_S;
	struct Case {
		KeyChord held;
		bool fires;
	} cases[] = {
		{ Mod_Ctrl | Key_S, true },
		{ Key_S, false },
		{ Mod_Ctrl | Mod_Shift | Key_S, false },
		{ Mod_Ctrl | Key_D, false },
	};
	for (const Case &c : cases) {
		ui.SetChordDown(c.held, true);
		bool first = false, second = false;
		ui.Frame([&] { first = Shortcut(save); });
		ui.Frame([&] { second = Shortcut(save); }); // still held: no repeat
		ui.SetChordDown(c.held, false);
		ui.Frame([] {});
		EXPECT_EQ(first, c.fires) << GetKeyChordName(c.held);
		EXPECT_FALSE(second) << GetKeyChordName(c.held);
	}
}

TEST(ImGuiCompat, AnEditedTextFieldClaimsItsOwnChords)
{
	ImGuiHeadless ui;
	char text[32] = "abc";
	bool focus = true;
	auto draw = [&] {
		ImGui::SetNextWindowPos(ImVec2(0, 0));
		ImGui::SetNextWindowSize(ImVec2(300, 100));
		ImGui::Begin("W");
		if (focus)
			ImGui::SetKeyboardFocusHere();
		focus = false;
		ImGui::InputText("##field", text, sizeof(text));
		ImGui::End();
	};
	ui.Frame(draw);
	ui.Frame(draw);
	ASSERT_NE(GImGui->ActiveId, 0u);

	struct Case {
		KeyChord chord;
		bool fires;
	} cases[] = { { Mod_Ctrl | Key_Z, false }, { Mod_Ctrl | Key_S, true }, { Key_Delete, false }, { Key_F5, true } };
	for (const Case &c : cases) {
		bool fired = false;
		ui.SetChordDown(c.chord, true);
		ui.Frame([&] {
			draw();
			fired = Shortcut(c.chord);
		});
		ui.SetChordDown(c.chord, false);
		ui.Frame(draw);
		EXPECT_EQ(fired, c.fires) << GetKeyChordName(c.chord);
	}

	// Any item may claim a chord explicitly.
	bool fired = true;
	ui.SetChordDown(Mod_Ctrl | Key_S, true);
	ui.Frame([&] {
		ClaimKeyChord(Mod_Ctrl | Key_S);
		fired = Shortcut(Mod_Ctrl | Key_S);
	});
	EXPECT_FALSE(fired);
}

TEST(ImGuiCompat, SeparatorTextTakesTheLineAndShowsItsLabel)
{
	ImGuiHeadless ui;
	ImVec2 size;
	int vertices = 0, verticesPlain = 0;
	ui.Frame([&] {
		ImGui::SetNextWindowPos(ImVec2(0, 0));
		ImGui::SetNextWindowSize(ImVec2(300, 200));
		ImGui::Begin("W");
		int before = ImGui::GetWindowDrawList()->VtxBuffer.Size;
		ImGui::TextUnformatted("Orbit");
		verticesPlain = ImGui::GetWindowDrawList()->VtxBuffer.Size - before;
		before = ImGui::GetWindowDrawList()->VtxBuffer.Size;
		SeparatorText("Orbit");
		vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size - before;
		size = ImGui::GetItemRectSize();
		ImGui::End();
	});
	EXPECT_FLOAT_EQ(size.x, 300 - 2 * ImGui::GetStyle().WindowPadding.x);
	EXPECT_FLOAT_EQ(size.y, ImGui::GetFontSize() + 6.0f);
	EXPECT_EQ(vertices, verticesPlain + 8); // the label's glyphs and two lines of four vertices
}

TEST(ImGuiCompat, ChildFlags)
{
	ImGuiHeadless ui;
	ImVec2 padding, childSize;
	auto draw = [&] {
		ImGui::SetNextWindowPos(ImVec2(0, 0));
		ImGui::SetNextWindowSize(ImVec2(400, 400));
		ImGui::Begin("W");
		if (BeginChild("c", ImVec2(200, 0), ChildFlags_FrameStyle | ChildFlags_AutoResizeY)) {
			padding = ImGui::GetCurrentWindow()->WindowPadding;
			childSize = ImGui::GetWindowSize();
			for (int i = 0; i < 3; i++)
				ImGui::Text("line %d", i);
		}
		EndChild();
		ImGui::End();
	};
	for (int i = 0; i < 3; i++)
		ui.Frame(draw);
	const ImGuiStyle &style = ImGui::GetStyle();
	EXPECT_EQ(padding.x, style.FramePadding.x);
	EXPECT_EQ(padding.y, style.FramePadding.y);
	// The style pushed for the frame look is popped again.
	EXPECT_NE(style.Colors[ImGuiCol_ChildBg].w, style.Colors[ImGuiCol_FrameBg].w);
	EXPECT_FLOAT_EQ(childSize.x, 200);
	float lines = 3 * ImGui::GetTextLineHeight() + 2 * style.ItemSpacing.y;
	EXPECT_FLOAT_EQ(childSize.y, lines + 2 * style.FramePadding.y);
}

TEST(ImGuiCompat, TooltipHoverWaitsForTheMouseToRestAndCoversDisabledItems)
{
	ImGuiHeadless ui;
	bool plain = false, tooltip = false, disabledPlain = false, disabledTooltip = false;
	auto draw = [&] {
		ImGui::SetNextWindowPos(ImVec2(0, 0));
		ImGui::SetNextWindowSize(ImVec2(400, 400));
		ImGui::Begin("W", nullptr, ImGuiWindowFlags_NoDecoration);
		ImGui::SetCursorScreenPos(ImVec2(10, 10));
		ImGui::Button("live", ImVec2(100, 40));
		plain = ImGui::IsItemHovered();
		tooltip = IsItemHovered(HoveredFlags_ForTooltip);
		SetItemTooltip("the live one");
		ImGui::SetCursorScreenPos(ImVec2(10, 100));
		ImGui::BeginDisabled();
		ImGui::Button("off", ImVec2(100, 40));
		ImGui::EndDisabled();
		disabledPlain = ImGui::IsItemHovered();
		disabledTooltip = IsItemHovered(HoveredFlags_ForTooltip);
		ImGui::End();
	};
	auto tooltipShown = [] {
		for (const ImGuiWindow *w : GImGui->Windows)
			if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active)
				return true;
		return false;
	};
	const int delayFrames = int(kTooltipDelay * 60.0f); // 9 frames of 1/60 s
	ui.SetMouse(300, 300, false);
	ui.Frame(draw); // a new window shows from its second frame
	// A mouse that rests on the button: hovered at once, for a tooltip only after the delay.
	int firstTooltipFrame = -1;
	for (int frame = 0; frame < 3 * delayFrames; ++frame) {
		ui.SetMouse(50, 30, false);
		ui.Frame(draw);
		EXPECT_TRUE(plain);
		if (tooltip && firstTooltipFrame < 0)
			firstTooltipFrame = frame;
		EXPECT_EQ(tooltipShown(), tooltip) << frame;
	}
	EXPECT_GE(firstTooltipFrame, delayFrames - 1);
	EXPECT_LE(firstTooltipFrame, delayFrames + 1);
	// Once shown, moving within the button keeps it.
	for (int frame = 0; frame < 5; ++frame) {
		ui.SetMouse(51.0f + float(frame), 30, false);
		ui.Frame(draw);
		EXPECT_TRUE(tooltip);
	}
	// A mouse that keeps moving over the other button never rests: no tooltip there; and a
	// disabled item is hovered for a tooltip, not plainly.
	for (int frame = 0; frame < 3 * delayFrames; ++frame) {
		ui.SetMouse(20.0f + float(frame), 120, false);
		ui.Frame(draw);
		EXPECT_FALSE(disabledPlain);
		EXPECT_FALSE(disabledTooltip) << frame;
		EXPECT_FALSE(tooltip);
	}
	for (int frame = 0; frame < 3 * delayFrames; ++frame) {
		ui.SetMouse(60, 120, false);
		ui.Frame(draw);
	}
	EXPECT_FALSE(disabledPlain);
	EXPECT_TRUE(disabledTooltip);
	// Leaving and coming back starts the wait again.
	ui.SetMouse(50, 30, false);
	ui.Frame(draw);
	EXPECT_TRUE(plain);
	EXPECT_FALSE(tooltip);
}

TEST(TiledLayout, SplitRatiosAndWindowPlacement)
{
	// Outline on the left fifth, Properties on the right quarter of the rest, Viewport between.
	TiledLayout layout;
	auto [left, rest] = layout.Split(0, ImGuiDir_Left, 0.2f);
	auto [right, middle] = layout.Split(rest, ImGuiDir_Right, 0.25f);
	layout.DockWindow("Outline", left);
	layout.DockWindow("Properties", right);
	layout.DockWindow("Viewport", middle);
	layout.Layout(ImVec2(10, 20), ImVec2(1000, 500));

	struct Case {
		const char *title;
		ImVec2 pos, size;
	} cases[] = {
		{ "Outline", { 10, 20 }, { 200, 500 } },
		{ "Viewport", { 210, 20 }, { 600, 500 } },
		{ "Properties", { 810, 20 }, { 200, 500 } },
	};
	for (const Case &c : cases) {
		ImVec2 pos, size;
		ASSERT_TRUE(layout.GetWindowRect(c.title, &pos, &size)) << c.title;
		EXPECT_EQ(pos.x, c.pos.x) << c.title;
		EXPECT_EQ(pos.y, c.pos.y) << c.title;
		EXPECT_EQ(size.x, c.size.x) << c.title;
		EXPECT_EQ(size.y, c.size.y) << c.title;
	}
	ImVec2 p, s;
	EXPECT_FALSE(layout.GetWindowRect("Log", &p, &s));
	EXPECT_EQ(layout.Split(0, ImGuiDir_Left, 0.5f).first, -1); // not a leaf
	EXPECT_EQ(layout.Split(left, ImGuiDir_Left, 1.5f).first, -1);
}

// A tile with a minimum keeps it on a small host, takes its share on a large one, and never more
// than the whole.
TEST(TiledLayout, MinimumSizeHoldsOnSmallHosts)
{
	struct Case {
		float hostWidth, propertiesWidth, viewportWidth;
	} cases[] = {
		{ 2000, 500, 1500 }, // the share is more than the minimum
		{ 1000, 320, 680 }, // the share (250) is less
		{ 200, 200, 0 }, // the minimum is more than the host
	};
	for (const Case &c : cases) {
		TiledLayout layout;
		auto [right, middle] = layout.Split(0, ImGuiDir_Right, 0.25f, 320.0f);
		layout.DockWindow("Properties", right);
		layout.DockWindow("Viewport", middle);
		layout.Layout(ImVec2(0, 0), ImVec2(c.hostWidth, 400));
		ImVec2 pos, size;
		ASSERT_TRUE(layout.GetWindowRect("Properties", &pos, &size));
		EXPECT_EQ(size.x, c.propertiesWidth) << c.hostWidth;
		EXPECT_EQ(pos.x, c.hostWidth - c.propertiesWidth) << c.hostWidth;
		ASSERT_TRUE(layout.GetWindowRect("Viewport", &pos, &size));
		EXPECT_EQ(size.x, c.viewportWidth) << c.hostWidth;
	}
}

TEST(TiledLayout, StackedWindowsAndHiddenTitleBarsPlaceRealWindows)
{
	// Main view on the left 0.8; tools above the log (0.7 / 0.3) on the right.
	TiledLayout layout;
	auto [right, main] = layout.Split(0, ImGuiDir_Right, 0.2f);
	auto [log, tools] = layout.Split(right, ImGuiDir_Down, 0.3f);
	layout.SetNodeFlags(main, TiledLayout::Node_HideTitleBar);
	layout.DockWindow("Select Model", tools);
	layout.DockWindow("Tags", tools);
	layout.DockWindow("Log", log);
	layout.DockWindow("Model Viewer", main);

	ImGuiHeadless ui;
	ImVec2 tagsPos, tagsSize, mainPos;
	bool mainHasTitle = true;
	ui.Frame([&] {
		layout.Layout(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
		for (const char *title : { "Select Model", "Tags", "Log", "Model Viewer" }) {
			ImGuiWindowFlags flags = layout.ApplyNextWindow(title);
			ImGui::Begin(title, nullptr, flags);
			if (std::string(title) == "Tags") {
				tagsPos = ImGui::GetWindowPos();
				tagsSize = ImGui::GetWindowSize();
			}
			if (std::string(title) == "Model Viewer") {
				mainPos = ImGui::GetWindowPos();
				mainHasTitle = !(ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_NoTitleBar);
			}
			ImGui::End();
		}
	});
	// 1280 x 720: the right column is 256 wide; tools take the upper 504, shared by two windows.
	EXPECT_EQ(tagsPos.x, 1024);
	EXPECT_EQ(tagsPos.y, 252);
	EXPECT_EQ(tagsSize.x, 256);
	EXPECT_EQ(tagsSize.y, 252);
	EXPECT_EQ(mainPos.x, 0);
	EXPECT_FALSE(mainHasTitle);
	EXPECT_EQ(layout.ApplyNextWindow("Unknown"), 0);
}
