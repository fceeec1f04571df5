// Custom systems written as builder scripts: the project's script loads to the bodies it
// defines, an exported system reads back to the same tree, the builder's checks give their
// messages, and scripts outside the installed data folder never run.

#include "support/GalaxyTestEnv.h"
#include "core/Random.h"
#include "galaxy/CustomSystemsDatabase.h"
#include "galaxy/StarSystem.h"
#include "galaxy/StarSystemGenerator.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <unistd.h>

namespace {
	using BT = SystemBodyType;

	// A trusted data folder of the test's own (the installed one) and an untrusted one in front of
	// it (a mod), both in the game data for the life of the fixture.
	class CustomSystemLua : public ::testing::Test {
	protected:
		void SetUp() override
		{
			GalaxyTest::EnsureEnv();
			dir.Write("data/systems/.keep", "");
			dir.Write("mod/systems/.keep", "");
			data = std::make_unique<FileSystem::FileSourceFS>(dir / "data", true);
			mod = std::make_unique<FileSystem::FileSourceFS>(dir / "mod", false);
			FileSystem::gameDataFiles.PrependSource(data.get());
			FileSystem::gameDataFiles.PrependSource(mod.get());
		}
		void TearDown() override
		{
			FileSystem::gameDataFiles.RemoveSource(mod.get());
			FileSystem::gameDataFiles.RemoveSource(data.get());
		}

		// Runs a script written to the installed data; the system it added, or null.
		const CustomSystem *Run(const std::string &script, const std::string &name = "systems/t.lua")
		{
			dir.Write("data/" + name, script);
			return db.LoadSystemFromLuaScript(name);
		}

		TestSupport::TempDir dir;
		std::unique_ptr<FileSystem::FileSourceFS> data, mod;
		CustomSystemsDatabase db { nullptr, "systems" };
	};

	const CustomSystemBody *Child(const CustomSystemBody *b, size_t i)
	{
		return i < b->children.size() ? b->children[i].get() : nullptr;
	}

	// The bodies in pre-order with their depth, types and main values, to compare two trees.
	void Flatten(const CustomSystemBody *b, int depth, std::vector<std::string> &out)
	{
		const SystemBodyData &d = b->bodyData;
		// A surface starport is written by place alone: its seed is drawn anew on reading.
		const uint32_t seed = d.type == BT::TYPE_STARPORT_SURFACE ? 0 : d.seed;
		char line[512];
		snprintf(line, sizeof line, "%d %s %d seed=%u r=%.4f m=%.4f t=%d a=%.4f e=%.4f lat=%.1f off=%.1f", depth,
			d.name.c_str(), int(d.type), seed, d.radius.ToDouble(), d.mass.ToDouble(), d.averageTemp,
			d.semiMajorAxis.ToDouble(), d.eccentricity.ToDouble(), d.inclination.ToDouble() * 180 / M_PI,
			d.orbitalOffset.ToDouble() * 180 / M_PI);
		out.emplace_back(line);
		for (const auto &c : b->children)
			Flatten(c.get(), depth + 1, out);
	}
} // namespace

