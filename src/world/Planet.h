#pragma once
// The terrain body of a rocky planet, moon or gas giant: its air as a function of the distance
// from the centre (flight physics, heating, sound), its physical and clip radii from the terrain,
// the air and the rings, and the colours of its rings, a pure function of the system body. A
// planet saves nothing beyond the terrain body's form. Main thread only.

#include "world/DynamicBody.h"
#include "world/TerrainBody.h"

#include <cstdint>
#include <vector>

class Planet : public TerrainBody, public PlanetAtmosphere {
public:
	static constexpr int kRingTextureRows = 256;
	static constexpr int kRingTextureColumns = 4;

	explicit Planet(SystemBody *sbody);
	Planet(const Json &jsonObj, Space *space);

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

	// Makes the saved form of planets loadable (Body::FromJson for "body_type" 7).
	static void RegisterLoader();

private:
	void InitParams(const SystemBody *sbody);

	double m_atmosphereRadius = 0.0;
	double m_surfaceGravity = 0.0;
};
