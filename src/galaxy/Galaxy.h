#pragma once
// The root of everything generated: the generator, the two master caches, the factions and the
// hand-made systems. The density of stars per sector comes from the concrete kind.

#include "core/RefCounted.h"
#include "galaxy/CustomSystemsDatabase.h"
#include "galaxy/FactionsDatabase.h"
#include "galaxy/GalaxyCache.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

class GalaxyGenerator;

class Galaxy : public RefCounted {
public:
	~Galaxy() override;

	virtual void Init(); // main thread: custom systems, then factions, then the factions' home sectors
	// Stars per sector, 0..255. Any thread.
	virtual uint8_t GetSectorDensity(int32_t sx, int32_t sy, int32_t sz) const = 0;

	void FlushCaches();
	RefCountedPtr<GalaxyGenerator> GetGenerator() const;
	const std::string &GetGeneratorName() const;
	int32_t GetGeneratorVersion() const;
	void SetGalaxyGenerator(RefCountedPtr<GalaxyGenerator> generator);

	SectorCache *GetSectorCache() { return &m_sectorCache; }
	StarSystemCache *GetStarSystemCache() { return &m_starSystemCache; }
	FactionsDatabase *GetFactions() { return &m_factions; }
	const FactionsDatabase *GetFactions() const { return &m_factions; }
	CustomSystemsDatabase *GetCustomSystems() { return &m_customSystems; }
	const CustomSystemsDatabase *GetCustomSystems() const { return &m_customSystems; }
	bool IsInitialized() const { return m_initialized.load(std::memory_order_acquire); }

	float GetGalaxyRadius() const { return m_galaxyRadius; }
	float GetSolOffsetX() const { return m_solOffsetX; }
	float GetSolOffsetY() const { return m_solOffsetY; }

	// Debug text of the sectors within radius of the centre sector.
	void Dump(FILE *file, int32_t centerX, int32_t centerY, int32_t centerZ, int32_t radius);

	// Saved games: the object "galaxy_generator".
	void ToJson(Json &obj);
	static RefCountedPtr<Galaxy> LoadFromJson(const Json &obj); // throws SavedGameCorruptException, SavedGameWrongVersionException

protected:
	Galaxy(RefCountedPtr<GalaxyGenerator> generator, float radius, float solOffsetX, float solOffsetY,
		const std::string &factionsDir, const std::string &customSysDir);

private:
	// Every sector and system made on a worker takes a reference to its galaxy, so the count's
	// cache line changes all the time: the fields that workers read while generating, and each
	// cache's lock (taken per lookup on the main thread), live on lines of their own.
	alignas(64) const float m_galaxyRadius;
	const float m_solOffsetX;
	const float m_solOffsetY;
	std::atomic<bool> m_initialized { false };
	RefCountedPtr<GalaxyGenerator> m_generator;
	alignas(64) SectorCache m_sectorCache;
	alignas(64) StarSystemCache m_starSystemCache;
	alignas(64) FactionsDatabase m_factions;
	CustomSystemsDatabase m_customSystems;
};

// The galaxy whose density comes from an 8-bit grey bitmap of the disc seen from above.
class DensityMapGalaxy : public Galaxy {
public:
	// Loads the map through the game data; a missing, unreadable or non-grey map is fatal.
	DensityMapGalaxy(RefCountedPtr<GalaxyGenerator> generator, const std::string &mapFilename,
		const std::string &factionsDir, const std::string &customSysDir, float radius, float solOffsetX,
		float solOffsetY);
	// A map given as bytes, row after row (the top row first).
	DensityMapGalaxy(RefCountedPtr<GalaxyGenerator> generator, std::vector<uint8_t> density, int32_t width,
		int32_t height, const std::string &factionsDir, const std::string &customSysDir, float radius,
		float solOffsetX, float solOffsetY);
	~DensityMapGalaxy() override;

	uint8_t GetSectorDensity(int32_t sx, int32_t sy, int32_t sz) const override;

	int32_t GetMapWidth() const { return m_mapWidth; }
	int32_t GetMapHeight() const { return m_mapHeight; }

private:
	std::vector<uint8_t> m_densityData;
	int32_t m_mapWidth = 0;
	int32_t m_mapHeight = 0;
};
