/*
 * Draws the static face of a radar display with ImGui paths and offers it to Lua scripts. SetSize
 * fixes the radii and the zoom setters the range; Draw turns both into rings, spokes and a zoom
 * scale, and records the centre it used. A script therefore sets the size before drawing and reads
 * the centre after it, as the centre stays at 0, 0 until the first Draw.
 */
#include "ui/RadarWidget.h"

#include "lua/LuaManager.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaObject.h"
#include "lua/LuaVector2.h"
#include "ui/CustomWidgets.h"

#include <imgui/imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

template <>
const char *LuaObject<KxGui::RadarWidget>::s_type = "KxGui.Modules.RadarWidget";

namespace KxGui {

	namespace {
		constexpr float kTwoPi = 6.2831855f;
		constexpr float kRimStep = 0.06283186f; // a hundred points around
		constexpr float kMarkStep = 0.31415927f; // twenty points around
		constexpr float kSpokeStep = 0.7853982f; // eight spokes
		constexpr float kHalfPi = 1.5707964f;
		constexpr float kLevelStep = 0.007853982f;

		// Theta starts at the bottom, as screen y grows downwards: 0 gives (c.x, c.y + r[1]) at
		// scale 1, and a quarter turn gives the rightmost point.
		ImVec2 EllipsePoint(const ImVec2 &c, const float r[2], float theta, float scale)
		{
			return ImVec2(c.x + scale * std::sin(theta) * r[0], c.y + scale * std::cos(theta) * r[1]);
		}

		void StrokeEllipse(ImDrawList *dl, const ImVec2 &c, const float r[2], float step, float scale, ImU32 col, float thickness)
		{
			for (float theta = 0.0f; theta < kTwoPi; theta += step)
				dl->PathLineTo(EllipsePoint(c, r, theta, scale));
			// The closed flag joins the last point to the first, so the loop stops short of a full
			// turn. PathStroke also empties the path for the next shape.
			dl->PathStroke(col, ImDrawFlags_Closed, thickness);
		}
	} // namespace

	void RadarWidget::SetSize(vector2d size)
	{
		m_size[0] = float(size.x);
		m_size[1] = float(size.y);
		m_radius[0] = m_size[0] / 2.0f - 2.0f;
		m_radius[1] = m_size[1] / 3.0f - 2.0f;
	}

	float RadarWidget::ZoomFraction() const
	{
		// With zoom 100 between 10 and 1000 this is log10(10) / log10(100) = 0.5. A zoom of 0 or
		// equal bounds give an infinity or a NaN, which the test below turns into 0.
		const float q = std::log10(m_zoom / m_minZoom) / std::log10(m_maxZoom / m_minZoom);
		if (!std::isfinite(q) || !(m_minZoom > 0.0f) || !(m_maxZoom > m_minZoom))
			return 0.0f;
		return std::clamp(q, 0.0f, 1.0f);
	}

