// The world drawn by the OpenGL renderer through a test camera: an explosion's sprite, a model
// body and a planet's rings show where they project, and nothing shows where they do not.

#include "support/GLFixture.h"

#include "WorldTestSupport.h"

#include "galaxy/SystemBody.h"
#include "graphics/Light.h"
#include "scenegraph/Model.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "scenegraph/loader/Loader.h"
#include "world/Camera.h"
#include "world/Planet.h"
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
		const vector3f v(p);
		const matrix4x4f m = r->GetProjection();
		const float cx = m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12];
		const float cy = m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13];
		const float cw = m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15];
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
		~TestCamera() override { Frame::DeleteCameraFrame(m_frame); }
		FrameId GetCameraFrame() const override { return m_frame; }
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
			r->ClearScreen(Color(0, 0, 0, 255), true);
			r->BeginFrame();
			r->SetPerspectiveProjection(60.0f, float(GLTest::WIDTH) / GLTest::HEIGHT, 1.0f, 10000.0f);
		}
		Graphics::ScreendumpState EndDraw()
		{
			Graphics::ScreendumpState sd;
			EXPECT_TRUE(r->Screendump(sd));
			GLTest::FinishFrame(r);
			return sd;
		}
		bool Lit(const Graphics::ScreendumpState &sd, Pixel p)
		{
			const auto c = GLTest::PixelAt(sd, p.x, p.y);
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
		TestCamera camera(r, root, vector3d(0, 0, 10));
		BeginDraw();
		SfxManager::RenderAll(r, root, camera.GetCameraFrame());
		const Graphics::ScreendumpState sd = EndDraw();
		const Pixel at = Project(r, vector3d(250, 0, -1010));
		const Pixel mirror = Project(r, vector3d(-250, 0, -1010));
		EXPECT_TRUE(Lit(sd, at)) << at.x << "," << at.y;
		const auto c = GLTest::PixelAt(sd, at.x, at.y);
		EXPECT_GT(c[0], c[2]) << "the fireball is orange";
		EXPECT_TRUE(Dark(sd, mirror)) << mirror.x << "," << mirror.y;
	}
	// Once it has burnt out nothing is drawn.
	SfxManager::TimeStepAll(root, 3.3f);
	{
		TestCamera camera(r, root, vector3d(0, 0, 10));
		BeginDraw();
		SfxManager::RenderAll(r, root, camera.GetCameraFrame());
		const Graphics::ScreendumpState sd = EndDraw();
		EXPECT_EQ(GLTest::Lit(sd), 0);
	}
	SfxManager::Uninit();
}

TEST_F(WorldGL, ModelBodyShowsWhereItProjects)
{
	const FrameId moving = Frame::CreateFrame(root, "moving", 0, 1e6);
	Frame::GetFrame(moving)->SetPosition(vector3d(-4, 0, 0)); // the body is drawn through its frame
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
	const Pixel centre = Project(r, vector3d(-4, 0, -20));
	const Pixel beside = Project(r, vector3d(8, 0, -20));
	EXPECT_TRUE(Lit(sd, centre)) << centre.x << "," << centre.y;
	EXPECT_TRUE(Dark(sd, beside)) << beside.x << "," << beside.y;
	EXPECT_TRUE(Dark(sd, { GLTest::WIDTH - 1, GLTest::HEIGHT / 2 }));
}

namespace {

	// An earth-sized rocky planet without air, with rings from 1.5 to 2.5 radii (wide enough for
	// several bands).
	RefCountedPtr<SystemBody> MakeRingedPlanet(uint32_t seed, bool rings = true)
	{
		RefCountedPtr<SystemBody> b(new SystemBody(SystemPath(0, 0, 0, 0, 2), nullptr));
		b->name = "Ringed";
		b->type = SystemBodyType::TYPE_PLANET_TERRESTRIAL;
		b->seed = seed;
		b->radius = fixed(1, 1);
		b->mass = fixed(1, 1);
		b->averageTemp = 200;
		if (rings) {
			b->ringsMinRadius = fixed(15, 10);
			b->ringsMaxRadius = fixed(25, 10);
			b->ringsBaseColor = Color(230, 160, 90, 255);
		}
		return b;
	}

	// The red of the ring texture around a row, averaged over a few rows as the minified texture is.
	double BandRed(const std::vector<uint8_t> &tex, int row)
	{
		double sum = 0.0;
		for (int j = row - 3; j <= row + 3; ++j)
			sum += tex[size_t(j) * Planet::kRingTextureColumns * 4];
		return sum / 7.0;
	}

} // namespace

