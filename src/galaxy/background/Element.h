#pragma once
// The common part of the background's skybox, galaxy band and starfield: the renderer they draw
// with and the material of the part.

#include "core/RefCounted.h"
#include "graphics/Material.h"

namespace Graphics {
	class Renderer;
}

namespace Background {

	class Element {
	public:
		explicit Element(Graphics::Renderer *renderer) :
			m_renderer(renderer) {}
		virtual ~Element();
		Element(const Element &) = delete;
		Element &operator=(const Element &) = delete;

		// The part's emissive colour becomes grey v × 255 (not clamped).
		void SetIntensity(float v);
		Graphics::Material *GetMaterial() const { return m_material.Get(); }

	protected:
		Graphics::Renderer *m_renderer;
		RefCountedPtr<Graphics::Material> m_material;
	};

} // namespace Background
