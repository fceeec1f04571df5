/*
 * Checks three node types by rendering them through a RecordingRenderer, which keeps a list of
 * draws for the assertions to read. Billboards behave differently from the other two: they append
 * a point to a shared vertex list and issue no draw of their own. Thrusters carry state between
 * frames, since each Render() call moves the glow fade one step, so the number and order of the
 * calls decide the expected values. For labels, what matters is whether the current text has
 * produced a mesh.
 */
#include "graphics/Graphics.h"
#include "graphics/VertexList.h"
#include "scenegraph/Billboard.h"
#include "scenegraph/Label3D.h"
#include "scenegraph/Model.h"
#include "scenegraph/NodeCopyCache.h"
#include "scenegraph/Thruster.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace SceneGraph;
using SceneTest::RecordingRenderer;

namespace {
	RefCountedPtr<Text::DistanceFieldFont> TestFont()
	{
		// Glyph numbers are divided by the font size of 10: H (id 72) advances 10/10 = 1 unit and
		// i (id 105) is 4/10 = 0.4 wide. The label test relies on these two glyphs being the only
		// ones.
		return Text::DistanceFieldFont::FromText(
			"info size=10\ncommon lineHeight=10 scaleW=64 scaleH=64\nchars count=2\n"
			"char id=72 x=0 y=0 width=8 height=10 xoffset=0 yoffset=0 xadvance=10\n"
			"char id=105 x=10 y=0 width=4 height=10 xoffset=0 yoffset=0 xadvance=4\n",
			nullptr);
	}
} // namespace

TEST(SceneGraphBillboard, PointSizeGrowsWithNearnessUpToFifteen)
{
	RecordingRenderer r;
	// The expected point sizes are multiples of the field-of-view factor, so the angle is fixed
	// before the factor is read.
	Graphics::SetFov(90.0f);
	const float f = Graphics::GetFovFactor();
	Graphics::VertexList points(Graphics::VertexAttrib::VERTEX | Graphics::VertexAttrib::NORMAL);
	RefCountedPtr<Billboard> b(new Billboard(&points, &r, 2.0f));
	b->SetColorUVoffset(vector2f(0.25f, 0.5f));
	RenderData rd;
	// The scale multiplies factor times size. With size 2, a billboard 100 units away must give f
	// * 2 * 9 = 18f; the near case sits at the upper limit of 15 and the far one at 1.
	struct Case {
		float distance, scale;
	} cases[] = { { 1.0f, 15.0f }, { 2000.0f, 1.0f }, { 100.0f, 9.0f } };
	for (const Case &c : cases) {
		// Render() appends to the list, so without clearing it index 0 would still hold the point
		// of the previous case.
		points.Clear();
		b->Render(matrix4x4f::Translation(0.0f, 0.0f, -c.distance), &rd);
		ASSERT_EQ(points.GetNumVerts(), 1u);
		EXPECT_EQ(points.position[0], vector3f(0.0f, 0.0f, -c.distance));
		EXPECT_FLOAT_EQ(points.normal[0].z, f * 2.0f * c.scale) << c.distance;
		EXPECT_EQ(points.normal[0].x, 0.25f);
	}
	EXPECT_TRUE(r.draws.empty()); // the list's owner draws the points

	NodeCopyCache cache;
	RefCountedPtr<Node> copy(b->Clone(&cache));
	// The UV offset set on the source is not carried over: a clone starts again at zero.
	EXPECT_EQ(static_cast<Billboard *>(copy.Get())->GetColorUVoffset().x, 0.0f);
	points.Clear();
	// The overload taking a list of transforms adds no point, even though it is given one
	// instance.
	static_cast<Billboard *>(copy.Get())->Render(std::vector<matrix4x4f> { matrix4x4f::Identity() }, &rd);
	EXPECT_TRUE(points.IsEmpty());
}

