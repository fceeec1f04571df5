#pragma once
// Hierarchy split at the middle of each node box's longest axis: cheap to build, so it suits
// object sets rebuilt every collision pass.

#include "collider/SingleBVHTreeBase.h"

class SingleBVHTree : public SingleBVHTreeBase {
public:
	SingleBVHTree() = default;
	~SingleBVHTree() override = default;

protected:
	void BuildNode(uint32_t nodeIndex, BVHBuildEntry *entries, uint32_t count, const AABBd *objects,
		uint32_t depth) override;

private:
	static uint32_t SplitAtMidpoint(const SingleBVHTreeBase &tree, const BVHNode &node, BVHBuildEntry *entries,
		uint32_t count, const AABBd *objects);
};
