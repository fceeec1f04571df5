// The economy tables: the project's data, the saved name tables and bad data files.

#include "support/GalaxyTestEnv.h"
#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSourceUnion.h"
#include "galaxy/Economy.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {
	// Economy keeps its tables behind static calls, so what one test loads outlives that test.
	// TearDown puts empty tables in their place, so no test here can pass on data left by the one
	// before it.
	class EconomyData : public ::testing::Test {
	protected:
		void SetUp() override { GalaxyTest::EnsureEnv(); }
		void TearDown() override { Economy::SetTables({}, {}); }

		// Loads from a folder holding only the given files.
		bool LoadFrom(const std::vector<std::pair<std::string, std::string>> &files)
		{
			for (const auto &[path, text] : files)
				m_dir.Write(path, text);
			// The union is given the address of this source, so the source is declared first and
			// destroyed last. Both end with this call, so the tables must not depend on them
			// afterwards.
			FileSystem::FileSourceFS source(m_dir.Path());
			FileSystem::FileSourceUnion u;
			u.AppendSource(&source);
			return Economy::Init(u);
		}

		TestSupport::TempDir m_dir;
	};

	const char *ECONOMIES = R"({
		"farm": { "description": { "small": "A", "medium": "B", "large": "C", "huge": "D" },
			"affinity": { "agricultural": 1, "industrial": 0, "metallicity": 0 },
			"generation": { "agricultural": 1, "industrial": 0, "metallicity": 0, "population": 0.5, "random": 0 } }
	})";
} // namespace

TEST_F(EconomyData, ProjectDataLoadsWithItsLogLine)
{
	TestSupport::LogCapture log;
	ASSERT_TRUE(Economy::Init());
	EXPECT_EQ(log.Count("Loaded economy info: 3 economies, 27 commodities (5 consumable)"), 1);
	EXPECT_EQ(log.Count("invalid"), 0);

	const Economy::CommodityInfo &grain = Economy::GetCommodityById(Economy::GetCommodityIdByName("grain"));
	EXPECT_EQ(grain.name, "grain");
	EXPECT_EQ(grain.l10nKey, "GRAIN");
	EXPECT_EQ(grain.producer, Economy::GetEconomyIdByName("agriculture"));
	EXPECT_EQ(grain.inputs[0].first, Economy::GetCommodityIdByName("fertilizer"));
	EXPECT_EQ(grain.inputs[0].second, fixed(1, 2));
	EXPECT_EQ(grain.inputs[1].second, fixed::FromInt(1)); // a plain name is one unit
	EXPECT_EQ(Economy::GetCommodityById(Economy::GetCommodityIdByName("liquor")).defaultLegality, fixed(1, 2));
	EXPECT_EQ(Economy::GetCommodityById(Economy::GetCommodityIdByName("water")).inputs[0].first, 0u);

	// Ids follow the listing: every id names its own record and unknown ids the null ones.
	for (const Economy::CommodityInfo &c : Economy::GetCommodities())
		EXPECT_EQ(Economy::GetCommodityById(c.id).name, c.name);
	// Ids start at 1, so the 27 commodities take 1 to 27: 0 and 28 lie just outside on either
	// side, and both give the null record, not a failure. The three economies end at 3 in the same
	// way, which makes 4 unknown.
	EXPECT_EQ(Economy::GetCommodityById(0).name, "NULL_COMMODITY");
	EXPECT_EQ(Economy::GetCommodityById(28).name, "NULL_COMMODITY");
	EXPECT_EQ(Economy::GetEconomyById(4).id, 0u);
	EXPECT_EQ(Economy::GetEconomyById(3).name, "mining");

	const auto &cons = Economy::GetConsumables();
	const Economy::ConsumableInfo &water = cons.at(Economy::GetCommodityIdByName("water"));
	EXPECT_EQ(water.randomMin, 3);
	EXPECT_EQ(water.randomMax, 10);
	EXPECT_EQ(cons.at(Economy::GetCommodityIdByName("medicines")).locallyProducedMin, fixed::FromInt(1));

	Json saved = Json::object();
	Economy::SaveToJson(saved);
	EXPECT_EQ(saved["economyData"]["economy"], Json({ { "agriculture", 1 }, { "industry", 2 }, { "mining", 3 } }));
	EXPECT_EQ(saved["economyData"]["commodity"].size(), 27u);
	EXPECT_EQ(saved["economyData"]["commodity"]["grain"], Economy::GetCommodityIdByName("grain"));
}