TEST(SceneGraphLabel, DrawsCentredGlyphsOnlyWhenTheTextHasSome)
{
	RecordingRenderer r;
	RefCountedPtr<Label3D> label(new Label3D(&r, TestFont()));
	EXPECT_EQ(label->GetNodeMask(), uint32_t(NODE_TRANSPARENT));
	RenderData rd;

	label->Render(matrix4x4f::Identity(), &rd);
	EXPECT_TRUE(r.draws.empty());

	label->SetText("Hi");
	ASSERT_NE(label->GetMeshObject(), nullptr);
	const Graphics::VertexList &g = label->GetGeometry();
	// Two glyphs of two triangles each, with no shared corners: 2 * 6 = 12 vertices.
	ASSERT_EQ(g.GetNumVerts(), 12u);
	float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
	for (const vector3f &p : g.position) {
		minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
		minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
	}
	// A sum of zero means the two extremes lie equally far from the origin. With a width of 1.4,
	// the text runs from -0.7 to 0.7.
	EXPECT_FLOAT_EQ(minX + maxX, 0.0f);
	EXPECT_FLOAT_EQ(minY + maxY, 0.0f);
	EXPECT_FLOAT_EQ(maxX - minX, 1.4f); // H advances 1 unit, i is 0.4 wide

	const matrix4x4f at = matrix4x4f::Translation(0.0f, 1.0f, 0.0f);
	label->Render(at, &rd);
	ASSERT_EQ(r.draws.size(), 1u);
	EXPECT_EQ(r.draws[0].mesh, label->GetMeshObject());
	EXPECT_EQ(r.draws[0].material, label->GetMaterial());
	EXPECT_TRUE(SceneTest::Near(r.draws[0].transform, at));
	EXPECT_TRUE(label->GetMaterial()->GetDescriptor().alphaTest);
	EXPECT_EQ(r.GetMaterialRenderState(label->GetMaterial()).blendMode, Graphics::BlendMode::ALPHA);
	EXPECT_FALSE(r.GetMaterialRenderState(label->GetMaterial()).depthWrite);

	// The font has no glyph for z, so "zz" leaves nothing to draw. The mesh and geometry of the
	// earlier "Hi" must go too, or the label would keep showing its old text.
	for (const char *text : { "", "zz" }) {
		label->SetText(text);
		EXPECT_EQ(label->GetMeshObject(), nullptr) << text;
		EXPECT_TRUE(label->GetGeometry().IsEmpty()) << text;
	}

	// The source gets a mesh again, so that the clone's null mesh and the missing instanced draws
	// below are not simply due to a label without text.
	label->SetText("Hi");
	NodeCopyCache cache;
	RefCountedPtr<Node> copy(label->Clone(&cache));
	auto *cl = static_cast<Label3D *>(copy.Get());
	EXPECT_EQ(cl->GetMaterial(), label->GetMaterial());
	EXPECT_EQ(cl->GetMeshObject(), nullptr);
	r.draws.clear();
	cl->Render(at, &rd);
	cl->Render(std::vector<matrix4x4f> { at }, &rd);
	label->Render(std::vector<matrix4x4f> { at }, &rd);
	EXPECT_TRUE(r.draws.empty());
}

TEST(SceneGraphThruster, GlowFollowsTheLinearDemand)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	RefCountedPtr<Thruster> t(new Thruster(&r, true, vector3f(0.0f, 0.0f, 2.0f), vector3f(0.0f, 0.0f, 1.0f)));
	// The shipped streak and halo textures are read, not replaced by the fallback image.
	for (const char *path : { Thruster::THRUSTER_TEXTURE, Thruster::GLOW_TEXTURE }) {
		Graphics::Texture *tex = r.GetCachedTexture("billboard", path);
		ASSERT_NE(tex, nullptr) << path;
		EXPECT_EQ(tex->GetDescriptor().format, Graphics::DXT5) << path;
	}
	EXPECT_EQ(r.GetMaterialRenderState(t->GetGlowMaterial()).blendMode, Graphics::BlendMode::ALPHA_ONE);

	RenderData rd;
	// The exhaust direction is +z and the demand is -z: a thruster pushes against its exhaust, so
	// this demand gives full power.
	rd.linthrust = vector3f(0.0f, 0.0f, -1.0f);
	EXPECT_FLOAT_EQ(t->CalcPower(rd), 1.0f);
	// Each frame closes a fifth of the gap to the demanded power of 1: 0 + 0.2 = 0.2, then 0.2 +
	// 0.2 * 0.8 = 0.36, then 0.36 + 0.2 * 0.64 = 0.488.
	const float rising[] = { 0.2f, 0.36f, 0.488f };
	for (float expected : rising) {
		t->Render(matrix4x4f::Translation(0.0f, 0.0f, -10.0f), &rd);
		EXPECT_NEAR(t->GetGlowFade(), expected, 1e-5f);
	}
	ASSERT_EQ(r.draws.size(), 6u); // streak and halo per frame
	EXPECT_EQ(r.draws[0].material, t->GetThrusterMaterial());
	EXPECT_EQ(r.draws[1].material, t->GetGlowMaterial());
	EXPECT_EQ(r.draws[0].mesh->GetVertexBuffer()->GetCapacity(), 24u);
	EXPECT_EQ(r.draws[1].mesh->GetVertexBuffer()->GetCapacity(), 30u);
	// The colour is the fade cut down to a whole byte: 0.488 * 255 = 124.44 gives 124.
	EXPECT_EQ(t->GetGlowMaterial()->emissive.r, uint8_t(int(0.488f * 255.0f)));

	rd.linthrust = vector3f(0.0f, 0.0f, 0.0f);
	int frames = 0;
	r.draws.clear();
	// With no demand the fade loses a fifth per frame. From 0.488 it is still about 0.011 after 17
	// frames and falls to about 0.0088 on the 18th, so 17 frames draw twice each, 34 draws in all.
	// The limit of 100 ends the loop should the fade ever stop falling.
	while (t->GetGlowFade() >= 0.01f && frames < 100) {
		const float before = t->GetGlowFade();
		t->Render(matrix4x4f::Identity(), &rd);
		EXPECT_NEAR(t->GetGlowFade(), before * 0.8f, 1e-6f);
		++frames;
	}
	EXPECT_EQ(r.draws.size(), size_t(2 * (frames - 1))); // the frame that fell below 0.01 drew nothing
	r.draws.clear();
	t->Render(std::vector<matrix4x4f> { matrix4x4f::Identity() }, &rd);
	EXPECT_TRUE(r.draws.empty());
}

