/*
 * Checks how scene-graph nodes hand transforms to their children, how an LOD picks the level to
 * draw, and how a model mounted inside another is drawn. The rendering tests build a small tree on
 * a RecordingRenderer, render it and read back r.draws, where the transform shows the matrix in
 * force and the material pointer tells which geometry was drawn. Draws pile up over the renderer's
 * life, so a test that renders repeatedly must clear them, use a new renderer or count the total.
 * The field of view is global, so tests that compute distances from its factor set it first.
 */
#include "graphics/Graphics.h"
#include "scenegraph/LOD.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Model.h"
#include "scenegraph/ModelNode.h"
#include "scenegraph/NodeCopyCache.h"
#include "scenegraph/Tag.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace SceneGraph;
using SceneTest::MakeGeometry;
using SceneTest::MakeMaterial;
using SceneTest::Near;
using SceneTest::RecordingRenderer;

namespace {
	// Records the instance lists it is handed.
	class InstanceProbe : public Node {
	public:
		explicit InstanceProbe(Graphics::Renderer *r) :
			Node(r, NODE_SOLID | NODE_TRANSPARENT) {}
		Node *Clone(NodeCopyCache *) override { return this; }
		void Render(const matrix4x4f &, const RenderData *) override { ++singles; }
		void Render(const std::vector<matrix4x4f> &trans, const RenderData *) override
		{
			// The address only serves to tell whether the caller's own vector was passed on. It
			// may dangle once the caller returns, so the matrices are read from copies instead.
			lists.push_back(&trans);
			copies.push_back(trans);
		}
		int singles = 0;
		std::vector<const std::vector<matrix4x4f> *> lists;
		std::vector<std::vector<matrix4x4f>> copies;
	};

	// An LOD of three levels with sizes 100, 500, 1000, each level one geometry with its own material.
	struct LodFixture {
		explicit LodFixture(RecordingRenderer &r) :
			lod(new LOD(&r))
		{
			for (int i = 0; i < 3; ++i) {
				// A separate material for each level lets Drawn recognise a level by its material
				// pointer.
				materials.emplace_back(MakeMaterial(&r));
				Group *level = new Group(&r);
				level->AddChild(MakeGeometry(&r, materials.back().Get()));
				lod->AddLevel(level, sizes[i]);
			}
		}
		// Returns the index of the level drawn, which needs exactly one recorded draw. Other
		// counts give a negative value that shows the count: no draw gives -1, two give -3. A
		// single draw with an unknown material gives -100.
		int Drawn(RecordingRenderer &r) const
		{
			if (r.draws.size() != 1) return -int(r.draws.size()) - 1;
			for (int i = 0; i < 3; ++i)
				if (r.draws[0].material == materials[i].Get()) return i;
			return -100;
		}
		float sizes[3] = { 100.0f, 500.0f, 1000.0f };
		RefCountedPtr<LOD> lod;
		std::vector<RefCountedPtr<Graphics::Material>> materials;
	};
} // namespace

TEST(SceneGraphTransform, ChildrenSeeTheProductAndInstancesPassThroughIdentity)
{
	RecordingRenderer r;
	const matrix4x4f local = matrix4x4f::Translation(0.0f, 0.0f, -4.0f) * matrix4x4f::RotateYMatrix(0.5f);
	RefCountedPtr<MatrixTransform> mt(new MatrixTransform(&r, local));
	RefCountedPtr<Graphics::Material> m(MakeMaterial(&r));
	mt->AddChild(MakeGeometry(&r, m.Get()));
	RenderData rd;
	const matrix4x4f view = matrix4x4f::Translation(5.0f, 0.0f, 0.0f);
	mt->Render(view, &rd);
	ASSERT_EQ(r.draws.size(), 1u);
	// The parent's matrix stands on the left: a vertex goes through local first, then view.
	// Swapping them would rotate the view offset as well.
	EXPECT_TRUE(Near(r.draws[0].transform, view * local));

	InstanceProbe *probe = new InstanceProbe(&r);
	RefCountedPtr<MatrixTransform> identity(new MatrixTransform(&r, matrix4x4f::Identity()));
	identity->AddChild(probe);
	const std::vector<matrix4x4f> instances = { view, matrix4x4f::Identity() };
	identity->Render(instances, &rd);
	ASSERT_EQ(probe->lists.size(), 1u);
	// Compares addresses, not contents: an identity node must forward the very same vector without
	// building a new one.
	EXPECT_EQ(probe->lists[0], &instances);

	RefCountedPtr<MatrixTransform> moved(new MatrixTransform(&r, local));
	// The same probe now hangs under a second node, so its second entry comes from this render.
	moved->AddChild(probe);
	moved->Render(instances, &rd);
	ASSERT_EQ(probe->lists.size(), 2u);
	EXPECT_NE(probe->lists[1], &instances);
	ASSERT_EQ(probe->copies[1].size(), 2u);
	EXPECT_TRUE(Near(probe->copies[1][0], view * local));
	EXPECT_TRUE(Near(probe->copies[1][1], local));
}

