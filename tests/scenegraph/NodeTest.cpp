/*
 * Tests the basics of the scene graph: finding nodes, drawing by pass, parent links, cloning and
 * the statistics dump. Nodes are reference counted and may hang under several groups, but each
 * remembers just one parent, the group it was added to last. Much of what is checked here follows
 * from that, from the lifetime of a link to what a clone must share. Visitors are passed to Accept
 * on the root and collect their results on the way through the graph.
 */
#include "scenegraph/CollisionGeometry.h"
#include "scenegraph/DumpVisitor.h"
#include "scenegraph/FindNodeVisitor.h"
#include "scenegraph/Group.h"
#include "scenegraph/LOD.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Model.h"
#include "scenegraph/ModelNode.h"
#include "scenegraph/NodeCopyCache.h"

#include "SceneTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace SceneGraph;
using SceneTest::Draw;
using SceneTest::MakeGeometry;
using SceneTest::MakeMaterial;
using SceneTest::RecordingRenderer;

namespace {
	// Turns results into names in the order found, so a comparison checks the visiting order as
	// well.
	std::vector<std::string> Names(const std::vector<Node *> &nodes)
	{
		std::vector<std::string> out;
		for (Node *n : nodes)
			out.push_back(n->GetName());
		return out;
	}

	// root (3)
	//   body: transform (3)
	//     hull: geometry (1)
	//     glass: geometry (2)
	//   effects: group (2)
	//     exhaust: geometry (1, but unreachable in the opaque pass through its parent)
	struct Tree {
		// Only the root is held by a reference; the other members are plain pointers that stay
		// valid as long as the root keeps the nodes.
		explicit Tree(Graphics::Renderer *r) :
			solid(MakeMaterial(r)), clear(MakeMaterial(r)), root(new Group(r))
		{
			root->SetName("root");
			body = new MatrixTransform(r, matrix4x4f::Translation(1.0f, 2.0f, 3.0f));
			body->SetName("body");
			root->AddChild(body);
			hull = MakeGeometry(r, solid.Get(), "hull");
			body->AddChild(hull);
			glass = MakeGeometry(r, clear.Get(), "glass");
			glass->SetNodeMask(NODE_TRANSPARENT);
			body->AddChild(glass);
			effects = new Group(r);
			effects->SetName("effects");
			effects->SetNodeMask(NODE_TRANSPARENT);
			root->AddChild(effects);
			exhaust = MakeGeometry(r, solid.Get(), "exhaust");
			effects->AddChild(exhaust);
		}
		RefCountedPtr<Graphics::Material> solid, clear;
		RefCountedPtr<Group> root;
		MatrixTransform *body;
		StaticGeometry *hull, *glass, *exhaust;
		Group *effects;
	};
} // namespace

// FindNode wants the whole name and also considers the node it is called on. The visitor can match
// the start or end of a name too, and lists parents ahead of their children.
TEST(SceneGraphNode, FindsNodesByNameAndPattern)
{
	RecordingRenderer r;
	Tree t(&r);
	EXPECT_EQ(t.root->FindNode("glass"), t.glass);
	EXPECT_EQ(t.root->FindNode("root"), t.root.Get());
	EXPECT_EQ(t.root->FindNode("glas"), nullptr);
	EXPECT_EQ(t.root->FindNode(""), nullptr); // unnamed nodes are not found by an empty name either

	// The last pattern is longer than the name it begins with, so the comparison must cope with
	// names shorter than the pattern.
	struct Case {
		FindNodeVisitor::Criteria criteria;
		std::string pattern;
		std::vector<std::string> expected;
	} cases[] = {
		{ FindNodeVisitor::Criteria::MATCH_NAME_FULL, "hull", { "hull" } },
		{ FindNodeVisitor::Criteria::MATCH_NAME_STARTSWITH, "e", { "effects", "exhaust" } },
		{ FindNodeVisitor::Criteria::MATCH_NAME_ENDSWITH, "s", { "glass", "effects" } },
		{ FindNodeVisitor::Criteria::MATCH_NAME_STARTSWITH, "", { "root", "body", "hull", "glass", "effects", "exhaust" } },
		{ FindNodeVisitor::Criteria::MATCH_NAME_STARTSWITH, "hull_and_more", {} },
	};
	for (const Case &c : cases) {
		FindNodeVisitor v(c.criteria, c.pattern);
		t.root->Accept(v);
		EXPECT_EQ(Names(v.GetResults()), c.expected) << c.pattern;
	}
}

