// The world drawn by the OpenGL renderer through a test camera: an explosion's sprite and a model
// body show where they project, and nothing shows where they do not.

#include "support/GLFixture.h"

#include "WorldTestSupport.h"

#include "graphics/Light.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/Loader.h"
#include "world/Camera.h"
#include "world/Sfx.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace WorldTest;

namespace {

	struct Pixel {
		int x, y;
	};

	// Where a point in the camera's axes lands in the window, through the renderer's projection.
	Pixel Project(Graphics::Renderer *r, const vector3d &p)
	{
		// Has to run after BeginDraw, because it reads back the projection the renderer holds. The
		// elements are taken column by column, so m[12] to m[15] are the translation column. The
		// point must lie in front of the camera, at negative z, as the divide by cw assumes.
		const vector3f v(p);
		const matrix4x4f m = r->GetProjection();
		const float cx = m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12];
		const float cy = m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13];
		const float cw = m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15];
		// Dividing by cw gives -1 to 1 across the view, which maps to 0 to WIDTH: 0 lands on WIDTH
		// / 2, and 1 gives WIDTH, one past the last column. The y axis is not flipped, so a higher
		// point gets a larger y.
		return { int(std::floor((cx / cw + 1.0f) * 0.5f * GLTest::WIDTH)),
			int(std::floor((cy / cw + 1.0f) * 0.5f * GLTest::HEIGHT)) };
	}

	// Looks from its own camera frame (a child of the given frame) and lights everything fully.
	class TestCamera : public Camera {
	public:
		TestCamera(Graphics::Renderer *r, FrameId parent, const vector3d &pos) :
			m_renderer(r)
		{
			m_frame = Frame::CreateCameraFrame(parent);
			Frame::GetFrame(m_frame)->SetPosition(pos);
			Frame::GetFrame(m_frame)->ClearMovement();
		}
		// The frame lives as long as the camera, so a camera local to a test is gone before
		// TearDown deletes the remaining frames.
		~TestCamera() override { Frame::DeleteCameraFrame(m_frame); }
		FrameId GetCameraFrame() const override { return m_frame; }
		// Body and flags are ignored, so lighting is the same for whatever is drawn and a dark
		// pixel cannot be blamed on shading by distance or shadow.
		void CalcLighting(const Body *, bool, bool) const override { PrepareLighting(); }
		void CalcShadows(const Body *, int, std::vector<Shadow> &) const override {}
		void PrepareLighting() const override
		{
			m_renderer->SetAmbientColor(Color(255, 255, 255, 255));
			const Graphics::Light light(Graphics::Light::LIGHT_DIRECTIONAL, vector3f(0.f, 0.f, 1.f),
				Color(255, 255, 255, 255), Color(0, 0, 0, 255));
			m_renderer->SetLights(1, &light);
		}
		// What the game views do for each body they collect.
		void Draw(Body *body) const
		{
			if (body->GetFlags() & Body::FLAG_HIDDEN_FROM_CAMERA)
				return;
			const Frame *f = Frame::GetFrame(body->GetFrame());
			// The frame's transform and the body's position are both the interpolated ones, so a
			// test must update the interpolation after placing things and before drawing.
			const matrix4x4d view = f->GetInterpTransformRelTo(m_frame);
			CalcLighting(body, false, false);
			body->Render(m_renderer, this, body->GetInterpPositionRelTo(m_frame), view);
		}

	private:
		Graphics::Renderer *m_renderer;
		FrameId m_frame;
	};

	class ModelLookup : public GameContext {
	public:
		SceneGraph::Model *FindModel(const std::string &name, bool) override
		{
			// The first call loads the model and later calls return that same one, whatever name
			// they pass. The context owns it, and as a fixture member it outlives bodies local to
			// a test.
			if (!model) {
				SceneGraph::Loader loader(GLTest::GetRenderer(), false, false);
				model.reset(loader.LoadModel(name));
			}
			return model.get();
		}
		std::unique_ptr<SceneGraph::Model> model;
	};

	class WorldGL : public ::testing::Test {
	protected:
		void SetUp() override
		{
			r = GLTest::GetRenderer();
			GalaxyTest::EnsureEnv();
			GameContext::Set(&context);
			root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
		}
		void TearDown() override
		{
			Frame::DeleteFrames();
			GameContext::Set(nullptr);
		}
		void BeginDraw()
		{
			r->SetRenderTarget(nullptr);
			r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
			// Opaque black is the background that Dark compares against exactly.
			r->ClearScreen(Color(0, 0, 0, 255), true);
			r->BeginFrame();
			r->SetPerspectiveProjection(60.0f, float(GLTest::WIDTH) / GLTest::HEIGHT, 1.0f, 10000.0f);
		}
		Graphics::ScreendumpState EndDraw()
		{
			Graphics::ScreendumpState sd;
			// EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning
			// void. The image is taken before the frame is finished.
			EXPECT_TRUE(r->Screendump(sd));
			GLTest::FinishFrame(r);
			return sd;
		}
		bool Lit(const Graphics::ScreendumpState &sd, Pixel p)
		{
			const auto c = GLTest::PixelAt(sd, p.x, p.y);
			// The channels are summed, so (60, 60, 40) at 160 counts as lit and (50, 50, 50) at
			// exactly 150 does not. A faint pixel such as (10, 0, 0) is neither Lit nor Dark.
			return c[0] + c[1] + c[2] > 150;
		}
		bool Dark(const Graphics::ScreendumpState &sd, Pixel p)
		{
			return GLTest::PixelAt(sd, p.x, p.y) == GLTest::RGB(0, 0, 0);
		}

		Graphics::RendererOGL *r = nullptr;
		ModelLookup context;
		FrameId root = kNoFrame;
	};

} // namespace

