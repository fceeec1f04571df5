// The scripts of the game's data folder that the engine calls by name: the screens' UI handlers,
// the saved game's summary modules, and the hyperdrive functions of the player's ship; and the
// list of saves the load pages share.

#include "GameShellFixture.h"

#include "game/GameLuaModules.h"
#include "lua/LuaImport.h"
#include "support/GalaxyTestEnv.h"
#include "support/ImGuiHeadless.h"

#include <algorithm>
#include <map>
#include <sstream>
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

// The load pages' list of saves (the main menu and the game menu draw the same one): scrolled to
// any place, every row at least partly in the box is drawn, each at its own row's place, and
// about a box's worth only; the other rows are room the box scrolls through.
TEST_F(GameScripts, TheSaveListDrawsEveryRowAtLeastPartlyInView)
{
	ASSERT_EQ(Run("savelist = require 'kxgui.modules.savelist' local ui = require 'KxGui' "
				  "function draw(count) drawn = {} local saves = {} "
				  "  for i = 1, count do saves[i] = { name = 'save ' .. i } end "
				  "  savelist.Draw('##list', saves, 10, 300, function(label, id, width) "
				  "    local pressed = ui.Button(label .. '##' .. id, Vector2(width, 0)) local min = ui.GetItemRect() "
				  "    drawn[#drawn + 1] = string.format('%s %d %.2f', label, tonumber(id:match('%d+')), min.y) return pressed "
				  "  end, function() end) "
				  "end"),
		"");
	constexpr int kRows = 10; // the box's rows, as drawn above
	ImGuiHeadless imgui;
	ImGuiWindow *box = nullptr;
	auto frame = [&](int count) {
		imgui.Frame([&] {
			ImGui::SetNextWindowPos(ImVec2(0, 0));
			ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize);
			EXPECT_EQ(Run("draw(" + std::to_string(count) + ")"), "");
			ImGui::End();
		});
		for (ImGuiWindow *w : GImGui->Windows)
			if ((w->Flags & ImGuiWindowFlags_ChildWindow) && std::string(w->Name).find("##list") != std::string::npos)
				box = w;
	};
	// Scroll positions in rows, the last one past the end (held at the end).
	for (const int count : { 5, 40 }) {
		for (const float scrolledRows : { 0.0f, 0.5f, 3.0f, 7.25f, 29.6f, 30.0f, 99.0f }) {
			frame(count);
			ASSERT_NE(box, nullptr);
			const float row = ImGui::GetFrameHeightWithSpacing(), height = ImGui::GetFrameHeight();
			ImGui::SetScrollY(box, scrolledRows * row);
			frame(count);
			const float scroll = box->Scroll.y, top = box->InnerRect.Min.y, bottom = box->InnerRect.Max.y;
			const std::string where = std::to_string(count) + " saves, scrolled " + std::to_string(scroll) + " px";
			EXPECT_NEAR(bottom - top, float(std::min(count, kRows)) * row, 1.0f) << where;
			const float wanted = count <= kRows ? 0.0f : std::min(scrolledRows, float(count - kRows)) * row;
			EXPECT_NEAR(scroll, wanted, 1.0f) << where;

			std::map<int, float> drawn;
			std::istringstream lines(Eval("table.concat(drawn, '\\n')"));
			std::string label, number;
			int index = 0;
			float y = 0.0f;
			while (lines >> label >> number >> index >> y) {
				EXPECT_EQ(number, std::to_string(index)) << where << ": the row's own save";
				drawn[index] = y;
			}
			EXPECT_LE(drawn.size(), size_t(kRows + 1)) << where << ": about a box's worth of rows";
			for (int i = 1; i <= count; ++i) {
				const float at = top + float(i - 1) * row - scroll;
				const bool inView = at + height > top && at < bottom;
				if (inView) {
					EXPECT_TRUE(drawn.count(i)) << where << ": row " << i << " is in view and not drawn";
				}
				if (drawn.count(i)) {
					EXPECT_NEAR(drawn[i], at, 0.5f) << where << ": row " << i << " is drawn at its place";
				}
			}
		}
	}
}

// What the interface scripts draw from numbers without figures (a ship a script flung away, a
// planner or a drive given NaN): the word "Unknown" or a sound value, never an error, which in a
// draw or key handler would end the game.
TEST_F(GameScripts, NumbersWithoutFiguresNeverRaiseInTheInterfaceTexts)
{
	ASSERT_TRUE(kx_lua_import(l, "kxgui.views.screens", true));
	const std::string hudLines = "table.concat(require('kxgui.views.hud').Lines({ state = 'FLYING', place = 'Quay', gear = 0, "
								 "accel = '1x', asked = '1x', target = 'AB-1234', speed = %s, distance = %s, jumpTo = 'Ember', "
								 "jumpIn = %s }), '|')";
	auto lines = [&](const char *speed, const char *distance, const char *jumpIn) {
		std::string expr = hudLines;
		for (const char *value : { speed, distance, jumpIn })
			expr.replace(expr.find("%s"), 2, value);
		return Eval(expr);
	};
	EXPECT_EQ(lines("1/0", "1/0", "1/0"),
		"In flight near Quay|Speed: Unknown|Gear: up|Target: AB-1234, Unknown|Hyperjump to Ember in Unknown s|Time: 1x");
	EXPECT_EQ(lines("0/0", "-(0/0)", "0/0"),
		"In flight near Quay|Speed: Unknown|Gear: up|Target: AB-1234, Unknown|Hyperjump to Ember in Unknown s|Time: 1x");
	EXPECT_EQ(lines("1500", "1e300", "4.2"),
		"In flight near Quay|Speed: 1.50 km/s|Gear: up|Target: AB-1234, " + Eval("require('Format').Distance(1e300)") +
			"|Hyperjump to Ember in 5 s|Time: 1x");

	// A drive's jump with a distance or range that is not a number takes the longest time.
	ASSERT_EQ(Run("drive = require('Hyperdrive').New(2)"), "");
	EXPECT_EQ(Eval("drive:GetDuration(nil, 0/0, 8)"), "648000");
	EXPECT_EQ(Eval("drive:GetDuration(nil, 4, 0/0)"), "648000");

	// The loading screen with a progress that is not a number.
	ImGuiHeadless imgui;
	for (const char *progress : { "0/0", "1/0", "-1/0" }) {
		imgui.Frame([&] {
			EXPECT_EQ(Eval(std::string("select(2, pcall(require('KxGui').handlers.init, ") + progress + ")) or 'drawn'"), "drawn")
				<< progress;
		});
	}
}
