#pragma once
// Line segments (every two vertices one segment) in per-vertex colours, uploaded at each draw
// through the renderer's DrawBuffer; the caller's material must draw LINES.

#include "core/Color.h"
#include "core/vector3.h"
#include "graphics/VertexFormatDesc.h"

#include <memory>

namespace Graphics {
	class Material;
	class Renderer;
	class VertexList;
} // namespace Graphics

namespace Graphics::Drawables {

	class Lines {
	public:
		Lines();
		~Lines();

		void SetData(int count, const vector3f *positions, const Color &color);
		void SetData(int count, const vector3f *positions, const Color *colors);
		void Draw(Renderer *r, Material *material);

		VertexFormatDesc GetVertexFormatDesc() const;
		const VertexList &GetVertexList() const { return *m_list; }
		bool IsDirty() const { return m_dirty; }

	private:
		bool m_dirty = true;
		std::unique_ptr<VertexList> m_list;
	};

} // namespace Graphics::Drawables