TEST_F(CustomSystemLua, ProjectScriptLoadsToItsBodies)
{
	FileSystem::FileSourceFS project(std::string(KX_SOURCE_DIR) + "/data", true);
	FileSystem::gameDataFiles.PrependSource(&project);
	const CustomSystem *cs = db.LoadSystemFromLuaScript("systems/lantern.lua");
	FileSystem::gameDataFiles.RemoveSource(&project);
	ASSERT_TRUE(cs);

	EXPECT_EQ(cs->name, "Lantern");
	EXPECT_EQ(cs->numStars, 1);
	EXPECT_EQ(cs->primaryType[0], BT::TYPE_STAR_G);
	EXPECT_EQ(cs->seed, 4217u);
	EXPECT_TRUE(cs->explored);
	EXPECT_EQ(cs->govType, GOV_CORPORATE);
	EXPECT_EQ(cs->otherNames, std::vector<std::string> { "Old Lamp" });
	EXPECT_EQ(cs->shortDesc, "A lamp on the long road.");
	EXPECT_EQ(std::make_tuple(cs->sectorX, cs->sectorY, cs->sectorZ), std::make_tuple(-11, 9, 1));
	EXPECT_EQ(cs->pos, vector3f(2.5f, 5.0f, 4.0f));
	EXPECT_EQ(db.GetCustomSystemsForSector(-11, 9, 1).size(), 1u);

	const CustomSystemBody *root = cs->sBody.get();
	ASSERT_TRUE(root);
	std::vector<std::string> tree;
	Flatten(root, 0, tree);
	ASSERT_EQ(tree.size(), 6u);
	const char *order[] = { "0 Lantern ", "1 Wick ", "2 Wick Landing ", "2 Beacon High ", "1 Glass ", "2 Ember " };
	for (size_t i = 0; i < 6; ++i)
		EXPECT_EQ(tree[i].rfind(order[i], 0), 0u) << tree[i];

	const CustomSystemBody *wick = Child(root, 0), *glass = Child(root, 1);
	EXPECT_EQ(wick->bodyData.seed, 41u);
	EXPECT_EQ(wick->bodyData.mass, fixed(110, 100));
	// Atmospheres are written relative to Earth's and kept in kg/m³.
	EXPECT_EQ(wick->bodyData.atmosDensity, fixed::FromRaw(0x139999999));
	EXPECT_NEAR(Child(wick, 0)->bodyData.inclination.ToDouble(), 12 * M_PI / 180, 1e-9);
	EXPECT_EQ(glass->ringStatus, CustomSystemBody::WANT_CUSTOM_RINGS);
	EXPECT_EQ(glass->bodyData.ringsMinRadius, fixed(5, 4));
	EXPECT_EQ(glass->bodyData.ringsMaxRadius, fixed::FromInt(2));
	EXPECT_EQ(glass->bodyData.ringsBaseColor, Color(255, 0, 0, 216));
	// A gas giant without an atmosphere of its own gets one, from its seed.
	EXPECT_GT(glass->bodyData.atmosDensity, fixed());
	EXPECT_EQ(Child(glass, 0)->bodyData.orbitalPhase, fixed());
	EXPECT_NE(Child(glass, 0)->bodyData.seed, 0u); // drawn, as it was not given
}

TEST_F(CustomSystemLua, GalaxyBuildsTheProjectSystem)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	const auto &list = galaxy->GetCustomSystems()->GetCustomSystemsForSector(-11, 9, 1);
	ASSERT_EQ(list.size(), 1u);
	RefCountedPtr<StarSystem> sys = galaxy->GetStarSystemCache()->GetCached(SystemPath(-11, 9, 1, list[0]->systemIndex));
	EXPECT_EQ(sys->GetName(), "Lantern");
	ASSERT_EQ(sys->GetNumBodies(), 6u);
	EXPECT_EQ(sys->GetSpaceStations().size(), 2u);
	EXPECT_EQ(sys->GetRootBody()->GetChildren()[1]->name, "Glass");
}

TEST_F(CustomSystemLua, ExportReadsBackToTheSameTree)
{
	FileSystem::FileSourceFS project(std::string(KX_SOURCE_DIR) + "/data", true);
	FileSystem::gameDataFiles.PrependSource(&project);
	const CustomSystem *original = db.LoadSystemFromLuaScript("systems/lantern.lua");
	FileSystem::gameDataFiles.RemoveSource(&project);
	ASSERT_TRUE(original);

	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	StarSystem::GeneratorAPI sys(SystemPath(-11, 9, 1, 0), galaxy, nullptr, Random::Process());
	Random rng(1);
	ASSERT_TRUE(StarSystemCustomGenerator::ApplyToSystem(rng, sys, original));
	dir.Write("data/systems/exported.lua", sys.ExportToLuaText());

	CustomSystemsDatabase second(nullptr, "systems");
	const CustomSystem *back = second.LoadSystemFromLuaScript("systems/exported.lua");
	ASSERT_TRUE(back && back->sBody);
	std::vector<std::string> a, b;
	Flatten(original->sBody.get(), 0, a);
	Flatten(back->sBody.get(), 0, b);
	EXPECT_EQ(a, b);
	EXPECT_EQ(back->name, original->name);
	EXPECT_EQ(back->govType, original->govType);
	EXPECT_EQ(back->longDesc, original->longDesc);
	EXPECT_EQ(std::make_tuple(back->sectorX, back->sectorY, back->sectorZ), std::make_tuple(-11, 9, 1));
	EXPECT_EQ(back->pos, original->pos);
	// The export writes kg/m³, which the builder reads as relative to Earth once more.
	const fixed wickAtmos = original->sBody->children[0]->bodyData.atmosDensity;
	EXPECT_NEAR(back->sBody->children[0]->bodyData.atmosDensity.ToDouble(), wickAtmos.ToDouble() * 1.225, 1e-3);
}

