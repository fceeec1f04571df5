// The "KxGui" methods that lay out windows and show text, run from a Lua handler.

#include "KxGuiLuaFixture.h"

#include <cmath>

namespace {
	using LuaKxGuiLayout = KxGuiLuaTest;
}

// TextEllipsis returns whether it had to cut, so "false" is the answer for text that fits. An
// uncut item is as wide as its text, while a cut one takes exactly the width it was given.
TEST_F(LuaKxGuiLayout, TextEllipsisCutsOnlyWhatDoesNotFit)
{
	Frame(R"(
		fits = ui.TextEllipsis('abc', 200)
		local a, b = ui.GetItemRect()
		fitsWidth = b.x - a.x
		fullWidth = ui.CalcTextSize('abc').x
		cut = ui.TextEllipsis(string.rep('W', 100), 50)
		a, b = ui.GetItemRect()
		cutWidth = b.x - a.x)");
	EXPECT_EQ(Global("fits"), "false");
	EXPECT_EQ(Global("cut"), "true");
	EXPECT_FLOAT_EQ(Number("fitsWidth"), Number("fullWidth"));
	EXPECT_FLOAT_EQ(Number("cutWidth"), 50);
	// The cut text ends in an ellipsis: fewer glyph quads than 100 letters.
	const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
	// The 3 counts the letters of 'abc', drawn in the same colour by the first call. Uncut, the
	// two texts would make 103 quads or 412 vertices, which the strict comparison refuses.
	EXPECT_LT(VerticesOf(text).size(), size_t(4 * (100 + 3)));
}

TEST_F(LuaKxGuiLayout, AnchorsLineHeightsPaddingAndRightAlignedItems)
{
	// Anchor 3 centres on either axis: (100 - 40 / 2, 100 - 20 / 2) is (80, 90). Anchors 2 and 5
	// put the text's right and bottom edges on the point: (100 - 40, 100 - 20) is (60, 80). A nil
	// anchor leaves its axis alone, and 6 raises the text by the font's ascent.
	Frame(R"(
		centred = ui.CalcTextAlignment(Vector2(100, 100), Vector2(40, 20), 3, 3)
		baseline = ui.CalcTextAlignment(Vector2(100, 100), Vector2(40, 20), nil, 6)
		right = ui.CalcTextAlignment(Vector2(100, 100), Vector2(40, 20), 2, 5)
		badH = select(2, pcall(ui.CalcTextAlignment, Vector2(0, 0), Vector2(1, 1), 4))
		badV = select(2, pcall(ui.CalcTextAlignment, Vector2(0, 0), Vector2(1, 1), 1, 2))

		ui.AlignTextToLineHeight(40)
		lineHeight = ui.GetLineHeight()
		ui.Text('x')

		ui.AddWindowPadding(Vector2(20, 10))
		padded = ui.GetCursorPos()

		ui.Text('left')
		ui.SameLine(-100)
		ui.Button('b')
		rightEdge = ui.GetItemRect().x)");
	EXPECT_EQ(Global("centred"), "Vector2(80, 90)");
	EXPECT_EQ(Global("right"), "Vector2(60, 80)");
	const float ascent = ImGui::GetIO().Fonts->Fonts[0]->Ascent;
	EXPECT_EQ(Global("baseline"), "Vector2(100, " + std::to_string(int(100 - ascent)) + ")");
	EXPECT_NE(Global("badH").find("CalcTextAlignment: incorrect horizontal anchor 4"), std::string::npos);
	// The two axes number their anchors separately: 2 is valid horizontally, as above, but refused
	// vertically.
	EXPECT_NE(Global("badV").find("CalcTextAlignment: incorrect vertical anchor 2"), std::string::npos);
	EXPECT_EQ(Number("lineHeight"), 40);
	// Below the 40 high line (and its item spacing), 20 further in.
	EXPECT_EQ(Global("padded"), "Vector2(28, 52)");
	const ImGuiWindow *w = ImGui::FindWindowByName("W");
	ASSERT_NE(w, nullptr);
	// Despite its name, rightEdge is the button's left side, since .x reads the first of the two
	// corners GetItemRect returns. A negative SameLine offset is measured back from the right of
	// the work area.
	EXPECT_FLOAT_EQ(Number("rightEdge"), w->WorkRect.Max.x - 100);
}

