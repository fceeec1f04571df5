/*
 * Draws a translucent line grid on a sphere of radius 1. The constructor builds the sphere and
 * then a material matching its vertex format; SetColors only stores values, and each Draw packs
 * them into the shader's block before drawing the mesh.
 */
#include "graphics/drawables/GridSphere.h"

#include "graphics/Material.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/shaders/Shader.h"

#include <algorithm>

namespace Graphics::Drawables {

	GridSphere::GridSphere(Renderer *r, int subdivisions) :
		m_sphere(r, subdivisions, VertexAttrib::VERTEX, 1.0f)
	{
		RenderStateDesc rsd;
		rsd.blendMode = BlendMode::ALPHA;
		rsd.cullMode = CullMode::NONE;
		rsd.primitiveType = PrimitiveType::TRIANGLES;
		rsd.depthTest = true;
		// Depth is tested but not written, so nearer objects hide the grid, while the blended grid
		// can't hide what is drawn after it.
		rsd.depthWrite = false;
		rsd.scissorTest = false;
		m_material.Reset(r->CreateMaterial("gridsphere", MaterialDescriptor(), rsd, m_sphere.GetVertexFormatDesc()));
	}

	GridSphere::~GridSphere() = default;

	void GridSphere::SetColors(const Color &lineColor, const Color &minorLineColor, float lineWidth)
	{
		m_lineColor = lineColor;
		m_minorLineColor = minorLineColor;
		m_lineWidth = std::min(lineWidth, 1.0f);
	}

	void GridSphere::Draw(Renderer *r, float param)
	{
		if (!m_material) return;
		// std140 layout of the shader's GridData block: two colours, the spacing, the width.
		float block[10] = {};
		const Color *colors[2] = { &m_lineColor, &m_minorLineColor };
		// Colour i fills floats i * 4 to i * 4 + 3, scaled from 0..255 to 0..1: a red of 160
		// becomes about 0.627.
		for (int i = 0; i < 2; ++i) {
			block[i * 4 + 0] = colors[i]->r / 255.0f;
			block[i * 4 + 1] = colors[i]->g / 255.0f;
			block[i * 4 + 2] = colors[i]->b / 255.0f;
			block[i * 4 + 3] = colors[i]->a / 255.0f;
		}
		block[8] = param;
		block[9] = m_lineWidth;
		static_assert(sizeof(block) == 40);
		m_material->SetBufferData(OGL::HashName("GridData"), block, sizeof(block));
		m_sphere.Draw(r, m_material.Get());
	}

} // namespace Graphics::Drawables
