// The "KxGui" methods that draw on the window's draw list, run from a Lua handler.

#include "KxGuiLuaFixture.h"

#include <algorithm>

namespace {
	using LuaKxGuiDraw = KxGuiLuaTest;

	const ImU32 Red = IM_COL32(255, 0, 0, 255);
} // namespace

TEST_F(LuaKxGuiDraw, FadedRectanglesFadeTheChosenCorners)
{
	Frame("ui.AddRectFaded(Vector2(10, 10), Vector2(50, 30), Color(255, 0, 0), 0, 3)");
	const auto opaque = VerticesOf(Red);
	const auto faded = VerticesOf(IM_COL32(255, 0, 0, 0));
	ASSERT_EQ(opaque.size(), 2u);
	ASSERT_EQ(faded.size(), 2u);
	for (const ImDrawVert &v : faded)
		EXPECT_EQ(v.pos.y, 10); // both top corners
	for (const ImDrawVert &v : opaque)
		EXPECT_EQ(v.pos.y, 30);
}

TEST_F(LuaKxGuiDraw, ConvexPolygonsFromFlatListsWithAndWithoutAntiAliasing)
{
	// The odd last number has no partner and is dropped: a triangle.
	Frame("ui.AddConvexPolyFilled({10, 10, 60, 10, 35, 50, 99}, Color(255, 0, 0), false)");
	EXPECT_EQ(VerticesOf(Red).size(), 3u);
	EXPECT_NE(ImGui::FindWindowByName("W")->DrawList->Flags, 0); // restored afterwards
	Frame("ui.AddConvexPolyFilled({10, 10, 60, 10, 35, 50}, Color(255, 0, 0), true)");
	EXPECT_EQ(VerticesOf(Red).size(), 3u);
	EXPECT_EQ(VerticesOf(IM_COL32(255, 0, 0, 0)).size(), 3u); // the transparent fringe of anti-aliased edges
}

TEST_F(LuaKxGuiDraw, ShapesTextAndPathsLandOnTheWindowsList)
{
	const Graphics::Texture *tex = MakeTextureGlobal("tex");
	Frame(R"(
		ui.AddRect(Vector2(10, 10), Vector2(60, 60), Color(255, 0, 0), 8, 1 + 8, 2)
		ui.AddRectFilled(Vector2(100, 10), Vector2(150, 60), Color(0, 255, 0), 0, 0)
		ui.AddCircleFilled(Vector2(200, 40), 20, Color(0, 0, 255), 12)
		ui.PathArcTo(Vector2(300, 40), 20, 0, math.pi, 8)
		ui.PathStroke(Color(255, 255, 0), false, 2)
		ui.AddText(Vector2(10, 100), Color(255, 0, 255), '50% off')
		ui.AddImage(tex, Vector2(10, 150), Vector2(42, 182), Vector2(0, 0), Vector2(1, 1), Color(255, 255, 255))
		ui.PushClipRect(Vector2(0, 0), Vector2(5, 5), false)
		ui.PopClipRect())");
	EXPECT_FALSE(VerticesOf(Red).empty());
	EXPECT_FALSE(VerticesOf(IM_COL32(0, 255, 0, 255)).empty());
	EXPECT_FALSE(VerticesOf(IM_COL32(0, 0, 255, 255)).empty());
	// An open arc of eight segments, stroked: nine points above the centre line.
	const auto arc = VerticesOf(IM_COL32(255, 255, 0, 255));
	ASSERT_FALSE(arc.empty());
	for (const ImDrawVert &v : arc)
		EXPECT_GE(v.pos.y, 40 - 2.5f);
	// Six visible glyphs (the space draws nothing), the percent sign among them.
	EXPECT_EQ(VerticesOf(IM_COL32(255, 0, 255, 255)).size(), 4u * 6u);
	bool image = false;
	const ImDrawData *data = ImGui::GetDrawData();
	for (int i = 0; i < data->CmdListsCount; i++)
		for (const ImDrawCmd &cmd : data->CmdLists[i]->CmdBuffer)
			image = image || cmd.TextureId == tex;
	EXPECT_TRUE(image);
}

// A texture id is a live texture's pointer or null: null draws untextured, a freed texture's id is
// refused naming the function, before anything is drawn.
TEST_F(LuaKxGuiDraw, ImagesTakeALiveTexturesIdOrNull)
{
	lua_pushlightuserdata(l, nullptr);
	lua_setglobal(l, "none");
	const void *freed = MakeTextureGlobal("dead");
	textures.clear();
	ASSERT_FALSE(Graphics::Texture::IsLive(freed));
	Frame(R"(
		nullOk = pcall(ui.AddImage, none, Vector2(10, 10), Vector2(42, 42), Vector2(0, 0), Vector2(1, 1), Color(0, 0, 255))
		deadOk, deadError = pcall(ui.AddImage, dead, Vector2(50, 10), Vector2(82, 42), Vector2(0, 0), Vector2(1, 1), Color(255, 0, 0)))");
	EXPECT_EQ(Global("nullOk"), "true");
	EXPECT_EQ(Global("deadOk"), "false");
	EXPECT_NE(Global("deadError").find("KxGui.AddImage: the texture id"), std::string::npos) << Global("deadError");
	EXPECT_NE(Global("deadError").find("names no live texture"), std::string::npos) << Global("deadError");
	EXPECT_TRUE(VerticesOf(IM_COL32(255, 0, 0, 255)).empty());
	bool untextured = false;
	const ImDrawData *data = ImGui::GetDrawData();
	for (int i = 0; i < data->CmdListsCount; i++)
		for (const ImDrawCmd &cmd : data->CmdLists[i]->CmdBuffer)
			untextured = untextured || (cmd.TextureId == nullptr && cmd.ElemCount > 0);
	EXPECT_TRUE(untextured);
	EXPECT_FALSE(VerticesOf(IM_COL32(0, 0, 255, 255)).empty());
}

TEST_F(LuaKxGuiDraw, HistogramsPlotNegativeValuesAndClampTheCount)
{
	Frame(R"(
		ui.PushStyleColor('PlotHistogram', Color(255, 0, 0))
		ui.PlotHistogram('##h', {-1, 0, 2, 4}, 10, 3, nil, nil, nil, Vector2(200, 100))
		ui.PopStyleColor(1)
		local a, b = ui.GetItemRect()
		top, bottom = a.y, b.y)");
	// Four bars (the count is cut to the values), scaled from -1 to 4: all drawn inside the frame.
	const auto bars = VerticesOf(Red);
	EXPECT_EQ(bars.size(), 4u * 4u);
	for (const ImDrawVert &v : bars) {
		EXPECT_GE(v.pos.y, Number("top"));
		EXPECT_LE(v.pos.y, Number("bottom"));
	}
}
