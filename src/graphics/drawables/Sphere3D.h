#pragma once
// A subdivided icosphere drawn with the caller's material: every face split into four per level,
// vertices not shared between faces, in a 32-bit index buffer.

#include "core/RefCounted.h"
#include "core/vector3.h"
#include "graphics/VertexFormatDesc.h"

#include <vector>

namespace Graphics {
	class IndexBuffer;
	class Material;
	class MeshObject;
	class Renderer;
	class VertexList;
} // namespace Graphics

namespace Graphics::Drawables {

	class Sphere3D {
	public:
		// subdivisions is clamped to 0..10; attribs chooses which of NORMAL and UV0 are written
		// besides the position; the radius is |scale|.
		Sphere3D(Renderer *r, int subdivisions, VertexAttribSet attribs, float scale = 1.0f);
		~Sphere3D();

		void Draw(Renderer *r, Material *material);
		const VertexFormatDesc &GetVertexFormatDesc() const { return m_format; }
		uint32_t GetNumVertices() const { return m_numVertices; }
		uint32_t GetNumIndices() const { return uint32_t(m_indices.size()); }
		int GetSubdivisions() const { return m_subdivisions; }
		MeshObject *GetMesh() const { return m_mesh.Get(); }

	private:
		uint32_t AddVertex(VertexList &list, const vector3f &n);
		void Subdivide(VertexList &list, const vector3f &a, const vector3f &b, const vector3f &c,
			uint32_t ia, uint32_t ib, uint32_t ic, int depth);

		RefCountedPtr<MeshObject> m_mesh;
		VertexFormatDesc m_format;
		VertexAttribSet m_attribs;
		float m_scale;
		int m_subdivisions;
		uint32_t m_numVertices = 0;
		std::vector<uint32_t> m_indices;
	};

} // namespace Graphics::Drawables
