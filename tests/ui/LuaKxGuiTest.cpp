#include "KxGuiLuaFixture.h"

#include "support/LogCapture.h"
#include "support/LuaTestState.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

	// The UI's Lua class over a headless ImGui context; handlers here lay out their own windows.
	class LuaKxGui : public KxGuiLuaTest {
	protected:
		void Frame(const std::string &body) { KxGuiLuaTest::Frame(body, true); }

		// Vertices of the rendered frame's draw list owned by the window, with the colour.
		static int VerticesOf(const char *window, ImU32 colour) { return int(KxGuiLuaTest::VerticesOf(colour, window).size()); }
	};

	const ImU32 Red = IM_COL32(255, 0, 0, 255);
	const ImU32 Green = IM_COL32(0, 255, 0, 255);

} // namespace

TEST_F(LuaKxGui, HandlerBuildsAWindowWithATable)
{
	const char *body = R"(
		ui.SetNextWindowPos(Vector2(10, 20), 'Always')
		ui.SetNextWindowSize(Vector2(300, 200), 'Always')
		if ui.Begin('Ledger', {'NoSavedSettings', 'NoTitleBar'}) then
			ui.TextColored(Color(0, 255, 0), 'Cargo')
			if ui.BeginTable('goods', 2, {'RowBg', 'Borders'}) then
				ui.TableSetupColumn('Name')
				ui.TableSetupColumn('Price', 'WidthFixed', 60)
				ui.TableHeadersRow()
				for i = 1, 3 do
					ui.TableNextRow()
					ui.TableNextColumn() ui.Text('item ' .. i)
					ui.TableNextColumn() ui.Text(tostring(i * 10) .. '%')
					if i == 2 then ui.TableSetBgColor('RowBg0', Color(255, 0, 0)) end
				end
				columnError = select(2, pcall(ui.TableSetColumnIndex, 2))
				ui.EndTable()
			end
			clicked = ui.Button('Buy')
		end
		ui.End())";
	Frame(body);
	const ImGuiWindow *w = ImGui::FindWindowByName("Ledger");
	ASSERT_NE(w, nullptr);
	EXPECT_EQ(w->Pos.x, 10.f);
	EXPECT_EQ(w->Pos.y, 20.f);
	EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoTitleBar);
	EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoSavedSettings);
	EXPECT_EQ(GImGui->Tables.GetAliveCount(), 1);
	EXPECT_GT(VerticesOf("Ledger", Green), 0); // the coloured text
	EXPECT_EQ(VerticesOf("Ledger", Red), 4); // one row background: a quad
	EXPECT_EQ(Global("clicked"), "false");
	EXPECT_NE(Global("columnError").find("column out of range"), std::string::npos);
}

TEST_F(LuaKxGui, PopupsOpenAndModalsDrawInTheirOwnWindows)
{
	const char *body = R"(
		ui.Begin('Main', nil)
		if toOpen then ui.OpenPopup(toOpen) toOpen = nil end
		if ui.BeginPopup('menu') then
			ui.TextColored(Color(255, 0, 0), 'Jump')
			ui.EndPopup()
			menuShown = (menuShown or 0) + 1
		end
		if ui.BeginPopupModal('Confirm', {'AlwaysAutoResize'}) then
			ui.TextColored(Color(0, 255, 0), 'Sure?')
			if closeModal then ui.CloseCurrentPopup() end
			ui.EndPopup()
			modalShown = (modalShown or 0) + 1
		end
		ui.End())";
	// Popups size themselves on their first frame and show from the second.
	RunLua("toOpen = 'menu'");
	Frame(body);
	Frame(body);
	EXPECT_EQ(Global("menuShown"), "2");
	EXPECT_EQ(Global("modalShown"), "nil");
	EXPECT_GT(VerticesOf("##Popup_", Red), 0);
	EXPECT_EQ(VerticesOf("Main", Red), 0);

	// Opening the modal at the same level closes the menu.
	RunLua("toOpen = 'Confirm'");
	Frame(body);
	Frame(body);
	EXPECT_EQ(Global("menuShown"), "2");
	EXPECT_EQ(Global("modalShown"), "2");
	EXPECT_GT(VerticesOf("Confirm", Green), 0);
	EXPECT_EQ(VerticesOf("##Popup_", Red), 0);

	RunLua("closeModal = true");
	Frame(body);
	Frame(body);
	EXPECT_EQ(Global("modalShown"), "3"); // closed during the third frame
	EXPECT_EQ(VerticesOf("Confirm", Green), 0);
}

