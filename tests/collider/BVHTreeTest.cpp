/*
 * Builds bounding volume trees over sets of boxes and checks their shape and their answers. Most
 * tests run the same checks on both builders through the common base class, while a few look at
 * the split rule or the cost of one builder. A tree is built from overall bounds and an array of
 * boxes, and its leaves name boxes by their index in that array. Box and ray queries are compared
 * with a plain loop over the boxes, using helpers that turn the raw query output into sets of
 * indices. Random input comes from generators with fixed seeds.
 */
#include "collider/BinnedAreaBVHTree.h"
#include "collider/SingleBVHTree.h"

#include "CollisionTestMeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {
	using MakeTree = std::function<std::unique_ptr<SingleBVHTreeBase>()>;

	// Pairs a builder with the name shown in failure traces; make gives a new, unbuilt tree on
	// each call, so no state carries over between cases.
	struct Kind {
		const char *name;
		MakeTree make;
	};
	const Kind KINDS[] = {
		{ "midpoint", [] { return std::unique_ptr<SingleBVHTreeBase>(new SingleBVHTree); } },
		{ "surface area", [] { return std::unique_ptr<SingleBVHTreeBase>(new BinnedAreaBVHTree); } },
	};

	AABBd Box(double x0, double y0, double z0, double x1, double y1, double z1)
	{
		return { vector3d(x0, y0, z0), vector3d(x1, y1, z1) };
	}

	AABBd Bounds(const std::vector<AABBd> &boxes)
	{
		// Starting inside out lets the first Update set both corners. Starting from a zero box
		// would pull the origin into the bounds.
		AABBd b = AABBd::Inverted();
		for (const AABBd &o : boxes)
			b.Update(o);
		return b;
	}

	// With flatZ each box lies in the plane z = 0 with no thickness, which gives the whole set a
	// zero extent along z.
	std::vector<AABBd> RandomBoxes(std::mt19937 &rng, int n, bool flatZ = false)
	{
		std::uniform_real_distribution<double> pos(-50.0, 50.0), size(0.01, 6.0);
		std::vector<AABBd> boxes;
		for (int i = 0; i < n; ++i) {
			const vector3d lo(pos(rng), pos(rng), flatZ ? 0.0 : pos(rng));
			boxes.push_back({ lo, lo + vector3d(size(rng), size(rng), flatZ ? 0.0 : size(rng)) });
		}
		return boxes;
	}

	// Objects found in the leaves below a node.
	std::vector<uint32_t> LeafObjects(const SingleBVHTreeBase &tree, uint32_t node)
	{
		std::vector<uint32_t> out, stack { node };
		while (!stack.empty()) {
			const BVHNode &n = tree.GetNodes()[stack.back()];
			stack.pop_back();
			if (n.IsLeaf())
				out.push_back(n.object);
			else
				stack.insert(stack.end(), { n.kids[1], n.kids[0] });
		}
		return out;
	}

	// Slab test written out on its own: does start + t dir, 0 <= t < maxDist, meet the box?
	bool RayMeetsBox(const AABBd &b, const vector3d &s, const vector3d &d, double maxDist)
	{
		// The interval [lo, hi] holds the t values still inside the slabs seen so far; each axis
		// can only narrow it.
		double lo = 0.0, hi = maxDist;
		for (int a = 0; a < 3; ++a) {
			// A ray parallel to this slab would divide by zero. It misses if it starts outside the
			// slab, and otherwise this axis sets no limit.
			if (d[a] == 0.0) {
				if (s[a] < b.min[a] || s[a] > b.max[a])
					return false;
				continue;
			}
			// A negative direction component meets the max side first, so the two distances are
			// put in order before use.
			double t0 = (b.min[a] - s[a]) / d[a], t1 = (b.max[a] - s[a]) / d[a];
			if (t0 > t1)
				std::swap(t0, t1);
			lo = std::max(lo, t0), hi = std::min(hi, t1);
		}
		// Equal lo and hi still count, as a flat box is entered and left at the same t. The entry
		// itself must come before maxDist: from x = -1 along +x to a box starting at x = 0, lo is
		// 1, so maxDist = 1 is a miss.
		return lo <= hi && lo < maxDist;
	}

	std::set<uint32_t> QueryBox(const SingleBVHTreeBase &tree, const AABBd &box)
	{
		std::vector<uint64_t> out;
		// Each result packs two numbers: the id passed in, here 7, in the low 32 bits and the
		// object index in the high 32. Object 3 comes back as (3 << 32) | 7.
		tree.QueryOverlaps(7, box, out, 0);
		std::set<uint32_t> objects;
		for (uint64_t v : out) {
			EXPECT_EQ(uint32_t(v), 7u);
			// Collecting into a set would hide a repeated object, so the insertion itself is
			// checked.
			EXPECT_TRUE(objects.insert(uint32_t(v >> 32)).second) << "reported twice";
		}
		return objects;
	}

	std::set<uint32_t> QueryRay(const SingleBVHTreeBase &tree, const vector3d &s, const vector3d &d, double maxDist)
	{
		std::vector<int32_t> out;
		// The tree takes the reciprocal of the direction; a zero component becomes an infinity,
		// which the tree has to cope with.
		const vector3d inv(1.0 / d.x, 1.0 / d.y, 1.0 / d.z);
		// The call is expected to return the maxDist it was given. Unlike QueryBox, repeated
		// objects are not noticed here, because the set merges them.
		EXPECT_EQ(tree.QueryRay(s, inv, out, 0, maxDist), maxDist);
		return std::set<uint32_t>(out.begin(), out.end());
	}
} // namespace

