/*
 * Supplies the midpoint rule to the shared build loop, which computes each node's box and then
 * asks for a split of its entries.
 */
#include "collider/SingleBVHTree.h"

void SingleBVHTree::BuildNode(uint32_t nodeIndex, BVHBuildEntry *entries, uint32_t count, const AABBd *objects,
	uint32_t depth)
{
	BuildNodeWith(&SplitAtMidpoint, nodeIndex, entries, count, objects, depth);
}

uint32_t SingleBVHTree::SplitAtMidpoint(const SingleBVHTreeBase &tree, const BVHNode &node, BVHBuildEntry *entries,
	uint32_t count, const AABBd *objects)
{
	const double ex = node.max[0] - node.min[0];
	const double ey = node.max[1] - node.min[1];
	const double ez = node.max[2] - node.min[2];
	// Ties go to the later axis.
	const int axis = (ex > ey && ex > ez) ? 0 : (ey > ez ? 1 : 2);
	// Centroids are stored relative to the build centre and scaled, so the midpoint must be too: a
	// node from 2 to 6, centre 0 and scale 0.5 splits at 2.
	const vector3d &centre = tree.GetCentre();
	const double c = axis == 0 ? centre.x : (axis == 1 ? centre.y : centre.z);
	const float position = float(((node.max[axis] + node.min[axis]) * 0.5 - c) * tree.GetScale());
	return Partition(entries, count, axis, position);
}
