// The widget methods of "KxGui", ImGui's own and the custom ones, run from a Lua handler.

#include "KxGuiLuaFixture.h"

#include <cmath>

namespace {

	using LuaKxGuiWidgets = KxGuiLuaTest;

	const ImU32 Red = IM_COL32(255, 0, 0, 255);
	const ImU32 Green = IM_COL32(0, 255, 0, 255);

	// Four icons around (400, 300) with icon size 32 and padding 4: the inner radius is 22 and the
	// ring's middle 59; icon 1 lies towards +x, icon 2 below (+y), and so on clockwise.
	const char *RadialBody = R"(
		if openMenu then ui.OpenPopup('radial') openMenu = false end
		local icons = {}
		for i = 1, 4 do icons[i] = {id = tex, uv0 = Vector2(0, 0), uv1 = Vector2(1, 1)} end
		chosen = ui.RadialMenu(Vector2(400, 300), 'radial', 0, icons, {}, {'east', 'south', 'west', 'north'}, 32, 4))";

} // namespace

TEST_F(LuaKxGuiWidgets, RadialMenuHighlightsTheSectorUnderThePointer)
{
	const Graphics::Texture *tex = MakeTextureGlobal("tex");
	RunLua("openMenu = true");
	struct Case {
		float x, y;
		int chosen;
	};
	const Case cases[] = {
		{ 459, 300, 1 }, // in the ring towards +x
		{ 400, 359, 2 }, // below
		{ 341, 300, 3 },
		{ 400, 241, 4 },
		{ 405, 300, 0 }, // inside the inner radius
		{ 1000, 290, 1 }, // far outside the ring, still in the first sector
	};
	for (const Case &c : cases) {
		ImGui::GetIO().MousePos = ImVec2(c.x, c.y);
		Frame(RadialBody, true);
		Frame(RadialBody, true);
		EXPECT_EQ(Number("chosen"), c.chosen) << c.x << ", " << c.y;
	}
	// The icons are drawn with their texture, and a tooltip shows for the highlighted one.
	ImGui::GetIO().MousePos = ImVec2(459, 300);
	Frame(RadialBody, true);
	int icons = 0;
	const ImDrawData *data = ImGui::GetDrawData();
	for (int i = 0; i < data->CmdListsCount; i++)
		for (const ImDrawCmd &cmd : data->CmdLists[i]->CmdBuffer)
			icons += cmd.TextureId == tex;
	EXPECT_GE(icons, 1);
	EXPECT_FALSE(Vertices("##Tooltip").empty());
}

TEST_F(LuaKxGuiWidgets, RadialMenuReadsIconsUpToTheFirstNonTable)
{
	MakeTextureGlobal("tex");
	RunLua("openMenu = true");
	// Two icons read (a, b), 5 ends the list: two icons span half a turn each.
	const char *body = R"(
		if openMenu then ui.OpenPopup('radial') openMenu = false end
		local icon = {id = tex, uv0 = Vector2(0, 0), uv1 = Vector2(1, 1)}
		chosen = ui.RadialMenu(Vector2(400, 300), 'radial', 0, {icon, icon, 5, icon}, {}, {}, 32, 4))";
	ImGui::GetIO().MousePos = ImVec2(440, 340); // below and right: still the first half turn
	Frame(body, true);
	Frame(body, true);
	EXPECT_EQ(Number("chosen"), 1);
	ImGui::GetIO().MousePos = ImVec2(341, 300);
	Frame(body, true);
	EXPECT_EQ(Number("chosen"), 2);
	// Not open: nothing drawn, 0.
	Frame("chosen = ui.RadialMenu(Vector2(0, 0), 'other', 0, {}, {}, {}, 32, 4)");
	EXPECT_EQ(Number("chosen"), 0);
}

