/*
 * Draws a flat grid in the plane y = 0 as one blended quad, leaving the lines to the "grid"
 * shader. The constructor makes the material and SetColors stores the look. Each Draw rebuilds the
 * quad and refills the shader's data block from the stored colours, the call's arguments and the
 * renderer's current transform, so that transform must be set beforehand.
 */
#include "graphics/drawables/Grid3D.h"

#include "graphics/Material.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/VertexList.h"
#include "graphics/shaders/Shader.h"

#include <algorithm>
#include <cstring>

namespace Graphics::Drawables {

	namespace {
		constexpr VertexAttribSet kGridAttribs = VertexAttrib::VERTEX | VertexAttrib::UV0;

		void PutColor(float *out, const Color &c)
		{
			out[0] = c.r / 255.0f;
			out[1] = c.g / 255.0f;
			out[2] = c.b / 255.0f;
			out[3] = c.a / 255.0f;
		}
	} // namespace

	Grid3D::Grid3D(Renderer *r)
	{
		RenderStateDesc rsd;
		rsd.blendMode = BlendMode::ALPHA;
		rsd.cullMode = CullMode::NONE;
		rsd.primitiveType = PrimitiveType::TRIANGLES;
		rsd.depthTest = true;
		// The blended quad covers its whole area, so writing depth would hide things drawn behind
		// it later.
		rsd.depthWrite = false;
		rsd.scissorTest = false;
		m_material.Reset(r->CreateMaterial("grid", MaterialDescriptor(), rsd, GetVertexFormatDesc()));
	}

	Grid3D::~Grid3D() = default;

	void Grid3D::SetColors(const Color &lineColor, const Color &minorLineColor, float lineWidth)
	{
		m_lineColor = lineColor;
		m_minorLineColor = minorLineColor;
		// Only the upper end is limited; smaller widths pass unchanged.
		m_lineWidth = std::min(lineWidth, 1.0f);
	}

	VertexFormatDesc Grid3D::GetVertexFormatDesc() const
	{
		return VertexFormatDesc::FromAttribSet(kGridAttribs);
	}

	void Grid3D::Draw(Renderer *r, vector2f h, float param)
	{
		if (!m_material) return;
		VertexList list(kGridAttribs, 6);
		// Two triangles reaching h.x and h.y either side of the origin, so h holds half extents;
		// h.y runs along z.
		const vector3f corners[6] = {
			{ h.x, 0.0f, -h.y }, { -h.x, 0.0f, h.y }, { -h.x, 0.0f, -h.y },
			{ h.x, 0.0f, -h.y }, { h.x, 0.0f, h.y }, { -h.x, 0.0f, h.y }
		};
		// uv0 carries the plane coordinates themselves, not a 0 to 1 range.
		for (const vector3f &c : corners)
			list.Add(c, vector2f(c.x, c.z));

		// std140 layout of the shader's GridData block.
		float block[15] = {};
		PutColor(block + 0, m_lineColor);
		PutColor(block + 4, m_minorLineColor);
		const matrix4x4f view = r->GetTransform();
		const vector3f origin = view.GetTranslate();
		block[8] = origin.x;
		block[9] = origin.y;
		block[10] = origin.z;
		block[11] = param;
		block[12] = h.x;
		block[13] = h.y;
		block[14] = m_lineWidth;
		static_assert(sizeof(block) == 60);
		// The block has to be set before the draw that reads it.
		m_material->SetBufferData(OGL::HashName("GridData"), block, sizeof(block));
		r->DrawBuffer(&list, m_material.Get());
	}

} // namespace Graphics::Drawables
