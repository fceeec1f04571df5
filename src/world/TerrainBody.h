#pragma once
// The body of a system body with a surface: it ties the SystemBody to the sphere that draws it
// (a GasGiant for gas giants, a GeoSphere for everything else), knows the body's mass and radius,
// answers the terrain radius in any direction for collisions, altitudes and landing, and draws
// the sphere with the right transforms. Far stars are drawn shrunk towards the camera so they stay
// inside the far plane. Saved as "terrain_body" with the index of its system body; the mass, the
// sphere and the radii always come from the system body again. Main thread only.

#include "world/Body.h"

#include <memory>

class BaseSphere;

class TerrainBody : public Body, public TerrainSurface {
public:
	// The body outlives this object (it belongs to the current star system).
	explicit TerrainBody(SystemBody *sbody);
	// From the saved "body" and "terrain_body" objects; throws SavedGameCorruptException when
	// "terrain_body" or its "index_for_system_body" is missing, not a whole number, or names no
	// system body of the current system.
	TerrainBody(const Json &jsonObj, Space *space);
	~TerrainBody() override;

	PhysicsObjectType GetType() const override { return PhysicsObjectType::TERRAINBODY; }
	bool IsType(PhysicsObjectType type) const override { return type == PhysicsObjectType::TERRAINBODY || type == GetType(); }
	double GetMass() const override { return m_mass; }
	bool OnCollision(Body *other, uint32_t flags, double relVel) override { return true; }
	void Render(Graphics::Renderer *renderer, const Camera *camera, const vector3d &viewCoords, const matrix4x4d &viewTransform) override;
	void SetFrame(FrameId frame) override;
	SystemBody *GetSystemBody() const override { return m_sbody; }
	void SaveToJson(Json &jsonObj, Space *space) override;
	// What a derived body draws after the sphere, in the sphere's frame scaled to its radius.
	virtual void SubRender(Graphics::Renderer *renderer, const matrix4x4d &modelView, const vector3d &campos) {}

	// r × (1 + the sphere's height at p), p a unit direction in the body's frame; r without a sphere.
	double GetTerrainHeight(const vector3d &p) const override;
	double GetMaxFeatureRadius() const override { return m_maxFeatureRadius; }
	// The body radius r in metres.
	double GetRadius() const;
	// Names of the sphere's terrain fractals; null without a terrain.
	const char *GetHeightFractalName() const;
	const char *GetColorFractalName() const;
	BaseSphere *GetBaseSphere() const { return m_baseSphere.get(); }

	// After the planet detail level changed: every sphere rebuilds its terrain.
	static void OnChangeDetailLevel(Graphics::Renderer *renderer);

protected:
	void InitTerrainBody();

	SystemBody *m_sbody;
	double m_mass;
	std::unique_ptr<BaseSphere> m_baseSphere;
	double m_maxFeatureRadius;
};
