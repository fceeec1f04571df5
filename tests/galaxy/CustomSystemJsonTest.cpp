// Custom systems in JSON: the project's sample, exports that read back to the same tree, and
// malformed documents that fail with a message naming the file and the fault.

#include "support/GalaxyTestEnv.h"
#include "core/Random.h"
#include "galaxy/CustomSystem.h"
#include "galaxy/Economy.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystemGenerator.h"
#include "support/LogCapture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {
	using BT = SystemBodyType;

	// The body tree as text, depth first from the root: every generated field by raw value.
	void Walk(const SystemBody *b, const std::string &indent, std::string &out)
	{
		// Fixed-point fields are printed as raw integers, so two equal texts mean bit-equal values
		// with no rounding hidden by decimals. The ring colour is printed as 0 when the outer
		// radius is zero, because a body without rings has no colour worth comparing. Otherwise
		// red goes in the top byte and alpha in the lowest: red 0x12 with alpha 0xd7 prints as
		// 120000d7.
		out += fmt::format("{}{} {} {} r={} ar={} m={} a={} e={} T={} atm={} ox={} liq={} life={} pop={} rings={},{} "
						   "c={:08x} port={}\n",
			indent, b->name, int(b->type), b->seed, b->radius.v, b->aspectRatio.v, b->mass.v, b->semiMajorAxis.v,
			b->eccentricity.v, b->averageTemp, b->atmosDensity.v, b->atmosOxidizing.v, b->volatileLiquid.v, b->life.v,
			b->population.v, b->ringsMinRadius.v, b->ringsMaxRadius.v,
			b->ringsMaxRadius != fixed() ? uint32_t(b->ringsBaseColor.r) << 24 | uint32_t(b->ringsBaseColor.a) : 0u,
			b->spaceStationType);
		// One more space for each level puts the nesting into the text, so the same bodies under
		// other parents do not compare equal.
		for (const SystemBody *c : b->GetChildren())
			Walk(c, indent + " ", out);
	}

	// A system without a root body gives an empty string.
	std::string Tree(const StarSystem &sys)
	{
		std::string out;
		if (sys.GetRootBody())
			Walk(sys.GetRootBody(), "", out);
		return out;
	}

	// Throws on malformed text, so a mistake in a test's own document fails that test at once.
	Json Doc(const char *text) { return Json::parse(text); }
} // namespace

TEST(CustomSystemJson, ProjectSampleLoadsToItsBodies)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	const auto &list = galaxy->GetCustomSystems()->GetCustomSystemsForSector(-17, 23, 2);
	// Stops the test here if the sector is empty, since the lines below index the first entry.
	ASSERT_EQ(list.size(), 1u);
	EXPECT_EQ(list[0]->name, "Harbour");
	EXPECT_EQ(list[0]->govType, GOV_CORPORATE);

	// The path takes its system index from the list entry, so the generator is asked for exactly
	// the custom system found above.
	RefCountedPtr<StarSystem> sys =
		galaxy->GetGenerator()->GenerateStarSystem(galaxy.Get(), SystemPath(-17, 23, 2, list[0]->systemIndex), nullptr);
	ASSERT_TRUE(sys);
	EXPECT_EQ(sys->GetName(), "Harbour");
	EXPECT_TRUE(sys->HasCustomBodies());
	ASSERT_EQ(sys->GetNumBodies(), 4u);
	const char *names[] = { "Harbour", "Quay", "Quay Station", "Breakwater" }; // depth first
	for (size_t i = 0; i < 4; ++i)
		EXPECT_EQ(sys->GetBodies()[i]->name, names[i]);
	// Index 3 is Breakwater, the last body in depth-first order.
	EXPECT_EQ(sys->GetBodies()[3]->ringsMaxRadius, fixed(18, 10) - fixed::FromRaw(0)); // read as given
	EXPECT_EQ(sys->GetBodies()[3]->ringsBaseColor.a, 215);
	ASSERT_EQ(sys->GetSpaceStations().size(), 1u);
	EXPECT_EQ(sys->GetSpaceStations()[0]->GetParent()->name, "Quay");
	EXPECT_EQ(sys->GetStars().size(), 1u);
	EXPECT_EQ(sys->GetSysPolit(), GOV_CORPORATE);
	EXPECT_EQ(sys->GetShortDescription(), "A quiet trading post on the rim of the map.");
}

