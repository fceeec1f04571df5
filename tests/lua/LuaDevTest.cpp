/*
 * Tests the Dev Lua module both from script chunks, run by LuaEval, and by direct calls of
 * LuaDev::GalaxyStats for the longer reports. The module reaches the engine through hooks, which
 * the fixture leaves empty until StartGame, so a test can see the refusal without a game as well
 * as the answer with one. FakeGalaxy then supplies systems, populations and bodies and records the
 * sectors asked for, while the camera hook stores the offset it receives. A test sets the fake's
 * names and bodies before it asks for a report.
 */
#include "support/LuaTestState.h"

#include "lua/LuaDev.h"
#include "lua/LuaManager.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

namespace {

	// Sector (0,0,0) holds the named systems; every other sector one system "Far". Each visited
	// sector is recorded.
	class FakeGalaxy : public LuaDev::Galaxy {
	public:
		void GetSystems(int sx, int sy, int sz, std::vector<LuaDev::SystemRecord> &out) override
		{
			visited.insert({ sx, sy, sz });
			if (sx == 0 && sy == 0 && sz == 0) {
				for (size_t i = 0; i < names.size(); ++i)
					out.push_back({ names[i], i % 2 == 0, int(i) });
			} else {
				out.push_back({ "Far", false, 0 });
			}
		}
		// Index 1 occurs only in sector (0,0,0), because "Far" has index 0, so at most one system
		// of a cube is inhabited.
		double GetPopulation(int, int, int, const LuaDev::SystemRecord &s) override { return s.index == 1 ? 2.5 : 0.0; }
		// System i has body i, and systems past the end of the list have none. The sector is not
		// looked at, so a "Far" system, with index 0, would give the first body too; the gravity
		// reports use radius 0 and read sector (0,0,0) alone.
		void GetStarportBodies(int sx, int sy, int sz, const LuaDev::SystemRecord &s, std::vector<LuaDev::StarportBody> &out) override
		{
			if (s.index < int(bodies.size()))
				out.push_back({ bodies[s.index].first, bodies[s.index].second, 1.0, sx, sy, sz });
		}

		std::vector<std::string> names;
		std::vector<std::pair<std::string, double>> bodies; // by system index: name and mass (radius 1)
		std::set<std::tuple<int, int, int>> visited;
	};

	class LuaDevModule : public ::testing::Test {
	protected:
		void SetUp() override
		{
			Lua::manager = &manager;
			l = manager.GetLuaState();
			LuaDev::Register();
			ASSERT_EQ(LuaEval(l, "Dev = require 'Dev' return type(Dev.GalaxyStats)"), "function");
		}
		void TearDown() override
		{
			// The hooks capture the fixture by pointer and are held outside it, so they must be
			// emptied before the fixture is destroyed.
			LuaDev::GetHooks().Clear();
			Lua::manager = nullptr;
		}
		void StartGame()
		{
			LuaDev::GetHooks().galaxy.Fill("LuaDevTest", [this] { return &galaxy; });
			LuaDev::GetHooks().setCameraOffset.Fill("LuaDevTest", [this](const vector3d &v) {
				camera = v;
				return true;
			});
		}

		LuaManager manager { nullptr };
		lua_State *l = nullptr;
		FakeGalaxy galaxy;
		vector3d camera { 0.0 };
	};

} // namespace

TEST_F(LuaDevModule, RefusedWithoutAGameAndOutsideItsBounds)
{
	ExpectCases(l, {
					   { "return Dev.GalaxyStats(0, 0, 0, 0, 'CountSystems')", "error: Dev.GalaxyStats only works when there is a game running" },
					   { "Dev.SetCameraOffset(1, 2, 3)", "error: Dev.SetCameraOffset only works when there is a game running" },
				   });
	StartGame();
	// 2^21 fits in 32 bits and fails the module's own range check, whereas 2^40 and NaN (0/0)
	// already fail as arguments.
	ExpectCases(l, {
					   { "return Dev.GalaxyStats(0, 0, 0, -1, 'CountSystems')", "error: Dev.GalaxyStats radius must be between 0 and 16" },
					   { "return Dev.GalaxyStats(0, 0, 0, 17, 'CountSystems')", "error: Dev.GalaxyStats radius must be between 0 and 16" },
					   { "return Dev.GalaxyStats(2^21, 0, 0, 1, 'CountSystems')", "error: Dev.GalaxyStats sector coordinates out of range" },
					   { "return Dev.GalaxyStats(2^40, 0, 0, 1, 'CountSystems')", "error: bad argument #1 to '?' (must be a whole number within 32 bits)" },
					   { "return Dev.GalaxyStats(0, 0, 0/0, 1, 'CountSystems')", "error: bad argument #3 to '?' (must be a whole number within 32 bits)" },
					   { "return Dev.GalaxyStats(0, 0, 0, 0)", "error: bad argument #5 to '?' (string expected, got no value)" },
				   });
	// The refusals come before the galaxy is read, so no sector was asked for.
	EXPECT_TRUE(galaxy.visited.empty());
	// The hook is filled here, but its false result ends in the same error as an empty hook.
	LuaDev::GetHooks().setCameraOffset.Fill("LuaDevTest", [](const vector3d &) { return false; }); // no world view
	ExpectCases(l, { { "Dev.SetCameraOffset(1, 2, 3)", "error: Dev.SetCameraOffset only works when there is a game running" } });
}