TEST(BVHTree, OneObjectIsASingleRootLeaf)
{
	for (const Kind &kind : KINDS) {
		SCOPED_TRACE(kind.name);
		auto tree = kind.make();
		const AABBd box = Box(1, 2, 3, 4, 5, 6);
		tree->Build(box, &box, 1);
		ASSERT_EQ(tree->GetNumNodes(), 1u);
		const BVHNode &root = tree->GetNodes()[0];
		EXPECT_TRUE(root.IsLeaf());
		EXPECT_EQ(root.object, 0u);
		EXPECT_EQ(root.level, 1u);
		EXPECT_EQ(root.min[0], 1.0);
		EXPECT_EQ(root.max[2], 6.0);
	}
	BinnedAreaBVHTree sah;
	const AABBd box = Box(0, 0, 0, 1, 2, 3);
	sah.Build(box, &box, 1);
	// With a lone leaf there is no split to pay for, so the cost is exactly zero.
	EXPECT_EQ(sah.CalculateSAH(), 0.0);
}

TEST(BVHTree, EveryObjectInExactlyOneLeafAndNodesEncloseChildren)
{
	std::mt19937 rng(17);
	for (const Kind &kind : KINDS) {
		for (int n : { 2, 3, 17, 500 }) {
			SCOPED_TRACE(testing::Message() << kind.name << " n=" << n);
			const std::vector<AABBd> boxes = RandomBoxes(rng, n);
			auto tree = kind.make();
			tree->Build(Bounds(boxes), boxes.data(), uint32_t(n));
			// A binary tree with one object per leaf has n leaves and n - 1 inner nodes: 17 boxes
			// give 33 nodes.
			ASSERT_EQ(tree->GetNumNodes(), size_t(2 * n - 1));
			std::vector<uint32_t> objects = LeafObjects(*tree, 0);
			std::sort(objects.begin(), objects.end());
			std::vector<uint32_t> expected(n);
			for (int i = 0; i < n; ++i)
				expected[i] = uint32_t(i);
			EXPECT_EQ(objects, expected);

			uint32_t deepest = 0;
			for (size_t i = 0; i < tree->GetNumNodes(); ++i) {
				const BVHNode &node = tree->GetNodes()[i];
				deepest = std::max(deepest, node.level);
				if (node.IsLeaf()) {
					const AABBd &o = boxes[node.object];
					// Leaf bounds must equal the object's box exactly, with no padding; one min
					// and one max component are sampled.
					EXPECT_EQ(node.min[0], o.min.x);
					EXPECT_EQ(node.max[1], o.max.y);
					continue;
				}
				for (uint32_t k : node.kids) {
					const BVHNode &child = tree->GetNodes()[k];
					// The root is node 0, so a child index of 0 would make the tree loop back on
					// itself.
					ASSERT_NE(k, 0u);
					EXPECT_EQ(child.level, node.level + 1);
					for (int a = 0; a < 3; ++a) {
						EXPECT_LE(node.min[a], child.min[a]);
						EXPECT_GE(node.max[a], child.max[a]);
					}
				}
			}
			// Levels count from 1 at the root, and the reported depth must be the largest level
			// stored in a node.
			EXPECT_EQ(tree->GetMaxDepth(), deepest);
		}
	}
}