TEST_F(LuaKxGuiWidgets, LowThrustLevelArcRunsOverTheTop)
{
	const char *body = R"(
		ui.SetCursorPos(Vector2(50, 50))
		ui.LowThrustButton('lt', Vector2(100, 100), level, Color(0, 0, 0, 0), 0, Color(255, 0, 0), Color(0, 255, 0))
		local a, b = ui.GetItemRect()
		cy = (a.y + b.y) / 2)";
	RunLua("level = 0");
	Frame(body);
	EXPECT_TRUE(VerticesOf(Red).empty());
	EXPECT_FALSE(VerticesOf(Green).empty());
	RunLua("level = 50");
	Frame(body);
	const auto arc = VerticesOf(Red);
	ASSERT_FALSE(arc.empty());
	for (const ImDrawVert &v : arc)
		EXPECT_LE(v.pos.y, Number("cy") + 2.5f); // the upper half only
	// A level far outside 0..100 draws at most a full turn.
	RunLua("level = 1000000000");
	Frame(body);
	EXPECT_LT(VerticesOf(Red).size(), 2000u);
}

TEST_F(LuaKxGuiWidgets, CircularSliderWithEqualBoundsDrawsOnlyItsTrack)
{
	Frame(R"(
		r1 = ui.CircularSlider(Vector2(100, 100), 5, 5, 5)
		r2 = ui.CircularSlider(Vector2(200, 100), 1e30, 0, 1))");
	EXPECT_EQ(Global("r1"), "nil");
	EXPECT_EQ(Global("r2"), "nil");
	const auto track = VerticesOf(IM_COL32(100, 100, 100, 255));
	const auto value = VerticesOf(IM_COL32(200, 200, 200, 255));
	EXPECT_FALSE(track.empty());
	// Only the second slider shows a value arc: one bounded full turn.
	ASSERT_FALSE(value.empty());
	for (const ImDrawVert &v : value)
		EXPECT_GT(v.pos.x, 150);
}

TEST_F(LuaKxGuiWidgets, IncrementDragStepsClampsAndTakesTheWheel)
{
	const char *body = R"(
		ui.SetCursorPos(Vector2(8, 8))
		width, frame = ui.CalcItemWidth(), ui.GetFrameHeight()
		value, result = ui.IncrementDrag('##n', value, 1, 0, maximum, '%.1f', progress))";
	RunLua("value, maximum, progress = 5, 5, false");
	Frame(body);
	EXPECT_EQ(Global("result"), "nil");

	// One click on the right arrow at the maximum: the value stays, and it counts as a change.
	const float x = float(8 + Number("width") - Number("frame") / 2), y = float(8 + Number("frame") / 2);
	ImGuiIO &io = ImGui::GetIO();
	io.MousePos = ImVec2(x, y);
	Frame(body);
	io.MouseDown[0] = true;
	Frame(body);
	EXPECT_EQ(Global("value"), "5");
	EXPECT_EQ(Global("result"), "1");
	// Held on: the step budget is spent before the next step, nothing changes meanwhile.
	Frame(body);
	EXPECT_EQ(Global("result"), "nil");
	io.MouseDown[0] = false;
	Frame(body);

	// A click on the left arrow steps down by one at once.
	RunLua("value, maximum = 3, 5");
	io.MousePos = ImVec2(8 + float(Number("frame")) / 2, y);
	Frame(body);
	io.MouseDown[0] = true;
	Frame(body);
	EXPECT_EQ(Global("value"), "2");
	EXPECT_EQ(Global("result"), "1");
	io.MouseDown[0] = false;
	Frame(body);

	// The wheel over the field adds whole units, clamped to the range.
	RunLua("value, maximum, progress = 2, 4, true");
	io.MousePos = ImVec2(60, y);
	io.MouseWheel = 3;
	Frame(body);
	EXPECT_EQ(Global("value"), "4");
	EXPECT_EQ(Global("result"), "1");
}

TEST_F(LuaKxGuiWidgets, GlyphButtonsInAHorizontalGroupShareALine)
{
	Frame(R"(
		ui.BeginHorizontalGroup()
		ui.GlyphButton('first', 'A')
		a1, b1 = ui.GetItemRect()
		ui.GlyphButton('second', 'B', Vector2(40, 0))
		a2, b2 = ui.GetItemRect()
		ui.EndHorizontalGroup()
		ui.Text('below')
		a3 = ui.GetItemRect())");
	RunLua("sameRow = a1.y == a2.y; after = a2.x > b1.x; width2 = b2.x - a2.x; below = a3.y >= b1.y");
	EXPECT_EQ(Global("sameRow"), "true");
	EXPECT_EQ(Global("after"), "true");
	EXPECT_EQ(Global("width2"), "40");
	EXPECT_EQ(Global("below"), "true");
}

