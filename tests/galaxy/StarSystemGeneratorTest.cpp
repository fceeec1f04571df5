// The star-system stages: random stars, orbits, planets and moons; planet types; hand-made bodies;
// and the entry points the system editor uses.

#include "support/GalaxyTestEnv.h"
#include "core/Random.h"
#include "galaxy/CustomSystem.h"
#include "galaxy/Economy.h"
#include "galaxy/Faction.h"
#include "galaxy/NameGenerator.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystemGenerator.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <set>
#include <thread>

// The stage helpers are private to their stages; these tests reach them through this friend.
struct StarSystemGeneratorTestAccess {
	// Access is checked where a name is written, so taking the addresses inside this friend lets
	// any test call the helpers. The targets are static members, which is why tests call them with
	// no object. A function pointer carries no default arguments, so each call spells out every
	// argument.
	static constexpr auto FillStar = &StarSystemRandomGenerator::FillStar;
	static constexpr auto FillStarLighterThan = &StarSystemRandomGenerator::FillStarLighterThan;
	static constexpr auto PlaceBinaryPair = &StarSystemRandomGenerator::PlaceBinaryPair;
	static constexpr auto SurfaceTemperature = &StarSystemRandomGenerator::SurfaceTemperature;
	static constexpr auto SetAtmosphereColour = &StarSystemLegacyGeneratorBase::SetAtmosphereColour;
	static constexpr auto PickStarportName = &PopulateStarSystemGenerator::PickStarportName;
	static constexpr auto ChooseGovernment = &PopulateStarSystemGenerator::ChooseGovernment;
	static constexpr auto ChooseLegalGoods = &PopulateStarSystemGenerator::ChooseLegalGoods;
	static constexpr auto ChooseEconomyType = &PopulateStarSystemGenerator::ChooseEconomyType;
	static constexpr int kMaxNameTries = PopulateStarSystemGenerator::kMaxNameTries;
};

namespace {
	using BT = SystemBodyType;
	using Stages = StarSystemGeneratorTestAccess;

	// The project's economy data for the life of the object.
	struct EconomyLoaded {
		// EXPECT and not ASSERT, because the fatal GoogleTest macros return from the function and
		// do not compile in a constructor.
		EconomyLoaded() { EXPECT_TRUE(Economy::Init()); }
		// The tables are shared by the whole process, so empty ones are put back for the next
		// test. Tests declare this object before their galaxy, which makes the galaxy go first and
		// the tables last.
		~EconomyLoaded() { Economy::SetTables({}, {}); }
	};

	// Sectors near home and towards the core, every system of each.
	std::vector<SystemPath> FixedSystems(Galaxy &galaxy)
	{
		// The order of this list matters as much as its contents: FromJobs joins the systems in
		// it, so the pinned hash moves if a range or the nesting of the loops changes. Here x + y
		// is never below 2, so the z coordinate is 0 or 1.
		std::vector<SystemPath> paths;
		// Beyond the hand-made core around home, inside the space explored at the start.
		for (int32_t x = 5; x <= 11; ++x)
			for (int32_t y = -3; y <= 3; ++y) {
				RefCountedPtr<Sector> s = galaxy.GetSectorCache()->GetCached(SystemPath(x, y, (x + y) % 2));
				for (const Sector::System &r : s->m_systems)
					paths.push_back(r.GetPath());
			}
		// Twelve sectors from x = -1500 to x = -1940, with z running through -1, 0 and 1.
		for (int32_t i = 0; i < 12; ++i) { // towards the core, where the stars crowd
			RefCountedPtr<Sector> s = galaxy.GetSectorCache()->GetCached(SystemPath(-1500 - i * 40, i * 3, i % 3 - 1));
			for (const Sector::System &r : s->m_systems)
				paths.push_back(r.GetPath());
		}
		return paths;
	}

	// Every generated field of every body; fixed values by their raw bits.
	std::string Canonical(const StarSystem &sys)
	{
		// Raw fixed values are printed because a decimal form could round away a difference in the
		// last bit. The text has no column for the system's own seed, so two texts that differ do
		// so in what was generated.
		std::string out = fmt::format("{} {} stars={} metal={} pop={} ind={} agri={} prox={} gov={} law={} econ={} "
									  "desc={}\n",
			sys.GetPath().ToString(), sys.GetName(), sys.GetNumStars(), sys.GetMetallicity().v, sys.GetTotalPop().v,
			sys.GetIndustrial().v, sys.GetAgricultural().v, sys.GetHumanProx().v, int(sys.GetSysPolit()),
			sys.GetLawlessness().v, sys.GetEconType(), sys.GetShortDescription());
		// The label is printed with the first level, so a system without trade levels gets an
		// empty line here. Each system takes three lines, and each body one more.
		for (size_t c = 0; c < sys.GetNumTradeLevels(); ++c)
			out += fmt::format("{}{}", c ? "," : "trade ", sys.GetTradeLevel(uint32_t(c)));
		out += "\nlegal ";
		for (size_t c = 0; c < sys.GetNumCommodityLegalFlags(); ++c)
			out += sys.IsCommodityLegal(uint32_t(c)) ? '1' : '0';
		out += "\n";
		// Bodies are written in list order, so the same bodies created in another order give
		// another text.
		for (const auto &b : sys.GetBodies()) {
			// The parent is given by its body index, or -1 for a root, since a pointer would
			// differ from run to run. The life column is one sum: raw life 3, population 5 and
			// agriculture 2 print as 3 + 10 + 2 = 15. Colours are packed as red, green, blue,
			// alpha, so (216, 229, 204, 255) prints as d8e5ccff; the casts keep the shift by 24
			// out of the sign bit of an int.
			out += fmt::format("{}|{}|{}|{}|p={}|r={} ar={} m={} a={} e={} off={} ph={} tilt={} inc={} arg={} rot={}|"
							   "T={} met={} vol={} liq={} ice={} atm={} ox={} life={}|rings={},{} {:08x} atmc={:08x} "
							   "tc={:08x}|{},{}\n",
				b->GetPath().bodyIndex, b->name, int(b->type), b->seed,
				b->GetParent() ? int64_t(b->GetParent()->GetPath().bodyIndex) : -1, b->radius.v, b->aspectRatio.v,
				b->mass.v, b->semiMajorAxis.v, b->eccentricity.v, b->orbitalOffset.v, b->orbitalPhase.v,
				b->axialTilt.v, b->inclination.v, b->argOfPeriapsis.v, b->rotationPeriod.v, b->averageTemp,
				b->metallicity.v, b->volcanicity.v, b->volatileLiquid.v, b->volatileIces.v, b->atmosDensity.v,
				b->atmosOxidizing.v, b->life.v + (b->population.v << 1) + b->agricultural.v, b->ringsMinRadius.v, b->ringsMaxRadius.v,
				uint32_t(b->ringsBaseColor.r) << 24 | uint32_t(b->ringsBaseColor.g) << 16 |
					uint32_t(b->ringsBaseColor.b) << 8 | b->ringsBaseColor.a,
				uint32_t(b->atmosColor.r) << 24 | uint32_t(b->atmosColor.g) << 16 | uint32_t(b->atmosColor.b) << 8 |
					b->atmosColor.a,
				uint32_t(b->tempColor.r) << 24 | uint32_t(b->tempColor.g) << 16 | uint32_t(b->tempColor.b) << 8 |
					b->tempColor.a,
				b->GetOrbMin().v, b->GetOrbMax().v);
		}
		return out;
	}