TEST_F(CustomSystemLua, BuilderChecksAndFillsIn)
{
	const char *head = "local s = CustomSystem:new('S', { 'STAR_G', 'GRAVPOINT', 'STAR_M' })\n";
	const CustomSystem *cs = Run(std::string(head) + "s:seed(0):add_to_sector(1, 2, 3, v(0, 0, 0))");
	ASSERT_TRUE(cs);
	EXPECT_EQ(cs->numStars, 1); // the list ends at the gravity point
	EXPECT_NE(cs->seed, 0u);
	// The same script run again (a second run in this database would be a body-less namesake,
	// which the database drops) gives the same seed.
	CustomSystemsDatabase again(nullptr, "systems");
	const CustomSystem *rerun = again.LoadSystemFromLuaScript("systems/t.lua");
	ASSERT_TRUE(rerun);
	EXPECT_EQ(rerun->seed, cs->seed);
	EXPECT_EQ(Run("CustomSystem:new('F', { 'STAR_M', 'STAR_M', 'STAR_M', 'STAR_M', 'STAR_M' }):add_to_sector(0, 0, 0, v(0, 0, 0))")->numStars, 4);

	// Two stars round a gravity point.
	const char *binary = R"(
		local g = CustomSystemBody:new('G', 'GRAVPOINT')
		local a = CustomSystemBody:new('A', 'STAR_M'):radius(0.5):mass(0.4):temp(3000)
		local b = CustomSystemBody:new('B', 'STAR_M'):radius(0.4):mass(0.3):temp(2900):semi_major_axis(1)
		local s = CustomSystem:new('Pair', STARS)
		s:bodies(g, { a, b })
		s:add_to_sector(0, 0, 0, v(0.5, 0.5, 0.5)))";
	const std::string two = std::regex_replace(std::string(binary), std::regex("STARS"), "{ 'STAR_M', 'STAR_M' }");
	cs = Run(two);
	ASSERT_TRUE(cs && cs->sBody);
	EXPECT_EQ(cs->sBody->children.size(), 2u);

	struct Case {
		std::string script;
		const char *message;
	} cases[] = {
		{ std::regex_replace(std::string(binary), std::regex("STARS"), "{ 'STAR_M' }"),
			"expected 1 star(s) in system Pair, but found 2" },
		{ "CustomSystem:new('X', { 'PLANET_GAS_GIANT' })", "system star 1 does not have a valid star type" },
		{ "CustomSystem:new('X', { 'STAR_G', 5 })", "system star 2 is not a string constant" },
		{ "CustomSystemBody:new('P', 'STAR_G'):orbital_phase_at_start(2 * math.pi)", "Orbital phase at game start must be between 0" },
		{ "CustomSystemBody:new('P', 'STAR_G'):orbital_phase_at_start(-0.1)", "Orbital phase at game start must be between 0" },
		{ "CustomSystemBody:new('P', 'STAR_G'):equatorial_to_polar_radius(0.99)", "ratio cannot be less than 1." },
		{ "CustomSystemBody:new('P', 'STAR_G'):equatorial_to_polar_radius(10000.5)", "ratio cannot be greater than 10000.0." },
		{ "CustomSystemBody:new('P', 'STAR_G'):radius('big')", "Bad datatype. Expected fixed or float, got string" },
		{ "CustomSystemBody:new('P', 'PLANET_TERRESTRIAL'):height_map('mars.png', 2)", "invalid terrain fractal type" },
		{ "CustomSystemBody:new('P', 'PLANET_TERRESTRIAL'):height_map('../../../etc/passwd', 0)",
			"height map '../../../etc/passwd' of body 'P' is outside the height-map folder" },
		{ "CustomSystemBody:new('P', 'PLANET_TERRESTRIAL'):height_map('/etc/passwd', 0)", "is outside the height-map folder" },
		// A body that is its own child, or used twice, is refused instead of making a cycle.
		{ "local r = CustomSystemBody:new('R', 'STAR_G'); CustomSystem:new('X', { 'STAR_G' }):bodies(r, { r })",
			"already belongs to a system" },
		{ "local r = CustomSystemBody:new('R', 'STAR_G'); local p = CustomSystemBody:new('P', 'PLANET_TERRESTRIAL')\n"
		  "CustomSystem:new('X', { 'STAR_G' }):bodies(r, { p, p })",
			"already belongs to a system" },
		{ "local r = CustomSystemBody:new('', 'STAR_G'):radius(1):mass(1)\n"
		  "CustomSystem:new('X', { 'STAR_G' }):bodies(r, {}):add_to_sector(0, 0, 0, v(0, 0, 0))",
			"custom system body with name not set!" },
		{ "local r = CustomSystemBody:new('R', 'STAR_G')\n"
		  "CustomSystem:new('X', { 'STAR_G' }):bodies(r, {}):add_to_sector(0, 0, 0, v(0, 0, 0))",
			"custom system body 'R' with both radius ans mass left undefined!" },
		{ "error('plain failure')", "plain failure" },
	};
	for (const Case &c : cases) {
		TestSupport::LogCapture log;
		EXPECT_EQ(Run(c.script), nullptr) << c.script;
		EXPECT_EQ(log.Count("Custom system script 'systems/t.lua' failed:"), 1) << c.script;
		EXPECT_EQ(log.Count(c.message), 1) << c.script;
	}

	// Values that only log; a black hole without a radius gets its Schwarzschild radius.
	TestSupport::LogCapture log;
	cs = Run("local r = CustomSystemBody:new('Hole', 'STAR_IM_BH'):mass(10):temp(10):radius_km(6371)\n"
			 "local p = CustomSystemBody:new('P', 'PLANET_TERRESTRIAL'):mass(-1):radius(1):temp(200):semi_major_axis(1)\n"
			 "CustomSystem:new('BH', { 'STAR_IM_BH' }):bodies(r, { p }):add_to_sector(0, 0, 0, v(0, 0, 0))");
	ASSERT_TRUE(cs);
	EXPECT_EQ(log.Count("Value cannot be negative (-1.000000) for P : mass"), 1);
	EXPECT_EQ(log.Count("Warning: 'mass' is -1.000000 for body 'P'"), 1);
	EXPECT_EQ(log.Count("Blackhole radius defaulted to Schwarzschild radius"), 0); // a radius of 1 is larger

	// A system used after it joined the database is an error of the script, which keeps what it added.
	{
		TestSupport::LogCapture used;
		cs = Run("local s = CustomSystem:new('Used', { 'STAR_G' }); s:add_to_sector(0, 0, 0, v(0, 0, 0)); s:seed(3)");
		ASSERT_TRUE(cs);
		EXPECT_EQ(cs->name, "Used");
		EXPECT_EQ(used.Count("this custom system was already added to its sector"), 1);
	}
	cs = Run("local r = CustomSystemBody:new('Hole', 'STAR_IM_BH'):mass(10):temp(10)\n"
			 "CustomSystem:new('BH2', { 'STAR_IM_BH' }):bodies(r, {}):add_to_sector(0, 0, 0, v(0, 0, 0))");
	ASSERT_TRUE(cs);
	EXPECT_NEAR(cs->sBody->bodyData.radius.ToDouble(), 4.24e-5, 1e-7);
	EXPECT_EQ(log.Count("Blackhole radius defaulted to Schwarzschild radius"), 1);
	EXPECT_EQ(log.Count("Warning: 'radius' is 0.000000 for body 'Hole'"), 1);
}

