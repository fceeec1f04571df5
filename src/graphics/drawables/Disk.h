#pragma once
// A flat disk in the plane z = 0 facing +z, drawn as a triangle fan with the caller's material
// (position and uv0).

#include "core/RefCounted.h"
#include "graphics/VertexFormatDesc.h"

#include <memory>

namespace Graphics {
	class Material;
	class MeshObject;
	class Renderer;
} // namespace Graphics

namespace Graphics::Drawables {

	class Disk {
	public:
		// segments below 0 leave only the centre vertex (nothing is drawn then).
		Disk(Renderer *r, int segments = 72, float radius = 1.0f);
		~Disk();

		void Draw(Renderer *r, Material *material);
		const VertexFormatDesc &GetVertexFormatDesc() const { return m_format; }
		uint32_t GetNumVertices() const { return m_numVertices; }

	private:
		std::unique_ptr<MeshObject> m_mesh;
		VertexFormatDesc m_format;
		uint32_t m_numVertices = 0;
	};

} // namespace Graphics::Drawables
