// Scripts reading the galaxy: paths as values, star systems and their bodies, sectors, factions
// and the economy tables, over the project's data and its hand-made system "Harbour".

#include "support/GalaxyTestEnv.h"
#include "support/LuaTestState.h"

#include "galaxy/Economy.h"
#include "galaxy/LuaNameGen.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "lua/LuaEvent.h"
#include "lua/LuaGameHooks.h"
#include "lua/LuaManager.h"
#include "lua/LuaRandom.h"
#include "lua/bindings/LuaFaction.h"
#include "lua/bindings/LuaGalaxy.h"
#include "lua/bindings/LuaGalaxyBindings.h"
#include "lua/bindings/LuaStarSystem.h"
#include "lua/bindings/LuaSystemPath.h"
#include "support/TempDir.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {
	// The size check comes first because the subtraction is unsigned: for "abc" and the tail
	// "abcd", 3 - 4 would wrap to a huge position and compare() would throw. An empty tail matches
	// any text.
	bool EndsWith(const std::string &text, const std::string &tail)
	{
		return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
	}

	// GoogleTest builds a new fixture for each test, so every test has its own Lua state and no
	// script global carries over to the next. What does outlive a test is the static state behind
	// Lua::manager, LuaGalaxy, LuaNameGen and LuaStarSystem, which is why TearDown resets each of
	// them.
	class GalaxyBindings : public ::testing::Test {
	protected:
		void SetUp() override
		{
			GalaxyTest::EnsureEnv();
			// Set before Register, which is given neither a manager nor a state.
			Lua::manager = &manager;
			l = manager.GetLuaState();
			LuaGalaxyBindings::Register();
			// The classes and modules as globals, as scripts import them.
			lua_getfield(l, LUA_REGISTRYINDEX, "CoreImports");
			// Each turn pushes one module and lua_setglobal pops it again, so the import table is
			// back at -1 for the next name. The pop after the loop removes the table itself.
			for (const char *name : { "SystemPath", "StarSystem", "SystemBody", "Galaxy", "Faction", "Economy" }) {
				lua_getfield(l, -1, name);
				lua_setglobal(l, name);
			}
			lua_pop(l, 1);
		}
		void TearDown() override
		{
			// The test body's locals are destroyed by now, among them the FileSourceFS whose
			// address SetExportFiles was given, so these pointers must be cleared rather than left
			// for the next test.
			LuaGalaxy::SetCurrent(nullptr);
			LuaNameGen::SetBodyPusher(nullptr);
			LuaStarSystem::SetExportFiles(nullptr);
			// Emptying the stack first lets the collection free what only the stack was holding.
			// The collection runs while Lua::manager still points at this state; the manager
			// member itself is destroyed later, with the fixture.
			lua_settop(l, 0);
			manager.CollectGarbage();
			Lua::manager = nullptr;
		}

		// The project's galaxy, current for paths and as the global "galaxy".
		RefCountedPtr<Galaxy> UseGalaxy()
		{
			RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
			LuaGalaxy::SetCurrent(galaxy.Get());
			LuaObject<Galaxy>::PushToLua(galaxy.Get());
			lua_setglobal(l, "galaxy");
			return galaxy;
		}

		// Runs the chunks in order in the one state, so a global set by an earlier chunk can be
		// used by a later one. Several return values are compared as one text with spaces between
		// them, as in "true false".
		void Expect(std::initializer_list<std::pair<std::string, std::string>> cases)
		{
			for (const auto &[chunk, expected] : cases) {
				const std::string got = LuaEval(l, chunk);
				// For an expected error only the start and the end must match, so whatever stands
				// between them is ignored. "error: does not exist" is 7 characters of prefix and
				// the tail "does not exist"; a bare "error: " leaves an empty tail and accepts any
				// error.
				if (expected.rfind("error: ", 0) == 0)
					EXPECT_TRUE(got.rfind("error: ", 0) == 0 && EndsWith(got, expected.substr(7))) << chunk << "\n  got: " << got;
				else
					EXPECT_EQ(got, expected) << chunk;
			}
		}

		LuaManager manager { nullptr };
		lua_State *l = nullptr;
	};
	// Harbour's place in its sector; the sector's number of systems when it has none of that name.
	uint32_t HarbourIndex(const Sector &sector)
	{
		uint32_t i = 0;
		while (i < sector.m_systems.size() && sector.m_systems[i].name != "Harbour")
			++i;
		return i;
	}

} // namespace

