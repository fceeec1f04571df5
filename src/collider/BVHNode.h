#pragma once
// Node of a bounding-volume hierarchy and the small record a build partitions.

#include <cstdint>

struct BVHNode {
	double min[3];
	double max[3];
	// Index of the first and second child; a first child of 0 marks a leaf (node 0 is the root and
	// never a child).
	uint32_t kids[2];
	// In a leaf the index of its single object; 0 in inner nodes; EMPTY in the root of an empty tree.
	uint32_t object;
	// Depth of the node, the root of a built tree being 1 (0 in the root of an empty tree).
	uint32_t level;

	static constexpr uint32_t EMPTY = 0xFFFFFFFFu;

	bool IsLeaf() const { return kids[0] == 0; }
};

struct BVHBuildEntry {
	float centroid[3]; // normalised by the build's centre and scale
	uint32_t index;
};
