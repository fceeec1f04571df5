/*
 * Checks how placed meshes collide with each other and with a sphere. A CollisionObject puts a
 * tree into the world with a rigid transform; CollideMeshes tests the first object's edges against
 * the second's triangles, then the reverse, and stops at eight contacts. In a mesh contact
 * userData1 is the owner of the edge and userData2 the owner of the triangle. Several tests use
 * scenes worked out by hand, and the last compares random poses with a plain loop that bypasses
 * the hierarchies.
 */
#include "collider/CollisionObject.h"

#include "CollisionTestMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

using namespace CollisionTest;

namespace {
	// Only the addresses matter here: they are the user data that tells the objects apart.
	int ownerA, ownerB, planet;

	// The callback receives nothing but the contact, so results are gathered in a global, which
	// must be cleared before each case. Copying the contact keeps it usable after the callback
	// returns.
	std::vector<CollisionContact> g_planetContacts;
	void KeepPlanetContact(CollisionContact *c) { g_planetContacts.push_back(*c); }

	void ExpectNear(const vector3d &a, const vector3d &b, double eps = 1e-5)
	{
		EXPECT_NEAR(a.x, b.x, eps);
		EXPECT_NEAR(a.y, b.y, eps);
		EXPECT_NEAR(a.z, b.z, eps);
	}

	void ExpectIdentity(const matrix4x4d &m)
	{
		// Elements 0, 5, 10 and 15 form the diagonal of the 4x4 matrix, hence i % 5.
		for (int i = 0; i < 16; ++i)
			EXPECT_NEAR(m[i], i % 5 == 0 ? 1.0 : 0.0, 1e-12) << i;
	}
} // namespace

TEST(CollisionObject, PlacementAndItsRigidInverse)
{
	auto tree = Cube(1.0f).Build();
	// The translation inside this matrix must be ignored, because the position is passed
	// separately: the object has to end up at (4, 5, 6).
	const matrix4x4d rot = matrix4x4d::RotateMatrix(0.7, 0.0, 0.6, 0.8) * matrix4x4d::Translation(9, 9, 9);
	CollisionObject obj(tree.get(), rot, vector3d(4, 5, 6), &ownerA);
	EXPECT_EQ(obj.GetPosition(), vector3d(4, 5, 6));
	EXPECT_EQ(obj.GetTransform().GetTranslate(), vector3d(4, 5, 6));
	EXPECT_EQ(obj.GetGroup(), 0);
	EXPECT_TRUE(obj.IsEnabled());
	EXPECT_EQ(obj.GetUserData(), &ownerA);
	ExpectIdentity(obj.GetInvTransform() * obj.GetTransform());
	EXPECT_EQ(obj.GetInvTransform()[3], 0.0);
	EXPECT_EQ(obj.GetInvTransform()[15], 1.0);

	obj.MoveTo(matrix4x4d::RotateZMatrix(1.0) * matrix4x4d::Translation(5, 5, 5), vector3d(-1, 0, 2));
	EXPECT_EQ(obj.GetPosition(), vector3d(-1, 0, 2));
	ExpectIdentity(obj.GetInvTransform() * obj.GetTransform());

	// With one argument MoveTo takes the position from the matrix itself. In both forms the
	// inverse must be renewed together with the transform.
	matrix4x4d whole = matrix4x4d::RotateXMatrix(-0.3);
	whole.SetTranslate(vector3d(1, 2, 3));
	obj.MoveTo(whole);
	EXPECT_EQ(obj.GetPosition(), vector3d(1, 2, 3));
	ExpectIdentity(obj.GetInvTransform() * obj.GetTransform());
	ExpectNear(obj.GetInvTransform() * vector3d(1, 2, 3), vector3d(0, 0, 0), 1e-12);

	obj.Disable();
	EXPECT_FALSE(obj.IsEnabled());
	obj.Enable();
	obj.SetGroup(3);
	EXPECT_EQ(obj.GetGroup(), 3);
}

