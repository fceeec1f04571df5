#pragma once
// The galaxy is generated on demand, one sector or one star system at a time, by a named and
// versioned pipeline of stages. Each request seeds its own Random from the path alone, so the same
// path gives the same result whatever the order of requests and whichever thread runs them.
//
// This module also owns the program's current galaxy (Create re-uses it while the generator's
// name and version stay the same) and the saved-game object "galaxy_generator".

#include "core/Json.h"
#include "core/RefCounted.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemPath.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Galaxy;
class Random;
class Sector;
class StarSystem;
class SectorGeneratorStage;
class StarSystemGeneratorStage;

constexpr uint32_t UNIVERSE_SEED = 0xABCD1234u;

class GalaxyGenerator : public RefCounted {
public:
	struct SectorConfig {
		bool isCustomOnly = false;
		uint32_t customCount = 0; // systems the custom stage added
	};
	struct StarSystemConfig {
		bool isCustomOnly = false; // the custom stage built the bodies
	};

	static void Init(const std::string &name = "legacy", int32_t version = -1);
	static void Uninit();
	static int32_t LastVersion(const std::string &name);
	// Empty when no generator has this name and version.
	static RefCountedPtr<Galaxy> Create(const std::string &name, int32_t version = -1);
	static RefCountedPtr<Galaxy> Create();
	static RefCountedPtr<Galaxy> CreateFromJson(const Json &jsonObj);
	// The "legacy" generator of the given version with all of its sector and star-system stages,
	// for a galaxy of the caller's own (Create makes the program's current one with it).
	static RefCountedPtr<GalaxyGenerator> MakeLegacy(int32_t version);
	static const std::string &GetDefaultName();
	static int32_t GetDefaultVersion();

	GalaxyGenerator(const std::string &name, int32_t version);
	~GalaxyGenerator() override;

	const std::string &GetName() const { return m_name; }
	int32_t GetVersion() const { return m_version; }

	// Both stage lists own their stages; each stage is told its generator.
	GalaxyGenerator *AddSectorStage(SectorGeneratorStage *stage);
	GalaxyGenerator *AddStarSystemStage(StarSystemGeneratorStage *stage);
	size_t GetNumSectorStages() const { return m_sectorStages.size(); }
	size_t GetNumStarSystemStages() const { return m_starSystemStages.size(); }
	template <typename T>
	T *FindSectorStage() const
	{
		for (const auto &stage : m_sectorStages)
			if (T *found = dynamic_cast<T *>(stage.get()))
				return found;
		return nullptr;
	}

	// cache: the master cache that will list the result as live, or null.
	virtual RefCountedPtr<Sector> GenerateSector(Galaxy *galaxy, const SystemPath &path,
		GalaxyObjectCache<Sector, SystemPath::LessSectorOnly> *cache);
	// The same with the galaxy reference the new sector keeps, already taken by the caller (cache
	// jobs count their sectors' references at once).
	RefCountedPtr<Sector> GenerateSector(RefCountedPtr<Galaxy> galaxy, const SystemPath &path,
		GalaxyObjectCache<Sector, SystemPath::LessSectorOnly> *cache);
	// Empty when the path's system index names no record of its sector.
	virtual RefCountedPtr<StarSystem> GenerateStarSystem(Galaxy *galaxy, const SystemPath &path,
		GalaxyObjectCache<StarSystem, SystemPath::LessSystemOnly> *cache);

	// The member "galaxy_generator" of jsonObj.
	void ToJson(Json &jsonObj, Galaxy &galaxy);
	// From the "galaxy_generator" object; JSON type errors travel to the caller.
	void FromJson(const Json &jsonObj, Galaxy &galaxy);

private:
	std::string m_name;
	int32_t m_version;
	std::vector<std::unique_ptr<SectorGeneratorStage>> m_sectorStages;
	std::vector<std::unique_ptr<StarSystemGeneratorStage>> m_starSystemStages;
};

class GalaxyGeneratorStage {
public:
	virtual ~GalaxyGeneratorStage() = default;
	// The stage's saved-game state: written into the object it is given, read back from a value
	// (null when the saved game had no element for this stage).
	virtual void ToJson(Json &jsonObj, Galaxy &galaxy) {}
	virtual void FromJson(const Json &jsonObj, Galaxy &galaxy) {}

protected:
	friend class GalaxyGenerator;
	GalaxyGenerator *m_galaxyGenerator = nullptr;
};

class SectorGeneratorStage : public GalaxyGeneratorStage {
public:
	// False stops the pipeline.
	virtual bool Apply(Random &rng, Galaxy &galaxy, Sector &sector, GalaxyGenerator::SectorConfig &config) = 0;
};

class StarSystemGeneratorStage : public GalaxyGeneratorStage {
public:
	// False stops the pipeline.
	virtual bool Apply(Random &rng, Galaxy &galaxy, const Sector *sector, StarSystem::GeneratorAPI &system,
		GalaxyGenerator::StarSystemConfig &config) = 0;
};
