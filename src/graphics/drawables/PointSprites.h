#pragma once
// Points drawn as sprites with the caller's material; each point's size rides in its normal.
// The list is uploaded lazily at Draw: a mesh is made once and rewritten while the data fits.

#include "core/Color.h"
#include "core/vector3.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/drawables/ListMesh.h"

#include <memory>
#include <vector>

namespace Graphics {
	class Material;
	class MeshObject;
	class Renderer;
	class VertexList;
} // namespace Graphics

namespace Graphics::Drawables {

	class PointSprites {
	public:
		PointSprites();
		~PointSprites();

		// count <= 0 changes nothing. The first form takes the arrays over (each holds count
		// entries); sizes must hold at least count values in both.
		void SetData(int count, std::vector<vector3f> &&positions, std::vector<Color> &&colors, const float *sizes);
		void SetData(int count, const vector3f *positions, const Color *colors, const float *sizes);
		void Draw(Renderer *r, Material *material);

		VertexFormatDesc GetVertexFormatDesc() const;
		const VertexList &GetVertexList() const { return m_mesh.GetList(); }
		bool IsDirty() const { return m_mesh.IsDirty(); }
		MeshObject *GetMesh() const { return m_mesh.GetMesh(); }

	private:
		ListMesh m_mesh;
	};

} // namespace Graphics::Drawables