TEST(BVHTree, QueriesAgreeWithTestingEveryBox)
{
	std::mt19937 rng(5);
	std::uniform_real_distribution<double> pos(-60.0, 60.0), size(0.0, 30.0);
	for (const Kind &kind : KINDS) {
		for (const bool flat : { false, true }) {
			// Flat bounds make the centroid scale infinite; the build must still end and be right.
			SCOPED_TRACE(testing::Message() << kind.name << (flat ? " flat" : ""));
			const std::vector<AABBd> boxes = RandomBoxes(rng, 300, flat);
			auto tree = kind.make();
			tree->Build(Bounds(boxes), boxes.data(), uint32_t(boxes.size()));
			// 300 boxes give 2 * 300 - 1 nodes, also in the flat case.
			EXPECT_EQ(tree->GetNumNodes(), 599u);
			for (int q = 0; q < 200; ++q) {
				const vector3d lo(pos(rng), pos(rng), pos(rng));
				const AABBd query { lo, lo + vector3d(size(rng), size(rng), size(rng)) };
				std::set<uint32_t> expected;
				for (uint32_t i = 0; i < boxes.size(); ++i)
					if (boxes[i].Overlaps(query))
						expected.insert(i);
				EXPECT_EQ(QueryBox(*tree, query), expected);

				const vector3d start(pos(rng), pos(rng), pos(rng));
				vector3d dir(pos(rng), pos(rng), pos(rng));
				dir = dir.Normalized();
				// Every third ray is in effect unlimited; the others end within 60 units, so both
				// the distance limit and the box test get exercised. The direction has unit
				// length, which makes maxDist a true distance.
				const double maxDist = q % 3 == 0 ? 1e30 : size(rng) * 2.0;
				std::set<uint32_t> hit;
				for (uint32_t i = 0; i < boxes.size(); ++i)
					if (RayMeetsBox(boxes[i], start, dir, maxDist))
						hit.insert(i);
				EXPECT_EQ(QueryRay(*tree, start, dir, maxDist), hit);
			}
		}
	}
}

TEST(BVHTree, EmptyTreesReportNothing)
{
	const AABBd everything = Box(-1e300, -1e300, -1e300, 1e300, 1e300, 1e300);
	for (const Kind &kind : KINDS) {
		SCOPED_TRACE(kind.name);
		auto fresh = kind.make();
		auto cleared = kind.make();
		const std::vector<AABBd> boxes = { Box(0, 0, 0, 1, 1, 1), Box(2, 2, 2, 3, 3, 3) };
		cleared->Build(Bounds(boxes), boxes.data(), 2);
		cleared->Clear();
		auto overNothing = kind.make();
		// Valid bounds with a count of zero must leave the tree as empty as one never built.
		overNothing->Build(Bounds(boxes), boxes.data(), 0);
		for (SingleBVHTreeBase *tree : { fresh.get(), cleared.get(), overNothing.get() }) {
			// An empty tree still holds one node, marked EMPTY at level 0, so reading node 0 is
			// valid even then.
			ASSERT_EQ(tree->GetNumNodes(), 1u);
			EXPECT_EQ(tree->GetNodes()[0].object, BVHNode::EMPTY);
			EXPECT_EQ(tree->GetNodes()[0].level, 0u);
			EXPECT_TRUE(QueryBox(*tree, everything).empty());
			// The start lies inside the first box of the cleared tree, so a leaf left behind by
			// Clear would be hit. The directions cover zero and negative components.
			for (const vector3d &dir : { vector3d(1, 0, 0), vector3d(0.6, -0.8, 0), vector3d(-0.48, 0.6, 0.64) })
				EXPECT_TRUE(QueryRay(*tree, vector3d(0.5, 0.5, 0.5), dir, 1e30).empty());
		}
	}
}