TEST(CollisionObject, SmallBoxPokingIntoALargeOne)
{
	// Box B (half size 0.25, centre (1.1, 0.5, -0.5)) sticks 0.15 into the +x face of box A (half
	// size 1). No edge of A reaches into B; eight edges of B cross A's face at x = 1: its four
	// edges along x (length 0.5) and the diagonals of its four side faces (length 0.5 sqrt 2),
	// all running from x = 0.85 towards +x. The same holds with the whole scene moved.
	const auto a = Cube(1.0f, 0x10).Build();
	const auto b = Cube(0.25f, 0x02).Build();
	const matrix4x4d scenes[] = {
		matrix4x4d::Identity(),
		matrix4x4d::Translation(100, -20, 7) * matrix4x4d::RotateMatrix(2.1, 0.48, 0.6, 0.64),
	};
	for (const matrix4x4d &scene : scenes) {
		CollisionObject A(a.get(), scene, scene.GetTranslate(), &ownerA);
		const matrix4x4d placeB = scene * matrix4x4d::Translation(1.1, 0.5, -0.5);
		CollisionObject B(b.get(), placeB, placeB.GetTranslate(), &ownerB);

		const std::vector<CollisionContact> contacts = CollideMeshes(A, B);
		ASSERT_EQ(contacts.size(), 8u);
		std::vector<double> depths;
		for (const CollisionContact &c : contacts) {
			EXPECT_EQ(c.userData1, &ownerB);
			EXPECT_EQ(c.userData2, &ownerA);
			EXPECT_EQ(c.timestep, 0.0);
			// The flags 0x10 and 0x02 share no bit, so 0x12 shows that the triangle's flag and the
			// edge's flag both went into the contact.
			EXPECT_EQ(c.geomFlag, 0x12u);
			ExpectNear(c.normal, scene.ApplyRotationOnly(vector3d(1, 0, 0)));
			// Contact positions are in world space, so this one is taken back to A's frame, where
			// the face lies at x = 1.
			EXPECT_NEAR((scene.Inverse() * c.pos).x, 1.0, 1e-5);
			ASSERT_GE(c.triIdx, 0);
			ExpectNear(vector3d(a->GetTriNormal(c.triIdx)), vector3d(1, 0, 0));
			depths.push_back(c.depth);
			// distance is the part of the edge before the face and depth the part beyond it. An
			// edge along x starts at 0.85 and crosses at 1, which gives 0.15 + 0.35 = 0.5.
			const double len = c.depth + c.distance;
			EXPECT_TRUE(std::fabs(len - 0.5) < 1e-5 || std::fabs(len - 0.5 * std::sqrt(2.0)) < 1e-5) << len;
		}
		std::sort(depths.begin(), depths.end());
		for (int i = 0; i < 4; ++i) {
			EXPECT_NEAR(depths[i], 0.35, 1e-5);
			EXPECT_NEAR(depths[i + 4], 0.35 * std::sqrt(2.0), 1e-5);
		}
		// Apart, there is nothing.
		const matrix4x4d away = scene * matrix4x4d::Translation(1.3, 0.5, -0.5);
		B.MoveTo(away);
		EXPECT_TRUE(CollideMeshes(A, B).empty());
	}
}

TEST(CollisionObject, EightContactsFromTheFirstMeshEndTheTest)
{
	// The torus ring passes right through the slab, so dozens of its edges pierce the slab's
	// faces: the first pass alone fills the eight places.
	const auto ring = Torus(3.0f, 1.0f, 40, 24).Build();
	const auto slab = Box(vector3f(2, -1, -2), vector3f(5, 1, 2)).Build();
	CollisionObject a(ring.get(), matrix4x4d::Identity(), vector3d(0.0), &ownerA);
	CollisionObject b(slab.get(), matrix4x4d::Identity(), vector3d(0.0), &ownerB);
	std::vector<CollisionContact> contacts;
	// A single pass with room for 100 contacts shows that the ring's edges alone give more than
	// eight. The matrix carries points from a's frame into b's.
	a.CollideEdgesWithTrisOf(contacts, 100, b, b.GetInvTransform() * a.GetTransform());
	EXPECT_GT(contacts.size(), 8u);

	// The first pass uses up the limit, so the slab's edges get no place and each contact names
	// the ring as the edge's owner.
	const std::vector<CollisionContact> limited = CollideMeshes(a, b);
	ASSERT_EQ(limited.size(), 8u);
	for (const CollisionContact &c : limited)
		EXPECT_EQ(c.userData1, &ownerA);
}