TEST_F(LuaKxGuiWidgets, ThrustIndicatorFillsBarsByThrust)
{
	const char *body = R"(
		ui.ThrustIndicator('t', Vector2(100, 100), thrust, Vector3(0.5, 0, 0), Color(0, 0, 0, 0), 0,
			Color(0, 0, 255), Color(0, 255, 0), Color(255, 0, 0), Color(40, 40, 40)))";
	RunLua("thrust = Vector3(0, 0, 1)");
	Frame(body);
	// Six bar backgrounds, three axes and three velocity lines.
	EXPECT_FALSE(VerticesOf(IM_COL32(40, 40, 40, 255)).empty());
	EXPECT_FALSE(VerticesOf(Green).empty());
	EXPECT_FALSE(VerticesOf(IM_COL32(0, 0, 255, 255)).empty());
	// Each bar's fill is drawn under a clip rectangle covering its filled part: the full
	// forward bar adds one clip rectangle as long as a bar (36) to the two of the sideways bars,
	// which are that wide across.
	auto longClips = [] {
		int n = 0;
		const ImDrawData *data = ImGui::GetDrawData();
		for (int i = 0; i < data->CmdListsCount; i++)
			for (const ImDrawCmd &cmd : data->CmdLists[i]->CmdBuffer)
				n += cmd.ClipRect.w - cmd.ClipRect.y > 30 && cmd.ClipRect.w - cmd.ClipRect.y < 100;
		return n;
	};
	const int full = longClips();
	RunLua("thrust = Vector3(0, 0, 0)");
	Frame(body);
	EXPECT_EQ(full, longClips() + 1);
}

TEST_F(LuaKxGuiWidgets, SimpleWidgetsHandBackValuesInTheirShapes)
{
	Frame(R"(
		local v, changed = ui.DragFloat('##d', 2.5, 1, 0, 10, '%.1f')
		drag = tostring(v) .. ' ' .. tostring(changed)
		local c, a, b, x, y = ui.DragInt4('##i', 1, 2, 3, 4, 1, 0, 10)
		ints = table.concat({tostring(c), a, b, x, y}, ' ')
		local n, s = ui.SliderInt('##s', 20, 0, 10)
		slider = n .. ' ' .. tostring(s)
		local changedColour, colour = ui.ColorEdit('##c', Color(10, 20, 30, 40), 'NoInputs')
		edit = tostring(changedColour) .. ' ' .. tostring(colour)
		local cc, index = ui.Combo('##combo', 1, {'a', 'b', 'c'})
		combo = tostring(cc) .. ' ' .. index
		local lc, li = ui.ListBox('##list', 7, {'a'})
		list = tostring(lc) .. ' ' .. li
		styleColour = tostring(ui.GetStyleColor('Text')))");
	EXPECT_EQ(Global("drag"), "2.5 false");
	EXPECT_EQ(Global("ints"), "false 1 2 3 4");
	EXPECT_EQ(Global("slider"), "20 false");
	EXPECT_EQ(Global("edit"), "false Color(10, 20, 30, 40)");
	EXPECT_EQ(Global("combo"), "false 1");
	EXPECT_EQ(Global("list"), "false 7");
	EXPECT_EQ(Global("styleColour"), "Color(255, 255, 255, 255)");
}