	uint64_t Fnv1a(const std::string &text)
	{
		// The 64-bit FNV-1a hash: start from the offset basis, then for each byte XOR first and
		// multiply by the prime after. The product wraps modulo 2^64, which unsigned arithmetic
		// defines, so the result is the same on every platform.
		uint64_t h = 14695981039346656037ull;
		// Reading the bytes as unsigned matters: a signed char above 127 would be sign-extended
		// and flip the upper bits of the hash as well.
		for (unsigned char c : text) {
			h ^= c;
			h *= 1099511628211ull;
		}
		return h;
	}

	std::string FromJobs(int workerCount)
	{
		// A new galaxy for each call, so the second run cannot be answered from systems the first
		// one cached.
		RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
		const std::vector<SystemPath> paths = FixedSystems(*galaxy);
		GalaxyTest::Workers workers(workerCount);
		RefCountedPtr<StarSystemCache::Slave> slave = galaxy->GetStarSystemCache()->NewSlaveCache();
		bool done = false;
		// The callback writes to a local by reference, so this function must not return before it
		// has run. PumpUntil below holds it here until the flag is set.
		slave->FillCache(paths, [&] { done = true; });
		workers.PumpUntil([&] { return done; });
		std::string all;
		// The text follows the order of the paths and not the order in which jobs finished, so the
		// number of workers cannot change it. A system that did not arrive leaves a "missing"
		// line, which the golden test searches for.
		for (const SystemPath &p : paths) {
			RefCountedPtr<StarSystem> sys = slave->GetIfCached(p);
			all += sys ? Canonical(*sys) : "missing " + p.ToString() + "\n";
		}
		return all;
	}

	// Asks the generator itself and not the star-system cache, on the calling thread, with no jobs
	// involved.
	RefCountedPtr<StarSystem> System(Galaxy &galaxy, const SystemPath &path)
	{
		return galaxy.GetGenerator()->GenerateStarSystem(&galaxy, path, nullptr);
	}
} // namespace

// Pins the generated systems: any change to a stage's draws or fixed-point constants moves it.
// Change it only together with a deliberate change of the galaxy.
TEST(StarSystemStages, GoldenHashAtOneAndAllWorkers)
{
	GalaxyTest::EnsureEnv();
	EconomyLoaded economy;
	const std::string one = FromJobs(1);
	EXPECT_EQ(one.find("missing"), std::string::npos);
	// Without a lower limit, two empty runs would agree with each other and the comparison below
	// would prove nothing.
	EXPECT_GT(std::count(one.begin(), one.end(), '\n'), 1000);
	// hardware_concurrency may return 0 when the count is unknown; the floor of 4 still gives a
	// run with several workers.
	const int many = std::max(4, int(std::thread::hardware_concurrency()));
	// Comparing the two runs separately from the pinned hash tells the causes apart. A failure
	// here points at work that depends on the order of jobs; a failure of the hash alone means
	// that the generated galaxy has changed.
	EXPECT_EQ(FromJobs(many), one);
	EXPECT_EQ(fmt::format("{:016x}", Fnv1a(one)), "b003f6be3b08143a");
}