TEST_F(GalaxyBindings, PathsAreValues)
{
	// Lua looks up table keys by raw equality and ignores __eq, so finding 'x' under a newly made
	// path shows that equal paths come back as the same object while one is alive. A body index of
	// -1 equals an unset one. Text that does not parse gives no value at all, which select('#')
	// can tell from a nil.
	Expect({
		{ "return SystemPath.New(1,2,3) == SystemPath.New(1,2,3), rawequal(SystemPath.New(1,2,3), SystemPath.New(1,2,3,0))", "true false" },
		{ "local t = { [SystemPath.New(1,2,3,4)] = 'x' } return t[SystemPath.New(1,2,3,4)]", "x" },
		{ "return SystemPath.New(1,2,3,0) == SystemPath.New(1,2,3,0,-1)", "true" },
		{ "return tostring(SystemPath.New(0,0,0)), tostring(SystemPath.New(0,0,0,2)), tostring(SystemPath.New(0,-1,0,2,5))",
			"<0,0,0> <0,0,0 : 2> <0,-1,0 : 2, 5>" },
		{ "local p = SystemPath.New(4,5,6,7) return p.sectorX, p.sectorY, p.sectorZ, p.systemIndex, p.bodyIndex", "4 5 6 7 nil" },
		{ "return SystemPath.ParseString('1,2,3,4,5') == SystemPath.New(1,2,3)", "true" },
		{ "return select('#', SystemPath.ParseString('north'))", "0" },
		{ "local a, b = SystemPath.New(1,2,3,4,5), SystemPath.New(1,2,3,4) return a:IsSameSystem(b), a:IsSameSector(SystemPath.New(1,2,3)), a:SystemOnly() == b",
			"true true true" },
		{ "return SystemPath.New(1,2,3):IsSectorPath(), SystemPath.New(1,2,3,0):IsSystemPath(), SystemPath.New(1,2,3,0,1):IsBodyPath(), SystemPath.New(1,2,3,0,1):IsSystemPath()",
			"true true true false" },
		{ "return SystemPath.New(1,2,3,0,1):SectorOnly() == SystemPath.New(1,2,3)", "true" },
		{ "return SystemPath.New(1,2,3):IsSameSystem(SystemPath.New(1,2,3,0))", "error: SystemPath:IsSameSystem() self argument does not refer to a system" },
		{ "return SystemPath.New(1,2,3,0):IsSameSystem(SystemPath.New(1,2,3))", "error: SystemPath:IsSameSystem() argument #1 does not refer to a system" },
		{ "return SystemPath.New(1,2,3):SystemOnly()", "error: SystemPath:SystemOnly() self argument does not refer to a system" },
		{ "return SystemPath.New(0,0,0,0):GetStarSystem()", "error: no galaxy is loaded" },
	});

	// Saved as five numbers, the unset indices as 4294967295, and read back as the same object.
	ASSERT_EQ(LuaEval(l, "keep = SystemPath.New(-1,2,3) return 1"), "1");
	// SerializeToJson reads the value on top of the stack and leaves it there, hence the pop
	// afterwards.
	lua_getglobal(l, "keep");
	Json saved;
	ASSERT_TRUE(LuaObjectBase::SerializeToJson(l, saved));
	lua_pop(l, 1);
	// The sector coordinates stay signed, so -1 is saved as -1, while the two indices are unsigned
	// and an unset one is the largest 32-bit value.
	EXPECT_EQ(saved["inner"], Json::parse("[-1,2,3,4294967295,4294967295]"));
	// Success leaves the loaded object on the stack. The global pushed next lands above it, so -1
	// and -2 are the two to compare and both are popped.
	ASSERT_TRUE(LuaObjectBase::DeserializeFromJson(l, saved));
	lua_getglobal(l, "keep");
	EXPECT_TRUE(lua_rawequal(l, -1, -2));
	lua_pop(l, 2);
	// One case for each way the list can be malformed: too short, too long, a text among the
	// numbers, and a fraction.
	for (const char *bad : { "[1,2]", "[1,2,3,4,5,6]", "[1,2,\"3\"]", "[1,2,3.5]" }) {
		Json j = { { "cpp_class", "SystemPath" }, { "inner", Json::parse(bad) } };
		EXPECT_FALSE(LuaObjectBase::DeserializeFromJson(l, j)) << bad;
	}
}

