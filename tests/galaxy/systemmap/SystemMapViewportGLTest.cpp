// The system map drawn for real: orbits, body discs, atlas icons, the background behind the map,
// and the camera driven through the input manager.

#include "MapTestSystem.h"
#include "support/GuiTestEnv.h"
#include "app/GuiApplication.h"
#include "core/IniConfig.h"
#include "core/Random.h"
#include "galaxy/background/Container.h"
#include "galaxy/background/GameServices.h"
#include "galaxy/systemmap/SystemMapViewport.h"
#include "graphics/Renderer.h"
#include "graphics/VertexList.h"
#include "graphics/drawables/Lines.h"
#include "graphics/ScreendumpState.h"
#include "graphics/opengl/RendererOGL.h"
#include "input/InputManager.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cmath>
#include <functional>

namespace {

	constexpr int W = 320, H = 240;

	using Env = GuiTest::Env<GuiApplication>;

	Env &GetEnv() { return GuiTest::SharedEnv<GuiApplication>({ W, H, false, false }, "system map test"); }

	// A map over the window's renderer and input, timed by the application's frames.
	SystemMapViewport MakeMap(Env &env)
	{
		GuiApplication *app = &env.app;
		return SystemMapViewport(app->GetRenderer(), app->GetInput(), [app] { return app->GetFrameTime(); });
	}

	using Pixel = std::array<int, 3>;

	// Pixel at (x, y) from the window's top-left corner.
	Pixel At(const Graphics::ScreendumpState &sd, int x, int y)
	{
		const uint8_t *p = sd.pixels.get() + size_t(sd.height - 1 - y) * sd.stride + size_t(x) * sd.bpp;
		return { p[0], p[1], p[2] };
	}

	int Count(const Graphics::ScreendumpState &sd, int x0, int y0, int x1, int y1, const std::function<bool(const Pixel &)> &pred)
	{
		int n = 0;
		for (int y = std::max(0, y0); y < std::min(H, y1); ++y)
			for (int x = std::max(0, x0); x < std::min(W, x1); ++x)
				n += pred(At(sd, x, y)) ? 1 : 0;
		return n;
	}

	// One frame of the map into the window: update, draw, read back.
	Graphics::ScreendumpState DrawFrame(SystemMapViewport &map)
	{
		Graphics::Renderer *r = GetEnv().app.GetRenderer();
		r->SetRenderTarget(nullptr);
		r->SetViewport(Graphics::ViewportExtents(0, 0, W, H));
		r->ClearScreen(Color(0, 0, 0, 255), true);
		r->BeginFrame();
		map.Update(0.0f);
		map.Draw3D();
		r->FlushCommandBuffers();
		Graphics::ScreendumpState sd;
		EXPECT_TRUE(r->Screendump(sd));
		r->EndFrame();
		r->SwapBuffers();
		return sd;
	}

	const Projectable *Find(const std::vector<Projectable> &list, int type, const SystemBody *body)
	{
		for (const Projectable &p : list)
			if (p.type == type && p.ref == body) return &p;
		return nullptr;
	}

	bool IsGreen(const Pixel &p) { return p[1] > 60 && p[0] < 30 && p[2] < 30; }
	bool IsRed(const Pixel &p) { return p[0] > 200 && p[1] < 30 && p[2] < 30; }

} // namespace

