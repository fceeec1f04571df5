#pragma once
// The coordinate axes: unit segments along x (red), y (green) and z (blue) from the origin.

#include "core/RefCounted.h"
#include "graphics/VertexFormatDesc.h"

#include <memory>

namespace Graphics {
	class Material;
	class MeshObject;
	class Renderer;
} // namespace Graphics

namespace Graphics::Drawables {

	class Axes3D {
	public:
		explicit Axes3D(Renderer *r);
		~Axes3D();

		void Draw(Renderer *r);
		const VertexFormatDesc &GetVertexFormatDesc() const { return m_format; }

	private:
		std::unique_ptr<MeshObject> m_mesh;
		RefCountedPtr<Material> m_material;
		VertexFormatDesc m_format;
	};

	// One instance for the process, made on first use with the renderer of that call.
	Axes3D *GetAxes3DDrawable(Renderer *r);

} // namespace Graphics::Drawables
