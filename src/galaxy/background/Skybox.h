#pragma once
// The cube-mapped sky: a large cube around the viewer drawn without depth, sampled by direction.
// The cube map is one of "textures/skybox/ub<i>.dds", chosen by a random draw, or the default
// "textures/skybox/skybox.dds" when there is none.

#include "galaxy/background/Element.h"

#include <memory>

class Random;

namespace Graphics {
	class MeshObject;
	class Texture;
} // namespace Graphics

namespace Background {

	class Skybox : public Element {
	public:
		explicit Skybox(Graphics::Renderer *renderer);
		~Skybox() override;

		void Init();
		// Picks the cube map with one draw of rand when cube maps are present.
		void LoadCubeMap(Random &rand);
		void Draw();

		Graphics::MeshObject *GetMesh() const { return m_mesh.get(); }
		Graphics::Texture *GetTexture() const { return m_cubemap.Get(); }
		int GetNumCubeMaps() const { return m_numCubemaps; }

	private:
		std::unique_ptr<Graphics::MeshObject> m_mesh;
		RefCountedPtr<Graphics::Texture> m_cubemap;
		int m_numCubemaps = 0;
	};

} // namespace Background