TEST_F(LuaKxGuiLayout, ClockFaceRemembersItsCentre)
{
	// The first call has to pass the centre, because the nil calls after it reuse (100, 50). Hours
	// run clockwise on a screen whose y grows downwards: 3 gives (100 + 10, 50) and 6 gives (100,
	// 50 + 10).
	Frame(R"(
		local c = ui.pointOnClock(Vector2(100, 50), 10, 3)
		x3, y3 = c.x, c.y
		c = ui.pointOnClock(nil, 10, 6)
		x6, y6 = c.x, c.y
		ui.lineOnClock(nil, 0, 4, 20, Color(255, 0, 0), 1))");
	EXPECT_NEAR(Number("x3"), 110, 1e-4);
	EXPECT_NEAR(Number("y3"), 50, 1e-4);
	EXPECT_NEAR(Number("x6"), 100, 1e-4);
	EXPECT_NEAR(Number("y6"), 60, 1e-4);
	// Twelve o'clock: a tick from 20 to 16 above the centre.
	const auto red = VerticesOf(IM_COL32(255, 0, 0, 255));
	ASSERT_FALSE(red.empty());
	float top = 1e9f, bottom = -1e9f;
	for (const ImDrawVert &v : red) {
		EXPECT_NEAR(v.pos.x, 100, 2.5f); // with the anti-aliased fringe
		top = std::min(top, v.pos.y);
		bottom = std::max(bottom, v.pos.y);
	}
	// The centre's y is 50, so the tick runs from 50 - 20 = 30 to 50 - 16 = 34.
	EXPECT_NEAR(top, 30, 1.5f);
	EXPECT_NEAR(bottom, 34, 1.5f);
}

TEST_F(LuaKxGuiLayout, TextFieldsKeepTheirBufferLimit)
{
	// The last line shows text full of percent signs: taken as a printf format, its %s and %d
	// would read arguments that nobody passed.
	Frame(R"(
		long, changed = ui.InputText('##name', string.rep('x', 2000))
		longLength = #long
		plain = ui.InputText('##plain', 'abc', '', nil)
		empty = select(2, pcall(ui.InputText, '', 'abc'))
		ui.Text('100% %s %d'))");
	EXPECT_EQ(Number("longLength"), 1023);
	// Shortening the 2000 letters to the limit does not count as an edit by the user.
	EXPECT_EQ(Global("changed"), "false");
	EXPECT_EQ(Global("plain"), "abc");
	EXPECT_NE(Global("empty").find("label parameter to ui.inputText() cannot be empty! Use \"##\" for an invisible label."),
		std::string::npos);
}

