/*
 * Builds small scene graphs by hand, sends a CollisionVisitor through them and checks the CollMesh
 * it creates. Static collision triangles go into one tree in the root's space, and dynamic
 * geometry gets a tree of its own in local space. Flag 0 marks hull triangles: when there are none
 * but the box has been grown, the box is added as twelve hull triangles, which explains many of
 * the totals below. Accept has to come before CreateCollisionMesh, as the visitor gathers its data
 * on the way through the graph. The last test follows mesh and radius into Model and its
 * instances.
 */
#include "collider/CollMesh.h"
#include "collider/CollisionMeshTree.h"
#include "collider/SerializerReader.h"
#include "scenegraph/CollisionGeometry.h"
#include "scenegraph/CollisionVisitor.h"
#include "scenegraph/DumpVisitor.h"
#include "scenegraph/LOD.h"
#include "scenegraph/MatrixTransform.h"
#include "scenegraph/Model.h"
#include "scenegraph/Tag.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace SceneGraph;
using SceneTest::RecordingRenderer;

namespace {
	using Triangle = std::array<vector3f, 3>;

	// The triangles of a tree by their corner positions, so that welding does not matter.
	std::vector<Triangle> Triangles(const CollisionMeshTree &tree)
	{
		// Three indices in a row form a triangle, so triangle 1 reads indices 3, 4 and 5. Corner
		// order is kept, because the tests also check winding.
		std::vector<Triangle> out;
		for (uint32_t t = 0; t < tree.GetNumTris(); ++t) {
			const uint32_t *i = &tree.GetIndices()[3 * t];
			out.push_back({ tree.GetVertices()[i[0]], tree.GetVertices()[i[1]], tree.GetVertices()[i[2]] });
		}
		return out;
	}

	// For transformed points: a quarter turn by a float angle leaves small rounding errors that an
	// exact comparison would reject.
	void ExpectNear(const vector3f &a, const vector3f &b)
	{
		EXPECT_NEAR(a.x, b.x, 1e-5f);
		EXPECT_NEAR(a.y, b.y, 1e-5f);
		EXPECT_NEAR(a.z, b.z, 1e-5f);
	}

	// Two triangles: a quad in the z = 0 plane.
	CollisionGeometry *MakeQuad(Graphics::Renderer *r, uint32_t flag, const std::string &name = "")
	{
		// Both triangles share the diagonal from corner 0 to corner 2. The node is returned
		// without an owner, so the caller has to add it to a group.
		auto *c = new CollisionGeometry(r, { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 0 }, { 0, 1, 0 } }, { 0, 1, 2, 0, 2, 3 }, flag);
		c->SetName(name);
		return c;
	}

	// A drawable leaf whose box spans lo to hi.
	StaticGeometry *MakeBoxGeometry(Graphics::Renderer *r, const vector3d &lo, const vector3d &hi)
	{
		auto *g = new StaticGeometry(r);
		// The box is a copy, so growing it has no effect on the geometry until it is set back. No
		// mesh is added: the visitor takes nothing but the box from drawable geometry.
		Aabb box = g->GetBoundingBox();
		box.Update(lo);
		box.Update(hi);
		g->SetBoundingBox(box);
		return g;
	}

	// The visitor ends here while the mesh lives on through its reference. A test that also needs
	// the visitor's bounding radius has to run these steps itself.
	RefCountedPtr<CollMesh> Collect(Node *root)
	{
		CollisionVisitor v;
		root->Accept(v);
		return v.CreateCollisionMesh();
	}
} // namespace

