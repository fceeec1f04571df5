/*
 * Checks what the mesh tree derives from small meshes, which rays hit it, and how its binary
 * record is written, read back and refused. Most tests fill a Mesh, turn it into a tree with
 * Build, then query it through Trace or send it through Save and the reader constructor. Expected
 * values come from hand-worked meshes, from a loop over the triangles with the tree's own
 * intersection routine, and from an independent double precision test. The tests that damage a
 * record depend on the byte offsets defined near the top.
 */
#include "collider/CollisionMeshTree.h"
#include "collider/SerializerReader.h"

#include "CollisionTestMeshes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

using namespace CollisionTest;

namespace {
	// The limit goes in through hit.dist and the result comes back in the same field, so a miss
	// leaves dist at the limit and triIdx at -1. Distances are multiples of dir, and so are
	// lengths only when dir is a unit vector.
	TriangleHit Trace(const CollisionMeshTree &tree, const vector3f &start, const vector3f &dir, float limit = FLT_MAX)
	{
		TriangleHit hit;
		hit.dist = limit;
		tree.TraceRay(start, dir, hit);
		return hit;
	}

	// The AtEnd check makes sure that loading consumes exactly the bytes Save wrote. It has to be
	// a non-fatal EXPECT, since gtest's ASSERT macros can't be used in a function that returns a
	// value.
	std::unique_ptr<CollisionMeshTree> Reload(const CollisionMeshTree &tree)
	{
		std::string data;
		tree.Save(data);
		Serializer::Reader r(data);
		auto copy = std::make_unique<CollisionMeshTree>(r);
		EXPECT_TRUE(r.AtEnd());
		return copy;
	}

	// Overwrites four bytes in place, lowest byte first, so 0x7FFFFFFF becomes FF FF FF 7F. The
	// string must already reach to offset + 4, because nothing here makes it longer.
	void PutU32(std::string &data, size_t offset, uint32_t v)
	{
		for (int i = 0; i < 4; ++i)
			data[offset + i] = char(uint8_t(v >> (8 * i)));
	}
	// Byte offsets in a tree record.
	constexpr size_t NUM_EDGES_AT = 4, NUM_EDGES_AGAIN_AT = 76, EDGE_BOXES_AT = 80;
} // namespace

TEST(CollisionMeshTree, SharedEdgeCarriesTheLaterTrianglesFlag)
{
	// The triangles share the edge between 1 and 2 and run along it in opposite directions. It
	// must be stored once, lower vertex first, with flag 9 from the second triangle, so six sides
	// give five edges.
	Mesh m;
	m.vertices = { vector3f(0, 0, 0), vector3f(2, 0, 0), vector3f(0, 2, 0), vector3f(2, 2, 0) };
	m.Add(0, 1, 2, 5);
	m.Add(2, 1, 3, 9);
	auto tree = m.Build();
	ASSERT_EQ(tree->GetNumEdges(), 5u);
	struct Expected {
		int v1, v2;
		float len;
		uint32_t flag;
	};
	const float diag = std::sqrt(8.0f);
	const Expected expected[] = { { 0, 1, 2, 5 }, { 0, 2, 2, 5 }, { 1, 2, diag, 9 }, { 1, 3, 2, 9 }, { 2, 3, 2, 9 } };
	for (int k = 0; k < 5; ++k) {
		const CollisionMeshTree::Edge &e = tree->GetEdges()[k];
		EXPECT_EQ(e.v1i, expected[k].v1) << k;
		EXPECT_EQ(e.v2i, expected[k].v2) << k;
		EXPECT_FLOAT_EQ(e.len, expected[k].len) << k;
		EXPECT_EQ(e.triFlag, expected[k].flag) << k;
		// Scaling by 1 / len gives the unit vector from v1 to v2, so the sign of dir is checked as
		// well as its size.
		const vector3f d = (tree->GetVertices()[e.v2i] - tree->GetVertices()[e.v1i]) * (1.0f / e.len);
		EXPECT_FLOAT_EQ(e.dir[0], d.x);
		EXPECT_FLOAT_EQ(e.dir[1], d.y);
		const AABBd &box = tree->GetEdgeAabbs()[k];
		const vector3f &p1 = tree->GetVertices()[e.v1i], &p2 = tree->GetVertices()[e.v2i];
		EXPECT_EQ(box.max.x - box.min.x, std::fabs(p2.x - p1.x));
		EXPECT_EQ(box.min.y, std::min(p1.y, p2.y));
	}
	// Both hierarchies have 2n - 1 nodes for n items, as a binary tree with one item per leaf
	// does: 3 for two triangles, 9 for five edges.
	EXPECT_EQ(tree->GetTriTree()->GetNumNodes(), 3u);
	EXPECT_EQ(tree->GetEdgeTree()->GetNumNodes(), 9u);
	// The radius is measured from the origin, not from the box centre: the vertex (2, 2, 0) is
	// sqrt(8) from the origin but only sqrt(2) from the centre.
	EXPECT_DOUBLE_EQ(tree->GetRadius(), std::sqrt(8.0));
	EXPECT_DOUBLE_EQ(tree->GetAabb().radius, std::sqrt(8.0));
	EXPECT_EQ(tree->GetAabb().max, vector3d(2, 2, 0));
}