TEST_F(LuaKxGui, ScriptMistakesAreErrorsOrClampsNotAssertions)
{
	const char *body = R"(
		ui.Begin('W', 'NoInputs')
		local results = {}
		local function try(f, ...)
			local ok, err = pcall(f, ...)
			results[#results + 1] = ok and 'ok' or err:gsub('^.-: ', '')
		end
		try(ui.PopStyleColor, 5)
		try(ui.PopStyleVar, 3)
		try(ui.PushStyleColor, 99, Color(1, 2, 3))
		try(ui.PushStyleVar, 1, 2)
		try(ui.BeginTable, 't', 0)
		try(ui.Begin, 'X', {'NoSuchFlag'})
		outcome = table.concat(results, ' | ')
		ui.End())";
	Frame(body);
	EXPECT_EQ(Global("outcome"),
		"ok | ok | ImGuiCol 99 is not available | "
		"ImGuiStyleVar 1 is not available | bad argument #2 to '?' (column count must be 1 to 64) | "
		"Unknown ImGuiWindowFlags NoSuchFlag");
	const ImGuiWindow *w = ImGui::FindWindowByName("W");
	ASSERT_NE(w, nullptr);
	EXPECT_EQ(w->Flags & ImGuiWindowFlags_NoInputs, ImGuiWindowFlags_NoInputs);
	EXPECT_EQ(GImGui->ColorStack.Size, 0);
}

