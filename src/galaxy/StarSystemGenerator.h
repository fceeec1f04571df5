#pragma once
// The star-system stages, run in this order by GalaxyGenerator::GenerateStarSystem: what the
// sector record knows, the hand-made bodies of a custom system, and the random stars, planets and
// moons of every other system.
//
// Every draw comes from the system's Random in the order written here and all masses and
// distances are 32.32 fixed point: both are part of the generated galaxy.

#include "core/fixed.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"

#include "core/RefCounted.h"

#include <functional>
#include <string>
#include <vector>

class CustomSystem;
class CustomSystemBody;

// Copies the sector record (position, seed, names, exploration) and the claiming faction.
class StarSystemFromSectorGenerator : public StarSystemGeneratorStage {
public:
	bool Apply(Random &rng, Galaxy &galaxy, const Sector *sector, StarSystem::GeneratorAPI &system,
		GalaxyGenerator::StarSystemConfig &config) override;
};

// What the hand-made and the random stages share.
class StarSystemLegacyGeneratorBase : public StarSystemGeneratorStage {
public:
	static void SetAtmosphereColour(SystemBody *body);
	// Rings from the body's seed alone (a generator of its own); force gives every body rings.
	static void MakeRings(SystemBodyData &data, bool force);
	// In AU; 0 for stars and barycentres. The body needs its parent.
	static fixedf<48> HillRadius(const SystemBody *body);
};

class StarSystemCustomGenerator : public StarSystemLegacyGeneratorBase {
public:
	bool Apply(Random &rng, Galaxy &galaxy, const Sector *sector, StarSystem::GeneratorAPI &system,
		GalaxyGenerator::StarSystemConfig &config) override;
	// True when the custom system's bodies were built. A body tree that cannot be built (an orbit
	// inside its parent) is logged as an error of that system, which then gets random bodies.
	static bool ApplyToSystem(Random &rng, StarSystem::GeneratorAPI &system, const CustomSystem *custom);
	// The first body of the tree whose orbit lies too close to its parent, with the message; empty
	// when the tree is sound.
	static std::string CheckOrbits(const CustomSystemBody *root);

private:
	static void BuildCustomChildren(StarSystem::GeneratorAPI &system, SystemBody *parent,
		const std::vector<std::unique_ptr<CustomSystemBody>> &children, uint32_t &stationCounter);
};

class StarSystemRandomGenerator : public StarSystemLegacyGeneratorBase {
public:
	bool Apply(Random &rng, Galaxy &galaxy, const Sector *sector, StarSystem::GeneratorAPI &system,
		GalaxyGenerator::StarSystemConfig &config) override;

	static void FillStar(SystemBody *body, SystemBody::BodyType type, Random &rng);
	static void FillStarLighterThan(SystemBody *body, SystemBody::BodyType type, fixed maxMass, Random &rng);
	static void FillRandomStar(SystemBody *body, Random &rng);
	static void PlaceBinaryPair(SystemBody *a, SystemBody *b, fixed minPeriapsis, Random &rng);
	static void MakeBodiesAround(StarSystem::GeneratorAPI &system, SystemBody *primary, Random &rng);
	// The disc density; outMin and outMax its bounds in AU.
	static fixed CalcOrbitRange(Random &rng, const StarSystem &system, const SystemBody *primary, fixed &outMin,
		fixed &outMax);
	// One new body or none. max 0 scans outward from min; a non-zero max places it in [min, max].
	static SystemBody *MakePlanetsAround(Random &rng, StarSystem::GeneratorAPI &system, SystemBody *primary,
		fixed min, fixed max, fixed discMax, fixed density);
	static fixed DiscDensity(const SystemBody *primary, fixed discMin, fixed discMax, fixed share);
	static fixed DiscArea(fixed a, fixed b, fixed max);

	static void PickPlanetType(SystemBody *body, Random &rng);
	static int32_t SurfaceTemperature(const SystemBody *primary, fixed distance, fixed albedo, fixed greenhouse);
	static fixed StarEnergyAtDistance(fixed radius, int32_t temperature, fixed distance);
	static void CollectAncestors(const SystemBody *body, std::vector<const SystemBody *> &out);
};

// Settles the bodies that can carry people, derives the trade levels, the government, the legal
// goods and the economy type, and places starports around populated random bodies. Every draw
// comes from generators seeded by the system's and the bodies' seeds, never from the stage's.
class PopulateStarSystemGenerator : public StarSystemLegacyGeneratorBase {
public:
	// Names a populated body or one of its starports, drawing from the given generator. Called on
	// the thread that generates the system: a namer that needs shared state serialises itself.
	using BodyNamer = std::function<std::string(SystemBody *body, Random &rng)>;
	// Main thread, before generation. Without a namer, names come from the built-in generator.
	static void SetBodyNamer(BodyNamer namer);
	static std::string BodyName(SystemBody *body, Random &rng);

	bool Apply(Random &rng, Galaxy &galaxy, const Sector *sector, StarSystem::GeneratorAPI &system,
		GalaxyGenerator::StarSystemConfig &config) override;

	static void PopulateBody(SystemBody *body, StarSystem::GeneratorAPI &system, fixed &total);
	static void PlaceStarports(SystemBody *body, StarSystem::GeneratorAPI &system);
	// A name no space station of the system has. A namer that keeps giving taken names is asked
	// a bounded number of times; the name is then numbered.
	static std::string PickStarportName(SystemBody *body, const StarSystem &system, Random &rng);
	static void PlaceOnSurface(SystemBody *starport, std::vector<int64_t> &usedLatitudes);
	static void ChooseGovernment(const Sector *sector, StarSystem::GeneratorAPI &system, fixed totalPopulation);
	static void ChooseLegalGoods(StarSystem::GeneratorAPI &system);
	static void ChooseEconomyType(StarSystem::GeneratorAPI &system);

	static constexpr int MAX_NAME_TRIES = 64;
};
