// The custom-systems database: which files galaxy start reads, systems merged by name, factions
// named before they exist, and documents refused for trees too deep or numbers out of range.

#include "support/GalaxyTestEnv.h"
#include "galaxy/CustomSystem.h"
#include "galaxy/CustomSystemsDatabase.h"
#include "galaxy/Faction.h"
#include "galaxy/FactionsDatabase.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {
	// A system document with a star and, optionally, planets below it (each orbiting the one
	// before at 0.5 AU, so a chain of "levels" bodies in all).
	Json System(const std::string &name, int levels = 1, const std::string &star = "STAR_G")
	{
		Json doc = { { "name", name }, { "stars", { star } }, { "sector", { 1, 2, 3 } }, { "pos", { 1.0, 2.0, 3.0 } } };
		if (levels <= 0)
			return doc;
		Json bodies = Json::array();
		bodies.push_back({ { "name", name + " star" }, { "type", star }, { "radius", 1 }, { "mass", 1 }, { "aspectRatio", 1 } });
		for (int i = 1; i < levels; ++i) {
			bodies[i - 1]["children"] = { i };
			bodies.push_back({ { "name", fmt::format("{} {}", name, i) }, { "type", "PLANET_TERRESTRIAL" }, { "radius", 1 },
				{ "mass", 1 }, { "aspectRatio", 1 }, { "semiMajorAxis", 0.5 } });
		}
		doc["bodies"] = std::move(bodies);
		return doc;
	}

	int Depth(const CustomSystemBody *body)
	{
		int depth = 0;
		while (body) {
			++depth;
			body = body->children.empty() ? nullptr : body->children[0].get();
		}
		return depth;
	}

	std::vector<std::string> Names(const CustomSystemsDatabase &db, int x, int y, int z)
	{
		std::vector<std::string> names;
		for (const CustomSystem *cs : db.GetCustomSystemsForSector(x, y, z))
			names.push_back(cs->name + "#" + std::to_string(cs->systemIndex));
		return names;
	}
} // namespace

TEST(CustomSystemsDatabase, TreesDeeperThanTheBoundAreRefusedAndLoadingGoesOn)
{
	GalaxyTest::EnsureEnv();
	CustomSystemsDatabase db(nullptr, "systems");
	struct Case {
		int levels;
		bool accepted;
	};
	// 50000 levels once took the stack of the checks, the generators and the destructors.
	for (const Case &c : { Case { kMaxCustomBodyDepth, true }, Case { kMaxCustomBodyDepth + 1, false }, Case { 50000, false } }) {
		SCOPED_TRACE(c.levels);
		TestSupport::LogCapture log;
		const std::string file = fmt::format("deep{}.json", c.levels);
		const CustomSystem *cs = db.LoadSystemFromJSON(file, System(fmt::format("Deep {}", c.levels), c.levels));
		EXPECT_EQ(cs != nullptr, c.accepted);
		if (cs) {
			EXPECT_EQ(Depth(cs->sBody.get()), c.levels);
		} else {
			EXPECT_EQ(log.Count("Could not load JSON system definition " + file + "!"), 1);
			EXPECT_EQ(log.Count(fmt::format("nested deeper than {} levels", kMaxCustomBodyDepth)), 1);
		}
	}
	// The next file is read as usual.
	EXPECT_TRUE(db.LoadSystemFromJSON("next.json", System("Next", 3)));
	EXPECT_EQ(Names(db, 1, 2, 3), (std::vector<std::string> { "Deep 64#0", "Next#1" }));

	// A tree built by hand as deep as the refused files goes without using the stack per level.
	auto root = std::make_unique<CustomSystemBody>();
	CustomSystemBody *tip = root.get();
	for (int i = 0; i < 200000; ++i) {
		tip->children.push_back(std::make_unique<CustomSystemBody>());
		tip = tip->children.back().get();
	}
	root.reset();
}