TEST_F(GalaxyBindings, StarSystemsAndBodiesOfTheGalaxy)
{
	RefCountedPtr<Galaxy> galaxy = UseGalaxy();
	RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetCached(SystemPath(-17, 23, 2));
	const uint32_t harbour = HarbourIndex(*sector);
	// HarbourIndex gives the size when the name is missing, and the chunks below would then be
	// built around an index that names no system.
	ASSERT_LT(harbour, sector->m_systems.size());
	// Both numbers are spliced into the chunks as text. n is the first index past the sector's
	// end. Sector indices count from 0 and Lua lists from 1, so a system at index 3 would be entry
	// 4, hence the "+ 1" in the chunk.
	const std::string n = std::to_string(sector->m_systems.size()), h = std::to_string(harbour);
	ASSERT_EQ(LuaEval(l, "h = galaxy:GetStarSystem(SystemPath.New(-17,23,2," + h + ")) return h.name"), "Harbour");

	// The tolerance is relative, one part in a million, so a single helper serves a radius of
	// about 5.6e8 and a mass of about 1.4e30. For the radius it allows a difference of some 556.
	ASSERT_EQ(LuaEval(l, "function near(a, b) return math.abs(a - b) <= 1e-6 * math.abs(b) end return 1"), "1");
	// The four bodies are the star, Quay, Quay Station and Breakwater. A system index past the end
	// gives nil when the galaxy is asked but an error when the path itself is, and a path with
	// neither system nor body is an error for the galaxy too. An unknown commodity counts as legal
	// with no price alteration.
	Expect({
		{ "return #galaxy:GetSector(-17,23,2)", n },
		{ "return galaxy:GetSector(-17,23,2)[" + h + " + 1] == h", "true" },
		{ "return galaxy:GetStarSystem(SystemPath.New(-17,23,2," + n + ")), galaxy:GetStarSystem(SystemPath.New(-17,23,2,-1,0))", "nil nil" },
		{ "return galaxy:GetStarSystem(SystemPath.New(-17,23,2))", "error: Galaxy:GetStarSystem() path argument does not refer to a system" },
		{ "return h.path == SystemPath.New(-17,23,2," + h + "), h.numberOfStars, h.numberOfBodies, h.numberOfStations", "true 1 4 1" },
		{ "return h.other_names[1], h.govtype, h.explored, h.shortDescription", "Old Harbour CORPORATE true A quiet trading post on the rim of the map." },
		{ "return h.seed, h.faction", "7301 nil" },
		{ "local r = h.rootSystemBody return r.name, r.type, r.superType, #r.children, r.parent, r.system == h", "Harbour STAR_K STAR 2 nil true" },
		{ "local r = h.rootSystemBody return near(r.radius, 0.8 * 6.955e8), near(r.mass, 0.7 * 1.98892e30)", "true true" },
		{ "local q = h.rootSystemBody.children[1] return q.name, near(q.radius, 0.9 * 6378135), near(q.semiMajorAxis, 0.6 * 1.49598e11), q.isMoon, q.hasAtmosphere",
			"Quay true true false true" },
		{ "local s = h.rootSystemBody.children[1].children[1] return s.name, s.isStation, s.isSpaceStation, s.isGroundStation, s.parent.name",
			"Quay Station true true false Quay" },
		{ "local b = h.rootSystemBody.children[2] return b.name, b.hasRings, b.isScoopable, b.gravity > 0", "Breakwater true true true" },
		{ "local p = h:GetBodyPaths() return #p, p[2]:IsBodyPath(), h:GetBodyByPath(p[2]).name == h:GetBodyPaths()[2]:GetSystemBody().name", "4 true true" },
		{ "return #h:GetStationPaths(), h:GetStationPaths()[1]:GetSystemBody().name", "1 Quay Station" },
		{ "return #h:GetStars(), h:GetJumpable()[1].name", "1 Harbour" },
		{ "return h:IsCommodityLegal('no such goods'), h:GetCommodityBasePriceAlterations('no such goods')", "true 0" },
		{ "return h:DistanceTo(h), h.path:DistanceTo(h)", "0 0" },
		{ "return h:DistanceTo(SystemPath.New(-17,23,2))", "error: Cannot compare non-systemPaths" },
		{ "return SystemPath.New(-17,23,2," + h + "):GetSystemBody()", "error: does not name a body" },
		{ "return SystemPath.New(-17,23,2," + n + "):GetStarSystem()", "error: does not exist" },
	});

	// Nearby systems: never the system itself, all within range, none when the filter refuses.
	Expect({
		{ "local near = h:GetNearbySystems(12) for _, s in ipairs(near) do if s == h or h:DistanceTo(s) > 12 then return 'bad' end end return #near > 0", "true" },
		{ "return #h:GetNearbySystems(12, function(s) return false end), #h:GetNearbySystems(-9)", "0 0" },
		{ "return h:GetNearbySystems(5, 7)", "error: (function expected, got number)" },
	});

	// The export writes below the folder given for it, with a file-name-safe name.
	TestSupport::TempDir out;
	FileSystem::FileSourceFS files(out.Path());
	LuaStarSystem::SetExportFiles(&files);
	// The evaluator decides which form of the export the script gets: trusted code writes to
	// "exported_systems", while code run through LuaEval writes to "scriptfiles/exported_systems".
	ASSERT_EQ(TrustedLuaEval(l, "h:ExportToLua() return 1"), "1");
	const std::optional<std::string> script = out.Read("exported_systems/Harbour.lua");
	ASSERT_TRUE(script);
	EXPECT_NE(script->find("CustomSystem:new(\"Harbour\""), std::string::npos);
}

