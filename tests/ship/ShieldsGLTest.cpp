// The shield drawn by the OpenGL renderer: a hit lights the shield where it struck and fades over
// its second; without hits a recovering shield glows only at its rim.

#include "support/GLFixture.h"
#include "ship/Shields.h"

#include "scenegraph/Model.h"
#include "scenegraph/loader/Loader.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

	uint32_t g_now = 0;

	// Draws the model 20 m in front of the camera and reads the window back.
	Graphics::ScreendumpState Draw(Graphics::RendererOGL *r, SceneGraph::Model *model, Shields &shields, float cooldown, float strength)
	{
		r->SetRenderTarget(nullptr);
		r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
		r->ClearScreen(Color(0, 0, 0, 255), true);
		r->BeginFrame();
		r->SetPerspectiveProjection(60.0f, float(GLTest::WIDTH) / GLTest::HEIGHT, 1.0f, 100.0f);
		shields.Update(cooldown, strength);
		model->Render(matrix4x4f::Translation(0.0f, 0.0f, -20.0f));
		Graphics::ScreendumpState sd;
		EXPECT_TRUE(r->Screendump(sd));
		GLTest::FinishFrame(r);
		return sd;
	}

} // namespace

TEST(ShieldsGL, HitLightsTheShieldWhereItStruckAndFades)
{
	Graphics::RendererOGL *r = GLTest::GetRenderer();
	Shields::clock.Fill("ShieldsGLTest", [] { return g_now; });
	Shields::Init(r);
	SceneGraph::Loader loader(r, false, false);
	std::unique_ptr<SceneGraph::Model> model(loader.LoadModel("kestrel_shield"));
	ASSERT_NE(model, nullptr);

	Shields shields;
	shields.ApplyModel(model.get());
	ASSERT_NE(shields.GetFirstShieldMesh(), nullptr);
	ASSERT_TRUE(shields.GetFirstShieldMesh()->GetMeshAt(0).material->IsProgramLoaded());
	shields.SetEnabled(true);

	// The shield's nose, 5 m out along +z, faces the camera at the centre of the window.
	g_now = 1000;
	shields.AddHit(vector3d(0.0, 0.0, 5.0));
	const int cx = GLTest::WIDTH / 2, cy = GLTest::HEIGHT / 2;

	const Graphics::ScreendumpState fresh = Draw(r, model.get(), shields, 0.0f, 1.0f);
	const auto hit = GLTest::PixelAt(fresh, cx, cy);
	EXPECT_GT(hit[2], 150) << hit[0] << " " << hit[1] << " " << hit[2]; // a strong shield glows blue
	EXPECT_LT(hit[0], 120);
	EXPECT_EQ(GLTest::PixelAt(fresh, 1, 1), GLTest::RGB(0, 0, 0)); // outside the shield

	g_now = 1500; // half its second gone: dimmer
	const auto half = GLTest::PixelAt(Draw(r, model.get(), shields, 0.0f, 1.0f), cx, cy);
	EXPECT_LT(half[2], hit[2] - 50);
	EXPECT_GT(half[2], 40);

	g_now = 1200; // a weak shield turns red
	shields.AddHit(vector3d(0.0, 0.0, 5.0));
	const auto weak = GLTest::PixelAt(Draw(r, model.get(), shields, 0.0f, 0.1f), cx, cy);
	EXPECT_GT(weak[0], weak[2]);

	g_now = 2300; // every hit over, no cooldown: nothing shows
	EXPECT_EQ(GLTest::Lit(Draw(r, model.get(), shields, 0.0f, 1.0f)), 0);

	// Recovering: only the rim glows, the middle stays dark.
	const Graphics::ScreendumpState rim = Draw(r, model.get(), shields, 1.0f, 1.0f);
	EXPECT_GT(GLTest::Lit(rim), 0);
	EXPECT_LT(GLTest::PixelAt(rim, cx, cy)[2], 20);

	// Hidden when disabled, even with a fresh hit.
	shields.AddHit(vector3d(0.0, 0.0, 5.0));
	shields.SetEnabled(false);
	EXPECT_EQ(GLTest::Lit(Draw(r, model.get(), shields, 1.0f, 1.0f)), 0);

	Shields::Uninit();
	Shields::clock.Clear();
}
