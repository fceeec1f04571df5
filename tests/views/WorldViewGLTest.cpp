// The world view and the object viewer through the OpenGL renderer: a planet lit by its star on
// one side, the distant star as a billboard in its own colour, speed lines at speed, and the
// object viewer's axes around its target.

#include "support/GLFixture.h"
#include "support/WaitUntil.h"

#include "../terrain/TerrainTestSupport.h"
#include "../world/WorldTestSupport.h"

#include "core/DetailSettings.h"
#include "core/TaskGraph.h"
#include "galaxy/SystemBody.h"
#include "graphics/RenderTarget.h"
#include "terrain/BaseSphere.h"
#include "terrain/GeoSphere.h"
#include "terrain/SphereServices.h"
#include "ui/RendererBackend.h"
#include "views/ObjectViewerView.h"
#include "views/SpeedLines.h"
#include "views/ViewCamera.h"
#include "views/ViewController.h"
#include "views/WorldView.h"
#include "world/Planet.h"
#include "support/CockpitCamera.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace WorldTest;

namespace {

	constexpr double kPi = 3.14159265358979323846;

	class StarBody : public BareBody {
	public:
		StarBody() :
			BareBody(PhysicsObjectType::STAR) {}
		bool IsType(PhysicsObjectType t) const override
		{
			return t == PhysicsObjectType::STAR || t == PhysicsObjectType::TERRAINBODY;
		}
	};

	using CockpitController = TestSupport::CockpitCamera;

	int Brightest(const std::array<int, 3> &p) { return std::max({ p[0], p[1], p[2] }); }

	// Pixel column and row (GL rows, bottom up) of a direction seen by a 60° camera looking down −z.
	std::pair<int, int> PixelOf(const vector3d &dir)
	{
		const double f = 1.0 / std::tan(kPi / 6.0);
		const double x = dir.x / -dir.z * f * GLTest::HEIGHT / GLTest::WIDTH;
		const double y = dir.y / -dir.z * f;
		return { int(std::floor((x + 1.0) * 0.5 * GLTest::WIDTH)), int(std::floor((y + 1.0) * 0.5 * GLTest::HEIGHT)) };
	}

	class WorldViewGL : public WorldFixture {
	protected:
		void SetUp() override
		{
			r = GLTest::GetRenderer();
			WorldFixture::SetUp();
			graph.SetWorkerThreads(2);
			DetailSettings::Process().planets = 1;
			SphereServices::Get().jobQueue.Fill("test", graph.GetJobQueue());
			BaseSphere::Init(r);
			MakeSpace();
			context.space = space.get();
			context.timeAccel = GameContext::TimeAccel::X1;
		}
		void TearDown() override
		{
			// The stand-in player is one of the world's bodies: the world deletes it with the rest
			// (a world keeps its player for the game, which owns it, and there is no game here).
			context.player = nullptr;
			space.reset();
			BaseSphere::Uninit();
			SphereServices::Get().jobQueue.Clear();
			r->SetLights(0, nullptr);
			WorldFixture::TearDown();
		}
		Graphics::ScreendumpState Frame(View &view)
		{
			r->SetRenderTarget(nullptr);
			r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
			r->BeginFrame();
			view.Update();
			view.Draw3D();
			Graphics::ScreendumpState sd;
			EXPECT_TRUE(r->Screendump(sd));
			GLTest::FinishFrame(r);
			return sd;
		}

		Graphics::RendererOGL *r = nullptr;
		TaskGraph graph;
	};

} // namespace

