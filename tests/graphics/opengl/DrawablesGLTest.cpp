// The simple drawables on the OpenGL renderer: geometry counts and what they put on screen.

#include "support/GLFixture.h"
#include "graphics/Material.h"
#include "graphics/MeshObject.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/VertexList.h"
#include "graphics/drawables/Axes3D.h"
#include "graphics/drawables/Billboards.h"
#include "graphics/drawables/PointSprites.h"
#include "graphics/drawables/Disk.h"
#include "graphics/drawables/GridSphere.h"
#include "graphics/drawables/Sphere3D.h"
#include "graphics/drawables/Lines.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Graphics;

namespace {
	// Starts a frame on a black screen with identity matrices, so vertex coordinates reach the
	// screen directly: -1 to 1 spans the whole width and height. The render target is chosen first
	// because the viewport and the clear are meant for the screen. Each test takes its Screendump
	// after drawing and ends the frame with FinishFrame.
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
		// With 4 segments the count is 1 + 5 = 6. A negative number of segments gives no rim at
		// all, and only the centre vertex is left.
		int segments;
		uint32_t vertices;
	} counts[] = { { 4, 6 }, { 32, 34 }, { -1, 1 } };
	for (const auto &c : counts)
		EXPECT_EQ(Drawables::Disk(r, c.segments, 1.0f).GetNumVertices(), c.vertices) << c.segments;

	Drawables::Disk disk(r, 64, 0.5f);
	RenderStateDesc rsd;
	// With culling off, the result does not depend on the winding of the triangles.
	rsd.cullMode = CullMode::NONE;
	// The vertices are a centre followed by its rim, so they have to be drawn as a fan.
	rsd.primitiveType = PrimitiveType::TRIANGLE_FAN;
	rsd.depthTest = false;
	// The material is created for the drawable's own vertex format, so the two have to be used
	// together.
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
	// A second request returns the same object, so it is shared by its users and must not be
	// deleted by one of them.
	EXPECT_EQ(Drawables::GetAxes3DDrawable(r), axes);
	Begin(r);
	// Scaled so the x axis spans the right half of the screen along the middle row.
	r->SetTransform(matrix4x4f::ScaleMatrix(0.99f));
	axes->Draw(r);
	ScreendumpState sd;
	ASSERT_TRUE(r->Screendump(sd));
	int red = 0, green = 0;
	// Counts over the whole screen, so it does not matter which of the rows or columns next to the
	// middle a line falls on. Only pure red and pure green count.
	for (int y = 0; y < GLTest::HEIGHT; ++y)
		for (int x = 0; x < GLTest::WIDTH; ++x) {
			const auto p = GLTest::PixelAt(sd, x, y);
			red += p == GLTest::RGB(255, 0, 0) ? 1 : 0;
			green += p == GLTest::RGB(0, 255, 0) ? 1 : 0;
		}
	// An axis runs from the centre to 0.99 of the way to the edge; the 2 pixels of slack allow for
	// its ends.
	EXPECT_GE(red, GLTest::WIDTH / 2 - 2);
	EXPECT_GE(green, GLTest::HEIGHT / 2 - 2);
	GLTest::FinishFrame(r);
}

TEST(DrawablesGL, LinesUploadOnDrawAndEmptyDrawsNothing)
{
	RendererOGL *r = GLTest::GetRenderer();
	Drawables::Lines lines;
	// A new object is dirty because nothing has been uploaded yet; Draw clears the flag only when
	// there are vertices to upload.
	EXPECT_TRUE(lines.IsDirty());
	RenderStateDesc rsd;
	rsd.primitiveType = PrimitiveType::LINES;
	rsd.depthTest = false;
	// The format is already known while the list is empty, so the material can be made before any
	// data is set.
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
	// With an even height, y = 0 falls on the border between the two middle rows, and the line may
	// light either one. Both are counted, with 2 pixels of slack for the ends.
	for (int x = 0; x < GLTest::WIDTH; ++x)
		for (int y = GLTest::HEIGHT / 2 - 1; y <= GLTest::HEIGHT / 2; ++y)
			blue += GLTest::PixelAt(sd, x, y) == GLTest::RGB(0, 0, 255) ? 1 : 0;
	EXPECT_GE(blue, GLTest::WIDTH - 2);
	GLTest::FinishFrame(r);
}

