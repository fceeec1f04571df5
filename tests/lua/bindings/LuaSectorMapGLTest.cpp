// The scripts' class "SectorMap" in a window: a map made by a script draws into its own target,
// shown as an image in an ImGui window, and a click on a star's label calls the script's function
// with that system's path; its methods refuse bad sizes and paths naming no system.

#include "support/GalaxyTestEnv.h"
#include "support/GuiTestEnv.h"
#include "support/LogCapture.h"
#include "support/LuaTestState.h"

#include "app/GuiApplication.h"
#include "galaxy/Galaxy.h"
#include "graphics/Renderer.h"
#include "graphics/ScreendumpState.h"
#include "input/InputManager.h"
#include "lua/LuaInit.h"
#include "lua/LuaManager.h"
#include "lua/bindings/LuaGalaxyBindings.h"
#include "lua/bindings/LuaSectorMap.h"
#include "ui/Instance.h"

#include <SDL_mouse.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cmath>

namespace {

	constexpr int W = 320, H = 240;
	using Env = GuiTest::Env<GuiApplication>;
	Env &GetEnv() { return GuiTest::SharedEnv<GuiApplication>({ W, H, false, true }, "sector map script test"); }
	using Pixel = std::array<int, 3>;

	Pixel At(const Graphics::ScreendumpState &sd, int x, int y)
	{
		const uint8_t *p = sd.pixels.get() + size_t(sd.height - 1 - y) * sd.stride + size_t(x) * sd.bpp;
		return { p[0], p[1], p[2] };
	}

	class LuaSectorMapGL : public ::testing::Test {
	protected:
		void SetUp() override
		{
			Env &env = GetEnv();
			GalaxyTest::EnsureEnv();
			Lua::Init(nullptr);
			l = Lua::manager->GetLuaState();
			LuaGalaxyBindings::Register();
			lua_getfield(l, LUA_REGISTRYINDEX, "CoreImports");
			for (const char *name : { "SystemPath", "SectorMap", "Faction", "Galaxy" }) {
				lua_getfield(l, -1, name);
				lua_setglobal(l, name);
			}
			lua_pop(l, 1);
			LuaSectorMap::Services &services = LuaSectorMap::GetServices();
			services.parts.Fill("LuaSectorMapGL", [&env] {
				return LuaSectorMap::Parts { env.app.GetInput(), &env.config, env.app.GetRenderer(), env.app.GetGUI() };
			});
			services.frameTime.Fill("LuaSectorMapGL", [] { return 1.0f; }); // a frame long enough to arrive at once
			// One galaxy for every map, kept for the process as the game keeps its own: a galaxy
			// and the home sectors of its factions hold each other, so one made per map and
			// dropped with it would never be freed.
			services.makeGalaxy.Fill("LuaSectorMapGL", [] {
				static const RefCountedPtr<Galaxy> galaxy = [] {
					RefCountedPtr<Galaxy> g(new DensityMapGalaxy(GalaxyTest::MakeGenerator(), "galaxy_dense.bmp",
						"factions", "systems", 50000.0f, 25000.0f, 0.0f));
					g->Init();
					return g;
				}();
				return galaxy;
			});
		}
		void TearDown() override
		{
			LuaSectorMap::GetServices().Clear();
			Lua::Uninit();
		}

