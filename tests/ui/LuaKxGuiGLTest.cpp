// Drawing methods of the Lua class "KxGui" on the real OpenGL renderer: a Lua handler draws in an
// ImGui context of its own and the pixels are read back.

#include "support/GLFixture.h"
#include "graphics/RenderTarget.h"
#include "graphics/Texture.h"
#include "lua/LuaInit.h"
#include "lua/LuaManager.h"
#include "ui/Lua.h"
#include "ui/RendererBackend.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

namespace {

	class LuaKxGuiGL : public ::testing::Test {
	protected:
		void SetUp() override
		{
			renderer = GLTest::GetRenderer();
			Lua::Init(nullptr);
			KxGui::Lua::Init();
			previous = ImGui::GetCurrentContext();
			context = ImGui::CreateContext();
			ImGuiIO &io = ImGui::GetIO();
			io.IniFilename = nullptr;
			io.DisplaySize = ImVec2(float(GLTest::WIDTH), float(GLTest::HEIGHT));
			backend = std::make_unique<KxGui::RendererBackend>(renderer);
			backend->Init();
			using namespace Graphics;
			target.reset(renderer->CreateRenderTarget(
				RenderTargetDesc(GLTest::WIDTH, GLTest::HEIGHT, RGBA_8888, DEPTH_FLOAT, true, 0)));
		}
		void TearDown() override
		{
			backend->Shutdown();
			backend.reset();
			ImGui::DestroyContext(context);
			ImGui::SetCurrentContext(previous);
			KxGui::Lua::Uninit();
			Lua::Uninit();
			target.reset();
		}

		// One frame of body (ui = the class) in a full-screen window without padding or
		// background, drawn over black; the screen is read into shot.
		void Frame(const std::string &body)
		{
			const std::string chunk = "local handlers = ... local ui = require('KxGui') handlers.frame = function(dt) "
									  "ui.SetNextWindowPos(Vector2(0, 0), 'Always') "
									  "ui.SetNextWindowSize(Vector2(64, 48), 'Always') "
									  "ui.PushStyleVar('WindowPadding', Vector2(0, 0)) "
									  "ui.Begin('G', {'NoDecoration', 'NoBackground', 'NoSavedSettings'}) " +
				body + "\n ui.End() ui.PopStyleVar(1) end";
			lua_State *l = Lua::manager->GetLuaState();
			ASSERT_EQ(luaL_loadstring(l, chunk.c_str()), LUA_OK) << lua_tostring(l, -1);
			KxGui::GetHandlers().PushCopyToStack();
			ASSERT_EQ(lua_pcall(l, 1, 0, 0), LUA_OK) << lua_tostring(l, -1);

			renderer->SetRenderTarget(target.get());
			renderer->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
			renderer->ClearScreen(Color(0, 0, 0, 255), true);
			renderer->BeginFrame();
			ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
			ImGui::NewFrame();
			KxGui::RunHandler(1.0 / 60.0, "frame");
			ImGui::Render();
			backend->RenderDrawData(ImGui::GetDrawData());
			ASSERT_TRUE(renderer->Screendump(shot));
			GLTest::FinishFrame(renderer);
		}

		// The pixel at (x, y) from the top-left, as ImGui counts.
		std::array<int, 3> At(int x, int y) const { return GLTest::PixelAt(shot, x, GLTest::HEIGHT - 1 - y); }

		Graphics::RendererOGL *renderer = nullptr;
		ImGuiContext *previous = nullptr;
		ImGuiContext *context = nullptr;
		std::unique_ptr<KxGui::RendererBackend> backend;
		std::unique_ptr<Graphics::RenderTarget> target;
		Graphics::ScreendumpState shot;
	};

} // namespace

TEST_F(LuaKxGuiGL, FadedRectangleFadesTowardsTheChosenCorners)
{
	// Top corners faded to transparent: dark at the top, full red at the bottom.
	Frame("ui.AddRectFaded(Vector2(0, 0), Vector2(64, 48), Color(255, 0, 0), 0, 3)");
	EXPECT_LT(At(32, 1)[0], 20);
	EXPECT_GT(At(32, 24)[0], 100);
	EXPECT_LT(At(32, 24)[0], 160);
	EXPECT_GT(At(32, 46)[0], 235);
	EXPECT_EQ(At(32, 46)[1], 0);
}

