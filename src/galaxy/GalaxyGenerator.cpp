/*
 * Turns a generator name and version into a galaxy, and a path into a sector or star system.
 * Create either renews the current galaxy or builds another, and fits both with a fresh generator
 * from MakeLegacy. Generation seeds one Random per request, then runs the stages in list order
 * over the same object and config until one returns false. Saving and loading walk the same two
 * stage lists.
 */
#include "galaxy/GalaxyGenerator.h"

#include "core/Log.h"
#include "core/Random.h"
#include "galaxy/Galaxy.h"
#include "galaxy/SavedGameExceptions.h"
#include "galaxy/Sector.h"
#include "galaxy/SectorGenerator.h"
#include "galaxy/StarSystem.h"
#include "galaxy/StarSystemGenerator.h"

#include <nlohmann/json.hpp>

namespace {
	std::string s_defaultGeneratorName = "legacy";
	int32_t s_defaultGeneratorVersion = 1;
	RefCountedPtr<Galaxy> s_currentGalaxy;
} // namespace

void GalaxyGenerator::Init(const std::string &name, int32_t version)
{
	s_defaultGeneratorName = name;
	// With version -1 an unknown name stays at -1, and Create then returns an empty pointer and
	// leaves the current galaxy as it was.
	s_defaultGeneratorVersion = version == -1 ? LastVersion(name) : version;
	Create(s_defaultGeneratorName, s_defaultGeneratorVersion);
}

void GalaxyGenerator::Uninit()
{
	if (s_currentGalaxy)
		s_currentGalaxy->FlushCaches();
	s_currentGalaxy.Reset();
}

int32_t GalaxyGenerator::LastVersion(const std::string &name)
{
	return name == "legacy" ? 1 : -1;
}

const std::string &GalaxyGenerator::GetDefaultName() { return s_defaultGeneratorName; }
int32_t GalaxyGenerator::GetDefaultVersion() { return s_defaultGeneratorVersion; }

RefCountedPtr<Galaxy> GalaxyGenerator::Create()
{
	return Create(s_defaultGeneratorName, s_defaultGeneratorVersion);
}

RefCountedPtr<Galaxy> GalaxyGenerator::Create(const std::string &name, int32_t version)
{
	if (version == -1 && name == "legacy")
		version = 1;
	if (name != "legacy") {
		Log::LogPrintf(Log::Severity::Info, "Galaxy generation failed: Unknown generator '%s' version %d\n", name, version);
		return RefCountedPtr<Galaxy>();
	}
	Log::LogPrintf(Log::Severity::Info, "Creating new galaxy generator '%s' version %d\n", name, version);
	if (version != 0 && version != 1) {
		Log::LogPrintf(Log::Severity::Info, "Galaxy generation failed: Unknown generator '%s' version %d\n", name, version);
		return RefCountedPtr<Galaxy>();
	}

	// Made before the choice below, so a re-used galaxy also gets new stage objects and none
	// carries state over from the game before.
	RefCountedPtr<GalaxyGenerator> generator = MakeLegacy(version);

	if (s_currentGalaxy && s_currentGalaxy->GetGeneratorName() == name &&
		s_currentGalaxy->GetGeneratorVersion() == version) {
		Log::LogPrintf(Log::Severity::Info, "Clearing and re-using previous Galaxy object\n");
		// The generator is swapped before the flush and the search for home sectors, so that
		// sectors made from here on come from the new stages. Init is not run again, and holders
		// of the galaxy keep the same object.
		s_currentGalaxy->SetGalaxyGenerator(generator);
		s_currentGalaxy->FlushCaches();
		s_currentGalaxy->GetFactions()->FindHomeSectors();
		return s_currentGalaxy;
	}

	// The home sectors a galaxy holds refer back to it: the one replaced lets them go, or it and
	// they would keep each other alive for good.
	if (s_currentGalaxy)
		s_currentGalaxy->GetFactions()->DropHomeSectors();
	s_currentGalaxy.Reset(new DensityMapGalaxy(generator, "galaxy_dense.bmp", "factions", "systems", 50000.0f,
		25000.0f, 0.0f));
	s_currentGalaxy->Init();
	return s_currentGalaxy;
}

