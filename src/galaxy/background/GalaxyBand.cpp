/*
 * Builds a ring-shaped mesh once, in the constructor, and draws it with an unlit-by-depth strip
 * material on each Draw. Two parts, above and below, share a noisy middle edge and are joined into
 * a single triangle strip.
 */
#include "galaxy/background/GalaxyBand.h"

#include "core/SimplexNoise.h"
#include "graphics/Material.h"
#include "graphics/MeshObject.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/Renderer.h"
#include "graphics/VertexList.h"

#include <cmath>

namespace Background {

	GalaxyBand::GalaxyBand(Graphics::Renderer *renderer) :
		Element(renderer)
	{
		const Color dark(13, 13, 13, 13);
		const Color clear(0, 0, 0, 0);
		const float twoPi = 6.2831853f;
		Graphics::VertexList below(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR);
		Graphics::VertexList above(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR);
		// Noise is sampled on the unit circle, so it meets itself after a full turn. A noise of
		// 0.5 puts the upper edge at 55, the middle at 2.5 and the lower edge at -55. Both parts
		// add the lower vertex first, which gives them the same winding.
		auto addPair = [&](float a) {
			const double s = std::sin(a), c = std::cos(a);
			const float n1 = float(SimplexNoise(s, 1.0, c));
			const float n0 = float(SimplexNoise(s, 0.0, c));
			const float n2 = float(SimplexNoise(s, -1.0, c));
			const float x = 100.0f * float(s), z = 100.0f * float(c);
			below.Add(vector3f(x, -30.0f * n1 - 40.0f, z), clear);
			below.Add(vector3f(x, 5.0f * n0, z), dark);
			above.Add(vector3f(x, 5.0f * n0, z), dark);
			above.Add(vector3f(x, 30.0f * n2 + 40.0f, z), clear);
		};
		for (float a = 0.0f; a < twoPi; a += 0.1f)
			addPair(a);
		// The loop stops at about 6.2, so this pair closes the ring.
		addPair(twoPi);

		// One strip: the upper part, then the lower.
		Graphics::VertexList band(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::COLOR, int(above.GetNumVerts() + below.GetNumVerts()));
		// The upper part ends and the lower begins at practically the same x and z, so the joining
		// triangles have almost no area. Each part has an even vertex count, which keeps the
		// winding that back-face culling depends on.
		for (const Graphics::VertexList *part : { &above, &below })
			for (size_t i = 0; i < part->GetNumVerts(); ++i)
				band.Add(part->position[i], part->diffuse[i]);
		m_mesh.reset(m_renderer->CreateMeshObjectFromArray(&band, nullptr, Graphics::BufferUsage::STATIC));

		Graphics::RenderStateDesc rsd;
		rsd.blendMode = Graphics::BlendMode::SOLID;
		rsd.cullMode = Graphics::CullMode::BACK;
		rsd.primitiveType = Graphics::PrimitiveType::TRIANGLE_STRIP;
		// Without depth writes, a band at radius 100 cannot hide things drawn later.
		rsd.depthTest = false;
		rsd.depthWrite = false;
		m_material.Reset(m_renderer->CreateMaterial("starfield", Graphics::MaterialDescriptor(), rsd,
			Graphics::VertexFormatDesc::FromAttribSet(band.GetAttributeSet())));
		m_material->emissive = Color(255, 255, 255, 255);
	}

	GalaxyBand::~GalaxyBand() = default;

	void GalaxyBand::Draw()
	{
		if (m_mesh) m_renderer->DrawMesh(m_mesh.get(), m_material.Get());
	}

} // namespace Background