TEST_F(LuaKxGuiGL, RadialMenuTilesAreRingSectorsWithTheHighlightUnderThePointer)
{
	// Icon size 8: over a blue ring from radius 4.4 to 19.2 around (32, 24), two tiles run from
	// radius 6.8 to 16.8, each half a turn less narrow gaps (shapes far from convex); the icons
	// have transparent tints.
	lua_State *l = Lua::manager->GetLuaState();
	// A texture of the renderer's (the tiles' tints are transparent: no icon is drawn).
	RefCountedPtr<Graphics::Texture> texture(renderer->CreateTexture(Graphics::TextureDescriptor()));
	lua_pushlightuserdata(l, texture.Get());
	lua_setglobal(l, "tex");
	const char *body = R"(
		if not opened then ui.OpenPopup('radial') opened = true end
		ui.PushStyleColor('PopupBg', Color(0, 0, 255))
		ui.PushStyleColor('Button', Color(0, 255, 0))
		ui.PushStyleColor('ButtonHovered', Color(255, 0, 0))
		ui.PushStyleVar('ItemInnerSpacing', Vector2(0.5, 0.5)) -- narrow gaps between the tiles
		local icons, tints = {}, {}
		for i = 1, 2 do
			icons[i] = {id = tex, uv0 = Vector2(0, 0), uv1 = Vector2(1, 1)}
			tints[i] = Color(0, 0, 0, 0)
		end
		chosen = ui.RadialMenu(Vector2(32, 24), 'radial', 0, icons, tints, {}, 8, 0)
		ui.PopStyleVar(1)
		ui.PopStyleColor(3))";
	// The pointer in the hole: nothing highlighted.
	ImGui::GetIO().MousePos = ImVec2(33, 24);
	Frame(body);
	Frame(body);

	// Every pixel clearly inside a tile is green, every one clearly between the hole and the
	// tiles' inner arcs blue (a convex fill of the tiles would spill into that band), the hole
	// black.
	const float gap = 0.5f / 4.4f * 0.5f;
	int tile = 0, band = 0, hole = 0, wrong = 0;
	for (int y = 0; y < GLTest::HEIGHT; y++) {
		for (int x = 0; x < GLTest::WIDTH; x++) {
			const float dx = x + 0.5f - 32, dy = y + 0.5f - 24;
			const float r = std::sqrt(dx * dx + dy * dy);
			float a = std::atan2(dy, dx);
			if (a < -IM_PI / 2)
				a += 2 * IM_PI;
			const float within = std::fmod(a + IM_PI / 2, IM_PI) / IM_PI; // 0..1 across a tile's half turn
			std::array<int, 3> expected;
			if (r < 3.4f) {
				expected = GLTest::RGB(0, 0, 0);
				hole++;
			} else if (r > 5.4f && r < 5.8f) {
				expected = GLTest::RGB(0, 0, 255);
				band++;
			} else if (r > 7.8f && r < 15.8f && within > gap + 0.1f && within < 1 - gap - 0.1f) {
				expected = GLTest::RGB(0, 255, 0);
				tile++;
			} else
				continue;
			if (At(x, y) != expected) {
				wrong++;
				ADD_FAILURE() << "pixel " << x << ", " << y << " is " << At(x, y)[0] << " " << At(x, y)[1] << " " << At(x, y)[2];
			}
		}
	}
	EXPECT_EQ(wrong, 0);
	EXPECT_GT(tile, 300);
	EXPECT_GT(band, 8);
	EXPECT_GT(hole, 20);

	// The pointer towards +x highlights the first tile.
	ImGui::GetIO().MousePos = ImVec2(44, 24);
	Frame(body);
	EXPECT_EQ(At(44, 24), GLTest::RGB(255, 0, 0));
	EXPECT_EQ(At(20, 24), GLTest::RGB(0, 255, 0));
	lua_getglobal(l, "chosen");
	EXPECT_EQ(lua_tointeger(l, -1), 1);
	lua_pop(l, 1);
}