TEST(DrawablesGL, SphereLevelsCountsAndCoverage)
{
	RendererOGL *r = GLTest::GetRenderer();
	// Level 0 has 12 vertices and 20 triangles, or 60 indices. Each step splits a triangle into
	// four and adds three new vertices for it, without sharing them with its neighbour: 12 + 20 x
	// 3 = 72, then 72 + 80 x 3 = 312, then 312 + 320 x 3 = 1272. A negative level is treated as 0.
	const struct {
		int requested, level;
		uint32_t vertices, indices;
	} levels[] = { { 0, 0, 12, 60 }, { 1, 1, 72, 240 }, { 2, 2, 312, 960 }, { 3, 3, 1272, 3840 }, { -4, 0, 12, 60 } };
	for (const auto &l : levels) {
		Drawables::Sphere3D s(r, l.requested, VertexAttrib::VERTEX);
		EXPECT_EQ(s.GetSubdivisions(), l.level) << l.requested;
		EXPECT_EQ(s.GetNumVertices(), l.vertices) << l.requested;
		EXPECT_EQ(s.GetNumIndices(), l.indices) << l.requested;
	}

	// A sphere of radius 0.5 (a negative scale gives the same size) fills a disk of that radius.
	Drawables::Sphere3D sphere(r, 2, VertexAttrib::VERTEX | VertexAttrib::UV0, -0.5f);
	RenderStateDesc rsd;
	rsd.cullMode = CullMode::BACK;
	rsd.depthTest = false;
	RefCountedPtr<Material> mat(r->CreateMaterial("unlit", MaterialDescriptor(), rsd, sphere.GetVertexFormatDesc()));
	ASSERT_TRUE(mat->IsProgramLoaded());
	mat->diffuse = Color(0, 255, 0, 255);
	Begin(r);
	// Shrinks x by the aspect ratio so that the sphere looks round in pixels. Its radius of 0.5 is
	// then a quarter of the screen height in both directions.
	r->SetTransform(matrix4x4f::ScaleMatrix(float(GLTest::HEIGHT) / GLTest::WIDTH, 1.0f, 1.0f));
	sphere.Draw(r, mat.Get());
	ScreendumpState sd;
	ASSERT_TRUE(r->Screendump(sd));
	const int cx = GLTest::WIDTH / 2, cy = GLTest::HEIGHT / 2;
	EXPECT_EQ(GLTest::PixelAt(sd, cx, cy), GLTest::RGB(0, 255, 0));
	// These two points lie 2 pixels inside and 2 pixels outside the rim, which pins down the
	// radius without depending on the edge pixels themselves.
	EXPECT_EQ(GLTest::PixelAt(sd, cx, cy + GLTest::HEIGHT / 4 - 2), GLTest::RGB(0, 255, 0));
	EXPECT_EQ(GLTest::PixelAt(sd, cx, cy + GLTest::HEIGHT / 4 + 2), GLTest::RGB(0, 0, 0));
	EXPECT_EQ(GLTest::PixelAt(sd, 1, 1), GLTest::RGB(0, 0, 0));
	GLTest::FinishFrame(r);
}

TEST(DrawablesGL, GridSphereDrawsLinesNotAFilledDisk)
{
	RendererOGL *r = GLTest::GetRenderer();
	Drawables::GridSphere grid(r, 3);
	ASSERT_NE(grid.GetMaterial(), nullptr);
	ASSERT_TRUE(grid.GetMaterial()->IsProgramLoaded());
	// Both colours are the same red, so a lit pixel is red whichever of the two it was drawn with.
	grid.SetColors(Color(255, 0, 0, 255), Color(255, 0, 0, 255), 4.0f);
	Begin(r);
	// Depth kept inside (0, 1) so the reversed depth test (cleared to 0) passes.
	r->SetTransform(matrix4x4f::Translation(0.0f, 0.0f, 0.5f) *
		matrix4x4f::ScaleMatrix(0.9f * GLTest::HEIGHT / GLTest::WIDTH, 0.9f, 0.4f));
	// The transform places z at 0.5 plus or minus 0.4, so the sphere lies between 0.1 and 0.9.
	grid.Draw(r, 30.0f);
	ScreendumpState sd;
	ASSERT_TRUE(r->Screendump(sd));
	int lit = 0, dark = 0, outside = 0;
	// The same 0.9 as in the transform: the sphere reaches 0.9 of half the screen height.
	const float cx = GLTest::WIDTH / 2.0f, cy = GLTest::HEIGHT / 2.0f, radius = 0.9f * GLTest::HEIGHT / 2.0f;
	for (int y = 0; y < GLTest::HEIGHT; ++y)
		for (int x = 0; x < GLTest::WIDTH; ++x) {
			const auto p = GLTest::PixelAt(sd, x, y);
			// Adding 0.5 measures from the middle of the pixel rather than from its corner.
			const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
			// Pixels from 2 inside the rim to 1.5 outside it are not judged, as a line along the
			// rim may cover them or not.
			if (d > radius + 1.5f)
				outside += p == GLTest::RGB(0, 0, 0) ? 0 : 1;
			else if (d < radius - 2.0f) {
				// Lines may be blended with the black behind them, so more than half red counts as
				// lit as long as green and blue stay 0.
				lit += p[0] > 128 && p[1] == 0 && p[2] == 0 ? 1 : 0;
				dark += p == GLTest::RGB(0, 0, 0) ? 1 : 0;
			}
		}
	EXPECT_EQ(outside, 0);
	// Both kinds must be present: a filled disk would leave no dark pixels, and a missing grid no
	// lit ones.
	EXPECT_GT(lit, 20);
	EXPECT_GT(dark, 20);
	GLTest::FinishFrame(r);
}