// The structure every random system has, over many systems: star trees by star count, names of
// planets and moons, and the limits the placement promises.
TEST(StarSystemStages, RandomSystemsHaveTheirStructure)
{
	GalaxyTest::EnsureEnv();
	EconomyLoaded economy;
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	// Indexed by the star count of the sector record, so it has room for 0 to 4 stars.
	int seen[5] = { 0, 0, 0, 0, 0 };
	int populated = 0;
	size_t planets = 0, moons = 0, ports = 0;
	for (const SystemPath &p : FixedSystems(*galaxy)) {
		RefCountedPtr<StarSystem> sys = System(*galaxy, p);
		ASSERT_TRUE(sys);
		RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetCached(p);
		const Sector::System &rec = sector->m_systems[p.systemIndex];
		ASSERT_EQ(sys->GetNumStars(), rec.numStars) << p.ToString();
		ASSERT_EQ(sys->GetStars().size(), rec.numStars);
		seen[rec.numStars]++;
		const SystemBody *root = sys->GetRootBody();
		ASSERT_TRUE(root);
		EXPECT_EQ(root->GetParent(), nullptr);
		if (rec.numStars == 1) {
			EXPECT_EQ(root, sys->GetStars()[0]);
			EXPECT_EQ(root->name, rec.name);
		} else {
			// With two stars the root is itself the pair's barycentre. With three or four the root
			// stands above it, and the A,B pair is its first child.
			const SystemBody *ab = rec.numStars == 2 ? root : root->GetChildren()[0];
			EXPECT_EQ(ab->type, BT::TYPE_GRAVPOINT);
			EXPECT_EQ(ab->name, rec.name + " A,B");
			ASSERT_EQ(ab->GetChildren().size(), 2u);
			EXPECT_EQ(ab->GetChildren()[0]->name, rec.name + " A");
			EXPECT_EQ(ab->mass, ab->GetChildren()[0]->mass + ab->GetChildren()[1]->mass);
			EXPECT_GE(ab->GetChildren()[0]->GetOrbMin(),
				(ab->GetChildren()[0]->radius * int64_t(2)) * fixed::FromRaw(0x1310000) / int64_t(2));
			if (rec.numStars > 2) {
				EXPECT_EQ(root->name, rec.name);
				EXPECT_LE(sys->GetStars()[0]->GetOrbMax(), fixed::FromInt(100));
			}
			// Barycentres get no bodies of their own.
			for (const SystemBody *c : ab->GetChildren())
				EXPECT_EQ(c->GetSuperType(), BT::SUPERTYPE_STAR);
		}
		// Fixed-point addition is exact, so the sum built up here can be compared with the
		// system's total without a tolerance, whatever the order of the bodies.
		fixed bodyPopulation;
		std::set<std::string> portNames;
		for (const auto &b : sys->GetBodies()) {
			bodyPopulation += b->population;
			const SystemBody *parent = b->GetParent();
			if (b->GetSuperType() == BT::SUPERTYPE_STARPORT) {
				++ports;
				ASSERT_TRUE(parent);
				EXPECT_EQ(parent->GetChildren()[0]->GetSuperType(), BT::SUPERTYPE_STARPORT) << "ports come first";
				// The set is made anew for each system, so the same port name may turn up in two
				// different systems.
				EXPECT_TRUE(portNames.insert(b->name).second) << "two starports named " << b->name;
				continue;
			}
			// Leaves out the root, barycentres and whatever circles a barycentre directly, such as
			// the stars of a pair. What remains are the planets and moons, whose names follow from
			// their parent.
			if (!parent || parent->type == BT::TYPE_GRAVPOINT || b->type == BT::TYPE_GRAVPOINT)
				continue;
			// The place among the siblings that are planets or moons; settled bodies are renamed.
			size_t i = 0;
			// Counts the siblings in front of this body, leaving out starports, which are put at
			// the front later and must not shift the naming. Among the children port, X, Y the
			// body Y has i = 1, so it is "b" around a star and "2" around a planet.
			for (const SystemBody *sib : parent->GetChildren()) {
				if (sib == b.Get())
					break;
				if (sib->GetSuperType() != BT::SUPERTYPE_STARPORT) // brown dwarfs made as planets count
					++i;
			}
			// A brown dwarf made as a planet has the star super type as well, so its own
			// satellites are counted as planets here and must carry letters.
			if (parent->GetSuperType() == BT::SUPERTYPE_STAR) {
				++planets;
				if (b->population == fixed()) {
					EXPECT_EQ(b->name, parent->name + " " + char('a' + i));
				}
			} else {
				++moons;
				// Named after the planet's first name, before a settlement renamed it.
				const std::string suffix = " " + std::to_string(i + 1);
				if (b->population == fixed()) {
					// Compares the end of the name. For "Foo 3" and the suffix " 3" the substring
					// starts at 5 - 2 = 3. The min keeps the unsigned subtraction from wrapping
					// when a name is shorter than the suffix; the check then fails and substr does
					// not throw.
					EXPECT_EQ(b->name.substr(b->name.size() - std::min(b->name.size(), suffix.size())), suffix);
				}
				// The full name can be checked only if neither body was settled: a settled planet
				// has a new name, while its moons keep the one they got from the old.
				if (b->population == fixed() && parent->population == fixed()) {
					EXPECT_EQ(b->name, parent->name + suffix);
				}
				for (const SystemBody *c : b->GetChildren())
					EXPECT_EQ(c->GetSuperType(), BT::SUPERTYPE_STARPORT) << "moons have no moons: " << b->name;
			}
			EXPECT_GT(b->radius, fixed());
			EXPECT_TRUE(b->type == BT::TYPE_PLANET_ASTEROID || b->type == BT::TYPE_PLANET_TERRESTRIAL ||
				b->type == BT::TYPE_PLANET_GAS_GIANT || b->type == BT::TYPE_BROWN_DWARF)
				<< b->name;
		}
		// The set holds one entry for each port found in the body list, so this equality ties the
		// separate station list to the bodies.
		EXPECT_EQ(portNames.size(), sys->GetSpaceStations().size());
		// The total is the sum of the settled bodies; systems unexplored at the start have no one.
		EXPECT_EQ(sys->GetTotalPop(), bodyPopulation) << p.ToString();
		if (sys->GetExplored() != StarSystem::eEXPLORED_AT_START) {
			EXPECT_EQ(sys->GetTotalPop(), fixed());
			EXPECT_TRUE(sys->GetSpaceStations().empty());
			EXPECT_EQ(sys->GetSysPolit(), GOV_NONE);
		}
		if (sys->GetTotalPop() > fixed()) {
			++populated;
			EXPECT_NE(sys->GetSysPolit(), GOV_NONE);
			EXPECT_FALSE(sys->GetSpaceStations().empty());
			EXPECT_FALSE(sys->GetShortDescription().empty());
			EXPECT_NE(sys->GetEconType(), 0);
			// Trade levels are scaled to 25 and then given at most 5 of noise.
			for (size_t c = 1; c < sys->GetNumTradeLevels(); ++c)
				EXPECT_LE(std::abs(sys->GetTradeLevel(uint32_t(c))), 30);
		}
	}
	// Most checks above sit behind a condition. These lower limits make sure that enough systems,
	// ports, star trees, planets and moons went through them for a pass to mean something.
	EXPECT_GT(populated, 20);
	EXPECT_GT(ports, 50u);
	EXPECT_GT(seen[1], 30);
	EXPECT_GT(seen[2], 5);
	EXPECT_GT(seen[3] + seen[4], 0);
	EXPECT_GT(planets, 100u);
	EXPECT_GT(moons, 10u);
}

TEST(StarSystemStages, StarsAndCompanions)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	// No stage runs on this object. It only creates and owns the bodies on which the helpers are
	// tried one at a time.
	StarSystem::GeneratorAPI sys(SystemPath(0, 0, 0, 0), galaxy, nullptr, Random::Process());
	Random rng(7u);
	// Every star type lands inside its table row; fast rotators are flattened.
	for (int32_t t = BT::TYPE_BROWN_DWARF; t <= BT::TYPE_STAR_MAX; ++t) {
		SystemBody *b = sys.NewBody();
		Stages::FillStar(b, BT::BodyType(t), rng);
		EXPECT_EQ(b->GetSuperType(), BT::SUPERTYPE_STAR);
		EXPECT_GT(b->mass, fixed()) << t;
		EXPECT_GE(b->aspectRatio, fixed::FromInt(1));
		EXPECT_LT(b->aspectRatio, fixed(9, 5));
	}
	SystemBody *sun = sys.NewBody();
	Stages::FillStar(sun, BT::TYPE_STAR_G, rng);
	EXPECT_GE(sun->averageTemp, 5000);
	EXPECT_LE(sun->averageTemp, 6000);
	EXPECT_EQ(sun->aspectRatio, fixed::FromInt(1));
	EXPECT_GT(sun->tempColor.r, 200); // a yellow-white star
	EXPECT_GT(sun->tempColor.g, 150);

	// An O companion can never be lighter than 0.1 solar masses: the 16th draw stands, and it took
	// exactly 16 draws of five outputs.
	Random a(11u), b(11u);
	SystemBody *heavy = sys.NewBody();
	Stages::FillStarLighterThan(heavy, BT::TYPE_STAR_O, fixed(1, 10), a);
	SystemBody *last = sys.NewBody();
	// Each pass overwrites the same body, so after the loop it holds the sixteenth draw, which the
	// mass below is compared with.
	for (int i = 0; i < 16; ++i)
		Stages::FillStar(last, BT::TYPE_STAR_O, b);
	EXPECT_EQ(heavy->mass, last->mass);
	// Equal next outputs show that both generators stand at the same point. One output more or
	// less inside FillStarLighterThan would shift every later draw from that generator.
	EXPECT_EQ(a.Int32(), b.Int32());
}