TEST(CollisionMeshTree, DegenerateTrianglesGiveOnlyTheirRealEdges)
{
	Mesh m;
	m.vertices = { vector3f(0, 0, 0), vector3f(1, 0, 0), vector3f(0, 1, 0) };
	// Of the sides 0-0, 0-1 and 1-0 the first has no length and the other two are the same edge,
	// which leaves one.
	m.Add(0, 0, 1);
	auto tree = m.Build();
	ASSERT_EQ(tree->GetNumEdges(), 1u);
	EXPECT_EQ(tree->GetEdges()[0].v1i, 0);
	EXPECT_EQ(tree->GetEdges()[0].v2i, 1);

	// All triangles collapsed: triangles but no edges, so the edge hierarchy is left empty.
	Mesh flat;
	flat.vertices = { vector3f(0.05f, 0, 0) };
	flat.Add(0, 0, 0);
	flat.Add(0, 0, 0);
	auto none = flat.Build();
	EXPECT_EQ(none->GetNumTris(), 2u);
	EXPECT_EQ(none->GetNumEdges(), 0u);
	EXPECT_TRUE(none->GetEdgeTree()->IsEmpty());
	EXPECT_EQ(none->GetTriTree()->GetNumNodes(), 3u);
	// The box radius is 0.1 although the single vertex lies 0.05 from the origin, while GetRadius
	// gives the true 0.05. In a tiny mesh the two can't stand in for each other.
	EXPECT_DOUBLE_EQ(none->GetAabb().radius, 0.1);
	EXPECT_FLOAT_EQ(float(none->GetRadius()), 0.05f);
}

TEST(CollisionMeshTree, WeldsExactDuplicatesOnly)
{
	struct Case {
		const char *name;
		std::vector<vector3f> in;
		std::vector<vector3f> out;
		std::vector<uint32_t> remap;
	};
	// b differs from a by about 0.0000005 in z, which a float near 3 can still represent, so a
	// weld with a tolerance would wrongly merge them.
	const vector3f a(1, 2, 3), b(1, 2, 3.0000005f), c(-4, 0, 5);
	// Welded points keep the order of first appearance: a takes 0, c takes 1, the next a maps back
	// to 0 and b takes 2. The zeros 0.0 and -0.0 compare equal as floats yet must stay separate,
	// which is why the results are checked with memcmp.
	const Case cases[] = {
		{ "none", {}, {}, {} },
		{ "duplicates", { a, c, a, b, c, a }, { a, c, b }, { 0, 1, 0, 2, 1, 0 } },
		{ "signed zeros", { vector3f(0, 0, 0), vector3f(-0.0f, 0, 0), vector3f(0, 0, 0), vector3f(0, -0.0f, 0) },
			{ vector3f(0, 0, 0), vector3f(-0.0f, 0, 0), vector3f(0, -0.0f, 0) }, { 0, 1, 0, 2 } },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		std::vector<vector3f> v = k.in;
		std::vector<uint32_t> remap;
		EXPECT_EQ(CollisionMeshTree::WeldVertices(v, remap), k.out.size());
		ASSERT_EQ(v.size(), k.out.size());
		for (size_t i = 0; i < v.size(); ++i)
			EXPECT_EQ(std::memcmp(&v[i], &k.out[i], sizeof(vector3f)), 0) << i;
		EXPECT_EQ(remap, k.remap);
	}
	// Many distinct points, each given three times, collapse to one copy each.
	std::vector<vector3f> many;
	for (int i = 0; i < 3000; ++i)
		many.emplace_back(float(i % 1000), float(i % 1000) * 3.0f, 0.5f);
	std::vector<uint32_t> remap;
	EXPECT_EQ(CollisionMeshTree::WeldVertices(many, remap), 1000u);
	for (int i = 0; i < 3000; ++i)
		EXPECT_EQ(many[remap[i]], vector3f(float(i % 1000), float(i % 1000) * 3.0f, 0.5f));

	// The tree remaps its triangles onto the welded vertices.
	Mesh m;
	// Vertices 3 and 4 repeat c and a, so the second triangle becomes 1, 0, 3. Only through
	// welding do the triangles share the edge 0-1, which gives five edges instead of six.
	m.vertices = { a, c, vector3f(0, 9, 0), c, a, vector3f(0, 0, 9) };
	m.Add(0, 1, 2);
	m.Add(3, 4, 5);
	auto tree = m.Build();
	EXPECT_EQ(tree->GetNumVertices(), 4u);
	EXPECT_EQ(tree->GetIndices(), (std::vector<uint32_t> { 0, 1, 2, 1, 0, 3 }));
	EXPECT_EQ(tree->GetNumEdges(), 5u);
}