TEST_F(CustomSystemLua, ScriptsRunOnlyFromTheInstalledDataFolder)
{
	const char *script = "CustomSystem:new('Sneaky', { 'STAR_G' }):add_to_sector(0, 0, 0, v(0, 0, 0))\n";
	dir.Write("outside/evil.lua", script);
	dir.Write("mod/systems/modded.lua", script);
	ASSERT_EQ(symlink((dir / "outside/evil.lua").c_str(), (dir / "data/systems/link.lua").c_str()), 0);

	const std::string refused[] = { "systems/modded.lua", "systems/link.lua", "systems/../../outside/evil.lua",
		"../outside/evil.lua", dir / "outside/evil.lua" };
	for (const std::string &path : refused) {
		TestSupport::LogCapture log;
		EXPECT_EQ(db.LoadSystemFromLuaScript(path), nullptr) << path;
		EXPECT_EQ(log.Count(std::string("Custom system script '") + path + "' is not in the installed data folder"), 1) << path;
	}
	EXPECT_EQ(db.GetCustomSystemsForSector(0, 0, 0).size(), 0u);

	// Loading the whole folder runs the installed scripts and skips the others the same way.
	dir.Write("data/systems/deep/er/good.lua", "CustomSystem:new('Good', { 'STAR_K' }):add_to_sector(0, 0, 0, v(0, 0, 0))\n");
	TestSupport::LogCapture log;
	db.Load();
	const auto &list = db.GetCustomSystemsForSector(0, 0, 0);
	ASSERT_EQ(list.size(), 1u);
	EXPECT_EQ(list[0]->name, "Good");
	EXPECT_EQ(log.Count("Custom system script 'systems/modded.lua' is not in the installed data folder"), 1);
	EXPECT_EQ(log.Count("Custom system script 'systems/link.lua' is not in the installed data folder"), 1);
	// Run again, the body-less "Good" is a namesake of the loaded one and is dropped.
	EXPECT_EQ(db.LoadSystemFromLuaScript("systems/deep/er/good.lua"), nullptr);
	EXPECT_EQ(db.GetCustomSystemsForSector(0, 0, 0).size(), 1u);
	EXPECT_EQ(db.LoadSystemFromLuaScript("systems/none.lua"), nullptr);
}

