// The scripts' class "SectorView" over a view of the project's galaxy with a player made in Lua:
// the paths, route editing with 1-based indices, the route planner, the map, and the errors of
// misuse.

#include "support/FinaliserRun.h"
#include "support/GalaxyTestEnv.h"
#include "support/LuaTestState.h"
#include "support/StubPlayer.h"

#include "core/IniConfig.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "lua/LuaInit.h"
#include "lua/LuaManager.h"
#include "lua/bindings/LuaGalaxyBindings.h"
#include "lua/bindings/LuaSectorView.h"
#include "world/GameContext.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace {

	class LuaSectorViewTest : public ::testing::Test {
	protected:
		static void SetUpTestSuite() { galaxy = GalaxyTest::MakeFullGalaxy().Get(); }
		static void TearDownTestSuite()
		{
			galaxy->FlushCaches();
			galaxy.Reset();
		}

		void SetUp() override
		{
			Lua::Init(nullptr);
			l = Lua::manager->GetLuaState();
			LuaGalaxyBindings::Register();
			lua_getfield(l, LUA_REGISTRYINDEX, "CoreImports");
			for (const char *name : { "SystemPath", "SectorView", "SectorMap" }) {
				lua_getfield(l, -1, name);
				lua_setglobal(l, name);
			}
			lua_pop(l, 1);
			ASSERT_TRUE(StubPlayer::Install(l));
			SectorView::pushPlayer.Fill("LuaSectorViewTest", &StubPlayer::Push);
			game.galaxy = galaxy.Get();
			// A sector with several systems; the view's world is its first.
			for (int32_t x = 0; paths.size() < 4; ++x) {
				paths.clear();
				RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(SystemPath(x, 0, 0));
				for (const Sector::System &sys : s->m_systems)
					paths.push_back(sys.GetPath());
			}
			SectorViewContext context;
			context.game = &game;
			context.config = &config;
			context.worldSystem = [this] { return paths[0]; };
			view = std::make_unique<SectorView>(std::move(context));
			LuaObject<SectorView>::PushToLua(view.get());
			lua_setglobal(l, "view");
			for (size_t i = 0; i < paths.size(); ++i)
				ASSERT_EQ(LuaEval(l, fmt::format("p{} = SystemPath.New({}, {}, {}, {})", i, paths[i].sectorX, paths[i].sectorY, paths[i].sectorZ, paths[i].systemIndex)),
					"");
		}
		void TearDown() override
		{
			view.reset();
			SectorView::pushPlayer.Clear();
			Lua::Uninit();
		}

		static SystemPath FirstStar(const SystemPath &path)
		{
			return galaxy->GetStarSystemCache()->GetCached(path)->GetStars()[0]->GetPath();
		}
		static std::string Text(const SystemPath &p)
		{
			return fmt::format("{} {} {} {} {}", p.sectorX, p.sectorY, p.sectorZ, p.systemIndex,
				p.bodyIndex == SystemPath::NONE ? std::string("nil") : std::to_string(p.bodyIndex));
		}

		static RefCountedPtr<Galaxy> galaxy;
		GameContext game;
		IniConfig config;
		lua_State *l = nullptr;
		std::vector<SystemPath> paths;
		std::unique_ptr<SectorView> view;
	};

	RefCountedPtr<Galaxy> LuaSectorViewTest::galaxy;

	// A script function that lists a path's fields, and one that lists the route's systems.
	constexpr const char *kHelpers = "function fields(p) return p.sectorX .. ' ' .. p.sectorY .. ' ' .. p.sectorZ .. ' ' .. "
									 "p.systemIndex .. ' ' .. tostring(p.bodyIndex) end "
									 "function route() local out = {} for i, p in ipairs(view:GetRoute()) do "
									 "for j = 0, 3 do if p:IsSameSystem(_G['p' .. j]) then out[i] = 'p' .. j end end end "
									 "return table.concat(out, ',') end";

} // namespace