TEST(SystemMapViewportGL, OrreryDrawsOrbitsAndBodyDiscs)
{
	Env &env = GetEnv();
	// A star of 100 solar radii (0.46 AU) shows as a disc; its planet circles at 2 AU.
	MapTest::SunAndPlanet sys(100);
	SystemMapViewport map = MakeMap(env);
	map.colors[SystemMapViewport::SYSTEMBODY] = Color(255, 0, 0, 255);
	map.colors[SystemMapViewport::SYSTEMBODY_ORBIT] = Color(0, 255, 0, 255);
	map.SetSystem(RefCountedPtr<StarSystem>(sys.b.system.Get()));
	const Graphics::ScreendumpState sd = DrawFrame(map);
	ASSERT_EQ(sd.width, W);

	// The star sits at the origin, in the middle of the view, as a red disc.
	const Projectable *star = Find(map.GetProjected(), Projectable::OBJECT, sys.star);
	ASSERT_NE(star, nullptr);
	EXPECT_NEAR(star->screenpos.x, W / 2.0f, 1.0f);
	EXPECT_NEAR(star->screenpos.y, H / 2.0f, 1.0f);
	EXPECT_TRUE(IsRed(At(sd, W / 2, H / 2)));
	// The disc's radius: 0.465 AU at 10 orrery units with a 50 degree view is about 12 pixels.
	EXPECT_TRUE(IsRed(At(sd, W / 2 + 8, H / 2)));
	EXPECT_FALSE(IsRed(At(sd, W / 2 + 18, H / 2)));

	// The planet's orbit starts at the planet: its line passes next to the planet's screen point.
	const Projectable *planet = Find(map.GetProjected(), Projectable::OBJECT, sys.planet);
	ASSERT_NE(planet, nullptr);
	const int px = int(planet->screenpos.x), py = int(planet->screenpos.y);
	EXPECT_GT(Count(sd, px - 4, py - 4, px + 5, py + 5, IsGreen), 2);
	// Seen from 50 degrees above the plane, the circle of 2 AU is an ellipse about 51 pixels wide
	// on each side and flattened in height: green both left and right of the star, none far out.
	EXPECT_GT(Count(sd, W / 2 - 60, H / 2 - 10, W / 2 - 40, H / 2 + 10, IsGreen), 2);
	EXPECT_GT(Count(sd, W / 2 + 40, H / 2 - 10, W / 2 + 60, H / 2 + 10, IsGreen), 2);
	EXPECT_EQ(Count(sd, 0, 0, 80, H, IsGreen), 0);
	EXPECT_EQ(Count(sd, 0, 0, W, 50, IsGreen), 0);

	// The orbit's apsides were projected, and the moon's orbit (0.0025 AU) is far too small to draw.
	EXPECT_NE(Find(map.GetProjected(), Projectable::PERIAPSIS, sys.planet), nullptr);
	EXPECT_NE(Find(map.GetProjected(), Projectable::APOAPSIS, sys.planet), nullptr);
	EXPECT_EQ(Find(map.GetProjected(), Projectable::PERIAPSIS, sys.moon), nullptr);
	// Lagrange points are off by default; switched on, planets get them.
	EXPECT_EQ(Find(map.GetProjected(), Projectable::L4, sys.planet), nullptr);
	map.SetVisibility("LAG_ICON");
	DrawFrame(map);
	EXPECT_NE(Find(map.GetProjected(), Projectable::L4, sys.planet), nullptr);
	EXPECT_NE(Find(map.GetProjected(), Projectable::L5, sys.planet), nullptr);
}

TEST(SystemMapViewportGL, GridLinesOneAstronomicalUnitApart)
{
	Env &env = GetEnv();
	MapTest::SunAndPlanet sys(1);
	SystemMapViewport map = MakeMap(env);
	map.colors[SystemMapViewport::GRID] = Color(0, 0, 255, 255);
	map.SetSystem(RefCountedPtr<StarSystem>(sys.b.system.Get()));
	auto blue = [](const Pixel &p) { return p[2] > 200 && p[0] < 30; };
	EXPECT_EQ(Count(DrawFrame(map), 0, 0, W, H, blue), 0);
	map.SetVisibility("GRID_ON");
	const Graphics::ScreendumpState sd = DrawFrame(map);
	// The widest orbit is 2 AU: the grid reaches 3 AU, so the lines cross the middle of the view.
	EXPECT_GT(Count(sd, 0, 0, W, H, blue), 200);
	EXPECT_GT(Count(sd, W / 2 - 5, 0, W / 2 + 6, H, blue), 10);
}

