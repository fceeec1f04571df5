#include "ui/Lua.h"

#include "filesystem/FileSystem.h"
#include "lua/LuaInit.h"
#include "lua/LuaManager.h"
#include "lua/LuaUtils.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <imgui/imgui.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

	// The Lua layer over the game's data folder, with the test's own scripts in front of it, and
	// the UI's Lua values on top.
	class LuaGlue : public ::testing::Test {
	protected:
		void SetUp() override
		{
			dir.MakeDir("data");
			FileSystem::gameDataFiles.PrependSource(&testData);
			FileSystem::gameDataFiles.AppendSource(&gameData);
			Lua::Init(nullptr);
			l = Lua::manager->GetLuaState();
			KxGui::Lua::Init();
		}
		void TearDown() override
		{
			KxGui::Lua::Uninit();
			Lua::Uninit();
			FileSystem::gameDataFiles.RemoveSource(&gameData);
			FileSystem::gameDataFiles.RemoveSource(&testData);
		}

		// Runs chunk with the handlers table, the themes table and the event queue as its
		// arguments; its one result through tostring, or "error: ...".
		std::string Run(const std::string &chunk)
		{
			const int top = lua_gettop(l);
			std::string out;
			if (luaL_loadstring(l, chunk.c_str()) != LUA_OK) {
				out = lua_tostring(l, -1);
			} else {
				KxGui::GetHandlers().PushCopyToStack();
				KxGui::GetThemes().PushCopyToStack();
				KxGui::GetEventQueue().PushCopyToStack();
				if (lua_pcall(l, 3, 1, 0) != LUA_OK)
					out = std::string("error: ") + lua_tostring(l, -1);
				else
					out = luaL_tolstring(l, -1, nullptr);
			}
			lua_settop(l, top);
			return out;
		}

		TestSupport::TempDir dir;
		FileSystem::FileSourceFS testData { (dir / "data"), true };
		FileSystem::FileSourceFS gameData { KX_SOURCE_DIR "/data", true };
		lua_State *l = nullptr;
	};

	bool IsByteQuantised(const ImGuiStyle &s)
	{
		for (const ImVec4 &c : s.Colors)
			for (float v : { c.x, c.y, c.z, c.w })
				if (std::fabs(v * 255.f - std::round(v * 255.f)) > 1e-3f)
					return false;
		return true;
	}

} // namespace

TEST_F(LuaGlue, HandlersRunByNameAndMissingOnesAreSkipped)
{
	Run("local h = ... h.frame = function(dt) calls = (calls or '') .. dt .. ';' end h.off = false");
	KxGui::RunHandler(0.25, "frame");
	KxGui::RunHandler(0.5, "frame");
	KxGui::RunHandler(1.0, "missing");
	KxGui::RunHandler(1.0, "off");
	EXPECT_EQ(Run("return calls"), "0.25;0.5;");
	EXPECT_EQ(lua_gettop(l), 0);
}

// A handler that an untrusted script installs runs as untrusted: a protected function it installs
// refuses (ending the program, as any failing handler does) instead of running for the engine.
TEST_F(LuaGlue, ProtectedHandlersFromUntrustedScriptsRefuse)
{
	dir.MakeDir("mod");
	dir.Write("mod/install.lua", "handlers.frame = debug.enabledmode return 1");
	FileSystem::FileSourceFS modData { dir / "mod", false };
	FileSystem::gameDataFiles.PrependSource(&modData);
	const TestSupport::ProcessResult r = TestSupport::RunInChild([&] {
		KxGui::GetHandlers().PushCopyToStack();
		lua_setglobal(l, "handlers");
		kx_lua_dofile_path(l, "install.lua", 0);
		KxGui::RunHandler(0.25, "frame");
		lua_getfield(l, LUA_REGISTRYINDEX, "debug_enabled");
		return lua_toboolean(l, -1) ? 4 : 0;
	},
		{ {}, { { "KESTRIX_NO_MESSAGEBOX", "1" } } });
	FileSystem::gameDataFiles.RemoveSource(&modData);
	EXPECT_EQ(r.exitCode, 1) << r.err;
	EXPECT_NE(r.err.find("attempt to access protected method or attribute from untrusted script blocked"), std::string::npos) << r.err;
}