TEST(CustomSystemsDatabase, NumbersOutOfTheirRangeAreRefusedNamingTheFile)
{
	GalaxyTest::EnsureEnv();
	CustomSystemsDatabase db(nullptr, "systems");
	struct Case {
		const char *key;
		Json value;
		const char *message; // "" : accepted
	};
	const Case cases[] = {
		{ "pos", { 1e300, 1, 1 }, "\"pos\" x is outside the sector" },
		{ "pos", { 1, -0.5, 1 }, "\"pos\" y is outside the sector" },
		{ "pos", { 1, 1, 8.5 }, "\"pos\" z is outside the sector" },
		{ "pos", { 0, 8, 0.0 }, "" },
		{ "sector", { 1099511627776, 0, 0 }, "\"sector\" x is out of range" },
		{ "sector", { 0, -2147483649LL, 0 }, "\"sector\" y is out of range" },
		{ "sector", { 0, 0, 4294967296.0 }, "\"sector\" z is out of range" },
		{ "sector", { 0, 0, 1.5 }, "\"sector\" z is not an integer" },
		{ "sector", { -2147483648LL, 2147483647, 0 }, "" },
		{ "index", -1, "\"index\" is out of range" },
		{ "index", 4294967296LL, "\"index\" is out of range" },
		{ "index", 4294967295LL, "" },
		{ "seed", 4294967296LL, "\"seed\" is out of range" },
		{ "seed", "7", "\"seed\" is not a number" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.key + std::string(" ") + c.value.dump());
		Json doc = System("Ranged");
		doc[c.key] = c.value;
		TestSupport::LogCapture log;
		std::unique_ptr<CustomSystem> cs = db.ReadSystemFromJSON("ranged.json", doc);
		if (*c.message) {
			EXPECT_FALSE(cs);
			EXPECT_EQ(log.Count("Could not load JSON system definition ranged.json!"), 1);
			EXPECT_EQ(log.Count(c.message), 1);
		} else {
			ASSERT_TRUE(cs);
			EXPECT_EQ(log.lines.size(), 0u);
		}
	}
}

TEST(CustomSystemsDatabase, SystemsOfOneNameMergeAndABodilessOneIsDropped)
{
	GalaxyTest::EnsureEnv();
	CustomSystemsDatabase db(nullptr, "systems");
	ASSERT_TRUE(db.LoadSystemFromJSON("a.json", System("A", 1, "STAR_G")));
	ASSERT_TRUE(db.LoadSystemFromJSON("b.json", System("B")));
	Json overriding = System("O");
	overriding["overrideRandom"] = true;
	overriding["index"] = 5;
	ASSERT_TRUE(db.LoadSystemFromJSON("o.json", overriding));
	ASSERT_TRUE(db.LoadSystemFromJSON("c.json", System("C")));
	EXPECT_EQ(Names(db, 1, 2, 3), (std::vector<std::string> { "A#0", "B#1", "O#5", "C#3" }));

	// A later A with bodies takes A's place and index.
	const CustomSystem *second = db.LoadSystemFromJSON("a2.json", System("A", 2, "STAR_K"));
	ASSERT_TRUE(second);
	EXPECT_EQ(Names(db, 1, 2, 3), (std::vector<std::string> { "A#0", "B#1", "O#5", "C#3" }));
	EXPECT_EQ(db.GetCustomSystemsForSector(1, 2, 3)[0], second);
	EXPECT_EQ(second->primaryType[0], SystemBodyType::TYPE_STAR_K);

	// A body-less B is dropped; the B with bodies stays as it was.
	const CustomSystem *b = db.GetCustomSystemsForSector(1, 2, 3)[1];
	EXPECT_FALSE(db.LoadSystemFromJSON("b2.json", System("B", 0)));
	EXPECT_EQ(db.GetCustomSystemsForSector(1, 2, 3)[1], b);
	ASSERT_TRUE(b->sBody);
	EXPECT_EQ(b->sBody->bodyData.name, "B star");

	// The same name in another sector is another system.
	Json elsewhere = System("A");
	elsewhere["sector"] = { 1, 2, 4 };
	EXPECT_TRUE(db.LoadSystemFromJSON("a3.json", elsewhere));
	EXPECT_EQ(Names(db, 1, 2, 4), (std::vector<std::string> { "A#0" }));
	EXPECT_EQ(db.GetCustomSystemsForSector(1, 2, 3).size(), 4u);
}

TEST(CustomSystemsDatabase, AFactionNamedBeforeItIsLoadedIsGivenWhenItArrives)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy(false);
	ASSERT_FALSE(galaxy->GetFactions()->IsLoaded());
	CustomSystemsDatabase db(galaxy.Get(), "systems");
	Json doc = System("Loyal");
	doc["faction"] = "Latecomers";
	const CustomSystem *first = db.LoadSystemFromJSON("loyal.json", doc);
	ASSERT_TRUE(first);
	EXPECT_EQ(first->faction, nullptr);
	// Replaced before the faction comes: only the record in the database waits for it.
	const CustomSystem *loyal = db.LoadSystemFromJSON("loyal2.json", doc);
	ASSERT_TRUE(loyal);
	Json bare = System("Loyal", 0);
	bare["faction"] = "Latecomers";
	EXPECT_FALSE(db.LoadSystemFromJSON("loyal3.json", bare));

	auto faction = std::make_unique<Faction>();
	faction->name = "Latecomers";
	Faction *added = faction.get();
	galaxy->GetFactions()->AddFaction(std::move(faction));
	EXPECT_EQ(loyal->faction, added);
}

