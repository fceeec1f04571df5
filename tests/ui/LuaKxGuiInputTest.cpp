// The "KxGui" methods that read input, capture bindings and reach the program around the UI.

#include "KxGuiLuaFixture.h"

#include "core/IniConfig.h"
#include "filesystem/FileSystem.h"
#include "graphics/dummy/RendererDummy.h"
#include "input/InputManager.h"
#include "lua/LuaObject.h"
#include "ui/Instance.h"
#include "ui/ScriptServices.h"

#include <SDL.h>

#include <cstdlib>

template <>
const char *LuaObject<KxGui::Instance>::s_type;

namespace {

	class LuaKxGuiInput : public KxGuiLuaTest {
	protected:
		static void SetUpTestSuite()
		{
			// SDL's key map (scan code to key code) comes with its keyboard.
			setenv("SDL_VIDEODRIVER", "dummy", 1);
			SDL_InitSubSystem(SDL_INIT_VIDEO);
		}
		void TearDown() override
		{
			KxGui::GetScriptServices().Clear();
			KxGuiLuaTest::TearDown();
		}
	};

} // namespace

TEST_F(LuaKxGuiInput, KeyChordsAreCapturedIntoTheScriptsTable)
{
	const char *body = R"(
		local done, result = ui.GetKeyBinding(chord)
		captured = done
		if result then chord = result end
		if chord and chord.activator then
			text = tostring(chord.enabled) .. ' ' .. chord.activator.key .. ' ' .. (chord.modifier1 and chord.modifier1.key or '-')
		end
		local axisDone, axis = ui.GetAxisBinding()
		axisResult = tostring(axisDone) .. ' ' .. tostring(axis))";
	Frame(body);
	EXPECT_EQ(Global("captured"), "nil");
	EXPECT_EQ(Global("axisResult"), "nil nil");

	ImGuiIO &io = ImGui::GetIO();
	io.KeysDown[SDL_SCANCODE_LCTRL] = true;
	Frame(body);
	EXPECT_EQ(Global("text"), "true " + std::to_string(SDLK_LCTRL) + " -");
	io.KeysDown[SDL_SCANCODE_X] = true;
	Frame(body);
	EXPECT_EQ(Global("text"), "true " + std::to_string(SDLK_x) + " " + std::to_string(SDLK_LCTRL));
	io.KeysDown[SDL_SCANCODE_LCTRL] = false;
	io.KeysDown[SDL_SCANCODE_X] = false;

	// Escape cancels both captures: true and no binding.
	io.KeysDown[SDL_SCANCODE_ESCAPE] = true;
	RunLua("chord = nil text = nil");
	Frame(body);
	EXPECT_EQ(Global("captured"), "true");
	EXPECT_EQ(Global("text"), "nil");
	EXPECT_EQ(Global("axisResult"), "true nil");
}

