// A system written as a builder script: run against recording stand-ins of the builder classes,
// the script rebuilds the names, the tree and the sector place, and no name can add code to it.

#include "support/GalaxyTestEnv.h"
#include "core/Random.h"
#include "galaxy/StarSystem.h"

#include <gtest/gtest.h>
#include <lua.hpp>

namespace {
	using BT = SystemBodyType;

	// Builder stand-ins that record what the script asks for.
	const char *STUBS = R"(
		names, types, injected = {}, {}, false
		local Body = { __index = function() return function(self) return self end end }
		CustomSystemBody = { new = function(_, name, type)
			names[#names + 1] = name; types[#types + 1] = type
			return setmetatable({ name = name }, Body) end }
		local Sys = { __index = function(_, k)
			if k == 'bodies' then return function(self, root, kids) tree = { root = root, kids = kids }; return self end end
			if k == 'add_to_sector' then return function(self, x, y, z, p) place = { x, y, z, p[1], p[2], p[3] } end end
			return function(self) return self end end }
		CustomSystem = { new = function(_, name, stars) sysname, starlist = name, stars; return setmetatable({}, Sys) end }
		function f(a, b) return a / b end
		function v(x, y, z) return { x, y, z } end
		math = { deg2rad = function(x) return x end }
		fixed = { deg2rad = function(x) return x end }
	)";

	// Runs "return <expr>" in the given state and hands back the result as text. The result, or
	// the error message on failure, is left on top of the stack, which is what both reads at -1
	// rely on.
	std::string GetString(lua_State *l, const char *expr)
	{
		const std::string chunk = std::string("return ") + expr;
		EXPECT_EQ(luaL_dostring(l, chunk.c_str()), 0) << lua_tostring(l, -1);
		// lua_tostring gives null for nil, booleans and tables, which becomes "<nil>" here; a
		// boolean therefore has to be wrapped in tostring() by the caller. The text is copied
		// before the pop, since the pointer belongs to Lua.
		const char *s = lua_tostring(l, -1);
		std::string out = s ? s : "<nil>";
		lua_pop(l, 1);
		return out;
	}
} // namespace