TEST_F(WorldViewGL, LitPlanetDistantStarAndSpeedLines)
{
	// A K star far off to the right and a little behind, a planet ahead and to the left: the
	// planet's right side faces the star.
	auto starSb = std::make_unique<SystemBody>(SystemPath(1, -2, 3, 4, 0), nullptr);
	starSb->type = SystemBody::TYPE_STAR_K;
	starSb->radius = fixed(1, 1);
	starSb->averageTemp = 4400;
	starSb->UpdateColorFromTemperature();
	const vector3d starDir = vector3d(1.0, 0.05, 0.3).Normalized();
	const FrameId starFrame = Frame::CreateFrame(space->GetRootFrame(), "star", Frame::FLAG_DEFAULT, 1e14);
	StarBody *star = new StarBody();
	star->sbody = starSb.get();
	Frame::GetFrame(starFrame)->SetBodies(starSb.get(), star);
	Frame::GetFrame(starFrame)->SetPosition(starDir * 1e12);
	Frame::GetFrame(starFrame)->ClearMovement();
	star->SetFrame(starFrame);
	star->SetClipRadius(starSb->GetRadius());
	star->SetPhysRadius(starSb->GetRadius());
	star->UpdateInterpTransform(1.0);
	space->AddBody(star);

	auto planetSb = TerrainTest::MakePlanet(0x51u);
	Planet *planet = new Planet(planetSb.get());
	const double radius = planetSb->GetRadius();
	const vector3d planetDir = vector3d(-0.3, 0.0, -1.0).Normalized();
	planet->SetFrame(space->GetRootFrame());
	planet->SetPosition(planetDir * 3.0 * radius);
	planet->SetClipRadius(radius);
	planet->SetPhysRadius(radius);
	planet->UpdateInterpTransform(1.0);
	space->AddBody(planet);

	BareBody *ship = new BareBody(PhysicsObjectType::SHIP);
	ship->SetFrame(space->GetRootFrame());
	ship->SetClipRadius(10.0);
	ship->UpdateInterpTransform(1.0);
	space->AddBody(ship);
	context.player = ship;
	Frame::GetFrame(space->GetRootFrame())->UpdateInterpTransform(1.0);
	Frame::GetFrame(starFrame)->UpdateInterpTransform(1.0);

	bool speedLines = false;
	WorldView::Hooks hooks;
	hooks.makeController = [ship](WorldView *view) { return std::make_unique<CockpitController>(view, ship); };
	hooks.speedLinesDisplayed = &speedLines;
	WorldView view(r, nullptr, 60.0f, hooks);

	auto *sphere = static_cast<GeoSphere *>(planet->GetBaseSphere());
	ASSERT_TRUE(TestSupport::WaitUntil([&] { return sphere->GetInitStage() == GeoSphere::InitStage::Running; },
		[&] {
			GeoSphere::UpdateAll();
			graph.GetJobQueue()->FinishJobs();
		}));
	auto draw = [&] {
		// The first draw finds the light and builds the meshes.
		for (int i = 0; i < 3; ++i) {
			Frame(view);
			GeoSphere::UpdateAll();
			graph.GetJobQueue()->FinishJobs();
		}
		return Frame(view);
	};

	// Turned towards the star: a billboard, drawn in its own colour.
	const matrix3x3d towardsStar = matrix3x3d::RotateY(std::atan2(-starDir.x, -starDir.z));
	ship->SetOrient(towardsStar);
	ship->UpdateInterpTransform(1.0);
	const Graphics::ScreendumpState starShot = draw();
	ASSERT_TRUE(starShot.pixels);
	const auto &bodies = view.GetCamera()->GetSortedBodies();
	const auto starAttrs = std::find_if(bodies.begin(), bodies.end(), [star](const auto &a) { return a.body == star; });
	ASSERT_NE(starAttrs, bodies.end());
	EXPECT_TRUE(starAttrs->billboard);
	const vector3d starInCamera = towardsStar.Transpose() * starDir;
	ASSERT_LT(starInCamera.z, -0.99);
	const auto [sx, sy] = PixelOf(starInCamera);
	const auto starPixel = GLTest::PixelAt(starShot, sx, sy);
	const Color k = starSb->tempColor;
	SCOPED_TRACE(testing::Message() << "star pixel " << starPixel[0] << "," << starPixel[1] << "," << starPixel[2]);
	EXPECT_NEAR(starPixel[0], k.r, 30);
	EXPECT_NEAR(starPixel[1], k.g, 30);
	EXPECT_NEAR(starPixel[2], k.b, 30);
	EXPECT_GT(starPixel[0], starPixel[2] + 40); // orange, not white

	// Looking ahead at the planet.
	ship->SetOrient(matrix3x3d::Identity());
	ship->UpdateInterpTransform(1.0);
	const Graphics::ScreendumpState sd = draw();
	ASSERT_TRUE(sd.pixels);
	// The planet: bright on the side towards the star, dark on the far side.
	const auto [px, py] = PixelOf(planetDir);
	const double pixRadius = std::tan(std::asin(1.0 / 3.0)) / std::tan(kPi / 6.0) * GLTest::HEIGHT / 2.0;
	// Each side as the mean of a 3 × 3 patch, so that one dark or bright terrain pixel does not
	// decide.
	auto patch = [&sd](int cx, int cy) {
		int sum = 0;
		for (int dy = -1; dy <= 1; ++dy)
			for (int dx = -1; dx <= 1; ++dx)
				sum += Brightest(GLTest::PixelAt(sd, cx + dx, cy + dy));
		return sum / 9;
	};
	const int day = patch(px + int(pixRadius * 0.7), py);
	const int night = patch(px - int(pixRadius * 0.7), py);
	SCOPED_TRACE(testing::Message() << "day " << day << " night " << night);
	EXPECT_GT(day, 15); // an orange star on an earth-like surface
	EXPECT_LE(night, 13); // no more than the ambient 5 %
	EXPECT_GT(day, 2 * std::max(night, 1));
	EXPECT_FALSE(view.GetSpeedLines()->IsVisible());

	// Speed lines at speed: grey streaks appear in the empty sky beside the planet.
	const int emptyBefore = GLTest::Lit(sd);
	ship->SetVelocity(vector3d(0.0, 0.0, -3000.0));
	speedLines = true;
	const Graphics::ScreendumpState fast = Frame(view);
	EXPECT_TRUE(view.GetSpeedLines()->IsVisible());
	EXPECT_GT(GLTest::Lit(fast), emptyBefore + 10);
	context.player = nullptr; // the world deletes its stand-in player with the rest
	space.reset(); // before the system bodies
}