TEST(SystemMapViewportGL, CameraInputZoomsRotatesAndClamps)
{
	Env &env = GetEnv();
	Input::Manager *input = env.app.GetInput();
	ASSERT_NE(input, nullptr);
	SystemMapViewport map = MakeMap(env);
	auto wheel = [&](int w, SDL_Keycode key) {
		input->keyState.clear();
		if (key != SDLK_UNKNOWN) input->keyState[key] = Input::STATE_HELD;
		input->mouseWheel = w;
		const float before = map.GetOrreryZoomTarget();
		map.HandleInput(0.016f);
		input->mouseWheel = 0;
		input->keyState.clear();
		return map.GetOrreryZoomTarget() / before;
	};
	// Only the wheel's direction counts, not the number of steps.
	EXPECT_NEAR(wheel(1, SDLK_UNKNOWN), 1.2f, 1e-5f);
	EXPECT_NEAR(wheel(5, SDLK_UNKNOWN), 1.2f, 1e-5f);
	EXPECT_NEAR(wheel(1, SDLK_LSHIFT), 3.0f, 1e-5f);
	EXPECT_NEAR(wheel(1, SDLK_LCTRL), 1.02f, 1e-5f);
	EXPECT_NEAR(wheel(-1, SDLK_UNKNOWN), 1.0f / 1.2f, 1e-5f);

	// Dragging with the middle button turns the camera and holds the mouse; pitch stops at 80.
	input->mouseButton[SDL_BUTTON_MIDDLE] = Input::STATE_HELD;
	input->mouseMotion = { 30, 100000 };
	map.HandleInput(0.1f);
	EXPECT_FLOAT_EQ(map.GetPitchTarget(), 80.0f);
	EXPECT_FLOAT_EQ(map.GetYawTarget(), 30.0f * 20.0f * 0.1f);
	EXPECT_TRUE(input->mouseCaptured);
	input->mouseMotion = { 100000, -100000 };
	map.HandleInput(0.1f);
	EXPECT_FLOAT_EQ(map.GetPitchTarget(), -80.0f);
	EXPECT_GT(map.GetYawTarget(), 1000.0f); // yaw is not limited
	input->mouseButton[SDL_BUTTON_MIDDLE] = Input::STATE_UP;
	input->mouseMotion = { 0, 0 };
	map.HandleInput(0.1f);
	EXPECT_FALSE(input->mouseCaptured);

	// However far the wheel drives it, the zoom stays inside its limits.
	for (int i = 0; i < 200; ++i) {
		input->mouseWheel = 1;
		input->keyState[SDLK_LSHIFT] = Input::STATE_HELD;
		map.HandleInput(0.016f);
		map.Update(1.0f);
	}
	input->keyState.clear();
	input->mouseWheel = 0;
	EXPECT_LE(map.GetOrreryZoomTarget(), 1e30f);
	EXPECT_LE(map.GetOrreryZoom(), 1e30f);
	EXPECT_GT(map.GetOrreryZoom(), 1e29f);

	// The atlas zoom target stays in [0.5, 2].
	map.displayMode = SystemMapViewport::MODE_ATLAS;
	for (int i = 0; i < 40; ++i) {
		input->mouseWheel = -1;
		map.HandleInput(0.016f);
		map.Update(0.016f);
	}
	input->mouseWheel = 0;
	EXPECT_FLOAT_EQ(map.GetAtlasZoomTarget(), 2.0f);
}