TEST(CollisionObject, AnEdgeThroughTwoTrianglesReportsTheNearer)
{
	// A thin triangle whose two long edges run from x = 0 (their lower vertex) along +x through
	// two walls at x = 1 and x = 2.
	Mesh needle;
	needle.vertices = { vector3f(0, 0, 0), vector3f(0, 0.01f, 0), vector3f(3, 0, 0) };
	needle.Add(0, 1, 2);
	Mesh walls;
	walls.vertices = { vector3f(1, -1, -1), vector3f(1, 1, -1), vector3f(1, 0, 1), vector3f(2, -1, -1),
		vector3f(2, 1, -1), vector3f(2, 0, 1) };
	walls.Add(0, 1, 2, 1);
	walls.Add(3, 4, 5, 2);
	const auto n = needle.Build(), w = walls.Build();
	CollisionObject a(n.get(), matrix4x4d::Identity(), vector3d(0.0), &ownerA);
	CollisionObject b(w.get(), matrix4x4d::Identity(), vector3d(0.0), &ownerB);
	// The short edge at x = 0 reaches no wall and the walls' own edges miss the needle, so each
	// long edge gives one contact. The wall at x = 2 is crossed too, but only the nearest triangle
	// of an edge is reported.
	const std::vector<CollisionContact> contacts = CollideMeshes(a, b);
	ASSERT_EQ(contacts.size(), 2u);
	for (const CollisionContact &c : contacts) {
		EXPECT_EQ(c.triIdx, 0);
		EXPECT_EQ(c.geomFlag, 1u);
		EXPECT_NEAR(c.pos.x, 1.0, 1e-6);
		// The edge from (0, 0.01, 0) runs slightly aslant and covers about 1.000006 before the
		// wall, hence the wider tolerance.
		EXPECT_NEAR(c.distance, 1.0, 1e-4);
		EXPECT_EQ(c.userData1, &ownerA);
	}
}

TEST(CollisionObject, AMeshWithoutEdgesOrTrianglesTakesNoPart)
{
	const auto cube = Cube(1.0f).Build();
	const auto empty = Mesh {}.Build();
	Mesh points;
	points.vertices = { vector3f(0.5f, 0, 0) };
	points.Add(0, 0, 0);
	const auto collapsed = points.Build(); // a triangle but no edge, inside the cube
	CollisionObject c(cube.get(), matrix4x4d::Identity(), vector3d(0.0), &ownerA);
	CollisionObject e(empty.get(), matrix4x4d::Identity(), vector3d(0.2, 0, 0), &ownerB);
	CollisionObject p(collapsed.get(), matrix4x4d::Identity(), vector3d(0.0), &ownerB);
	// Both orders are tried because the roles differ: the collapsed mesh has no edge to send out,
	// but it does have a triangle that the cube's edges are tested against.
	EXPECT_TRUE(CollideMeshes(c, e).empty());
	EXPECT_TRUE(CollideMeshes(e, c).empty());
	EXPECT_TRUE(CollideMeshes(c, p).empty());
	EXPECT_TRUE(CollideMeshes(p, c).empty());
}

TEST(CollisionObject, PlanetContacts)
{
	auto tree = Cube(1.0f).Build();
	struct Case {
		const char *name;
		vector3d position;
		bool contact;
		vector3d normal;
		double depth;
	};
	const vector3d centre(10, 0, 0);
	// The object's position decides, not its mesh: on the surface the cube reaches one unit into
	// the sphere and still gives no contact. Depth is radius minus distance, so 50 - 40 = 10 in
	// the first case. At the centre there is no outward direction, and the normal falls back to
	// +y.
	const Case cases[] = {
		{ "inside", { 10, 0, 40 }, true, { 0, 0, 1 }, 10.0 },
		{ "just inside", { 10, -49.5, 0 }, true, { 0, -1, 0 }, 0.5 },
		{ "on the surface", { 10, 0, 50 }, false, {}, 0 },
		{ "outside", { 70, 0, 0 }, false, {}, 0 },
		{ "at the centre", { 10, 0, 0 }, true, { 0, 1, 0 }, 50.0 },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		g_planetContacts.clear();
		CollisionObject obj(tree.get(), matrix4x4d::Identity(), k.position, &ownerA);
		obj.CollidePlanet(centre, 50.0, &planet, &KeepPlanetContact);
		ASSERT_EQ(g_planetContacts.size(), k.contact ? 1u : 0u);
		if (!k.contact)
			continue;
		const CollisionContact &c = g_planetContacts[0];
		EXPECT_EQ(c.pos, k.position);
		EXPECT_EQ(c.normal, k.normal);
		EXPECT_DOUBLE_EQ(c.depth, k.depth);
		EXPECT_EQ(c.distance, 0.0);
		EXPECT_EQ(c.triIdx, 0);
		EXPECT_EQ(c.userData1, &ownerA);
		EXPECT_EQ(c.userData2, &planet);
	}
}

