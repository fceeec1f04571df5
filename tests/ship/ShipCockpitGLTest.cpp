// The cockpit drawn for real: after a body that stands closer to the camera than the dashboard,
// the ship view draws the interior with the depth buffer cleared first, so the dashboard shows
// over the body; the interior is lit by the camera and hands the camera's lighting back.

#include "support/GLFixture.h"

#include "CameraTestSupport.h"
#include "core/IniConfig.h"
#include "graphics/Light.h"
#include "graphics/RenderTarget.h"
#include "graphics/Texture.h"
#include "graphics/ScreendumpState.h"
#include "ship/ShipCockpit.h"
#include "ship/ShipViewController.h"
#include "world/Camera.h"

#include <gtest/gtest.h>

#include <vector>

using namespace CameraTest;

namespace {
	// Lights everything fully and counts the calls the cockpit makes.
	class TestCamera : public Camera {
	public:
		TestCamera(Graphics::Renderer *r, FrameId frame) :
			m_renderer(r), m_frame(frame) {}
		FrameId GetCameraFrame() const override { return m_frame; }
		void CalcLighting(const Body *body, bool planetShading, bool stationInteriors) const override
		{
			++calcLighting;
			bothOptions = planetShading && stationInteriors;
			litFrame = body->GetFrame();
			Light();
		}
		void PrepareLighting() const override
		{
			++prepareLighting;
			Light();
		}
		void CalcShadows(const Body *, int, std::vector<Shadow> &) const override {}
		void Light() const
		{
			m_renderer->SetAmbientColor(Color(255, 255, 255, 255));
			const Graphics::Light light(Graphics::Light::LIGHT_DIRECTIONAL, vector3f(0.f, 0.f, 1.f),
				Color(255, 255, 255, 255), Color(0, 0, 0, 255));
			m_renderer->SetLights(1, &light);
		}
		mutable int calcLighting = 0, prepareLighting = 0;
		mutable bool bothOptions = false;
		mutable FrameId litFrame = kNoFrame;

	private:
		Graphics::Renderer *m_renderer;
		FrameId m_frame;
	};

	class Host : public ShipViewController::Host {
	public:
		RefCountedPtr<CameraPlacement> GetCameraContext() override { return placement; }
		ModelBody *GetPlayerShip() override { return ship; }
		ShipCockpit *GetPlayerCockpit() override { return cockpit; }
		Graphics::Renderer *GetRenderer() override { return renderer; }
		void PlaySfx(const std::string &, float, float) override {}
		RefCountedPtr<FakePlacement> placement { new FakePlacement(60.0f) };
		ModelBody *ship = nullptr;
		ShipCockpit *cockpit = nullptr;
		Graphics::Renderer *renderer = nullptr;
	};

	// A model body drawn as the game's cameras draw one.
	class Block : public ModelBody {
	public:
		Block() { SetModel("camview_plain"); }
		void Render(Graphics::Renderer *r, const Camera *camera, const vector3d &viewCoords,
			const matrix4x4d &viewTransform) override
		{
			RenderModel(r, camera, viewCoords, viewTransform);
		}
	};

	// Models loaded with the window's renderer.
	class GLModels : public GameContext {
	public:
		SceneGraph::Model *FindModel(const std::string &name, bool) override
		{
			auto it = models.find(name);
			if (it != models.end())
				return it->second.get();
			SceneGraph::Loader loader(GLTest::GetRenderer(), false, false);
			SceneGraph::Model *m = loader.LoadModel(name);
			models[name].reset(m);
			return m;
		}
		std::map<std::string, std::unique_ptr<SceneGraph::Model>> models;
	};

	bool IsRed(const std::array<int, 3> &c) { return c[0] > 150 && c[1] < 80 && c[2] < 80; }
} // namespace