TEST(StarSystemStages, BinaryPairKeepsItsMinimumAndSharesTheOrbit)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	StarSystem::GeneratorAPI sys(SystemPath(0, 0, 0, 0), galaxy, nullptr, Random::Process());
	Random rng(3u);
	for (const fixed minPeri : { fixed(1, 100), fixed::FromInt(5), fixed::FromInt(400) }) {
		SystemBody *ab = sys.NewBody();
		ab->type = BT::TYPE_GRAVPOINT;
		SystemBody *a = sys.NewBody(), *b = sys.NewBody();
		Stages::FillStar(a, BT::TYPE_STAR_K, rng);
		Stages::FillStar(b, BT::TYPE_STAR_M, rng);
		Stages::PlaceBinaryPair(a, b, minPeri, rng);
		EXPECT_GE(a->GetOrbMin(), minPeri);
		// Both stars report the same minimum. With equal eccentricities and different axes their
		// own closest points would differ, so this figure belongs to the pair and not to one
		// orbit.
		EXPECT_EQ(a->GetOrbMin(), b->GetOrbMin());
		EXPECT_EQ(a->eccentricity, b->eccentricity);
		EXPECT_EQ(a->orbitalOffset, b->orbitalOffset);
		// The lighter star is further out, and the two phases are half a turn apart.
		EXPECT_EQ(a->semiMajorAxis > b->semiMajorAxis, a->mass < b->mass);
		EXPECT_EQ(a->orbitalPhase, fixed());
		// Pi as a raw value with 32 fraction bits: hexadecimal 3.243F6A86 is about 3.14159265.
		// Comparing raw bits needs no tolerance and pins the exact constant.
		EXPECT_EQ(b->orbitalPhase, fixed::FromRaw(0x3243F6A86));
	}
}

TEST(StarSystemStages, RingsAreSeededByTheBodyAlone)
{
	struct Case {
		BT::BodyType type;
		bool force;
	};
	// The comparison further down is used as the index: slot 0 counts ringed terrestrial planets
	// and slot 1 ringed gas giants.
	int withRings[3] = { 0, 0, 0 };
	const Case cases[] = { { BT::TYPE_PLANET_TERRESTRIAL, false }, { BT::TYPE_PLANET_GAS_GIANT, false },
		{ BT::TYPE_PLANET_ASTEROID, false }, { BT::TYPE_PLANET_ASTEROID, true } };
	for (const Case &c : cases) {
		int count = 0;
		for (uint32_t seed = 0; seed < 400; ++seed) {
			SystemBodyData d;
			d.type = c.type;
			d.seed = seed * 7919u;
			StarSystemLegacyGeneratorBase::MakeRings(d, c.force);
			// The copy already carries the rings of the first call. The same result from a second
			// call shows that neither earlier rings nor a generator shared between calls has a
			// say.
			SystemBodyData again = d;
			StarSystemLegacyGeneratorBase::MakeRings(again, c.force);
			EXPECT_EQ(again.ringsMaxRadius, d.ringsMaxRadius);
			EXPECT_EQ(again.ringsBaseColor.r, d.ringsBaseColor.r);
			if (d.ringsMaxRadius != fixed()) {
				++count;
				// The thousandth is slack for fixed-point rounding at the lower end: 1.099 still
				// passes, while the upper limit of 1.45 stays strict.
				EXPECT_GE(d.ringsMinRadius, fixed(11, 10) - fixed(1, 1000));
				EXPECT_LT(d.ringsMinRadius, fixed(145, 100));
				EXPECT_GE(d.ringsMaxRadius, fixed(3, 2));
				EXPECT_GE(d.ringsBaseColor.a, 212);
				EXPECT_LE(d.ringsBaseColor.a, 222);
			}
		}
		if (!c.force && c.type != BT::TYPE_PLANET_ASTEROID)
			withRings[c.type == BT::TYPE_PLANET_GAS_GIANT] = count;
		if (c.type == BT::TYPE_PLANET_ASTEROID) {
			// Asteroids show both ends of the force flag: none of the 400 seeds gives rings
			// without it, and all of them do with it.
			EXPECT_EQ(count, c.force ? 400 : 0);
		}
	}
	// For 400 seeds a 10 % chance gives about 40 with a standard deviation of 6, and an even
	// chance about 200 with one of 10, so the limits lie at least four deviations out. The seeds
	// are fixed, so the counts do not vary between runs.
	EXPECT_GT(withRings[0], 15); // about 10 %
	EXPECT_LT(withRings[0], 70);
	EXPECT_GT(withRings[1], 150); // about half
	EXPECT_LT(withRings[1], 250);
}

TEST(StarSystemStages, AtmosphereColourBands)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	StarSystem::GeneratorAPI sys(SystemPath(0, 0, 0, 0), galaxy, nullptr, Random::Process());
	struct Case {
		BT::BodyType type;
		double density, oxidizing;
		Color expect;
	};
	// The terrestrial rows with density 1 differ only in how oxidizing the air is, so they pin the
	// choice of colour. The row with density 0.0005 shows that air this thin gets no colour at
	// all, alpha included.
	const Case cases[] = {
		{ BT::TYPE_PLANET_ASTEROID, 1.0, 0.5, Color(0, 0, 0, 0) },
		{ BT::TYPE_PLANET_GAS_GIANT, 1.0, 0.5, Color(255, 255, 255, 3) },
		{ BT::TYPE_PLANET_TERRESTRIAL, 0.0005, 0.5, Color(0, 0, 0, 0) },
		{ BT::TYPE_PLANET_TERRESTRIAL, 1.0, 0.4, Color(255, 255, 255, 255) },
		{ BT::TYPE_PLANET_TERRESTRIAL, 1.0, 0.8, Color(216, 229, 204, 255) },
		{ BT::TYPE_PLANET_TERRESTRIAL, 1.0, 0.05, Color(255, 255, 255, 255) },
		{ BT::TYPE_PLANET_TERRESTRIAL, 1.0, 0.125, Color(229, 255, 191, 255) },
	};
	for (const Case &c : cases) {
		SystemBody *b = sys.NewBody();
		b->type = c.type;
		b->atmosDensity = fixed::FromDouble(c.density);
		b->atmosOxidizing = fixed::FromDouble(c.oxidizing);
		Stages::SetAtmosphereColour(b);
		EXPECT_EQ(b->atmosColor.r, c.expect.r) << c.oxidizing;
		EXPECT_EQ(b->atmosColor.g, c.expect.g) << c.oxidizing;
		EXPECT_EQ(b->atmosColor.b, c.expect.b) << c.oxidizing;
		EXPECT_EQ(b->atmosColor.a, c.expect.a) << c.oxidizing;
	}
}

