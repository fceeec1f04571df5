/*
 * Checks the stages that fill a sector with custom and random systems, exploration states and
 * saved changes. Most tests make a galaxy from a single density byte, fetch sectors through its
 * cache and compare the records with values worked out here from the same seed. Custom systems and
 * factions have to be added before a sector is first fetched, because its records are made at that
 * moment. The later tests carry exploration states through JSON and through a change of generator.
 */
#include "galaxy/SectorGenerator.h"

#include "support/GalaxyTestEnv.h"
#include "core/Random.h"
#include "galaxy/CustomSystem.h"
#include "galaxy/NameGenerator.h"
#include "support/LogCapture.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

using BT = SystemBodyType;

namespace {
	// Repeats the seeding of the random systems stage and takes its first draw, which decides how
	// many systems the sector gets. The order of the four seeds must match the stage's, or the
	// predicted counts are wrong. Negative coordinates wrap to large unsigned values.
	uint32_t FirstDraw(int32_t x, int32_t y, int32_t z)
	{
		const uint32_t seeds[4] = { uint32_t(x), uint32_t(y), uint32_t(z), UNIVERSE_SEED };
		Random rng(seeds, 4);
		return rng.Int32();
	}

	// Hands a custom system over to the galaxy, which owns it from then on; the returned pointer
	// serves to recognise it in a record. Three stars are declared, but the third type ends the
	// list, so a sector record made from this shows two.
	CustomSystem *NewCustom(Galaxy &galaxy, const std::string &name, int32_t x, int32_t y, int32_t z,
		bool overrideRandom = false, uint32_t index = 0)
	{
		auto cs = std::make_unique<CustomSystem>();
		cs->name = name;
		cs->sectorX = x, cs->sectorY = y, cs->sectorZ = z;
		cs->overrideRandom = overrideRandom;
		cs->systemIndex = index;
		cs->numStars = 3;
		cs->primaryType[0] = BT::TYPE_STAR_G;
		cs->primaryType[1] = BT::TYPE_STAR_K;
		cs->primaryType[2] = BT::TYPE_GRAVPOINT; // ends the star list
		cs->pos = vector3f(1, 2, 3);
		cs->seed = 77;
		cs->wantRandExplored = false;
		cs->explored = true;
		return const_cast<CustomSystem *>(galaxy.GetCustomSystems()->AddCustomSystem(std::move(cs)));
	}
} // namespace

TEST(SectorStages, NumberOfRandomSystemsFollowsTheDensity)
{
	RefCountedPtr<Galaxy> full = GalaxyTest::MakeGalaxy({ 255 }, 1, 1);
	RefCountedPtr<Galaxy> sparse = GalaxyTest::MakeGalaxy({ 9 }, 1, 1);
	RefCountedPtr<Galaxy> empty = GalaxyTest::MakeGalaxy({ 0 }, 1, 1);
	bool sawMin = false, sawMax = false;
	for (int32_t x = 4; x < 200; ++x) {
		// The factor runs from 4 to 20. At density 255 the smallest count is 1020 / 256 = 3 and
		// the largest 5100 / 256 = 19, both rounded down, and the loop must meet both.
		const uint32_t factor = FirstDraw(x, 7, 0) % 17 + 4;
		RefCountedPtr<Sector> s = full->GetSectorCache()->GetCached(SystemPath(x, 7, 0));
		EXPECT_EQ(s->m_systems.size(), 255 * factor / 256) << x;
		sawMin |= s->m_systems.size() == 3;
		sawMax |= s->m_systems.size() == 19;
		// 9 × 20 is below 256: never a system.
		EXPECT_TRUE(sparse->GetSectorCache()->GetCached(SystemPath(x, 7, 0))->m_systems.empty());
		EXPECT_TRUE(empty->GetSectorCache()->GetCached(SystemPath(x, 7, 0))->m_systems.empty());
	}
	EXPECT_TRUE(sawMin);
	EXPECT_TRUE(sawMax);
}

