// The scripts' "GetProjectedBodies", "GetProjectedBodiesGrouped" and "GetTargetsNearby" over the
// player's real ship and a world view: the tables' keys and fields as scripts read them, the
// player's navigation target leading its group, and the errors for bad arguments or no game.

#include "../../ship/PlayerTestSupport.h"

#include "lua/LuaManager.h"
#include "lua/LuaVector.h"
#include "lua/LuaVector2.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaHudProjection.h"
#include "support/LuaTestState.h"
#include "ui/ScriptServices.h"
#include "views/ViewCamera.h"
#include "views/ViewController.h"
#include "views/WorldView.h"
#include "support/CockpitCamera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

	constexpr double kPi = 3.14159265358979323846;

	using Cockpit = TestSupport::CockpitCamera;

	// The UI layer's methods as the scripts' "ui" table hands them out: plain functions that
	// call the hooks the game filled.
	int CallProjected(lua_State *l) { return KxGui::GetScriptServices().projectedBodies(l); }
	int CallGrouped(lua_State *l) { return KxGui::GetScriptServices().projectedBodiesGrouped(l); }
	int CallNearby(lua_State *l) { return KxGui::GetScriptServices().targetsNearby(l); }

	class LuaHudProjectionTest : public PlayerTest::PlayerFixture {
	protected:
		void SetUp() override
		{
			PlayerTest::PlayerFixture::SetUp();
			Lua::manager = &manager;
			l = manager.GetLuaState();
			LuaVector::Register(l);
			LuaVector2::Register(l);
			LuaBody::RegisterClasses();
			LuaHudProjection::Install([this] { return view.get(); });
			lua_register(l, "GetProjectedBodies", CallProjected);
			lua_register(l, "GetProjectedBodiesGrouped", CallGrouped);
			lua_register(l, "GetTargetsNearby", CallNearby);
		}
		void TearDown() override
		{
			lua_settop(l, 0);
			manager.CollectGarbage();
			view.reset();
			KxGui::GetScriptServices().Clear();
			Lua::manager = nullptr;
			PlayerTest::PlayerFixture::TearDown();
		}
		void Global(const char *name, Body *b)
		{
			LuaObject<Body>::PushToLua(b);
			lua_setglobal(l, name);
		}
		Ship *Named(const char *name, const vector3d &pos)
		{
			Ship *s = AddShip("kestrel", pos);
			s->SetLabel(name);
			Global(name, s);
			return s;
		}

		LuaManager manager { nullptr };
		lua_State *l = nullptr;
		std::unique_ptr<WorldView> view;
	};

} // namespace

TEST_F(LuaHudProjectionTest, ScriptsGetTheBodiesOnTheScreenTheirGroupsAndTheBodiesNearby)
{
	Player *p = AddPlayer();
	Global("player", p);
	WorldView::Hooks hooks;
	hooks.makeController = [p](WorldView *v) { return std::make_unique<Cockpit>(v, p); };
	view = std::make_unique<WorldView>(nullptr, nullptr, 60.0f, hooks); // 800 × 600 headless
	// 10 pixels apart at 1000 m ahead.
	const double tenPx = 10.0 * 1000.0 / (300.0 / std::tan(kPi / 6.0));
	Ship *bravo = Named("Bravo", vector3d(0.0, 0.0, -1000.0));
	Named("Alpha", vector3d(tenPx, 0.0, -1000.0));
	Named("Behind", vector3d(0.0, 0.0, 1000.0));
	p->SetNavTarget(bravo);
	for (Body *b : space->GetBodies())
		b->UpdateInterpTransform(1.0); // as the game loop does before drawing
	view->Update();
	view->Draw3D();

	// Keyed by the bodies, not the player, nothing behind the camera.
	EXPECT_EQ(LuaEval(l, R"(
		local t = GetProjectedBodies()
		local n = 0
		for _ in pairs(t) do n = n + 1 end
		return n, t[Bravo].onscreen, t[Bravo].body == Bravo, t[player] == nil, t[Behind] == nil,
			math.floor(t[Bravo].screenCoordinates.x + 0.5), math.floor(t[Bravo].screenCoordinates.y + 0.5),
			t[Alpha].direction == nil)"),
		"2 true true true true 400 300 true");

	// The navigation target leads its group although "Alpha" sorts first; the members are in
	// importance order.
	EXPECT_EQ(LuaEval(l, R"(
		local g = GetProjectedBodiesGrouped(20, 5000)
		return #g, g[1].mainBody == Bravo, g[1].multiple, #g[1].bodies, g[1].bodies[1] == Alpha,
			g[1].bodies[2] == Bravo, g[1].hasNavTarget, g[1].hasFollowTarget,
			math.floor(g[1].screenCoordinates.x + 0.5))"),
		"1 true true 2 true true true false 400");
	EXPECT_EQ(LuaEval(l, "local g = GetProjectedBodiesGrouped(1, 5000) return #g, g[2].multiple"), "2 false");

	// Under the numbers' texts, not the numbers.
	space->GetNearBodyIndex().Prepare();
	EXPECT_EQ(LuaEval(l, R"(
		local t = GetTargetsNearby(5000)
		local n, found = 0, nil
		for k, v in pairs(t) do
			n = n + 1
			assert(type(k) == 'string')
			if v.body == Behind then found = v end
		end
		return n, t[1] == nil, t['1'] ~= nil, found.label, math.floor(found.distance + 0.5),
			math.floor(found.rel_position.z + 0.5), found.aep.x, found.aep.y)"),
		"3 true true Behind 1000 1000 0 -0.5"); // straight behind: half way out
	EXPECT_EQ(LuaEval(l, "local n = 0 for _ in pairs(GetTargetsNearby(10)) do n = n + 1 end return n"), "0");
}

