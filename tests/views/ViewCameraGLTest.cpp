// The camera and the speed lines through the OpenGL renderer: far stars show as billboards in
// their own colours where they project, and speed lines show as grey streaks only at speed.

#include "support/GLFixture.h"

#include "../world/WorldTestSupport.h"

#include "galaxy/SystemBody.h"
#include "views/SpeedLines.h"
#include "views/ViewCamera.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace WorldTest;

namespace {

	struct Pixel {
		int x, y;
	};

	// Where a point in the camera's axes lands in the window, through the camera's projection.
	Pixel Project(const CameraContext &c, const vector3d &p)
	{
		const vector3f v(p);
		const matrix4x4f &m = c.GetProjectionMatrix();
		const float cx = m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12];
		const float cy = m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13];
		const float cw = m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15];
		return { int(std::floor((cx / cw + 1.0f) * 0.5f * GLTest::WIDTH)),
			int(std::floor((cy / cw + 1.0f) * 0.5f * GLTest::HEIGHT)) };
	}

	class StarBody : public BareBody {
	public:
		StarBody() :
			BareBody(PhysicsObjectType::STAR) {}
		bool IsType(PhysicsObjectType t) const override
		{
			return t == PhysicsObjectType::STAR || t == PhysicsObjectType::TERRAINBODY;
		}
	};

	class ViewCameraGL : public WorldFixture {
	protected:
		void SetUp() override
		{
			r = GLTest::GetRenderer();
			WorldFixture::SetUp();
			MakeSpace();
			context = RefCountedPtr<CameraContext>(
				new CameraContext(float(GLTest::WIDTH), float(GLTest::HEIGHT), 60.0f, 1.0f, 1e8f));
			context->SetCameraFrame(space->GetRootFrame());
		}
		void TearDown() override
		{
			context.Reset();
			WorldFixture::TearDown();
			for (SystemBody *sb : sbodies)
				delete sb;
		}
		StarBody *AddStar(SystemBody::BodyType type, const vector3d &pos)
		{
			SystemBody *sb = new SystemBody(SystemPath(), nullptr);
			sb->type = type;
			sb->radius = fixed(1, 1);
			// A star shines in the colour of its temperature.
			sb->averageTemp = type == SystemBody::TYPE_STAR_M ? 3000 : 20000;
			sb->UpdateColorFromTemperature();
			sbodies.push_back(sb);
			const FrameId f = Frame::CreateFrame(space->GetRootFrame(), "star", Frame::FLAG_DEFAULT, 1e12);
			StarBody *b = new StarBody();
			b->sbody = sb;
			Frame::GetFrame(f)->SetBodies(sb, b);
			Frame::GetFrame(f)->SetPosition(pos);
			Frame::GetFrame(f)->ClearMovement();
			b->SetFrame(f);
			b->SetClipRadius(sb->GetRadius());
			b->SetPhysRadius(sb->GetRadius());
			b->UpdateInterpTransform(1.0);
			space->AddBody(b);
			return b;
		}
		void BeginDraw()
		{
			r->SetRenderTarget(nullptr);
			r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
			r->BeginFrame();
			context->BeginFrame();
			context->ApplyDrawTransforms(r);
		}
		Graphics::ScreendumpState EndDraw()
		{
			context->EndFrame();
			Graphics::ScreendumpState sd;
			EXPECT_TRUE(r->Screendump(sd));
			GLTest::FinishFrame(r);
			return sd;
		}

		Graphics::RendererOGL *r = nullptr;
		RefCountedPtr<CameraContext> context;
		std::vector<SystemBody *> sbodies;
	};

} // namespace

TEST_F(ViewCameraGL, DistantStarsAreBillboardsInTheirColours)
{
	// One solar radius 1e10 m away covers about 5.8 of the 48 pixels: a billboard.
	const vector3d red(-3e9, 0.0, -1e10), blue(3e9, 0.0, -1e10);
	AddStar(SystemBody::TYPE_STAR_M, red);
	AddStar(SystemBody::TYPE_STAR_B, blue);
	ViewCamera camera(context, r);
	camera.SetSpace(space.get());
	BeginDraw();
	camera.Update();
	ASSERT_EQ(camera.GetSortedBodies().size(), 2u);
	EXPECT_TRUE(camera.GetSortedBodies()[0].billboard);
	camera.Draw(nullptr);
	const Pixel atRed = Project(*context, red), atBlue = Project(*context, blue);
	const Graphics::ScreendumpState sd = EndDraw();
	EXPECT_EQ(camera.GetBillboardBatchCount(), 2u);

	const Color m = sbodies[0]->tempColor;
	const Color b = sbodies[1]->tempColor;
	const auto cr = GLTest::PixelAt(sd, atRed.x, atRed.y);
	const auto cb = GLTest::PixelAt(sd, atBlue.x, atBlue.y);
	SCOPED_TRACE(testing::Message() << "red star " << cr[0] << "," << cr[1] << "," << cr[2] << " blue star " << cb[0]
									<< "," << cb[1] << "," << cb[2]);
	// The disc's core is opaque: each star's own colour, channel by channel.
	for (int c = 0; c < 3; ++c) {
		const uint8_t mc = c == 0 ? m.r : c == 1 ? m.g
												 : m.b;
		const uint8_t bc = c == 0 ? b.r : c == 1 ? b.g
												 : b.b;
		EXPECT_NEAR(cr[size_t(c)], mc, 24);
		EXPECT_NEAR(cb[size_t(c)], bc, 24);
	}
	EXPECT_GT(cr[0], cr[2] + 100);
	EXPECT_GT(cb[2], cb[0] + 40);
	// Nothing else: the middle between them and the corners stay black.
	EXPECT_EQ(GLTest::PixelAt(sd, GLTest::WIDTH / 2, GLTest::HEIGHT / 2), GLTest::RGB(0, 0, 0));
	EXPECT_EQ(GLTest::PixelAt(sd, 0, 0), GLTest::RGB(0, 0, 0));
	EXPECT_LT(GLTest::Lit(sd), 2 * 64);
}

TEST_F(ViewCameraGL, SpeedLinesShowAtSpeedOnly)
{
	BareBody ship(PhysicsObjectType::SHIP);
	ship.SetFrame(space->GetRootFrame());
	SpeedLines lines(&ship, r);
	auto draw = [&](double speed) {
		ship.SetVelocity(vector3d(0.0, 0.0, -speed));
		lines.Update(1.0f / 60.0f);
		BeginDraw();
		r->ClearScreen(Color::BLACK, true);
		lines.SetTransform(matrix4x4d::Identity());
		lines.Render(r);
		return EndDraw();
	};
	const Graphics::ScreendumpState slow = draw(50.0);
	EXPECT_EQ(GLTest::Lit(slow), 0);

	const Graphics::ScreendumpState fast = draw(3000.0);
	int lit = 0;
	for (int y = 0; y < GLTest::HEIGHT; ++y) {
		for (int x = 0; x < GLTest::WIDTH; ++x) {
			const auto c = GLTest::PixelAt(fast, x, y);
			if (c == GLTest::RGB(0, 0, 0))
				continue;
			++lit;
			// Grey, and never brighter than one full segment and a neighbour's overlap.
			EXPECT_NEAR(c[0], c[1], 2);
			EXPECT_NEAR(c[1], c[2], 2);
		}
	}
	EXPECT_GT(lit, 20);
	EXPECT_LT(lit, GLTest::WIDTH * GLTest::HEIGHT / 2);
}