// The second light is nested in the first, so a match must not stop the search below it. "nav" is
// only a part of the prefix and does not count.
TEST(SceneGraphNode, NavlightPrefixSkipsUnnamedNodesInPreOrder)
{
	RecordingRenderer r;
	RefCountedPtr<Group> root(new Group(&r));
	Group *a = new Group(&r);
	a->SetName("navlight_a");
	root->AddChild(a);
	a->AddChild(new Group(&r)); // unnamed
	Group *b = new Group(&r);
	b->SetName("navlight_b");
	a->AddChild(b);
	Group *c = new Group(&r);
	c->SetName("nav");
	root->AddChild(c);
	FindNodeVisitor v(FindNodeVisitor::Criteria::MATCH_NAME_STARTSWITH, "navlight_");
	root->Accept(v);
	EXPECT_EQ(Names(v.GetResults()), (std::vector<std::string> { "navlight_a", "navlight_b" }));
}

// A node is drawn only if its own mask and those of the groups above it match the pass. The
// exhaust is solid inside a transparent group, so neither pass reaches it.
TEST(SceneGraphNode, EachPassDrawsOnlyMatchingSubtrees)
{
	RecordingRenderer r;
	Tree t(&r);
	RenderData rd;

	rd.nodemask = NODE_SOLID;
	t.root->Render(matrix4x4f::Identity(), &rd);
	ASSERT_EQ(r.draws.size(), 1u); // the hull; the exhaust's group is transparent only
	EXPECT_EQ(r.draws[0].material, t.solid.Get());
	EXPECT_TRUE(SceneTest::Near(r.draws[0].transform, matrix4x4f::Translation(1.0f, 2.0f, 3.0f)));

	r.draws.clear();
	rd.nodemask = NODE_TRANSPARENT;
	t.root->Render(matrix4x4f::Identity(), &rd);
	ASSERT_EQ(r.draws.size(), 1u); // the glass; the exhaust has mask 1 inside a transparent group
	EXPECT_EQ(r.draws[0].material, t.clear.Get());
}

// Adding a node to a second group moves its parent link but does not take it out of the first.
TEST(SceneGraphNode, ParentLinksFollowAddAndRemove)
{
	RecordingRenderer r;
	RefCountedPtr<Group> a(new Group(&r)), b(new Group(&r));
	RefCountedPtr<Node> n(new Group(&r));
	a->AddChild(n.Get());
	EXPECT_EQ(n->GetParent(), a.Get());
	b->AddChild(n.Get());
	EXPECT_EQ(n->GetParent(), b.Get());
	// One reference here and one from each group.
	EXPECT_EQ(n->GetRefCount(), 3);

	EXPECT_TRUE(b->RemoveChild(n.Get()));
	// The link is cleared and not set back to the first group, although that group still lists the
	// node.
	EXPECT_EQ(n->GetParent(), nullptr);
	EXPECT_EQ(a->GetNumChildren(), 1u);
	EXPECT_FALSE(b->RemoveChild(n.Get()));
	EXPECT_FALSE(b->RemoveChild(nullptr));
	EXPECT_EQ(n->GetRefCount(), 2);
}

// The node outlives the group its link points to, because another group and the local pointer
// still hold it.
TEST(SceneGraphNode, DestroyedGroupLeavesNoDanglingParent)
{
	RecordingRenderer r;
	RefCountedPtr<Group> keeper(new Group(&r));
	RefCountedPtr<Node> n(new MatrixTransform(&r, matrix4x4f::Translation(0.0f, 0.0f, 5.0f)));
	keeper->AddChild(n.Get());
	{
		// Added last, so this becomes the parent. It is freed at the end of the block, and its
		// translation of 9 must be gone from the result below.
		RefCountedPtr<Group> parent(new MatrixTransform(&r, matrix4x4f::Translation(9.0f, 0.0f, 0.0f)));
		parent->AddChild(n.Get());
		EXPECT_EQ(n->GetParent(), parent.Get());
	}
	EXPECT_EQ(n->GetParent(), nullptr);
	// Following the link would read the freed group; without one the node stands alone.
	EXPECT_TRUE(SceneTest::Near(static_cast<MatrixTransform *>(n.Get())->CalcGlobalTransform(), matrix4x4f::Translation(0.0f, 0.0f, 5.0f)));
}

