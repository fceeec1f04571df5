// Shots and hyperspace clouds drawn by the OpenGL renderer: a shot seen side-on shows its streak
// and no glow, seen head-on its glow squares and no streak; an arrival cloud is a disc white at
// the centre and blue towards the rim, a departure cloud's rim is red, and its flicker follows the
// game time as drawn between two steps.

#include "support/GLFixture.h"

#include "core/SimplexNoise.h"
#include "ship/HyperspaceCloud.h"
#include "world/GameContext.h"
#include "world/Projectile.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

	// The camera at the origin looking along -z; draw() runs inside the frame.
	Graphics::ScreendumpState Draw(Graphics::RendererOGL *r, const std::function<void()> &draw)
	{
		r->SetRenderTarget(nullptr);
		r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
		r->ClearScreen(Color(0, 0, 0, 255), true);
		r->BeginFrame();
		r->SetPerspectiveProjection(60.0f, float(GLTest::WIDTH) / GLTest::HEIGHT, 1.0f, 10000.0f);
		draw();
		Graphics::ScreendumpState sd;
		EXPECT_TRUE(r->Screendump(sd));
		GLTest::FinishFrame(r);
		return sd;
	}

	// The window pixel a point in front of the camera falls on (x from the left, y from the bottom).
	std::array<int, 2> PixelOf(const vector3d &p)
	{
		const double f = 1.0 / std::tan(30.0 * M_PI / 180.0);
		const double aspect = double(GLTest::WIDTH) / GLTest::HEIGHT;
		const double nx = p.x / -p.z * f / aspect, ny = p.y / -p.z * f;
		return { int((nx + 1.0) * 0.5 * GLTest::WIDTH), int((ny + 1.0) * 0.5 * GLTest::HEIGHT) };
	}

	std::array<int, 3> At(const Graphics::ScreendumpState &sd, const vector3d &p)
	{
		const auto px = PixelOf(p);
		return GLTest::PixelAt(sd, px[0], px[1]);
	}

	ProjectileData RedShot()
	{
		ProjectileData d;
		d.lifespan = 10.0f;
		d.damage = 1.0f;
		d.length = 20.0f;
		d.width = 4.0f;
		d.speed = 1000.0f;
		d.color = Color(255, 0, 0, 255);
		return d;
	}

	void RenderShot(Graphics::RendererOGL *r, Projectile &shot)
	{
		shot.UpdateInterpTransform(1.0);
		shot.Render(r, nullptr, shot.GetInterpPosition(), matrix4x4d::Identity());
	}

} // namespace

TEST(ShotsGL, ASideOnShotShowsItsStreakBehindItsHead)
{
	Graphics::RendererOGL *r = GLTest::GetRenderer();
	GameContext context;
	GameContext::Set(&context);
	// Flying to the right, its head 50 m ahead of the camera: the streak runs back to the left.
	Projectile shot(nullptr, RedShot(), vector3d(5.0, 0.0, -50.0), vector3d(0.0), vector3d(1000.0, 0.0, 0.0));
	const Graphics::ScreendumpState sd = Draw(r, [&] { RenderShot(r, shot); });
	const auto behind = At(sd, vector3d(-5.0, 0.0, -50.0));
	EXPECT_GT(behind[0], 100) << behind[0] << " " << behind[1] << " " << behind[2];
	EXPECT_EQ(behind[1], 0);
	EXPECT_EQ(behind[2], 0);
	EXPECT_EQ(At(sd, vector3d(12.0, 0.0, -50.0)), GLTest::RGB(0, 0, 0)); // ahead of the head
	EXPECT_EQ(At(sd, vector3d(-5.0, 8.0, -50.0)), GLTest::RGB(0, 0, 0)); // beside the streak
	EXPECT_EQ(At(sd, vector3d(-25.0, 0.0, -50.0)), GLTest::RGB(0, 0, 0)); // beyond its tail
	GameContext::Set(nullptr);
}