TEST(StarSystemStages, PlanetTypesByMass)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	StarSystem::GeneratorAPI sys(SystemPath(0, 0, 0, 0), galaxy, nullptr, Random::Process());
	// The star is filled by hand and not by FillStar, whose draws would move the temperatures
	// expected below.
	SystemBody *sun = sys.NewBody();
	sun->type = BT::TYPE_STAR_G;
	sun->mass = fixed::FromInt(1);
	sun->radius = fixed::FromInt(1);
	sun->averageTemp = 5778;
	sys.SetRootBody(sun);
	sys.AppendStar(sun);

	// At one AU from a sun like ours an airless black body sits near 279 K.
	EXPECT_NEAR(Stages::SurfaceTemperature(sun, fixed::FromInt(1), fixed(), fixed()), 279, 2);

	struct Case {
		fixed mass;
		BT::BodyType type;
	};
	// Masses are in Earth masses. Each one must give its type for all 39 seeds below, so the type
	// has to follow from the mass and not from the draws.
	const Case cases[] = { { fixed(5, 100000), BT::TYPE_PLANET_ASTEROID },
		{ fixed::FromInt(1), BT::TYPE_PLANET_TERRESTRIAL }, { fixed::FromInt(300), BT::TYPE_PLANET_GAS_GIANT },
		{ fixed::FromInt(9000), BT::TYPE_BROWN_DWARF } };
	for (const Case &c : cases) {
		for (uint32_t seed = 1; seed < 40; ++seed) {
			SystemBody *p = sys.NewBody();
			// The order matters: SetOrbitFromParameters takes no arguments and works from the
			// body, so parent, mass and axis are set before it, and the orbit must exist before
			// PickPlanetType runs.
			p->SetParent(sun);
			p->mass = c.mass;
			p->semiMajorAxis = fixed(3, 2);
			p->SetOrbitFromParameters();
			Random rng(seed);
			StarSystemGenerator::PickPlanetType(p, rng);
			ASSERT_EQ(p->type, c.type) << c.mass.ToDouble();
			switch (c.type) {
			case BT::TYPE_PLANET_ASTEROID:
				EXPECT_EQ(p->atmosDensity, fixed());
				EXPECT_EQ(p->volatileLiquid + p->volatileIces, fixed());
				EXPECT_NEAR(p->averageTemp, 228, 3); // 279 / sqrt(1.5)
				break;
			case BT::TYPE_PLANET_TERRESTRIAL:
				EXPECT_LE(p->life, fixed(3, 2));
				EXPECT_GE(p->radius, fixed(8, 10));
				EXPECT_LE(p->radius, fixed(12, 10));
				break;
			case BT::TYPE_PLANET_GAS_GIANT:
				EXPECT_GT(p->atmosDensity, fixed());
				EXPECT_EQ(p->atmosColor.a, 3);
				break;
			default:
				EXPECT_EQ(p->GetSuperType(), BT::SUPERTYPE_STAR);
				// The mass is in solar masses by now. With 332998 Earth masses to the sun, 9000
				// comes to about 0.027, and the limit of 20605 Earth masses to about 0.062.
				EXPECT_LE(p->mass, fixed::FromInt(20605) / int64_t(332998));
				EXPECT_GE(p->averageTemp, 1000);
				break;
			}
			// Same body, same generator state: the same world.
			SystemBody *twin = sys.NewBody();
			// A second body is needed because PickPlanetType writes to the one it is given; for a
			// brown dwarf it even replaces the mass it chose the type by.
			twin->SetParent(sun);
			twin->mass = c.mass;
			twin->semiMajorAxis = fixed(3, 2);
			twin->SetOrbitFromParameters();
			Random again(seed);
			StarSystemGenerator::PickPlanetType(twin, again);
			EXPECT_EQ(twin->averageTemp, p->averageTemp);
			EXPECT_EQ(twin->radius, p->radius);
			EXPECT_EQ(twin->life, p->life);
		}
	}

	// A close moon of a heavy planet is tidally locked: one turn per orbit, tilt = inclination.
	SystemBody *giant = sys.NewBody();
	// The giant is filled in by hand and never typed, so the moon is judged against a known mass
	// and radius.
	giant->SetParent(sun);
	giant->type = BT::TYPE_PLANET_GAS_GIANT;
	giant->mass = fixed::FromInt(300);
	giant->radius = fixed::FromInt(11);
	giant->semiMajorAxis = fixed::FromInt(5);
	giant->SetOrbitFromParameters();
	SystemBody *moon = sys.NewBody();
	moon->SetParent(giant);
	moon->mass = fixed(1, 100);
	moon->semiMajorAxis = fixed(3, 1000);
	moon->inclination = fixed(1, 10);
	moon->SetOrbitFromParameters();
	Random rng(5u);
	StarSystemGenerator::PickPlanetType(moon, rng);
	EXPECT_EQ(moon->axialTilt, moon->inclination);
	// The rotation period is in days and the orbit's in seconds, hence the factor 86400. By
	// Kepler's third law this moon takes about 2 days: the square root of 0.003 cubed over 300 /
	// 332998 is about 0.0055 years. The second of tolerance covers fixed-point rounding.
	EXPECT_NEAR(moon->rotationPeriod.ToDouble() * 86400.0, moon->GetOrbit().Period(), 1.0);
}

// A planet heavy enough to become a brown dwarf is locked to its star by the mass it was typed by
// (Earth masses): half an AU from a sun it turns once per orbit, which its new mass in solar masses
// would never make it do.
TEST(StarSystemStages, BrownDwarfFromADiscLocksByItsTypingMass)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	StarSystem::GeneratorAPI sys(SystemPath(0, 0, 0, 0), galaxy, nullptr, Random::Process());
	SystemBody *sun = sys.NewBody();
	sun->type = BT::TYPE_STAR_G;
	sun->mass = fixed::FromInt(1);
	sun->radius = fixed::FromInt(1);
	sun->averageTemp = 5778;
	sys.SetRootBody(sun);
	sys.AppendStar(sun);
	for (uint32_t seed = 1; seed < 10; ++seed) {
		SystemBody *dwarf = sys.NewBody();
		dwarf->SetParent(sun);
		dwarf->mass = fixed::FromInt(9000);
		dwarf->semiMajorAxis = fixed(1, 2);
		dwarf->inclination = fixed(1, 10);
		// A tilt equal to this nonzero inclination shows that the lock was applied; with an
		// inclination of 0 an untouched tilt would look the same.
		dwarf->rotationPeriod = fixed::FromInt(1);
		// Half an AU from one solar mass an orbit takes about 129 days (the square root of 0.125
		// is about 0.354 years), so the one-day rotation set above cannot be mistaken for a locked
		// one.
		dwarf->SetOrbitFromParameters();
		Random rng(seed);
		StarSystemGenerator::PickPlanetType(dwarf, rng);
		ASSERT_EQ(dwarf->type, BT::TYPE_BROWN_DWARF);
		EXPECT_EQ(dwarf->axialTilt, dwarf->inclination) << seed;
		EXPECT_NEAR(dwarf->rotationPeriod.ToDouble() * 86400.0, dwarf->GetOrbit().Period(), 1.0) << seed;
	}
}