// A mod's export wrote "exported_systems" of the user folder, and through a link placed there
// replaced the settings: the export had no form of its own for untrusted scripts. Theirs goes
// below the scripts' own folder, which it reaches without following a link, and what untrusted
// code holds keeps that form when trusted code calls it.
TEST_F(GalaxyBindings, UntrustedExportsGoBelowTheScriptsFolderOnly)
{
	RefCountedPtr<Galaxy> galaxy = UseGalaxy();
	RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetCached(SystemPath(-17, 23, 2));
	const std::string h = std::to_string(HarbourIndex(*sector));
	ASSERT_EQ(LuaEval(l, "h = galaxy:GetStarSystem(SystemPath.New(-17,23,2," + h + ")) return h.name"), "Harbour");
	TestSupport::TempDir out;
	out.Write("config.ini", "[settings]\n");
	out.MakeDir("exported_systems");
	out.MakeDir("scriptfiles/exported_systems");
	// A relative link target is resolved from the folder that holds the link, so this one names
	// config.ini at the top of the temporary folder. Anything written through it would show up
	// when config.ini is read back.
	std::filesystem::create_symlink("../config.ini", out / "exported_systems/Harbour.lua");
	FileSystem::FileSourceFS files(out.Path());
	LuaStarSystem::SetExportFiles(&files); // the fixture resets it

	ASSERT_EQ(LuaEval(l, "h:ExportToLua() return 1"), "1");
	EXPECT_EQ(out.Read("config.ini"), "[settings]\n");
	const std::optional<std::string> script = out.Read("scriptfiles/exported_systems/Harbour.lua");
	ASSERT_TRUE(script);
	EXPECT_NE(script->find("CustomSystem:new(\"Harbour\""), std::string::npos);
	// Held and handed to trusted code, the method is still the untrusted form.
	ASSERT_EQ(TrustedLuaEval(l, "deputy = function(f, ...) return f(...) end return 1"), "1");
	// The first export's file is removed so that finding one again can only come from the call
	// through deputy.
	std::filesystem::remove(out / "scriptfiles/exported_systems/Harbour.lua");
	ASSERT_EQ(LuaEval(l, "local export = h.ExportToLua deputy(export, h) return 1"), "1");
	EXPECT_TRUE(out.Read("scriptfiles/exported_systems/Harbour.lua"));
	EXPECT_EQ(out.Read("config.ini"), "[settings]\n");

	// Links below the user folder are refused, not followed: where the file goes, and on the way.
	std::filesystem::remove(out / "scriptfiles/exported_systems/Harbour.lua");
	// This link sits one folder deeper than the earlier one, so its target needs two steps up to
	// reach the same config.ini.
	std::filesystem::create_symlink("../../config.ini", out / "scriptfiles/exported_systems/Harbour.lua");
	// ELOOP is the error POSIX gives for opening a link that must not be followed. Its wording
	// differs between C libraries, so the expected text is built with strerror.
	EXPECT_NE(LuaEval(l, "h:ExportToLua() return 1").find("could not write scriptfiles/exported_systems/Harbour.lua: " + std::string(std::strerror(ELOOP))),
		std::string::npos);
	// remove_all deletes a link itself and not what it points to, so config.ini survives. Now the
	// folder on the way is the link, and the expected message names the folder instead of the
	// file.
	std::filesystem::remove_all(out / "scriptfiles");
	out.MakeDir("scriptfiles");
	std::filesystem::create_symlink("../exported_systems", out / "scriptfiles/exported_systems");
	EXPECT_NE(LuaEval(l, "h:ExportToLua() return 1").find("the folder scriptfiles/exported_systems could not be made: a link"), std::string::npos);
	EXPECT_EQ(out.Read("config.ini"), "[settings]\n");
	// Reading config.ini would not notice the link being replaced by a plain file, since the
	// settings stay as they were in that case too. Checking that the link is still there covers
	// it.
	EXPECT_TRUE(std::filesystem::is_symlink(out / "exported_systems/Harbour.lua"));
}