TEST_F(LuaDevModule, CountsOverTheCubeAndListsProcessorsTwice)
{
	StartGame();
	galaxy.names = { "A", "B", "C" };
	// Both entries of CountSystems add to one count, so 3 systems give 6, printed twice. The
	// unknown name and the extra spaces are skipped.
	EXPECT_EQ(LuaEval(l, "return Dev.GalaxyStats(0, 0, 0, 0, ' CountSystems  Nonsense CountSystems ')"),
		"6 systems total.\n6 systems total.\n");
	EXPECT_EQ(galaxy.visited.size(), 1u);
	// The cube spans x 0 to 2 and y and z -1 to 1: 27 sectors, 26 with one "Far" and one with
	// three systems, hence 29. A and C have even indices and are explored; B has the population.
	EXPECT_EQ(LuaEval(l, "return Dev.GalaxyStats(1, 0, 0, 1, 'CountSystems CountPopulation')"),
		"29 systems total.\n2 explored.\n1 inhabited.\npopulation: 2.500000 billion.\n");
	EXPECT_EQ(galaxy.visited.size(), 27u); // the first call's sector lies inside the second cube
	EXPECT_EQ(LuaEval(l, "return Dev.GalaxyStats(0, 0, 0, 0, '  ')"), "");
}

TEST_F(LuaDevModule, SystemNameReport)
{
	StartGame();
	for (char c = 'a'; c < 'a' + 12; ++c)
		galaxy.names.push_back(std::string(1, c));
	galaxy.names.push_back("c");
	// Thirteen systems share 12 names, ranked by count and then alphabetically. The bottom list
	// keeps the overall ranks, so it runs from 3 to 12 and overlaps the top one.
	const std::string report = LuaDev::GalaxyStats(galaxy, 0, 0, 0, 0, "CountSystemNames");
	EXPECT_EQ(report,
		"Top 10 system names:\n1. c : 2\n2. a : 1\n3. b : 1\n4. d : 1\n5. e : 1\n6. f : 1\n7. g : 1\n8. h : 1\n9. i : 1\n10. j : 1\n"
		"Bottom 10 system names:\n3. b : 1\n4. d : 1\n5. e : 1\n6. f : 1\n7. g : 1\n8. h : 1\n9. i : 1\n10. j : 1\n11. k : 1\n12. l : 1\n"
		"Total names: 12\n");
	galaxy.names = { "x", "y" };
	EXPECT_EQ(LuaDev::GalaxyStats(galaxy, 0, 0, 0, 0, "CountSystemNames"),
		"Top 10 system names:\n1. x : 1\n2. y : 1\nBottom 10 system names:\nTotal names: 2\n");
}

TEST_F(LuaDevModule, GravityReport)
{
	StartGame();
	galaxy.names = { "S1", "S2", "S3" };
	// With radius 1 the surface gravity in g equals the mass, so 0.25, 0.31 and 1.02 fall in the
	// first, second and last of the printed 0.1g steps. The empty steps between them are printed
	// too.
	galaxy.bodies = { { "Low", 0.25 }, { "High", 1.02 }, { "Mid", 0.31 } };
	EXPECT_EQ(LuaDev::GalaxyStats(galaxy, 0, 0, 0, 0, "PlanetsGravity"),
		"Total number of planets with star ports: 3\nNumber of planets by gravity on the surface:"
		"\n0.200g .. 0.300g: 33.333% (1 planets)"
		"\n0.300g .. 0.400g: 33.333% (1 planets)"
		"\n0.400g .. 0.500g: 0.000% (0 planets)"
		"\n0.500g .. 0.600g: 0.000% (0 planets)"
		"\n0.600g .. 0.700g: 0.000% (0 planets)"
		"\n0.700g .. 0.800g: 0.000% (0 planets)"
		"\n0.800g .. 0.900g: 0.000% (0 planets)"
		"\n0.900g .. 1.000g: 0.000% (0 planets)"
		"\n1.000g .. 1.100g: 33.333% (1 planets)"
		"\n------------------------------\nTop 1 planets with max gravity:\n1. High : 1.020g (S2 0, 0, 0)"
		"\n------------------------------\nBottom 1 planets with min gravity:\n3. Low : 0.250g (S1 0, 0, 0)\n");
	galaxy.bodies.clear();
	EXPECT_EQ(LuaDev::GalaxyStats(galaxy, 0, 0, 0, 0, "PlanetsGravity"),
		"Total number of planets with star ports: 0\nNumber of planets by gravity on the surface:\n");
}

TEST_F(LuaDevModule, CameraOffsetIsRoundedToSinglePrecision)
{
	StartGame();
	EXPECT_EQ(LuaEval(l, "return Dev.SetCameraOffset(0.1, -2, 3.5)"), "");
	// 0.1 has no exact binary form, so its float and double values differ and show the rounding;
	// -2 and 3.5 are exact in both.
	EXPECT_EQ(camera.x, double(0.1f));
	EXPECT_NE(camera.x, 0.1);
	EXPECT_EQ(camera.y, -2.0);
	EXPECT_EQ(camera.z, 3.5);
}