TEST(SystemMapViewportGL, BackgroundSkyAndStarsBehindTheMap)
{
	Env &env = GetEnv();
	Graphics::Renderer *r = env.app.GetRenderer();
	Background::GameServices &services = Background::GameServices::Get();
	services.amountOfBackgroundStars.Fill("test", [] { return 0.04f; }); // 20000 stars
	Random rand(7);
	Background::Container bg(r, rand);
	ASSERT_NE(bg.GetSkybox().GetTexture(), nullptr);
	EXPECT_EQ(bg.GetSkybox().GetNumCubeMaps(), 1);
	RefCountedPtr<Galaxy> none;
	bg.GetStarfield().Fill(rand, nullptr, none);
	EXPECT_EQ(bg.GetStarfield().GetNumStars(), 20000);

	SystemMapViewport map = MakeMap(env);
	map.background = &bg; // no system: the background alone

	// The sky's red stays below 35 at the map's intensity; the stars are whitish.
	auto bright = [](const Pixel &p) { return p[0] > 45 && p[1] > 45; };
	auto sky = [](const Pixel &p) { return p[2] > p[0] && p[2] >= 8 && p[0] < 35; };

	bg.SetDrawFlags(Background::Container::DRAW_SKYBOX);
	Graphics::ScreendumpState sd = DrawFrame(map);
	// The sky cube's dark blue fills the view, at the map's intensity, with no stars.
	EXPECT_GT(Count(sd, 0, 0, W, H, sky), W * H * 9 / 10);
	EXPECT_EQ(Count(sd, 0, 0, W, H, bright), 0);

	bg.SetDrawFlags(Background::Container::DRAW_SKYBOX | Background::Container::DRAW_STARS);
	sd = DrawFrame(map);
	EXPECT_GT(Count(sd, 0, 0, W, H, bright), 20);

	// The galaxy band alone, seen edge-on from a level camera: a faint grey ring (13 at full
	// intensity, 8 at the map's 0.6) along the horizon, fading out above and below.
	Input::Manager *input = env.app.GetInput();
	input->mouseButton[SDL_BUTTON_MIDDLE] = Input::STATE_HELD;
	input->mouseMotion = { 0, -25 }; // 50 degrees up: pitch 0
	map.HandleInput(0.1f);
	input->mouseButton[SDL_BUTTON_MIDDLE] = Input::STATE_UP;
	input->mouseMotion = { 0, 0 };
	map.HandleInput(0.1f);
	map.Update(1.0f);
	ASSERT_FLOAT_EQ(map.GetPitch(), 0.0f);
	bg.SetDrawFlags(Background::Container::DRAW_MILKY);
	sd = DrawFrame(map);
	auto band = [](const Pixel &p) { return p[0] == p[1] && p[1] == p[2] && p[0] >= 6 && p[0] <= 9; };
	EXPECT_GT(Count(sd, 0, H / 2 - 10, W, H / 2 + 10, band), W * 4);
	EXPECT_EQ(Count(sd, 0, 0, W, 20, band), 0);
	EXPECT_EQ(Count(sd, 0, 0, W, H, [](const Pixel &p) { return p[0] > 9 || p[1] > 9 || p[2] > 9; }), 0);

	bg.SetDrawFlags(0);
	sd = DrawFrame(map);
	EXPECT_EQ(Count(sd, 0, 0, W, H, [](const Pixel &p) { return p[0] + p[1] + p[2] > 0; }), 0);
	services.amountOfBackgroundStars.Clear();
}