TEST(SceneGraphCollisionVisitor, HullTrianglesAreTakenAsTheyAreWithoutTheBoxHull)
{
	RecordingRenderer r;
	RefCountedPtr<Group> root(new Group(&r));
	root->AddChild(MakeBoxGeometry(&r, vector3d(-5, -5, -5), vector3d(5, 5, 5)));
	root->AddChild(MakeQuad(&r, 0));
	RefCountedPtr<CollMesh> mesh = Collect(root.Get());

	const std::vector<Triangle> tris = Triangles(*mesh->GetGeomTree());
	// A box hull would make this 14. The two triangles with flag 0 already count as the hull, so
	// the larger drawable box adds none.
	ASSERT_EQ(tris.size(), 2u);
	EXPECT_EQ(tris[0], (Triangle { vector3f(0, 0, 0), vector3f(1, 0, 0), vector3f(1, 1, 0) }));
	EXPECT_EQ(tris[1], (Triangle { vector3f(0, 0, 0), vector3f(1, 1, 0), vector3f(0, 1, 0) }));
	EXPECT_EQ(mesh->GetGeomTree()->GetTriFlags(), (std::vector<uint32_t> { 0, 0 }));
	EXPECT_EQ(mesh->GetTotalTriangles(), 2);
	EXPECT_TRUE(mesh->GetDynGeomTrees().empty());
}

TEST(SceneGraphCollisionVisitor, WithoutHullTrianglesTheBoxBecomesAnOutwardHull)
{
	// The box grows by the drawable box and by the collision vertices; the flagged triangles
	// come first, then the twelve hull triangles with flag 0.
	RecordingRenderer r;
	RefCountedPtr<Group> root(new Group(&r));
	root->AddChild(MakeBoxGeometry(&r, vector3d(-1, -2, -3), vector3d(0.5, 0.5, 0.5)));
	root->AddChild(new MatrixTransform(&r, matrix4x4f::Translation(0, 0, 4)));
	// The cast relies on the order of the two AddChild calls above: child 1 is the transform.
	// Moved by 4, the quad spans (0, 0, 4) to (1, 1, 4) and so sets the upper corner of the box,
	// while the drawable box sets the lower one.
	static_cast<Group *>(root->GetChildAt(1))->AddChild(MakeQuad(&r, 7));
	RefCountedPtr<CollMesh> mesh = Collect(root.Get());

	const Aabb &box = mesh->GetAabb();
	EXPECT_EQ(box.min, vector3d(-1, -2, -3));
	EXPECT_EQ(box.max, vector3d(1, 1, 4));
	const CollisionMeshTree &tree = *mesh->GetGeomTree();
	ASSERT_EQ(tree.GetNumTris(), 14u);
	EXPECT_EQ(mesh->GetTotalTriangles(), 14);
	std::vector<uint32_t> flags(14, 0);
	flags[0] = flags[1] = 7;
	EXPECT_EQ(tree.GetTriFlags(), flags);

	// The middle of the box: (-1 + 1) / 2 = 0, (-2 + 1) / 2 = -0.5 and (-3 + 4) / 2 = 0.5.
	const vector3f centre(0.0f, -0.5f, 0.5f);
	const std::vector<Triangle> tris = Triangles(tree);
	for (size_t t = 2; t < tris.size(); ++t) {
		const Triangle &tri = tris[t];
		for (const vector3f &p : tri) {
			// Every corner is a corner of the box.
			EXPECT_TRUE(p.x == -1.0f || p.x == 1.0f) << t;
			EXPECT_TRUE(p.y == -2.0f || p.y == 1.0f) << t;
			EXPECT_TRUE(p.z == -3.0f || p.z == 4.0f) << t;
		}
		// The normal follows from the corner order. It points outwards when it agrees with the
		// direction from the box centre to the middle of the triangle, which works for any face
		// because the box is convex.
		const vector3f n = (tri[1] - tri[0]).Cross(tri[2] - tri[0]);
		const vector3f mid = (tri[0] + tri[1] + tri[2]) * (1.0f / 3.0f);
		EXPECT_GT(n.Dot(mid - centre), 0.0f) << "hull triangle " << t << " faces inwards";
	}

	// The hull closes the box: a ray from inside leaves through the face it points at.
	struct Case {
		vector3f dir;
		float dist;
	};
	const vector3f start(0.1f, -0.3f, 0.2f); // off the faces' diagonals
	// The distances run from the start point to the face: 1 - 0.1 = 0.9, -0.3 + 2 = 1.7 and 0.2 +
	// 3 = 3.2.
	for (const Case &c : { Case { { 1, 0, 0 }, 0.9f }, Case { { 0, -1, 0 }, 1.7f }, Case { { 0, 0, -1 }, 3.2f } }) {
		TriangleHit hit;
		hit.dist = 100.0f;
		tree.TraceRay(start, c.dir, hit);
		// Triangles 0 and 1 are the flagged quad, so an index from 2 on means that the hull was
		// hit.
		ASSERT_GE(hit.triIdx, 2) << c.dir.x << c.dir.y << c.dir.z;
		EXPECT_NEAR(hit.dist, c.dist, 1e-5f);
	}
}