// An end with nothing of its own to end is ignored, as a pop beyond its pushes is: ImGui asserts
// on each of them, which ends the program.
TEST_F(LuaKxGui, EndsWithNothingOfTheirsToEndAreIgnored)
{
	const char *body = R"(
		ui.Begin('W', 0)
		local results = {}
		local function try(name)
			local ok, err = pcall(ui[name])
			results[#results + 1] = ok and 'ok' or (name .. ': ' .. tostring(err))
		end
		for _, name in ipairs({ 'EndGroup', 'EndHorizontalGroup', 'EndChild', 'EndPopup', 'EndCombo', 'EndTooltip',
				'EndTable', 'EndTabBar', 'EndTabItem' }) do
			try(name)
		end
		-- A child window is ended by EndChild only; the window W by the End that follows.
		ui.BeginChild('C', Vector2(100, 100))
		try('End')
		ui.EndChild()
		-- A tab item outside a tab bar is an error.
		local ok, err = pcall(ui.BeginTabItem, 'T')
		results[#results + 1] = ok and 'ok' or err
		ui.End()
		outcome = table.concat(results, ' '))";
	Frame(body);
	EXPECT_EQ(Global("outcome"), "ok ok ok ok ok ok ok ok ok ok KxGui.BeginTabItem: called outside a tab bar");
	// With the implicit window alone, End is ignored too.
	Frame("ui.End() ui.End() done = 'yes'");
	EXPECT_EQ(Global("done"), "yes");
}

// What a script leaves open is ended where ImGui would check it (the end of the window it began
// it in, the end of the table, the handler's return), back to where that began; each step is
// logged, and the next frame is drawn. ImGui 1.86 asserts on each, which ends the program.
TEST_F(LuaKxGui, WhatAScriptLeavesOpenIsEndedAndLogged)
{
	const struct {
		const char *name;
		const char *body;
		const char *logged; // a line of the recovery's text
	} cases[] = {
		{ "a colour at its window's end", "ui.Begin('A', 0) ui.PushStyleColor('Text', Color(255, 0, 0)) ui.Text('x') ui.End()",
			"Recovered from missing PopStyleColor() in 'A' for ImGuiCol_Text" },
		{ "a style variable at its window's end", "ui.Begin('A', 0) ui.PushStyleVar('Alpha', 0.5) ui.End()",
			"Recovered from missing PopStyleVar() in 'A'" },
		{ "an id at its window's end", "ui.Begin('A', 0) ui.PushID('x') ui.End()", "Recovered from missing PopID() in 'A'" },
		{ "a tree at its window's end", "ui.Begin('A', 0) ui.TreePush('t') ui.End()", "Recovered from missing TreePop() in 'A'" },
		{ "a group at its window's end", "ui.Begin('A', 0) ui.BeginGroup() ui.End()", "Recovered from missing EndGroup() in 'A'" },
		{ "a colour at its child window's end",
			"ui.Begin('A', 0) ui.BeginChild('C', Vector2(50, 50)) ui.PushStyleColor('Text', Color(255, 0, 0)) ui.EndChild() ui.End()",
			"Recovered from missing PopStyleColor() in 'A/C" },
		{ "an id at its table's end", "ui.Begin('A', 0) ui.BeginTable('T', 2) ui.TableNextColumn() ui.PushID('x') ui.EndTable() ui.End()",
			"Recovered from missing PopID() in 'A'" },
		{ "a tree at its table's end", "ui.Begin('A', 0) ui.BeginTable('T', 2) ui.TableNextColumn() ui.TreePush('t') ui.EndTable() ui.End()",
			"Recovered from missing PopID() in 'A'" },
		{ "a colour at its scrolling table's end",
			"ui.Begin('A', 0) ui.BeginTable('T', 1, {'ScrollY'}, Vector2(80, 80)) ui.TableNextColumn() "
			"ui.PushStyleColor('Text', Color(255, 0, 0)) ui.EndTable() ui.End()",
			"Recovered from missing PopStyleColor() in 'A/" },
		{ "a colour at the handler's end", "ui.PushStyleColor('Text', Color(255, 0, 0))",
			"Recovered from missing PopStyleColor() in 'Debug##Default' for ImGuiCol_Text" },
		{ "an id at the handler's end", "ui.PushID('x')", "Recovered from missing PopID() in 'Debug##Default'" },
		{ "a group at the handler's end", "ui.BeginGroup()", "Recovered from missing EndGroup() in 'Debug##Default'" },
		{ "an item width at the handler's end", "ui.PushItemWidth(40)", "Recovered from missing PopItemWidth() in 'Debug##Default'" },
		{ "a window at the handler's end", "ui.Begin('A', 0) ui.PushStyleVar('Alpha', 0.5)",
			"Recovered from missing PopStyleVar() in 'A'\nRecovered from missing End() for 'A'" },
		{ "a table at the handler's end", "ui.Begin('A', 0) ui.BeginTable('T', 2) ui.TableNextColumn() ui.PushID('x')",
			"Recovered from missing EndTable() in 'A'\nRecovered from missing PopID() in 'A'" },
		{ "a scrolling table at the handler's end",
			"ui.Begin('A', 0) ui.BeginTable('T', 1, {'ScrollY'}, Vector2(80, 80)) ui.TableNextColumn() "
			"ui.PushStyleColor('Text', Color(255, 0, 0))",
			"Recovered from missing EndTable() in 'A'\nRecovered from missing PopStyleColor() in 'A/" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		TestSupport::LogCapture log;
		Frame(c.body);
		std::string text;
		for (const std::string &line : log.lines)
			if (line.find("ImGui error handler cleaned up:") != std::string::npos)
				text += line;
		EXPECT_NE(text.find(c.logged), std::string::npos) << text;
		// The frame ended with every stack at its bottom, and the next one draws.
		EXPECT_EQ(GImGui->ColorStack.Size + GImGui->StyleVarStack.Size + GImGui->GroupStack.Size + GImGui->CurrentWindowStack.Size, 0);
		Frame("ui.Begin('A', 0) ui.Text('x') ui.End() drawn = (drawn or 0) + 1");
	}
	EXPECT_EQ(Number("drawn"), double(std::size(cases)));
}

// Pops and ends beyond what the script began inside a table or a tree, or below what the game
// began around the handler, are ignored: ImGui's own end there asserts on the stack they took.
TEST_F(LuaKxGui, PopsBelowAScopeOrTheHandlersStartAreIgnored)
{
	const char *const bodies[] = {
		"ui.Begin('A', 0) ui.BeginTable('T', 2) ui.TableNextColumn() ui.PopID() ui.EndTable() ui.End()",
		"ui.Begin('A', 0) ui.BeginTable('T', 2) ui.TableNextColumn() ui.TreePop() ui.EndTable() ui.End()",
		"ui.Begin('A', 0) ui.BeginTable('T', 2) ui.TableNextColumn() ui.PopItemWidth() ui.EndTable() ui.End()",
		"ui.Begin('A', 0) ui.BeginTabBar('B') ui.PopID() ui.EndTabBar() ui.End()",
		"ui.Begin('A', 0) ui.TreePush('t') ui.PopID() ui.TreePop() ui.End()",
	};
	for (const char *body : bodies) {
		SCOPED_TRACE(body);
		Frame(body);
		EXPECT_EQ(GImGui->CurrentWindowStack.Size, 0);
	}
	// A handler run inside the game's own window, tab bar and pushes, which adds a tab of its own
	// to the game's tab bar: the game's ends find theirs, and nothing was left open.
	RunLua("local ui = require('KxGui') require('KxGui').handlers.inner = function() "
		   "if ui.BeginTabItem('mine') then opened = true ui.Text('x') ui.EndTabItem() end "
		   "ui.PopStyleColor(5) ui.PopStyleVar(5) ui.PopID() ui.TreePop() ui.EndTabItem() ui.EndTabBar() ui.EndGroup() "
		   "ui.PopItemWidth() ui.PopTextWrapPos() ui.End() ui.End() ran = (ran or 0) + 1 end");
	TestSupport::LogCapture log;
	for (int frame = 0; frame < 2; ++frame) {
		ImGui::NewFrame();
		ImGui::Begin("Host");
		ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 0, 0, 255));
		ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.5f);
		ImGui::PushID("host");
		ImGui::TreePush("tree");
		ImGui::BeginGroup();
		ImGui::PushItemWidth(30);
		ImGui::PushTextWrapPos(30);
		ASSERT_TRUE(ImGui::BeginTabBar("bar"));
		KxGui::RunHandler(1.0 / 60.0, "inner");
		EXPECT_EQ(GImGui->CurrentTabBarStack.Size, 1);
		ImGui::EndTabBar();
		ImGui::PopTextWrapPos();
		ImGui::PopItemWidth();
		ImGui::EndGroup();
		ImGui::TreePop();
		ImGui::PopID();
		ImGui::PopStyleVar();
		ImGui::PopStyleColor();
		ImGui::End();
		ImGui::Render();
	}
	EXPECT_EQ(Number("ran"), 2.0);
	EXPECT_EQ(Global("opened"), "true"); // the handler's own tab, begun and ended
	EXPECT_EQ(log.Count("ImGui error handler cleaned up"), 0);
}