TEST_F(EconomyData, SmallDataSetsAndTheirWarnings)
{
	TestSupport::LogCapture log;
	// The load succeeds although three names lead nowhere: input x, producer nowhere and
	// consumable ghost. Each costs one warning; b is kept with id 0 in place of its two unknown
	// names, while ghost is dropped.
	ASSERT_TRUE(LoadFrom({ { "economy/economies.json", ECONOMIES },
		{ "economy/commodities/a.json",
			R"({ "commodities": { "b": { "l10n_key": "B", "inputs": ["x", "a", "b"], "producer": "nowhere", "price": 2 },
			                       "a": { "l10n_key": "A", "inputs": [], "producer": "farm", "price": 1,
			                              "default_legality": [1, 4] } } })" },
		{ "economy/consumables.json", R"({ "consumables": { "ghost": { "random": [1, 2] }, "a": { "random": [1, 2] } } })" } }));
	ASSERT_EQ(Economy::GetCommodities().size(), 2u);
	EXPECT_EQ(Economy::GetCommodityIdByName("a"), 1u); // key order, not file order
	const Economy::CommodityInfo &b = Economy::GetCommodityById(2);
	// The unknown x still takes the first slot, with id 0, so a lands in the second and the third
	// input, b, finds no room.
	EXPECT_EQ(b.inputs[0].first, 0u);
	EXPECT_EQ(b.inputs[1].first, 1u); // only the first two inputs count
	EXPECT_EQ(b.producer, 0u);
	EXPECT_EQ(Economy::GetCommodityById(1).defaultLegality, fixed(1, 4));
	EXPECT_EQ(log.Count("Commodity b has invalid input commodity x (id 0)"), 1);
	EXPECT_EQ(log.Count("Commodity b has invalid producing economy nowhere"), 1);
	EXPECT_EQ(log.Count("Commodity ghost does not exist (referenced by consumables file)"), 1);
	EXPECT_EQ(Economy::GetConsumables().size(), 1u);

	// Without commodity files or consumables there is nothing to trade, and that is not an error.
	TestSupport::TempDir empty;
	// A separate folder is needed because m_dir already holds the commodity and consumable files
	// written above. The two commodities loaded from them must be gone after the second Init,
	// which shows that a load replaces the tables and does not add to them.
	empty.Write("economy/economies.json", ECONOMIES);
	FileSystem::FileSourceFS source(empty.Path());
	FileSystem::FileSourceUnion u;
	u.AppendSource(&source);
	EXPECT_TRUE(Economy::Init(u));
	EXPECT_TRUE(Economy::GetCommodities().empty());
	EXPECT_EQ(log.Count("Could not load consumable commodities list from file economy/consumables.json"), 1);
}

TEST_F(EconomyData, BadDataIsAnErrorNamingTheFileAndItem)
{
	struct Case {
		// Null leaves the file out of the folder altogether, which differs from a file without
		// entries.
		const char *economies;
		const char *commodities;
		const char *consumables;
		bool loads; // a bad entry costs only itself; a bad file, the whole table
		// Matched as part of a log line: some of these start in the middle of the text, and those
		// ending in a colon and a space leave the detail that follows open.
		const char *message;
	};
	// Commodity a must exist here, or the consumable entry for it would name an unknown commodity
	// and bring a different message.
	const char *kGoodA = R"({ "commodities": { "a": { "l10n_key": "A", "inputs": [], "producer": "farm", "price": 1 } } })";
	// Cases 0 and 1 break a whole file, with economies.json missing and a commodity file without
	// its top key, so Init returns false. Cases 2 to 6 break one entry each and Init still returns
	// true: an empty description, no price, a denominator of 0, a range whose minimum 5 exceeds
	// its maximum 1, and a range that is not an array.
	const Case cases[] = {
		{ nullptr, "{}", "{}", false, "Error loading commodity data: Error loading economy/economies.json" },
		{ ECONOMIES, R"({ "things": {} })", "{}", false, "economy/commodities/c.json has no \"commodities\"" },
		{ R"({ "farm": { "description": {} } })", R"({ "commodities": {} })", "{}", true, "Error loading economy/economies.json: economy farm skipped: " },
		{ ECONOMIES, R"({ "commodities": { "a": { "l10n_key": "A", "inputs": [], "producer": "farm" } } })", "{}", true,
			"Error loading economy/commodities/c.json: commodity a skipped: " },
		{ ECONOMIES,
			R"({ "commodities": { "a": { "l10n_key": "A", "inputs": [], "producer": "farm", "price": 1,
			     "default_legality": [1, 0] } } })",
			"{}", true, "commodity a skipped: [json.exception.out_of_range.406] \"default_legality\" has a zero denominator" },
		{ ECONOMIES, kGoodA, R"({ "consumables": { "a": { "random": [5, 1] } } })", true,
			"consumable a skipped: \"random\" must be [min, max]" },
		{ ECONOMIES, kGoodA, R"({ "consumables": { "a": { "random": "often" } } })", true,
			"Error loading economy/consumables.json: consumable a skipped: " },
	};
	int i = 0;
	for (const Case &c : cases) {
		TestSupport::TempDir dir;
		if (c.economies)
			dir.Write("economy/economies.json", c.economies);
		dir.Write("economy/commodities/c.json", c.commodities);
		dir.Write("economy/consumables.json", c.consumables);
		FileSystem::FileSourceFS source(dir.Path());
		FileSystem::FileSourceUnion u;
		u.AppendSource(&source);
		TestSupport::LogCapture log;
		EXPECT_EQ(Economy::Init(u), c.loads) << i;
		EXPECT_EQ(log.Count(c.message), 1) << "case " << i << ": " << c.message;
		++i;
	}
}