TEST_F(LuaSectorViewTest, PathsAndSelection)
{
	ASSERT_EQ(LuaEval(l, kHelpers), "");
	EXPECT_EQ(LuaEval(l, "return fields(view:GetCurrentSystemPath())"), Text(paths[0]));
	EXPECT_EQ(LuaEval(l, "return fields(view:GetSelectedSystemPath())"), Text(FirstStar(paths[0])));
	EXPECT_EQ(LuaEval(l, "return fields(view:GetHyperspaceTargetSystemPath())"), Text(FirstStar(paths[0])));
	EXPECT_EQ(LuaEval(l, "view:SetSelectedPath(p1) return fields(view:GetSelectedSystemPath())"), Text(FirstStar(paths[1])));
	EXPECT_EQ(LuaEval(l, "view:SetHyperspaceTarget(p2) return fields(view:GetHyperspaceTargetSystemPath())"), Text(paths[2]));
	EXPECT_EQ(LuaEval(l, "view:ResetHyperspaceTarget() return fields(view:GetHyperspaceTargetSystemPath())"),
		Text(FirstStar(paths[0])));
	EXPECT_EQ(LuaEval(l, "view:SwitchToPath(p3) return fields(view:GetSelectedSystemPath())"), Text(FirstStar(paths[3])));
	EXPECT_EQ(LuaEval(l, "view:SetAutomaticSystemSelection(false) view:SetDrawOutRangeLabels(1) return true"), "true");
	EXPECT_FALSE(view->GetAutomaticSystemSelection());
	EXPECT_TRUE(view->GetDrawOutRangeLabels());
	// The map: the view's own, as a "SectorMap".
	EXPECT_EQ(LuaEval(l, "local m = view:GetMap() return m == view:GetMap(), m:GetZoomLevel() > 0"), "true true");
	EXPECT_EQ(LuaEval(l, "view:GetMap():GotoSystemPath(p2) return true"), "true");
	EXPECT_TRUE(view->GetMap()->GetPositionTarget() != view->GetMap()->GetPosition());
}

TEST_F(LuaSectorViewTest, RouteEditingWithOneBasedIndices)
{
	ASSERT_EQ(LuaEval(l, kHelpers), "");
	ExpectCases(l, {
					   { "return view:GetRouteSize(), #view:GetRoute()", "0 0" },
					   { "return view:MoveRouteItemDown(1), view:MoveRouteItemUp(1), view:RemoveRouteItem(1)", "false false false" },
					   { "view:UpdateRouteItem(1, p1) return view:GetRouteSize()", "0" },
					   { "view:AddToRoute(p0) view:AddToRoute(p1) view:AddToRoute(p2) return route()", "p0,p1,p2" },
					   { "return view:MoveRouteItemUp(1), route()", "false p0,p1,p2" },
					   { "return view:MoveRouteItemDown(3), route()", "false p0,p1,p2" },
					   { "return view:RemoveRouteItem(4), route()", "false p0,p1,p2" },
					   { "return view:MoveRouteItemUp(0), view:MoveRouteItemDown(0), view:RemoveRouteItem(-1), route()", "false false false p0,p1,p2" },
					   { "view:UpdateRouteItem(0, p3) view:UpdateRouteItem(4, p3) return route()", "p0,p1,p2" },
					   { "return view:MoveRouteItemUp(3), route()", "true p0,p2,p1" },
					   { "return view:MoveRouteItemDown(1), route()", "true p2,p0,p1" },
					   // Indices are whole numbers within 32 bits: 2^32 + 2 and NaN are refused.
					   { "return view:RemoveRouteItem(4294967298), route()", "error: bad argument #1 to '?' (must be a whole number within 32 bits)" },
					   { "return view:RemoveRouteItem(0/0), route()", "error: bad argument #1 to '?' (must be a whole number within 32 bits)" },
					   { "return view:RemoveRouteItem(2), route()", "true p2,p1" },
					   { "view:UpdateRouteItem(2, p3) return route(), view:GetRouteSize()", "p2,p3 2" },
					   { "view:ClearRoute() return #view:GetRoute()", "0" },
				   });
}