// A table's columns and frozen rows are set up before its first row, no more columns than it has,
// and a column's width only with a sizing policy: ImGui asserts on each otherwise, which ends the
// program.
TEST_F(LuaKxGui, TableSetUpOutOfTurnIsAnError)
{
	const char *body = R"(
		ui.Begin('W', 0)
		local results = {}
		local function try(f, ...)
			local ok, err = pcall(f, ...)
			results[#results + 1] = ok and 'ok' or err
		end
		ui.BeginTable('t', 1, 0)
		try(ui.TableSetupColumn, 'a', 0, 50)
		try(ui.TableSetupColumn, 'a')
		try(ui.TableSetupColumn, 'b')
		ui.TableNextRow()
		try(ui.TableSetupColumn, 'c')
		try(ui.TableSetupScrollFreeze, 0, 1)
		try(ui.TableSetBgColor, 'RowBg0', Color(1, 2, 3), 0)
		ui.EndTable()
		ui.End()
		outcome = table.concat(results, ' | '))";
	Frame(body);
	EXPECT_EQ(Global("outcome"),
		"KxGui.TableSetupColumn: a width needs a sizing flag of the table or the column | ok | "
		"KxGui.TableSetupColumn: the table has 1 columns | KxGui.TableSetupColumn: called after the table's first row | "
		"KxGui.TableSetupScrollFreeze: called after the table's first row | "
		"bad argument #3 to '?' (a row's colour takes no column)");
}

