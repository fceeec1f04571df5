#pragma once
// A vertex list uploaded lazily at draw time: the mesh is made on the first draw and rewritten
// while the data fits it; data that outgrows it drops it, so the next draw makes a larger one.
// Shared by the drawables whose points change from frame to frame.

#include "core/RefCounted.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/VertexList.h"

#include <cstdint>

namespace Graphics {
	class Material;
	class MeshObject;
	class Renderer;
} // namespace Graphics

namespace Graphics::Drawables {

	class ListMesh {
	public:
		explicit ListMesh(VertexAttribSet attribs);
		~ListMesh();

		VertexList &GetList() { return m_list; }
		const VertexList &GetList() const { return m_list; }
		// Call after refilling the list with vertexCount vertices.
		void Changed(uint32_t vertexCount);
		void Draw(Renderer *r, Material *material);

		bool IsDirty() const { return m_dirty; }
		MeshObject *GetMesh() const { return m_mesh.Get(); }

	private:
		VertexList m_list;
		RefCountedPtr<MeshObject> m_mesh;
		bool m_dirty = true;
	};

} // namespace Graphics::Drawables
