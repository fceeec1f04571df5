/*
 * Runs faction scripts through a real galaxy and checks which factions come out, which of them
 * owns a given system and how a wrong script fails. Script text is written into a scratch folder
 * that belongs to the game data, and a galaxy built on that folder reads it while starting up; the
 * tests then ask its faction database and sectors. A script error ends the process, so the misuse
 * cases run in a child process, which gets its script through an environment variable. The scratch
 * folder is shared by the whole process, so each script needs a folder name of its own.
 */
#include "galaxy/FactionsDatabase.h"

#include "support/GalaxyTestEnv.h"
#include "support/ChildScenario.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {
	// Faction scripts live in folders of a scratch data source added once to the game data.
	TestSupport::TempDir &Scripts()
	{
		// Static because the game data is given the address of the source and goes on using it
		// after this call. The folder is set up first, since the source takes its path, and the
		// initialiser of added runs only once however often this is called, so the source is never
		// appended twice.
		static TestSupport::TempDir dir;
		static bool added = [] {
			static FileSystem::FileSourceFS source(dir.Path());
			FileSystem::gameDataFiles.AppendSource(&source);
			return true;
		}();
		(void)added;
		return dir;
	}

	RefCountedPtr<Galaxy> GalaxyWithFactions(const std::string &folder, const std::string &script)
	{
		GalaxyTest::EnsureEnv();
		Scripts().Write(folder + "/sub/factions.lua", script);
		RefCountedPtr<Galaxy> galaxy(new DensityMapGalaxy(GalaxyTest::MakeGenerator(), "galaxy_dense.bmp", folder,
			"systems", 50000.0f, 25000.0f, 0.0f));
		galaxy->Init();
		return galaxy;
	}

	// Loads the script of KX_FACTION_SCRIPT in a fresh process: a script error ends that process.
	TestSupport::Scenario loadScript("load-faction-script", [] {
		RefCountedPtr<Galaxy> galaxy = GalaxyWithFactions("scenario_factions", getenv("KX_FACTION_SCRIPT"));
		return galaxy->GetFactions()->IsLoaded() ? 0 : 1;
	});
} // namespace

TEST(Factions, ScriptsBuildFactionsWithClaimsAndReach)
{
	TestSupport::LogCapture log;
	RefCountedPtr<Galaxy> galaxy = GalaxyWithFactions("factions_reach", R"(
		-- Home sector (3, 4, 5): influence radius (3200 - 3000) * 0.05 = 10 units, a little more
		-- than one sector, so its box lies in the all-positive octant only.
		Faction:new('Blue Accord')
			:description_short('A trading league')
			:govtype_weight('CORPORATE', 3)
			:govtype_weight('LIBDEM', 0)
			:homeworld(3, 4, 5, 0, 0)
			:foundingDate(3000)
			:expansionRate(0.05)
			:colour(1, 0.5, 0)
			:claim(-7, 2, 2)
			:claim(9, 9, 9, 1)
			:add_to_factions()
		Faction:new('Drifters'):police_name('Wardens'):add_to_factions()
		Faction:new('Never Added'):homeworld(1, 1, 1, 0, 0)
	)");
	FactionsDatabase *db = galaxy->GetFactions();
	EXPECT_TRUE(db->IsLoaded());
	EXPECT_EQ(log.Count("Number of factions added: 2"), 1);
	ASSERT_EQ(db->GetNumFactions(), 2u);

	Faction *blue = db->GetFactionByName("Blue Accord");
	Faction *drifters = db->GetFactionByName("Drifters");
	ASSERT_EQ(blue, db->GetFaction(0));
	ASSERT_EQ(drifters, db->GetFaction(1));
	// A faction counts only once add_to_factions is called, and an unknown name gives the
	// no-faction object, not null.
	EXPECT_EQ(db->GetFactionByName("Never Added"), db->GetNoFaction());
	EXPECT_EQ(blue->idx, 0u);
	EXPECT_EQ(blue->description_short, "A trading league");
	// 3 + 0: a weight of zero is still stored, so two entries remain, in the order of the calls.
	EXPECT_EQ(blue->govtypeWeightsTotal, 3);
	ASSERT_EQ(blue->govtypeWeights.size(), 2u);
	EXPECT_EQ(blue->govtypeWeights[1].first, GOV_LIBDEM);
	// 0.5 × 255 = 127.5 is cut down to 127, not rounded up.
	EXPECT_EQ(blue->colour, Color(255, 127, 0, 255));
	EXPECT_EQ(drifters->police_name, "Wardens");
	EXPECT_TRUE(db->IsHomeSystem(SystemPath(3, 4, 5, 0)));
	EXPECT_FALSE(db->IsHomeSystem(SystemPath(3, 4, 5, 1)));

	struct Case {
		SystemPath sector;
		uint32_t index;
		const char *owner;
		const char *why;
	};
	// Drifters has no homeworld, yet it gets the systems that Blue Accord neither claims nor
	// reaches.
	const Case cases[] = {
		{ SystemPath(3, 4, 5), 1, "Blue Accord", "home sector: distance 0" },
		{ SystemPath(9, 9, 9), 1, "Blue Accord", "claimed system, far beyond the radius" },
		{ SystemPath(9, 9, 9), 0, "Drifters", "unclaimed system of that sector is out of reach" },
		{ SystemPath(-7, 2, 2), 0, "Drifters", "a claim in an octant the faction does not reach is never read" },
	};
	for (const Case &c : cases) {
		RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(c.sector);
		ASSERT_GT(s->m_systems.size(), c.index) << c.why;
		s->m_systems[c.index].AssignFaction();
		EXPECT_EQ(s->m_systems[c.index].faction->name, c.owner) << c.why;
	}
	galaxy->FlushCaches();
}