TEST_F(WorldViewGL, ObjectViewerDrawsItsTargetWithAxes)
{
	BareBody *ship = new BareBody(PhysicsObjectType::SHIP);
	ship->SetFrame(space->GetRootFrame());
	ship->SetClipRadius(10.0);
	ship->UpdateInterpTransform(1.0);
	space->AddBody(ship);
	context.player = ship;
	BareBody *target = new BareBody(PhysicsObjectType::CARGOBODY);
	target->SetFrame(space->GetRootFrame());
	target->SetClipRadius(5.0);
	target->UpdateInterpTransform(1.0);
	space->AddBody(target);

	ObjectViewerView view(r, nullptr, 60.0f);
	Body *navTarget = nullptr;
	view.SetNavTargetSource([&navTarget] { return navTarget; });
	view.Activate(); // seen a little from above and from the side: all three axes show
	const Graphics::ScreendumpState empty = Frame(view);
	EXPECT_EQ(GLTest::Lit(empty), 0) << "no target yet";

	navTarget = target; // 10 m away, the axes 10 m long
	const Graphics::ScreendumpState sd = Frame(view);
	EXPECT_FLOAT_EQ(view.GetViewingDist(), 10.0f);
	// The three axes in red, green and blue from the target's centre.
	int red = 0, green = 0, blue = 0;
	for (int y = 0; y < GLTest::HEIGHT; ++y) {
		for (int x = 0; x < GLTest::WIDTH; ++x) {
			const auto c = GLTest::PixelAt(sd, x, y);
			red += c[0] > 150 && c[1] < 80 && c[2] < 80;
			green += c[1] > 150 && c[0] < 80 && c[2] < 80;
			blue += c[2] > 150 && c[0] < 80 && c[1] < 80;
		}
	}
	EXPECT_GT(red, 5);
	EXPECT_GT(green, 5);
	EXPECT_GT(blue, 2);
}

