#pragma once
// The city of buildings around a ground station, generated on the planet's terrain from the
// station's system-body seed and the flavours read from "configs/buildings/*.json". Buildings sit
// on a grid of 50 m cells; each is a static collision object of the planet's frame, drawn
// instanced per building type with frustum culling, and the "DetailCities" setting thins out
// which of them are enabled. A station makes its city on its first draw. Main thread only.

#include "collider/CollisionObject.h"
#include "core/Json.h"
#include "core/Random.h"
#include "core/matrix4x4.h"
#include "core/vector3.h"
#include "graphics/Frustum.h"
#include "world/Frame.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Planet;
class SpaceStation;
class SystemBody;
class SystemPath;

namespace Graphics {
	class Renderer;
}

namespace SceneGraph {
	class Animation;
	class Model;
} // namespace SceneGraph

class CityOnPlanet {
public:
	static constexpr double kCellSize = 50.0;
	static constexpr uint32_t kMaxBuildingCells = 32;
	// The largest city radius a size class may reach (a bigger one asks for a grid of
	// millions of cells and is refused with its file).
	static constexpr double kMaxCityRadius = 50000.0;

	enum class BuildingKind : int32_t {
		NONE = 0,
		STORAGE = 1,
		INDUSTRY = 2,
		MONUMENT = 3,
		HABITAT = 4,
		FRONTIER = 5,
	};

	struct BuildingDef {
		uint8_t sizeX = 1, sizeY = 1; // footprint in cells
		float airlessRarity = 1.0f;
		float atmoRarity = 1.0f;
		BuildingKind kind = BuildingKind::NONE;
		SceneGraph::Model *model = nullptr; // the cached model
		SceneGraph::Animation *idleAnimation = nullptr;
	};

	struct CitySizeDef {
		double population = 0.0; // billions: the class applies up to this population
		float baseSize = 0.0f;
		float atmoSize = 0.0f;
		float randomSize = 0.0f;
		float density = 1.0f;
	};

	struct CityFlavourDef {
		std::string file;
		std::vector<CitySizeDef> sizes; // largest population first
		std::vector<BuildingDef> buildings;
	};

	struct CityBuilding {
		vector3f pos; // relative to the station's position, in frame axes
		float clipRadius = 0.0f;
		uint32_t typeIndex = 0;
		uint32_t rotation = 0; // quarter turns
		std::unique_ptr<CollisionObject> geom;
	};

	// Reads every flavour (the start-up step "CityOnPlanet::Init").
	static void Init();
	static void Uninit();
	// Recolours every building model for the star system.
	static void SetCityModelPatterns(const SystemPath &path);
	// The system the buildings are coloured for (a default path before the first).
	static const SystemPath &GetCityModelPatternsPath() { return s_patternsPath; }
	static const std::vector<CityFlavourDef> &GetFlavours() { return cityFlavours; }

	CityOnPlanet(Planet *planet, SpaceStation *station, uint32_t seed);
	virtual ~CityOnPlanet();
	CityOnPlanet(const CityOnPlanet &) = delete;
	CityOnPlanet &operator=(const CityOnPlanet &) = delete;

	// The camera's frustum (camera coordinates) and projection; the station; the station's
	// position in camera coordinates and the transform from its frame to the camera.
	void Render(Graphics::Renderer *r, const Graphics::Frustum &cameraFrustum, const matrix4x4d &projection,
		const SpaceStation *station, const vector3d &viewCoords, const matrix4x4d &viewTransform);

	const CityFlavourDef *GetFlavour() const { return m_flavour; }
	const std::vector<CityBuilding> &GetBuildings() const { return m_buildings; }
	// Indices into GetBuildings() of the enabled buildings, in order.
	const std::vector<uint32_t> &GetEnabledBuildings() const { return m_enabledBuildings; }
	const std::vector<matrix4x4f> &GetInstanceTransforms() const { return m_instanceTransforms; }
	double GetSize() const { return m_size; }
	uint32_t GetGridSize() const { return m_gridSize; }
	float GetClipRadius() const { return m_clipRadius; }
	const vector3d &GetCentre() const { return m_centre; }
	int32_t GetDetailLevel() const { return m_detailLevel; }
	// Buildings drawn by the last Render.
	uint32_t GetLastDrawnCount() const { return m_lastDrawn; }

private:
	static void LoadCityFlavour(const std::string &path);
	static BuildingDef LoadBuildingType(const std::string &key, const Json &value);

	void Generate(SpaceStation *station);
	void AddStaticGeomsToCollisionSpace();
	void RemoveStaticGeomsFromCollisionSpace();
	void SetupInstanceTransforms(const matrix3x3d &stationOrient);
	bool Marked(uint32_t col, uint32_t row) const;
	void Mark(uint32_t col, uint32_t row);
	bool AreaFree(uint32_t col, uint32_t row, uint32_t w, uint32_t h) const;

	static std::vector<CityFlavourDef> cityFlavours;

	static SystemPath s_patternsPath;

	const SystemBody *m_sbody = nullptr;
	Planet *m_planet = nullptr;
	double m_size = 0.0;
	double m_buildingDensity = 0.0;
	uint32_t m_gridSize = 0;
	FrameId m_frameId = kNoFrame;
	Random m_rand;
	std::vector<uint8_t> m_grid;
	uint32_t m_gridRowBytes = 0;
	uint32_t m_gridBytes = 0;
	std::vector<CityBuilding> m_buildings;
	std::vector<uint32_t> m_enabledBuildings;
	std::vector<matrix4x4f> m_instanceTransforms; // one per enabled building
	std::vector<uint32_t> m_buildingCounts; // enabled buildings per type
	int32_t m_detailLevel = 0;
	float m_clipRadius = 0.0f;
	vector3d m_centre;
	const CityFlavourDef *m_flavour = nullptr;
	uint32_t m_lastDrawn = 0;
	matrix3x3d m_stationOrient = matrix3x3d::Identity();
};