TEST(CollisionMeshTree, RaysAgainstOneTriangle)
{
	// Reversing the winding turns the normal round but must not change a hit, because triangles
	// are struck from both sides.
	for (const bool flipped : { false, true }) {
		Mesh m;
		m.vertices = { vector3f(0, 0, 0), vector3f(4, 0, 0), vector3f(0, 4, 0) };
		if (flipped)
			m.Add(0, 2, 1, 3);
		else
			m.Add(0, 1, 2, 3);
		auto tree = m.Build();
		SCOPED_TRACE(flipped ? "flipped" : "as given");
		EXPECT_EQ(tree->GetTriNormal(0), flipped ? vector3f(0, 0, -1) : vector3f(0, 0, 1));

		struct Ray {
			const char *name;
			vector3f start, dir;
			float limit;
			int tri;
			float dist;
		};
		// With dir (0, 0, 4) a plane 2 units away is reached at 2 / 4 = 0.5. A hit must be
		// strictly nearer than the limit, so a limit of 5 rejects the triangle at exactly 5. A
		// start on the plane is no hit either.
		const Ray rays[] = {
			{ "down from above", { 1, 1, 5 }, { 0, 0, -1 }, FLT_MAX, 0, 5 },
			{ "up from below", { 1, 1, -2 }, { 0, 0, 1 }, FLT_MAX, 0, 2 },
			{ "dist in units of dir", { 1, 1, -2 }, { 0, 0, 4 }, FLT_MAX, 0, 0.5f },
			{ "slanted", { 0, 0, 2 }, { 1, 1, -2 }, FLT_MAX, 0, 1 },
			{ "limit just short", { 1, 1, 5 }, { 0, 0, -1 }, 5.0f, -1, 5 },
			{ "pointing away", { 1, 1, 5 }, { 0, 0, 1 }, FLT_MAX, -1, FLT_MAX },
			{ "beside the triangle", { 3, 3, 5 }, { 0, 0, -1 }, FLT_MAX, -1, FLT_MAX },
			{ "starts on the plane", { 1, 1, 0 }, { 0, 0, 1 }, FLT_MAX, -1, FLT_MAX },
			{ "parallel above", { -1, 1, 1 }, { 1, 0, 0 }, FLT_MAX, -1, FLT_MAX },
			{ "in the plane", { -1, 1, 0 }, { 1, 0, 0 }, FLT_MAX, -1, FLT_MAX },
		};
		for (const Ray &r : rays) {
			const TriangleHit hit = Trace(*tree, r.start, r.dir, r.limit);
			EXPECT_EQ(hit.triIdx, r.tri) << r.name;
			EXPECT_FLOAT_EQ(hit.dist, r.dist) << r.name;
		}
	}
}

