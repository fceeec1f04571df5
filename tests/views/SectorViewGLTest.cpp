// The sector view drawn for real into the window around a system of the project's galaxy: stars
// in their types' colours over the grid, the player's, the selection's and the target's markers,
// the route's lines and the hyperspace range sphere round the player.

#include "support/GalaxyTestEnv.h"
#include "support/GuiTestEnv.h"
#include "support/LuaTestState.h"
#include "support/StubPlayer.h"

#include "app/GuiApplication.h"
#include "core/IniConfig.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/Sector.h"
#include "graphics/Renderer.h"
#include "graphics/ScreendumpState.h"
#include "input/InputManager.h"
#include "lua/LuaInit.h"
#include "lua/LuaManager.h"
#include "views/SectorView.h"
#include "world/GameContext.h"
#include "ui/Instance.h"

#include <SDL_mouse.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace {

	constexpr int W = 320, H = 240;

	using Env = GuiTest::Env<GuiApplication>;
	// The program's one window, shared with the sector map's tests (the same call, so the same
	// environment).
	Env &GetEnv() { return GuiTest::SharedEnv<GuiApplication>({ W, H, false, true }, "sector map test"); }

	using Pixel = std::array<int, 3>;

	Pixel At(const Graphics::ScreendumpState &sd, int x, int y)
	{
		const uint8_t *p = sd.pixels.get() + size_t(sd.height - 1 - y) * sd.stride + size_t(x) * sd.bpp;
		return { p[0], p[1], p[2] };
	}

	int Count(const Graphics::ScreendumpState &sd, const std::function<bool(int, int, const Pixel &)> &pred)
	{
		int n = 0;
		for (int y = 0; y < H; ++y)
			for (int x = 0; x < W; ++x)
				n += pred(x, y, At(sd, x, y)) ? 1 : 0;
		return n;
	}

	bool Near(const Pixel &p, const Color &c, int tolerance)
	{
		return std::abs(p[0] - c.r) <= tolerance && std::abs(p[1] - c.g) <= tolerance && std::abs(p[2] - c.b) <= tolerance;
	}

	class SectorViewGL : public ::testing::Test {
	protected:
		void SetUp() override
		{
			Env &env = GetEnv();
			static RefCountedPtr<Galaxy> shared = GalaxyTest::MakeFullGalaxy();
			galaxy = shared;
			Lua::Init(nullptr);
			l = Lua::manager->GetLuaState();
			ASSERT_TRUE(StubPlayer::Install(l));
			SectorView::pushPlayer.Fill("SectorViewGLTest", &StubPlayer::Push);
			game.galaxy = galaxy.Get();
			game.frameTime = 1.0f; // a frame long enough for the map to arrive at once
			config.SetFloat("", "SectorViewZoom", 1.0f);
			config.SetFloat("", "SectorViewXRotation", -60.0f);
			// A system with neighbours on every side within the view.
			for (int32_t x = 0; !world.IsSystemPath(); ++x) {
				RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(SystemPath(x, 0, 0));
				if (s->m_systems.size() >= 3)
					world = s->m_systems[0].GetPath();
			}
			SectorViewContext context;
			context.game = &game;
			context.config = &config;
			context.renderer = env.app.GetRenderer();
			context.input = env.app.GetInput();
			context.ui = env.app.GetGUI();
			context.worldSystem = [this] { return world; };
			view = std::make_unique<SectorView>(std::move(context));
			view->GetMap()->SetDrawUninhabitedLabels(true); // every drawn star gets a label: its place
		}
		void TearDown() override
		{
			view.reset();
			SectorView::pushPlayer.Clear();
			Lua::Uninit();
		}

		// One frame of the view into the window, read back.
		Graphics::ScreendumpState Frame()
		{
			Graphics::Renderer *r = GetEnv().app.GetRenderer();
			r->SetRenderTarget(nullptr);
			r->SetViewport(Graphics::ViewportExtents(0, 0, W, H));
			r->BeginFrame();
			view->Update();
			view->Draw3D();
			r->FlushCommandBuffers();
			Graphics::ScreendumpState sd;
			EXPECT_TRUE(r->Screendump(sd));
			r->EndFrame();
			r->SwapBuffers();
			return sd;
		}

		// One frame with the interface: the view's labels over the map, the mouse at mouse; with
		// cover, an interface window over the rectangle (min, max).
		void UIFrame(ImVec2 mouse, const ImVec4 *cover = nullptr)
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
			if (cover) {
				ImGui::SetNextWindowPos(ImVec2(cover->x, cover->y));
				ImGui::SetNextWindowSize(ImVec2(cover->z - cover->x, cover->w - cover->y));
				ImGui::Begin("cover", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
				ImGui::End();
			}
			view->Update();
			view->Draw3D();
			view->DrawUI();
			ui->Render();
			r->FlushCommandBuffers();
			r->EndFrame();
			r->SwapBuffers();
		}

		// Where the last frame drew the star of path's system (from its label); false when it drew
		// no label for it.
		bool ScreenPosition(const SystemPath &path, vector2f &at, float *radius = nullptr)
		{
			for (const auto &label : view->GetMap()->GetLabelParams().labels) {
				const auto *star = dynamic_cast<const SectorMap::StarLabel *>(label.get());
				if (star && star->path.IsSameSystem(path)) {
					at = star->position;
					if (radius)
						*radius = star->radius;
					return true;
				}
			}
			return false;
		}

		// Other systems of the world's sector and its neighbours drawn well inside the window.
		std::vector<SystemPath> OnScreen()
		{
			std::vector<SystemPath> out;
			for (const auto &label : view->GetMap()->GetLabelParams().labels) {
				const auto *star = dynamic_cast<const SectorMap::StarLabel *>(label.get());
				if (star && !star->path.IsSameSystem(world) && star->position.x > 40 && star->position.x < W - 40 &&
					star->position.y > 40 && star->position.y < H - 40)
					out.push_back(star->path);
			}
			return out;
		}

		RefCountedPtr<Galaxy> galaxy;
		GameContext game;
		IniConfig config;
		lua_State *l = nullptr;
		SystemPath world;
		std::unique_ptr<SectorView> view;
	};

} // namespace