TEST_F(LuaKxGuiInput, ServicesOfTheProgramAndTheirFallbacks)
{
	const char *body = R"(
		draw, labels = ui.ShouldDrawUI(), ui.ShouldShowLabels()
		ui.DisableMouseFacing(true)
		ui.SetMouseButtonState(3, true)
		path = ui.DataDirPath({'icons', 'a.svg'})
		svg = select(2, pcall(ui.LoadTextureFromSVG, nil, 'icons/none.svg', 8, 8))
		width = gui.screen_width
		pushed = gui:PushFont('no such font', 14)
		ui.PopFont()
		noObject = select(2, pcall(ui.PushFont, nil, 'orvalline', 14)))";
	// The running instance as scripts get it; its fonts are not baked in this headless context.
	RefCountedPtr<KxGui::Instance> instance(new KxGui::Instance(nullptr));
	LuaObject<KxGui::Instance>::PushToLua(instance.Get());
	lua_setglobal(l, "gui");
	Frame(body);
	EXPECT_EQ(Global("draw"), "true");
	EXPECT_EQ(Global("labels"), "true");
	EXPECT_EQ(Global("path"), FileSystem::JoinPath(FileSystem::JoinPath(FileSystem::GetDataDir(), "icons"), "a.svg"));
	EXPECT_NE(Global("svg").find("LoadTextureFromSVG: error loading file icons/none.svg"), std::string::npos);
	EXPECT_EQ(Global("width"), "0"); // no renderer
	EXPECT_EQ(Global("pushed"), "false");
	EXPECT_NE(Global("noObject"), "nil"); // a Lua error, not a crash

	IniConfig config;
	Input::Manager input(config, nullptr);
	bool facingOff = false;
	KxGui::ScriptServices &services = KxGui::GetScriptServices();
	services.input.Fill("LuaKxGuiInputTest", &input);
	services.shouldDrawUI.Fill("LuaKxGuiInputTest", [] { return false; });
	services.disableMouseFacing.Fill("LuaKxGuiInputTest", [&](bool off) { facingOff = off; });
	Frame(body);
	EXPECT_EQ(Global("draw"), "false");
	EXPECT_TRUE(facingOff);
	EXPECT_EQ(input.mouseButton[3], 1);
	RunLua("gui = nil collectgarbage()");
}

namespace {
	// A renderer whose window has a size.
	class SizedRenderer : public Graphics::RendererDummy {
	public:
		SizedRenderer(int width, int height)
		{
			m_width = width;
			m_height = height;
		}
	};
} // namespace

// Scripts read the screen's size from the module as they have it (require 'KxGui'), as from an
// object; other names the module lacks stay nil.
TEST_F(LuaKxGuiInput, TheModuleReadsTheScreensSize)
{
	const char *body = "size = tostring(ui.screen_width) .. ' ' .. tostring(ui.screen_height) .. ' ' .. tostring(ui.no_such_field)";
	Frame(body);
	EXPECT_EQ(Global("size"), "0 0 nil"); // no renderer
	SizedRenderer renderer(1366, 768);
	KxGui::GetScriptServices().renderer.Fill("LuaKxGuiInputTest", &renderer);
	Frame(body);
	EXPECT_EQ(Global("size"), "1366 768 nil");
}

TEST_F(LuaKxGuiInput, BodyProjectionsAreTheGamesOrAnErrorNamingTheMethod)
{
	const char *body = R"(
		a = select(2, pcall(ui.GetProjectedBodies))
		b = select(2, pcall(ui.GetProjectedBodiesGrouped, 20, 100))
		c = select(2, pcall(ui.GetTargetsNearby, 100)))";
	Frame(body);
	EXPECT_NE(Global("a").find("GetProjectedBodies: no game is running"), std::string::npos) << Global("a");
	EXPECT_NE(Global("b").find("GetProjectedBodiesGrouped: no game is running"), std::string::npos) << Global("b");
	EXPECT_NE(Global("c").find("GetTargetsNearby: no game is running"), std::string::npos) << Global("c");

	// The game's hooks get the arguments from index 1 and hand back what they push.
	KxGui::ScriptServices &services = KxGui::GetScriptServices();
	services.projectedBodies.Fill("LuaKxGuiInputTest", [](lua_State *l) {
		lua_pushstring(l, "bodies");
		return 1;
	});
	services.projectedBodiesGrouped.Fill("LuaKxGuiInputTest", [](lua_State *l) {
		lua_pushnumber(l, luaL_checknumber(l, 1) + luaL_checknumber(l, 2));
		return 1;
	});
	services.targetsNearby.Fill("LuaKxGuiInputTest", [](lua_State *l) {
		lua_pushnumber(l, -luaL_checknumber(l, 1));
		return 1;
	});
	Frame(R"(
		a = ui.GetProjectedBodies()
		b = ui.GetProjectedBodiesGrouped(20, 100)
		c = ui.GetTargetsNearby(100))");
	EXPECT_EQ(Global("a"), "bodies");
	EXPECT_EQ(Global("b"), "120");
	EXPECT_EQ(Global("c"), "-100");
}