TEST(CollisionMeshTree, RandomRaysAgreeWithTestingEveryTriangle)
{
	struct Shape {
		const char *name;
		Mesh mesh;
	};
	const Shape shapes[] = {
		{ "cube", Cube(1.5f) },
		{ "torus", Torus(3.0f, 1.0f, 40, 24) },
		{ "box off the origin", Box(vector3f(10, -3, 7), vector3f(14, -1, 8)) },
	};
	std::mt19937 rng(119);
	for (const Shape &s : shapes) {
		SCOPED_TRACE(s.name);
		auto tree = s.mesh.Build();
		const vector3d centre = (tree->GetAabb().min + tree->GetAabb().max) * 0.5;
		// This is the box diagonal. A target may lie half of it from the centre along each axis,
		// and so outside the box, which lets some rays miss.
		const double size = (tree->GetAabb().max - tree->GetAabb().min).Length();
		std::uniform_real_distribution<double> inside(-0.5, 0.5);
		int hits = 0, misses = 0;
		for (int i = 0; i < 3000; ++i) {
			// From outside towards a point in or near the box, or from a point inside it.
			const vector3d target = centre + vector3d(inside(rng), inside(rng), inside(rng)) * size;
			const vector3d start = i % 4 == 0 ? target : centre + RandomUnit(rng) * size * 1.5;
			const vector3d dir = i % 4 == 0 ? RandomUnit(rng) : (target - start).Normalized();
			// The ray is rounded to float before the double precision test sees it, so both sides
			// work on the same ray and the tolerance isn't spent on input rounding.
			const OracleHit expected = NearestHit(s.mesh, vector3d(vector3f(start)), vector3d(vector3f(dir)), 1e30);

			const TriangleHit hit = Trace(*tree, vector3f(start), vector3f(dir));
			// This loop uses the tree's own intersection routine, so the walk of the hierarchy
			// must agree with it exactly. Passing the same hit along keeps the nearest triangle,
			// which is named by the position of its first index, 3 * t.
			TriangleHit brute;
			brute.dist = FLT_MAX;
			const vector3f startf(start), dirf(dir);
			for (int t = 0; t < s.mesh.NumTris(); ++t)
				tree->RayTriIntersect(1, startf, &dirf, 3 * t, &brute);
			EXPECT_EQ(hit.triIdx, brute.triIdx);
			EXPECT_EQ(hit.dist, brute.dist);

			// The triangle number isn't held against the double precision result: near a shared
			// edge, rounding may give the ray to either neighbour at almost the same distance.
			ASSERT_EQ(hit.triIdx >= 0, expected.tri >= 0) << "ray " << i;
			if (expected.tri < 0) {
				++misses;
				continue;
			}
			++hits;
			EXPECT_NEAR(hit.dist, expected.dist, 1e-4 * (1.0 + expected.dist)) << "ray " << i;
		}
		// These bounds keep the test from passing on rays that nearly all miss or nearly all hit.
		EXPECT_GT(hits, 500);
		EXPECT_GT(misses, 30);
	}
}

TEST(CollisionMeshTree, RecordRoundTrips)
{
	Mesh m = Torus(3.0f, 1.0f, 12, 8);
	auto tree = m.Build();
	auto copy = Reload(*tree);
	EXPECT_EQ(copy->GetNumVertices(), tree->GetNumVertices());
	EXPECT_EQ(copy->GetNumEdges(), tree->GetNumEdges());
	EXPECT_EQ(copy->GetNumTris(), tree->GetNumTris());
	EXPECT_EQ(copy->GetVertices(), tree->GetVertices());
	EXPECT_EQ(copy->GetIndices(), tree->GetIndices());
	EXPECT_EQ(copy->GetTriFlags(), tree->GetTriFlags());
	EXPECT_EQ(copy->GetRadius(), tree->GetRadius());
	EXPECT_EQ(copy->GetAabb().min, tree->GetAabb().min);
	EXPECT_EQ(copy->GetAabb().max, tree->GetAabb().max);
	EXPECT_EQ(copy->GetAabb().radius, tree->GetAabb().radius);
	ASSERT_EQ(copy->GetEdges().size(), tree->GetEdges().size());
	for (size_t k = 0; k < tree->GetEdges().size(); ++k) {
		EXPECT_EQ(std::memcmp(&copy->GetEdges()[k], &tree->GetEdges()[k], sizeof(CollisionMeshTree::Edge)), 0) << k;
		EXPECT_EQ(copy->GetEdgeAabbs()[k].min, tree->GetEdgeAabbs()[k].min);
		EXPECT_EQ(copy->GetEdgeAabbs()[k].max, tree->GetEdgeAabbs()[k].max);
	}
	// The record holds no nodes, as the sizes in RecordLayout show, so the copy has to build its
	// hierarchies anew. Equal node counts and equal ray results are the evidence that they match.
	EXPECT_EQ(copy->GetTriTree()->GetNumNodes(), tree->GetTriTree()->GetNumNodes());
	EXPECT_EQ(copy->GetEdgeTree()->GetNumNodes(), tree->GetEdgeTree()->GetNumNodes());

	std::mt19937 rng(2);
	for (int i = 0; i < 300; ++i) {
		const vector3f start(RandomUnit(rng) * 8.0), dir(RandomUnit(rng));
		const TriangleHit a = Trace(*tree, start, dir), b = Trace(*copy, start, dir);
		EXPECT_EQ(a.triIdx, b.triIdx);
		EXPECT_EQ(a.dist, b.dist);
	}

	std::string once, twice;
	tree->Save(once);
	copy->Save(twice);
	EXPECT_EQ(once, twice);
}