TEST_F(GalaxyBindings, FactionAttributes)
{
	Faction f;
	f.idx = 3;
	f.name = "Lamplighters";
	f.description_short = "Keepers";
	f.hasHomeworld = true;
	f.homeworld = SystemPath(1, 2, 3, 4);
	f.foundingDate = 3100.0;
	f.expansionRate = 2.5;
	f.colour = Color(10, 20, 30, 40);
	// The script's object refers to f itself and not to a copy: the default police ship set by a
	// script's read appears in f, and the founding date changed below is seen by the next chunk.
	LuaObject<Faction>::PushToLua(&f);
	lua_setglobal(l, "f");
	Expect({
		{ "return f.name, f.id, f.descriptionShort, f.hasHomeworld, f.homeworld == SystemPath.New(1,2,3,4)", "Lamplighters 3 Keepers true true" },
		{ "return f.foundingDate, f.expansionRate, f.radius", "3100 2.5 250" },
		{ "local c = f.colour return c.r, c.g, c.b, c.a", "10 20 30 40" },
		{ "return f.policeShip", "sinonatrix_police" },
	});
	EXPECT_EQ(f.police_ship, "sinonatrix_police"); // the default sticks for every reader
	// Both radii fit the expansion rate times the years from founding to 3200: 2.5 * (3200 - 3100)
	// = 250 before, and 2.5 * 0 = 0 now.
	f.foundingDate = 3200.0;
	EXPECT_EQ(LuaEval(l, "return f.radius"), "0");
}

TEST_F(GalaxyBindings, EconomyTables)
{
	ASSERT_TRUE(Economy::Init());
	const Economy::CommodityInfo &first = Economy::GetCommodityById(1);
	// Ids start at 1, with 0 for the null commodity. One more than the count names nothing, and
	// the lookup answers with id 0 instead of nil or an error.
	const std::string count = std::to_string(Economy::GetCommodities().size());
	Expect({
		{ "local c = Economy.GetCommodityById(1) return c.id, c.name, #c.inputs", "1 " + first.name + " 2" },
		{ "return Economy.GetCommodities()['" + first.name + "'].id", "1" },
		{ "local c = Economy.GetCommodityById(0) return c.id, c.name", "0 NULL_COMMODITY" },
		{ "return Economy.GetCommodityById(" + count + " + 1).id", "0" },
		{ "local e = Economy.GetEconomyById(1) return e.id, type(e.l10n_key), type(e.affinity.agricultural), type(e.generation.random)",
			"1 table number number" },
		{ "return Economy.GetEconomies()[Economy.GetEconomyById(1).name].id, Economy.GetEconomyById(0).id", "1 0" },
	});
}

TEST_F(GalaxyBindings, NameScriptsGetTheBodyClass)
{
	// Registering the body class hands it to the name bridge, whose script reads its attributes.
	LuaObject<Random>::RegisterClass();
	LuaNameGen names(&manager);
	RefCountedPtr<SystemBody> port(new SystemBody(SystemPath(1, 2, 3, 0, 4), nullptr));
	port->type = SystemBodyType::TYPE_STARPORT_ORBITAL;
	// A fixed seed makes the chosen name repeatable, yet the test accepts either ending so that it
	// does not depend on which one the draw picks.
	Random rng(77);
	const std::string name = names.BodyName(port.Get(), rng);
	EXPECT_TRUE(EndsWith(name, " Station") || EndsWith(name, " Port")) << name;
}

TEST_F(GalaxyBindings, ExploringASystemQueuesTheScriptsEvent)
{
	RefCountedPtr<Galaxy> galaxy = UseGalaxy();
	ASSERT_EQ(LuaEval(l, "queue = {} return 1"), "1");
	lua_getglobal(l, "queue");
	// The reference keeps the table alive after the pop. It is the same table as the global
	// "queue", so the chunk at the end reads exactly what the C++ side has queued.
	LuaEvent::GetEventQueue() = LuaRef(l, -1);
	lua_pop(l, 1);

	// Systems far from the centre start unexplored.
	RefCountedPtr<StarSystem> system;
	// Looks at every 40th sector along x, 25 at most. Both loop conditions test system, so the
	// first match ends the whole search.
	for (int x = 40; x <= 1000 && !system; x += 40) {
		RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetCached(SystemPath(x, 0, 0));
		for (uint32_t i = 0; i < sector->m_systems.size() && !system; ++i) {
			RefCountedPtr<StarSystem> candidate = galaxy->GetStarSystemCache()->GetCached(SystemPath(x, 0, 0, i));
			if (candidate && candidate->GetExplored() == StarSystem::eUNEXPLORED)
				system = candidate;
		}
	}
	ASSERT_TRUE(system) << "no unexplored system in the sector";
	system->ExploreSystem(100.0);
	system->ExploreSystem(200.0); // explored already: no second event
	// The queue reference is static and would outlast this test's Lua state, so it is released
	// while the state still exists.
	LuaEvent::GetEventQueue().Unref();

	EXPECT_EQ(LuaEval(l, "return #queue, queue[1].name, queue[1][1].name, queue[1][1].path == SystemPath.New(" + std::to_string(system->GetPath().sectorX) + ",0,0," + std::to_string(system->GetPath().systemIndex) + ")"),
		"1 onSystemExplored " + system->GetName() + " true");
}