namespace {
	// One edge's nearest hit, in a form that both ways of searching can supply. The ordering lets
	// the lists be sorted before they are compared, and equality allows no tolerance on dist.
	struct Found {
		void *owner;
		int tri;
		float dist;
		bool operator<(const Found &o) const
		{
			return std::tie(owner, tri, dist) < std::tie(o.owner, o.tri, o.dist);
		}
		bool operator==(const Found &o) const { return owner == o.owner && tri == o.tri && dist == o.dist; }
	};

	// Every edge of `from` tested against every triangle of `to`, without the hierarchies.
	std::vector<Found> EveryEdgeAgainstEveryTriangle(const CollisionObject &from, const CollisionObject &to)
	{
		const CollisionMeshTree &e = *from.GetGeomTree(), &t = *to.GetGeomTree();
		// Leads from one mesh's frame to the world and on into the other's, so the triangles can
		// be used as stored.
		const matrix4x4d toOther = to.GetInvTransform() * from.GetTransform();
		std::vector<Found> out;
		for (const CollisionMeshTree::Edge &edge : e.GetEdges()) {
			const vector3f start(toOther * vector3d(e.GetVertices()[edge.v1i]));
			// A direction is rotated but must not be shifted. As the transform is rigid, dir keeps
			// its unit length and hit.dist can be measured against the edge length.
			const vector3f dir(toOther.ApplyRotationOnly(vector3d(edge.dir[0], edge.dir[1], edge.dir[2])));
			TriangleHit hit;
			// Starting from the edge length confines the ray to the edge. The loop then lowers
			// dist with each nearer hit, so one triangle at most remains.
			hit.dist = edge.len;
			for (uint32_t k = 0; k < t.GetNumTris(); ++k)
				t.RayTriIntersect(1, start, &dir, int(3 * k), &hit);
			if (hit.triIdx >= 0)
				out.push_back({ from.GetUserData(), hit.triIdx, hit.dist });
		}
		return out;
	}
} // namespace

TEST(CollisionObject, ContactsMatchTestingEveryEdgeAgainstEveryTriangle)
{
	// Random poses of a ring and a box near each other: the dual walk of the hierarchies must
	// find exactly the edges that pierce the other mesh, up to the limit of eight.
	const auto ring = Torus(2.0f, 0.6f, 16, 10).Build();
	const auto box = Box(vector3f(-1.2f, -0.4f, -0.7f), vector3f(1.2f, 0.4f, 0.7f)).Build();
	std::mt19937 rng(124);
	std::uniform_real_distribution<double> angle(0.0, 6.283185307179586), offset(-2.5, 2.5);
	int under = 0, limited = 0;
	for (int pose = 0; pose < 300; ++pose) {
		const vector3d axisA = RandomUnit(rng), axisB = RandomUnit(rng);
		CollisionObject a(ring.get(), matrix4x4d::RotateMatrix(angle(rng), axisA.x, axisA.y, axisA.z),
			vector3d(offset(rng), offset(rng), offset(rng)), &ownerA);
		CollisionObject b(box.get(), matrix4x4d::RotateMatrix(angle(rng), axisB.x, axisB.y, axisB.z),
			vector3d(offset(rng), offset(rng), offset(rng)), &ownerB);

		const std::vector<Found> first = EveryEdgeAgainstEveryTriangle(a, b);
		const std::vector<Found> second = EveryEdgeAgainstEveryTriangle(b, a);
		std::vector<Found> got;
		for (const CollisionContact &c : CollideMeshes(a, b))
			got.push_back({ c.userData1, c.triIdx, float(c.distance) });
		std::sort(got.begin(), got.end());

		// The first pass alone fills the eight places. Which of its hits get them depends on the
		// order of the walk, so each contact need only be among them.
		if (first.size() >= 8) {
			++limited;
			ASSERT_EQ(got.size(), 8u) << "pose " << pose;
			for (const Found &f : got)
				EXPECT_NE(std::find(first.begin(), first.end(), f), first.end()) << "pose " << pose;
			continue;
		}
		if (first.size() + second.size() > 8)
			continue; // which of the second pass's contacts fill the places is the walk's order
		// With at most eight hits in total nothing is cut off, so the sorted lists must be
		// identical.
		++under;
		std::vector<Found> expected = first;
		expected.insert(expected.end(), second.begin(), second.end());
		std::sort(expected.begin(), expected.end());
		ASSERT_EQ(got.size(), expected.size()) << "pose " << pose;
		EXPECT_TRUE(got == expected) << "pose " << pose;
	}
	// Poses skipped above check nothing, so these counts make sure that both kinds of comparison
	// really ran.
	EXPECT_GT(under, 100);
	EXPECT_GT(limited, 5);
}
