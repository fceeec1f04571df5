// The "SystemView" class's grouped projection after a real frame of the system map: each group's
// keys, the player's flag, and groups of one against groups of many.

#include "views/SystemViewSupport.h"

#include "app/GuiApplication.h"
#include "core/EnumNameTable.h"
#include "galaxy/systemmap/SystemMapViewport.h"
#include "graphics/Renderer.h"
#include "lua/LuaColor.h"
#include "lua/LuaConstants.h"
#include "lua/LuaManager.h"
#include "lua/LuaVector.h"
#include "lua/LuaVector2.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaGalaxyBindings.h"
#include "lua/bindings/LuaSystemView.h"
#include "support/GuiTestEnv.h"
#include "support/LuaTestState.h"

#include <fmt/format.h>

#include <string>

using namespace SystemViewTest;

namespace {
	constexpr int W = 320, H = 240;
	using Env = GuiTest::Env<GuiApplication>;
	// The program's one window, made by whichever of its tests runs first (the same call as the
	// sector map's tests, so that both reach the same environment).
	Env &GetEnv() { return GuiTest::SharedEnv<GuiApplication>({ W, H, false, true }, "sector map script test"); }

	class LuaSystemViewGL : public Fixture {
	protected:
		void SetUp() override
		{
			r = GetEnv().app.GetRenderer();
			Fixture::SetUp();
			EnumNameTable::Init();
			Lua::manager = &manager;
			l = manager.GetLuaState();
			LuaVector::Register(l);
			LuaVector2::Register(l);
			LuaColor::Register(l);
			LuaConstants::Register(l);
			LuaGalaxyBindings::Register();
			LuaBody::RegisterClasses();
			lua_settop(l, 0);
		}
		void TearDown() override
		{
			lua_settop(l, 0);
			manager.CollectGarbage();
			Lua::manager = nullptr;
			Fixture::TearDown();
		}

		void Frame(SystemView &view)
		{
			r->SetRenderTarget(nullptr);
			r->SetViewport(Graphics::ViewportExtents(0, 0, W, H));
			r->BeginFrame();
			view.Update();
			view.Draw3D();
			r->FlushCommandBuffers();
			r->EndFrame();
			r->SwapBuffers();
		}

		Graphics::Renderer *r = nullptr;
		LuaManager manager { nullptr };
		lua_State *l = nullptr;
	};
} // namespace

TEST_F(LuaSystemViewGL, GroupsCarryTheirKeysAndThePlayersFlag)
{
	SystemView view(&game, r, nullptr);
	Frame(view);
	const SystemMapViewport *map = view.GetViewport();
	ASSERT_TRUE(view.IsViewingCurrentSystem());
	ASSERT_NE(FindObject(map->GetProjected(), Projectable::OBJECT, Projectable::PLAYER, player), nullptr);
	LuaObject<SystemView>::PushToLua(&view);
	lua_setglobal(l, "view");
	LuaObject<Body>::PushToLua(player);
	lua_setglobal(l, "player");

	// The groups as the viewport makes them, read back through the script's tables.
	const std::vector<SystemMapViewport::GroupInfo> groups = map->GroupProjectables(
		{ Projectable(Projectable::OBJECT, Projectable::PLAYER, player), Projectable(Projectable::OBJECT, Projectable::SHIP, nullptr) },
		vector2f(24.0f, 24.0f));
	ASSERT_FALSE(groups.empty());
	ASSERT_EQ(LuaEval(l, "groups = view:GetProjectedGrouped(Vector2(24, 24)); return #groups"), std::to_string(groups.size()));
	int withPlayer = 0;
	for (size_t i = 0; i < groups.size(); ++i) {
		const SystemMapViewport::GroupInfo &g = groups[i];
		const std::string group = "groups[" + std::to_string(i + 1) + "]";
		const Projectable &main = map->GetProjected().at(size_t(g.members.front()));
		SCOPED_TRACE(group);
		EXPECT_EQ(LuaEval(l, "local g = " + group + "; return g.screenCoordinates.x == " + fmt::format("{:.17g}", double(g.screenpos.x)) + ", g.screenCoordinates.y == " + fmt::format("{:.17g}", double(g.screenpos.y)) + ", g.screenSize == " + fmt::format("{:.17g}", double(main.screensize)) + ", g.mainObject.type, g.mainObject.base"),
			fmt::format("true true true {} {}", main.type, main.base));
		EXPECT_EQ(LuaEval(l, "local g = " + group + "; return g.hasPlayer, g.hasCombatTarget, g.hasNavTarget"),
			std::string(g.flags & 1u ? "true" : "false") + " false nil");
		withPlayer += (g.flags & 1u) ? 1 : 0;
		if (g.members.size() == 1) {
			EXPECT_EQ(LuaEval(l, "return " + group + ".objects"), "nil");
		} else {
			EXPECT_EQ(LuaEval(l, "local g = " + group + "; return #g.objects, g.objects[1].type == g.mainObject.type"),
				std::to_string(g.members.size()) + " true");
		}
	}
	EXPECT_EQ(withPlayer, 1);
	EXPECT_EQ(LuaEval(l, "for _, g in ipairs(groups) do if g.hasPlayer then return g.mainObject.ref == player, g.mainObject.base end end"),
		"true 3");

	// A gap as wide as the window gathers every object of a type into one group with a list.
	ASSERT_EQ(LuaEval(l, "wide = view:GetProjectedGrouped(Vector2(10000, 10000)); return #wide <= #groups"), "true");
	EXPECT_EQ(LuaEval(l, "for _, g in ipairs(wide) do if g.objects then return #g.objects > 1 end end return 'no list'"), "true");
	ExpectCases(l, { { "return view:GetProjectedGrouped(5)", "error: (Vector2 expected, got number)" } });
}