TEST(StarSystemLuaExport, ScriptRebuildsTheSystemAndQuotesEveryName)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	StarSystem::GeneratorAPI sys(SystemPath(1, -2, 3, 0), galaxy, nullptr, Random::Process());
	// Written unescaped between double quotes, this name would close the string and the call, set
	// the global injected and comment out the rest of its line.
	const std::string hostile = "Sol\"); injected = true --";
	sys.SetName(hostile);
	// The closing brackets would end a Lua long string early if the text were written raw into
	// one.
	sys.SetShortDesc("ends ]] here");
	sys.SetLongDesc("line one\nline \\two\"");
	sys.SetPos(vector3f(4.0f, 2.0f, 6.0f));
	sys.SetSysPolit(GOV_CORPORATE);

	SystemBody *sun = sys.NewBody();
	sun->name = "Sol";
	sun->type = BT::TYPE_STAR_G;
	// The script carries four decimals, rounded: 1.23456 * 10000 = 12345.6, hence f(12346,10000)
	// below.
	sun->radius = fixed::FromDouble(1.23456);
	sys.SetRootBody(sun);
	// The two Earths need separate Lua variables (earth and earth_2), and a name starting with a
	// digit needs a prefix to be an identifier (body2nd).
	const char *planetNames[] = { "Earth", "Earth", "2nd]]", "x'); injected = true; ('" };
	for (const char *n : planetNames) {
		SystemBody *p = sys.NewBody();
		p->name = n;
		p->type = BT::TYPE_PLANET_TERRESTRIAL;
		p->SetParent(sun);
		p->semiMajorAxis = fixed::FromInt(1);
		p->SetOrbitFromParameters();
		sun->AddChild(p);
	}
	SystemBody *port = sys.NewBody();
	port->name = "Port\ttab";
	port->type = BT::TYPE_STARPORT_SURFACE;
	// Index 1 is the first Earth, as the sun took index 0. The port is created last but belongs
	// under this planet.
	port->SetParent(sys.GetBodies()[1].Get());
	sys.GetBodies()[1]->AddChild(port);

	const std::string script = sys.ExportToLuaText();
	EXPECT_NE(script.find(":radius(f(12346,10000))"), std::string::npos);
	EXPECT_NE(script.find("local earth = "), std::string::npos);
	EXPECT_NE(script.find("local earth_2 = "), std::string::npos);
	EXPECT_NE(script.find("local body2nd = "), std::string::npos);

	lua_State *l = luaL_newstate();
	luaL_openlibs(l);
	ASSERT_EQ(luaL_dostring(l, STUBS), 0) << lua_tostring(l, -1);
	ASSERT_EQ(luaL_dostring(l, script.c_str()), 0) << lua_tostring(l, -1) << "\n"
												   << script;
	EXPECT_EQ(GetString(l, "tostring(injected)"), "false");
	EXPECT_EQ(GetString(l, "sysname"), hostile);
	// The first star's type joined to the length of the list: "STAR_G" and 1.
	EXPECT_EQ(GetString(l, "starlist[1] .. #starlist"), "STAR_G1");
	EXPECT_EQ(GetString(l, "#names"), "6");
	// Bodies are written parent first, each followed by its own children, so the port, created
	// last, comes third, right after the first Earth.
	const char *expected[] = { "Sol", "Earth", "Port\ttab", "Earth", "2nd]]", "x'); injected = true; ('" };
	for (int i = 0; i < 6; ++i)
		EXPECT_EQ(GetString(l, ("names[" + std::to_string(i + 1) + "]").c_str()), expected[i]);
	EXPECT_EQ(GetString(l, "types[3]"), "STARPORT_SURFACE");
	// The hierarchy: the root, then its four planets, the first with its starport.
	EXPECT_EQ(GetString(l, "tree.root.name .. #tree.kids"), "Sol5"); // four planets and the first one's list
	// A body's children follow it as a nested list: kids[1] is Earth and kids[2] the list that
	// holds its port. The four planets and that one list make the five entries counted above.
	EXPECT_EQ(GetString(l, "tree.kids[1].name .. tree.kids[2][1].name"), "EarthPort\ttab");
	// The sector comes from the path. The position is written as a fraction of a sector 8 units
	// wide: 4/8, 2/8 and 6/8.
	EXPECT_EQ(GetString(l, "table.concat(place, ',')"), "1,-2,3,0.5,0.25,0.75");
	lua_close(l);
}

TEST(StarSystemLuaExport, WritesThroughAFileAndFailsForABadPath)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeFullGalaxy();
	StarSystem::GeneratorAPI sys(SystemPath(0, 0, 0, 0), galaxy, nullptr, Random::Process());
	sys.SetName("Lonely");
	SystemBody *sun = sys.NewBody();
	sun->name = "Lonely";
	sun->type = BT::TYPE_STAR_M;
	sys.SetRootBody(sun);
	TestSupport::TempDir dir;
	const std::string path = dir.Path() + "/lonely.lua";
	ASSERT_TRUE(sys.ExportToLua(path));
	FILE *f = fopen(path.c_str(), "rb");
	ASSERT_TRUE(f);
	// Reads at most 4096 bytes and then shrinks to the count really read, so a longer script would
	// fail the comparison below.
	std::string text(4096, '\0');
	text.resize(fread(text.data(), 1, text.size(), f));
	fclose(f);
	EXPECT_EQ(text, sys.ExportToLuaText());
	EXPECT_NE(text.find("system:bodies(lonely, {})"), std::string::npos); // a root alone still gets its list
	// The folder does not exist, so the file cannot be opened; the export reports this by its
	// return value.
	EXPECT_FALSE(sys.ExportToLua(dir.Path() + "/no/such/folder/x.lua"));
}