// A generated system written out and read back as a custom system has the same body tree.
TEST(CustomSystemJson, ExportsReadBackToEqualTrees)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	int compared = 0;
	// Takes four neighbouring sectors, x from 6 to 9, and compares every system in them.
	for (int32_t x = 6; x < 10; ++x) {
		RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetCached(SystemPath(x, 1, 0));
		for (const Sector::System &rec : sector->m_systems) {
			RefCountedPtr<StarSystem> sys = galaxy->GetGenerator()->GenerateStarSystem(galaxy.Get(), rec.GetPath(), nullptr);
			Json doc = Json::object();
			sys->ExportToJson(doc);
			// Through text, as a file would be.
			const Json reread = Json::parse(doc.dump());
			std::unique_ptr<CustomSystem> cs = galaxy->GetCustomSystems()->ReadSystemFromJSON("export.json", reread);
			ASSERT_TRUE(cs) << rec.GetPath().ToString();
			// An export must be read back as a complete description, keeping the index and the
			// seed of the system it came from.
			EXPECT_TRUE(cs->overrideRandom);
			EXPECT_EQ(cs->systemIndex, rec.idx);
			EXPECT_EQ(cs->seed, sys->GetSeed());
			// The copy starts as an empty system at the same path, and its random sources are not
			// seeded from the original, so an equal tree has to come from the document.
			StarSystem::GeneratorAPI copy(rec.GetPath(), galaxy, nullptr, Random::Process());
			Random rng;
			ASSERT_TRUE(StarSystemCustomGenerator::ApplyToSystem(rng, copy, cs.get()));
			EXPECT_EQ(Tree(copy), Tree(*sys)) << rec.GetPath().ToString();
			EXPECT_EQ(copy.GetStars().size(), sys->GetStars().size());
			++compared;
		}
	}
	// Without this the test would pass when the sectors hold no systems at all.
	EXPECT_GT(compared, 5);
}

TEST(CustomSystemJson, ValueFormsAndWarnings)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	CustomSystemsDatabase *db = galaxy->GetCustomSystems();
	TestSupport::LogCapture log;
	// The document is faulty in ways that only warn: six stars where four fit, child indices 5 and
	// -1 in a list of one body, and a root index past the end.
	const Json base = Doc(R"({ "name": "Six", "stars": ["STAR_G", "STAR_K", "STAR_M", "STAR_M", "STAR_M", "STAR_M"],
		"sector": [1, 2, 3], "pos": [1, 1, 1], "lawlessness": 2,
		"bodies": [ { "name": "Sun", "type": "STAR_G", "aspectRatio": 1, "radius": 1, "mass": 1, "children": [5, -1] } ],
		"root": 7 })");
	std::unique_ptr<CustomSystem> cs = db->ReadSystemFromJSON("six.json", base);
	ASSERT_TRUE(cs);
	// Stars beyond the fourth are dropped and the system still loads.
	EXPECT_EQ(cs->numStars, 4);
	EXPECT_EQ(cs->lawlessness, fixed::FromInt(2));
	// A lawlessness given in the file turns off the random one.
	EXPECT_FALSE(cs->wantRandLawlessness);
	// The counts are taken right after the first read, before later reads of the same document can
	// add warnings of their own.
	EXPECT_EQ(log.Count("Custom system Six (six.json) defines 6 stars of 4 max!"), 1);
	EXPECT_EQ(log.Count("has out-of-range child index"), 2);
	EXPECT_EQ(log.Count("System Six has invalid root index 7 (out-of-range with 1 bodies), using index 0"), 1);
	ASSERT_TRUE(cs->sBody);
	// Both bad links are left out instead of being stored, so the root ends up with no children.
	EXPECT_TRUE(cs->sBody->children.empty());

	// The seed comes from the name and the sector when the file gives none; 0 is a given seed.
	Json other = base;
	std::unique_ptr<CustomSystem> again = db->ReadSystemFromJSON("six.json", other);
	EXPECT_EQ(again->seed, cs->seed);
	// Changing a single sector coordinate is enough to change the derived seed.
	other["sector"] = { 1, 2, 4 };
	EXPECT_NE(db->ReadSystemFromJSON("six.json", other)->seed, cs->seed);
	other["seed"] = 0;
	EXPECT_EQ(db->ReadSystemFromJSON("six.json", other)->seed, 0u);
	other["lawlessness"] = 0.25;
	EXPECT_EQ(db->ReadSystemFromJSON("six.json", other)->lawlessness, fixed(1, 4));
	// The exact form of a fixed: whole part, slash, then the fraction in units of 1/2^32. Here
	// 1073741824 / 4294967296 is 1/4, the same as the 0.25 above.
	other["lawlessness"] = "f0/1073741824";
	EXPECT_EQ(db->ReadSystemFromJSON("six.json", other)->lawlessness, fixed(1, 4));

	// A body written without rings has none when read back, whatever its inner radius.
	SystemBodyData d;
	// Only the inner radius is set; the outer one, which decides whether there are rings, keeps
	// its default.
	d.ringsMinRadius = fixed::FromInt(1);
	Json body = Json::object();
	d.SaveToJson(body);
	EXPECT_EQ(body["hasRings"], false);
	EXPECT_FALSE(body.contains("ringsMinRadius"));
	const std::string text = body.dump(); // keys are written in alphabetical order
	// Position 1 is directly after the opening brace, so this key must be the first one written.
	EXPECT_EQ(text.find("\"agricultural\""), 1u);
	EXPECT_LT(text.find("\"aspectRatio\""), text.find("\"seed\""));
}

