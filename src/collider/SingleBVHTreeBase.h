#pragma once
// Bounding-volume hierarchy over axis-aligned object boxes. A tree knows nothing of its objects:
// it is built from an array of boxes and answers queries with indices into that array. Every
// leaf holds exactly one object, so a tree over n objects has 2n - 1 nodes. The kinds differ only
// in how a node's objects are split between its two children (BuildNode).
//
// Not locked: one thread builds and queries a tree at a time.

#include "collider/AABBd.h"
#include "collider/BVHNode.h"
#include "core/vector3.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class SingleBVHTreeBase {
public:
	SingleBVHTreeBase();
	virtual ~SingleBVHTreeBase();
	SingleBVHTreeBase(const SingleBVHTreeBase &) = delete;
	SingleBVHTreeBase &operator=(const SingleBVHTreeBase &) = delete;

	// Leaves a single empty root whose inverted box no query enters; resets the maximum depth to 1.
	void Clear();
	// Rebuilds the tree over n object boxes (read during the build only); n = 0 gives the empty
	// tree of Clear. Object indices of later queries refer to this array.
	void Build(const AABBd &bounds, const AABBd *objects, uint32_t n);

	// Appends (id | object << 32) for every leaf whose box strictly overlaps the box.
	void QueryOverlaps(uint32_t id, const AABBd &box, std::vector<uint64_t> &out, uint32_t startNode = 0) const;
	// Appends the object index of every leaf whose box the ray start + t dir, t < maxDist, meets.
	// invDir is (1/dx, 1/dy, 1/dz). Returns maxDist unchanged: the caller tests the objects.
	double QueryRay(const vector3d &start, const vector3d &invDir, std::vector<int32_t> &out, uint32_t startNode,
		double maxDist) const;
	// The same walk calling visit(object index) for each such leaf in the order QueryRay lists
	// them, for callers that test each object at once instead of collecting a list.
	template <typename Visit>
	void ForEachLeafOnRay(const vector3d &start, const vector3d &invDir, uint32_t startNode, double maxDist,
		Visit &&visit) const;

	// Quality of the built tree: the area of every node, inner nodes weighted 1.2 and leaves 1.0,
	// summed and divided by the root's area, less 1. 0 for a single leaf or an empty tree.
	double CalculateSAH() const;

	const BVHNode *GetNodes() const { return m_nodes.data(); }
	size_t GetNumNodes() const { return m_nodes.size(); }
	uint32_t GetMaxDepth() const { return m_maxDepth; }
	// True while the tree holds no object (after Clear or a build over nothing).
	bool IsEmpty() const { return m_nodes.size() == 1 && m_nodes[0].object == BVHNode::EMPTY; }
	// Centre and scale of the last build, which normalise centroids and split positions.
	const vector3d &GetCentre() const { return m_centre; }
	double GetScale() const { return m_scale; }

protected:
	// Fills the node at nodeIndex from its count entries at the given depth and builds the
	// subtree below it.
	virtual void BuildNode(uint32_t nodeIndex, BVHBuildEntry *entries, uint32_t count, const AABBd *objects,
		uint32_t depth) = 0;

	// Chooses the split of a node: partitions the entries and returns the size of the left part.
	using SplitFn = uint32_t (*)(const SingleBVHTreeBase &tree, const BVHNode &node, BVHBuildEntry *entries,
		uint32_t count, const AABBd *objects);
	// The frame both kinds share; the subtree is built with an explicit stack, first child first,
	// so a lopsided split can not run out of call stack.
	void BuildNodeWith(SplitFn split, uint32_t nodeIndex, BVHBuildEntry *entries, uint32_t count,
		const AABBd *objects, uint32_t depth);
	// Moves the entries whose centroid on the axis is strictly below the position to the front;
	// returns how many there are.
	static uint32_t Partition(BVHBuildEntry *entries, uint32_t count, int axis, float position);

private:
	// Room for the walks' stacks without an allocation; deeper trees take a vector.
	static constexpr uint32_t kInlineRayStack = 64;

	std::vector<BVHNode> m_nodes;
	uint32_t m_maxDepth = 1;
	vector3d m_centre;
	double m_scale = 1.0;
};

template <typename Visit>
void SingleBVHTreeBase::ForEachLeafOnRay(const vector3d &start, const vector3d &invDir, uint32_t startNode,
	double maxDist, Visit &&visit) const
{
	// The empty root's inverted box turns into a valid slab interval under the ray test, so it is
	// refused here rather than reported as an object.
	if (startNode >= m_nodes.size() || m_nodes[startNode].object == BVHNode::EMPTY)
		return;
	uint32_t inlineStack[kInlineRayStack];
	std::vector<uint32_t> heapStack;
	uint32_t *stack = inlineStack;
	if (m_maxDepth + 1 > kInlineRayStack) {
		heapStack.resize(m_maxDepth + 1);
		stack = heapStack.data();
	}
	const BVHNode *nodes = m_nodes.data();
	// Copies the visitor cannot change, so they stay in registers across its calls.
	const double sx = start.x, sy = start.y, sz = start.z, ix = invDir.x, iy = invDir.y, iz = invDir.z;
	const auto enters = [&](const BVHNode &node) {
		const double tx0 = (node.min[0] - sx) * ix, tx1 = (node.max[0] - sx) * ix;
		const double ty0 = (node.min[1] - sy) * iy, ty1 = (node.max[1] - sy) * iy;
		const double tz0 = (node.min[2] - sz) * iz, tz1 = (node.max[2] - sz) * iz;
		const double tmin = std::max(std::max(std::min(tx0, tx1), std::min(ty0, ty1)), std::min(tz0, tz1));
		const double tmax = std::min(std::min(std::max(tx0, tx1), std::max(ty0, ty1)), std::max(tz0, tz1));
		return (maxDist > tmin) & (tmax >= 0.0) & (tmin <= tmax);
	};
	// Each node is tested before it goes on the stack, and both children of a node are pushed
	// (the second first) without a branch on the outcomes, which are as good as random: the
	// order in which leaves are met is that of a walk that tests each node as it takes it off.
	uint32_t size = 0;
	stack[size] = startNode;
	size += uint32_t(enters(nodes[startNode]));
	while (size > 0) {
		const BVHNode &node = nodes[stack[--size]];
		if (node.IsLeaf()) {
			visit(int32_t(node.object));
			continue;
		}
		const uint32_t first = node.kids[0], second = node.kids[1];
		const bool enterFirst = enters(nodes[first]), enterSecond = enters(nodes[second]);
		stack[size] = second;
		size += uint32_t(enterSecond);
		stack[size] = first;
		size += uint32_t(enterFirst);
	}
}