// A bad index is reported in two ways: removing returns false, reading throws.
TEST(SceneGraphNode, RemoveChildAtAndGetChildAtBounds)
{
	RecordingRenderer r;
	RefCountedPtr<Group> g(new Group(&r));
	EXPECT_FALSE(g->RemoveChildAt(0));
	EXPECT_THROW(g->GetChildAt(0), std::out_of_range);

	RefCountedPtr<Node> kept(new Group(&r));
	g->AddChild(kept.Get());
	g->AddChild(new Group(&r));
	EXPECT_FALSE(g->RemoveChildAt(2));
	EXPECT_THROW(g->GetChildAt(2), std::out_of_range);
	EXPECT_TRUE(g->RemoveChildAt(0));
	EXPECT_EQ(kept->GetParent(), nullptr);
	// The group has dropped its reference and only the local one is left. The other child has
	// moved down to index 0.
	EXPECT_EQ(kept->GetRefCount(), 1);
	EXPECT_EQ(g->GetNumChildren(), 1u);
	EXPECT_NE(g->GetChildAt(0), kept.Get());
	EXPECT_TRUE(SceneTest::Near(g->CalcGlobalTransform(), matrix4x4f::Identity()));
}

// Clones a graph in which some nodes hang under two groups. What the source shares must be shared
// in the copy, but between copied groups and not with the source.
TEST(SceneGraphNode, CloneSharesWhatTheSourceShares)
{
	RecordingRenderer r;
	RefCountedPtr<Group> root(new Group(&r));
	Group *left = new Group(&r), *right = new Group(&r);
	left->SetName("left");
	right->SetName("right");
	root->AddChild(left);
	root->AddChild(right);
	MatrixTransform *shared = new MatrixTransform(&r, matrix4x4f::Translation(1.0f, 0.0f, 0.0f));
	shared->SetName("shared");
	left->AddChild(shared);
	right->AddChild(shared);
	Group *single = new Group(&r);
	single->SetName("single");
	left->AddChild(single);
	CollisionGeometry *hull = new CollisionGeometry(&r, { vector3f(0, 0, 0), vector3f(1, 0, 0), vector3f(0, 1, 0) }, { 0, 1, 2 }, 0);
	// The same triangle as the static one, but dynamic and placed under both groups, so it must be
	// copied, and copied only once. The flag of 3 shows that its data comes along.
	CollisionGeometry *door = new CollisionGeometry(&r, { vector3f(0, 0, 0), vector3f(1, 0, 0), vector3f(0, 1, 0) }, { 0, 1, 2 }, 3);
	door->SetDynamic(true);
	left->AddChild(hull);
	left->AddChild(door);
	right->AddChild(door);
	Model other(&r, "gun");
	ModelNode *mount = new ModelNode(&other);
	left->AddChild(mount);

	// Remembers the copies made so far. When the walk meets a shared node again under the second
	// group, it gets the existing copy back instead of a new one.
	NodeCopyCache cache;
	RefCountedPtr<Node> copy(root->Clone(&cache));
	Group *copyRoot = static_cast<Group *>(copy.Get());
	ASSERT_NE(copyRoot, root.Get());
	Group *cLeft = static_cast<Group *>(copyRoot->GetChildAt(0));
	Group *cRight = static_cast<Group *>(copyRoot->GetChildAt(1));
	EXPECT_EQ(cLeft->GetName(), "left");
	EXPECT_NE(cLeft, left);

	// One copied subtree under both copied groups, not the source's.
	EXPECT_EQ(cLeft->GetChildAt(0), cRight->GetChildAt(0));
	EXPECT_NE(cLeft->GetChildAt(0), shared);
	// The right group is copied second, so it was the last to add the shared copy and became its
	// parent.
	EXPECT_EQ(cLeft->GetChildAt(0)->GetParent(), cRight);
	EXPECT_EQ(static_cast<MatrixTransform *>(cLeft->GetChildAt(0))->GetTransform()[12], 1.0f);
	EXPECT_NE(cLeft->GetChildAt(1), single);
	EXPECT_EQ(cLeft->GetChildAt(2), hull); // static collision geometry is shared
	EXPECT_NE(cLeft->GetChildAt(3), door); // dynamic geometry is copied ...
	EXPECT_EQ(cLeft->GetChildAt(3), cRight->GetChildAt(1)); // ... once
	EXPECT_EQ(static_cast<CollisionGeometry *>(cLeft->GetChildAt(3))->GetTriFlag(), 3u);
	// A mounted model is not copied either; both trees refer to the same node.
	EXPECT_EQ(cLeft->GetChildAt(4), mount);
}