// The object viewer's two windows, drawn through the UI renderer into a 640 × 400 target: the
// info text at the bottom left, the controls in the right fifth, nothing elsewhere.
TEST_F(WorldViewGL, ObjectViewerWindowsWhereTheyBelong)
{
	constexpr int kW = 640, kH = 400;
	ImGuiContext *previous = ImGui::GetCurrentContext();
	ImGuiContext *gui = ImGui::CreateContext();
	ImGui::GetIO().IniFilename = nullptr;
	ImGui::GetIO().DisplaySize = ImVec2(float(kW), float(kH));
	auto backend = std::make_unique<KxGui::RendererBackend>(r);
	backend->Init();
	std::unique_ptr<Graphics::RenderTarget> target(r->CreateRenderTarget(
		Graphics::RenderTargetDesc(kW, kH, Graphics::RGBA_8888, Graphics::DEPTH_FLOAT, true, 0)));
	ASSERT_NE(target, nullptr);

	auto starSb = std::make_unique<SystemBody>(SystemPath(1, -2, 3, 4, 0), nullptr);
	starSb->name = "Lantern";
	starSb->type = SystemBody::TYPE_STAR_K;
	starSb->radius = fixed(1, 1);
	starSb->mass = fixed(1, 1);
	StarBody *star = new StarBody();
	star->sbody = starSb.get();
	star->SetLabel("Lantern");
	star->SetFrame(space->GetRootFrame());
	star->SetClipRadius(starSb->GetRadius());
	space->AddBody(star);
	Body *navTarget = nullptr;
	ObjectViewerView view(nullptr, nullptr, 60.0f);
	view.SetNavTargetSource([&navTarget] { return navTarget; });

	auto shoot = [&] {
		view.Update();
		r->SetRenderTarget(target.get());
		r->SetViewport(Graphics::ViewportExtents(0, 0, kW, kH));
		r->ClearScreen(Color(0, 0, 0, 255), true);
		r->BeginFrame();
		ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
		ImGui::NewFrame();
		view.DrawUI();
		ImGui::Render();
		backend->RenderDrawData(ImGui::GetDrawData());
		Graphics::ScreendumpState sd;
		EXPECT_TRUE(r->Screendump(sd));
		GLTest::FinishFrame(r);
		r->SetRenderTarget(nullptr);
		return sd;
	};
	// Lit pixels in [x0, x1) × [y0, y1), y from the top as ImGui counts.
	auto lit = [](const Graphics::ScreendumpState &sd, int x0, int y0, int x1, int y1) {
		int n = 0;
		for (int y = y0; y < y1; ++y)
			for (int x = x0; x < x1; ++x)
				n += GLTest::PixelAt(sd, x, kH - 1 - y) != GLTest::RGB(0, 0, 0);
		return n;
	};

	const Graphics::ScreendumpState none = shoot();
	EXPECT_EQ(lit(none, 0, 0, kW, kH), 0) << "no target: no windows";

	navTarget = star;
	shoot(); // the windows find their places
	const Graphics::ScreendumpState sd = shoot();
	const ImGuiStyle &style = ImGui::GetStyle();
	const int infoX = int(2.0f * style.WindowPadding.x);
	const int infoY =
		int(float(kH) - (5.0f * ImGui::GetTextLineHeightWithSpacing() + ImGui::GetFrameHeightWithSpacing()));
	const int controlsX = kW - kW / 5;
	EXPECT_GT(lit(sd, infoX, infoY, controlsX, kH), 100) << "info text at the bottom left";
	EXPECT_GT(lit(sd, controlsX, 0, kW, kH / 2), 300) << "the editor in the right fifth";
	EXPECT_EQ(lit(sd, 0, 0, controlsX, infoY), 0) << "nothing above the info window";
	EXPECT_EQ(lit(sd, 0, 0, infoX, kH), 0) << "nothing left of the info window";

	backend->Shutdown();
	backend.reset();
	target.reset();
	ImGui::DestroyContext(gui);
	ImGui::SetCurrentContext(previous);
}