TEST(SceneGraphCollisionVisitor, TransformsTagsAndEveryLodLevelApply)
{
	// Outer transform after inner: the point (1, 0, 0) scaled by 2, rotated a quarter turn
	// about z, then moved by (10, 0, 0).
	RecordingRenderer r;
	RefCountedPtr<Group> root(new Group(&r));
	auto *outer = new MatrixTransform(&r, matrix4x4f::Translation(10, 0, 0));
	auto *inner = new Tag(&r, matrix4x4f::RotateZMatrix(float(M_PI / 2)) * matrix4x4f::ScaleMatrix(2.0f));
	root->AddChild(outer);
	outer->AddChild(inner);
	inner->AddChild(new CollisionGeometry(&r, { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }, { 0, 1, 2 }, 0));
	auto *lod = new LOD(&r);
	root->AddChild(lod);
	// The value serves twice, as the height of the triangle and as the level's threshold, so the
	// two levels can be told apart in the result.
	for (float z : { 100.0f, 200.0f }) {
		auto *level = new Group(&r);
		level->AddChild(new CollisionGeometry(&r, { { 0, 0, z }, { 1, 0, z }, { 0, 1, z } }, { 0, 1, 2 }, 0));
		lod->AddLevel(level, z);
	}
	RefCountedPtr<CollMesh> mesh = Collect(root.Get());

	const std::vector<Triangle> tris = Triangles(*mesh->GetGeomTree());
	// One triangle from the tag and one from each level; all have flag 0, so no box hull joins
	// them.
	ASSERT_EQ(tris.size(), 3u);
	// Traced through: (1, 0, 0) scales to (2, 0, 0), turns to (0, 2, 0) and moves to (10, 2, 0).
	// Turning after the move would put it elsewhere.
	ExpectNear(tris[0][0], vector3f(10, 2, 0));
	ExpectNear(tris[0][1], vector3f(8, 0, 0));
	ExpectNear(tris[0][2], vector3f(10, 0, 2));
	EXPECT_EQ(tris[1][0], vector3f(0, 0, 100));
	EXPECT_EQ(tris[2][0], vector3f(0, 0, 200));
}

TEST(SceneGraphCollisionVisitor, DynamicGeometryGetsItsOwnUntransformedTree)
{
	RecordingRenderer r;
	RefCountedPtr<Group> root(new Group(&r));
	root->AddChild(MakeBoxGeometry(&r, vector3d(-1, -1, -1), vector3d(1, 1, 1)));
	auto *arm = new MatrixTransform(&r, matrix4x4f::Translation(50, 0, 0));
	root->AddChild(arm);
	CollisionGeometry *door = MakeQuad(&r, 3, "door");
	door->SetDynamic(true);
	arm->AddChild(door);
	RefCountedPtr<CollMesh> mesh = Collect(root.Get());

	ASSERT_EQ(mesh->GetDynGeomTrees().size(), 1u);
	const CollisionMeshTree *tree = mesh->GetDynGeomTrees()[0].get();
	// The geometry is given a plain pointer to the tree that the mesh owns, so the mesh has to
	// outlive its use through the node.
	EXPECT_EQ(door->GetGeomTree(), tree);
	// Equal to the node's own vertices, so the arm's shift by 50 is left out. Whoever places the
	// door has to apply its transform.
	EXPECT_EQ(tree->GetVertices(), door->GetVertices());
	EXPECT_EQ(tree->GetTriFlags(), (std::vector<uint32_t> { 3, 3 }));
	// The static tree is the box hull alone, and the door did not grow the box.
	EXPECT_EQ(mesh->GetGeomTree()->GetNumTris(), 12u);
	EXPECT_EQ(mesh->GetAabb().max, vector3d(1, 1, 1));
	// Twelve hull triangles and the door's two: the total takes in the dynamic trees.
	EXPECT_EQ(mesh->GetTotalTriangles(), 14);
}