TEST_F(SectorViewGL, StarsGridAndTheThreeMarkers)
{
	Frame();
	const std::vector<SystemPath> shown = OnScreen();
	ASSERT_GE(shown.size(), 3u);
	// Selected and target: two other systems on screen, apart from the player and each other.
	vector2f player, selected, target;
	ASSERT_TRUE(ScreenPosition(world, player));
	SystemPath sel, tgt;
	for (const SystemPath &p : shown) {
		vector2f at;
		ScreenPosition(p, at);
		if ((at - player).Length() < 30.0f)
			continue;
		if (!sel.IsSystemPath()) {
			sel = p;
			selected = at;
		} else if (!tgt.IsSystemPath() && (at - selected).Length() > 30.0f) {
			tgt = p;
			target = at;
		}
	}
	ASSERT_TRUE(tgt.IsSystemPath());
	view->SetSelected(sel);
	view->SetHyperspaceTarget(view->GetSelected());
	view->SetSelected(tgt);
	std::swap(selected, target);
	// No range sphere over the picture; the labels of the systems out of range still placed.
	ASSERT_EQ(LuaEval(l, "player.range = 0"), "");
	view->SetDrawOutRangeLabels(true);
	const Graphics::ScreendumpState sd = Frame();
	ASSERT_TRUE(ScreenPosition(world, player));

	// Each marker in its colour at its system (the discs are shaded darker towards their rims),
	// and not elsewhere.
	struct Marker {
		const char *what;
		vector2f at;
		std::function<bool(const Pixel &)> is;
	};
	const Marker markers[] = {
		{ "player", player, [](const Pixel &p) { return p[2] > 80 && p[0] < p[2] / 4 && p[1] < p[2] / 4; } },
		{ "selection", selected, [](const Pixel &p) { return p[1] > 80 && p[0] < p[1] / 4 && p[2] < p[1] / 4; } },
		{ "target", target,
			[](const Pixel &p) {
				return p[0] > 30 && p[0] < 90 && std::abs(p[0] - p[1]) < 4 && std::abs(p[1] - p[2]) < 4;
			} },
	};
	for (const Marker &m : markers) {
		const int here = Count(sd, [&](int x, int y, const Pixel &p) { return (vector2f(x, y) - m.at).Length() < 12.0f && m.is(p); });
		const int elsewhere =
			Count(sd, [&](int x, int y, const Pixel &p) { return (vector2f(x, y) - m.at).Length() > 25.0f && m.is(p); });
		EXPECT_GT(here, 20) << m.what;
		EXPECT_LT(elsewhere, here / 4) << m.what;
	}

	// The stars of other systems in their types' colours, away from the markers and the line.
	int checked = 0, matching = 0;
	for (const auto &label : view->GetMap()->GetLabelParams().labels) {
		const auto *star = dynamic_cast<const SectorMap::StarLabel *>(label.get());
		if (!star || star->radius < 2.5f || star->position.x < 4 || star->position.y < 4 || star->position.x > W - 4 ||
			star->position.y > H - 4)
			continue;
		if ((star->position - player).Length() < 20 || (star->position - selected).Length() < 20 ||
			(star->position - target).Length() < 20)
			continue;
		const Sector::System *sys = view->GetMap()->FindSystem(star->path);
		const Color colour = SectorMap::StarTypeColour(sys->numStars ? int(sys->starType[0]) : 3);
		++checked;
		matching += Near(At(sd, int(star->position.x), int(star->position.y)), colour, 30) ? 1 : 0;
	}
	ASSERT_GE(checked, 2);
	EXPECT_GE(matching, checked * 7 / 10) << matching << " of " << checked;

	// The grid's dark green lines across the view.
	auto gridGreen = [](const Pixel &p) { return p[0] < 12 && p[2] < 12 && p[1] >= 35 && p[1] <= 60; };
	for (int band = 0; band < 4; ++band)
		EXPECT_GT(Count(sd, [&](int, int y, const Pixel &p) { return y / (H / 4) == band && gridGreen(p); }), 10) << band;

	// The target on the selection hides its marker; so does a target on the current system.
	view->SetHyperspaceTarget(view->GetSelected());
	const Graphics::ScreendumpState same = Frame();
	for (const vector2f &at : { target, selected }) {
		EXPECT_LT(Count(same, [&](int x, int y, const Pixel &p) { return (vector2f(x, y) - at).Length() < 12.0f && markers[2].is(p); }),
			10);
	}
}