TEST(SystemMapViewportGL, AtlasDrawsIconsInRowsAndColumns)
{
	Env &env = GetEnv();
	MapTest::SystemBuilder b;
	// Two stars round a barycentre; the first has a planet.
	SystemBody *bary = b.Add(MapTest::BT::TYPE_GRAVPOINT, nullptr, fixed(), fixed(2, 1));
	SystemBody *a = b.Add(MapTest::BT::TYPE_STAR_G, bary, fixed(1, 1), fixed(1, 1), fixed(1, 1));
	SystemBody *c = b.Add(MapTest::BT::TYPE_STAR_M, bary, fixed(1, 2), fixed(1, 2), fixed(1, 1));
	SystemBody *planet = b.Add(MapTest::BT::TYPE_PLANET_TERRESTRIAL, a, fixed(1, 1), fixed(1, 1), fixed(1, 10));
	SystemMapViewport map = MakeMap(env);
	map.SetSystem(RefCountedPtr<StarSystem>(b.system.Get()));
	map.displayMode = SystemMapViewport::MODE_ATLAS;
	const Graphics::ScreendumpState sd = DrawFrame(map);

	const Projectable *pa = Find(map.GetProjected(), Projectable::OBJECT, a);
	const Projectable *pc = Find(map.GetProjected(), Projectable::OBJECT, c);
	const Projectable *pp = Find(map.GetProjected(), Projectable::OBJECT, planet);
	ASSERT_TRUE(pa && pc && pp);
	EXPECT_EQ(Find(map.GetProjected(), Projectable::OBJECT, bary), nullptr);
	// Stars in a column (the second below the first), the planet in a row to the first's right.
	EXPECT_NEAR(pa->screenpos.x, pc->screenpos.x, 0.5f);
	EXPECT_GT(pc->screenpos.y, pa->screenpos.y + 5.0f);
	EXPECT_NEAR(pp->screenpos.y, pa->screenpos.y, 0.5f);
	EXPECT_GT(pp->screenpos.x, pa->screenpos.x + 5.0f);
	EXPECT_GT(pa->screensize, pp->screensize);
	EXPECT_NEAR(pa->screensize, map.AtlasViewPixelPerUnit() * SystemMapViewport::AtlasBodyRadius(a), 1e-3f);

	// Each body shows its own icon from the data folder, never the loader's magenta checkerboard
	// for a missing image.
	auto magenta = [](const Pixel &p) { return p[0] > 200 && p[1] < 40 && p[2] > 200; };
	EXPECT_EQ(Count(sd, 0, 0, W, H, magenta), 0);
	// The centre of each icon in the colour of its kind: the G star pale yellow, the M star
	// orange, the small rocky planet a dull grey-brown.
	const Pixel g = At(sd, int(pa->screenpos.x), int(pa->screenpos.y));
	EXPECT_TRUE(g[0] > 220 && g[1] > 200 && g[2] > 110 && g[2] < g[1]) << g[0] << " " << g[1] << " " << g[2];
	const Pixel m = At(sd, int(pc->screenpos.x), int(pc->screenpos.y));
	EXPECT_TRUE(m[0] > 200 && m[1] > 90 && m[1] < 200 && m[2] < m[1]) << m[0] << " " << m[1] << " " << m[2];
	const int px = int(pp->screenpos.x), py = int(pp->screenpos.y), s = std::max(1, int(pp->screensize * 0.3f));
	auto rock = [](const Pixel &p) { return p[0] > 90 && p[0] < 180 && std::abs(p[0] - p[1]) < 25 && std::abs(p[1] - p[2]) < 30; };
	EXPECT_GT(Count(sd, px - s, py - s, px + s + 1, py + s + 1, rock), (2 * s + 1) * (2 * s + 1) / 2);
}

