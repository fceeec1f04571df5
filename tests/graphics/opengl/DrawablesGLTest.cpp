// The simple drawables on the OpenGL renderer: geometry counts and what they put on screen.

#include "GLFixture.h"
#include "graphics/Material.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/VertexList.h"
#include "graphics/drawables/Axes3D.h"
#include "graphics/drawables/Disk.h"
#include "graphics/drawables/Lines.h"

#include <gtest/gtest.h>

using namespace Graphics;

namespace {
	void Begin(RendererOGL *r)
	{
		r->SetRenderTarget(nullptr);
		r->SetViewport(ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
		r->ClearScreen(Color(0, 0, 0, 255), true);
		r->BeginFrame();
		r->SetProjection(matrix4x4f::Identity());
		r->SetTransform(matrix4x4f::Identity());
	}
} // namespace

TEST(DrawablesGL, DiskFillsItsCircleOnly)
{
	RendererOGL *r = GLTest::GetRenderer();
	// Centre plus segments + 1 rim vertices (the rim closes on its first vertex).
	const struct {
		int segments;
		uint32_t vertices;
	} counts[] = { { 4, 6 }, { 32, 34 }, { -1, 1 } };
	for (const auto &c : counts)
		EXPECT_EQ(Drawables::Disk(r, c.segments, 1.0f).GetNumVertices(), c.vertices) << c.segments;

	Drawables::Disk disk(r, 64, 0.5f);
	RenderStateDesc rsd;
	rsd.cullMode = CullMode::NONE;
	rsd.primitiveType = PrimitiveType::TRIANGLE_FAN;
	rsd.depthTest = false;
	RefCountedPtr<Material> mat(r->CreateMaterial("unlit", MaterialDescriptor(), rsd, disk.GetVertexFormatDesc()));
	ASSERT_TRUE(mat->IsProgramLoaded());
	mat->diffuse = Color(0, 255, 0, 255);
	Begin(r);
	disk.Draw(r, mat.Get());
	ScreendumpState sd;
	ASSERT_TRUE(r->Screendump(sd));
	EXPECT_EQ(GLTest::PixelAt(sd, GLTest::WIDTH / 2, GLTest::HEIGHT / 2), GLTest::RGB(0, 255, 0));
	EXPECT_EQ(GLTest::PixelAt(sd, 1, 1), GLTest::RGB(0, 0, 0)); // outside the radius
	GLTest::FinishFrame(r);
}

TEST(DrawablesGL, AxesAreOneSharedObjectWithColouredSegments)
{
	RendererOGL *r = GLTest::GetRenderer();
	Drawables::Axes3D *axes = Drawables::GetAxes3DDrawable(r);
	EXPECT_EQ(Drawables::GetAxes3DDrawable(r), axes);
	Begin(r);
	// Scaled so the x axis spans the right half of the screen along the middle row.
	r->SetTransform(matrix4x4f::ScaleMatrix(0.99f));
	axes->Draw(r);
	ScreendumpState sd;
	ASSERT_TRUE(r->Screendump(sd));
	int red = 0, green = 0;
	for (int y = 0; y < GLTest::HEIGHT; ++y)
		for (int x = 0; x < GLTest::WIDTH; ++x) {
			const auto p = GLTest::PixelAt(sd, x, y);
			red += p == GLTest::RGB(255, 0, 0) ? 1 : 0;
			green += p == GLTest::RGB(0, 255, 0) ? 1 : 0;
		}
	EXPECT_GE(red, GLTest::WIDTH / 2 - 2);
	EXPECT_GE(green, GLTest::HEIGHT / 2 - 2);
	GLTest::FinishFrame(r);
}

TEST(DrawablesGL, LinesUploadOnDrawAndEmptyDrawsNothing)
{
	RendererOGL *r = GLTest::GetRenderer();
	Drawables::Lines lines;
	EXPECT_TRUE(lines.IsDirty());
	RenderStateDesc rsd;
	rsd.primitiveType = PrimitiveType::LINES;
	rsd.depthTest = false;
	RefCountedPtr<Material> mat(r->CreateMaterial("vtxColor", MaterialDescriptor(), rsd, lines.GetVertexFormatDesc()));
	Begin(r);
	lines.Draw(r, mat.Get()); // empty: nothing, and still dirty
	EXPECT_TRUE(lines.IsDirty());
	const vector3f pts[2] = { { -1.0f, 0.0f, 0.0f }, { 1.0f, 0.0f, 0.0f } };
	lines.SetData(2, pts, Color(0, 0, 255, 255));
	EXPECT_EQ(lines.GetVertexList().GetNumVerts(), 2u);
	lines.Draw(r, mat.Get());
	EXPECT_FALSE(lines.IsDirty());
	ScreendumpState sd;
	ASSERT_TRUE(r->Screendump(sd));
	int blue = 0;
	for (int x = 0; x < GLTest::WIDTH; ++x)
		for (int y = GLTest::HEIGHT / 2 - 1; y <= GLTest::HEIGHT / 2; ++y)
			blue += GLTest::PixelAt(sd, x, y) == GLTest::RGB(0, 0, 255) ? 1 : 0;
	EXPECT_GE(blue, GLTest::WIDTH - 2);
	GLTest::FinishFrame(r);
}