TEST(CustomSystemJson, MalformedDocumentsFailWithTheirMessage)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	CustomSystemsDatabase *db = galaxy->GetCustomSystems();
	// The head has no braces, and the two bodies below are left unclosed, so that each case can
	// append its own keys before closing them. Where a case repeats a key, such as aspectRatio or
	// semiMajorAxis, the parser keeps the last value, so the appended one replaces the good one.
	const std::string head = R"("name": "Bad", "stars": ["STAR_G"], "sector": [1, 2, 3], "pos": [1, 1, 1])";
	const std::string sun = R"({ "name": "Sun", "type": "STAR_G", "aspectRatio": 1, "radius": 1, "mass": 1)";
	const std::string rock = R"({ "name": "Rock", "type": "PLANET_TERRESTRIAL", "aspectRatio": 1, "radius": 1, "mass": 1, "semiMajorAxis": 1)";
	struct Case {
		std::string doc;
		const char *message;
	};
	// Children are indices into the bodies list. With [1, 1] the root names Rock twice; [1] and
	// [0] make two bodies each other's child; [0] makes the root its own child. With [1, 2] and
	// [2], body 2 has two parents.
	const Case cases[] = {
		{ "[1, 2]", "the document is not an object" },
		{ R"({ "stars": ["STAR_G"], "sector": [1, 2, 3], "pos": [1, 1, 1] })", "missing \"name\"" },
		{ R"({ "name": "Bad", "stars": ["STAR_G"], "pos": [1, 1, 1] })", "missing \"sector\"" },
		{ R"({ "name": "Bad", "stars": ["STAR_G"], "sector": [1, 2], "pos": [1, 1, 1] })", "must hold three numbers" },
		{ R"({ "name": "Bad", "stars": ["STAR_X"], "sector": [1, 2, 3], "pos": [1, 1, 1] })", "unknown star type \"STAR_X\"" },
		{ "{" + head + R"(, "govType": "KINGDOM" })", "unknown government \"KINGDOM\"" },
		{ "{" + head + R"(, "lawlessness": "0.25" })", "cannot pickle string to fixed point number" },
		{ "{" + head + R"(, "bodies": [] })", "\"bodies\" must be a list of at least one body" },
		{ "{" + head + R"(, "bodies": [ { "name": "Odd", "type": "PLANET_SQUARE" } ] })", "body \"Odd\" has the unknown type" },
		{ "{" + head + ", \"bodies\": [ " + sun + R"(, "aspectRatio": 0 } ] })", "body \"Sun\" has an aspect ratio of 0" },
		// Links that do not form a tree.
		{ "{" + head + ", \"bodies\": [ " + sun + R"(, "children": [1, 1] }, )" + rock + " } ] }", "body \"Rock\" is linked as a child twice" },
		{ "{" + head + ", \"bodies\": [ " + sun + R"(, "children": [1] }, )" + rock + R"(, "children": [0] } ] })", "body \"Sun\" is linked" },
		{ "{" + head + ", \"bodies\": [ " + sun + R"(, "children": [0] } ] })", "body \"Sun\" is linked" },
		{ "{" + head + ", \"bodies\": [ " + sun + R"(, "children": [1, 2] }, )" + rock + R"(, "children": [2] }, )" + rock + " } ] }", "is linked as a child twice" },
		// Height maps stay below their folder.
		{ "{" + head + ", \"bodies\": [ " + sun + R"(, "heightMapFilename": "../../etc/passwd" } ] })", "body \"Sun\" has a height map outside" },
		{ "{" + head + ", \"bodies\": [ " + sun + R"(, "heightMapFilename": "/tmp/map.png" } ] })", "has a height map outside" },
		{ "{" + head + ", \"bodies\": [ " + sun + R"(, "heightMapFilename": "maps/..\\..\\x" } ] })", "has a height map outside" },
		// A planet inside its star.
		{ "{" + head + ", \"bodies\": [ " + sun + R"(, "children": [1] }, )" + rock + R"(, "semiMajorAxis": 0.001 } ] })", "Rock's orbit is too close to its parent" },
	};
	for (const Case &c : cases) {
		// A fresh capture for each case, so the counts cannot include messages from the document
		// before.
		TestSupport::LogCapture log;
		EXPECT_FALSE(db->LoadSystemFromJSON("bad.json", Json::parse(c.doc))) << c.doc;
		EXPECT_EQ(log.Count("Could not load JSON system definition bad.json!"), 1) << c.doc;
		// The message must appear exactly once, which also shows that loading stopped for the
		// intended reason.
		EXPECT_EQ(log.Count(c.message), 1) << c.message;
	}
	// A refused document leaves nothing behind in the database, although nearly all of the cases
	// name this sector.
	EXPECT_TRUE(db->GetCustomSystemsForSector(1, 2, 3).empty());

	// A folder name that merely begins with two dots is not a step up, so the height map check
	// must accept it.
	const std::string good = "{" + head + ", \"bodies\": [ " + sun + R"(, "heightMapFilename": "moons/..x/map.png" } ] })";
	const CustomSystem *cs = db->LoadSystemFromJSON("good.json", Json::parse(good));
	ASSERT_TRUE(cs);
	EXPECT_EQ(cs->sBody->bodyData.heightMapFilename, "moons/..x/map.png");
	// Loading also registers the system under its sector, unlike ReadSystemFromJSON, which hands
	// the result to the caller.
	EXPECT_EQ(db->GetCustomSystemsForSector(1, 2, 3).size(), 1u);
}
