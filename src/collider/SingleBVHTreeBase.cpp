/*
 * Builds the hierarchy into one flat node array and walks it for box overlaps, rays and a quality
 * figure. Build normalises the object centroids, then hands the root to the virtual BuildNode,
 * which can pass its split rule to BuildNodeWith. Nodes refer to each other by index, and the
 * recorded maximum depth sizes the query stacks.
 */
#include "collider/SingleBVHTreeBase.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {
	// Traversal stacks live on the call stack unless a tree is unusually deep.
	constexpr uint32_t kInlineStack = 128;

	class NodeStack {
	public:
		// Pushes are not checked against the room, so the caller must pass the most entries its
		// walk can hold at once.
		explicit NodeStack(uint32_t room)
		{
			if (room > kInlineStack) {
				m_heap.resize(room);
				m_data = m_heap.data();
			}
		}
		void Push(uint32_t n) { m_data[m_size++] = n; }
		uint32_t &Top() { return m_data[m_size - 1]; }
		void Pop() { --m_size; }
		bool Empty() const { return m_size == 0; }

	private:
		uint32_t m_inline[kInlineStack];
		std::vector<uint32_t> m_heap;
		uint32_t *m_data = m_inline;
		uint32_t m_size = 0;
	};

	AABBd NodeBox(const BVHNode &n)
	{
		return { vector3d(n.min[0], n.min[1], n.min[2]), vector3d(n.max[0], n.max[1], n.max[2]) };
	}

	void SetBox(BVHNode &node, const AABBd &box)
	{
		node.min[0] = box.min.x, node.min[1] = box.min.y, node.min[2] = box.min.z;
		node.max[0] = box.max.x, node.max[1] = box.max.y, node.max[2] = box.max.z;
	}
} // namespace

SingleBVHTreeBase::SingleBVHTreeBase()
{
	Clear();
}

SingleBVHTreeBase::~SingleBVHTreeBase() = default;

void SingleBVHTreeBase::Clear()
{
	m_nodes.clear();
	m_maxDepth = 1;
	BVHNode root {};
	SetBox(root, AABBd::Inverted());
	root.object = BVHNode::EMPTY;
	root.level = 0;
	m_nodes.push_back(root);
}

void SingleBVHTreeBase::Build(const AABBd &bounds, const AABBd *objects, uint32_t n)
{
	if (n == 0) {
		// With no entries no split would ever reach a leaf.
		Clear();
		return;
	}
	m_nodes.clear();
	// Reserved up front so that adding nodes during the build does not reallocate: 3 objects need
	// 5 nodes and get room for 7. The array is already empty here, so swapping in larger storage
	// copies no nodes.
	const size_t room = 2 * size_t(n) + 1;
	if (m_nodes.capacity() < room) {
		std::vector<BVHNode> storage;
		storage.reserve(room);
		m_nodes.swap(storage);
	}

	m_centre = (bounds.min + bounds.max) * 0.5;
	// The mean of the three reciprocal half extents, one factor for all axes: half extents 1, 2
	// and 4 give (1 + 0.5 + 0.25) / 3, about 0.58.
	m_scale = ((1.0 / (bounds.max.x - m_centre.x) + 1.0 / (bounds.max.y - m_centre.y)) +
				  1.0 / (bounds.max.z - m_centre.z)) /
		3.0;

	std::vector<BVHBuildEntry> entries(n);
	for (uint32_t i = 0; i < n; ++i) {
		const AABBd &o = objects[i];
		// The centre is subtracted in double before narrowing to float, so precision is not lost
		// to the distance from the origin.
		entries[i].centroid[0] = float((o.max.x * 0.5 + o.min.x * 0.5 - m_centre.x) * m_scale);
		entries[i].centroid[1] = float((o.max.y * 0.5 + o.min.y * 0.5 - m_centre.y) * m_scale);
		entries[i].centroid[2] = float((o.max.z * 0.5 + o.min.z * 0.5 - m_centre.z) * m_scale);
		entries[i].index = i;
	}
	m_nodes.push_back(BVHNode {});
	BuildNode(0, entries.data(), n, objects, 0);
}