TEST(SectorStages, RecordsOfRandomSystems)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy({ 255 }, 1, 1);
	// A catalogue name ends with the signed x and y of the sector, here +5 and -7. The z
	// coordinate is not part of it, so one pattern fits all the sectors visited below.
	const std::regex catalogue(R"(^(DSC [1-9]\d{3}|SC [1-9]\d{3}|MJBN [1-9]\d{1,2})\+5-7$)");
	int catalogueNames = 0, countsSeen[5] = {};
	for (int32_t z = 0; z < 60; ++z) {
		RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(SystemPath(5, -7, z));
		for (const Sector::System &sys : s->m_systems) {
			ASSERT_GE(sys.numStars, 1u);
			ASSERT_LE(sys.numStars, 4u);
			++countsSeen[sys.numStars];
			for (float c : { sys.pos.x, sys.pos.y, sys.pos.z }) {
				// Positions are relative to the sector, whose edge is 8 long. The upper end is
				// excluded, since a system at 8 would lie in the next sector.
				EXPECT_GE(c, 0.0f);
				EXPECT_LT(c, 8.0f);
			}
			EXPECT_GE(sys.starType[0], BT::TYPE_BROWN_DWARF);
			EXPECT_LE(sys.starType[0], BT::TYPE_STAR_M_GIANT); // inner galaxy: no rarer types
			// Companions are never of a higher type than the primary first drawn.
			for (uint32_t i = 1; i < sys.numStars; ++i)
				EXPECT_GE(sys.starType[i], BT::TYPE_BROWN_DWARF);
			EXPECT_EQ(sys.explored, StarSystem::eEXPLORED_AT_START); // near the origin
			// A value of -1, with all bits set, marks a population that has not been worked out
			// yet.
			EXPECT_EQ(sys.population.v, -1);
			EXPECT_EQ(sys.customSystem, nullptr);
			// Names built from syllables end in a letter, so a digit at the end tells a catalogue
			// name. The cast is needed because isdigit is undefined for negative char values.
			if (!sys.name.empty() && std::isdigit(static_cast<unsigned char>(sys.name.back()))) {
				EXPECT_TRUE(std::regex_match(sys.name, catalogue)) << sys.name;
				++catalogueNames;
			}
		}
	}
	// Without this the pattern check above could pass by never being reached.
	EXPECT_GT(catalogueNames, 0);
	for (int n = 1; n <= 4; ++n)
		EXPECT_GT(countsSeen[n], 0) << n;
}

TEST(SectorStages, CustomOnlySectorsNearTheOrigin)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy({ 255 }, 1, 1);
	// In x and y, -4 and 3 still belong to the custom-only block, while 4 and -5 are just outside
	// it. At this density a sector outside gets at least 3 systems, so it can't be empty by
	// chance.
	EXPECT_TRUE(galaxy->GetSectorCache()->GetCached(SystemPath(3, -4, 0))->m_systems.empty());
	EXPECT_TRUE(galaxy->GetSectorCache()->GetCached(SystemPath(-4, 3, -1))->m_systems.empty());
	EXPECT_FALSE(galaxy->GetSectorCache()->GetCached(SystemPath(4, 0, 0))->m_systems.empty());
	EXPECT_FALSE(galaxy->GetSectorCache()->GetCached(SystemPath(0, -5, 0))->m_systems.empty());
}

TEST(SectorStages, CustomSystemsComeFirstAndOverridesReplace)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy({ 255 }, 1, 1);
	const uint32_t randomCount = 255 * (FirstDraw(10, 0, 0) % 17 + 4) / 256;
	const CustomSystem *home = NewCustom(*galaxy, "Home", 10, 0, 0);
	// Indices count the custom system first, so index 2 is the second random system. This one
	// takes its place and leaves the number of records unchanged.
	NewCustom(*galaxy, "Replacement", 10, 0, 0, true, 2);
	NewCustom(*galaxy, "Misplaced", 10, 0, 0, true, 0); // index of a custom system
	NewCustom(*galaxy, "Beyond", 10, 0, 0, true, 99);
	NewCustom(*galaxy, "Near", 1, 1, 1);

	TestSupport::LogCapture log;
	RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(SystemPath(10, 0, 0));
	// The two overrides that match no random system are appended instead. With 3 random systems
	// the list would be Home, random, Replacement, random, Misplaced, Beyond, at indices 0 to 5.
	// At most 19 random systems exist, so index 99 can't match.
	ASSERT_EQ(s->m_systems.size(), 1 + randomCount + 2);
	const Sector::System &first = s->m_systems[0];
	EXPECT_EQ(first.name, "Home");
	EXPECT_EQ(first.customSystem, home);
	EXPECT_EQ(first.numStars, 2u); // the star list ends at the barycentre type
	EXPECT_EQ(first.starType[1], BT::TYPE_STAR_K);
	EXPECT_EQ(first.seed, 77u);
	EXPECT_EQ(first.explored, StarSystem::eEXPLORED_AT_START);
	EXPECT_EQ(s->m_systems[1].customSystem, nullptr); // random ones follow
	EXPECT_EQ(s->m_systems[1].idx, 1u);
	EXPECT_EQ(s->m_systems[2].name, "Replacement");
	EXPECT_EQ(s->m_systems[2].idx, 2u);
	EXPECT_EQ(s->m_systems[1 + randomCount].name, "Misplaced");
	EXPECT_EQ(s->m_systems[2 + randomCount].name, "Beyond");
	EXPECT_EQ(s->m_systems[2 + randomCount].idx, 2 + randomCount);
	EXPECT_EQ(log.Count("Custom system Misplaced specifies it wants to override random system with index 0 but no such random system exists."), 1);
	EXPECT_EQ(log.Count("Custom system Beyond specifies it wants to override random system with index 99"), 1);

	// A custom-only sector still lists its own systems.
	RefCountedPtr<Sector> near = galaxy->GetSectorCache()->GetCached(SystemPath(1, 1, 1));
	ASSERT_EQ(near->m_systems.size(), 1u);
	EXPECT_EQ(near->m_systems[0].name, "Near");
}