namespace {
	// Sets only these five fields; all the others, eccentricity and inclination among them, keep
	// the defaults of CustomSystemBody.
	std::unique_ptr<CustomSystemBody> Def(const std::string &name, BT::BodyType type, fixed mass, fixed radius,
		fixed sma)
	{
		auto b = std::make_unique<CustomSystemBody>();
		b->bodyData.name = name;
		b->bodyData.type = type;
		b->bodyData.mass = mass;
		b->bodyData.radius = radius;
		b->bodyData.semiMajorAxis = sma;
		return b;
	}

	// A barycentre with stars of 1 and 0.5 solar masses and a planet of 332998 earth masses, and a
	// moon around the planet whose orbit is moonSma AU.
	std::unique_ptr<CustomSystem> MakeCustom(const std::string &name, fixed moonSma)
	{
		auto cs = std::make_unique<CustomSystem>();
		cs->name = name;
		cs->numStars = 2;
		cs->seed = 42;
		cs->govType = GOV_INVALID;
		cs->lawlessness = fixed(1, 4);
		cs->shortDesc = "A test system";
		// The barycentre is given no mass; the build has to work it out from the children.
		cs->sBody = Def("Pair", BT::TYPE_GRAVPOINT, fixed(), fixed(), fixed());
		cs->sBody->children.push_back(Def("Pair A", BT::TYPE_STAR_G, fixed::FromInt(1), fixed::FromInt(1), fixed(1, 10)));
		cs->sBody->children.push_back(Def("Pair B", BT::TYPE_STAR_M, fixed(1, 2), fixed(1, 2), fixed(2, 10)));
		auto planet = Def("Big", BT::TYPE_PLANET_GAS_GIANT, fixed::FromInt(332998), fixed::FromInt(10), fixed::FromInt(5));
		planet->children.push_back(Def("Big port", BT::TYPE_STARPORT_ORBITAL, fixed(), fixed(), fixed(1, 1000)));
		planet->children.push_back(Def("Big moon", BT::TYPE_PLANET_TERRESTRIAL, fixed(1, 100), fixed(1, 4), moonSma));
		// The planet is held by a unique_ptr, so it can only be moved into the tree. After this
		// line the local pointer is null, so the port and moon are attached first.
		cs->sBody->children.push_back(std::move(planet));
		return cs;
	}
} // namespace

TEST(StarSystemStages, CustomBodiesAreBuiltDepthFirst)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	std::unique_ptr<CustomSystem> cs = MakeCustom("Testhome", fixed(1, 100));
	StarSystem::GeneratorAPI sys(SystemPath(0, 0, 0, 0), galaxy, nullptr, Random::Process());
	sys.SetName("Record name");
	Random rng(1u);
	ASSERT_TRUE(StarSystemCustomGenerator::ApplyToSystem(rng, sys, cs.get()));
	EXPECT_TRUE(sys.IsCustom());
	EXPECT_TRUE(sys.HasCustomBodies());
	EXPECT_EQ(sys.GetName(), "Testhome");
	EXPECT_EQ(sys.GetShortDescription(), "A test system");
	EXPECT_EQ(sys.GetLawlessness(), fixed(1, 4));
	ASSERT_EQ(sys.GetNumBodies(), 6u);
	const char *order[] = { "Pair", "Pair A", "Pair B", "Big", "Big port", "Big moon" };
	for (size_t i = 0; i < 6; ++i)
		EXPECT_EQ(sys.GetBodies()[i]->name, order[i]);
	// The sum over the direct children in solar masses: 1 + 0.5 + 332998 / 332998 = 2.5. The port
	// and the moon are not counted: even the moon's 0.01 Earth masses would show in the raw value
	// and break this exact comparison.
	EXPECT_EQ(sys.GetRootBody()->mass, fixed(5, 2));
	EXPECT_EQ(sys.GetStars().size(), 2u);
	ASSERT_EQ(sys.GetSpaceStations().size(), 1u);
	EXPECT_EQ(sys.GetSpaceStations()[0]->name, "Big port");
	// Parents come before their children in the list, so the planet at index 3 already exists when
	// its port and moon are made.
	EXPECT_EQ(sys.GetBodies()[5]->GetParent(), sys.GetBodies()[3].Get());
	EXPECT_TRUE(sys.GetBodies()[5]->IsCustomBody());

	// An empty name keeps the record's.
	cs->name.clear();
	// A second system object, because the first already holds the six bodies and has taken the
	// custom name. The record's name has to be set before ApplyToSystem for there to be one to
	// keep.
	StarSystem::GeneratorAPI other(SystemPath(0, 0, 0, 1), galaxy, nullptr, Random::Process());
	other.SetName("Record name");
	ASSERT_TRUE(StarSystemCustomGenerator::ApplyToSystem(rng, other, cs.get()));
	EXPECT_EQ(other.GetName(), "Record name");
}

TEST(StarSystemStages, OrbitInsideItsParentFailsOnlyThatSystem)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	const double planetRadiusAu = 10.0 * SystemBody::kEarthRadius / SystemBody::kAu;
	// Exactly 1.2 radii passes; just inside it fails with the body's name.
	const fixed atLimit = fixed::FromDouble(1.2 * planetRadiusAu) + fixed::FromRaw(1);
	EXPECT_EQ(StarSystemCustomGenerator::CheckOrbits(MakeCustom("Ok", atLimit)->sBody.get()), "");

	// An orbit of one planet radius lies at the surface, clearly inside the limit of 1.2.
	std::unique_ptr<CustomSystem> bad = MakeCustom("Tight", fixed::FromDouble(planetRadiusAu));
	EXPECT_EQ(StarSystemCustomGenerator::CheckOrbits(bad->sBody.get()), "Big moon's orbit is too close to its parent");
	StarSystem::GeneratorAPI sys(SystemPath(0, 0, 0, 0), galaxy, nullptr, Random::Process());
	Random rng(1u);
	// The capture starts only now, so that it surrounds the ApplyToSystem call whose message is
	// counted.
	TestSupport::LogCapture log;
	EXPECT_FALSE(StarSystemCustomGenerator::ApplyToSystem(rng, sys, bad.get()));
	EXPECT_EQ(log.Count("Custom system Tight: Big moon's orbit is too close to its parent"), 1);
	EXPECT_FALSE(sys.HasCustomBodies());
	// A refused definition leaves no half-built system behind: not even the bodies in front of the
	// faulty moon are kept.
	EXPECT_EQ(sys.GetNumBodies(), 0u);
}

