/*
 * Checks a star system's own record: its path and bodies, its descriptions, its exploration state,
 * its saved reference and its text dump. Most systems here are built by hand through the
 * GeneratorAPI with no galaxy, while the exploration and saving tests need a galaxy, because they
 * go through its sector and system caches. The fixture fills the global economy tables before each
 * test and empties them afterwards, and the sizes of the per-commodity lists and the populated
 * descriptions depend on those tables. Expected texts are looked up by language token, so the
 * tests do not depend on the wording.
 */
#include "galaxy/StarSystem.h"

#include "support/GalaxyTestEnv.h"
#include "core/Random.h"
#include "galaxy/Economy.h"
#include "galaxy/Sector.h"
#include "lang/TextFormat.h"

#include <gtest/gtest.h>
#include <sigc++/connection.h>
#include <nlohmann/json.hpp>

namespace {
	// Looks a token up in the core language texts, the same source the descriptions are expected
	// to use.
	std::string T(const char *token) { return Lang::GetCore().Get(token); }

	// Two commodities and one economy, for the sizes and texts that depend on them.
	class StarSystems : public ::testing::Test {
	protected:
		// The tables are global, so they are set anew for each test and cleared in TearDown, which
		// keeps them from leaking into other suites.
		void SetUp() override
		{
			GalaxyTest::EnsureEnv();
			Economy::CommodityInfo hydrogen, grain;
			hydrogen.id = 1;
			hydrogen.name = "hydrogen";
			grain.id = 2;
			grain.name = "grain";
			Economy::EconomyInfo agricultural;
			agricultural.id = 1;
			agricultural.name = "Agricultural";
			// Each size gets a different existing language token, so the text that comes out tells
			// which population band was chosen.
			agricultural.smallDesc = "SMALL_GAS_GIANT";
			agricultural.mediumDesc = "MEDIUM_GAS_GIANT";
			agricultural.largeDesc = "LARGE_GAS_GIANT";
			agricultural.hugeDesc = "VERY_LARGE_GAS_GIANT";
			Economy::SetTables({ hydrogen, grain }, { agricultural });
		}
		void TearDown() override { Economy::SetTables({}, {}); }
		Random rng;
	};
} // namespace

TEST_F(StarSystems, FreshSystemAndNewBodies)
{
	// The path names body 5, but a system keeps only the sector and system part, as the two path
	// checks below show.
	RefCountedPtr<StarSystem::GeneratorAPI> sys(new StarSystem::GeneratorAPI(SystemPath(1, 2, 3, 4, 5), nullptr, nullptr, rng));
	EXPECT_EQ(sys->GetExplored(), StarSystem::eEXPLORED_AT_START);
	EXPECT_EQ(sys->GetPath(), SystemPath(1, 2, 3, 4));
	EXPECT_EQ(sys->GetPath().bodyIndex, SystemPath::NONE);
	// Ids start at 1 and index these lists directly, so two commodities need three slots, with
	// slot 0 unused by either.
	ASSERT_EQ(sys->GetNumTradeLevels(), 3u);
	ASSERT_EQ(sys->GetNumCommodityLegalFlags(), 3u);
	for (uint32_t c = 0; c < 3; ++c) {
		EXPECT_EQ(sys->GetTradeLevel(c), 0);
		EXPECT_TRUE(sys->IsCommodityLegal(c));
	}
	// Bodies are numbered in creation order from 0, and that number is the body index in their
	// path.
	for (uint32_t i = 0; i < 3; ++i) {
		SystemBody *b = sys->NewBody();
		EXPECT_EQ(b->GetPath(), SystemPath(1, 2, 3, 4, i));
		EXPECT_EQ(sys->GetBodyByPath(b->GetPath()), b);
		EXPECT_EQ(b->GetStarSystem(), sys.Get());
	}
	// Index 3 is one past the last body: the lookup answers null, which callers have to handle.
	EXPECT_EQ(sys->GetBodyByPath(SystemPath(1, 2, 3, 4, 3)), nullptr);
}

