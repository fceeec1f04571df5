/*
 * Keeps a vertex list beside the mesh made from it: callers refill the list, call Changed, and the
 * next Draw creates or rewrites the mesh.
 */
#include "graphics/drawables/ListMesh.h"

#include "graphics/Mappable.h"
#include "graphics/MeshObject.h"
#include "graphics/Renderer.h"
#include "graphics/VertexBuffer.h"

namespace Graphics::Drawables {

	ListMesh::ListMesh(VertexAttribSet attribs) :
		m_list(attribs)
	{
	}

	ListMesh::~ListMesh() = default;

	void ListMesh::Changed(uint32_t vertexCount)
	{
		m_dirty = true;
		// With room for 100 vertices, 80 keep the mesh and 120 drop it.
		if (m_mesh && m_mesh->GetVertexBuffer()->GetCapacity() < vertexCount) m_mesh.Reset();
	}

	void ListMesh::Draw(Renderer *r, Material *material)
	{
		if (m_list.IsEmpty()) return;
		if (!m_mesh) {
			// The mesh is made from the current list, so no rewrite is due. If creation fails,
			// m_mesh stays null and the next draw tries again.
			m_mesh.Reset(r->CreateMeshObjectFromArray(&m_list, nullptr, BufferUsage::STATIC));
			m_dirty = false;
		} else if (m_dirty) {
			m_dirty = false;
			m_list.WriteToBuffer(m_mesh->GetVertexBuffer());
		}
		if (m_mesh) r->DrawMesh(m_mesh.Get(), material);
	}

} // namespace Graphics::Drawables