TEST_F(LuaKxGui, AFailedHandlerCallIsCleanedUpToTheSavedStack)
{
	const char *body = R"(
		ui.Begin('Main', nil)
		local saved = ui.GetImguiStack()
		local ok = pcall(function()
			if fail then
				ui.Begin('Broken', nil)
				ui.PushStyleColor('Text', Color(255, 0, 0))
				error('the script failed here')
			end
		end)
		cleaned = ui.CleanupImguiStack(saved)
		badArgument = select(2, pcall(ui.CleanupImguiStack, {}))
		ui.End())";
	TestSupport::LogCapture log;
	Frame(body);
	EXPECT_EQ(Global("cleaned"), "true");
	EXPECT_EQ(log.Count("ImGui error handler cleaned up"), 0);
	EXPECT_NE(Global("badArgument").find("KxGui.SavedImguiStackInfo expected"), std::string::npos) << Global("badArgument");

	RunLua("fail = true");
	Frame(body);
	EXPECT_EQ(Global("cleaned"), "false");
	ASSERT_EQ(log.Count("ImGui error handler cleaned up:"), 1);
	std::string text;
	for (const std::string &line : log.lines)
		if (line.find("ImGui error handler cleaned up:") != std::string::npos)
			text = line;
	EXPECT_NE(text.find("PopStyleColor() in 'Broken' for ImGuiCol_Text\nRecovered from missing End() for 'Broken'"),
		std::string::npos)
		<< text;
	// The frame ended cleanly: the broken window was ended within it.
	EXPECT_EQ(GImGui->CurrentWindowStack.Size, 0);
	EXPECT_EQ(GImGui->ColorStack.Size, 0);
}

