/*
 * Builds a centre vertex and a closed rim once, then draws them with the caller's material, which
 * must use the triangle fan topology because the mesh has no indices.
 */
#include "graphics/drawables/Disk.h"

#include "graphics/MeshObject.h"
#include "graphics/Mappable.h"
#include "graphics/Renderer.h"
#include "graphics/VertexList.h"

#include <cmath>

namespace Graphics::Drawables {

	Disk::Disk(Renderer *r, int segments, float radius)
	{
		VertexList list(VertexAttrib::VERTEX | VertexAttrib::UV0);
		list.Add(vector3f(0.0f, 0.0f, 0.0f), vector2f(0.5f, 0.5f));
		// The rim runs from the top clockwise (seen from +z) and closes on its first vertex.
		const float step = 6.2831855f / float(segments);
		// Includes both ends, so the rim has segments + 1 vertices. Four segments visit top, -x,
		// bottom, +x and top again, six vertices with the centre.
		for (int i = segments; i >= 0; --i) {
			const float a = float(i) * step;
			list.Add(vector3f(std::sin(a) * radius, std::cos(a) * radius, 0.0f),
				vector2f(std::sin(a) * 0.5f + 0.5f, std::cos(a) * 0.5f + 0.5f));
		}
		m_numVertices = list.GetNumVerts();
		m_format = VertexFormatDesc::FromAttribSet(list.GetAttributeSet());
		m_mesh.reset(r->CreateMeshObjectFromArray(&list, nullptr, BufferUsage::STATIC));
	}

	Disk::~Disk() = default;

	void Disk::Draw(Renderer *r, Material *material)
	{
		// A fan needs three vertices to make a triangle.
		if (m_mesh && m_numVertices > 2) r->DrawMesh(m_mesh.get(), material);
	}

} // namespace Graphics::Drawables