TEST(DrawablesGL, BillboardsFaceTheViewAndKeepTheirMeshWhileTheDataFits)
{
	RendererOGL *r = GLTest::GetRenderer();
	Drawables::Billboards boards;
	const vector3f two[2] = { { 0.0f, 0.0f, 0.0f }, { 5.0f, 0.0f, 0.0f } };
	boards.SetData(0, two, matrix4x4f::Identity(), Color(255, 0, 0, 255), 2.0f); // ignored
	EXPECT_TRUE(boards.GetVertexList().IsEmpty());
	boards.SetData(2, two, matrix4x4f::Identity(), Color(255, 0, 0, 255), 2.0f);
	const VertexList &list = boards.GetVertexList();
	ASSERT_EQ(list.GetNumVerts(), 12u);
	// A size of 2 gives a quad reaching 1 to each side of its centre. It is stored as two separate
	// triangles, so two of the corners appear twice and each board takes 6 vertices.
	const vector3f firstQuad[6] = { { -1, 1, 0 }, { -1, -1, 0 }, { 1, 1, 0 }, { 1, 1, 0 }, { -1, -1, 0 }, { 1, -1, 0 } };
	for (int i = 0; i < 6; ++i)
		EXPECT_EQ(list.position[i], firstQuad[i]) << i;
	// A view turned a quarter about y: the quad lies in the plane x = const, facing the camera.
	boards.SetData(1, two, matrix4x4f::RotateYMatrix(float(M_PI / 2)), Color(255, 0, 0, 255), 2.0f);
	// The tolerance is needed because the cosine of a quarter turn is not exactly 0 in floating
	// point.
	for (uint32_t i = 0; i < boards.GetVertexList().GetNumVerts(); ++i)
		EXPECT_NEAR(boards.GetVertexList().position[i].x, 0.0f, 1e-6f) << i;

	RenderStateDesc rsd;
	rsd.cullMode = CullMode::NONE;
	rsd.depthTest = false;
	MaterialDescriptor colours;
	// The boards' colours are stored in their vertices, so the material is asked to use vertex
	// colours.
	colours.vertexColors = true;
	RefCountedPtr<Material> mat(r->CreateMaterial("vtxColor", colours, rsd, boards.GetVertexFormatDesc()));
	// At x = 0.5 with size 0.5 the board spans 0.25 to 0.75, so pixel column 3/4 lies at its
	// middle and the centre of the screen stays black.
	const vector3f right[1] = { { 0.5f, 0.0f, 0.0f } };
	const Color red[1] = { Color(255, 0, 0, 255) };
	boards.SetData(1, right, red, matrix4x4f::Identity(), 0.5f);
	Begin(r);
	boards.Draw(r, mat.Get());
	EXPECT_FALSE(boards.IsDirty());
	// The mesh exists once something has been drawn. The pointer is kept to see below whether new
	// data reuses it.
	MeshObject *mesh = boards.GetMesh();
	ASSERT_NE(mesh, nullptr);
	ScreendumpState sd;
	ASSERT_TRUE(r->Screendump(sd));
	EXPECT_EQ(GLTest::PixelAt(sd, GLTest::WIDTH * 3 / 4, GLTest::HEIGHT / 2), GLTest::RGB(255, 0, 0));
	EXPECT_EQ(GLTest::PixelAt(sd, GLTest::WIDTH / 2, GLTest::HEIGHT / 2), GLTest::RGB(0, 0, 0));
	EXPECT_EQ(GLTest::PixelAt(sd, GLTest::WIDTH * 3 / 4, GLTest::HEIGHT - 2), GLTest::RGB(0, 0, 0));
	GLTest::FinishFrame(r);

	boards.SetData(1, two, matrix4x4f::Identity(), Color(0, 255, 0, 255), 0.5f); // fits: same mesh
	EXPECT_EQ(boards.GetMesh(), mesh);
	EXPECT_TRUE(boards.IsDirty());
	// The mesh was built for one board, 6 vertices, and two boards need 12. It is dropped at once
	// and not at the next draw.
	boards.SetData(2, two, matrix4x4f::Identity(), Color(0, 255, 0, 255), 0.5f); // too big: dropped
	EXPECT_EQ(boards.GetMesh(), nullptr);
}