TEST_F(LuaHudProjectionTest, BadArgumentsAndNoGameAreErrorsNamingTheMethod)
{
	Player *p = AddPlayer();
	struct Case {
		const char *chunk;
		const char *message;
	};
	const Case noView[] = {
		{ "return GetProjectedBodies()", "GetProjectedBodies needs a running game with a player and a world view" },
		{ "return GetProjectedBodiesGrouped(20, 100)",
			"GetProjectedBodiesGrouped needs a running game with a player and a world view" },
		{ "return GetTargetsNearby(100)", "GetTargetsNearby needs a running game with a player and a world view" },
	};
	for (const Case &c : noView) {
		const std::string got = LuaEval(l, c.chunk);
		EXPECT_NE(got.find(c.message), std::string::npos) << c.chunk << "\n  got: " << got;
	}

	WorldView::Hooks hooks;
	hooks.makeController = [p](WorldView *v) { return std::make_unique<Cockpit>(v, p); };
	view = std::make_unique<WorldView>(nullptr, nullptr, 60.0f, hooks);
	const Case bad[] = {
		{ "return GetProjectedBodiesGrouped('near', 100)", "number expected" },
		{ "return GetProjectedBodiesGrouped(20)", "number expected" },
		{ "return GetProjectedBodiesGrouped(0/0, 100)", "GetProjectedBodiesGrouped: the grouping distance must be a finite number" },
		{ "return GetProjectedBodiesGrouped(20, 0/0)", "GetProjectedBodiesGrouped: the range must be a number" },
		{ "return GetTargetsNearby(1/0)", "GetTargetsNearby: the range must be a finite number" },
		{ "return GetTargetsNearby(nil)", "number expected" },
	};
	for (const Case &c : bad) {
		const std::string got = LuaEval(l, c.chunk);
		EXPECT_EQ(got.rfind("error: ", 0), 0u) << c.chunk << "\n  got: " << got;
		EXPECT_NE(got.find(c.message), std::string::npos) << c.chunk << "\n  got: " << got;
	}
	// An endless range is a range: every ship counts.
	EXPECT_EQ(LuaEval(l, "return type(GetProjectedBodiesGrouped(20, math.huge))"), "table");

	// Without a player there is no game to project.
	context.player = nullptr;
	EXPECT_NE(LuaEval(l, "return GetProjectedBodies()").find("needs a running game"), std::string::npos);
	context.player = p;
}

// Scripts run before the world view has placed its camera (a script's top level after a load,
// another view shown): the projection used to follow the camera's missing frame. Nothing is on
// the screen yet, and every call answers so.
TEST_F(LuaHudProjectionTest, BeforeTheCameraIsPlacedNothingIsOnTheScreen)
{
	Player *p = AddPlayer();
	Global("player", p);
	Named("Ahead", vector3d(0.0, 0.0, -1000.0));
	WorldView::Hooks hooks;
	hooks.makeController = [p](WorldView *v) { return std::make_unique<Cockpit>(v, p); };
	view = std::make_unique<WorldView>(nullptr, nullptr, 60.0f, hooks);
	const struct {
		const char *chunk;
		const char *expected;
	} cases[] = {
		{ "local n = 0 for _ in pairs(GetProjectedBodies()) do n = n + 1 end return n", "0" },
		{ "return #GetProjectedBodiesGrouped(20, 5000)", "0" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(LuaEval(l, c.chunk), c.expected) << c.chunk;
	// Once the view has drawn, the same ship is there.
	for (Body *b : space->GetBodies())
		b->UpdateInterpTransform(1.0);
	view->Update();
	view->Draw3D();
	EXPECT_EQ(LuaEval(l, "return GetProjectedBodies()[Ahead].onscreen"), "true");
}