TEST(StarSystemStages, StarportNamesStayUniqueWithAFixedNamer)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	StarSystem::GeneratorAPI sys(SystemPath(0, 0, 0, 0), galaxy, nullptr, Random::Process());
	int calls = 0;
	// The namer is set for the whole process and captures a local counter by reference, so it has
	// to be removed again before this test returns. It gives the same name every time, which
	// forces a clash from the second port on.
	PopulateStarSystemGenerator::SetBodyNamer([&](SystemBody *, Random &) {
		++calls;
		return std::string("Planet Rock");
	});
	Random rng(1u);
	std::set<std::string> names;
	for (int i = 0; i < 3; ++i) {
		SystemBody *port = sys.NewBody();
		port->type = BT::TYPE_STARPORT_ORBITAL;
		port->name = Stages::PickStarportName(port, sys, rng);
		// The port joins the system only after it is named, so that the next call finds the
		// earlier names there and no port clashes with itself.
		sys.AppendStation(port);
		names.insert(port->name);
	}
	PopulateStarSystemGenerator::SetBodyNamer(nullptr);
	EXPECT_EQ(names, (std::set<std::string> { "Planet Rock", "Planet Rock 2", "Planet Rock 3" }));
	// The first port accepts its first name. The second and third each use up all their tries
	// before a number is added; with a limit of 5, for example, that would make 1 + 2 * 5 = 11
	// calls.
	EXPECT_EQ(calls, 1 + 2 * Stages::kMaxNameTries);

	// The built-in namer draws from the generator it is given.
	Random a(9u), b(9u);
	EXPECT_EQ(PopulateStarSystemGenerator::BodyName(nullptr, a), NameGenerator::GetName(b));
}

TEST(StarSystemStages, GovernmentLegalGoodsAndEconomy)
{
	GalaxyTest::EnsureEnv();
	EconomyLoaded economy;
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();

	// Weights: a zero weight is never picked, an empty list draws nothing.
	Faction f;
	Random rng(4u), untouched(4u);
	EXPECT_EQ(f.PickGovernment(rng), GOV_INVALID);
	// Equal next outputs prove that the empty list took nothing from the generator.
	EXPECT_EQ(rng.Int32(), untouched.Int32());
	f.govtypeWeights = { { GOV_CORPORATE, 0 }, { GOV_LIBDEM, 3 }, { GOV_COMMUNIST, 1 } };
	// The total is kept apart from the list and must equal the sum of the weights, here 0 + 3 + 1.
	f.govtypeWeightsTotal = 4;
	int libdem = 0;
	for (int i = 0; i < 400; ++i) {
		const PolitGovType t = f.PickGovernment(rng);
		EXPECT_NE(t, GOV_CORPORATE);
		libdem += t == GOV_LIBDEM;
	}
	// A weight of 3 in 4 gives about 300 of 400 picks, with a standard deviation of about 9. The
	// fixed seed makes the count the same in every run.
	EXPECT_GT(libdem, 250);
	EXPECT_LT(libdem, 350);

	// The home system of the galaxy is a democracy whatever its faction.
	StarSystem::GeneratorAPI home(SystemPath(0, 0, 0, 0), galaxy, nullptr, Random::Process());
	home.SetFaction(&f);
	// The faction can only pick a liberal democracy or communism by its weights, so the result
	// below cannot have come from it.
	Stages::ChooseGovernment(nullptr, home, fixed::FromInt(1));
	EXPECT_EQ(home.GetSysPolit(), GOV_EARTHDEMOC);
	StarSystem::GeneratorAPI empty(SystemPath(3, 0, 0, 0), galaxy, nullptr, Random::Process());
	// The last argument is the population: with nobody living there the system gets no government.
	Stages::ChooseGovernment(nullptr, empty, fixed());
	EXPECT_EQ(empty.GetSysPolit(), GOV_NONE);

	// Goods a faction always or never outlaws; the independent faction outlaws nothing.
	const uint32_t slaves = Economy::GetCommodityIdByName("slaves"), grain = Economy::GetCommodityIdByName("grain");
	// The two extremes, 100 and 0, make the outcome the same for whatever numbers are drawn.
	f.illegalGoodsProbabilities = { { slaves, 100 }, { grain, 0 } };
	StarSystem::GeneratorAPI ruled(SystemPath(2, 0, 0, 1), galaxy, nullptr, Random::Process());
	ruled.SetFaction(&f);
	ruled.SetSysPolit(GOV_LIBDEM);
	Stages::ChooseLegalGoods(ruled);
	EXPECT_TRUE(ruled.IsCommodityLegal(slaves)); // not in the database: no index
	// Nothing but the index changes between the two calls, so it alone decides whether the
	// faction's list is applied.
	f.idx = 0;
	Stages::ChooseLegalGoods(ruled);
	EXPECT_FALSE(ruled.IsCommodityLegal(slaves));
	EXPECT_TRUE(ruled.IsCommodityLegal(grain));

	// The economy that scores highest on the system's three shares.
	ruled.SetAgricultural(fixed(1, 10));
	ruled.SetIndustrial(fixed(9, 10));
	ruled.SetMetallicity(fixed(1, 10));
	Stages::ChooseEconomyType(ruled);
	EXPECT_EQ(ruled.GetEconType(), int32_t(Economy::GetEconomyIdByName("industry")));
	// With all three shares at zero no economy scores, and the type stays 0, the value that the
	// structure test does not allow for a populated system.
	ruled.SetAgricultural(fixed());
	ruled.SetIndustrial(fixed());
	ruled.SetMetallicity(fixed());
	Stages::ChooseEconomyType(ruled);
	EXPECT_EQ(ruled.GetEconType(), 0);
}