RefCountedPtr<GalaxyGenerator> GalaxyGenerator::MakeLegacy(int32_t version)
{
	RefCountedPtr<GalaxyGenerator> generator(new GalaxyGenerator("legacy", version));
	// Stages run in this order and share one SectorConfig, so a stage sees what those before it
	// recorded. The position is also the index in the saved array: the persistence stage is
	// element 3, and a stage inserted ahead of it would shift which saved state it reads.
	generator->AddSectorStage(new SectorCustomSystemsGenerator(4))
		->AddSectorStage(new SectorRandomSystemsGenerator)
		->AddSectorStage(new SectorOverrideSystemsGenerator)
		->AddSectorStage(new SectorPersistenceGenerator(version));
	generator->AddStarSystemStage(new StarSystemFromSectorGenerator)
		->AddStarSystemStage(new StarSystemCustomGenerator)
		->AddStarSystemStage(new StarSystemRandomGenerator)
		->AddStarSystemStage(new PopulateStarSystemGenerator);
	return generator;
}

GalaxyGenerator::GalaxyGenerator(const std::string &name, int32_t version) :
	m_name(name),
	m_version(version)
{
}

GalaxyGenerator::~GalaxyGenerator()
{
	m_sectorStages.clear();
	m_starSystemStages.clear();
}

GalaxyGenerator *GalaxyGenerator::AddSectorStage(SectorGeneratorStage *stage)
{
	// A plain pointer: the generator owns the stage, and a counted reference back would keep both
	// alive for good.
	stage->m_galaxyGenerator = this;
	m_sectorStages.emplace_back(stage);
	return this;
}

GalaxyGenerator *GalaxyGenerator::AddStarSystemStage(StarSystemGeneratorStage *stage)
{
	stage->m_galaxyGenerator = this;
	m_starSystemStages.emplace_back(stage);
	return this;
}

RefCountedPtr<Sector> GalaxyGenerator::GenerateSector(Galaxy *galaxy, const SystemPath &path, SectorCache *cache)
{
	return GenerateSector(RefCountedPtr<Galaxy>(galaxy), path, cache);
}

RefCountedPtr<Sector> GalaxyGenerator::GenerateSector(RefCountedPtr<Galaxy> galaxy, const SystemPath &path, SectorCache *cache)
{
	// Negative coordinates wrap to large unsigned values, so -1 seeds as 4294967295 and differs
	// from 1. The system index is left out, since paths to different systems of one sector must
	// give the same sector.
	const uint32_t seeds[4] = { uint32_t(path.sectorX), uint32_t(path.sectorY), uint32_t(path.sectorZ), UNIVERSE_SEED };
	Random rng(seeds, 4);
	SectorConfig config;
	// Taken before the move below empties the pointer; the sector's own reference keeps the galaxy
	// alive for the stages.
	Galaxy &g = *galaxy;
	RefCountedPtr<Sector> sector(new Sector(std::move(galaxy), path, cache));
	// The stages draw from one stream, so an extra draw in an early stage changes what later ones
	// produce. A false return ends the loop, and the sector is returned with what it has so far.
	for (const auto &stage : m_sectorStages)
		if (!stage->Apply(rng, g, *sector, config))
			break;
	return sector;
}