TEST_F(SectorViewGL, RouteLinesAndTheRangeSphere)
{
	Frame();
	const std::vector<SystemPath> shown = OnScreen();
	ASSERT_GE(shown.size(), 2u);
	vector2f player, a, b;
	ASSERT_TRUE(ScreenPosition(world, player));
	ASSERT_TRUE(ScreenPosition(shown[0], a));
	ASSERT_TRUE(ScreenPosition(shown[1], b));

	// Without a route and with a range of 0: the reference picture.
	ASSERT_EQ(LuaEval(l, "player.range = 0"), "");
	const Graphics::ScreendumpState plain = Frame();
	auto changed = [&](const Graphics::ScreendumpState &shot, const std::function<bool(const Pixel &, const Pixel &)> &how) {
		return Count(shot, [&](int x, int y, const Pixel &p) { return how(At(plain, x, y), p); });
	};

	// The route: yellow lines from the player to the first jump and on to the second, the colour
	// growing towards each jump's end.
	view->AddToRoute(shown[0]);
	view->AddToRoute(shown[1]);
	view->SetSelected(world);
	const Graphics::ScreendumpState routed = Frame();
	auto yellowed = [](const Pixel &before, const Pixel &p) {
		return p != before && p[0] > 60 && std::abs(p[0] - p[1]) < 40 && p[2] < p[0] / 3;
	};
	EXPECT_GT(changed(routed, yellowed), 20);
	// Along each segment, close to the line between its ends.
	auto onSegment = [](vector2f p, vector2f s, vector2f e) {
		const vector2f d = e - s;
		const float t = std::clamp((p - s).Dot(d) / d.LengthSqr(), 0.0f, 1.0f);
		return (s + d * t - p).Length();
	};
	const int offLine = Count(routed, [&](int x, int y, const Pixel &p) {
		const vector2f at(x, y);
		return yellowed(At(plain, x, y), p) && std::min(onSegment(at, player, a), onSegment(at, a, b)) > 4.0f;
	});
	EXPECT_LT(offLine, 5);
	// Brighter near the first jump than near the player.
	auto brightness = [&](vector2f at) {
		int best = 0;
		for (int dy = -2; dy <= 2; ++dy)
			for (int dx = -2; dx <= 2; ++dx)
				best = std::max(best, At(routed, int(at.x) + dx, int(at.y) + dy)[0]);
		return best;
	};
	if ((a - player).Length() > 40.0f) {
		EXPECT_GT(brightness(player + (a - player) * 0.8f), brightness(player + (a - player) * 0.2f) + 20);
	}
	// Route lines off: gone.
	view->SetDrawRouteLines(false);
	EXPECT_EQ(changed(Frame(), yellowed), 0);
	view->SetDrawRouteLines(true);
	view->ClearRoute();
	EXPECT_EQ(changed(Frame(), [](const Pixel &before, const Pixel &p) { return before != p; }), 0);

	// The range sphere: a grey-white shell round the player, larger for a larger range.
	auto whitened = [](const Pixel &before, const Pixel &p) {
		return p[0] > before[0] + 8 && std::abs((p[0] - before[0]) - (p[2] - before[2])) < 12 &&
			std::abs((p[1] - before[1]) - (p[2] - before[2])) < 12;
	};
	float extent[2] = {};
	int lit[2] = {};
	int i = 0;
	for (const char *range : { "player.range = 4", "player.range = 8" }) {
		ASSERT_EQ(LuaEval(l, range), "");
		const Graphics::ScreendumpState shot = Frame();
		vector2f sum(0, 0);
		Count(shot, [&](int x, int y, const Pixel &p) {
			if (whitened(At(plain, x, y), p)) {
				++lit[i];
				sum += vector2f(x, y);
				extent[i] = std::max(extent[i], (vector2f(x, y) - player).Length());
			}
			return false;
		});
		ASSERT_GT(lit[i], 100) << range;
		EXPECT_LT((sum / float(lit[i]) - player).Length(), 8.0f) << range;
		++i;
	}
	EXPECT_GT(extent[1], extent[0] * 1.5f);
	EXPECT_GT(lit[1], lit[0]);
}