TEST(SceneGraphCollisionVisitor, BoundingRadiusComesFromDrawableBoxCornersOnly)
{
	struct Case {
		const char *what;
		vector3d lo, hi;
		matrix4x4f transform;
		float radius;
	};
	// The radius is the distance of the farther stored corner from the origin, after the
	// transform. In the second case (-3, 0, 0) gives 3 and (1, 4, 0) gives the root of 17. In the
	// third, (1, 1, 1) moves to (1, 1, 11), and 1 + 1 + 121 = 123. In the last, (2, 1, 0) turns to
	// (-1, 2, 0).
	const Case cases[] = {
		{ "small box: the floor of 0.1", { -0.01, -0.01, -0.01 }, { 0.02, 0.0, 0.0 }, matrix4x4f::Identity(), 0.1f },
		{ "the farther corner", { -3, 0, 0 }, { 1, 4, 0 }, matrix4x4f::Identity(), float(std::sqrt(17.0)) },
		{ "moved corners", { 0, 0, 0 }, { 1, 1, 1 }, matrix4x4f::Translation(0, 0, 10), float(std::sqrt(123.0)) },
		// Only the two stored corners count, not the six others of the turned box.
		{ "turned box", { 0, 0, 0 }, { 2, 1, 0 }, matrix4x4f::RotateZMatrix(float(M_PI / 2)), float(std::sqrt(5.0)) },
	};
	RecordingRenderer r;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		RefCountedPtr<Group> root(new Group(&r));
		auto *t = new MatrixTransform(&r, c.transform);
		root->AddChild(t);
		t->AddChild(MakeBoxGeometry(&r, c.lo, c.hi));
		// Far collision vertices grow the box but not the radius.
		root->AddChild(new CollisionGeometry(&r, { { 900, 0, 0 }, { 900, 1, 0 }, { 900, 0, 1 } }, { 0, 1, 2 }, 0));
		CollisionVisitor v;
		root->Accept(v);
		RefCountedPtr<CollMesh> mesh = v.CreateCollisionMesh();
		EXPECT_NEAR(v.GetBoundingRadius(), c.radius, 1e-5f);
		EXPECT_NEAR(mesh->GetRadius(), c.radius, 1e-5);
		EXPECT_EQ(mesh->GetAabb().max.x, 900.0);
	}
}

TEST(SceneGraphCollisionVisitor, GraphsWithoutGeometryGetAnEmptyFiniteMesh)
{
	// Neither a drawable box nor static collision vertices: no hull is made from the unset box,
	// whose corners would be endless, and the record written from it reads back.
	struct Case {
		const char *what;
		bool drawableWithoutBox;
		bool dynamicDoor;
		// Triangles in the static and dynamic trees together; the static tree is empty in all
		// three cases.
		int32_t total;
	};
	const Case cases[] = {
		{ "empty graph", false, false, 0 },
		{ "drawable geometry whose box was never grown", true, false, 0 },
		{ "only dynamic collision geometry", false, true, 2 },
	};
	RecordingRenderer r;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		RefCountedPtr<Group> root(new Group(&r));
		if (c.drawableWithoutBox) root->AddChild(new StaticGeometry(&r));
		if (c.dynamicDoor) {
			CollisionGeometry *door = MakeQuad(&r, 0);
			door->SetDynamic(true);
			root->AddChild(door);
		}
		CollisionVisitor v;
		root->Accept(v);
		RefCountedPtr<CollMesh> mesh = v.CreateCollisionMesh();
		EXPECT_EQ(mesh->GetAabb().min, vector3d(0, 0, 0));
		EXPECT_EQ(mesh->GetAabb().max, vector3d(0, 0, 0));
		EXPECT_FLOAT_EQ(v.GetBoundingRadius(), 0.1f);
		// An empty tree is still made, so callers can trace against it without testing for null.
		ASSERT_NE(mesh->GetGeomTree(), nullptr);
		EXPECT_EQ(mesh->GetGeomTree()->GetNumTris(), 0u);
		EXPECT_EQ(mesh->GetTotalTriangles(), c.total);

		std::string record;
		mesh->Save(record);
		Serializer::Reader reader(record);
		// Load fills a default-made mesh. Reading back checks that the empty tree and the zero box
		// pass through the record.
		RefCountedPtr<CollMesh> back(new CollMesh);
		back->Load(reader);
		EXPECT_EQ(back->GetAabb().max, vector3d(0, 0, 0));
		EXPECT_EQ(back->GetTotalTriangles(), c.total);
		TriangleHit hit;
		hit.dist = 1e6f;
		// The ray runs through the origin, where the zero box lies. The index of -1 means that
		// nothing was hit.
		back->GetGeomTree()->TraceRay(vector3f(0, 0, -5), vector3f(0, 0, 1), hit);
		EXPECT_EQ(hit.triIdx, -1);
	}
}