TEST(CollisionMeshTree, RecordLayout)
{
	Mesh m;
	m.vertices = { vector3f(0, 0, 0), vector3f(1, 0, 0), vector3f(0, 1, 0) };
	m.Add(0, 1, 2, 0xA5);
	auto tree = m.Build();
	// Save appends, so text already in the string must survive. The prefix is then cut off so that
	// the record starts at byte 0.
	std::string data = "prefix";
	tree->Save(data);
	ASSERT_EQ(data.substr(0, 6), "prefix");
	data.erase(0, 6);
	// An 80 byte header is followed by 56 bytes per edge box, 28 per edge, 12 per vertex, then 12
	// of indices and 4 of flag for the triangle: 80 + 168 + 84 + 36 + 12 + 4 = 384.
	ASSERT_EQ(data.size(), 80u + 3 * 56 + 3 * 28 + 3 * 12 + 12 + 4);
	Serializer::Reader r(data);
	EXPECT_EQ(r.Int32(), 3u); // vertices
	EXPECT_EQ(r.Int32(), 3u); // edges
	EXPECT_EQ(r.Int32(), 1u); // triangles
	EXPECT_EQ(r.Double(), 1.0); // radius
	EXPECT_EQ(r.Double(), 1.0); // box max first
	EXPECT_EQ(r.Double(), 1.0);
	EXPECT_EQ(r.Double(), 0.0);
	EXPECT_EQ(r.Double(), 0.0); // then min
	r.Skip(16);
	EXPECT_EQ(r.Double(), 1.0); // box radius
	EXPECT_EQ(r.Int32(), 3u); // edges again
	// The first edge box (0,0,0)-(1,0,0), min then max, then eight zero bytes.
	EXPECT_EQ(r.Double(), 0.0);
	r.Skip(16);
	EXPECT_EQ(r.Double(), 1.0);
	r.Skip(16);
	EXPECT_EQ(r.Double(), 0.0);
	r.Skip(2 * 56);
	EXPECT_EQ(r.Int32(), 0u); // the first edge: vertices 0 and 1, length 1, along x, flag
	EXPECT_EQ(r.Int32(), 1u);
	EXPECT_EQ(r.Float(), 1.0f);
	EXPECT_EQ(r.Float(), 1.0f);
	r.Skip(8);
	EXPECT_EQ(r.Int32(), 0xA5u);
	// Passing the other two edges and the three vertices ends right at the triangle's indices.
	r.Skip(2 * 28 + 3 * 12);
	EXPECT_EQ(r.Int32(), 0u);
	EXPECT_EQ(r.Int32(), 1u);
	EXPECT_EQ(r.Int32(), 2u);
	EXPECT_EQ(r.Int32(), 0xA5u);
	EXPECT_TRUE(r.AtEnd());
}

TEST(CollisionMeshTree, TruncatedRecordsAreRefused)
{
	auto tree = Cube(1.0f).Build();
	std::string data;
	tree->Save(data);
	// The cuts run from no bytes at all to one byte short, so a break inside a field and one
	// between sections must raise the same exception.
	for (size_t cut = 0; cut < data.size(); ++cut) {
		Serializer::Reader r(data.data(), data.data() + cut);
		EXPECT_THROW(CollisionMeshTree t(r), std::out_of_range) << "cut at " << cut;
	}
}