TEST_F(StarSystems, ShortDescriptionByStateAndPopulation)
{
	RefCountedPtr<StarSystem::GeneratorAPI> sys(new StarSystem::GeneratorAPI(SystemPath(0, 0, 0, 0), nullptr, nullptr, rng));
	// Selects the economy with id 1 from SetUp, whose four size texts are expected below.
	sys->SetEconType(1);
	struct Case {
		fixed pop;
		const char *token;
	};
	// The cases sit on the band edges. A population of zero has a text of its own; 1/10 and 1/2
	// already belong to the larger band, while one raw unit less than 1/2 is still medium.
	const Case cases[] = {
		{ fixed(), "SMALL_SCALE_PROSPECTING_NO_SETTLEMENTS" },
		{ fixed::FromRaw(429496728), "SMALL_GAS_GIANT" },
		{ fixed(1, 10), "MEDIUM_GAS_GIANT" },
		{ fixed::FromRaw(fixed(1, 2).v - 1), "MEDIUM_GAS_GIANT" },
		{ fixed(1, 2), "LARGE_GAS_GIANT" },
		{ fixed(5, 1), "VERY_LARGE_GAS_GIANT" },
	};
	for (const Case &c : cases) {
		sys->SetTotalPop(c.pop);
		sys->MakeShortDescription();
		EXPECT_EQ(sys->GetShortDescription(), T(c.token)) << c.token;
	}
	sys->SetEconType(0); // no economy: no description for a populated system
	sys->MakeShortDescription();
	EXPECT_EQ(sys->GetShortDescription(), "");

	// The exploration state is looked at before population and economy: the system still has its
	// population of 5, yet the text is now the one for an unexplored system.
	sys->SetExplored(StarSystem::eUNEXPLORED, 0.0);
	sys->MakeShortDescription();
	EXPECT_EQ(sys->GetShortDescription(), T("UNEXPLORED_SYSTEM_NO_DATA"));
	sys->SetExplored(StarSystem::eRECENTLY_EXPLORED, 86400.0 * 40);
	sys->MakeShortDescription();
	std::string expected = T("RECENTLY_EXPLORED_SYSTEM");
	// The 5 is the length of "%date". The token's text must contain that placeholder, or replace
	// throws for a position out of range.
	expected.replace(expected.find("%date"), 5, FormatDateOnly(86400.0 * 40));
	EXPECT_EQ(sys->GetShortDescription(), expected);
}

TEST_F(StarSystems, ExploringMarksTheSectorRecordAndSurvivesRegeneration)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy();
	const SystemPath path(100, 0, 0, 0); // beyond the explored distance
	{
		// The inner block lets go of the sector before the system is explored. A reference held
		// longer would keep it cached, and the later check that it is gone would fail.
		RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetCached(path);
		ASSERT_GT(sector->m_systems.size(), 0u);
		ASSERT_EQ(sector->m_systems[0].explored, StarSystem::eUNEXPLORED);
	}

	RefCountedPtr<StarSystem::GeneratorAPI> sys(new StarSystem::GeneratorAPI(path, galaxy, nullptr, rng));
	// A new system starts as explored from the beginning, and exploring such a system would change
	// nothing, so it is first set back.
	sys->SetExplored(StarSystem::eUNEXPLORED, 0.0);
	int events = 0;
	// The signal is static and shared by all systems. The handler refers to local variables, so it
	// must be disconnected before this test returns.
	sigc::connection conn = StarSystem::SystemExploredSignal().connect([&](StarSystem *s) {
		EXPECT_EQ(s, sys.Get());
		++events;
	});
	// Half past the second day, 216000 s, chosen so that a time cut to whole days differs from the
	// exact one.
	const double noonOfDay3 = 2 * 86400.0 + 12 * 3600.0;
	sys->ExploreSystem(noonOfDay3);
	EXPECT_EQ(sys->GetExplored(), StarSystem::eRECENTLY_EXPLORED);
	EXPECT_EQ(sys->GetExploredTime(), noonOfDay3);
	EXPECT_EQ(events, 1);
	sys->ExploreSystem(noonOfDay3 * 2); // already explored: nothing changes, no event
	EXPECT_EQ(sys->GetExploredTime(), noonOfDay3);
	EXPECT_EQ(events, 1);
	conn.disconnect();

	// The sector was only held during ExploreSystem; generated again, it remembers the day.
	EXPECT_EQ(galaxy->GetSectorCache()->GetIfCached(path), nullptr);
	RefCountedPtr<Sector> again = galaxy->GetSectorCache()->GetCached(path);
	EXPECT_EQ(again->m_systems[0].explored, StarSystem::eRECENTLY_EXPLORED);
	// The system keeps the exact 216000 s, but the sector record holds whole days: 2.5 days come
	// back as 2, or 172800 s.
	EXPECT_EQ(again->m_systems[0].exploredTime, 2 * 86400.0);
	EXPECT_EQ(again->m_systems[1].explored, StarSystem::eUNEXPLORED);
}

