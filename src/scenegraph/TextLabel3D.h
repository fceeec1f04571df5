#pragma once
// A 3-D text label drawn with the distance-field label font and the "label" shader. It lives
// beside the scene graph because the font does; it belongs to the graphics drawables otherwise.

#include "core/RefCounted.h"
#include "core/matrix4x4.h"
#include "graphics/VertexFormatDesc.h"

#include <memory>
#include <string>

namespace Graphics {
	class Material;
	class MeshObject;
	class Renderer;
	class VertexList;
} // namespace Graphics

namespace Text {
	class DistanceFieldFont;
}

namespace Graphics::Drawables {

	class TextLabel3D {
	public:
		// Throws std::runtime_error naming the file when the font definition cannot be read.
		TextLabel3D(Renderer *r, const std::string &text);
		~TextLabel3D();

		void SetText(Renderer *r, const std::string &text);
		void Render(Renderer *r, const matrix4x4f &transform);

		bool HasMesh() const { return bool(m_mesh); }
		uint32_t GetNumVertices() const;
		VertexFormatDesc GetVertexFormatDesc() const;
		Material *GetMaterial() const { return m_material.Get(); }

	private:
		RefCountedPtr<Material> m_material;
		std::unique_ptr<VertexList> m_list;
		std::unique_ptr<MeshObject> m_mesh;
		RefCountedPtr<Text::DistanceFieldFont> m_font;
	};

} // namespace Graphics::Drawables