	void RadarWidget::Draw()
	{
		ImDrawList *dl = ImGui::GetWindowDrawList();
		const ImVec2 cursor = ImGui::GetCursorScreenPos();
		const ImVec2 c(cursor.x + m_size[0] * 0.5f, cursor.y + m_size[1] * 0.5f);
		m_center[0] = c.x;
		m_center[1] = c.y;
		const ImU32 bg = ImGui::GetColorU32(ImGuiCol_FrameBg, 1.0f);
		const ImU32 fg = ImGui::GetColorU32(ImGuiCol_FrameBgActive, 1.0f);

		// Face.
		std::vector<ImVec2> face;
		face.reserve(101);
		for (float theta = 0.0f; theta < kTwoPi; theta += kRimStep)
			face.push_back(EllipsePoint(c, m_radius, theta, 1.0f));
		dl->AddConvexPolyFilled(face.data(), int(face.size()), bg);

		// Range rings at 1000 x 2^i metres, as fractions of the rim. A zoom of 0 makes the first
		// fraction infinite and ends the rings; a fraction that is not a number is skipped.
		for (int i = 0; i < 16; ++i) {
			// At zoom 5000 the fractions are 0.2, 0.4, 0.8 and 1.6, so three rings are drawn. At
			// 50000 the first three (0.02 to 0.08) would fall inside the centre mark and are
			// skipped.
			const float f = std::ldexp(1.0f, i) * 1000.0f / m_zoom;
			if (f > 1.0f)
				break;
			if (!(f >= 0.1f))
				continue;
			StrokeEllipse(dl, c, m_radius, kRimStep, f, fg, 1.0f);
		}

		StrokeEllipse(dl, c, m_radius, kRimStep, 1.0f, fg, 2.0f); // rim
		StrokeEllipse(dl, c, m_radius, kMarkStep, 0.1f, fg, 1.0f); // centre mark

		for (float theta = 0.0f; theta < kTwoPi; theta += kSpokeStep) {
			dl->PathLineTo(EllipsePoint(c, m_radius, theta, 0.1f));
			dl->PathLineTo(EllipsePoint(c, m_radius, theta, 1.0f));
			dl->PathStroke(fg, ImDrawFlags_None, 1.0f);
		}

		// The zoom scale: the lower quarter of an ellipse hanging from the anchor.
		const ImVec2 anchor(c.x, c.y + m_size[1] / 2.6f - m_radius[1]);
		// A quarter turn of t becomes phi from -45 to 45 degrees, so the scale fills from left to
		// right. Its lowest point is m_size[1] / 2.6 below the centre: at height 300, about 115
		// pixels against the rim's 98.
		auto scalePoint = [&](float t) {
			const float phi = t - kHalfPi / 2.0f;
			return ImVec2(anchor.x + std::sin(phi) * m_radius[0], anchor.y + std::cos(phi) * m_radius[1]);
		};
		for (float t = 0.0f; t < kHalfPi; t += kRimStep)
			dl->PathLineTo(scalePoint(t));
		dl->PathStroke(bg, ImDrawFlags_None, 6.0f);

		const float end = ZoomFraction() * kHalfPi;
		for (float t = 0.0f; t < end; t += kLevelStep)
			dl->PathLineTo(scalePoint(t));
		dl->PathStroke(fg, ImDrawFlags_None, 6.0f);
	}

	namespace {
		// The radar draws into the window being drawn: without one, ImGui has no draw list to give.
		int l_draw(lua_State *l, RadarWidget *self)
		{
			if (!CanDrawItems())
				return luaL_error(l, "KxGui.Modules.RadarWidget.Draw: called outside a UI window");
			self->Draw();
			return 0;
		}
	} // namespace

	void RadarWidget::RegisterLuaClass()
	{
		LuaMetaType metaType(LuaObject<RadarWidget>::s_type);
		metaType.CreateMetaType(::Lua::manager->GetLuaState());
		// radius and center get no setter, since SetSize and Draw compute them.
		metaType.BeginMembers()
			.AddConstructor([](lua_State *) {
				LuaObject<RadarWidget>::PushToLua(new RadarWidget());
				return 1;
			})
			.AddProperty("size", &RadarWidget::GetSize, &RadarWidget::SetSize)
			.AddProperty("zoom", &RadarWidget::GetZoom, &RadarWidget::SetZoom)
			.AddProperty("maxZoom", &RadarWidget::GetMaxZoom, &RadarWidget::SetMaxZoom)
			.AddProperty("minZoom", &RadarWidget::GetMinZoom, &RadarWidget::SetMinZoom)
			.AddProperty("radius", &RadarWidget::GetRadius)
			.AddProperty("center", &RadarWidget::GetCenter)
			.AddFunction("Draw", &l_draw)
			.EndMembers();
		LuaObjectBase::CreateClassFromMetaType(metaType);
	}

} // namespace KxGui