TEST_F(LuaKxGui, NamesTheLinkedImGuiLacksAreIgnoredWithOneWarningEach)
{
	// Pushes of colours and style variables this ImGui lacks change nothing, yet the script's
	// pops stay balanced with its pushes and pop nothing of its own pushes below.
	const char *body = R"(
		ui.Begin('W', {'NoDecoration', 'NoSavedSettings'})
		ui.PushStyleColor('Text', Color(0, 255, 0))
		ui.PushStyleVar('Alpha', 0.5)
		pushed = ui.PushStyleColor('TextLink', Color(255, 0, 0))
		ui.PushStyleColor('DockingPreview', Color(255, 0, 0))
		ui.PushStyleVar('SeparatorTextAlign', Vector2(1, 1))
		ui.PushStyleVar('SeparatorTextBorderSize', 4)
		ui.Text('inside')
		ui.PopStyleVar(2)
		ui.PopStyleColor(2)
		ui.Text('outside')
		link = tostring(ui.GetStyleColor('TextLink'))
		ui.PopStyleVar(1)
		ui.PopStyleColor(1)
		ui.End())";
	TestSupport::LogCapture log;
	Frame(body);
	Frame(body);
	EXPECT_EQ(Global("pushed"), "true");
	// Both texts in the script's own green at its half alpha: the ignored pushes changed neither,
	// and popping them took off nothing the script pushed before (or "outside" would be white
	// and opaque).
	const auto rgb = [](ImU32 c) { return c & 0x00FFFFFF; };
	int green = 0;
	for (const ImDrawVert &v : Vertices("W")) {
		EXPECT_NE(rgb(v.col), rgb(Red));
		EXPECT_NE(rgb(v.col), rgb(IM_COL32_WHITE));
		if (rgb(v.col) == rgb(Green)) {
			++green;
			EXPECT_EQ(v.col >> 24, 128u);
		}
	}
	EXPECT_GT(green, 0);
	EXPECT_EQ(GImGui->ColorStack.Size, 0);
	EXPECT_EQ(GImGui->StyleVarStack.Size, 0);
	EXPECT_EQ(Global("link"), "Color(0, 255, 0, 255)"); // one this ImGui lacks reads as the text colour
	// One warning per name for the whole run, and none for the names this ImGui has: the test's
	// first run in this process sees each once over its two frames, a repeated run none.
	static bool warnedBefore = false;
	const int expected = warnedBefore ? 0 : 1;
	warnedBefore = true;
	for (const char *name : { "ImGuiCol TextLink", "ImGuiCol DockingPreview", "ImGuiStyleVar SeparatorTextAlign",
			 "ImGuiStyleVar SeparatorTextBorderSize" })
		EXPECT_EQ(log.Count(name), expected) << name;
	EXPECT_EQ(log.Count("is not in this build's ImGui"), 4 * expected);
}

// ImGui's layout calls follow the current frame and window without checking: called at a
// script's top level (no frame yet) they crashed the program, and an image without its texture
// ended it. Each is a Lua error naming the method; the same calls work inside a frame.
TEST_F(LuaKxGui, MethodsOutsideAFrameAreErrorsNamingThem)
{
	RunLua("ui = require('KxGui')");
	const char *const outside[] = { "Begin('W')", "End()", "BeginGroup()", "EndGroup()", "AlignTextToFramePadding()",
		"Text('x')", "Button('x')", "CalcTextSize('x')", "SameLine()", "Columns(2)", "PushID('x')", "GetWindowSize()",
		"AddImage()", "AddLine(Vector2(0, 0), Vector2(1, 1), Color(1, 2, 3), 1)", "SliderInt('s', 1, 0, 2)",
		"PushFont('orbiteer', 12)", "GetBoolState('x', true)", "IsMouseHoveringRect(Vector2(0, 0), Vector2(1, 1))" };
	for (const char *call : outside) {
		const std::string name = std::string(call).substr(0, std::string(call).find('('));
		const std::string got = LuaEval(l, std::string("return ui.") + call);
		EXPECT_EQ(got.rfind("error: ", 0), 0u) << call << "\n  got: " << got;
		EXPECT_NE(got.find("KxGui." + name + ": called outside a UI frame"), std::string::npos) << call << "\n  got: " << got;
	}
	// What reads no frame still answers: pure helpers and the input state.
	EXPECT_EQ(LuaEval(l, "return type(ui.GetTime()), type(ui.WindowFlags({'NoTitleBar'})), ui.IsMouseDown(0)"), "number number false");

	// Inside a frame the image without a texture is an argument error, which a script catches.
	Frame(R"(
		ui.Begin('W', 'NoInputs')
		local ok, err = pcall(ui.AddImage)
		outcome = tostring(ok) .. ' ' .. err:gsub('^.-: ', '')
		ui.BeginGroup() ui.AlignTextToFramePadding() ui.Text('in a frame') ui.EndGroup()
		ui.End())");
	EXPECT_EQ(Global("outcome"), "false bad argument #1 to 'ui.AddImage' (texture (light user data) expected, got no value)");
}