TEST(BVHTree, TouchingIsNotOverlapping)
{
	const AABBd unit = Box(0, 0, 0, 1, 1, 1);
	for (const Kind &kind : KINDS) {
		SCOPED_TRACE(kind.name);
		auto tree = kind.make();
		tree->Build(unit, &unit, 1);
		EXPECT_TRUE(QueryBox(*tree, Box(1, 0, 0, 2, 1, 1)).empty());
		// This box covers the unit box in x and y and meets it only in the plane z = 1; touching
		// on one axis is enough to rule out an overlap.
		EXPECT_TRUE(QueryBox(*tree, Box(-1, -1, 1, 2, 2, 2)).empty());
		EXPECT_EQ(QueryBox(*tree, Box(0.999, 0, 0, 2, 1, 1)).size(), 1u);
		// The ray from x = -1 reaches the box at t = 1.
		const vector3d start(-1, 0.5, 0.5), dir(1, 0, 0);
		// The entry distance must be strictly less than maxDist, so a limit of exactly 1 finds
		// nothing and one slightly larger finds the box.
		EXPECT_TRUE(QueryRay(*tree, start, dir, 1.0).empty());
		EXPECT_EQ(QueryRay(*tree, start, dir, 1.000001).size(), 1u);
		// Pointing away from the box, it never reaches it.
		EXPECT_TRUE(QueryRay(*tree, start, vector3d(-1, 0, 0), 1e30).empty());
	}
}

TEST(BVHTree, IdenticalCentroidsAreHalved)
{
	// Five equal boxes can not be told apart by any split: the first child takes 5 / 2 of them.
	const std::vector<AABBd> boxes(5, Box(-1, -2, -3, 1, 2, 3));
	for (const Kind &kind : KINDS) {
		SCOPED_TRACE(kind.name);
		auto tree = kind.make();
		// The bounds given are wider than the boxes but share their centre, so every centroid also
		// sits on the midpoint.
		tree->Build(Box(-4, -4, -4, 4, 4, 4), boxes.data(), 5);
		// Five leaves and four inner nodes; 5 / 2 rounds down to 2, which leaves three for the
		// second child.
		ASSERT_EQ(tree->GetNumNodes(), 9u);
		const BVHNode &root = tree->GetNodes()[0];
		EXPECT_EQ(LeafObjects(*tree, root.kids[0]).size(), 2u);
		EXPECT_EQ(LeafObjects(*tree, root.kids[1]).size(), 3u);
	}
}

TEST(BVHTree, CentroidOnTheMidpointGoesToTheSecondChild)
{
	// Points at x = 0, 1, 2: the node's middle is x = 1, so object 1 joins object 2.
	const std::vector<AABBd> boxes = { Box(0, -0.5, -0.5, 0, 0.5, 0.5), Box(1, -0.5, -0.5, 1, 0.5, 0.5),
		Box(2, -0.5, -0.5, 2, 0.5, 0.5) };
	SingleBVHTree tree;
	// The bounds run from x = 0 to 2, the longest axis, and the boxes have no thickness along x,
	// so their centroids are exactly 0, 1 and 2.
	tree.Build(Bounds(boxes), boxes.data(), 3);
	const BVHNode &root = tree.GetNodes()[0];
	const BVHNode &first = tree.GetNodes()[root.kids[0]];
	ASSERT_TRUE(first.IsLeaf());
	EXPECT_EQ(first.object, 0u);
	std::vector<uint32_t> second = LeafObjects(tree, root.kids[1]);
	std::sort(second.begin(), second.end());
	EXPECT_EQ(second, (std::vector<uint32_t> { 1, 2 }));
}