TEST(DrawablesGL, PointSpritesCarryTheirSizeAndRegrowTheirMesh)
{
	RendererOGL *r = GLTest::GetRenderer();
	Drawables::PointSprites points;
	const vector3f pos[3] = { { 0.5f, 0.5f, 0.0f }, { -0.5f, 0.0f, 0.0f }, { 0.0f, -0.5f, 0.0f } };
	const Color cols[3] = { Color(255, 0, 0, 255), Color(0, 255, 0, 255), Color(0, 0, 255, 255) };
	const float sizes[3] = { 4.0f, 2.0f, 3.0f };
	// A count below 1 is ignored and leaves the list empty.
	points.SetData(-1, pos, cols, sizes);
	EXPECT_TRUE(points.GetVertexList().IsEmpty());
	points.SetData(1, pos, cols, sizes);
	ASSERT_EQ(points.GetVertexList().GetNumVerts(), 1u);
	// The sprite size travels in the normal, repeated in all three components, because the vertex
	// has no attribute of its own for it.
	EXPECT_EQ(points.GetVertexList().normal[0], vector3f(4.0f, 4.0f, 4.0f));

	RenderStateDesc rsd;
	rsd.primitiveType = PrimitiveType::POINTS;
	rsd.depthTest = false;
	MaterialDescriptor colours;
	colours.vertexColors = true;
	RefCountedPtr<Material> mat(r->CreateMaterial("pointSprite", colours, rsd, points.GetVertexFormatDesc()));
	ASSERT_TRUE(mat->IsProgramLoaded());
	Begin(r);
	points.Draw(r, mat.Get());
	// Built for a single point, so the three points set later cannot fit into it.
	MeshObject *small = points.GetMesh();
	ASSERT_NE(small, nullptr);
	ScreendumpState sd;
	ASSERT_TRUE(r->Screendump(sd));
	// The point at (0.5, 0.5) is found at 3/4 of both width and height, so rows are counted
	// upwards, in the same direction as y.
	EXPECT_EQ(GLTest::PixelAt(sd, GLTest::WIDTH * 3 / 4, GLTest::HEIGHT * 3 / 4), GLTest::RGB(255, 0, 0));
	EXPECT_EQ(GLTest::PixelAt(sd, GLTest::WIDTH / 2, GLTest::HEIGHT / 2), GLTest::RGB(0, 0, 0));
	GLTest::FinishFrame(r);

	// More points than the mesh holds: dropped now, rebuilt at the next draw with all three.
	points.SetData(3, std::vector<vector3f>(pos, pos + 3), std::vector<Color>(cols, cols + 3), sizes);
	EXPECT_EQ(points.GetMesh(), nullptr);
	EXPECT_EQ(points.GetVertexList().normal[2], vector3f(3.0f, 3.0f, 3.0f));
	// A new frame clears the screen, so the points found below come from the second draw.
	Begin(r);
	points.Draw(r, mat.Get());
	ASSERT_NE(points.GetMesh(), nullptr);
	ScreendumpState all;
	ASSERT_TRUE(r->Screendump(all));
	// The point at (-0.5, 0) lies at a quarter of the width, and the one at (0, -0.5) at a quarter
	// of the height.
	EXPECT_EQ(GLTest::PixelAt(all, GLTest::WIDTH / 4, GLTest::HEIGHT / 2), GLTest::RGB(0, 255, 0));
	EXPECT_EQ(GLTest::PixelAt(all, GLTest::WIDTH / 2, GLTest::HEIGHT / 4), GLTest::RGB(0, 0, 255));
	GLTest::FinishFrame(r);
}