TEST(SceneGraphThruster, AngularThrustLightsThrustersWhoseTorqueServesIt)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	// At (1, 0, 0) blowing along +y: its torque axis is +z.
	RefCountedPtr<Thruster> t(new Thruster(&r, false, vector3f(1.0f, 0.0f, 0.0f), vector3f(0.0f, 1.0f, 0.0f)));
	// Same place and direction as the other thruster but linear only, so the turning demand must
	// leave it dark.
	RefCountedPtr<Thruster> linear(new Thruster(&r, true, vector3f(1.0f, 0.0f, 0.0f), vector3f(0.0f, 1.0f, 0.0f)));
	RenderData rd;
	rd.angthrust = vector3f(0.0f, 0.0f, 0.5f);
	EXPECT_GE(t->CalcPower(rd), 0.5f);
	EXPECT_LE(linear->CalcPower(rd), 0.0f);
	rd.angthrust = vector3f(0.0f, 0.0f, -0.5f);
	EXPECT_LE(t->CalcPower(rd), 0.0f);
}

TEST(SceneGraphThruster, FlickerDependsOnPosition)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	RefCountedPtr<Thruster> a(new Thruster(&r, true, vector3f(1.0f, 0.0f, 0.0f), vector3f(0.0f, 0.0f, 1.0f)));
	RefCountedPtr<Thruster> b(new Thruster(&r, true, vector3f(-3.5f, 2.0f, 0.25f), vector3f(0.0f, 0.0f, 1.0f)));
	int differing = 0;
	// Twenty moments are compared, and at least 16 must differ by more than 0.001. A few near
	// matches are allowed because two flicker curves may cross.
	for (int i = 1; i <= 20; ++i) {
		const double time = 0.37 * i;
		const float fa = a->CalcFlicker(time), fb = b->CalcFlicker(time);
		EXPECT_GE(fa, 0.0f);
		EXPECT_LE(fa, 1.0f);
		EXPECT_EQ(fa, a->CalcFlicker(time)); // a pure function of position and time
		differing += std::fabs(fa - fb) > 1e-3f;
	}
	EXPECT_GT(differing, 15);
}

TEST(SceneGraphThruster, ViewAngleBlendsStreakAndHalo)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	RefCountedPtr<Thruster> t(new Thruster(&r, true, vector3f(0.0f, 0.0f, 0.0f), vector3f(0.0f, 0.0f, 1.0f)));
	RenderData rd;
	// Full demand lifts the fade to 0.2 on the first frame, well over the 0.01 below which nothing
	// is drawn.
	rd.linthrust = vector3f(0.0f, 0.0f, -1.0f);
	// Seen from the side (exhaust across the view, far off): nearly all streak.
	t->Render(matrix4x4f::Translation(0.0f, 0.0f, -100.0f) * matrix4x4f::RotateYMatrix(float(M_PI) / 2.0f), &rd);
	EXPECT_LT(t->GetGlowMaterial()->diffuse.a, 3);
	// The two alphas share out 255 between them, so whatever the halo gains at an angle the streak
	// loses.
	EXPECT_EQ(t->GetThrusterMaterial()->diffuse.a, 255 - t->GetGlowMaterial()->diffuse.a);
	EXPECT_EQ(t->GetThrusterMaterial()->diffuse.r, 178);
	// Looking into the exhaust: all halo.
	t->Render(matrix4x4f::Translation(0.0f, 0.0f, -10.0f), &rd);
	EXPECT_EQ(t->GetGlowMaterial()->diffuse.a, 255);
	EXPECT_EQ(t->GetThrusterMaterial()->diffuse.a, 0);
}