TEST(SectorStages, ExploredDistancesComeFromGalaxyIni)
{
	GalaxyTest::EnsureEnv();
	TestSupport::TempDir &user = GalaxyTest::UserDir();
	// A missing file is written with the defaults when the stages are made.
	std::remove((user / "galaxy.ini").c_str());
	GalaxyTest::MakeGenerator();
	const std::optional<std::string> defaults = user.Read("galaxy.ini");
	ASSERT_TRUE(defaults);
	EXPECT_NE(defaults->find("GalaxyExploredMax=90"), std::string::npos);
	EXPECT_NE(defaults->find("GalaxyExploredMix=40"), std::string::npos);

	// The mix is deliberately not a number: that must not keep the stages from being made.
	user.Write("galaxy.ini", "GalaxyExploredMax=0\nGalaxyExploredMin=0\nGalaxyExploredMix=zero\n");
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy({ 255 }, 1, 1);
	// The galaxy has read its distances already, so the file can be put back before the sector is
	// made. Later galaxies need the defaults again.
	user.Write("galaxy.ini", *defaults);
	// Everything is beyond a distance of 0: nothing is explored.
	RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(SystemPath(5, 0, 0));
	ASSERT_FALSE(s->m_systems.empty());
	for (const Sector::System &sys : s->m_systems)
		EXPECT_EQ(sys.explored, StarSystem::eUNEXPLORED);

	// With the defaults, sector 100 is beyond the maximum.
	RefCountedPtr<Galaxy> standard = GalaxyTest::MakeGalaxy({ 255 }, 1, 1);
	RefCountedPtr<Sector> far = standard->GetSectorCache()->GetCached(SystemPath(100, 0, 0));
	for (const Sector::System &sys : far->m_systems)
		EXPECT_EQ(sys.explored, StarSystem::eUNEXPLORED);
	// This sector is about 57 sectors from the origin, the root of 40² + 40², well under the
	// maximum of 90.
	RefCountedPtr<Sector> near = standard->GetSectorCache()->GetCached(SystemPath(-40, 40, 0));
	for (const Sector::System &sys : near->m_systems)
		EXPECT_EQ(sys.explored, StarSystem::eEXPLORED_AT_START);
}

