// The registration label on the player's ship, drawn by the OpenGL renderer: the ship a new game
// gives the player carries its registration on its fin, every letter of it over the fin; the
// yard's placeholder text runs off it.

#include "support/GLFixture.h"

#include "graphics/Graphics.h"
#include "graphics/Light.h"
#include "scenegraph/Model.h"
#include "scenegraph/ModelSkin.h"
#include "scenegraph/loader/Loader.h"
#include "ship/ShipType.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

	// The fin's right face (x = 0.08, centred at y 1.3, z −3) seen square from 3 m off, at the
	// window's centre: the model turned a quarter about y so that its +x faces the camera.
	const matrix4x4f kView = matrix4x4f::Translation(-3.0f, -1.3f, -3.0f) * matrix4x4f::RotateYMatrix(float(-M_PI / 2));

	Graphics::ScreendumpState Draw(Graphics::RendererOGL *r, SceneGraph::Model *model, const std::string &label)
	{
		SceneGraph::ModelSkin skin;
		skin.SetLabel(label);
		skin.Apply(model);
		r->SetRenderTarget(nullptr);
		r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
		r->ClearScreen(Color(0, 0, 0, 255), true);
		r->BeginFrame();
		r->SetPerspectiveProjection(60.0f, float(GLTest::WIDTH) / GLTest::HEIGHT, 0.5f, 100.0f);
		// The window is a few dozen pixels: the level of detail is chosen as a screen of full
		// size would, where the label's hull is the one drawn.
		Graphics::SetFov(1.0f);
		r->SetAmbientColor(Color(40, 40, 40, 255));
		const Graphics::Light light(Graphics::Light::LIGHT_DIRECTIONAL, vector3f(0.3f, 0.5f, 1.0f).Normalized(), Color::WHITE, Color::WHITE);
		r->SetLights(1, &light);
		model->Render(kView);
		Graphics::ScreendumpState sd;
		EXPECT_TRUE(r->Screendump(sd));
		GLTest::FinishFrame(r);
		return sd;
	}

	// The label's pixels (where the labelled frame differs from the bare one), and how many of
	// them lie where the bare frame shows nothing of the ship.
	struct Footprint {
		int pixels = 0, offHull = 0;
	};

	Footprint Measure(const Graphics::ScreendumpState &bare, const Graphics::ScreendumpState &labelled)
	{
		Footprint f;
		for (int y = 0; y < GLTest::HEIGHT; ++y)
			for (int x = 0; x < GLTest::WIDTH; ++x) {
				const auto a = GLTest::PixelAt(bare, x, y), b = GLTest::PixelAt(labelled, x, y);
				if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) < 30)
					continue;
				++f.pixels;
				f.offHull += a == GLTest::RGB(0, 0, 0);
			}
		return f;
	}

} // namespace

TEST(ShipLabelGL, TheRegistrationFitsTheFinThePlaceholderDoesNot)
{
	Graphics::RendererOGL *r = GLTest::GetRenderer();
	ShipType::Init();
	const auto kanara = ShipType::types.find("kanara"); // a new game's ship
	ASSERT_NE(kanara, ShipType::types.end());
	SceneGraph::Loader loader(r, false, false);
	std::unique_ptr<SceneGraph::Model> model(loader.LoadModel(kanara->second.modelName));
	ASSERT_NE(model, nullptr);

	const Graphics::ScreendumpState bare = Draw(r, model.get(), "");
	ASSERT_GT(GLTest::Lit(bare), 100) << "the fin fills the middle of the window";
	// Registrations are two capital letters and four digits; W, M and 8 are the widest.
	for (const char *registration : { "AB-1234", "WM-8888" }) {
		const Footprint f = Measure(bare, Draw(r, model.get(), registration));
		EXPECT_GT(f.pixels, 10) << registration << " shows";
		EXPECT_EQ(f.offHull, 0) << registration << " stays on the fin";
	}
	const Footprint placeholder = Measure(bare, Draw(r, model.get(), "UNLABELED_SHIP"));
	EXPECT_GT(placeholder.offHull, 10) << "the yard's text is wider than the fin";
}