void SingleBVHTreeBase::BuildNodeWith(SplitFn split, uint32_t nodeIndex, BVHBuildEntry *entries, uint32_t count,
	const AABBd *objects, uint32_t depth)
{
	struct Pending {
		uint32_t node;
		BVHBuildEntry *entries;
		uint32_t count;
		uint32_t depth;
	};
	// Second children still to be built. Their entry ranges do not overlap the current one, so
	// reordering entries in one subtree leaves the others intact.
	std::vector<Pending> pending;
	Pending cur { nodeIndex, entries, count, depth };
	for (;;) {
		const uint32_t level = cur.depth + 1;
		m_maxDepth = std::max(m_maxDepth, level);

		AABBd box = AABBd::Inverted();
		for (uint32_t i = 0; i < cur.count; ++i)
			box.Update(objects[cur.entries[i].index]);
		{
			BVHNode &node = m_nodes[cur.node];
			SetBox(node, box);
			node.object = 0;
			node.level = level;
			node.kids[0] = node.kids[1] = 0;
		}

		if (cur.count == 1) {
			m_nodes[cur.node].object = cur.entries[0].index;
			if (pending.empty())
				return;
			cur = pending.back();
			pending.pop_back();
			continue;
		}

		uint32_t k = split(*this, m_nodes[cur.node], cur.entries, cur.count, objects);
		// A split that puts everything on one side would never shrink the node. Halving the count
		// gives both children at least one entry: 5 entries become 2 and 3.
		if (k == 0 || k >= cur.count)
			k = cur.count / 2;

		// Siblings are allocated together, before either subtree. With 3 objects split 1 and 2,
		// the root's children are nodes 1 and 2, and node 2's children are 3 and 4.
		const uint32_t first = uint32_t(m_nodes.size());
		m_nodes.push_back(BVHNode {});
		const uint32_t second = uint32_t(m_nodes.size());
		m_nodes.push_back(BVHNode {});
		m_nodes[cur.node].kids[0] = first;
		m_nodes[cur.node].kids[1] = second;

		// The first child's whole subtree is built before the second child, as a recursion on the
		// first child would.
		pending.push_back({ second, cur.entries + k, cur.count - k, cur.depth + 1 });
		cur = { first, cur.entries, k, cur.depth + 1 };
	}
}

uint32_t SingleBVHTreeBase::Partition(BVHBuildEntry *entries, uint32_t count, int axis, float position)
{
	// Entries before i are below the position, and those from j on are not. After a swap i stays
	// put, because the entry brought in is untested. With position 3, centroids 1, 5, 2 become 1,
	// 2, 5 and the result is 2.
	uint32_t i = 0, j = count;
	while (i < j) {
		if (entries[i].centroid[axis] < position)
			++i;
		else {
			std::swap(entries[i], entries[j - 1]);
			--j;
		}
	}
	return i;
}

void SingleBVHTreeBase::QueryOverlaps(uint32_t id, const AABBd &box, std::vector<uint64_t> &out,
	uint32_t startNode) const
{
	if (startNode >= m_nodes.size())
		return;
	NodeStack stack(m_maxDepth + 1);
	stack.Push(startNode);
	while (!stack.Empty()) {
		const BVHNode &node = m_nodes[stack.Top()];
		const bool enter = node.max[0] > box.min.x && box.max.x > node.min[0] && node.max[1] > box.min.y &&
			box.max.y > node.min[1] && node.max[2] > box.min.z && box.max.z > node.min[2];
		if (!enter) {
			stack.Pop();
		} else if (node.IsLeaf()) {
			// The id fills the low half and the object index the high half: id 3 and object 7 give
			// 0x0000000700000003.
			out.push_back(uint64_t(id) | (uint64_t(node.object) << 32));
			stack.Pop();
		} else {
			// The second child takes its parent's place and the first goes on top, so the first is
			// visited next and each level leaves at most one sibling waiting.
			stack.Top() = node.kids[1];
			stack.Push(node.kids[0]);
		}
	}
}

double SingleBVHTreeBase::QueryRay(const vector3d &start, const vector3d &invDir, std::vector<int32_t> &out,
	uint32_t startNode, double maxDist) const
{
	ForEachLeafOnRay(start, invDir, startNode, maxDist, [&out](int32_t object) { out.push_back(object); });
	return maxDist;
}

double SingleBVHTreeBase::CalculateSAH() const
{
	const BVHNode *nodes = GetNodes();
	const double rootArea = NodeBox(nodes[0]).Area();
	// An empty tree or a flat root has no area to compare with.
	if (!(rootArea > 0.0) || !std::isfinite(rootArea))
		return 0.0;
	double sum = 0.0;
	std::vector<uint32_t> stack { 0 };
	while (!stack.empty()) {
		const BVHNode &n = nodes[stack.back()];
		stack.pop_back();
		if (n.IsLeaf()) {
			sum += NodeBox(n).Area();
		} else {
			sum += NodeBox(n).Area() * 1.2;
			stack.push_back(n.kids[1]);
			stack.push_back(n.kids[0]);
		}
	}
	// Subtracting 1 makes a lone leaf score 0. A root of area 10 over leaves of 4 and 6 gives (12
	// + 4 + 6) / 10 - 1 = 1.2.
	return sum / rootArea - 1.0;
}