TEST_F(LuaSectorViewTest, MisuseIsALuaErrorNamingTheMethod)
{
	ExpectCases(l, {
					   { "view:SetHyperspaceTarget()", "error: Invalid number of arguments for function SectorView.SetHyperspaceTarget" },
					   { "view:AddToRoute()", "error: Invalid number of arguments for function SectorView.AddToRoute" },
					   { "view:SetDrawOutRangeLabels()", "error: Invalid number of arguments for function SectorView.SetDrawOutRangeLabels" },
					   { "view:SetSelectedPath(p1:SectorOnly())", "error: SectorView.SetSelectedPath: the path names no system of its sector" },
					   { "view:MoveRouteItemUp('top')", "error: bad argument #1 to '?' (number expected, got string)" },
				   });
	const std::string notAView = LuaEval(l, "return view.GetRoute(p1)");
	EXPECT_EQ(notAView.rfind("error", 0), 0u) << notAView;
	EXPECT_NE(notAView.find("SectorView"), std::string::npos) << notAView;
	// Paths naming no system of their sector, in every method taking one.
	const SystemPath &p = paths[0];
	const std::string bad = fmt::format("SystemPath.New({}, {}, {}, 100000)", p.sectorX, p.sectorY, p.sectorZ);
	for (const char *call : { "AddToRoute(%s)", "SetSelectedPath(%s)", "SwitchToPath(%s)", "SetHyperspaceTarget(%s)",
			 "UpdateRouteItem(1, %s)" }) {
		std::string chunk = std::string("view:") + call;
		chunk.replace(chunk.find("%s"), 2, bad);
		const std::string got = LuaEval(l, "view:AddToRoute(p1) " + chunk);
		const std::string method = std::string(call).substr(0, std::string(call).find('('));
		EXPECT_NE(got.find("SectorView." + method + ": the path names no system of its sector"), std::string::npos) << got;
	}
	EXPECT_EQ(view->GetSelected(), FirstStar(paths[0]));
	EXPECT_EQ(view->GetHyperspaceTarget(), FirstStar(paths[0]));
	EXPECT_EQ(view->GetRoute(), std::vector<SystemPath>(5, paths[1]));
	EXPECT_EQ(LuaEval(l, "return view:AutoRoute(nil, " + bad + ")"), "NO_VALID_ROUTE");

	// A view that is gone.
	view.reset();
	EXPECT_NE(LuaEval(l, "return view:GetRouteSize()").rfind("error", 0), std::string::npos);
}