// The editor's regeneration is the galaxy's own pipeline: with the record's seed it gives the
// galaxy's system field for field; with another seed, another system at the same address.
TEST(StarSystemGenerator, RegenerateIsThePipelineWithTheAskedSeed)
{
	GalaxyTest::EnsureEnv();
	EconomyLoaded economy;
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	std::vector<SystemPath> paths = FixedSystems(*galaxy);
	// The min matters when the list is shorter than 40: resize would otherwise fill it up with
	// default paths.
	paths.resize(std::min<size_t>(paths.size(), 40));
	// The hand-made system of the project's data.
	RefCountedPtr<Sector> harbour = galaxy->GetSectorCache()->GetCached(SystemPath(-17, 23, 2));
	bool custom = false;
	// A custom record without a body tree is passed over, since only hand-made bodies are kept
	// whatever seed is asked for.
	for (const Sector::System &r : harbour->m_systems)
		if (r.customSystem && r.customSystem->sBody) {
			paths.push_back(r.GetPath());
			custom = true;
		}
	EXPECT_TRUE(custom);
	int differing = 0, withCustomBodies = 0;
	for (const SystemPath &p : paths) {
		SCOPED_TRACE(p.ToString());
		const uint32_t seed = galaxy->GetSectorCache()->GetCached(p)->m_systems[p.systemIndex].seed;
		RefCountedPtr<StarSystem::GeneratorAPI> same = StarSystemGenerator::Regenerate(galaxy, p, seed);
		ASSERT_TRUE(same);
		const std::string expected = Canonical(*System(*galaxy, p));
		EXPECT_EQ(Canonical(*same), expected);

		// XOR with a nonzero constant cannot give back the same seed, whatever the record holds.
		RefCountedPtr<StarSystem::GeneratorAPI> other = StarSystemGenerator::Regenerate(galaxy, p, seed ^ 0x5EEDu);
		ASSERT_TRUE(other);
		EXPECT_EQ(other->GetPath(), p);
		// The name comes from the sector record and not from the seed, so both regenerations must
		// agree on it.
		EXPECT_EQ(other->GetName(), same->GetName());
		if (other->HasCustomBodies()) {
			++withCustomBodies; // the hand-made bodies and seed stand
			EXPECT_EQ(Canonical(*other), expected);
		} else {
			EXPECT_EQ(other->GetSeed(), seed ^ 0x5EEDu);
			differing += Canonical(*other) != expected;
		}
	}
	// At least 30 systems must change with the seed. The hand-made one cannot be among them, as it
	// goes through the other branch.
	EXPECT_GE(differing, 30);
	EXPECT_EQ(withCustomBodies, 1);

	TestSupport::LogCapture log;
	// A system index past the end of the sector's list gives a null result and exactly one log
	// entry.
	EXPECT_FALSE(StarSystemGenerator::Regenerate(galaxy, SystemPath(5, 5, 0, 999), 1u));
	EXPECT_EQ(log.Count("Cannot apply stage1 generator"), 1);
}

// Every satellite the random stage made lies inside the shell the editor is shown for its parent.
TEST(StarSystemGenerator, SatelliteShellHoldsTheGeneratedSatellites)
{
	GalaxyTest::EnsureEnv();
	EconomyLoaded economy;
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	size_t checked = 0;
	for (const SystemPath &p : FixedSystems(*galaxy)) {
		RefCountedPtr<StarSystem> sys = System(*galaxy, p);
		ASSERT_TRUE(sys);
		// Stars are recognised by this list and not by their super type, because a brown dwarf
		// made as a planet has the star super type too but was placed as a satellite and has to be
		// checked.
		const std::vector<SystemBody *> &stars = sys->GetStars();
		for (const auto &b : sys->GetBodies()) {
			const SystemBody *parent = b->GetParent();
			if (!parent || b->GetSuperType() == BT::SUPERTYPE_STARPORT || b->type == BT::TYPE_GRAVPOINT ||
				std::find(stars.begin(), stars.end(), b.Get()) != stars.end())
				continue;
			const StarSystemGenerator::SatelliteShell shell = StarSystemGenerator::SatelliteShellOf(*sys, parent);
			ASSERT_GE(b->semiMajorAxis, shell.min) << p.ToString() << " " << b->name;
			ASSERT_LE(b->semiMajorAxis, shell.max) << p.ToString() << " " << b->name;
			EXPECT_GT(shell.density, fixed());
			++checked;
		}
	}
	EXPECT_GT(checked, 1000u);
}

// A body added around another lands between the neighbours it is put between, typed, in the body
// list but not yet a child; the same generator state gives the same body.
TEST(StarSystemGenerator, NewBodyAroundFitsBetweenItsNeighbours)
{
	GalaxyTest::EnsureEnv();
	EconomyLoaded economy;
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	int placed = 0, between = 0;
	for (const SystemPath &p : FixedSystems(*galaxy)) {
		if (placed >= 40)
			break;
		const uint32_t seed = galaxy->GetSectorCache()->GetCached(p)->m_systems[p.systemIndex].seed;
		RefCountedPtr<StarSystem::GeneratorAPI> sys = StarSystemGenerator::Regenerate(galaxy, p, seed);
		ASSERT_TRUE(sys);
		SystemBody *root = sys->GetRootBody();
		// A copy and not a reference: it records the children as they were, so the checks below
		// can show that adding a body leaves the root's list alone.
		const std::vector<SystemBody *> children = root->GetChildren();
		if (root->GetSuperType() != BT::SUPERTYPE_STAR || children.size() < 2)
			continue;
		// Index 1 is the gap between the first two children, and the size of the list is the place
		// beyond the outermost one, which has no outer neighbour to keep clear of.
		for (const size_t index : { size_t(1), children.size() }) {
			SCOPED_TRACE(p.ToString() + " index " + std::to_string(index));
			const size_t before = sys->GetNumBodies();
			// Two generators with the same seed, one for the body and one for its twin. The seed
			// varies with the index and the system, so the draws differ from place to place.
			Random rng(index * 31u + p.systemIndex), again(index * 31u + p.systemIndex);
			SystemBody *body = StarSystemGenerator::NewBodyAround(*sys, root, index, rng);
			// A gap without room gives null, which is a valid answer; the body list must then be
			// as long as before.
			if (!body) {
				EXPECT_EQ(sys->GetNumBodies(), before);
				continue;
			}
			++placed;
			EXPECT_EQ(sys->GetNumBodies(), before + 1);
			EXPECT_EQ(sys->GetBodies().back().Get(), body);
			EXPECT_EQ(body->GetParent(), root);
			EXPECT_EQ(root->GetChildren().size(), children.size());
			EXPECT_TRUE(body->name.empty());
			EXPECT_NE(body->GetSuperType(), BT::SUPERTYPE_NONE);
			EXPECT_GT(body->radius, fixed());
			EXPECT_GE(body->semiMajorAxis, children[index - 1]->GetOrbMax());
			if (index < children.size()) {
				EXPECT_LE(body->semiMajorAxis, children[index]->GetOrbMin());
				++between;
			}

			// The first body is not yet a child of the root, so it does not narrow the gap, and
			// the twin is placed under the same conditions.
			SystemBody *twin = StarSystemGenerator::NewBodyAround(*sys, root, index, again);
			ASSERT_TRUE(twin);
			EXPECT_EQ(twin->semiMajorAxis, body->semiMajorAxis);
			EXPECT_EQ(twin->type, body->type);
			EXPECT_EQ(twin->radius, body->radius);
		}
	}
	// Null results are skipped above, so these limits keep the test from passing with hardly a
	// body placed.
	EXPECT_GE(placed, 20);
	EXPECT_GE(between, 5);
}