TEST_F(LuaGlue, QueuedUiEventsAreDeliveredOnEmit)
{
	Run("local _, _, q = ... q.Register('onPick', function(a, b) picked = a .. b end) q.Queue('onPick', 'x', 'y')");
	EXPECT_EQ(Run("return picked"), "nil");
	KxGui::EmitEvents();
	EXPECT_EQ(Run("return picked"), "xy");
	// What a script assigns to the queue's "_Emit" later is not what the engine calls.
	Run("local _, _, q = ... q._Emit = function() hijacked = true end q.Queue('onPick', 'z', 'w')");
	KxGui::EmitEvents();
	EXPECT_EQ(Run("return tostring(hijacked) .. picked"), "nilzw");
	// The UI queue is its own: the game's queue does not see its records.
	EXPECT_EQ(Run("local _, _, q = ... return q ~= require('Event')"), "true");
}

TEST_F(LuaGlue, ThemeChangesOnlyWhatItNamesAndRequantisesColours)
{
	dir.Write("data/kxgui/themes/plain.lua", "return { colors = {}, styles = { WindowRounding = 7 } }");
	KxGui::LoadThemeFromDisk("plain");
	ImGuiStyle before;
	before.Colors[ImGuiCol_Text] = ImVec4(0.5f, 0.3337f, 0.999f, 1.0f);
	ImGuiStyle style = before;
	KxGui::LoadTheme(style, "plain");
	EXPECT_EQ(style.WindowRounding, 7.f);
	EXPECT_EQ(style.FrameRounding, before.FrameRounding);
	EXPECT_EQ(style.WindowPadding.x, before.WindowPadding.x);
	EXPECT_TRUE(IsByteQuantised(style));
	EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_Text].x, 127 / 255.f); // truncated, not rounded
	EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_Text].z, 254 / 255.f);
}

TEST_F(LuaGlue, DefaultThemeLoadsIntoTheStyle)
{
	KxGui::LoadThemeFromDisk("default");
	EXPECT_EQ(Run("local _, t = ... return type(t.default)"), "table");
	ImGuiStyle style;
	KxGui::LoadTheme(style, "default");
	EXPECT_EQ(style.WindowRounding, 4.f);
	EXPECT_EQ(style.ButtonTextAlign.x, 0.5f);
	EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_Text].x, 230 / 255.f);
	EXPECT_FLOAT_EQ(style.Colors[ImGuiCol_WindowBg].w, 230 / 255.f);
	// Loading again puts the theme back after a script dropped it.
	Run("local _, t = ... t.default = nil");
	KxGui::LoadThemeFromDisk("default");
	EXPECT_EQ(Run("local _, t = ... return type(t.default)"), "table");
}

TEST_F(LuaGlue, BadThemesLeaveTheStyleUnchanged)
{
	dir.Write("data/kxgui/themes/broken.lua", "return { colors = { Text = Color(1, 2, 3) }, styles = { WindowRounding = 'round' } }");
	dir.Write("data/kxgui/themes/nontable.lua", "return 5");
	TestSupport::LogCapture log;
	const struct {
		const char *name;
		const char *logged;
	} cases[] = {
		{ "broken", "Theme broken: " },
		{ "nontable", "Theme nontable is not a table" },
		{ "unknown", "Unable to load theme unknown from lua!" },
	};
	for (const auto &c : cases) {
		KxGui::LoadThemeFromDisk(c.name);
		ImGuiStyle style;
		style.Colors[ImGuiCol_Text] = ImVec4(0.3337f, 0.f, 0.f, 1.f);
		KxGui::LoadTheme(style, c.name);
		EXPECT_EQ(style.WindowRounding, ImGuiStyle().WindowRounding) << c.name;
		EXPECT_EQ(style.Colors[ImGuiCol_Text].x, 0.3337f) << c.name;
		EXPECT_EQ(log.Count(c.logged), 1) << c.name;
	}
	EXPECT_EQ(lua_gettop(l), 0);
}

TEST_F(LuaGlue, FlagFunctionsAreOnTheKxGuiClassTable)
{
	EXPECT_EQ(Run("return require('KxGui').WindowFlags({'NoMove', 'NoResize'})"), "6");
}

TEST_F(LuaGlue, UninitReleasesTheValues)
{
	EXPECT_TRUE(KxGui::GetHandlers().IsValid());
	EXPECT_TRUE(KxGui::GetEventQueue().IsValid());
	KxGui::Lua::Uninit();
	EXPECT_FALSE(KxGui::GetHandlers().IsValid());
	EXPECT_FALSE(KxGui::GetThemes().IsValid());
	EXPECT_FALSE(KxGui::GetEventQueue().IsValid());
	KxGui::RunHandler(0.1, "frame"); // nothing to run, no crash
	KxGui::EmitEvents();
	KxGui::Lua::Uninit(); // a second time is harmless (TearDown does it a third time)
}