// A hand-made system with the bodies whose attributes have their own rules, over Harbour's path so
// that its sector and distances are real.
TEST_F(GalaxyBindings, HandMadeSystemEdgeCases)
{
	RefCountedPtr<Galaxy> galaxy = UseGalaxy();
	RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetCached(SystemPath(-17, 23, 2));
	const uint32_t harbour = HarbourIndex(*sector);
	ASSERT_LT(harbour, sector->m_systems.size());
	const std::string h = std::to_string(harbour);

	ASSERT_TRUE(Economy::Init());
	const std::string goods = Economy::GetCommodityById(1).name;
	Random rng(5);
	// The system takes Harbour's path but is an object of its own with its own bodies, held by
	// made for the whole test and not taken from the galaxy's cache.
	RefCountedPtr<StarSystem::GeneratorAPI> made(new StarSystem::GeneratorAPI(SystemPath(-17, 23, 2, harbour), galaxy, nullptr, rng));
	made->SetName("Dry/Dock");
	// The top bit is set on purpose: the value is 2147483649 when read as unsigned and 2147483649
	// - 4294967296 = -2147483647 when read as signed.
	made->SetSeed(0x80000001u);
	Faction faction;
	faction.idx = 5;
	faction.name = "Lamplighters";
	made->SetFaction(&faction);
	made->SetExplored(StarSystem::eUNEXPLORED, 0.0);
	made->SetCommodityLegal(1, false);
	made->SetTradeLevel(1, -7);
	// Bodies are numbered in the order of these calls: star 0, giant 1, rocky moon 2, gas giant
	// moon 3, asteroid 4. That is why the path with body 3 finds giantMoon and 99 finds nothing.
	// Parent and child are linked in both directions because scripts read both "parent" and
	// "children".
	auto body = [&](SystemBodyType::BodyType type, SystemBody *parent) {
		SystemBody *b = made->NewBody();
		b->type = type;
		b->SetParent(parent);
		if (parent)
			parent->AddChild(b);
		return b;
	};
	SystemBody *star = body(SystemBodyType::TYPE_STAR_G, nullptr);
	made->SetRootBody(star);
	made->AppendStar(star);
	// 2 divided by the ratio 2 gives 1, so a script reads 6.955e8. The giant gets the same two
	// values and reads 2 * 6378135.
	star->radius = fixed(2, 1);
	star->aspectRatio = fixed(2, 1); // a star's radius is divided by it
	star->mass = fixed(1, 1);
	star->seed = 0x80000001u;
	SystemBody *giant = body(SystemBodyType::TYPE_PLANET_GAS_GIANT, star);
	giant->radius = fixed(2, 1);
	giant->aspectRatio = fixed(2, 1); // a planet's is not
	// Gravity, escape velocity and mean density all divide by the radius, so this body checks that
	// scripts get 0 and not NaN.
	body(SystemBodyType::TYPE_PLANET_TERRESTRIAL, giant); // a rocky moon of radius 0
	// Circles a planet and still is no moon to scripts, because it is a gas giant itself.
	body(SystemBodyType::TYPE_PLANET_GAS_GIANT, giant);
	// The counterpart of the giant: it has an atmosphere but cannot be scooped, while the giant
	// can be scooped though no atmosphere was set for it. It circles the star directly, so it is
	// no moon either.
	SystemBody *asteroid = body(SystemBodyType::TYPE_PLANET_ASTEROID, star);
	asteroid->atmosDensity = fixed(1, 1);
	asteroid->atmosOxidizing = fixed(4, 10);
	LuaObject<StarSystem>::PushToLua(made.Get());
	lua_setglobal(l, "d");
	ASSERT_EQ(LuaEval(l, "star, giant = d.rootSystemBody, d.rootSystemBody.children[1] rockyMoon, giantMoon = giant.children[1], giant.children[2] "
						 "asteroid = star.children[2] function near(a, b) return math.abs(a - b) <= 1e-6 * math.abs(b) end return 1"),
		"1");

	Expect({
		// The same seed bits: negative for the system, positive for a body.
		{ "return d.seed, star.seed", "-2147483647 2147483649" },
		{ "return d.faction.name, d.faction.id, d.explored", "Lamplighters 5 false" },
		{ "return d:IsCommodityLegal('" + goods + "'), d:GetCommodityBasePriceAlterations('" + goods + "')", "false -7" },
		{ "return d:IsCommodityLegal('no such goods'), d:GetCommodityBasePriceAlterations('no such goods')", "true 0" },
		{ "return d:IsCommodityLegal()", "error: (string expected, got no value)" },
		{ "return near(star.radius, 6.955e8), near(star.mass, 1.98892e30), near(giant.radius, 2 * 6378135)", "true true true" },
		{ "return rockyMoon.gravity, rockyMoon.escapeVelocity, rockyMoon.meanDensity", "0 0 0" },
		{ "return giant.isScoopable, giant.hasAtmosphere, asteroid.isScoopable, asteroid.hasAtmosphere", "true false false true" },
		{ "return rockyMoon.isMoon, giantMoon.isMoon, giant.isMoon, asteroid.isMoon", "true false false false" },
		{ "return rockyMoon.superType, giantMoon.parent == giant, #giant.children, rockyMoon.system == d", "ROCKY_PLANET true 2 true" },
		{ "return rockyMoon.nearestJumpable == star, star.nearestJumpable == star, #d:GetJumpable(), #d:GetStars()", "true true 1 1" },
		{ "return rockyMoon.body, rockyMoon.physicsBody", "nil nil" }, // no game runs
		{ "return d:GetBodyByPath(SystemPath.New(-17,23,2," + h + ",99))", "error: StarSystem:GetBodyByPath(): no body 99 in Dry/Dock" },
		{ "return d:GetBodyByPath(SystemPath.New(-17,23,2," + h + ",3)) == giantMoon", "true" },
		{ "return d:DistanceTo(SystemPath.New(-17,23,2," + h + ")), d:DistanceTo(d)", "0 0" },
		{ "return d:DistanceTo('north')", "error: " },
		{ "return d:GetNearbySystems(0/0)", "error: StarSystem:GetNearbySystems(): the range must be a finite number" },
		{ "return d:GetNearbySystems(math.huge)", "error: StarSystem:GetNearbySystems(): the range must be a finite number" },
		{ "return #d:GetNearbySystems(-8), #d:GetNearbySystems(-1e300)", "0 0" },
		// Without a running game Explore needs its time.
		{ "return d:Explore()", "error: (number expected, got no value)" },
	});

	// Nearby systems come by sector x, y, z, then index, and each at most once.
	EXPECT_EQ(LuaEval(l, "local prev, seen = nil, {} for _, s in ipairs(d:GetNearbySystems(20)) do "
						 "local p = s.path local k = { p.sectorX, p.sectorY, p.sectorZ, p.systemIndex } "
						 "if seen[s] then return 'twice' end seen[s] = true "
						 "if prev then for i = 1, 4 do if k[i] ~= prev[i] then if k[i] < prev[i] then return 'unordered' end break end end end "
						 "prev = k end return prev ~= nil"),
		"true");

	// Explore: the given time, else the running game's; exploring again changes nothing.
	EXPECT_EQ(LuaEval(l, "d:Explore(42) return d.explored"), "true");
	EXPECT_EQ(made->GetExploredTime(), 42.0);
	// Back to unexplored, since Explore leaves an explored system alone and the next call would
	// otherwise keep the time 42.
	made->SetExplored(StarSystem::eUNEXPLORED, 0.0);
	LuaGameHooks &hooks = LuaGameHooks::Get();
	// With these two hooks filled, Explore without an argument takes 1234.5 as its time. The
	// Explore(7) after it finds the system explored, so the 7 is never stored.
	hooks.isRunning.Fill("test", [] { return true; });
	hooks.getTime.Fill("test", [] { return 1234.5; });
	EXPECT_EQ(LuaEval(l, "d:Explore() d:Explore(7) return d.explored"), "true");
	// The hooks are shared beyond this fixture, and left filled they would tell later tests that a
	// game is running.
	hooks.Clear();
	EXPECT_EQ(made->GetExploredTime(), 1234.5);

	// The export keeps a name's slash inside the file name, and reports a folder it cannot make.
	TestSupport::TempDir out;
	FileSystem::FileSourceFS files(out.Path());
	LuaStarSystem::SetExportFiles(&files);
	ASSERT_EQ(TrustedLuaEval(l, "d:ExportToLua() return 1"), "1");
	// The slash is written as an underscore and its hexadecimal character code, 2f. Kept as it is,
	// it would make "Dry" a folder.
	EXPECT_TRUE(out.Read("exported_systems/Dry_2fDock.lua"));
	TestSupport::TempDir blocked;
	// A plain file holds the folder's name, so the folder cannot be created and the script must
	// get an error.
	blocked.Write("exported_systems", "a file where the folder should be");
	FileSystem::FileSourceFS blockedFiles(blocked.Path());
	LuaStarSystem::SetExportFiles(&blockedFiles);
	EXPECT_EQ(TrustedLuaEval(l, "d:ExportToLua() return 1").rfind("error: ", 0), 0u);
	// The state still runs scripts after the failed export.
	EXPECT_EQ(LuaEval(l, "return 1"), "1");
}

