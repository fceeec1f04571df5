// Navigation lights drawn by the OpenGL renderer: each lit light shows as a glow of its colour
// where its position projects, and a light that is off or blinked out leaves the screen black.

#include "support/GLFixture.h"

#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Model.h"
#include "scenegraph/NavLights.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>

namespace {

	const matrix4x4f MODEL_AT = matrix4x4f::Translation(0.0f, 0.0f, -10.0f);

	struct Pixel {
		int x, y;
	};

	// Where a model-space point lands in the window, through the renderer's own projection.
	Pixel Project(Graphics::Renderer *r, const vector3f &p)
	{
		const vector3f v = MODEL_AT * p;
		const matrix4x4f m = r->GetProjection();
		const float cx = m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12];
		const float cy = m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13];
		const float cw = m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15];
		return { int(std::floor((cx / cw + 1.0f) * 0.5f * GLTest::WIDTH)), int(std::floor((cy / cw + 1.0f) * 0.5f * GLTest::HEIGHT)) };
	}

	// Advances the lights, draws the model and its lights and reads the window back.
	Graphics::ScreendumpState Draw(Graphics::RendererOGL *r, SceneGraph::Model &model, NavLights &lights, float step)
	{
		r->SetRenderTarget(nullptr);
		r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
		r->ClearScreen(Color(0, 0, 0, 255), true);
		r->BeginFrame();
		r->SetPerspectiveProjection(60.0f, float(GLTest::WIDTH) / GLTest::HEIGHT, 1.0f, 100.0f);
		lights.Update(step);
		model.Render(MODEL_AT);
		lights.Render(r);
		Graphics::ScreendumpState sd;
		EXPECT_TRUE(r->Screendump(sd));
		GLTest::FinishFrame(r);
		return sd;
	}

	// Lights by their bright channels: red (1, 0, 0), green (0, 1, 0) and docking yellow (1, 1, 0).
	using Hue = std::array<bool, 3>;
	const Hue RED { true, false, false }, GREEN { false, true, false }, YELLOW { true, true, false };

	// The pixel is bright in the hue's channels and dim in the others.
	::testing::AssertionResult Shows(const Graphics::ScreendumpState &sd, Pixel p, const Hue &hue)
	{
		const auto c = GLTest::PixelAt(sd, p.x, p.y);
		for (int i = 0; i < 3; ++i)
			if (hue[i] ? c[i] < 150 : c[i] > 100)
				return ::testing::AssertionFailure() << "(" << p.x << ", " << p.y << ") is " << c[0] << " " << c[1] << " " << c[2];
		return ::testing::AssertionSuccess();
	}

	bool Dark(const Graphics::ScreendumpState &sd, Pixel p) { return GLTest::PixelAt(sd, p.x, p.y) == GLTest::RGB(0, 0, 0); }

} // namespace

TEST(NavLightsGL, LitLightsGlowInTheirColourWhereTheyProjectAndUnlitOnesDoNot)
{
	Graphics::RendererOGL *r = GLTest::GetRenderer();
	NavLights::Init(r);
	SceneGraph::Model model(r, "lit");
	const vector3f red(-3.0f, 0.0f, 0.0f), green(3.0f, 0.0f, 0.0f), pad(0.0f, 2.0f, 0.0f);
	for (const auto &[name, at] : { std::pair<const char *, vector3f>("navlight_red", red), { "navlight_green", green }, { "navlight_pad2", pad } }) {
		auto *t = new SceneGraph::MatrixTransform(r, matrix4x4f::Translation(at));
		t->SetName(name);
		model.GetRoot()->AddChild(t);
	}
	NavLights lights(&model, 8.0f);
	lights.SetColor(2, NavLights::NAVLIGHT_DOCKING);
	lights.SetEnabled(true);

	r->SetPerspectiveProjection(60.0f, float(GLTest::WIDTH) / GLTest::HEIGHT, 1.0f, 100.0f);
	const Pixel atRed = Project(r, red), atGreen = Project(r, green), atPad = Project(r, pad);
	ASSERT_LT(atRed.x + 4, atGreen.x); // far enough apart to tell the glows apart

	// First eighth of the cycle: only the red light shines.
	const Graphics::ScreendumpState first = Draw(r, model, lights, 0.5f);
	EXPECT_TRUE(Shows(first, atRed, RED));
	EXPECT_TRUE(Dark(first, atGreen));
	EXPECT_TRUE(Dark(first, atPad));
	EXPECT_TRUE(Dark(first, { 1, 1 }));
	EXPECT_EQ(r->GetStats().GetLastFrameValue("Num Billboards"), 1u);
	EXPECT_EQ(r->GetStats().GetLastFrameValue("Num Points Drawn"), 1u);

	// A round glow, not a filled square: the sprite (about 13 pixels across here) is dark at its
	// corners, where the atlas cell is transparent.
	EXPECT_GT(GLTest::Lit(first), 9);
	EXPECT_TRUE(Dark(first, { atRed.x - 6, atRed.y - 6 }));
	EXPECT_TRUE(Dark(first, { atRed.x + 6, atRed.y + 6 }));

	// Second half: the green light and the docking pad (yellow) shine, the red one is off.
	const Graphics::ScreendumpState later = Draw(r, model, lights, 4.0f);
	EXPECT_TRUE(Dark(later, atRed));
	EXPECT_TRUE(Shows(later, atGreen, GREEN));
	EXPECT_TRUE(Shows(later, atPad, YELLOW));

	// A group switched off stops showing; the rest keep shining.
	lights.SetColor(2, NavLights::NAVLIGHT_OFF);
	const Graphics::ScreendumpState padOff = Draw(r, model, lights, 0.0f);
	EXPECT_TRUE(Dark(padOff, atPad));
	EXPECT_TRUE(Shows(padOff, atGreen, GREEN));

	// All lights switched off: nothing at all is drawn.
	lights.SetEnabled(false);
	EXPECT_EQ(GLTest::Lit(Draw(r, model, lights, 0.0f)), 0);

	NavLights::Uninit();
}
