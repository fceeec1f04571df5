#pragma once
// A ground grid: one quad in the plane y = 0 whose shader ("grid") draws major and minor lines.

#include "core/Color.h"
#include "core/RefCounted.h"
#include "core/vector2.h"
#include "graphics/VertexFormatDesc.h"

namespace Graphics {
	class Material;
	class Renderer;
} // namespace Graphics

namespace Graphics::Drawables {

	class Grid3D {
	public:
		explicit Grid3D(Renderer *r);
		~Grid3D();

		// lineWidth is limited to at most 1.0 here.
		void SetColors(const Color &lineColor, const Color &minorLineColor, float lineWidth);
		// halfSize: the quad spans -halfSize to +halfSize in x and z; param: major line spacing.
		void Draw(Renderer *r, vector2f halfSize, float param);

		VertexFormatDesc GetVertexFormatDesc() const;
		Material *GetMaterial() const { return m_material.Get(); }

	private:
		RefCountedPtr<Material> m_material;
		Color m_lineColor = Color(160, 160, 160, 255);
		Color m_minorLineColor = Color(255, 255, 255, 255);
		float m_lineWidth = 2.0f;
	};

} // namespace Graphics::Drawables
