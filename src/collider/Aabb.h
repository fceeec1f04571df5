#pragma once
// Box of a model's collision data with a bounding radius around the model origin kept beside it.

#include "core/vector3.h"

#include <algorithm>

struct Aabb {
	vector3d min;
	vector3d max;
	double radius = 0.0;

	// Grows the box (not the radius) by a point.
	void Update(const vector3d &p)
	{
		min.x = std::min(min.x, p.x), min.y = std::min(min.y, p.y), min.z = std::min(min.z, p.z);
		max.x = std::max(max.x, p.x), max.y = std::max(max.y, p.y), max.z = std::max(max.z, p.z);
	}
};
