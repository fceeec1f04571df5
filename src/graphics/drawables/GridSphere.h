#pragma once
// A unit sphere whose shader ("gridsphere") draws latitude and longitude lines.

#include "core/Color.h"
#include "core/RefCounted.h"
#include "graphics/drawables/Sphere3D.h"

namespace Graphics {
	class Material;
	class Renderer;
} // namespace Graphics

namespace Graphics::Drawables {

	class GridSphere {
	public:
		GridSphere(Renderer *r, int subdivisions);
		~GridSphere();

		// lineWidth is limited to at most 1.0 here.
		void SetColors(const Color &lineColor, const Color &minorLineColor, float lineWidth);
		// param: degrees between lines.
		void Draw(Renderer *r, float param);

		const Sphere3D &GetSphere() const { return m_sphere; }
		Material *GetMaterial() const { return m_material.Get(); }

	private:
		Sphere3D m_sphere;
		RefCountedPtr<Material> m_material;
		Color m_lineColor = Color(160, 160, 160, 255);
		Color m_minorLineColor = Color(255, 255, 255, 255);
		float m_lineWidth = 2.0f;
	};

} // namespace Graphics::Drawables
