// A radar contact's trail drawn by the OpenGL renderer: a line from the body's place back through
// its past positions, brightest at the newest point and fading towards the oldest, which is not
// drawn; a trail of one point draws nothing.

#include "support/GLFixture.h"

#include "ship/RadarContacts.h"
#include "world/Body.h"
#include "world/Frame.h"
#include "world/GameContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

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

	int ColumnOf(double x, double z)
	{
		const double f = 1.0 / std::tan(30.0 * M_PI / 180.0);
		const double aspect = double(GLTest::WIDTH) / GLTest::HEIGHT;
		return int((x / -z * f / aspect + 1.0) * 0.5 * GLTest::WIDTH);
	}

	// The brightest red in the column around the middle row, where a line along y = 0 falls.
	int RedAt(const Graphics::ScreendumpState &sd, double x, double z)
	{
		const int col = ColumnOf(x, z);
		int best = 0;
		for (int y = GLTest::HEIGHT / 2 - 2; y <= GLTest::HEIGHT / 2 + 2; ++y)
			best = std::max(best, GLTest::PixelAt(sd, col, y)[0]);
		return best;
	}

	class Marker : public Body {
	public:
		void Render(Graphics::Renderer *, const Camera *, const vector3d &, const matrix4x4d &) override {}
	};

	class HudTrailGL : public ::testing::Test {
	protected:
		void SetUp() override
		{
			renderer = GLTest::GetRenderer();
			context.renderer = renderer;
			GameContext::Set(&context);
			frame = Frame::CreateFrame(kNoFrame, "root", Frame::FLAG_DEFAULT, 1e9);
			body.SetFrame(frame);
		}
		void TearDown() override
		{
			GameContext::Set(nullptr);
			Frame::DeleteFrames();
		}
		void MoveTo(double x)
		{
			body.SetPosition(vector3d(x, 0.0, kZ));
			body.UpdateInterpTransform(1.0);
		}

		static constexpr double kZ = -50.0;
		Graphics::RendererOGL *renderer = nullptr;
		GameContext context;
		FrameId frame = kNoFrame;
		Marker body;
	};

} // namespace

TEST_F(HudTrailGL, ATrailFadesFromItsNewestPointAndLeavesOutTheOldest)
{
	MoveTo(-20.0);
	HudTrail trail(&body, Color(255, 0, 0, 255));
	// Ten samples from x = -20 to 16, then the body moves on to 20 without a sample.
	for (int i = 0; i < 10; ++i) {
		MoveTo(-20.0 + 4.0 * i);
		trail.Update(0.11f);
	}
	ASSERT_EQ(trail.GetPoints().size(), 10u);
	MoveTo(20.0);
	trail.SetTransform(matrix4x4d::Identity());
	const Graphics::ScreendumpState sd = Draw(renderer, [&] { trail.Render(renderer); });

	const int newest = RedAt(sd, 14.0, kZ);
	const int middle = RedAt(sd, 0.0, kZ);
	const int old = RedAt(sd, -14.0, kZ);
	EXPECT_GT(newest, 150) << newest;
	EXPECT_GT(newest, middle + 30) << newest << " " << middle;
	EXPECT_GT(middle, old + 30) << middle << " " << old;
	EXPECT_GT(old, 0);
	// The oldest point is not drawn: nothing beyond the second oldest at -16.
	EXPECT_EQ(RedAt(sd, -19.0, kZ), 0);
	// Nothing but red, and nothing off the line.
	EXPECT_EQ(GLTest::PixelAt(sd, ColumnOf(10.0, kZ), GLTest::HEIGHT / 2)[1], 0);
	EXPECT_EQ(GLTest::PixelAt(sd, ColumnOf(10.0, kZ), GLTest::HEIGHT / 2 + 10), GLTest::RGB(0, 0, 0));
}

TEST_F(HudTrailGL, ATrailOfOnePointDrawsNothing)
{
	MoveTo(0.0);
	HudTrail trail(&body, Color(255, 0, 0, 255));
	trail.Update(0.11f);
	ASSERT_EQ(trail.GetPoints().size(), 1u);
	MoveTo(10.0);
	const Graphics::ScreendumpState sd = Draw(renderer, [&] { trail.Render(renderer); });
	EXPECT_EQ(GLTest::Lit(sd), 0);
	// A second point makes a line.
	trail.Update(0.11f);
	MoveTo(12.0);
	const Graphics::ScreendumpState two = Draw(renderer, [&] { trail.Render(renderer); });
	EXPECT_GT(GLTest::Lit(two), 0);
}