TEST(ShipCockpitGL, TheCockpitIsDrawnOverABodyInFrontOfIt)
{
	Graphics::RendererOGL *r = GLTest::GetRenderer();
	ProjectData data;
	GLModels models;
	GameContext::Set(&models);
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", Frame::FLAG_DEFAULT, 1e30);
	{
		TestShip ship;
		ship.SetFrame(root);
		Host host;
		host.ship = &ship;
		host.renderer = r;
		ShipViewController view(&host, nullptr);
		IniConfig config;
		config.SetInt("", "HeadtrackingPort", 0);
		view.Init(config);
		ShipCockpit cockpit("default_cockpit", &view);
		ASSERT_NE(cockpit.GetModel(), nullptr);
		host.cockpit = &cockpit;
		cockpit.OnActivated(&ship);
		cockpit.Update(&ship, 1.0f / 60.0f);

		// A block whose near face is 0.5 m in front of the camera: nearer than the dashboard
		// (about 1 m away), and filling the whole view.
		Block block;
		ASSERT_NE(block.GetModel(), nullptr);
		block.SetFrame(root);
		block.SetPosition(vector3d(0.0, 0.0, -4.5));
		block.UpdateInterpTransform(1.0);
		const FrameId cameraFrame = Frame::CreateFrame(root, "camera", Frame::FLAG_DEFAULT, 10.0);
		TestCamera camera(r, cameraFrame);

		// The game draws into a target with a depth buffer (the window has none).
		std::unique_ptr<Graphics::RenderTarget> target(r->CreateRenderTarget(Graphics::RenderTargetDesc(
			GLTest::WIDTH, GLTest::HEIGHT, Graphics::RGBA_8888, Graphics::DEPTH_FLOAT, false, 0)));
		ASSERT_NE(target, nullptr);
		auto draw = [&](bool withCockpit) {
			r->SetRenderTarget(target.get());
			r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
			r->ClearScreen(Color(0, 0, 0, 255), true);
			r->BeginFrame();
			r->SetPerspectiveProjection(60.0f, float(GLTest::WIDTH) / GLTest::HEIGHT, 0.1f, 1000.0f);
			camera.CalcLighting(&block, false, false);
			block.Render(r, &camera, block.GetInterpPosition(), matrix4x4d::Identity());
			if (withCockpit)
				view.Draw(&camera);
			Graphics::ScreendumpState sd;
			EXPECT_TRUE(r->Screendump(sd));
			GLTest::FinishFrame(r);
			r->SetRenderTarget(nullptr);
			return sd;
		};

		const Graphics::ScreendumpState without = draw(false);
		const int cx = GLTest::WIDTH / 2;
		// The block alone: lit and not red, at the bottom and in the middle.
		EXPECT_FALSE(IsRed(GLTest::PixelAt(without, cx, 2)));
		EXPECT_NE(GLTest::PixelAt(without, cx, 2), GLTest::RGB(0, 0, 0));
		EXPECT_NE(GLTest::PixelAt(without, cx, GLTest::HEIGHT / 2), GLTest::RGB(0, 0, 0));

		camera.calcLighting = camera.prepareLighting = 0;
		const Graphics::ScreendumpState with = draw(true);
		// The dashboard across the bottom, over the nearer block; the block above it.
		EXPECT_TRUE(IsRed(GLTest::PixelAt(with, cx, 2)));
		EXPECT_TRUE(IsRed(GLTest::PixelAt(with, cx / 2, 4)));
		EXPECT_FALSE(IsRed(GLTest::PixelAt(with, cx, GLTest::HEIGHT / 2)));
		EXPECT_EQ(GLTest::PixelAt(with, cx, GLTest::HEIGHT / 2), GLTest::PixelAt(without, cx, GLTest::HEIGHT / 2));
		// Lit with both options, then the camera's own lighting handed back.
		EXPECT_EQ(camera.calcLighting, 2); // the block's, then the cockpit's
		EXPECT_TRUE(camera.bothOptions);
		EXPECT_EQ(camera.prepareLighting, 1);
		EXPECT_EQ(camera.litFrame, cameraFrame); // the interior is lit where the camera is
		EXPECT_EQ(cockpit.GetFrame(), kNoFrame);

		// Only in the internal front view.
		view.GetInternalCameraController()->SetMode(InternalCameraController::MODE_LEFT);
		const Graphics::ScreendumpState left = draw(true);
		EXPECT_FALSE(IsRed(GLTest::PixelAt(left, cx, 2)));
		view.GetInternalCameraController()->SetMode(InternalCameraController::MODE_FRONT);
		view.SetCamType(CameraController::EXTERNAL);
		const Graphics::ScreendumpState outside = draw(true);
		EXPECT_FALSE(IsRed(GLTest::PixelAt(outside, cx, 2)));
	}
	Frame::DeleteFrames();
	GameContext::Set(nullptr);
}