TEST(SystemMapViewportGL, OrbitLinesOpenCloseAndStopAtTheParent)
{
	Env &env = GetEnv();
	MapTest::SystemBuilder b;
	b.Add(MapTest::BT::TYPE_STAR_G, nullptr, fixed(1, 1), fixed(1, 1));
	SystemMapViewport map = MakeMap(env);
	map.SetSystem(RefCountedPtr<StarSystem>(b.system.Get()));
	int ship = 0;
	const Color colour(250, 100, 50, 200);
	const double au = SystemMapViewport::kAu;

	// Draws one owner orbit (the system's star has none) and returns its line.
	auto draw = [&](double eccentricity, double parentRadius, double phase = 0.0) {
		KeplerOrbit orbit;
		orbit.SetShapeAroundPrimary(2.0 * au, 1.98892e30, eccentricity);
		orbit.SetPhase(phase);
		Graphics::Renderer *r = env.app.GetRenderer();
		r->SetViewport(Graphics::ViewportExtents(0, 0, W, H));
		r->BeginFrame();
		map.Update(0.0f);
		map.AddOrbit(orbit, colour, parentRadius, Projectable(Projectable::OBJECT, Projectable::SHIP, &ship));
		map.Draw3D();
		r->EndFrame();
		r->SwapBuffers();
		return std::make_pair(orbit, map.GetOrbitLines().GetVertexList());
	};

	// A circle runs from 0.5% to 99.5% of the turn and stays open; it starts in the orbit colour
	// times 0.8 and fades to transparent black.
	auto [circle, open] = draw(0.0, 0.0);
	ASSERT_EQ(open.GetNumVerts(), 100u);
	const vector3f first(circle.EvenSpacedPosTrajectory(0.005, 0.0));
	EXPECT_NEAR((open.position[0] - first).Length() / float(au), 0.0f, 1e-6f);
	EXPECT_GT((open.position[99] - open.position[0]).Length(), 0.0f);
	EXPECT_EQ(open.diffuse[0], Color(200, 80, 40, 160));
	EXPECT_EQ(open.diffuse[99], Color(0, 0, 0, 0));
	EXPECT_EQ(open.diffuse[84], Color(200, 80, 40, 160));

	// An eccentric ellipse (0.7) starts at the start of the turn and is closed.
	auto [ellipse, closed] = draw(0.7, 0.0);
	ASSERT_EQ(closed.GetNumVerts(), 101u);
	EXPECT_EQ(closed.position[100].x, closed.position[0].x);
	EXPECT_EQ(closed.position[100].z, closed.position[0].z);

	// An orbit that dips into its parent (periapsis 0.2 AU, parent radius 0.5 AU), starting at its
	// apoapsis: the line covers the turn only up to the parent and is not closed.
	auto [dipping, cut] = draw(0.9, 0.5 * au, M_PI);
	ASSERT_EQ(cut.GetNumVerts(), 100u);
	// Every point before the last lies outside the parent; the last may be the first inside.
	float nearest = 1e30f;
	for (size_t i = 0; i + 1 < cut.position.size(); ++i)
		nearest = std::min(nearest, cut.position[i].Length() / float(au));
	EXPECT_GE(nearest, 0.5f);
	EXPECT_LT(cut.position[99].Length() / float(au), 0.8f);
	EXPECT_GT((cut.position[99] - cut.position[0]).Length() / float(au), 1.0f);
	(void)ellipse;
	(void)dipping;

	// Starting inside the parent, nothing of it is outside: no line, but the apsides still count.
	draw(0.9, 0.5 * au, 0.0);
	// The apsides of an owner's orbit are projected with the owner's entry.
	bool periapsis = false;
	for (const Projectable &p : map.GetProjected())
		periapsis |= p.type == Projectable::PERIAPSIS && p.base == Projectable::SHIP && p.ref == &ship;
	EXPECT_TRUE(periapsis);
}

TEST(SystemMapViewportGL, GridReachesPastTheWidestOrbitAndLegsReachThePlane)
{
	Env &env = GetEnv();
	MapTest::SystemBuilder b;
	SystemBody *star = b.Add(MapTest::BT::TYPE_STAR_G, nullptr, fixed(1, 1), fixed(1, 1));
	b.Add(MapTest::BT::TYPE_PLANET_GAS_GIANT, star, fixed(10, 1), fixed(300, 1), fixed(30, 1));
	SystemMapViewport map = MakeMap(env);
	map.SetSystem(RefCountedPtr<StarSystem>(b.system.Get()));
	map.SetVisibility("GRID_ON");
	DrawFrame(map);
	// The widest orbit at 30 AU: n = 36, 75 lines each way.
	EXPECT_EQ(map.GetGridLines().GetVertexList().GetNumVerts(), 2u * 2u * 75u);
	map.SetVisibility("GRID_AND_LEGS");
	DrawFrame(map);
	const size_t objects = map.GetObjects().size();
	const Graphics::VertexList &grid = map.GetGridLines().GetVertexList();
	ASSERT_EQ(grid.GetNumVerts(), 300u + 2u * objects);
	// Every leg drops to height 0 straight below its object.
	for (size_t i = 300; i < grid.GetNumVerts(); i += 2) {
		EXPECT_EQ(grid.position[i + 1].y, 0.0f);
		EXPECT_EQ(grid.position[i + 1].x, grid.position[i].x);
	}
}

