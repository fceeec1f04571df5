/*
 * Checks a sector and its records on their own: distances, box tests, the exploration signal and
 * the text dump. The sectors are constructed directly instead of being fetched from a cache, so
 * they hold just the records that AddRecord gives them. The galaxy behind them has density 0 and
 * serves where a sector needs one, as in the faction lookup of the dump.
 */
#include "galaxy/Sector.h"

#include "support/GalaxyTestEnv.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {
	// Appends a record whose index equals its place in the list, as lookups by index expect. The
	// returned reference is good until the list has to grow, so reserve room before keeping more
	// than one.
	Sector::System &AddRecord(Sector &sector, float x, float y, float z)
	{
		sector.m_systems.emplace_back(&sector, sector.sx, sector.sy, sector.sz, uint32_t(sector.m_systems.size()));
		sector.m_systems.back().pos = vector3f(x, y, z);
		return sector.m_systems.back();
	}
} // namespace

TEST(Sector, DistancesBetweenSystems)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy({ 0 }, 1, 1);
	RefCountedPtr<Sector> a(new Sector(galaxy, SystemPath(1, 0, 0), nullptr));
	RefCountedPtr<Sector> b(new Sector(galaxy, SystemPath(0, 0, 0), nullptr));
	AddRecord(*a, 0, 0, 0);
	AddRecord(*b, 0, 0, 0);
	AddRecord(*b, 3, 4, 0);

	EXPECT_FLOAT_EQ(Sector::DistanceBetween(b.Get(), 0, b.Get(), 1), 5.0f);
	EXPECT_FLOAT_EQ(Sector::DistanceBetweenSqr(b.Get(), 0, b.Get(), 1), 25.0f);
	// dx = 1 × 8 + (0 - 3) = 5, dy = -4.
	EXPECT_FLOAT_EQ(Sector::DistanceBetween(a.Get(), 0, b.Get(), 1), std::sqrt(41.0f));
	// The form that takes two records must agree with the one that takes sectors and indices.
	EXPECT_FLOAT_EQ(Sector::System::DistanceBetween(&a->m_systems[0], &b->m_systems[1]), std::sqrt(41.0f));
	// An index that names no record gives a negative distance instead of reading past the list.
	EXPECT_LT(Sector::DistanceBetween(a.Get(), 1, b.Get(), 0), 0.0f);
	// The second sector has records 0 and 1, so 2 is the first index past its end. A real distance
	// is never negative, which makes the result unmistakable.
	EXPECT_LT(Sector::DistanceBetweenSqr(a.Get(), 0, b.Get(), 2), 0.0f);
}

TEST(Sector, WithinBoxIsClosed)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy({ 0 }, 1, 1);
	RefCountedPtr<Sector> s(new Sector(galaxy, SystemPath(2, -3, 4, 7), nullptr));
	// The system index 7 given to the constructor is dropped: a sector's path names the sector
	// alone.
	EXPECT_EQ(s->GetPath(), SystemPath(2, -3, 4));
	EXPECT_TRUE(s->WithinBox(2, 2, -3, -3, 4, 4));
	EXPECT_TRUE(s->WithinBox(-10, 10, -10, 10, -10, 10));
	// Each box is a single sector next to this one, on one side of one axis. Each of the six
	// bounds therefore has to reject on its own, with the other two axes matching.
	const int32_t boxes[][6] = { { 3, 3, -3, -3, 4, 4 }, { 1, 1, -3, -3, 4, 4 }, { 2, 2, -2, -2, 4, 4 },
		{ 2, 2, -4, -4, 4, 4 }, { 2, 2, -3, -3, 5, 5 }, { 2, 2, -3, -3, 3, 3 } };
	for (const auto &b : boxes)
		EXPECT_FALSE(s->WithinBox(b[0], b[1], b[2], b[3], b[4], b[5]));
	// System and body indices play no part here: the three sector coordinates decide.
	EXPECT_TRUE(s->Contains(SystemPath(2, -3, 4, 1, 1)));
	EXPECT_FALSE(s->Contains(SystemPath(2, -3, 5)));
}

TEST(Sector, SetExploredSignalsOnlyChanges)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy({ 0 }, 1, 1);
	RefCountedPtr<Sector> s(new Sector(galaxy, SystemPath(0, 0, 0), nullptr));
	Sector::System &rec = AddRecord(*s, 1, 1, 1);
	std::vector<std::pair<StarSystem::ExplorationState, StarSystem::ExplorationState>> seen; // (old, new)
	// The handler notes the record's own state beside the one passed in, which shows whether it
	// runs before or after the record is updated.
	s->explorationSignal.connect([&](Sector::System *r, StarSystem::ExplorationState state, double) {
		seen.emplace_back(r->explored, state);
	});
	rec.SetExplored(StarSystem::eRECENTLY_EXPLORED, 10.0);
	rec.SetExplored(StarSystem::eRECENTLY_EXPLORED, 20.0); // same state: no signal, time kept
	EXPECT_EQ(rec.exploredTime, 10.0);
	ASSERT_EQ(seen.size(), 1u);
	EXPECT_EQ(seen[0].first, StarSystem::eUNEXPLORED); // handlers still see the old state
	EXPECT_EQ(seen[0].second, StarSystem::eRECENTLY_EXPLORED);
}

TEST(Sector, DumpListsRecordsAndStars)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy({ 0 }, 1, 1);
	RefCountedPtr<Sector> s(new Sector(galaxy, SystemPath(5, -6, 7), nullptr));
	s->m_systems.reserve(2); // the references below stay valid
	Sector::System &binary = AddRecord(*s, 1.5f, 2, 3);
	binary.name = "Twin";
	binary.numStars = 2;
	binary.starType[0] = SystemBodyType::TYPE_STAR_G;
	binary.starType[1] = SystemBodyType::TYPE_STAR_M;
	binary.seed = 42;
	// Population counts in billions, so one half is printed as 500000000 people.
	binary.population = fixed(1, 2);
	Sector::System &empty = AddRecord(*s, 0, 0, 0);
	empty.name = "Void";
	empty.explored = StarSystem::eEXPLORED_AT_START;

	const std::string out = GalaxyTest::Capture([&](FILE *f) { s->Dump(f); });
	// The name comes from the language data, so it is looked up here and not spelled out.
	const std::string noFaction = Lang::GetCore().Get("NO_CENTRAL_GOVERNANCE");
	const std::string expectedTwin = "Sector(5,-6,7) {\n\t2 systems\n\tSystem(5,-6,7,0) {\n\t\t\"Twin\"\n\t\tUNEXPLORED\n"
									 "\t\tfaction \"" +
		noFaction + "\"\n\t\tpos (1.500000, 2.000000, 3.000000)\n\t\tseed 42\n"
					"\t\tpopulation 500000000\n\t\t2 stars {\n\t\t\tSTAR_G\n\t\t\tSTAR_M\n\t\t}\n";
	// The comparison stops before the closing brace of the first system. It pins the order of the
	// fields, the indentation and the six decimals of the position.
	EXPECT_EQ(out.substr(0, expectedTwin.size()), expectedTwin);
	EXPECT_NE(out.find("\t\t\"Void\"\n\t\tEXPLORED\n"), std::string::npos);
	// An unset population (all bits set) prints as a small negative number of people.
	EXPECT_NE(out.find("\t\tpopulation -0\n\t\t0 stars\n"), std::string::npos);
	// The last six characters close the last system and the sector, followed by an empty line.
	EXPECT_EQ(out.substr(out.size() - 6), "\t}\n}\n\n");
	// The records' factions were looked up on the way.
	EXPECT_NE(binary.faction, nullptr);
}
