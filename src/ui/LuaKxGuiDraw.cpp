// Methods of the Lua class "KxGui" that draw on the current window's draw list. Colours go
// through ImGui::GetColorU32 (which applies the style's global alpha) unless said otherwise.

#define IMGUI_DEFINE_MATH_OPERATORS
#include "ui/LuaKxGuiArgs.h"
#include "lua/LuaUtils.h"

#include "core/Log.h"
#include "ui/FrameTextures.h"
#include "ui/compat/ImGuiCompat.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace KxGui::Lua {

	int CheckMouseButton(lua_State *l, int index)
	{
		// This range is for ImGui's own mouse state. SetMouseButtonState makes its own check and
		// also takes 5, because it writes to the input manager's array and not to ImGui's.
		const lua_Integer button = kx_lua_check_int32(l, index);
		luaL_argcheck(l, button >= 0 && button < ImGuiMouseButton_COUNT, index, "mouse button must be 0 to 4");
		return int(button);
	}

	ImTextureID CheckTexture(lua_State *l, int index, const char *function)
	{
		return CheckScriptTexture(l, index, function);
	}

	namespace {

		// Looked up on each call, so a method draws into whichever window is current at that
		// moment and no list is kept from one call to the next.
		ImDrawList *DrawList() { return ImGui::GetWindowDrawList(); }

		// With a style alpha of 0.5 an opaque colour comes out here with alpha 128; PullPlainU32
		// below leaves it at 255.
		ImU32 PullU32(lua_State *l, int index) { return ImGui::GetColorU32(PullColor(l, index)); }
		ImU32 PullPlainU32(lua_State *l, int index) { return ImGui::ColorConvertFloat4ToU32(PullColor(l, index)); }

		// A segment count ImGui can work with: 0 picks one automatically, and a script's huge
		// count must not make one circle take all memory.
		int Segments(lua_State *l, int index)
		{
			// The clamp turns -5 into 0, which means automatic, and 100000 into 512.
			return int(std::clamp<lua_Integer>(kx_lua_check_int32(l, index), 0, 512));
		}

		// Corner bits 1 top-left, 2 top-right, 4 bottom-left, 8 bottom-right as ImGui's rounding
		// flags.
		ImDrawFlags CornerFlags(lua_Integer corners) { return ImDrawFlags((corners * 16) & 0xFF); }

		// Clip rectangles the scripts pushed on each draw list in this frame: a script pops only
		// its own, never those of the window itself.
		int &ScriptClipDepth(ImDrawList *drawList)
		{
			// Starting at -1 makes the first call take the reset branch.
			static int frame = -1;
			static std::unordered_map<ImDrawList *, int> depth;
			// ImGui rebuilds its draw lists every frame and the clip rectangles of the last one go
			// with them. A count kept past that point would let a script pop a rectangle it did
			// not push, and the map would hold on to pointers of lists that are gone.
			if (frame != ImGui::GetFrameCount()) {
				frame = ImGui::GetFrameCount();
				depth.clear();
			}
			// A list seen for the first time in this frame gets an entry of 0. The reference stays
			// valid when other lists are added, but not past the clear of a new frame, so callers
			// use it at once.
			return depth[drawList];
		}

		int l_push_clip_rect_full_screen(lua_State *)
		{
			// Pushed on the draw list itself and not through ImGui::PushClipRect, so only drawing
			// is clipped: the window's own ClipRect, which ImGui uses for its widgets, stays as it
			// was.
			DrawList()->PushClipRectFullScreen();
			// Every push has to be counted, or l_pop_clip_rect will refuse to take it back.
			++ScriptClipDepth(DrawList());
			return 0;
		}

		int l_pop_clip_rect(lua_State *)
		{
			int &depth = ScriptClipDepth(DrawList());
			// At 0 the rectangle on top is not a script's, so a surplus pop is ignored without an
			// error.
			if (depth > 0) {
				DrawList()->PopClipRect();
				--depth;
			}
			return 0;
		}

		int l_push_clip_rect(lua_State *l)
		{
			const ImVec2 min = PullVec2(l, 1);
			const ImVec2 max = PullVec2(l, 2);
			// A true third argument intersects the rectangle with the current one; false or absent
			// replaces it, so drawing can then reach outside the window. Both corners are read
			// before this, so a bad argument raises its error with neither the stack nor the count
			// changed.
			DrawList()->PushClipRect(min, max, lua_toboolean(l, 3));
			++ScriptClipDepth(DrawList());
			return 0;
		}

		int l_add_circle(lua_State *l)
		{
			const ImVec2 centre = PullVec2(l, 1);
			// The radius goes through the integer reader, here and in l_add_circle_filled;
			// PathArcTo takes any number.
			const float radius = float(kx_lua_check_int32(l, 2));
			const ImU32 colour = PullU32(l, 3);
			const int segments = Segments(l, 4);
			DrawList()->AddCircle(centre, radius, colour, segments, float(luaL_checknumber(l, 5)));
			return 0;
		}

		int l_add_circle_filled(lua_State *l)
		{
			const ImVec2 centre = PullVec2(l, 1);
			const float radius = float(kx_lua_check_int32(l, 2));
			const ImU32 colour = PullU32(l, 3);
			DrawList()->AddCircleFilled(centre, radius, colour, Segments(l, 4));
			return 0;
		}

		int l_add_line(lua_State *l)
		{
			const ImVec2 a = PullVec2(l, 1), b = PullVec2(l, 2);
			const ImU32 colour = PullU32(l, 3);
			DrawList()->AddLine(a, b, colour, float(luaL_checknumber(l, 4)));
			return 0;
		}

		int l_add_text(lua_State *l)
		{
			const ImVec2 pos = PullVec2(l, 1);
			const ImU32 colour = PullU32(l, 2);
			// Characters the font lacks are requested here, so they can be missing from the text
			// in the first frame that draws it.
			const char *text = CheckText(l, 3);
			const float wrap = float(luaL_optnumber(l, 4, 0));
			// The overload with a wrap width wants the font and size spelled out, so the current
			// ones are passed. A wrap of 0 keeps the text on one line apart from its own line
			// breaks.
			DrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, colour, text, nullptr, wrap, nullptr);
			return 0;
		}

		int l_add_triangle(lua_State *l)
		{
			const ImVec2 a = PullVec2(l, 1), b = PullVec2(l, 2), c = PullVec2(l, 3);
			const ImU32 colour = PullU32(l, 4);
			DrawList()->AddTriangle(a, b, c, colour, float(luaL_checknumber(l, 5)));
			return 0;
		}

		int l_add_triangle_filled(lua_State *l)
		{
			const ImVec2 a = PullVec2(l, 1), b = PullVec2(l, 2), c = PullVec2(l, 3);
			DrawList()->AddTriangleFilled(a, b, c, PullU32(l, 4));
			return 0;
		}

		int l_add_quad(lua_State *l)
		{
			const ImVec2 a = PullVec2(l, 1), b = PullVec2(l, 2), c = PullVec2(l, 3), d = PullVec2(l, 4);
			const ImU32 colour = PullU32(l, 5);
			DrawList()->AddQuad(a, b, c, d, colour, float(luaL_checknumber(l, 6)));
			return 0;
		}

		int l_add_rect(lua_State *l)
		{
			const ImVec2 min = PullVec2(l, 1), max = PullVec2(l, 2);
			const ImU32 colour = PullU32(l, 3);
			const float rounding = float(luaL_checknumber(l, 4));
			// Corners 5 (top-left 1 and bottom-left 4) becomes 80, which is ImGui's 16 for
			// top-left plus 64 for bottom-left.
			const ImDrawFlags flags = CornerFlags(kx_lua_check_int32(l, 5));
			DrawList()->AddRect(min, max, colour, rounding, flags, float(luaL_checknumber(l, 6)));
			return 0;
		}

		int l_add_rect_filled(lua_State *l)
		{
			const ImVec2 min = PullVec2(l, 1), max = PullVec2(l, 2);
			const ImU32 colour = PullU32(l, 3);
			const float rounding = float(luaL_checknumber(l, 4));
			DrawList()->AddRectFilled(min, max, colour, rounding, CornerFlags(kx_lua_check_int32(l, 5)));
			return 0;
		}

		// A rectangle whose corners chosen by bit (1 top-left, 2 top-right, 4 bottom-left,
		// 8 bottom-right) take the colour at another alpha, so the fill fades towards them.
		int l_add_rect_faded(lua_State *l)
		{
			const ImVec2 min = PullVec2(l, 1), max = PullVec2(l, 2);
			const ImU32 colour = PullU32(l, 3);
			const float fadedAlpha = float(luaL_checknumber(l, 4));
			const lua_Integer corners = kx_lua_check_int32(l, 5);
			// Unpacked again only to swap the alpha: the colour channels stay the same at all four
			// corners, and colour already carries the style's alpha.
			const ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
			// fadedAlpha runs from 0 to 1, unlike the 0 to 255 of a script's colour, and is used
			// as given, without the style's alpha. The conversion limits values outside that
			// range.
			const ImU32 faded = ImGui::ColorConvertFloat4ToU32(ImVec4(c.x, c.y, c.z, fadedAlpha));
			// Every argument has been read by now. A Lua error between the reservation and the
			// writes below would leave reserved vertices unwritten in the list.
			ImDrawList *drawList = DrawList();
			// Six indices and four vertices make the two triangles of one rectangle. PrimRect
			// writes into this space without checking it, so the reservation must come first and
			// match.
			drawList->PrimReserve(6, 4);
			drawList->PrimRect(min, max, colour);
			// PrimRect writes min, (max.x, min.y), max, (min.x, max.y).
			ImDrawVert *v = drawList->_VtxWritePtr - 4;
			// Corners 3 (1 and 2) fades the two upper vertices, so the fill thins out towards the
			// top edge.
			if (corners & 1) v[0].col = faded;
			if (corners & 2) v[1].col = faded;
			// Bit 8 comes before bit 4 because the vertices run clockwise, with bottom-right ahead
			// of bottom-left.
			if (corners & 8) v[2].col = faded;
			if (corners & 4) v[3].col = faded;
			return 0;
		}

		int l_add_image(lua_State *l)
		{
			const ImTextureID texture = CheckTexture(l, 1, "KxGui.AddImage");
			const ImVec2 min = PullVec2(l, 2), max = PullVec2(l, 3), uv0 = PullVec2(l, 4), uv1 = PullVec2(l, 5);
			DrawList()->AddImage(texture, min, max, uv0, uv1, PullU32(l, 6));
			return 0;
		}

		int l_add_image_quad(lua_State *l)
		{
			const ImTextureID texture = CheckTexture(l, 1, "KxGui.AddImageQuad");
			ImVec2 p[8];
			// Arguments 2 to 5 are the corners and 6 to 9 their texture coordinates in the same
			// order, which leaves the tint at 10.
			for (int i = 0; i < 8; i++)
				p[i] = PullVec2(l, 2 + i);
			DrawList()->AddImageQuad(texture, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], PullU32(l, 10));
			return 0;
		}

		int l_add_bezier_curve(lua_State *l)
		{
			const ImVec2 a = PullVec2(l, 1), b = PullVec2(l, 2), c = PullVec2(l, 3), d = PullVec2(l, 4);
			const ImU32 colour = PullU32(l, 5);
			const float thickness = float(luaL_checknumber(l, 6));
			DrawList()->AddBezierCubic(a, b, c, d, colour, thickness, Segments(l, 7));
			return 0;
		}

		// Draws nothing yet: the arc's points are added to the draw list's current path, and
		// further calls extend it until PathStroke draws the whole. Angles are in radians from the
		// right and grow clockwise, as y points down, so 0 to pi / 2 runs from the right to the
		// bottom.
		int l_path_arc_to(lua_State *l)
		{
			const ImVec2 centre = PullVec2(l, 1);
			const float radius = float(luaL_checknumber(l, 2));
			const float first = float(luaL_checknumber(l, 3));
			const float last = float(luaL_checknumber(l, 4));
			const int segments = Segments(l, 5);
			// ImGui picks the point count of an automatic arc from its angle: a non-finite or
			// many-turn angle would make it endless.
			luaL_argcheck(l, std::isfinite(first) && std::isfinite(last) && std::fabs(last - first) <= 64 * IM_PI, 4,
				"arc angles must be finite and at most 32 turns apart");
			DrawList()->PathArcTo(centre, radius, first, last, segments);
			return 0;
		}

		int l_path_stroke(lua_State *l)
		{
			const ImU32 colour = PullU32(l, 1);
			const bool closed = lua_toboolean(l, 2);
			// Closed adds the segment from the last point back to the first. Stroking also empties
			// the path, so the next PathArcTo starts a new one.
			DrawList()->PathStroke(colour, closed ? ImDrawFlags_Closed : 0, float(luaL_checknumber(l, 3)));
			return 0;
		}

		// points is a flat list x1, y1, x2, y2, ...; an odd last number is dropped.
		int l_add_convex_poly_filled(lua_State *l)
		{
			luaL_checktype(l, 1, LUA_TTABLE);
			const ImU32 colour = PullPlainU32(l, 2);
			const bool antiAliased = lua_toboolean(l, 3);
			const lua_Integer n = lua_Integer(lua_rawlen(l, 1));
			std::vector<ImVec2> points;
			points.reserve(size_t(n / 2));
			// With n = 5 the loop runs for i = 1 and 3 and gives two points; i = 5 has no partner
			// and ends it.
			for (lua_Integer i = 1; i + 1 <= n; i += 2) {
				lua_rawgeti(l, 1, i);
				lua_rawgeti(l, 1, i + 1);
				points.emplace_back(float(luaL_checknumber(l, -2)), float(luaL_checknumber(l, -1)));
				// Both numbers are removed each round, so a long list does not fill the Lua stack.
				lua_pop(l, 2);
			}
			ImDrawList *drawList = DrawList();
			// The fill has no parameter for smoothing and follows the list's flags. They are
			// changed for this one call and put back, or the rest of the window would be drawn
			// without smoothing too. A true antiAliased keeps the flags as they are and does not
			// force smoothing on.
			const ImDrawListFlags saved = drawList->Flags;
			if (!antiAliased)
				drawList->Flags = ImDrawListFlags_None;
			drawList->AddConvexPolyFilled(points.data(), int(points.size()), colour);
			drawList->Flags = saved;
			return 0;
		}

		// The clock face's centre, kept from the last call that gave one.
		vector2d s_clockCentre(0, 0);

		// Hour h lies h / 6 half-turns clockwise from straight up.
		vector2d ClockPoint(double radius, double hour)
		{
			// Hour 3 gives a quarter turn, so sin is 1 and cos about 0: the point lies radius to
			// the right of the centre. Hour 6 lies radius below it, and fractions fall in between.
			const double a = hour / 6.0 * 3.14159;
			return vector2d(s_clockCentre.x + radius * std::sin(a), s_clockCentre.y - radius * std::cos(a));
		}

		void TakeClockCentre(lua_State *l, int index)
		{
			// A nil keeps the centre of an earlier call. That centre is shared by both clock
			// methods and all scripts, and outlasts the frame, so a script should give one before
			// it relies on nil.
			if (!lua_isnil(l, index))
				s_clockCentre = *LuaVector2::CheckFromLua(l, index);
		}

		int l_point_on_clock(lua_State *l)
		{
			// Must come before ClockPoint, which reads the stored centre.
			TakeClockCentre(l, 1);
			const double radius = luaL_checknumber(l, 2);
			LuaVector2::PushToLua(l, ClockPoint(radius, luaL_checknumber(l, 3)));
			return 1;
		}

		// A tick of length reaching inwards from radius at hour.
		int l_line_on_clock(lua_State *l)
		{
			TakeClockCentre(l, 1);
			const double hour = luaL_checknumber(l, 2);
			const double length = luaL_checknumber(l, 3);
			const double radius = luaL_checknumber(l, 4);
			const ImU32 colour = PullPlainU32(l, 5);
			const float thickness = float(luaL_checknumber(l, 6));
			// With centre (50, 50), radius 100, length 10 and hour 3 the tick runs from (150, 50)
			// to (140, 50).
			const vector2d outer = ClockPoint(radius, hour), inner = ClockPoint(radius - length, hour);
			DrawList()->AddLine(ImVec2(float(outer.x), float(outer.y)), ImVec2(float(inner.x), float(inner.y)), colour, thickness);
			return 0;
		}

	} // namespace

	void AddDrawMethods(lua_State *l, int tableIndex)
	{
		static const luaL_Reg methods[] = {
			{ "PushClipRectFullScreen", l_push_clip_rect_full_screen },
			{ "PopClipRect", l_pop_clip_rect },
			{ "PushClipRect", l_push_clip_rect },
			{ "AddCircle", l_add_circle },
			{ "AddCircleFilled", l_add_circle_filled },
			{ "AddLine", l_add_line },
			{ "AddText", l_add_text },
			{ "AddTriangle", l_add_triangle },
			{ "AddTriangleFilled", l_add_triangle_filled },
			{ "AddQuad", l_add_quad },
			{ "AddRect", l_add_rect },
			{ "AddRectFilled", l_add_rect_filled },
			{ "AddRectFaded", l_add_rect_faded },
			{ "AddImage", l_add_image },
			{ "AddImageQuad", l_add_image_quad },
			{ "AddBezierCurve", l_add_bezier_curve },
			{ "PathArcTo", l_path_arc_to },
			{ "PathStroke", l_path_stroke },
			{ "AddConvexPolyFilled", l_add_convex_poly_filled },
			{ "pointOnClock", l_point_on_clock },
			{ "lineOnClock", l_line_on_clock },
			{ nullptr, nullptr },
		};
		// luaL_setfuncs fills the table on top of the stack. The push copies only the reference,
		// so the methods land in the caller's table and the pop leaves the stack as it was.
		lua_pushvalue(l, tableIndex);
		luaL_setfuncs(l, methods, 0);
		lua_pop(l, 1);
	}

} // namespace KxGui::Lua