TEST(SectorStages, FactionHomeSystemsAreExploredAndNamed)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy({ 255 }, 1, 1);
	auto faction = std::make_unique<Faction>();
	faction->name = "Far League";
	faction->hasHomeworld = true;
	// Sector 200 is far beyond the explored distance, so system 1 can be explored just because it
	// is a faction's home.
	faction->homeworld = SystemPath(200, 0, 0, 1, 0);
	galaxy->GetFactions()->Add(std::move(faction));
	RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(SystemPath(200, 0, 0));
	ASSERT_GT(s->m_systems.size(), 2u);
	EXPECT_EQ(s->m_systems[0].explored, StarSystem::eUNEXPLORED);
	EXPECT_EQ(s->m_systems[1].explored, StarSystem::eEXPLORED_AT_START);
	EXPECT_EQ(s->m_systems[2].explored, StarSystem::eUNEXPLORED);
	// The faction of a record is looked up on request, so it has to be assigned before it is read.
	s->m_systems[1].AssignFaction();
	s->m_systems[2].AssignFaction();
	// A faction reaches every system of its home sector; with no influence radius, nothing beyond.
	EXPECT_EQ(s->m_systems[1].faction->name, "Far League");
	EXPECT_EQ(s->m_systems[2].faction->name, "Far League");
	RefCountedPtr<Sector> next = galaxy->GetSectorCache()->GetCached(SystemPath(201, 0, 0));
	ASSERT_FALSE(next->m_systems.empty());
	next->m_systems[0].AssignFaction();
	EXPECT_EQ(next->m_systems[0].faction, galaxy->GetFactions()->GetNoFaction());
	// The lookups can leave home sectors that hold the galaxy while the galaxy holds them.
	// Flushing breaks that circle so that the galaxy can be freed.
	galaxy->FlushCaches();
}

TEST(SectorStages, PersistenceSavesAndRestores)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy({ 255 }, 1, 1);
	auto *stage = galaxy->GetGenerator()->FindSectorStage<SectorPersistenceGenerator>();
	ASSERT_NE(stage, nullptr);
	{
		RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(SystemPath(100, 0, 0));
		ASSERT_GE(s->m_systems.size(), 3u);
		s->m_systems[0].SetExplored(StarSystem::eEXPLORED_AT_START, 0.0);
		s->m_systems[1].SetExplored(StarSystem::eRECENTLY_EXPLORED, 86400.0 * 400 + 5);
		s->m_systems[2].SetExplored(StarSystem::eRECENTLY_EXPLORED, 5.0);
		// Going back to unexplored removes the stored entry, which is why two entries are saved
		// and not three.
		s->m_systems[2].SetExplored(StarSystem::eUNEXPLORED, 0.0);
	}
	int32_t value = -1;
	EXPECT_TRUE(stage->GetStored(SystemPath(100, 0, 0, 0), value));
	EXPECT_EQ(value, 0);
	EXPECT_TRUE(stage->GetStored(SystemPath(100, 0, 0, 1), value));
	// The date is packed as day + 32 × month + 512 × year, here 1638980. The five seconds past
	// midnight are lost, and 0 is free to mean explored at the start, since no date packs to it.
	EXPECT_EQ(value, 4 + 32 * 2 + 512 * 3201); // 400 days after 3200-01-01 (a leap year) is 3201-02-04
	// A failed lookup must leave value alone: the comparison with the saved text below still needs
	// the number of system 1.
	EXPECT_FALSE(stage->GetStored(SystemPath(100, 0, 0, 2), value));

	Json saved = Json::object();
	galaxy->ToJson(saved);
	const Json &gen = saved["galaxy_generator"];
	EXPECT_EQ(gen["name"], "legacy");
	EXPECT_EQ(gen["version"], 1);
	ASSERT_EQ(gen["sector_stage"].size(), 4u);
	// A stage with nothing to save still writes an empty object, because elements are matched to
	// stages by position. The persistence stage is the fourth.
	EXPECT_EQ(gen["sector_stage"][0], Json::object());
	EXPECT_EQ(gen["sector_stage"][3]["dict"].size(), 2u);
	EXPECT_EQ(gen["sector_stage"][3]["dict"][1]["value"], std::to_string(value));
	EXPECT_EQ(gen["star_system_stage"], Json::array());

	// Read back into another galaxy, the states are applied to a fresh sector.
	RefCountedPtr<Galaxy> other = GalaxyTest::MakeGalaxy({ 255 }, 1, 1);
	// The states are applied while a sector is being made, so they have to be read before the
	// sector is fetched.
	other->GetGenerator()->FromJson(gen, *other);
	RefCountedPtr<Sector> s = other->GetSectorCache()->GetCached(SystemPath(100, 0, 0));
	EXPECT_EQ(s->m_systems[0].explored, StarSystem::eEXPLORED_AT_START);
	EXPECT_EQ(s->m_systems[1].explored, StarSystem::eRECENTLY_EXPLORED);
	EXPECT_EQ(s->m_systems[1].exploredTime, 86400.0 * 400); // midnight of that day
	EXPECT_EQ(s->m_systems[2].explored, StarSystem::eUNEXPLORED);

	// A "value" that is not a number reads as 0; a stage without an element stores nothing.
	Json odd = gen;
	odd["sector_stage"][3]["dict"][1]["value"] = "soon";
	other->GetGenerator()->FromJson(odd, *other);
	auto *otherStage = other->GetGenerator()->FindSectorStage<SectorPersistenceGenerator>();
	EXPECT_TRUE(otherStage->GetStored(SystemPath(100, 0, 0, 1), value));
	EXPECT_EQ(value, 0);
	// One element serves the first stage alone. The persistence stage gets none and must also drop
	// what the earlier reads stored.
	odd["sector_stage"] = Json::array({ Json::object() });
	other->GetGenerator()->FromJson(odd, *other);
	EXPECT_FALSE(otherStage->GetStored(SystemPath(100, 0, 0, 0), value));
	odd["sector_stage"] = 3;
	EXPECT_THROW(other->GetGenerator()->FromJson(odd, *other), Json::exception);
}