TEST(CustomSystemsDatabase, GalaxyStartReadsTheNamedFoldersOnly)
{
	GalaxyTest::EnsureEnv();
	TestSupport::TempDir dir;
	const std::string folder = "systems-of-the-folder-test";
	auto put = [&](const std::string &path, const Json &doc) { dir.Write(folder + "/" + path, doc.dump()); };
	Json oneSector = System("Top");
	put("top.json", oneSector);
	put("UPPER.JSON", System("Upper"));
	put("backup.json.bak", System("Backup"));
	put("script.js", System("Script"));
	put("other/nested.json", System("Nested"));
	put("factions/deep/same.json", System("Same", 1, "STAR_G"));
	put("factions/f.json", System("Faction"));
	put("custom/same.json", System("Same", 1, "STAR_M"));
	put("custom/deeper/c.json", System("Custom"));
	put("partial/list.json", Json::array({ System("P1"), 7, System("P2") }));
	put("partial/map.json", Json::object({ { "x", System("P3") }, { "y", nullptr } }));
	// A single object in "partial" is a map of systems: its members are not systems, so nothing.
	put("partial/one.json", System("P4"));

	FileSystem::FileSourceFS source(dir.Path());
	FileSystem::gameDataFiles.PrependSource(&source);
	CustomSystemsDatabase db(nullptr, folder);
	db.Load();
	FileSystem::gameDataFiles.RemoveSource(&source);

	std::vector<std::string> names;
	for (const CustomSystem *cs : db.GetCustomSystemsForSector(1, 2, 3))
		names.push_back(cs->name);
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, (std::vector<std::string> { "Custom", "Faction", "P1", "P2", "P3", "Same", "Top", "Upper" }));
	for (const CustomSystem *cs : db.GetCustomSystemsForSector(1, 2, 3))
		if (cs->name == "Same") {
			EXPECT_EQ(cs->primaryType[0], SystemBodyType::TYPE_STAR_M) << "the file in custom wins";
		}
}

TEST(CustomSystemsDatabase, AnIndependentSystemIsWrittenWithoutAFaction)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	RefCountedPtr<StarSystem> system = galaxy->GetStarSystemCache()->GetCached(SystemPath(5, 5, 0, 0));
	ASSERT_TRUE(system);
	ASSERT_TRUE(system->GetFaction());
	ASSERT_TRUE(system->GetFaction()->IsNoFaction()) << "the test galaxy has no factions";
	Json obj = Json::object();
	system->ExportToJson(obj);
	EXPECT_FALSE(obj.contains("faction")) << obj["faction"];
	EXPECT_EQ(obj["name"], system->GetName());

	// A faction of the database is written by name.
	auto faction = std::make_unique<Faction>();
	faction->name = "Owners";
	Faction *owners = faction.get();
	galaxy->GetFactions()->AddFaction(std::move(faction));
	EXPECT_FALSE(owners->IsNoFaction());
	EXPECT_TRUE(galaxy->GetFactions()->GetNoFaction()->IsNoFaction());
}

TEST(CustomSystemsDatabase, AnOrbitalStationAtItsParentsCentreIsRefused)
{
	GalaxyTest::EnsureEnv();
	CustomSystemsDatabase db(nullptr, "systems");
	auto doc = [](double stationMetres) {
		Json d = System("Station");
		d["bodies"][0]["children"] = { 1 };
		d["bodies"].push_back({ { "name", "Home" }, { "type", "PLANET_TERRESTRIAL" }, { "radius", 1 }, { "mass", 1 },
			{ "aspectRatio", 1 }, { "semiMajorAxis", 1 }, { "averageTemp", 288 }, { "children", { 2 } } });
		d["bodies"].push_back({ { "name", "Dock" }, { "type", "STARPORT_ORBITAL" }, { "aspectRatio", 1 },
			{ "semiMajorAxis", stationMetres / SystemBody::kAu } });
		return d;
	};
	// The limit is the parent's atmosphere (about 1.013 of an Earth radius) plus 500 km in Earth
	// radii, about 1.09, taken against the orbit in metres: only a station at the centre fails.
	struct Case {
		double metres;
		bool accepted;
	};
	// (A semi-major axis is a 32.32 fixed-point value in AU: about 35 m is its smallest step.)
	for (const Case &c : { Case { 0.0, false }, Case { 10.0, false }, Case { 100.0, true }, Case { 42164000.0, true } }) {
		SCOPED_TRACE(c.metres);
		TestSupport::LogCapture log;
		std::unique_ptr<CustomSystem> cs = db.ReadSystemFromJSON("station.json", doc(c.metres));
		EXPECT_EQ(cs != nullptr, c.accepted);
		if (!c.accepted) {
			EXPECT_EQ(log.Count("Dock's orbit is too close to its parent (0.00/1.09)"), 1);
		}
	}
}