TEST(SceneGraphTransform, TagCachesItsGlobalTransform)
{
	RecordingRenderer r;
	const matrix4x4f a = matrix4x4f::Translation(1.0f, 0.0f, 0.0f) * matrix4x4f::RotateZMatrix(0.3f);
	// The scale comes before the translation, so the 3 units along y become 6. Together with the
	// rotation in a, this makes a product in the wrong order fail the check.
	const matrix4x4f b = matrix4x4f::ScaleMatrix(2.0f) * matrix4x4f::Translation(0.0f, 3.0f, 0.0f);
	const matrix4x4f own = matrix4x4f::Translation(0.0f, 0.0f, 7.0f);
	RefCountedPtr<Group> root(new Group(&r));
	MatrixTransform *outer = new MatrixTransform(&r, a);
	MatrixTransform *inner = new MatrixTransform(&r, b);
	Tag *tag = new Tag(&r, own);
	root->AddChild(outer);
	outer->AddChild(inner);
	inner->AddChild(tag);

	// The cached value stays identity, although the tag has its own matrix and parents, until
	// UpdateGlobalTransform walks the chain.
	EXPECT_TRUE(Near(tag->GetGlobalTransform(), matrix4x4f::Identity()));
	tag->UpdateGlobalTransform();
	EXPECT_TRUE(Near(tag->GetGlobalTransform(), a * b * own));
	RefCountedPtr<MatrixTransform> alone(new MatrixTransform(&r, own));
	EXPECT_TRUE(Near(alone->CalcGlobalTransform(), own));

	NodeCopyCache cache;
	RefCountedPtr<Node> copy(tag->Clone(&cache));
	EXPECT_NE(copy.Get(), tag);
	// The clone was never updated itself, so the matching value must have been carried over from
	// the original's cache.
	EXPECT_TRUE(Near(static_cast<Tag *>(copy.Get())->GetGlobalTransform(), a * b * own));
}

TEST(SceneGraphTransform, LodChoosesTheFirstLevelLargerThanTheProjectedRadius)
{
	// With a 900-pixel window and a field-of-view factor f, a model of bounding radius R seen from
	// distance d has a projected radius of 900 R / (d f).
	Graphics::SetFov(90.0f);
	const float f = Graphics::GetFovFactor();
	struct Case {
		float pixrad;
		// A size equal to the radius does not count as larger, so 100 moves on to level 1. 5000
		// exceeds every size and stays at the last level.
		int level;
	} cases[] = { { 50.0f, 0 }, { 100.0f, 1 }, { 300.0f, 1 }, { 999.0f, 2 }, { 5000.0f, 2 } };
	for (const Case &c : cases) {
		RecordingRenderer r;
		LodFixture fx(r);
		RenderData rd;
		const float d = 10.0f;
		// Solves the formula above for R, so the projected radius comes out as pixrad whatever the
		// field of view.
		rd.boundingRadius = c.pixrad * d * f / 900.0f;
		fx.lod->Render(matrix4x4f::Translation(0.0f, 0.0f, -d), &rd);
		EXPECT_EQ(fx.Drawn(r), c.level) << c.pixrad;
	}

	RecordingRenderer r;
	LodFixture fx(r);
	RenderData rd;
	rd.boundingRadius = 0.0f; // nothing on screen: the coarsest level
	fx.lod->Render(matrix4x4f::Translation(0.0f, 0.0f, -10.0f), &rd);
	EXPECT_EQ(fx.Drawn(r), 0);
	r.draws.clear();
	rd.boundingRadius = 5.0f; // at the eye point: the finest level
	// The distance is zero here, so the projected radius formula would divide by zero.
	fx.lod->Render(matrix4x4f::Identity(), &rd);
	EXPECT_EQ(fx.Drawn(r), 2);
}

TEST(SceneGraphTransform, LodSortsInstancesIntoLevels)
{
	RecordingRenderer r;
	LodFixture fx(r);
	RenderData rd;
	rd.boundingRadius = 1.0f;
	Graphics::SetFov(90.0f);
	// Distances giving projected radii of about 900/2 (level 1), 900/20 (level 0), 900/0.5 (level 2).
	const float f = Graphics::GetFovFactor();
	// The factor f cancels out, leaving radii of 450, 45, 1800 and about 43. The two level 0
	// instances are not neighbours in the list, so grouping must go by level and not by runs.
	const std::vector<matrix4x4f> instances = {
		matrix4x4f::Translation(0.0f, 0.0f, -2.0f / f),
		matrix4x4f::Translation(0.0f, 0.0f, -20.0f / f),
		matrix4x4f::Translation(0.0f, 0.0f, -0.5f / f),
		matrix4x4f::Translation(0.0f, 0.0f, -21.0f / f),
	};
	fx.lod->Render(instances, &rd);
	ASSERT_EQ(r.draws.size(), 3u);
	const uint32_t expected[3] = { 2, 1, 1 }; // levels in ascending order
	for (int i = 0; i < 3; ++i) {
		EXPECT_EQ(r.draws[i].kind, SceneTest::Draw::Kind::Instanced);
		EXPECT_EQ(r.draws[i].instances, expected[i]) << i;
	}
}

