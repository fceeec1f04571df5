// The generator's entry points for the system editor.

#include "galaxy/StarSystemGenerator.h"

#include "core/Log.h"
#include "core/Random.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/Sector.h"

RefCountedPtr<StarSystem::GeneratorAPI> StarSystemGenerator::Regenerate(RefCountedPtr<Galaxy> galaxy,
	const SystemPath &path, uint32_t seed)
{
	// The same seed and path give the same draws. Negative coordinates wrap in the cast, -1
	// becoming 4294967295, and the order of the elements matters too.
	const uint32_t seeds[5] = { seed, uint32_t(path.sectorX), uint32_t(path.sectorY), uint32_t(path.sectorZ), UNIVERSE_SEED };
	Random rng(seeds, 5);
	RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetCached(path);
	if (!sector || path.systemIndex >= sector->m_systems.size()) {
		Log::Error("Cannot apply stage1 generator");
		return {};
	}
	// With a null cache the new system stays out of the live map, and its destructor leaves the
	// cache alone.
	RefCountedPtr<StarSystem::GeneratorAPI> system(new StarSystem::GeneratorAPI(path, galaxy, nullptr, rng));
	GalaxyGenerator::StarSystemConfig config;

	StarSystemFromSectorGenerator fromSector;
	StarSystemCustomGenerator custom;
	StarSystemRandomGenerator random;
	PopulateStarSystemGenerator populate;
	StarSystemGeneratorStage *const stages[4] = { &fromSector, &custom, &random, &populate };
	for (int i = 0; i < 4; ++i) {
		if (!stages[i]->Apply(rng, *galaxy, sector.Get(), *system, config)) {
			Log::Error("Cannot apply stage{} generator", i + 1);
			return {};
		}
		// The record's seed gives way to the asked one before anything draws from it.
		if (i == 0)
			system->SetSeed(seed);
	}
	if (!system->GetRootBody()) {
		Log::Error("System doesn't have a root body (should never happen)!");
		return {};
	}
	return system;
}

StarSystemGenerator::SatelliteShell StarSystemGenerator::SatelliteShellOf(const StarSystem &system,
	const SystemBody *primary)
{
	// The shell is drawn from a generator of its own, so asking for it does not advance the
	// caller's.
	Random rng = StarSystemRandomGenerator::DiscRandom(system, primary);
	SatelliteShell shell;
	shell.density = StarSystemRandomGenerator::CalcOrbitRange(rng, system, primary, shell.min, shell.max);
	return shell;
}

SystemBody *StarSystemGenerator::NewBodyAround(StarSystem::GeneratorAPI &system, SystemBody *parent, size_t index,
	Random &rng)
{
	SatelliteShell shell = SatelliteShellOf(system, parent);
	fixed min = shell.min, max = shell.max;

	const std::vector<SystemBody *> &children = parent->GetChildren();
	// The factor is 1.05: if the inner neighbour reaches out to 2 AU, the new orbit starts at 2.1
	// AU. This relies on the children being ordered outward.
	if (index > 0 && index <= children.size())
		min = children[index - 1]->GetOrbMax() * fixed::FromRaw(0x10CCCCCCCll);
	fixed limit;
	const bool hasLimit = index < children.size();
	if (hasLimit)
		limit = children[index]->GetOrbMin();

	const fixed margin = fixed::FromRaw(0x133333333ll); // 1.2
	// A shell narrower than a factor of 1.2 is widened. With min 1 and max 1.1, max becomes 1.2
	// when there are no children, or 1.2 times the last child's outer edge.
	if (min * margin > max) {
		Log::Warning("Creating body outside of parent {} natural satellite radius {:.8f}, generation may not be correct.",
			parent->name, max.ToDouble());
		max = children.empty() ? min * margin : children.back()->GetOrbMax() * margin;
	}
	// Returning before MakePlanetsAround keeps the body list unchanged. With min at 2.1 and the
	// outer neighbour starting at 2.05, nothing fits.
	if (min > max || (hasLimit && min > limit))
		return nullptr;

	// A zero limit means there is no outer neighbour, so the orbit is searched outward from min
	// instead of being placed between two bounds.
	SystemBody *body = StarSystemRandomGenerator::MakePlanetsAround(rng, system, parent, min,
		hasLimit ? limit : fixed(), max, shell.density);
	if (!body)
		return nullptr;
	StarSystemRandomGenerator::PickPlanetType(body, rng);
	return body;
}

void StarSystemGenerator::PickPlanetType(SystemBody *body, Random &rng)
{
	StarSystemRandomGenerator::PickPlanetType(body, rng);
}