// A body held without its system finds its parent through the current galaxy, and gives nil when
// the galaxy has no such system.
TEST_F(GalaxyBindings, ParentOfABodyWithoutItsSystem)
{
	RefCountedPtr<Galaxy> galaxy = UseGalaxy();
	RefCountedPtr<Sector> sector = galaxy->GetSectorCache()->GetCached(SystemPath(-17, 23, 2));
	const uint32_t count = uint32_t(sector->m_systems.size());
	ASSERT_GT(count, 0u);
	RefCountedPtr<StarSystem> first = galaxy->GetStarSystemCache()->GetCached(SystemPath(-17, 23, 2, 0));
	ASSERT_TRUE(first && first->GetNumBodies() > 1);
	const SystemBody *real = first->GetBodies()[1].Get();
	ASSERT_TRUE(real->GetParent());

	// Three bodies without a system pointer: copy has the path of a real body, lost names a system
	// index one past the sector's last, and nowhere names a real system but a body it does not
	// have. Only the first can be looked up, so only it has a parent.
	RefCountedPtr<SystemBody> copy(new SystemBody(real->GetPath(), nullptr));
	RefCountedPtr<SystemBody> lost(new SystemBody(SystemPath(-17, 23, 2, count, 1), nullptr));
	RefCountedPtr<SystemBody> nowhere(new SystemBody(SystemPath(-17, 23, 2, 0, 999), nullptr));
	LuaObject<SystemBody>::PushToLua(copy.Get());
	lua_setglobal(l, "copy");
	LuaObject<SystemBody>::PushToLua(lost.Get());
	lua_setglobal(l, "lost");
	LuaObject<SystemBody>::PushToLua(nowhere.Get());
	lua_setglobal(l, "nowhere");
	Expect({
		{ "return copy.parent.name, copy.system, copy.index", real->GetParent()->name + " nil 1" },
		{ "return lost.parent, nowhere.parent", "nil nil" },
	});
}

