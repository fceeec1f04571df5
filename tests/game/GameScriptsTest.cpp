// The scripts of the game's data folder that the engine calls by name: the screens' UI handlers,
// the saved game's summary modules, and the hyperdrive functions of the player's ship.

#include "GameShellFixture.h"

#include "game/GameLuaModules.h"
#include "lua/LuaImport.h"
#include "support/GalaxyTestEnv.h"
#include "support/ImGuiHeadless.h"

#include <string>

namespace {

	class GameScripts : public GameShell {
	protected:
		void SetUp() override
		{
			GalaxyTest::EnsureEnv(); // the English core texts
			GameShell::SetUp();
			GameLuaModules::Register(); // "Lang" for the screens
		}
		void TearDown() override
		{
			GameLuaModules::Uninit();
			GameShell::TearDown();
		}

		// The value of a Lua expression as text; "error: ..." when it fails.
		std::string Eval(const std::string &expr)
		{
			const std::string err = Run("result = tostring(" + expr + ")");
			if (!err.empty())
				return err;
			lua_getglobal(l, "result");
			std::string out = lua_tostring(l, -1);
			lua_pop(l, 1);
			return out;
		}
	};

} // namespace

TEST_F(GameScripts, ScreensRegisterEveryHandlerTheEngineCallsAndDrawWithoutError)
{
	ASSERT_TRUE(kx_lua_import(l, "kxgui.views.screens", true));
	ASSERT_TRUE(kx_lua_import(l, "kxgui.views.systemmap", true));
	const char *names[] = { "init", "mainMenu", "game", "WorldView", "SystemView", "DeathView", "ObjectViewerView",
		"StationView", "InfoView" };
	ImGuiHeadless imgui;
	for (const char *name : names) {
		KxGui::GetHandlers().PushCopyToStack();
		lua_getfield(l, -1, name);
		EXPECT_TRUE(lua_isfunction(l, -1)) << name;
		lua_pop(l, 2);
		// A handler that raised would end the program; this one runs a whole frame.
		imgui.Frame([&] { KxGui::RunHandler(name == std::string("init") ? 0.5 : 1.0 / 60.0, name); });
	}
	// The in-game layer follows the view the engine announces.
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onViewChanged", std::string("SectorView"), std::string("WorldView"));
	LuaEvent::Emit();
	EXPECT_EQ(Eval("require('kxgui.views.screens').currentView()"), "SectorView");
	LuaEvent::Queue(LuaEvent::GetEventQueue(), "onGameEnd");
	LuaEvent::Emit();
	EXPECT_EQ(Eval("require('kxgui.views.screens').currentView()"), "");
}

TEST_F(GameScripts, SavedGameSummaryModules)
{
	EXPECT_EQ(Eval("type(require('PlayerState').GetMoney())"), "number");
	EXPECT_EQ(Eval("require('PlayerState').AddMoney(250)"), "250");
	EXPECT_EQ(Eval("require('PlayerState').GetMoney()"), "250");
	EXPECT_NE(Eval("require('PlayerState').SetMoney(0/0)").find("error: "), std::string::npos) << "NaN is refused";
	EXPECT_EQ(Eval("require('PlayerState').GetMoney()"), "250");
	EXPECT_EQ(Eval("type(require('Character').persistent.player.name)"), "string");
}

TEST_F(GameScripts, PlayerHyperdriveRangeAndDuration)
{
	ASSERT_EQ(Run("Hyperdrive = require 'Hyperdrive' "
				  "ShipClass = {} ShipClass.__index = ShipClass Hyperdrive.AddShipMethods(ShipClass) "
				  "ship = setmetatable({}, ShipClass)"),
		"");
	// No drive: none installed, no range.
	EXPECT_EQ(Eval("ship:GetInstalledHyperdrive()"), "nil");
	EXPECT_EQ(Eval("ship:GetHyperspaceRange()"), "0");
	ASSERT_EQ(Run("drive = Hyperdrive.New(2) Hyperdrive.Install(ship, drive)"), "");
	EXPECT_EQ(Eval("ship:GetInstalledHyperdrive() == drive"), "true");
	EXPECT_EQ(Eval("ship:GetHyperspaceRange()"), "8");
	EXPECT_EQ(Eval("drive:GetMaximumRange(ship)"), "8");
	// Longer jumps take longer, up to the range; the duration is a number of seconds.
	EXPECT_EQ(Eval("drive:GetDuration(ship, 0, 8)"), "129600");
	EXPECT_EQ(Eval("drive:GetDuration(ship, 4, 8) < drive:GetDuration(ship, 8, 8)"), "true");
	EXPECT_EQ(Eval("drive:GetDuration(ship, 8, 8) == drive:GetDuration(ship, 80, 8)"), "true");
	EXPECT_NE(Eval("Hyperdrive.New(0)").find("error: "), std::string::npos);
}
