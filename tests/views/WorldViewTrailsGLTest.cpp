// The radar contacts' trails of the player's real ship drawn by the world view through the OpenGL
// renderer: a streak behind a fast contact while the trails are shown, nothing while they are not.

#include "support/GLFixture.h"

#include "../ship/PlayerTestSupport.h"

#include "graphics/RenderTarget.h"
#include "ship/RadarContacts.h"
#include "views/ViewCamera.h"
#include "views/ViewController.h"
#include "views/WorldView.h"
#include "support/CockpitCamera.h"

#include <gtest/gtest.h>

namespace {

	using Cockpit = TestSupport::CockpitCamera;

	class WorldViewTrailsGL : public PlayerTest::PlayerFixture {
	protected:
		void SetUp() override
		{
			r = GLTest::GetRenderer();
			PlayerTest::PlayerFixture::SetUp();
		}
		void TearDown() override
		{
			context.GameContext::renderer = nullptr;
			PlayerTest::PlayerFixture::TearDown();
		}
		Graphics::RendererOGL *r = nullptr;
	};

} // namespace

TEST_F(WorldViewTrailsGL, AFastContactLeavesAStreakOnlyWhileTrailsAreShown)
{
	constexpr int kW = 640, kH = 400;
	std::unique_ptr<Graphics::RenderTarget> target(r->CreateRenderTarget(
		Graphics::RenderTargetDesc(kW, kH, Graphics::RGBA_8888, Graphics::DEPTH_FLOAT, true, 0)));
	ASSERT_NE(target, nullptr);

	Player *p = AddPlayer();
	p->SetFlag(Body::FLAG_HIDDEN_FROM_CAMERA, true);
	// The trails make their material on the game's renderer, given once the world stands (so it
	// has no sky to draw); the models stay headless (the contact is too small to be drawn and
	// the player hides from its own camera).
	context.GameContext::renderer = r;
	// 20 km ahead, crossing from left to right at 5 km/s.
	Ship *contact = AddShip("kestrel", vector3d(-2000.0, 0.0, -20000.0));
	contact->SetVelocity(vector3d(5000.0, 0.0, 0.0));

	bool shown = false;
	WorldView::Hooks hooks;
	hooks.makeController = [p](WorldView *v) { return std::make_unique<Cockpit>(v, p); };
	hooks.hudTrailsDisplayed = &shown;
	WorldView view(r, nullptr, 60.0f, hooks);
	view.GetCameraContext()->SetScreenSize(float(kW), float(kH));

	auto fly = [&] {
		for (int i = 0; i < 48; ++i) {
			Step();
			for (Body *b : space->GetBodies())
				b->UpdateInterpTransform(1.0);
			view.Update(); // as the game loop runs the view each frame
			view.Draw3D();
		}
	};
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
	// Lit pixels in the band the contact crosses: a few rows around the horizon (y from the top).
	auto litInBand = [](const Graphics::ScreendumpState &sd) {
		int n = 0;
		for (int y = kH / 2 - 3; y <= kH / 2 + 3; ++y)
			for (int x = 0; x < kW; ++x)
				n += GLTest::PixelAt(sd, x, kH - 1 - y) != GLTest::RGB(0, 0, 0);
		return n;
	};

	fly();
	const Graphics::ScreendumpState hidden = shoot();
	ASSERT_TRUE(hidden.pixels);
	EXPECT_EQ(litInBand(hidden), 0) << "trails off: nothing drawn";

	shown = true;
	fly();
	ASSERT_FALSE(p->GetRadarContacts()->GetContacts().empty());
	const Graphics::ScreendumpState streak = shoot();
	// From 2 km to 6 km right of the line of sight at 20 km: some 70 pixels right of the centre.
	EXPECT_GT(litInBand(streak), 20) << "the contact's path, several degrees long";
	int right = 0;
	for (int x = kW / 2 + 40; x < kW / 2 + 100; ++x)
		right += GLTest::PixelAt(streak, x, kH / 2) != GLTest::RGB(0, 0, 0) ||
			GLTest::PixelAt(streak, x, kH / 2 - 1) != GLTest::RGB(0, 0, 0);
	EXPECT_GT(right, 30) << "where the contact flew";
}