TEST_F(CustomSystemLua, ANamesakeReplacesItsSystemAndABodilessOneIsDropped)
{
	const char *script = R"(
		local function full(star)
			local s = CustomSystem:new('Twin', { star })
			s:bodies(CustomSystemBody:new('Sun', star):radius(1):mass(1):temp(5000), {})
			return s
		end
		full('STAR_G'):add_to_sector(0, 0, 0, v(0, 0, 0))
		CustomSystem:new('Other', { 'STAR_K' }):add_to_sector(0, 0, 0, v(0.5, 0.5, 0.5))
		full('STAR_K'):add_to_sector(0, 0, 0, v(0.25, 0, 0))
		CustomSystem:new('Twin', { 'STAR_M' }):add_to_sector(0, 0, 0, v(0, 0, 0)))";
	const CustomSystem *cs = Run(script);
	ASSERT_TRUE(cs);
	const auto &list = db.GetCustomSystemsForSector(0, 0, 0);
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0], cs) << "the last system added is the replacing Twin";
	EXPECT_EQ(cs->name, "Twin");
	EXPECT_EQ(cs->systemIndex, 0u);
	EXPECT_EQ(cs->primaryType[0], BT::TYPE_STAR_K);
	EXPECT_FLOAT_EQ(cs->pos.x, 2.0f);
	EXPECT_EQ(list[1]->name, "Other");
	EXPECT_EQ(list[1]->systemIndex, 1u);
}

TEST_F(CustomSystemLua, OutOfRangeAndTooDeepSystemsAreRefusedNamingTheScript)
{
	// A chain of bodies below the star, each a table of its own inside its parent's table.
	auto chain = [](int levels) {
		return "local s = CustomSystem:new('Deep', { 'STAR_G' })\n"
			   "local root = CustomSystemBody:new('Sun', 'STAR_G'):radius(1):mass(1):temp(5000)\n"
			   "local top = {}\nlocal t = top\n"
			   "for i = 2, " +
			std::to_string(levels) + " do\n"
									 "  local b = CustomSystemBody:new('M' .. i, 'PLANET_TERRESTRIAL'):radius(0.1):mass(0.1):temp(100):semi_major_axis(0.5)\n"
									 "  local inner = {}\n  t[#t + 1] = b\n  t[#t + 1] = inner\n  t = inner\nend\n"
									 "s:bodies(root, top)\ns:add_to_sector(3, 3, 3, v(0, 0, 0))\n";
	};
	ASSERT_TRUE(Run(chain(kMaxCustomBodyDepth)));
	struct Case {
		std::string script;
		const char *message;
	};
	const Case cases[] = {
		{ chain(kMaxCustomBodyDepth + 1), "are nested deeper than 64 levels" },
		{ chain(50000), "are nested deeper than 64 levels" },
		{ "CustomSystem:new('Far', { 'STAR_G' }):add_to_sector(4294967296, 0, 0, v(0, 0, 0))", "sector coordinate 4294967296 of system Far does not fit 32 bits" },
		{ "CustomSystem:new('Far', { 'STAR_G' }):add_to_sector(0, -2147483649, 0, v(0, 0, 0))", "sector coordinate -2147483649 of system Far does not fit" },
		{ "CustomSystem:new('Far', { 'STAR_G' }):add_to_sector(0, 0, 0, v(1e300, 0, 0))", "of system Far is outside its sector (0 to 1)" },
		{ "CustomSystem:new('Far', { 'STAR_G' }):add_to_sector(0, 0, 0, v(0, 0/0, 0))", "of system Far is outside its sector (0 to 1)" },
		{ "CustomSystem:new('Far', { 'STAR_G' }):add_to_sector(0, 0, 0, v(0, 0, -0.5))", "of system Far is outside its sector (0 to 1)" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.message);
		TestSupport::LogCapture log;
		EXPECT_EQ(Run(c.script, "systems/bad.lua"), nullptr);
		EXPECT_EQ(log.Count("Custom system script 'systems/bad.lua' failed"), 1);
		EXPECT_EQ(log.Count(c.message), 1);
	}
	EXPECT_EQ(db.GetCustomSystemsForSector(3, 3, 3).size(), 1u);
	EXPECT_TRUE(db.GetCustomSystemsForSector(0, 0, 0).empty());
}
