#pragma once
// The star-system stages, run in this order by GalaxyGenerator::GenerateStarSystem: what the
// sector record knows, the hand-made bodies of a custom system, and the random stars, planets and
// moons of every other system; then StarSystemGenerator, the few entry points the system editor
// uses instead of running the stages itself.
//
// Every draw comes from the system's Random in the order written here and all masses and
// distances are 32.32 fixed point: both are part of the generated galaxy.
//
// The stages' sources, one per section: StarSystemFromSectorGenerator.cpp (sector record),
// StarSystemLegacyGeneratorBase.cpp (what the stages share), StarSystemCustomGenerator.cpp
// (hand-made bodies), StarSystemRandomGenerator.cpp (random bodies), StarSystemPlanetTypes.cpp
// (planet types), PopulateStarSystemGenerator.cpp (population) and StarSystemGenerator.cpp.

#include "core/fixed.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"

#include "core/RefCounted.h"

#include <functional>
#include <string>
#include <vector>

class CustomSystem;
class CustomSystemBody;
class StarSystemGenerator;
// Opens the stage helpers to the generator's own tests, which define it.
struct StarSystemGeneratorTestAccess;

// Copies the sector record (position, seed, names, exploration) and the claiming faction.
class StarSystemFromSectorGenerator : public StarSystemGeneratorStage {
public:
	bool Apply(Random &rng, Galaxy &galaxy, const Sector *sector, StarSystem::GeneratorAPI &system,
		GalaxyGenerator::StarSystemConfig &config) override;
};

// What the hand-made and the random stages share.
class StarSystemLegacyGeneratorBase : public StarSystemGeneratorStage {
public:
	// Rings from the body's seed alone (a generator of its own); force gives every body rings.
	static void MakeRings(SystemBodyData &data, bool force);

protected:
	static void SetAtmosphereColour(SystemBody *body);
	// In AU; 0 for stars and barycentres. The body needs its parent.
	static fixedf<48> HillRadius(const SystemBody *body);

	friend struct StarSystemGeneratorTestAccess;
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

private:
	friend class StarSystemGenerator;
	friend struct StarSystemGeneratorTestAccess;

	// The stars of a system and the barycentres that pair them; every slot may be empty.
	struct Stars {
		SystemBody *star[4] = { nullptr, nullptr, nullptr, nullptr };
		SystemBody *centGrav1 = nullptr, *centGrav2 = nullptr;
	};
	static Stars MakeStars(const Sector::System &rec, StarSystem::GeneratorAPI &system, Random &rng);
	// Stars C (and D) of a system of three or four, paired with the A,B barycentre.
	static void MakeOuterStars(const Sector::System &rec, StarSystem::GeneratorAPI &system, Stars &stars,
		Random &rng);

	static void FillStar(SystemBody *body, SystemBody::BodyType type, Random &rng);
	static void FillStarLighterThan(SystemBody *body, SystemBody::BodyType type, fixed maxMass, Random &rng);
	static void FillRandomStar(SystemBody *body, Random &rng);
	static void PlaceBinaryPair(SystemBody *a, SystemBody *b, fixed minPeriapsis, Random &rng);
	static void MakeBodiesAround(StarSystem::GeneratorAPI &system, SystemBody *primary, Random &rng);
	// The generator of the disc around primary: the same for the stage and the editor.
	static Random DiscRandom(const StarSystem &system, const SystemBody *primary);
	// The disc density; outMin and outMax its bounds in AU.
	static fixed CalcOrbitRange(Random &rng, const StarSystem &system, const SystemBody *primary, fixed &outMin,
		fixed &outMax);
	// One new body or none. max 0 scans outward from min; a non-zero max places it in [min, max].
	static SystemBody *MakePlanetsAround(Random &rng, StarSystem::GeneratorAPI &system, SystemBody *primary,
		fixed min, fixed max, fixed discMax, fixed density);
	static fixed DiscDensity(const SystemBody *primary, fixed discMin, fixed discMax, fixed share);
	static fixed DiscArea(fixed a, fixed b, fixed max);

	static void PickPlanetType(SystemBody *body, Random &rng);
	// The world below its atmosphere: temperature, volatiles and life of a rocky planet.
	static void PickTerrestrialSurface(SystemBody *body, const SystemBody *star, fixed lo, fixed mid, fixed hi,
		Random &rng);
	// A body close to a heavy parent turns (partly) once per orbit. m is the mass in Earth masses
	// the body was typed by (a brown dwarf's own is in solar masses by then). No draws.
	static void ApplyTidalLocking(SystemBody *body, fixed m);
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

private:
	friend struct StarSystemGeneratorTestAccess;

	static void PopulateBody(SystemBody *body, StarSystem::GeneratorAPI &system, fixed &total);
	// The people the commodities of a settled body support, with the system's trade levels.
	static fixed TradePopulation(SystemBody *body, StarSystem::GeneratorAPI &system, Random &rng);
	static void ScaleTradeLevels(StarSystem::GeneratorAPI &system, Random &rng);
	static void PlaceStarports(SystemBody *body, StarSystem::GeneratorAPI &system);
	// Orbital starports between lo and hi (AU), then surface ones; p places, q names them.
	static void PlaceOrbitalStarports(SystemBody *body, StarSystem::GeneratorAPI &system, fixed lo, fixed hi, Random &p,
		Random &q, fixed &total);
	static void PlaceSurfaceStarports(SystemBody *body, StarSystem::GeneratorAPI &system, Random &p, Random &q,
		fixed &total);
	// A name no space station of the system has. A namer that keeps giving taken names is asked
	// a bounded number of times; the name is then numbered.
	static std::string PickStarportName(SystemBody *body, const StarSystem &system, Random &rng);
	static void PlaceOnSurface(SystemBody *starport, std::vector<int64_t> &usedLatitudes);
	static void ChooseGovernment(const Sector *sector, StarSystem::GeneratorAPI &system, fixed totalPopulation);
	static void ChooseLegalGoods(StarSystem::GeneratorAPI &system);
	static void ChooseEconomyType(StarSystem::GeneratorAPI &system);

	static constexpr int kMaxNameTries = 64;
};

// What the system editor asks of the generator: a system generated again with another seed, a
// random body around another, and a body's type drawn again. Main thread.
class StarSystemGenerator {
public:
	// The four stages over the system at path, with seed in place of the sector record's. Null,
	// with an error logged, when the galaxy has no system at path.
	static RefCountedPtr<StarSystem::GeneratorAPI> Regenerate(RefCountedPtr<Galaxy> galaxy, const SystemPath &path,
		uint32_t seed);

	// Where the satellites of primary orbit (bounds in AU) and the density of its disc.
	struct SatelliteShell {
		fixed min, max, density;
	};
	static SatelliteShell SatelliteShellOf(const StarSystem &system, const SystemBody *primary);

	// A random body in orbit around parent, to become its child number index (the caller links and
	// names it), typed by PickPlanetType; none when no orbit fits between its neighbours. The body
	// is in the system's body list only when one is returned.
	static SystemBody *NewBodyAround(StarSystem::GeneratorAPI &system, SystemBody *parent, size_t index, Random &rng);

	// Draws the physical type of a planet or moon again from its mass and orbit.
	static void PickPlanetType(SystemBody *body, Random &rng);
};