TEST_F(LuaKxGuiLayout, ScriptMistakesAreErrorsOrClampsNotAssertions)
{
	// Each try appends one entry, so the expected outcome follows the order of the calls. The gsub
	// strips an error's text through its first colon and space. SetColumnWidth is tried before
	// Columns(3) to meet the case without columns, SetColumnOffset after it to meet an index
	// beyond the three.
	const char *body = R"(
		local results = {}
		local function try(f, ...)
			local ok, err = pcall(f, ...)
			results[#results + 1] = ok and 'ok' or tostring(err):gsub('^.-: ', '')
		end
		try(ui.PopID)
		try(ui.PopItemWidth)
		try(ui.PopTextWrapPos)
		try(ui.PopFont)
		try(ui.PopClipRect)
		try(ui.TreePop)
		try(ui.IsMouseDown, 5)
		try(ui.GetMouseClickedPos, -1)
		try(ui.SetMouseButtonState, 6, true)
		try(ui.SetColumnWidth, 0, 10)
		try(ui.Columns, 0)
		try(ui.TableSetupColumn, 'x')
		try(ui.TableNextRow)
		try(ui.InvisibleButton, 'i', Vector2(0, 10))
		try(ui.PathArcTo, Vector2(0, 0), 10, 0, 1e30, 0)
		try(ui.Combo, 'c', 3, {})
		try(ui.PlotHistogram, 'h', {1, 2, 3}, 100, -7)

		ui.Columns(3, nil, true)
		width = ui.SetColumnWidth(1, 123.5)
		try(ui.SetColumnOffset, 3, 10)
		ui.Columns(1)
		outcome = table.concat(results, ' | ')
		missing = ui.GetWindowContentSize('no such window'))";
	Frame(body);
	// The late "ok | ok" are clamps: a Combo choice of 3 in an empty list, and a histogram count
	// of 100 with offset -7 over three values.
	EXPECT_EQ(Global("outcome"),
		"ok | ok | ok | ok | ok | ok | bad argument #1 to '?' (mouse button must be 0 to 4) | "
		"bad argument #1 to '?' (mouse button must be 0 to 4) | bad argument #1 to '?' (mouse button must be 0 to 5) | "
		"no columns are being laid out | bad argument #1 to '?' (column count must be 1 to 64) | "
		"Cannot call tableSetupColumn() outside of a beginTable() / endTable() pair | "
		"Cannot call tableNextRow() outside of a beginTable() / endTable() pair | "
		"bad argument #2 to '?' (size must not be zero) | "
		"bad argument #4 to '?' (arc angles must be finite and at most 32 turns apart) | ok | ok | "
		"bad argument #1 to '?' (column out of range)");
	EXPECT_EQ(Global("width"), "123.5");
	// An unknown window has a zero size; it is neither nil nor an error.
	EXPECT_EQ(Global("missing"), "Vector2(0, 0)");
}

TEST_F(LuaKxGuiLayout, WindowStateStorageLastsAcrossFrames)
{
	Frame("before = ui.GetBoolState('open', true) ui.SetBoolState('open', false)");
	// The stored false wins over the default of true passed here. A name never stored, asked for
	// without a default, reads as false.
	Frame("after = ui.GetBoolState('open', true) other = ui.GetBoolState('other')");
	EXPECT_EQ(Global("before"), "true");
	EXPECT_EQ(Global("after"), "false");
	EXPECT_EQ(Global("other"), "false");
}

TEST_F(LuaKxGuiLayout, TabsTreesAndTooltipsOpenInTheirOwnPlaces)
{
	const char *body = R"(
		if ui.BeginTabBar('tabs') then
			if ui.BeginTabItem('One') then ui.TextColored(Color(255, 0, 0), 'first') ui.EndTabItem() end
			if ui.BeginTabItem('Two') then ui.TextColored(Color(0, 255, 0), 'second') ui.EndTabItem() end
			ui.EndTabBar()
		end
		if ui.TreeNode('Node', 'DefaultOpen') then ui.BulletText('leaf') ui.TreePop() end
		ui.BeginTooltip() ui.TextColored(Color(0, 0, 255), 'tip') ui.EndTooltip()
		popupOpen = ui.IsAnyPopupOpen())";
	// Two frames are needed because ImGui hides a tooltip on its first one, while it measures the
	// contents.
	Frame(body);
	Frame(body);
	EXPECT_FALSE(VerticesOf(IM_COL32(255, 0, 0, 255)).empty());
	// BeginTabItem is true for the selected tab alone, so the second tab's text is never
	// submitted.
	EXPECT_TRUE(VerticesOf(IM_COL32(0, 255, 0, 255)).empty());
	EXPECT_FALSE(VerticesOf(IM_COL32(0, 0, 255, 255), "##Tooltip").empty());
	EXPECT_EQ(Global("popupOpen"), "false");
}