// Integers from scripts pass one check: NaN, infinities and numbers beyond 32 bits used to be
// converted with undefined results (NaN became sector 0 on this machine).
TEST_F(GalaxyBindings, IntegerArgumentsMustBeWholeNumbersWithin32Bits)
{
	UseGalaxy();
	// NaN, both infinities and values out of range are spread over different argument positions
	// and functions, so that each place taking an integer is tried. 2^31 is 2147483648, the first
	// whole number too large for a signed 32-bit one.
	const char *const calls[] = {
		"SystemPath.New(0/0, 0, 0)",
		"SystemPath.New(0, 1/0, 0)",
		"SystemPath.New(0, 0, -1/0)",
		"SystemPath.New(0, 0, 2^31)",
		"SystemPath.New(0, 0, 0, 0/0)",
		"SystemPath.New(0, 0, 0, 0, 1e300)",
		"galaxy:GetSector(0/0, 0, 0)",
		"Economy.GetCommodityById(0/0)",
		"Economy.GetEconomyById(-1e20)",
	};
	for (const char *call : calls) {
		const std::string got = LuaEval(l, std::string("return ") + call);
		EXPECT_EQ(got.rfind("error: ", 0), 0u) << call << "\n  got: " << got;
		EXPECT_NE(got.find("must be a whole number within 32 bits"), std::string::npos) << call << "\n  got: " << got;
	}
	// The largest and smallest 32-bit numbers are numbers; a fraction is cut as before.
	Expect({ { "return tostring(SystemPath.New(2147483647, -2147483648, 1.5))", "<2147483647,-2147483648,1>" } });
}