TEST_F(SectorViewGL, ALabelClickSelectsUnlessTheInterfaceIsUnderTheMouse)
{
	view->SetAutomaticSystemSelection(false); // the map stays put: the labels keep their places
	for (int i = 0; i < 3; ++i)
		UIFrame(ImVec2(-1, -1)); // the first frames bake the label fonts
	// The click target: another system's star whose label is the nearest under its centre.
	const SectorMap::StarLabel *target = nullptr;
	for (const auto &label : view->GetMap()->GetLabelParams().labels) {
		const auto *star = dynamic_cast<const SectorMap::StarLabel *>(label.get());
		if (!star || star->path.IsSameSystem(world) || star->position.x < 30 || star->position.y < 30 ||
			star->position.x > W - 30 || star->position.y > H - 30)
			continue;
		bool nearest = true;
		for (const auto &other : view->GetMap()->GetLabelParams().labels)
			if (other.get() != label.get() && other->depth < star->depth && other->HitTest(star->position))
				nearest = false;
		if (nearest && (!target || star->radius > target->radius))
			target = star;
	}
	ASSERT_NE(target, nullptr);
	const SystemPath clicked = target->path;
	const ImVec2 at(target->position.x, target->position.y);
	Input::Manager *input = GetEnv().app.GetInput();
	auto click = [&](const ImVec4 *cover) {
		UIFrame(at, cover); // the mouse arrives (and the interface learns what is under it)
		input->mouseButton[SDL_BUTTON_LEFT] = Input::STATE_RELEASED;
		UIFrame(at, cover);
		input->mouseButton[SDL_BUTTON_LEFT] = Input::STATE_UP;
	};

	// Under an interface window the click is not the map's.
	const ImVec4 cover(at.x - 20, at.y - 20, at.x + 20, at.y + 20);
	click(&cover);
	EXPECT_TRUE(view->GetSelected().IsSameSystem(world));
	// On the bare map it selects the system's first star.
	click(nullptr);
	EXPECT_TRUE(view->GetSelected().IsSameSystem(clicked));
	EXPECT_TRUE(view->GetSelected().IsBodyPath());
}