TEST_F(WorldGL, ExplosionSpriteShowsWhereItProjects)
{
	SfxManager::Init(r);
	BareBody source;
	source.SetFrame(root);
	source.SetPosition(vector3d(250, 0, -1000)); // right of the view's centre; 20 px across out here
	SfxManager::AddExplosion(&source);
	{
		// The camera sits 10 units behind the origin, so the explosion's z of -1000 becomes -1010
		// in the camera's axes, the value projected below.
		TestCamera camera(r, root, vector3d(0, 0, 10));
		BeginDraw();
		SfxManager::RenderAll(r, root, camera.GetCameraFrame());
		const Graphics::ScreendumpState sd = EndDraw();
		const Pixel at = Project(r, vector3d(250, 0, -1010));
		// The same point with x negated: a sprite drawn with its sides swapped, or one filling the
		// view, would light it.
		const Pixel mirror = Project(r, vector3d(-250, 0, -1010));
		EXPECT_TRUE(Lit(sd, at)) << at.x << "," << at.y;
		const auto c = GLTest::PixelAt(sd, at.x, at.y);
		EXPECT_GT(c[0], c[2]) << "the fireball is orange";
		EXPECT_TRUE(Dark(sd, mirror)) << mirror.x << "," << mirror.y;
	}
	// Once it has burnt out nothing is drawn.
	SfxManager::TimeStepAll(root, 3.3f);
	{
		// Same position as the first camera, so the sprite's age is what differs between the two
		// images.
		TestCamera camera(r, root, vector3d(0, 0, 10));
		BeginDraw();
		SfxManager::RenderAll(r, root, camera.GetCameraFrame());
		const Graphics::ScreendumpState sd = EndDraw();
		EXPECT_EQ(GLTest::Lit(sd), 0);
	}
	// TearDown does not undo SfxManager::Init, so the test has to reach this line; the checks
	// above are EXPECTs, which carry on after a failure.
	SfxManager::Uninit();
}

TEST_F(WorldGL, ModelBodyShowsWhereItProjects)
{
	const FrameId moving = Frame::CreateFrame(root, "moving", 0, 1e6);
	Frame::GetFrame(moving)->SetPosition(vector3d(-4, 0, 0)); // the body is drawn through its frame
	// Comes after the frame is placed, as Draw works from interpolated transforms.
	Frame::GetFrame(root)->UpdateInterpTransform(1.0);
	TestModelBody body;
	body.SetModel("test_hatch");
	ASSERT_NE(body.GetModel(), nullptr);
	body.SetFrame(moving);
	body.SetPosition(vector3d(0, 0, -20));
	body.UpdateInterpTransform(1.0);
	TestCamera camera(r, root, vector3d(0, 0, 0));
	BeginDraw();
	camera.Draw(&body);
	const Graphics::ScreendumpState sd = EndDraw();
	// The frame's -4 in x plus the body's own (0, 0, -20), seen from a camera at the root's
	// origin.
	const Pixel centre = Project(r, vector3d(-4, 0, -20));
	// Twelve units to the right of the body at the same depth.
	const Pixel beside = Project(r, vector3d(8, 0, -20));
	EXPECT_TRUE(Lit(sd, centre)) << centre.x << "," << centre.y;
	EXPECT_TRUE(Dark(sd, beside)) << beside.x << "," << beside.y;
	EXPECT_TRUE(Dark(sd, { GLTest::WIDTH - 1, GLTest::HEIGHT / 2 }));
}
