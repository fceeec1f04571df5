#pragma once
// Hierarchy split by a binned surface-area heuristic over 12 bins on each axis: slower to build
// than the midpoint split but cheaper to query, so it suits meshes built once.

#include "collider/SingleBVHTreeBase.h"

class BinnedAreaBVHTree : public SingleBVHTreeBase {
public:
	static constexpr int kNumBins = 12;

	BinnedAreaBVHTree() = default;
	~BinnedAreaBVHTree() override = default;

protected:
	void BuildNode(uint32_t nodeIndex, BVHBuildEntry *entries, uint32_t count, const AABBd *objects,
		uint32_t depth) override;

private:
	struct AxisSplit {
		float position;
		float cost;
	};
	static uint32_t FindBestSplit(const SingleBVHTreeBase &tree, const BVHNode &node, BVHBuildEntry *entries,
		uint32_t count, const AABBd *objects);
	static AxisSplit EvaluateAxis(const SingleBVHTreeBase &tree, const BVHBuildEntry *entries, uint32_t count,
		const BVHNode &node, const AABBd *objects, int axis);
};