TEST(SystemMapViewportGL, AtlasZoomKeepsThePointUnderTheMouse)
{
	Env &env = GetEnv();
	MapTest::SunAndPlanet sys(1);
	SystemMapViewport map = MakeMap(env);
	map.SetSystem(RefCountedPtr<StarSystem>(sys.b.system.Get()));
	map.displayMode = SystemMapViewport::MODE_ATLAS;
	DrawFrame(map); // reads the viewport
	for (int i = 0; i < 100; ++i)
		map.Update(0.1f); // settle at the default zoom and pan

	ImGuiContext *ctx = ImGui::CreateContext();
	ImGui::GetIO().MousePos = ImVec2(250.0f, 60.0f);
	// The atlas point under the mouse, x to the right and y up, in atlas units.
	auto underMouse = [&] {
		const float unitsPerPixel = map.GetAtlasViewH() * map.GetAtlasZoom() / float(H);
		return vector2f((250.0f - W / 2.0f) * unitsPerPixel - map.GetAtlasPan().x,
			map.GetAtlasPan().y + (H / 2.0f - 60.0f) * unitsPerPixel);
	};
	const vector2f before = underMouse();
	const float zoomBefore = map.GetAtlasZoom();
	Input::Manager *input = env.app.GetInput();
	input->mouseWheel = 1;
	map.HandleInput(0.016f);
	input->mouseWheel = 0;
	map.Update(0.05f);
	ImGui::DestroyContext(ctx);
	ASSERT_NE(map.GetAtlasZoom(), zoomBefore);
	const vector2f after = underMouse();
	EXPECT_NEAR(after.x, before.x, 1e-3f);
	EXPECT_NEAR(after.y, before.y, 1e-3f);
}

TEST(SystemMapViewportGL, HyperspaceDrawsStreaksOnlyWithAStreakMesh)
{
	Env &env = GetEnv();
	Background::GameServices &services = Background::GameServices::Get();
	services.amountOfBackgroundStars.Fill("test", [] { return 0.01f; });
	services.hyperspace.Fill("test", [](Background::HyperspaceState &hs) {
		hs.playerZAxis = vector3d(0.0, 0.0, 1.0);
		hs.timeInJump = 1000.0;
		hs.jumpDuration = 604800.0;
		return true;
	});
	Random rand(5);
	Background::Container bg(env.app.GetRenderer(), rand);
	bg.SetDrawFlags(Background::Container::DRAW_STARS);
	RefCountedPtr<Galaxy> none;
	bg.GetStarfield().Fill(rand, nullptr, none);
	SystemMapViewport map = MakeMap(env);
	map.background = &bg;
	// Streaks are drawn in a light grey through the streak material.
	auto lit = [](const Pixel &p) { return p[0] > 40; };
	EXPECT_GT(Count(DrawFrame(map), 0, 0, W, H, lit), 50);
	// With the amount at 0 a new fill leaves no streak mesh: nothing is drawn in hyperspace.
	services.amountOfBackgroundStars.Fill("test", [] { return 0.0f; });
	bg.GetStarfield().Fill(rand, nullptr, none);
	EXPECT_EQ(Count(DrawFrame(map), 0, 0, W, H, lit), 0);
	services.Clear();
}
