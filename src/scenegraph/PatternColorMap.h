#pragma once
// The colour texture of pattern materials: 16 × 1 RGB texels, four of white, then four each of
// the primary, secondary and trim colours (alpha is not stored).

#include "core/Color.h"
#include "core/RefCounted.h"
#include "graphics/Texture.h"

namespace Graphics {
	class Renderer;
}

namespace SceneGraph {

	class PatternColorMap {
	public:
		// Creates the texture on first use; every call uploads the sixteen texels.
		void Generate(Graphics::Renderer *r, const Color &primary, const Color &secondary, const Color &trim);
		void SetSmooth(bool smooth);
		bool IsSmooth() const { return m_smooth; }
		Graphics::Texture *GetTexture() const { return m_texture.Get(); }

	private:
		bool m_smooth = true;
		RefCountedPtr<Graphics::Texture> m_texture;
	};

} // namespace SceneGraph
