#pragma once
// Quads that face the camera: each point becomes two triangles spanned by the view matrix's
// right and up axes, drawn with the caller's material (TRIANGLES). Uploaded lazily at Draw.

#include "core/Color.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/drawables/ListMesh.h"

#include <memory>

namespace Graphics {
	class Material;
	class MeshObject;
	class Renderer;
	class VertexList;
} // namespace Graphics

namespace Graphics::Drawables {

	class Billboards {
	public:
		Billboards();
		~Billboards();

		// count <= 0 changes nothing; size is the quad's edge length.
		void SetData(int count, const vector3f *positions, const Color *colors, const matrix4x4f &view, float size);
		void SetData(int count, const vector3f *positions, const matrix4x4f &view, const Color &color, float size);
		void Draw(Renderer *r, Material *material);

		VertexFormatDesc GetVertexFormatDesc() const;
		const VertexList &GetVertexList() const { return m_mesh.GetList(); }
		bool IsDirty() const { return m_mesh.IsDirty(); }
		MeshObject *GetMesh() const { return m_mesh.GetMesh(); }

	private:
		void Build(int count, const vector3f *positions, const Color *colors, const Color &color, const matrix4x4f &view, float size);

		ListMesh m_mesh;
	};

} // namespace Graphics::Drawables