TEST(ShotsGL, AHeadOnShotShowsItsGlowAndNoStreak)
{
	Graphics::RendererOGL *r = GLTest::GetRenderer();
	GameContext context;
	GameContext::Set(&context);
	// Coming straight at the camera: the glow squares face it, the side planes are edge-on.
	Projectile shot(nullptr, RedShot(), vector3d(0.0, 0.0, -50.0), vector3d(0.0), vector3d(0.0, 0.0, 1000.0));
	const Graphics::ScreendumpState sd = Draw(r, [&] { RenderShot(r, shot); });
	const auto centre = At(sd, vector3d(0.0, 0.0, -50.0));
	EXPECT_GT(centre[0], 100) << centre[0] << " " << centre[1] << " " << centre[2];
	EXPECT_EQ(centre[2], 0);
	const int lit = GLTest::Lit(sd);
	EXPECT_GT(lit, 0);
	EXPECT_LT(lit, 40); // the glow only: about 4 m across at 50 m
	// An old shot fades: at the end of its life nothing is drawn.
	shot.TimeStepUpdate(10.0f);
	const Graphics::ScreendumpState old = Draw(r, [&] { RenderShot(r, shot); });
	EXPECT_EQ(GLTest::Lit(old), 0);
	GameContext::Set(nullptr);
}

TEST(ShotsGL, AnArrivalCloudIsADiscWhiteAtTheCentreAndBlueToTheRim)
{
	Graphics::RendererOGL *r = GLTest::GetRenderer();
	GameContext context;
	GameContext::Set(&context);
	for (bool arrival : { true, false }) {
		SCOPED_TRACE(arrival);
		HyperspaceCloud cloud(nullptr, 0.0, arrival);
		// 3000 m ahead; at game time 0 the flicker's noise is 0 and the disc's radius 1000 m.
		const vector3d at(0.0, 0.0, -3000.0);
		const Graphics::ScreendumpState sd = Draw(r, [&] { cloud.Render(r, nullptr, at, matrix4x4d::Identity()); });
		const auto centre = At(sd, at);
		EXPECT_GT(centre[0], 200) << centre[0] << " " << centre[1] << " " << centre[2];
		EXPECT_GT(centre[1], 200);
		EXPECT_GT(centre[2], 200);
		const auto mid = At(sd, vector3d(500.0, 0.0, -3000.0));
		if (arrival) {
			EXPECT_GT(mid[2], mid[0] + 20) << mid[0] << " " << mid[1] << " " << mid[2];
		} else {
			EXPECT_GT(mid[0], mid[2] + 20) << mid[0] << " " << mid[1] << " " << mid[2];
		}
		EXPECT_GT(mid[0] + mid[1] + mid[2], 0);
		EXPECT_EQ(At(sd, vector3d(1150.0, 0.0, -3000.0)), GLTest::RGB(0, 0, 0)); // outside the rim
		EXPECT_EQ(At(sd, vector3d(0.0, 1150.0, -3000.0)), GLTest::RGB(0, 0, 0));
	}
	HyperspaceCloud::FreeGraphics();
	Projectile::FreeMaterials();
	GameContext::Set(nullptr);
}

// Drawn between two physics steps, the cloud's size is that of the game time the drawing stands
// for: the last step's time plus the step's share the game loop has gathered.
TEST(ShotsGL, ACloudBetweenStepsFlickersAtTheTimeItIsDrawnFor)
{
	Graphics::RendererOGL *r = GLTest::GetRenderer();
	GameContext context;
	GameContext::Set(&context);
	context.timeAccel = GameContext::TimeAccel::X1000;
	const double step = double(context.GetTimeStep());
	// A time at which half a step on the disc is much larger or smaller.
	double t = 1.0;
	while (std::fabs(SimplexNoise(10.0 * t, 0.0, 0.0) - SimplexNoise(10.0 * (t + 0.5 * step), 0.0, 0.0)) < 0.6 && t < 100.0)
		t += 0.01;
	ASSERT_LT(t, 100.0);
	HyperspaceCloud cloud(nullptr, 0.0, true);
	const auto litAt = [&](double time, float alpha) {
		context.time = time;
		context.gameTickAlpha = alpha;
		return GLTest::Lit(Draw(r, [&] { cloud.Render(r, nullptr, vector3d(0.0, 0.0, -3000.0), matrix4x4d::Identity()); }));
	};
	const int between = litAt(t, 0.5f);
	EXPECT_GT(between, 0);
	EXPECT_EQ(between, litAt(t + 0.5 * step, 0.0f));
	EXPECT_NE(between, litAt(t, 0.0f));
	HyperspaceCloud::FreeGraphics();
	GameContext::Set(nullptr);
}
