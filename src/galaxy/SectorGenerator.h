#pragma once
// The four sector stages, run in this order by GalaxyGenerator::GenerateSector: the hand-made
// systems of the sector, the random ones (as many as the density map allows), the hand-made ones
// that take the place of a random system, and the exploration states remembered from play.
//
// Every random draw comes from the sector's Random in the order written here; the draws are part
// of the generated galaxy.

#include "galaxy/GalaxyConfig.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/Sector.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

class CustomSystem;

// The explored-at-start distances, shared by the stages that make records.
class SectorGeneratorWithConfig : public SectorGeneratorStage {
public:
	SectorGeneratorWithConfig();

protected:
	// The exploration state of a new record with the given path in this sector.
	StarSystem::ExplorationState ExploredRule(Random &rng, const Galaxy &galaxy, const SystemPath &path) const;
	// A record of a hand-made system with the given index.
	Sector::System MakeCustomRecord(Random &rng, const Galaxy &galaxy, Sector &sector, const CustomSystem *cs,
		uint32_t index) const;

	GalaxyConfig m_config;
	int32_t m_exploredMax;
	int32_t m_exploredMin;
	int32_t m_exploredMix;
};

class SectorCustomSystemsGenerator : public SectorGeneratorWithConfig {
public:
	explicit SectorCustomSystemsGenerator(int32_t customOnlyRadius) :
		m_customOnlyRadius(customOnlyRadius) {}
	bool Apply(Random &rng, Galaxy &galaxy, Sector &sector, GalaxyGenerator::SectorConfig &config) override;

private:
	int32_t m_customOnlyRadius;
};

class SectorRandomSystemsGenerator : public SectorGeneratorWithConfig {
public:
	bool Apply(Random &rng, Galaxy &galaxy, Sector &sector, GalaxyGenerator::SectorConfig &config) override;
	static std::string GenName(const Galaxy &galaxy, const Sector &sector, const Sector::System &sys,
		uint32_t index, Random &rng);
};

class SectorOverrideSystemsGenerator : public SectorGeneratorWithConfig {
public:
	bool Apply(Random &rng, Galaxy &galaxy, Sector &sector, GalaxyGenerator::SectorConfig &config) override;
};

// Remembers exploration states changed during play and gives them to the sector's records each
// time the sector is generated again. The store is written on the main thread (exploration) and
// read by Apply on workers, so it is locked; each sector's handler shares the store, so a sector
// may outlive the generator that made it.
class SectorPersistenceGenerator : public SectorGeneratorStage {
public:
	explicit SectorPersistenceGenerator(int32_t version);
	bool Apply(Random &rng, Galaxy &galaxy, Sector &sector, GalaxyGenerator::SectorConfig &config) override;
	void ToJson(Json &jsonObj, Galaxy &galaxy) override;
	void FromJson(const Json &jsonObj, Galaxy &galaxy) override;

	// The stored value of a path, if any: 0 explored at start, else the date of exploration.
	bool GetStored(const SystemPath &path, int32_t &value) const;

private:
	struct Store {
		mutable std::mutex lock;
		std::map<SystemPath, int32_t, SystemPath::LessFull> exploredMap;
		// The map's size, kept under the lock and read without it: sectors generated while
		// nothing is stored (most of them) need not take the lock.
		std::atomic<size_t> size { 0 };
	};
	static void SetExplored(Store &store, Sector::System *sys, StarSystem::ExplorationState state, double time);
	// A share of the store for one more sector, counted on this thread's own proxy.
	std::shared_ptr<Store> ShareStore() const;

	int32_t m_version;
	std::shared_ptr<Store> m_store;
};