// A giant near the origin has a name range of 0 (0.2 × 4 truncated): the range draw is still
// made, and the name comes from the name generator.
TEST(SectorStages, GiantNamesNearTheOriginDoNotDivideByZero)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy({ 255 }, 1, 1);
	RefCountedPtr<Sector> sector(new Sector(galaxy, SystemPath(4, 0, 0), nullptr));
	// The record is a local one and the sector's list stays empty, so the name depends on the star
	// type, the coordinates and the generator alone.
	Sector::System sys(sector.Get(), 4, 0, 0, 0);
	sys.starType[0] = BT::TYPE_STAR_A_GIANT;
	for (uint32_t seed = 1; seed < 20; ++seed) {
		Random rng(seed), expected(seed);
		expected.Int32();
		EXPECT_EQ(SectorRandomSystemsGenerator::GenName(*galaxy, *sector, sys, 0, rng), NameGenerator::GetName(expected));
		EXPECT_EQ(rng.Int32(), expected.Int32()); // the same number of draws
	}
}

// A sector may outlive the generator that made it (a re-used galaxy gets a new one): exploring
// it afterwards still reaches a live store, whether the sector was made on the main thread or by
// a cache job on a worker, and whether or not that worker is still there.
TEST(SectorStages, ExplorationAfterTheGeneratorIsReplaced)
{
	for (const bool onWorker : { false, true }) {
		SCOPED_TRACE(onWorker ? "made by a cache job" : "made on the main thread");
		RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy({ 255 }, 1, 1);
		RefCountedPtr<Sector> old;
		{
			// The workers exist in one of the two cases and end with this block, so the last
			// change below happens after their threads are gone.
			std::optional<GalaxyTest::Workers> workers;
			if (onWorker) {
				workers.emplace(2);
				RefCountedPtr<SectorCache::Slave> slave = galaxy->GetSectorCache()->NewSlaveCache();
				bool done = false;
				slave->FillCache({ SystemPath(100, 0, 0) }, [&] { done = true; });
				// The job finishes in the background, and its callback sets the flag while this
				// call pumps. The reference taken next keeps the sector alive once the slave cache
				// is gone.
				workers->PumpUntil([&] { return done; });
				old = slave->GetIfCached(SystemPath(100, 0, 0));
			} else {
				old = galaxy->GetSectorCache()->GetCached(SystemPath(100, 0, 0));
			}
			ASSERT_TRUE(old);
			ASSERT_FALSE(old->m_systems.empty());
			galaxy->SetGalaxyGenerator(GalaxyTest::MakeGenerator());
			// The sector starts unexplored at this distance, so this call and the one after the
			// block are both real changes and both reach the store.
			old->m_systems[0].SetExplored(StarSystem::eRECENTLY_EXPLORED, 1000.0);
		}
		old->m_systems[0].SetExplored(StarSystem::eEXPLORED_AT_START, 0.0); // the workers are gone
		EXPECT_EQ(old->m_systems[0].explored, StarSystem::eEXPLORED_AT_START);
		int32_t value = 0;
		// The old sector reports to the store it was made with, so the new generator's store knows
		// nothing of these changes.
		EXPECT_FALSE(galaxy->GetGenerator()->FindSectorStage<SectorPersistenceGenerator>()->GetStored(SystemPath(100, 0, 0, 0), value));
	}
}