TEST(SceneGraphTransform, LodWithMismatchedSizesStaysInBounds)
{
	RecordingRenderer r;
	RefCountedPtr<Graphics::Material> m(MakeMaterial(&r));
	RenderData rd;
	// Seen from 10 units away this projects far beyond any size used below, which pushes the
	// choice to the last size.
	rd.boundingRadius = 1e6f;

	RefCountedPtr<LOD> noSizes(new LOD(&r));
	// AddChild bypasses AddLevel, so the node has a child but no pixel size; both render paths
	// must then draw nothing.
	noSizes->AddChild(MakeGeometry(&r, m.Get()));
	noSizes->Render(matrix4x4f::Translation(0.0f, 0.0f, -10.0f), &rd);
	noSizes->Render(std::vector<matrix4x4f> { matrix4x4f::Identity() }, &rd);
	EXPECT_TRUE(r.draws.empty());

	// More sizes than children: a large model asks for the finest level, the last that exists.
	RefCountedPtr<LOD> extraSizes(new LOD(&r));
	extraSizes->AddChild(MakeGeometry(&r, m.Get()));
	extraSizes->SetPixelSizes({ 10, 20, 30 });
	extraSizes->Render(matrix4x4f::Translation(0.0f, 0.0f, -10.0f), &rd);
	extraSizes->Render(std::vector<matrix4x4f> { matrix4x4f::Translation(0.0f, 0.0f, -10.0f) }, &rd);
	// One draw from the single render and one from the instanced render. Index 2, picked from the
	// sizes, has to be limited to the only child, index 0.
	EXPECT_EQ(r.draws.size(), 2u);
}

TEST(SceneGraphTransform, AddLevelTruncatesTheSizeAndNamesUnnamedLevels)
{
	RecordingRenderer r;
	RefCountedPtr<LOD> lod(new LOD(&r));
	Group *unnamed = new Group(&r);
	Group *named = new Group(&r);
	named->SetName("far");
	lod->AddLevel(unnamed, 150.7f);
	lod->AddLevel(named, 300.2f);
	EXPECT_EQ(lod->GetPixelSizes(), (std::vector<uint32_t> { 150, 300 }));
	// The name is rounded from 150.7 while the stored size is truncated, so the two differ by one.
	EXPECT_EQ(unnamed->GetName(), "151");
	EXPECT_EQ(named->GetName(), "far");
	EXPECT_EQ(unnamed->GetParent(), lod.Get());
}

TEST(SceneGraphTransform, ModelNodeDrawsTheEmbeddedModelInTheHostPass)
{
	RecordingRenderer r;
	RefCountedPtr<Graphics::Material> solid(MakeMaterial(&r)), clear(MakeMaterial(&r));
	Model gun(&r, "gun");
	gun.GetRoot()->AddChild(MakeGeometry(&r, solid.Get()));
	StaticGeometry *glow = MakeGeometry(&r, clear.Get());
	glow->SetNodeMask(NODE_TRANSPARENT);
	gun.GetRoot()->AddChild(glow);

	Model ship(&r, "ship");
	// The mount is given the address of gun, which is declared before ship and therefore destroyed
	// after it.
	ModelNode *mount = new ModelNode(&gun);
	ship.GetRoot()->AddChild(mount);
	ship.Render(matrix4x4f::Identity());
	// As constructed, the mount takes part in the solid pass alone, so the transparent glow is not
	// drawn.
	ASSERT_EQ(r.draws.size(), 1u);
	EXPECT_EQ(r.draws[0].material, solid.Get());

	r.draws.clear();
	mount->SetNodeMask(NODE_SOLID | NODE_TRANSPARENT);
	ship.Render(matrix4x4f::Identity());
	// Two draws and not four: in each host pass the embedded model draws just the parts whose mask
	// matches that pass.
	ASSERT_EQ(r.draws.size(), 2u);
	EXPECT_EQ(r.draws[0].material, solid.Get());
	EXPECT_EQ(r.draws[1].material, clear.Get());

	// An instance of the host shares the mount.
	std::unique_ptr<Model> copy(ship.MakeInstance());
	EXPECT_EQ(copy->GetRoot()->GetChildAt(0), mount);
}
