#pragma once
// The terrain body of a rocky planet, moon or gas giant: its air as a function of the distance
// from the centre (flight physics, heating, sound), its physical and clip radii from the terrain,
// the air and the rings, and the colours of its rings, a pure function of the system body. The
// rings' texture, mesh and material are made on the first draw that shows them. A planet saves
// nothing beyond the terrain body's form. Main thread only.

#include "core/RefCounted.h"
#include "world/DynamicBody.h"
#include "world/TerrainBody.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Graphics {
	class Material;
	class MeshObject;
	class Texture;
} // namespace Graphics

class Planet : public TerrainBody, public PlanetAtmosphere {
public:
	static constexpr int kRingTextureRows = 256;
	static constexpr int kRingTextureColumns = 4;

	// Steps around the ring mesh; the last vertex pair closes the band on the first.
	static constexpr int kRingSegments = 200;

	explicit Planet(SystemBody *sbody);
	Planet(const Json &jsonObj, Space *space);
	~Planet() override;

	PhysicsObjectType GetType() const override { return PhysicsObjectType::PLANET; }
	bool IsType(PhysicsObjectType type) const override
	{
		return type == PhysicsObjectType::TERRAINBODY || type == PhysicsObjectType::PLANET;
	}

	// Pressure (atmospheres) and density (kg/m³) at a distance from the centre, metres: none at
	// or beyond the air's edge, the surface values below the surface.
	void GetAtmosphericState(double dist, double *outPressure, double *outDensity) const override;
	double GetAtmosphereRadius() const { return m_atmosphereRadius; }
	double GetSurfaceGravity() const { return m_surfaceGravity; }

	// The ring texture's texels: 256 rows of 4 equal RGBA texels, the first and last row fully
	// transparent, the rows between banded by noise seeded from the system body.
	static std::vector<uint8_t> MakeRingTextureData(const SystemBody *sbody);

	// After the sphere: the rings, when the system body has them.
	void SubRender(Graphics::Renderer *renderer, const matrix4x4d &modelView, const vector3d &campos) override;
	// The rings in the plane y = 0 of the planet's axes, in units of its radius; modelView maps
	// those units into the eye's space. Makes the ring objects on first use.
	void DrawRings(Graphics::Renderer *renderer, const matrix4x4d &modelView);
	bool HasRingObjects() const { return m_ringMesh != nullptr; }

	// Makes the saved form of planets loadable (Body::FromJson for "body_type" 7).
	static void RegisterLoader();

private:
	void InitParams(const SystemBody *sbody);
	void GenerateRings(Graphics::Renderer *renderer);

	double m_atmosphereRadius = 0.0;
	double m_surfaceGravity = 0.0;
	RefCountedPtr<Graphics::Texture> m_ringTexture;
	RefCountedPtr<Graphics::Texture> m_ringNoise;
	RefCountedPtr<Graphics::Material> m_ringMaterial;
	std::unique_ptr<Graphics::MeshObject> m_ringMesh;
};
