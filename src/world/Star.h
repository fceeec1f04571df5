#pragma once
// A star: a terrain body with a halo, a disc in the star's colour that fades to transparent at a
// slightly irregular rim, drawn across the line of sight behind the sphere. Its clip radius
// reaches well beyond the sphere (eight radii, a hundred times more for Wolf-Rayet types), so the
// halo is drawn from far away. Saved as "body_type" 8.

#include "world/TerrainBody.h"

namespace Graphics {
	class Material;
	class MeshObject;
} // namespace Graphics

class Star : public TerrainBody {
public:
	explicit Star(SystemBody *sbody);
	Star(const Json &jsonObj, Space *space);
	~Star() override;

	PhysicsObjectType GetType() const override { return PhysicsObjectType::STAR; }
	bool IsType(PhysicsObjectType type) const override
	{
		return type == PhysicsObjectType::TERRAINBODY || type == PhysicsObjectType::STAR || type == GetType();
	}
	void Render(Graphics::Renderer *renderer, const Camera *camera, const vector3d &viewCoords, const matrix4x4d &viewTransform) override;

	// The halo disc: a fan from the centre in the body's colour to a transparent rim, its angular
	// steps drawn from a generator of fixed seed, so every star's rim has the same shape.
	void BuildHaloBuffer(Graphics::Renderer *renderer);
	Graphics::MeshObject *GetHaloMesh() const { return m_haloMesh.Get(); }
	Graphics::Material *GetHaloMaterial() const { return m_haloMat.Get(); }

	// Makes the saved form of stars loadable (Body::FromJson for "body_type" 8).
	static void RegisterLoader();

private:
	void InitStar();

	RefCountedPtr<Graphics::Material> m_haloMat;
	RefCountedPtr<Graphics::MeshObject> m_haloMesh;
};
