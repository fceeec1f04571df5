#pragma once
// The background of a scanner display for interface scripts: an ellipse with range rings, spokes,
// a centre mark and a logarithmic zoom scale, drawn into the current ImGui window. It draws no
// contacts; scripts read back its centre and radii to place their own markers.
//
// Scripts hold a widget through the Lua class "KxGui.Modules.RadarWidget" (calling the class
// makes a new one). Main thread only.

#include "core/RefCounted.h"
#include "core/vector2.h"

namespace KxGui {

	class RadarWidget : public RefCounted {
	public:
		RadarWidget() = default;

		// radius = (width / 2 - 2, height / 3 - 2).
		void SetSize(vector2d size);
		// Draws at the ImGui cursor without submitting an item: the caller reserves the space.
		void Draw();

		vector2d GetSize() const { return vector2d(m_size[0], m_size[1]); }
		vector2d GetRadius() const { return vector2d(m_radius[0], m_radius[1]); }
		vector2d GetCenter() const { return vector2d(m_center[0], m_center[1]); }
		double GetZoom() const { return m_zoom; }
		double GetMaxZoom() const { return m_maxZoom; }
		double GetMinZoom() const { return m_minZoom; }
		void SetZoom(double v) { m_zoom = float(v); }
		void SetMaxZoom(double v) { m_maxZoom = float(v); }
		void SetMinZoom(double v) { m_minZoom = float(v); }

		// The lit fraction of the zoom scale, 0 to 1: the place of zoom between minZoom and
		// maxZoom on a logarithmic scale. Settings with no such place (a range bound not above
		// 0, equal bounds, a value that is not a number) light nothing.
		float ZoomFraction() const;

		static void RegisterLuaClass();

	private:
		float m_size[2] = { 0.0f, 0.0f };
		float m_radius[2] = { 0.0f, 0.0f };
		float m_center[2] = { 0.0f, 0.0f };
		float m_zoom = 0.0f;
		float m_maxZoom = 0.0f;
		float m_minZoom = 0.0f;
	};

} // namespace KxGui