TEST_F(EconomyData, OneBadOverlayEntryIsSkippedAndTheRestKept)
{
	// A mod's overlay breaks one economy and one commodity; everything else stays.
	const char *economies = R"({
		"farm": { "description": { "small": "A", "medium": "B", "large": "C", "huge": "D" },
			"affinity": { "agricultural": 1, "industrial": 0, "metallicity": 0 },
			"generation": { "agricultural": 1, "industrial": 0, "metallicity": 0, "population": 0.5, "random": 0 } },
		"mine": { "description": { "small": "E", "medium": "F", "large": "G", "huge": "H" },
			"affinity": { "agricultural": 0, "industrial": 0, "metallicity": 1 },
			"generation": { "agricultural": 0, "industrial": 0, "metallicity": 1, "population": 0.5, "random": 0 } }
	})";
	TestSupport::TempDir modDir;
	// Each patch sets one value by its path inside the file of the same name. A string goes where
	// a number belongs, so mine and b fail when read, not the files as a whole.
	modDir.Write("economy/economies.json.patch", R"({ "$/mine/affinity/metallicity": "lots" })");
	modDir.Write("economy/commodities/c.json.patch", R"({ "$/commodities/b/price": "cheap" })");
	m_dir.Write("economy/economies.json", economies);
	m_dir.Write("economy/commodities/c.json", R"({ "commodities": {
		"a": { "l10n_key": "A", "inputs": [], "producer": "farm", "price": 1 },
		"b": { "l10n_key": "B", "inputs": ["a"], "producer": "mine", "price": 2 },
		"c": { "l10n_key": "C", "inputs": ["a"], "producer": "farm", "price": 3 } } })");
	m_dir.Write("economy/consumables.json", R"({ "consumables": {} })");
	FileSystem::FileSourceFS mod(modDir.Path()), data(m_dir.Path());
	FileSystem::FileSourceUnion u;
	u.AppendSource(&mod);
	u.AppendSource(&data);
	TestSupport::LogCapture log;
	ASSERT_TRUE(Economy::Init(u));
	EXPECT_EQ(Economy::GetEconomies().size(), 1u);
	EXPECT_EQ(Economy::GetEconomyIdByName("farm"), 1u);
	EXPECT_EQ(Economy::GetEconomyIdByName("mine"), 0u);
	ASSERT_EQ(Economy::GetCommodities().size(), 2u);
	// c follows the broken b in the file, so its presence shows that loading goes on after a
	// skipped entry.
	EXPECT_EQ(Economy::GetCommodityById(Economy::GetCommodityIdByName("c")).price, 3.0f);
	EXPECT_EQ(Economy::GetCommodityIdByName("b"), 0u);
	// The message names both the base file and the patch that set the bad value; the patch path is
	// built from modDir because the folder is only known at run time.
	EXPECT_EQ(log.Count("Error loading economy/economies.json: economy mine skipped (set by the patch " + modDir.Path() +
				  "/economy/economies.json.patch): "),
		1);
	EXPECT_EQ(log.Count("Error loading economy/commodities/c.json: commodity b skipped (set by the patch " + modDir.Path() +
				  "/economy/commodities/c.json.patch): "),
		1);
}