// The rings face the camera, lit from the right: the band shows between 1.5 and 2.5 radii, bright
// where the texture is bright, dim where it is dim; the left side lies in the planet's shadow;
// nothing shows inside the inner edge or past the outer one.
TEST_F(WorldGL, RingedPlanetsRingsShowWhereTheyProject)
{
	BaseSphere::Init(r);
	{
		RefCountedPtr<SystemBody> sb = MakeRingedPlanet(23);
		const std::vector<uint8_t> tex = Planet::MakeRingTextureData(sb.Get());
		// A bright and a dim row of the band, well apart in colour, away from the edges.
		int bright = 20, dim = 20;
		for (int j = 20; j < 236; ++j) {
			if (BandRed(tex, j) > BandRed(tex, bright))
				bright = j;
			if (BandRed(tex, j) < BandRed(tex, dim))
				dim = j;
		}
		ASSERT_GT(BandRed(tex, bright), 2.0 * BandRed(tex, dim) + 40.0) << "the seed gives no contrast";

		Planet planet(sb.Get());
		ASSERT_FALSE(planet.HasRingObjects());
		const double radius = sb->GetRadius();
		const double distance = 8.0 * radius;
		// Rows run from the inner edge out; the row's centre at its radius in metres.
		const auto at = [&](int row) { return radius * (1.5 + (row + 0.5) / 256.0); };
		// The ring's plane y = 0 turned to face the camera.
		const matrix4x4d view = matrix4x4d::RotateXMatrix(M_PI / 2);
		const Graphics::Light sun(Graphics::Light::LIGHT_DIRECTIONAL, vector3f(1.f, 0.f, 0.f), Color::WHITE, Color::WHITE);

		r->SetRenderTarget(nullptr);
		r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
		r->BeginFrame();
		r->ClearScreen(Color(0, 0, 0, 255), true);
		r->SetPerspectiveProjection(60.0f, float(GLTest::WIDTH) / GLTest::HEIGHT, float(radius), float(100.0 * radius));
		r->SetAmbientColor(Color::BLACK);
		r->SetLights(1, &sun);
		planet.Render(r, nullptr, vector3d(0, 0, -distance), view);
		const Graphics::ScreendumpState sd = EndDraw();
		ASSERT_TRUE(sd.pixels);
		EXPECT_TRUE(planet.HasRingObjects());

		const auto pixel = [&](double x, double y) {
			const Pixel p = Project(r, vector3d(x, y, -distance));
			return GLTest::PixelAt(sd, p.x, p.y);
		};
		// Lit to the right and above, in the band's own colour: red over blue.
		for (const auto &[x, y] : { std::pair<double, double> { at(bright), 0.0 }, { 0.0, at(bright) } }) {
			const auto c = pixel(x, y);
			EXPECT_GT(c[0], 60) << x << "," << y;
			EXPECT_GT(c[0], c[2] + 20) << x << "," << y;
		}
		// The texture's rows across the band: the bright row outshines the dim one.
		EXPECT_GT(pixel(at(bright), 0)[0], pixel(at(dim), 0)[0] + 20);
		EXPECT_GT(pixel(0, -at(bright))[0], pixel(0, -at(dim))[0] + 20);
		// Behind the planet, seen from the light: in its shadow.
		EXPECT_LT(pixel(-at(bright), 0)[0], 10);
		// The gap between the planet and the inner edge, and space past the outer edge.
		EXPECT_EQ(pixel(0, 1.3 * radius), GLTest::RGB(0, 0, 0));
		EXPECT_EQ(pixel(2.7 * radius, 0), GLTest::RGB(0, 0, 0));
		EXPECT_EQ(pixel(0, -2.7 * radius), GLTest::RGB(0, 0, 0));

		// A planet without rings makes no ring objects and draws nothing of them.
		RefCountedPtr<SystemBody> plain = MakeRingedPlanet(23, false);
		Planet bare(plain.Get());
		BeginDraw();
		r->SetPerspectiveProjection(60.0f, float(GLTest::WIDTH) / GLTest::HEIGHT, float(radius), float(100.0 * radius));
		r->SetLights(1, &sun);
		bare.SubRender(r, matrix4x4d::Translation(0, 0, -distance) * view * matrix4x4d::ScaleMatrix(radius), vector3d());
		const Graphics::ScreendumpState none = EndDraw();
		EXPECT_FALSE(bare.HasRingObjects());
		EXPECT_EQ(GLTest::Lit(none), 0);
	}
	BaseSphere::Uninit();
}