TEST(SceneGraphCollisionVisitor, MalformedTrianglesAreRefusedOrCutToWholeTriangles)
{
	RecordingRenderer r;
	{
		RefCountedPtr<Group> root(new Group(&r));
		// Three vertices allow indices 0 to 2, so 3 is the first one out of range.
		root->AddChild(new CollisionGeometry(&r, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }, { 0, 1, 3 }, 0));
		root->GetChildAt(0)->SetName("hatch");
		CollisionVisitor v;
		try {
			// The check happens during the visit, before a mesh is created, and the message has to
			// name the node so that the faulty part of a model can be found.
			root->Accept(v);
			FAIL() << "an index past the vertices was taken";
		} catch (const std::runtime_error &e) {
			EXPECT_NE(std::string(e.what()).find("'hatch'"), std::string::npos) << e.what();
		}
	}
	{
		// A dangling fourth index must not shift the triangle of the geometry after it.
		RefCountedPtr<Group> root(new Group(&r));
		// Four indices make one whole triangle, and the last is dropped. Were it kept, the second
		// geometry's indices, shifted by three vertices to 5, 4, 3, would follow it, and the next
		// triangle would read 1, 5, 4.
		root->AddChild(new CollisionGeometry(&r, { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } }, { 0, 1, 2, 1 }, 0));
		root->AddChild(new CollisionGeometry(&r, { { 5, 5, 5 }, { 6, 5, 5 }, { 5, 6, 5 } }, { 2, 1, 0 }, 4));
		RefCountedPtr<CollMesh> mesh = Collect(root.Get());
		const std::vector<Triangle> tris = Triangles(*mesh->GetGeomTree());
		ASSERT_EQ(tris.size(), 2u);
		// The indices 2, 1, 0 list the corners backwards, and that order has to survive.
		EXPECT_EQ(tris[1], (Triangle { vector3f(5, 6, 5), vector3f(6, 5, 5), vector3f(5, 5, 5) }));
		EXPECT_EQ(mesh->GetGeomTree()->GetTriFlags(), (std::vector<uint32_t> { 0, 4 }));
	}
}

TEST(SceneGraphCollisionVisitor, ModelKeepsTheMeshAndRadiusAndInstancesShareThem)
{
	SceneTest::GameData data;
	RecordingRenderer r;
	Model model(&r, "tug");
	model.GetRoot()->AddChild(MakeBoxGeometry(&r, vector3d(-3, -4, 0), vector3d(1, 1, 1)));
	CollisionGeometry *door = MakeQuad(&r, 2);
	door->SetDynamic(true);
	model.GetRoot()->AddChild(door);

	RefCountedPtr<CollMesh> mesh = model.CreateCollisionMesh();
	EXPECT_EQ(model.GetCollisionMesh(), mesh);
	// The corner (-3, -4, 0) is the farther one: the root of 9 + 16 is 5.
	EXPECT_FLOAT_EQ(model.GetBoundingRadius(), 5.0f);
	std::unique_ptr<Model> copy(model.MakeInstance());
	// The same object and not an equal copy: an instance adds a reference to the mesh.
	EXPECT_EQ(copy->GetCollisionMesh(), mesh);
	EXPECT_FLOAT_EQ(copy->GetBoundingRadius(), 5.0f);

	// The dump counts the hull and the door's triangles.
	DumpVisitor dump(copy.get());
	EXPECT_NE(dump.GetModelStatistics().find("Collision triangles: 14\n"), std::string::npos);
}