TEST(BVHTree, SurfaceAreaSplitSeparatesClusters)
{
	// Two rows of boxes far apart along y, each row longer along x than the rows are wide: the
	// area split puts each row under its own child and the tree's cost stays small, wherever the
	// rows lie: bins left empty must not drag the boxes towards the origin.
	for (const vector3d &offset : { vector3d(0.0), vector3d(5000, 1000, -3000), vector3d(-1e6, 0, 0) }) {
		SCOPED_TRACE(testing::Message() << "offset x " << offset.x);
		std::vector<AABBd> boxes;
		for (int row = 0; row < 2; ++row)
			for (int i = 0; i < 8; ++i) {
				// Row 0 holds objects 0 to 7 at y = 0 and row 1 holds 8 to 15 at y = 100, while a
				// row spans only 7.5 along x.
				const vector3d lo = offset + vector3d(i, 100 * row, 0);
				boxes.push_back({ lo, lo + vector3d(0.5) });
			}
		BinnedAreaBVHTree tree;
		tree.Build(Bounds(boxes), boxes.data(), uint32_t(boxes.size()));
		const BVHNode &root = tree.GetNodes()[0];
		std::vector<uint32_t> a = LeafObjects(tree, root.kids[0]), b = LeafObjects(tree, root.kids[1]);
		std::sort(a.begin(), a.end());
		std::sort(b.begin(), b.end());
		const std::vector<uint32_t> low = { 0, 1, 2, 3, 4, 5, 6, 7 }, high = { 8, 9, 10, 11, 12, 13, 14, 15 };
		// Which row becomes the first child does not matter, only that no row is divided at the
		// root.
		EXPECT_TRUE((a == low && b == high) || (a == high && b == low));
		const double sah = tree.CalculateSAH();
		EXPECT_GT(sah, 0.0);
		EXPECT_LT(sah, 1.0);
	}
}

TEST(BVHTree, RebuildKeepsTheDeepestLevelSeen)
{
	std::mt19937 rng(3);
	const std::vector<AABBd> many = RandomBoxes(rng, 200);
	SingleBVHTree tree;
	tree.Build(Bounds(many), many.data(), uint32_t(many.size()));
	const uint32_t deep = tree.GetMaxDepth();
	// This holds for any split rule: eight levels have room for at most 128 leaves, so 200 objects
	// need a ninth.
	EXPECT_GT(deep, 8u);
	tree.Build(many[0], many.data(), 1);
	// The new tree is a single leaf at level 1, yet the depth stays at the earlier maximum; only
	// Clear brings it back to 1.
	EXPECT_EQ(tree.GetMaxDepth(), deep);
	tree.Clear();
	EXPECT_EQ(tree.GetMaxDepth(), 1u);
}

TEST(BVHTree, SurfaceAreaTreeOfARingCostsLessThanTheMidpointTree)
{
	// A ring around the origin, where every candidate box of a split would reach the origin if
	// empty bins counted as a point there: the area heuristic would then see little difference
	// between splits and do no better than halving the longest axis.
	const CollisionTest::Mesh ring = CollisionTest::Torus(3.0f, 1.0f, 40, 20);
	std::vector<AABBd> boxes;
	// Each triangle becomes one box around its three corners, so an object index is a triangle
	// index.
	for (int t = 0; t < ring.NumTris(); ++t) {
		AABBd box = AABBd::Inverted();
		for (int k = 0; k < 3; ++k)
			box.Update(vector3d(ring.vertices[ring.indices[3 * t + k]]));
		boxes.push_back(box);
	}
	SingleBVHTree midpoint;
	BinnedAreaBVHTree area;
	midpoint.Build(Bounds(boxes), boxes.data(), uint32_t(boxes.size()));
	area.Build(Bounds(boxes), boxes.data(), uint32_t(boxes.size()));

	// The factor asks for a cost at least 5 percent lower, so a tree that merely matches halving
	// fails.
	EXPECT_LT(area.CalculateSAH(), 0.95 * midpoint.CalculateSAH());
}
