#pragma once
// A faint band of the galaxy around the sky: two triangle strips at radius 100 around the Y
// axis, brightest at the middle and fading to transparent above and below, with noisy edges.

#include "galaxy/background/Element.h"

#include <memory>

namespace Graphics {
	class MeshObject;
}

namespace Background {

	class GalaxyBand : public Element {
	public:
		explicit GalaxyBand(Graphics::Renderer *renderer);
		~GalaxyBand() override;

		void Draw();
		Graphics::MeshObject *GetMesh() const { return m_mesh.get(); }

	private:
		std::unique_ptr<Graphics::MeshObject> m_mesh;
	};

} // namespace Background