TEST_F(LuaSectorViewTest, AutoRouteReplacesTheRouteOnlyWhenItSucceeds)
{
	ASSERT_EQ(LuaEval(l, kHelpers), "");
	const int top = lua_gettop(l);
	// Planned from the current to the selected system: one jump when every jump costs the same.
	ASSERT_EQ(LuaEval(l, "drive.cost = function () return 1 end view:AddToRoute(p3) view:SetSelectedPath(p1)"), "");
	EXPECT_EQ(LuaEval(l, "return view:AutoRoute(), route(), fields(view:GetRoute()[1])"), "OKAY p1 " + Text(FirstStar(paths[1])));
	// From the current system to a path given, keeping its body index.
	const SystemPath &p2 = paths[2];
	EXPECT_EQ(LuaEval(l, fmt::format("return view:AutoRoute(nil, SystemPath.New({}, {}, {}, {}, 1)), fields(view:GetRoute()[1])", p2.sectorX, p2.sectorY, p2.sectorZ, p2.systemIndex)),
		fmt::format("OKAY {} {} {} {} 1", p2.sectorX, p2.sectorY, p2.sectorZ, p2.systemIndex));
	// From a path given to another: the current system is not the start.
	EXPECT_EQ(LuaEval(l, "return view:AutoRoute(p1, p3), route()"), "OKAY p3");
	// The same system: an empty route.
	EXPECT_EQ(LuaEval(l, "return view:AutoRoute(p1, p1), view:GetRouteSize()"), "OKAY 0");

	// No drive, and no way: the route before stays.
	ASSERT_EQ(LuaEval(l, "view:AddToRoute(p3) view:AddToRoute(p2)"), "");
	EXPECT_EQ(LuaEval(l, "player.drive = nil return view:AutoRoute(), route()"), "NO_DRIVE p3,p2");
	EXPECT_EQ(lua_gettop(l), top);
	const SystemPath far(paths[0].sectorX + 3, paths[0].sectorY, paths[0].sectorZ, 0);
	ASSERT_FALSE(galaxy->GetSectorCache()->GetCached(far.SectorOnly())->m_systems.empty());
	EXPECT_EQ(LuaEval(l, fmt::format("player.drive = drive drive.maxRange = 0.001 return view:AutoRoute(nil, SystemPath.New({}, "
									 "{}, {}, 0)), route()",
							 far.sectorX, far.sectorY, far.sectorZ)),
		"NO_VALID_ROUTE p3,p2");

	// A drive that answers no number: a Lua error naming the method and the drive's, the route kept.
	const std::string got = LuaEval(l, "drive.maxRange = 30 drive.cost = function () return nil end return view:AutoRoute(p0, p1)");
	EXPECT_EQ(got.rfind("error", 0), 0u) << got;
	EXPECT_NE(got.find("SectorView.AutoRoute"), std::string::npos) << got;
	EXPECT_NE(got.find("GetDuration"), std::string::npos) << got;
	EXPECT_EQ(LuaEval(l, "return route()"), "p3,p2");
	EXPECT_EQ(lua_gettop(l), top);
}

// GetRoute pushes each path it has not pushed before (a new userdata: an allocation, where Lua runs
// finalisers), and a finaliser may edit the route. At every step of the call (FinaliserRun) the
// list is a route the view had: the paths no script holds, or those the finaliser put in, when it
// did so before the call took the route; never a mixture, nor a path read after it was replaced.
TEST_F(LuaSectorViewTest, TheRouteHandedOutIsTheRouteTheCallFound)
{
	ASSERT_EQ(LuaEval(l, kHelpers), "");
	TestSupport::DefineFinaliserRun(l);
	// Body paths: no script has made these.
	std::vector<SystemPath> route;
	for (size_t i = 1; i < paths.size(); ++i)
		route.push_back(SystemPath(paths[i].sectorX, paths[i].sectorY, paths[i].sectorZ, paths[i].systemIndex, uint32_t(i)));
	const auto Texts = [](const std::vector<SystemPath> &list) {
		std::string out;
		for (const SystemPath &p : list)
			out += (out.empty() ? "" : ",") + Text(p);
		return out;
	};
	int steps = 0;
	for (int k = 1;; ++k) {
		ASSERT_LT(k, 100) << "the call kept allocating";
		view->ClearRoute();
		for (const SystemPath &p : route)
			view->AddToRoute(p);
		const std::string ran = LuaEval(l, "result = nil return (FinaliserRun(" + std::to_string(k) + ", function() result = view:GetRoute() end, function() view:ClearRoute() for i = 1, 3 do view:AddToRoute(p0) end end))");
		if (ran == "none")
			break;
		steps += ran == "during";
		const std::string got = LuaEval(l, "local out = {} for i, p in ipairs(result) do out[i] = fields(p) end return table.concat(out, ',')");
		// The route as it was, or (the route taken after the finaliser ran) as the finaliser left it.
		EXPECT_TRUE(got == Texts(route) || got == Texts({ paths[0], paths[0], paths[0] })) << "step " << k << " (" << ran << "): " << got;
	}
	EXPECT_GE(steps, int(route.size())) << "a step for each new path";
	ASSERT_EQ(LuaEval(l, "result = nil"), "");
}