RefCountedPtr<StarSystem> GalaxyGenerator::GenerateStarSystem(Galaxy *galaxy, const SystemPath &path, StarSystemCache *cache)
{
	RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetIfCached(path);
	// The null cache keeps this sector out of the master's live table; it is made for this
	// request, and a later lookup will not find it there.
	if (!sector)
		sector = GenerateSector(galaxy, path, nullptr);
	// A path that names no record has no system (it would read outside the list).
	if (path.systemIndex >= sector->m_systems.size())
		return RefCountedPtr<StarSystem>();
	const uint32_t seed = sector->m_systems[path.systemIndex].seed;
	const uint32_t seeds[5] = { seed, uint32_t(path.sectorX), uint32_t(path.sectorY), uint32_t(path.sectorZ), UNIVERSE_SEED };
	Random rng(seeds, 5);
	StarSystemConfig config;
	RefCountedPtr<StarSystem::GeneratorAPI> system(
		new StarSystem::GeneratorAPI(path, RefCountedPtr<Galaxy>(galaxy), cache, rng));
	for (const auto &stage : m_starSystemStages)
		if (!stage->Apply(rng, *galaxy, sector.Get(), *system, config))
			break;
	return RefCountedPtr<StarSystem>(system);
}

void GalaxyGenerator::ToJson(Json &jsonObj, Galaxy &galaxy)
{
	Json generator = Json::object();
	generator["name"] = m_name;
	generator["version"] = (m_name == "legacy" && m_version == 0) ? 1 : m_version;
	Json sectorStages = Json::array();
	// Each stage gets an element, even when it writes nothing into it, because loading matches
	// stages to elements by position.
	for (const auto &stage : m_sectorStages) {
		Json obj = Json::object();
		stage->ToJson(obj, galaxy);
		sectorStages.push_back(std::move(obj));
	}
	Json systemStages = Json::array();
	for (const auto &stage : m_starSystemStages) {
		Json obj = Json::object();
		stage->ToJson(obj, galaxy);
		systemStages.push_back(std::move(obj));
	}
	generator["sector_stage"] = std::move(sectorStages);
	generator["star_system_stage"] = std::move(systemStages);
	jsonObj["galaxy_generator"] = std::move(generator);
}

void GalaxyGenerator::FromJson(const Json &jsonObj, Galaxy &galaxy)
{
	const Json &sectorStages = jsonObj.at("sector_stage");
	const Json &systemStages = jsonObj.at("star_system_stage");
	if (!sectorStages.is_array() || !systemStages.is_array())
		throw Json::type_error::create(302, "stage lists must be arrays", nullptr);
	// Given to stages the saved list has no element for: with three saved and four stages, the
	// last reads null. Surplus elements are ignored.
	static const Json null;
	for (size_t i = 0; i < m_sectorStages.size(); ++i)
		m_sectorStages[i]->FromJson(i < sectorStages.size() ? sectorStages[i] : null, galaxy);
	for (size_t i = 0; i < m_starSystemStages.size(); ++i)
		m_starSystemStages[i]->FromJson(i < systemStages.size() ? systemStages[i] : null, galaxy);
}

RefCountedPtr<Galaxy> GalaxyGenerator::CreateFromJson(const Json &jsonObj)
{
	// The order of the tests matters: indexing a const JSON object by a key it lacks is undefined,
	// so contains comes before the type checks.
	if (!jsonObj.is_object() || !jsonObj.contains("name") || !jsonObj.contains("version") ||
		!jsonObj["name"].is_string() || !jsonObj["version"].is_number_integer())
		throw SavedGameCorruptException();
	const std::string name = jsonObj["name"].get<std::string>();
	const int32_t version = jsonObj["version"].get<int32_t>();
	RefCountedPtr<Galaxy> galaxy = Create(name, version);
	if (!galaxy) {
		Log::LogPrintf(Log::Severity::Info, "can't load savefile, unsupported galaxy generator %s, version %d\n", name, version);
		throw SavedGameWrongVersionException();
	}
	galaxy->GetGenerator()->FromJson(jsonObj, *galaxy);
	return galaxy;
}

void Galaxy::ToJson(Json &obj)
{
	GetGenerator()->ToJson(obj, *this);
}

RefCountedPtr<Galaxy> Galaxy::LoadFromJson(const Json &obj)
{
	if (!obj.is_object() || !obj.contains("galaxy_generator"))
		throw SavedGameCorruptException();
	return GalaxyGenerator::CreateFromJson(obj["galaxy_generator"]);
}