TEST(Factions, WithoutScriptsOnlyTheNoFactionAnswers)
{
	TestSupport::LogCapture log;
	RefCountedPtr<Galaxy> galaxy = GalaxyWithFactions("factions_none", "-- nothing here\n");
	EXPECT_EQ(log.Count("Number of factions added: 0"), 1);
	RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(SystemPath(3, 4, 5));
	ASSERT_FALSE(s->m_systems.empty());
	s->m_systems[0].AssignFaction();
	EXPECT_EQ(s->m_systems[0].faction, galaxy->GetFactions()->GetNoFaction());
	galaxy->FlushCaches();
}

TEST(Factions, BuilderMisuseFailsWithItsMessage)
{
	struct Case {
		const char *script;
		const char *message;
	};
	// 'NONE' is a known constant that fails the range check, while 'NOSUCH' already fails at the
	// name lookup. The two commodity cases share an unknown name: 5 gets as far as the name, but
	// 101 is stopped by its range, so the probability is checked first.
	const Case cases[] = {
		{ "Faction:new('A'):govtype_weight('NONE', 1)", "government type out of range: Faction{A}:govtype_weight('NONE', 1)" },
		{ "Faction:new('A'):govtype_weight('NOSUCH', 1)", "couldn't find constant with name 'NOSUCH' in namespace 'PolitGovType" },
		{ "Faction:new('A'):govtype_weight('CORPORATE', -2)", "weight must be a positive integer: Faction{A}:govtype_weight('CORPORATE', -2)" },
		{ "Faction:new('A'):illegal_goods_probability('nothing_at_all', 5)", "Faction[A]: Invalid commodity name nothing_at_all passed to IllegalGoodsProbability." },
		{ "Faction:new('A'):illegal_goods_probability('nothing_at_all', 101)", "argument (probability 0-100) out of range: Faction{A}:IllegalGoodsProbability('nothing_at_all', 101)" },
		{ "local f = Faction:new('A'); f:add_to_factions(); f:add_to_factions()", "faction 'A' already added" },
		// A builder whose finaliser has run (the class table holds it, as the methods) builds nothing.
		{ "local f = Faction:new('A'); Faction.__gc(f); f:police_name('Wardens')", "Object is no longer valid" },
	};
	for (const Case &c : cases) {
		TestSupport::ProcessOptions options;
		options.env["KX_FACTION_SCRIPT"] = c.script;
		options.env["KESTRIX_NO_MESSAGEBOX"] = "1";
		const TestSupport::ProcessResult r = TestSupport::RunScenario("load-faction-script", options);
		// The exit code alone proves little, as the scenario also ends with 1 when the factions
		// are merely not loaded; the message shows that the script failed for the expected reason.
		EXPECT_NE(r.exitCode, 0) << c.script;
		EXPECT_NE((r.err + r.out).find(c.message), std::string::npos) << c.script << "\n"
																	  << r.err << r.out;
	}
}

TEST(Factions, TheProjectFactionsLoad)
{
	GalaxyTest::EnsureEnv();
	TestSupport::LogCapture log;
	// Reads the project's own folder. The scratch folders of other tests may be in the game data
	// by now, but under different names, so they add nothing to the count.
	RefCountedPtr<Galaxy> galaxy(new DensityMapGalaxy(GalaxyTest::MakeGenerator(), "galaxy_dense.bmp", "factions",
		"systems", 50000.0f, 25000.0f, 0.0f));
	galaxy->Init();
	EXPECT_EQ(log.Count("Number of factions added: 2"), 1);
	// Every homeworld names a system that exists, so each faction has a place to reach from.
	for (const char *name : { "Solar Compact", "Varn Dominion" }) {
		const Faction *f = galaxy->GetFactions()->GetFactionByName(name);
		ASSERT_NE(f, galaxy->GetFactions()->GetNoFaction()) << name;
		EXPECT_TRUE(f->hasHomePosition) << name;
		EXPECT_TRUE(galaxy->GetFactions()->IsHomeSystem(f->homeworld)) << name;
	}
	galaxy->FlushCaches();
}