		// One UI frame: a full-window ImGui window without padding or background in which body runs
		// (Lua), with the mouse at mouse; the window is read back.
		Graphics::ScreendumpState Frame(const std::string &body, ImVec2 mouse = ImVec2(-1, -1))
		{
			Env &env = GetEnv();
			Graphics::Renderer *r = env.app.GetRenderer();
			KxGui::Instance *ui = env.app.GetGUI();
			r->SetRenderTarget(nullptr);
			r->SetViewport(Graphics::ViewportExtents(0, 0, W, H));
			r->ClearScreen(Color(0, 0, 0, 255), true);
			r->BeginFrame();
			if (ui->AreFontsDirty())
				ui->BakeFonts();
			ImGuiIO &io = ImGui::GetIO();
			io.DisplaySize = ImVec2(W, H);
			io.DeltaTime = 1.0f / 60.0f;
			io.MousePos = mouse;
			ImGui::NewFrame();
			ImGui::SetNextWindowPos(ImVec2(0, 0));
			ImGui::SetNextWindowSize(ImVec2(W, H));
			ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
			ImGui::Begin("maps", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
			const std::string result = LuaEval(l, body);
			EXPECT_EQ(result.rfind("error", 0), std::string::npos) << result;
			ImGui::End();
			ImGui::PopStyleVar();
			ui->Render();
			r->FlushCommandBuffers();
			Graphics::ScreendumpState sd;
			EXPECT_TRUE(r->Screendump(sd));
			r->EndFrame();
			r->SwapBuffers();
			return sd;
		}

		SectorMap *GlobalMap(const char *name = "map")
		{
			lua_getglobal(l, name);
			SectorMap *map = LuaObject<SectorMap>::CheckFromLua(-1);
			lua_pop(l, 1);
			return map;
		}

		lua_State *l = nullptr;
	};

} // namespace

TEST_F(LuaSectorMapGL, ScriptMapDrawsAsAnImageAndItsFunctionGetsTheClickedPath)
{
	ASSERT_EQ(LuaEval(l, "clicks = {} map = SectorMap(function (path) clicks[#clicks + 1] = path end) "
						 "map:SetSize(Vector2(200, 150)) map:SetDrawUninhabitedLabels(true) "
						 "map:GotoSectorPath(SystemPath.New(3, 4, 5)) return #map:GetFactions()"),
		"0");
	// Several frames: the UI bakes the label fonts it was asked for in the first.
	Graphics::ScreendumpState shot;
	for (int i = 0; i < 3; ++i)
		shot = Frame("map:Draw()");
	SectorMap *map = GlobalMap();
	ASSERT_EQ(map->GetSize(), vector2f(200, 150));
	ASSERT_NE(map->GetRenderTarget(), nullptr);

	// The image fills 200 x 150 at the window's corner, upright: the stars stand where their labels
	// say, in their table colours; nothing is drawn outside the image.
	int starsSeen = 0, starsChecked = 0;
	const SectorMap::StarLabel *target = nullptr;
	for (const auto &label : map->GetLabelParams().labels) {
		const auto *star = dynamic_cast<const SectorMap::StarLabel *>(label.get());
		if (!star || star->radius < 2.5f || star->position.x < 5 || star->position.y < 5 || star->position.x > 195 ||
			star->position.y > 145)
			continue;
		const Sector::System *sys = map->FindSystem(star->path);
		const Color colour = SectorMap::StarTypeColour(sys->numStars ? int(sys->starType[0]) : 3);
		const Pixel p = At(shot, int(star->position.x), int(star->position.y));
		++starsChecked;
		if (std::abs(p[0] - colour.r) < 30 && std::abs(p[1] - colour.g) < 30 && std::abs(p[2] - colour.b) < 30)
			++starsSeen;
		// The click target: a star whose label is the nearest of those under its centre.
		bool nearest = true;
		for (const auto &other : map->GetLabelParams().labels)
			if (other.get() != label.get() && other->depth < star->depth && other->HitTest(star->position))
				nearest = false;
		if (nearest && (!target || star->radius > target->radius))
			target = star;
	}
	ASSERT_GE(starsChecked, 2);
	EXPECT_GE(starsSeen, starsChecked * 7 / 10) << starsSeen << " of " << starsChecked;
	int outside = 0;
	for (int y = 0; y < H; ++y)
		for (int x = 0; x < W; ++x)
			if ((x >= 201 || y >= 151) && At(shot, x, y) != Pixel { 0, 0, 0 })
				++outside;
	EXPECT_EQ(outside, 0);
	ASSERT_NE(target, nullptr);
	const SystemPath clickedPath = target->path;

	// A click (left button released over the star) calls the function once with its path.
	Input::Manager *input = GetEnv().app.GetInput();
	const ImVec2 at(target->position.x, target->position.y);
	input->mouseButton[SDL_BUTTON_LEFT] = Input::STATE_RELEASED;
	Frame("map:Draw()", at);
	input->mouseButton[SDL_BUTTON_LEFT] = Input::STATE_UP;
	Frame("map:Draw()", at);
	const std::string expected = "1 " + std::to_string(clickedPath.sectorX) + " " + std::to_string(clickedPath.sectorY) + " " +
		std::to_string(clickedPath.sectorZ) + " " + std::to_string(clickedPath.systemIndex) + " nil";
	EXPECT_EQ(LuaEval(l, "local p = clicks[1] return #clicks, p.sectorX, p.sectorY, p.sectorZ, p.systemIndex, p.bodyIndex"), expected);

	// Labels hidden: the same click reports nothing.
	LuaEval(l, "map:SetLabelsVisibility(true)");
	input->mouseButton[SDL_BUTTON_LEFT] = Input::STATE_RELEASED;
	Frame("map:Draw()", at);
	input->mouseButton[SDL_BUTTON_LEFT] = Input::STATE_UP;
	EXPECT_EQ(LuaEval(l, "return #clicks"), "1");

	// The factions it drew, and one hidden.
	EXPECT_EQ(LuaEval(l, "local f = map:GetFactions() map:SetFactionVisible(f[1].faction, false) "
						 "local g = map:GetFactions() return #f > 0, f[1].visible, g[1].visible, g[1].faction == f[1].faction"),
		"true true false true");
	EXPECT_EQ(LuaEval(l, "return map:GetGalaxy() ~= nil, #map:SearchNearbyStarSystemsByName('') == " + std::to_string(map->SearchNearbyStarSystemsByName("").size())),
		"true true");
	EXPECT_NE(LuaEval(l, "return #map:SearchNearbyStarSystemsByName('')"), "0");
}

TEST_F(LuaSectorMapGL, BadSizesAndPathsAreLuaErrors)
{
	ASSERT_EQ(LuaEval(l, "map = SectorMap(function () end) return map:GetZoomLevel() > 0"), "true");
	struct Case {
		const char *chunk;
		const char *error;
	};
	const Case cases[] = {
		{ "map:SetSize(Vector2(0, 10))", "SectorMap.SetSize" },
		{ "map:SetSize(Vector2(100, 65536))", "SectorMap.SetSize" },
		{ "map:SetSize(Vector2(0/0, 100))", "SectorMap.SetSize" },
		{ "map:SetSize()", "Invalid number of arguments for function SectorMap.SetSize" },
		{ "map:GotoSystemPath(SystemPath.New(0, 0, 0, 100000))", "SectorMap.GotoSystemPath" },
		{ "map:IsCenteredOn(SystemPath.New(0, 0, 0))", "SectorMap.IsCenteredOn" },
		{ "map:SetFactionVisible()", "Invalid number of arguments for function SectorMap.SetFactionVisible" },
		{ "SectorMap(3)", "function expected" },
	};
	for (const Case &c : cases) {
		const std::string got = LuaEval(l, c.chunk);
		EXPECT_EQ(got.rfind("error", 0), 0u) << c.chunk << ": " << got;
		EXPECT_NE(got.find(c.error), std::string::npos) << c.chunk << ": " << got;
	}
	// The size is unchanged by the refused calls; a good one is taken.
	SectorMap *map = GlobalMap();
	const vector2f before = map->GetSize();
	EXPECT_EQ(LuaEval(l, "map:SetSize(Vector2(64, 65535))"), "");
	EXPECT_EQ(map->GetSize(), vector2f(64, 65535));
	EXPECT_NE(before, map->GetSize());
	EXPECT_EQ(LuaEval(l, "map:GotoSystemPath(SystemPath.New(3, 4, 5, 0)) return map:IsCenteredOn(SystemPath.New(3, 4, 5, 0))"), "false");
	// Drawn outside any UI frame (no window to hold the image): nothing happens, no assertion.
	EXPECT_EQ(LuaEval(l, "map:SetSize(Vector2(64, 64)) map:Draw() return 1"), "1");
	EXPECT_EQ(map->GetRenderTarget(), nullptr);
}

TEST_F(LuaSectorMapGL, ATargetThatCannotBeMadeIsLoggedOnceAndNothingIsDrawn)
{
	ASSERT_EQ(LuaEval(l, "map = SectorMap(function () end) return true"), "true");
	SectorMap *map = GlobalMap();
	map->SetSize(vector2d(0, 100)); // no target has a side of 0 pixels
	TestSupport::LogCapture log;
	Graphics::ScreendumpState shot;
	for (int i = 0; i < 2; ++i)
		shot = Frame("map:Draw()");
	EXPECT_EQ(log.Count("Error creating render target for model viewer."), 1);
	EXPECT_EQ(map->GetRenderTarget(), nullptr);
	int lit = 0;
	for (int y = 0; y < H; ++y)
		for (int x = 0; x < W; ++x)
			lit += At(shot, x, y) != Pixel { 0, 0, 0 };
	EXPECT_EQ(lit, 0);
	// A usable size brings the map back.
	map->SetSize(vector2d(100, 100));
	Frame("map:Draw()");
	EXPECT_NE(map->GetRenderTarget(), nullptr);
}

TEST_F(LuaSectorMapGL, WithoutTheGamesServicesTheClassRefusesToMakeAMap)
{
	LuaSectorMap::GetServices().Clear();
	const std::string got = LuaEval(l, "return SectorMap(function () end)");
	EXPECT_EQ(got.rfind("error", 0), 0u) << got;
	EXPECT_NE(got.find("SectorMap"), std::string::npos) << got;
}