// Checks the counts for a plain model and for one with three detail levels, where each level is
// reported in a block of its own.
TEST(SceneGraphNode, DumpCountsOneBlockPerLodLevel)
{
	RecordingRenderer r;
	RefCountedPtr<Graphics::Material> m(MakeMaterial(&r));

	{
		Model model(&r, "plain");
		model.GetMaterials().push_back({ "hull", m });
		StaticGeometry *g = MakeGeometry(&r, m.Get(), "a", 4);
		Aabb box = g->GetBoundingBox();
		// The collision mesh is built from the bounding box, so the box is given a real extent. A
		// box has 6 faces of 2 triangles each, hence the 12 in the report.
		box.Update(vector3d(-1.0, -1.0, -1.0));
		box.Update(vector3d(1.0, 1.0, 1.0));
		g->SetBoundingBox(box);
		model.GetRoot()->AddChild(g);
		model.CreateCollisionMesh(); // no collision geometry: the box hull, 12 triangles
		DumpVisitor v(&model);
		model.GetRoot()->Accept(v);
		EXPECT_EQ(v.GetModelStatistics(), "\nLOD 1\nNodes: 2\nGeoms: 1 opaque, 0 transparent\nTriangles: 4\n\nMaterials: 1\nCollision triangles: 12\n");
	}
	{
		Model model(&r, "lod");
		LOD *lod = new LOD(&r);
		model.GetRoot()->AddChild(lod);
		// Level i gets i + 1 triangles, and the last one is transparent, so each block has numbers
		// that cannot be mistaken for another's.
		for (int i = 0; i < 3; ++i) {
			Group *level = new Group(&r);
			StaticGeometry *g = MakeGeometry(&r, m.Get(), "", uint32_t(i + 1));
			if (i == 2) g->SetNodeMask(NODE_TRANSPARENT);
			level->AddChild(g);
			lod->AddLevel(level, 100.0f * float(i + 1));
		}
		// Must exist before the visitor runs, because the tree is written to the log during the
		// walk, indented by two columns per level.
		TestSupport::LogCapture log;
		DumpVisitor v(&model);
		model.GetRoot()->Accept(v);
		const std::string stats = v.GetModelStatistics();
		// The LOD node counts in its first level's block; the root, counted after its children, in none.
		EXPECT_NE(stats.find("\nLOD 1\nNodes: 3\nGeoms: 1 opaque, 0 transparent\nTriangles: 1\n"), std::string::npos) << stats;
		EXPECT_NE(stats.find("\nLOD 2\nNodes: 2\nGeoms: 1 opaque, 0 transparent\nTriangles: 2\n"), std::string::npos) << stats;
		EXPECT_NE(stats.find("\nLOD 3\nNodes: 2\nGeoms: 0 opaque, 1 transparent\nTriangles: 3\n"), std::string::npos) << stats;
		EXPECT_EQ(stats.find("LOD 4"), std::string::npos);
		EXPECT_EQ(log.Count("  LOD"), 1); // level 1: two columns
		EXPECT_EQ(log.Count("    Group - 100"), 1); // level 2, named after its size
	}
}
