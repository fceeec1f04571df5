// A recharging ECM's sparkle drawn by the OpenGL renderer: blue sprites about the ship's place in
// view and nowhere else, fading as the recharge runs out.

#include "support/GLFixture.h"

#include "core/Random.h"
#include "ship/Ship.h"
#include "world/GameContext.h"
#include "world/Sfx.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

	// The window pixel a point in front of the camera falls on (x from the left, y from the bottom),
	// for a 60-degree view looking along -z.
	std::array<int, 2> PixelOf(const vector3d &p)
	{
		const double f = 1.0 / std::tan(30.0 * M_PI / 180.0);
		const double aspect = double(GLTest::WIDTH) / GLTest::HEIGHT;
		const double nx = p.x / -p.z * f / aspect, ny = p.y / -p.z * f;
		return { int((nx + 1.0) * 0.5 * GLTest::WIDTH), int((ny + 1.0) * 0.5 * GLTest::HEIGHT) };
	}

	class EcmSparkleGL : public ::testing::Test {
	protected:
		void SetUp() override
		{
			r = GLTest::GetRenderer();
			ASSERT_NE(r, nullptr);
			GameContext::Set(&context);
			SfxManager::Init(r);
			ASSERT_NE(SfxManager::ecmMaterial.Get(), nullptr);
		}
		void TearDown() override
		{
			SfxManager::Uninit();
			GameContext::Set(nullptr);
		}
		// The sparkle of a 1 m ship at `at` (seen from the origin along -z), with the same sparks
		// each time.
		Graphics::ScreendumpState Draw(const vector3d &at, float recharge, float rechargeTime)
		{
			r->SetRenderTarget(nullptr);
			r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
			r->ClearScreen(Color(0, 0, 0, 255), true);
			r->BeginFrame();
			r->SetPerspectiveProjection(60.0f, float(GLTest::WIDTH) / GLTest::HEIGHT, 1.0f, 10000.0f);
			Random rng(7);
			Ship::RenderECMSparkle(r, at, matrix4x4d::Identity(), 1.0, recharge, rechargeTime, rng);
			Graphics::ScreendumpState sd;
			EXPECT_TRUE(r->Screendump(sd));
			GLTest::FinishFrame(r);
			return sd;
		}

		Graphics::RendererOGL *r = nullptr;
		GameContext context;
	};

	int BlueSum(const Graphics::ScreendumpState &sd)
	{
		int sum = 0;
		for (int y = 0; y < GLTest::HEIGHT; y++)
			for (int x = 0; x < GLTest::WIDTH; x++)
				sum += GLTest::PixelAt(sd, x, y)[2];
		return sum;
	}

	// Right of the view's centre, 100 m ahead: its 50-pixel sprites reach no further left than the
	// middle of the 64-pixel window.
	const vector3d kAt(57.7, 0.0, -100.0);

} // namespace

TEST_F(EcmSparkleGL, BlueSpritesShowAboutTheShipAndFadeWithTheRecharge)
{
	const auto at = PixelOf(kAt);
	const auto mirror = PixelOf(vector3d(-kAt.x, kAt.y, kAt.z));
	ASSERT_GE(at[0] - mirror[0], 40); // the sprites' half width and then some

	// The hundred sprites of a small ship fall on one another and add up, so the strength is kept
	// low enough (a tenth of the recharge left) not to saturate. Each sprite is a ring: its centre
	// stays dark, 16 pixels out it glows.
	const Graphics::ScreendumpState tenth = Draw(kAt, 1.0f, 10.0f);
	const auto ring = GLTest::PixelAt(tenth, at[0] - 16, at[1]);
	EXPECT_GT(ring[2], 100) << ring[0] << " " << ring[1] << " " << ring[2];
	EXPECT_LT(ring[2], 255);
	EXPECT_GT(ring[2], ring[0] + 50) << "tinted blue";
	EXPECT_GT(ring[2], ring[1] + 50);
	// Nothing beyond the sprites' reach: the left of the window stays dark.
	for (int y = 0; y < GLTest::HEIGHT; y++)
		for (int x = 0; x < at[0] - 30; x++)
			ASSERT_EQ(GLTest::PixelAt(tenth, x, y), GLTest::RGB(0, 0, 0)) << x << "," << y;

	// Half that left: the same sprites, dimmer; almost recharged, the glitter is gone.
	const int tenthBlue = BlueSum(tenth);
	const int halfBlue = BlueSum(Draw(kAt, 0.5f, 10.0f));
	EXPECT_GT(halfBlue, 0);
	EXPECT_LT(halfBlue, tenthBlue / 2);
	EXPECT_EQ(GLTest::Lit(Draw(kAt, 0.001f, 10.0f)), 0);
}

TEST_F(EcmSparkleGL, NoRechargeTimeShowsFullStrengthInsteadOfDividingByIt)
{
	const Graphics::ScreendumpState full = Draw(kAt, 10.0f, 10.0f);
	const int fullBlue = BlueSum(full);
	EXPECT_GT(GLTest::Lit(full), 500);
	for (float rechargeTime : { 0.0f, -1.0f, std::nanf("") }) {
		SCOPED_TRACE(rechargeTime);
		EXPECT_EQ(BlueSum(Draw(kAt, 3.0f, rechargeTime)), fullBlue);
	}
	// A recharge longer than its time is no brighter than a full one.
	EXPECT_EQ(BlueSum(Draw(kAt, 30.0f, 10.0f)), fullBlue);
}
