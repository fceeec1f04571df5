#include "collider/BinnedAreaBVHTree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {
	// Area times count of one side of a split; an empty side costs nothing.
	double SideCost(const AABBd &box, uint32_t count)
	{
		return count ? box.Area() * double(count) : 0.0;
	}
} // namespace

void BinnedAreaBVHTree::BuildNode(uint32_t nodeIndex, BVHBuildEntry *entries, uint32_t count, const AABBd *objects,
	uint32_t depth)
{
	BuildNodeWith(&FindBestSplit, nodeIndex, entries, count, objects, depth);
}

uint32_t BinnedAreaBVHTree::FindBestSplit(const SingleBVHTreeBase &tree, const BVHNode &node, BVHBuildEntry *entries,
	uint32_t count, const AABBd *objects)
{
	const AxisSplit x = EvaluateAxis(tree, entries, count, node, objects, 0);
	const AxisSplit y = EvaluateAxis(tree, entries, count, node, objects, 1);
	const AxisSplit z = EvaluateAxis(tree, entries, count, node, objects, 2);
	const float m = std::min(x.cost, FLT_MAX);
	int axis;
	float position;
	if (std::min(y.cost, m) > z.cost)
		axis = 2, position = z.position;
	else if (y.cost < m)
		axis = 1, position = y.position;
	else
		axis = 0, position = x.cost < FLT_MAX ? x.position : 0.0f;
	return Partition(entries, count, axis, position);
}

BinnedAreaBVHTree::AxisSplit BinnedAreaBVHTree::EvaluateAxis(const SingleBVHTreeBase &tree,
	const BVHBuildEntry *entries, uint32_t count, const BVHNode &node, const AABBd *objects, int axis)
{
	struct Bin {
		AABBd box;
		uint32_t count;
	};
	// Bin boxes start empty: an empty bin adds nothing to the boxes of a split, so the costs
	// compare the boxes of the objects alone wherever they lie.
	Bin bins[kNumBins];
	for (Bin &b : bins)
		b = { AABBd::Inverted(), 0 };

	const vector3d &centre = tree.GetCentre();
	const double scale = tree.GetScale();
	const double c = axis == 0 ? centre.x : (axis == 1 ? centre.y : centre.z);
	const float lo = float((node.min[axis] - c) * scale);
	const float hi = float((node.max[axis] - c) * scale);
	const float e = lo;
	const float extent = hi - lo;
	const float binsPerUnit = float(kNumBins) / extent;

	for (uint32_t i = 0; i < count; ++i) {
		const float v = binsPerUnit * (entries[i].centroid[axis] - e);
		uint32_t b;
		// Truncated, a bin number above 10 is the last bin, as are NaN and the infinities.
		if (v >= 0.0f && v < float(kNumBins - 1))
			b = uint32_t(v);
		else if (v < 0.0f && std::isfinite(v))
			b = 0; // rounding can put a centroid a hair below the node box
		else
			b = kNumBins - 1;
		bins[b].count += 1;
		bins[b].box.Update(objects[entries[i].index]);
	}

	float leftCost[kNumBins - 1];
	AABBd running = AABBd::Inverted();
	uint32_t runningCount = 0;
	for (int b = 0; b < kNumBins - 1; ++b) {
		if (bins[b].count)
			running.Update(bins[b].box);
		runningCount += bins[b].count;
		leftCost[b] = float(SideCost(running, runningCount));
	}

	AxisSplit best { 0.0f, FLT_MAX };
	running = AABBd::Inverted();
	runningCount = 0;
	for (int b = kNumBins - 1; b >= 1; --b) {
		if (bins[b].count)
			running.Update(bins[b].box);
		runningCount += bins[b].count;
		const float cost = float(double(leftCost[b - 1]) + SideCost(running, runningCount));
		if (cost < best.cost) {
			best.cost = cost;
			best.position = float(b) * (extent / float(kNumBins)) + e;
		}
	}
	return best;
}