TEST(CollisionMeshTree, MalformedRecordsAreRefused)
{
	auto tree = Cube(1.0f).Build();
	std::string good;
	tree->Save(good);
	const uint32_t edges = tree->GetNumEdges();

	struct Case {
		const char *name;
		std::function<void(std::string &)> spoil;
		bool truncated; // refused as a truncated stream rather than as malformed
	};
	// A cube has 8 vertices and 18 edges, 12 sides and 6 face diagonals. The edges therefore start
	// at 80 + 56 * 18 = 1088 and the indices at 1088 + 28 * 18 + 12 * 8 = 1688.
	const size_t edgesAt = EDGE_BOXES_AT + 56 * edges;
	const size_t indicesAt = edgesAt + 28 * edges + 12 * tree->GetNumVertices();
	// Index 8 is the first one past the cube's vertices, and 0xFFFFFFFF is -1 as a signed index.
	// The two huge edge counts agree with each other, so that record must fail because the data
	// runs out; a std::bad_alloc would fail the test.
	const Case cases[] = {
		{ "second edge count smaller", [&](std::string &d) { PutU32(d, NUM_EDGES_AGAIN_AT, edges - 1); }, false },
		{ "second edge count larger", [&](std::string &d) { PutU32(d, NUM_EDGES_AGAIN_AT, edges + 1); }, false },
		{ "first edge count larger", [&](std::string &d) { PutU32(d, NUM_EDGES_AT, edges + 1); }, false },
		{ "both edge counts huge", [&](std::string &d) { PutU32(d, NUM_EDGES_AT, 0x7FFFFFFF), PutU32(d, NUM_EDGES_AGAIN_AT, 0x7FFFFFFF); }, true },
		{ "huge vertex count", [&](std::string &d) { PutU32(d, 0, 0xFFFFFFFF); }, true },
		{ "triangle index past the vertices", [&](std::string &d) { PutU32(d, indicesAt + 4, 8); }, false },
		{ "edge vertex past the vertices", [&](std::string &d) { PutU32(d, edgesAt + 4, 1000); }, false },
		{ "negative edge vertex", [&](std::string &d) { PutU32(d, edgesAt, 0xFFFFFFFF); }, false },
	};
	for (const Case &k : cases) {
		std::string data = good;
		k.spoil(data);
		Serializer::Reader r(data);
		// std::out_of_range derives from std::logic_error, not std::runtime_error, so neither
		// branch accepts the other's exception.
		if (k.truncated)
			EXPECT_THROW(CollisionMeshTree t(r), std::out_of_range) << k.name;
		else
			EXPECT_THROW(CollisionMeshTree t(r), std::runtime_error) << k.name;
	}
}

TEST(CollisionMeshTree, EmptyTreeAnswersEveryRayWithNoHit)
{
	auto tree = Mesh {}.Build();
	EXPECT_EQ(tree->GetNumTris(), 0u);
	EXPECT_EQ(tree->GetRadius(), 0.0);
	EXPECT_TRUE(tree->GetTriTree()->IsEmpty());
	EXPECT_TRUE(tree->GetEdgeTree()->IsEmpty());
	auto copy = Reload(*tree);
	std::mt19937 rng(9);
	for (int i = 0; i < 50; ++i) {
		const vector3f start(RandomUnit(rng)), dir(RandomUnit(rng));
		EXPECT_EQ(Trace(*tree, start, dir).triIdx, -1);
		EXPECT_EQ(Trace(*copy, start, dir).triIdx, -1);
	}
}

TEST(CollisionMeshTree, RefusesIndicesPastItsVertices)
{
	Mesh m;
	m.vertices = { vector3f(0, 0, 0), vector3f(1, 0, 0), vector3f(0, 1, 0) };
	m.Add(0, 1, 3);
	EXPECT_THROW(m.Build(), std::invalid_argument);
	// The indices are now valid, which leaves one triangle with no flag as the reason to refuse.
	m.flags.clear();
	m.indices = { 0, 1, 2 };
	EXPECT_THROW(CollisionMeshTree(3, 1, m.vertices, m.indices, m.flags), std::invalid_argument);
}