TEST_F(StarSystems, SavedGameReference)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy();
	Json obj = Json::object();
	// A null system writes no member at all, which is how "no system" is told from a saved one.
	StarSystem::ToJson(obj, nullptr);
	EXPECT_FALSE(obj.contains("star_system"));

	// Sectors near the origin hold only hand-made systems: there is no system to generate.
	EXPECT_FALSE(galaxy->GetStarSystemCache()->GetCached(SystemPath(1, 1, 0, 0)));
	// Holding this reference keeps the system in the cache, so FromJson below can return the very
	// same object, counted as the single master hit.
	RefCountedPtr<StarSystem> sys = galaxy->GetStarSystemCache()->GetCached(SystemPath(5, 1, 0, 0));
	ASSERT_TRUE(sys);
	StarSystem::ToJson(obj, sys.Get());
	EXPECT_EQ(obj["star_system"], Json({ { "sector_x", 5 }, { "sector_y", 1 }, { "sector_z", 0 }, { "system_index", 0 } }));
	EXPECT_EQ(StarSystem::FromJson(obj, galaxy.Get()), sys);
	EXPECT_EQ(galaxy->GetStarSystemCache()->GetMasterHits(), 1u);

	// A reference of the wrong type raises the JSON library's exception and does not pass for "no
	// system".
	obj["star_system"] = 5;
	EXPECT_THROW(StarSystem::FromJson(obj, galaxy.Get()), Json::exception);
}

TEST_F(StarSystems, DumpBriefAndFull)
{
	RefCountedPtr<StarSystem::GeneratorAPI> sys(new StarSystem::GeneratorAPI(SystemPath(1, -2, 3, 4), nullptr, nullptr, rng));
	sys->SetName("Alpha");
	sys->SetIsCustom(true);
	sys->SetNumStars(1);
	SystemBody *star = sys->NewBody();
	star->type = SystemBodyType::TYPE_STAR_K;
	sys->SetRootBody(star);
	sys->AppendStar(star);
	// Index 2 is grain, so the dump must show -7 there and leave hydrogen at 0.
	sys->SetTradeLevel(2, -7);
	const std::string full = GalaxyTest::Capture([&](FILE *f) { sys->Dump(f, "", false); });
	// Only the part before the population line is compared exactly; later lines are searched for
	// one by one.
	EXPECT_EQ(full.substr(0, full.find("\tpopulation")),
		"StarSystem(1,-2,3,4) {\n\t\"Alpha\"\n\tEXPLORED, CUSTOM\n\tfaction NONE\n\tseed 0\n\t1 stars {\n\t\tSTAR_K\n\t}\n"
		"\t1 bodies, 0 spaceports \n");
	EXPECT_NE(full.find("\ttrade levels {\n\t\thydrogen = 0\n\t\tgrain = -7\n\t}\n\tSystemBody(1,-2,3,4,0)"), std::string::npos);
	EXPECT_NE(full.find("\teconomy type NONE\n"), std::string::npos);
	EXPECT_EQ(full.substr(full.size() - 2), "}\n");

	// Together with the custom flag this turns the mark in the first line from CUSTOM into
	// CUSTOM-ONLY. The brief form also leaves the path out of that line and starts with the given
	// indent.
	sys->SetHasCustomBodies(true);
	const std::string brief = GalaxyTest::Capture([&](FILE *f) { sys->Dump(f, "\t\t", true); });
	EXPECT_EQ(brief.substr(0, brief.find('\n') + 1), "\t\tStarSystem { CUSTOM-ONLY\n");
}