// The combat-target indicators in a 640 × 400 target: the crosshair turned towards the lead
// point with the stroke joining them, the plain crosshair when the lead is behind the camera,
// and nothing at all in hyperspace.
TEST_F(WorldViewGL, CombatTargetIndicatorsInRed)
{
	constexpr int kW = 640, kH = 400;
	std::unique_ptr<Graphics::RenderTarget> target(r->CreateRenderTarget(
		Graphics::RenderTargetDesc(kW, kH, Graphics::RGBA_8888, Graphics::DEPTH_FLOAT, true, 0)));
	ASSERT_NE(target, nullptr);

	BareBody *ship = new BareBody(PhysicsObjectType::SHIP);
	ship->SetFrame(space->GetRootFrame());
	ship->UpdateInterpTransform(1.0);
	space->AddBody(ship);
	context.player = ship;
	BareBody *enemy = new BareBody(PhysicsObjectType::SHIP);
	enemy->SetFrame(space->GetRootFrame());
	enemy->SetPosition(vector3d(0.0, 0.0, -500.0));
	enemy->UpdateInterpTransform(1.0);
	space->AddBody(enemy);

	vector3d lead(0.0, 100.0, -500.0);
	WorldView::Hooks hooks;
	hooks.makeController = [ship](WorldView *view) { return std::make_unique<CockpitController>(view, ship); };
	// The player's target and lead, as the game fills them, emptied again when the test ends.
	struct PlayerSeams {
		~PlayerSeams()
		{
			WorldView::combatTarget.Clear();
			WorldView::groupLead.Clear();
		}
	} seams;
	WorldView::combatTarget.Fill("WorldViewGL", [enemy] { return enemy; });
	WorldView::groupLead.Fill("WorldViewGL", [&lead](int, vector3d &out) {
		out = lead;
		return true;
	});
	WorldView view(r, nullptr, 60.0f, hooks);
	view.GetCameraContext()->SetScreenSize(float(kW), float(kH));

	auto shoot = [&] {
		view.Update();
		r->SetRenderTarget(target.get());
		r->SetViewport(Graphics::ViewportExtents(0, 0, kW, kH));
		r->BeginFrame();
		view.Draw3D();
		Graphics::ScreendumpState sd;
		EXPECT_TRUE(r->Screendump(sd));
		GLTest::FinishFrame(r);
		r->SetRenderTarget(nullptr);
		return sd;
	};
	auto isRed = [](const std::array<int, 3> &p) { return p[0] > 60 && p[1] < 30 && p[2] < 30; };
	// Red within a pixel of (x, y), y from the top as the indicators count.
	auto redAt = [&isRed](const Graphics::ScreendumpState &sd, int x, int y) {
		for (int dy = -1; dy <= 1; ++dy)
			for (int dx = -1; dx <= 1; ++dx)
				if (isRed(GLTest::PixelAt(sd, x + dx, kH - 1 - (y + dy))))
					return true;
		return false;
	};
	auto redCount = [&isRed](const Graphics::ScreendumpState &sd) {
		int n = 0;
		for (int y = 0; y < kH; ++y)
			for (int x = 0; x < kW; ++x)
				n += isRed(GLTest::PixelAt(sd, x, y));
		return n;
	};

	// The target at the centre, the lead point 100 m above it: 69 px higher up.
	const Graphics::ScreendumpState both = shoot();
	ASSERT_TRUE(both.pixels);
	ASSERT_EQ(view.GetTargetLeadIndicator().side, WorldView::IndicatorSide::ONSCREEN);
	const int leadY = int(view.GetTargetLeadIndicator().pos.y);
	EXPECT_NEAR(leadY, 130, 1);
	EXPECT_TRUE(redAt(both, 320, 185)) << "the crosshair's stroke towards the lead";
	EXPECT_TRUE(redAt(both, 305, 200)) << "the crosshair's side stroke";
	EXPECT_TRUE(redAt(both, 320, 160)) << "the stroke joining target and lead";
	EXPECT_TRUE(redAt(both, 314, leadY)) << "the lead's cross";
	EXPECT_FALSE(redAt(both, 200, 300)) << "nothing elsewhere";

	// The lead behind the camera: the four strokes of the target alone.
	lead = vector3d(0.0, 0.0, 500.0);
	const Graphics::ScreendumpState alone = shoot();
	EXPECT_EQ(view.GetTargetLeadIndicator().side, WorldView::IndicatorSide::HIDDEN);
	EXPECT_TRUE(redAt(alone, 335, 200));
	EXPECT_TRUE(redAt(alone, 305, 200));
	EXPECT_TRUE(redAt(alone, 320, 185));
	EXPECT_TRUE(redAt(alone, 320, 215));
	EXPECT_FALSE(redAt(alone, 320, 160)) << "no joining stroke";
	EXPECT_FALSE(redAt(alone, 314, leadY)) << "no lead cross";
	EXPECT_LT(redCount(alone), redCount(both));

	// In hyperspace the indicators are not drawn.
	context.hyperspace = true;
	const Graphics::ScreendumpState jump = shoot();
	EXPECT_EQ(redCount(jump), 0);
	context.hyperspace = false;
}