TEST_F(LuaKxGuiWidgets, PressFlagsChooseWhenAButtonReportsItsPress)
{
	// Frames: hover, press, release, press, release, over the button at (8, 8) to (108, 48).
	const struct {
		const char *call;
		const char *pressedIn; // the frames that reported a press
	} cases[] = {
		{ "ui.InvisibleButton(id, Vector2(100, 40))", "24" },
		{ "ui.InvisibleButton(id, Vector2(100, 40), 'PressedOnClickRelease')", "24" },
		{ "ui.InvisibleButton(id, Vector2(100, 40), 'PressedOnClick')", "13" },
		{ "ui.InvisibleButton(id, Vector2(100, 40), {'PressedOnDoubleClick'})", "3" },
		{ "ui.GlyphButton(id, 'G', Vector2(100, 40), 'PressedOnClick')", "13" },
		{ "ui.InvisibleButton(id, Vector2(100, 40), {'PressedOnClick', 'MouseButtonRight'})", "" },
	};
	int n = 0;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.call);
		const std::string body = std::string("if ") + c.call + " then pressedIn = pressedIn .. frame end";
		RunLua("pressedIn = '' id = 'b" + std::to_string(++n) + "'");
		ImGuiIO &io = ImGui::GetIO();
		// Long enough apart that no click of one case pairs with one of the next.
		for (int idle = 0; idle < 30; ++idle) {
			io.MousePos = ImVec2(300, 250);
			io.MouseDown[0] = false;
			RunLua("frame = -1");
			Frame(body);
		}
		for (int frame = 0; frame < 5; ++frame) {
			io.MousePos = ImVec2(50, 30);
			io.MouseDown[0] = frame == 1 || frame == 3;
			RunLua("frame = " + std::to_string(frame));
			Frame(body);
		}
		EXPECT_EQ(Global("pressedIn"), c.pressedIn);
	}
}

TEST_F(LuaKxGuiWidgets, ChildOptionsResizeToTheContentAndTakeTheFrameLook)
{
	const char *body = R"(
		ui.BeginChild('tall', Vector2(200, 0), {'AutoResizeY', 'FrameStyle'})
		ui.Text('one') ui.Text('two')
		ui.EndChild()
		ui.BeginChild('wide', Vector2(0, 60), 'AutoResizeX')
		ui.Text('short')
		ui.EndChild())";
	for (int i = 0; i < 3; ++i)
		Frame(body);
	auto child = [](const char *name) -> const ImGuiWindow * {
		for (const ImGuiWindow *w : GImGui->Windows)
			if (w->ParentWindow && std::string(w->Name).find(std::string("W/") + name) == 0)
				return w;
		return nullptr;
	};
	const ImGuiStyle &style = ImGui::GetStyle();
	const ImGuiWindow *tall = child("tall");
	ASSERT_NE(tall, nullptr);
	// Two lines and the frame padding, not the rest of the 300 high window.
	const float lines = 2 * ImGui::GetTextLineHeight() + style.ItemSpacing.y;
	EXPECT_FLOAT_EQ(tall->Size.y, lines + 2 * style.FramePadding.y);
	EXPECT_FLOAT_EQ(tall->Size.x, 200);
	EXPECT_EQ(tall->WindowPadding.x, style.FramePadding.x);
	const ImGuiWindow *wide = child("wide");
	ASSERT_NE(wide, nullptr);
	// Its own padding: a child without a border has none.
	EXPECT_FLOAT_EQ(wide->Size.x, ImGui::CalcTextSize("short").x + 2 * wide->WindowPadding.x);
	EXPECT_FLOAT_EQ(wide->Size.y, 60);
}

TEST_F(LuaKxGuiWidgets, ColorEditPreviewsAlphaUnlessTheFlagsSayOtherwise)
{
	// A half transparent red: previewed over a checkerboard it shows no opaque red.
	const struct {
		const char *flags;
		bool opaqueRed;
	} cases[] = {
		{ "nil", false },
		{ "'AlphaPreview'", false },
		{ "{'AlphaPreview', 'NoInputs'}", false },
		{ "'AlphaPreviewHalf'", true }, // one half opaque
		{ "'NoAlpha'", true },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.flags);
		Frame(std::string("ui.ColorEdit('##c', Color(255, 0, 0, 128), ") + c.flags + ")");
		EXPECT_EQ(!VerticesOf(Red).empty(), c.opaqueRed);
	}
}
