#pragma once
// Box of a model's collision data with a bounding radius around the model origin kept beside it.

#include "core/vector3.h"

#include <algorithm>
#include <cfloat>

struct Aabb {
	vector3d min;
	vector3d max;
	double radius = 0.0;

	// The box nothing has grown yet: min above max on every axis, radius 0.1, so the first point
	// grown in sets both corners.
	static Aabb Inverted()
	{
		Aabb box;
		box.min = vector3d(DBL_MAX, DBL_MAX, DBL_MAX);
		box.max = vector3d(-DBL_MAX, -DBL_MAX, -DBL_MAX);
		box.radius = 0.1;
		return box;
	}

	// True while no point has been grown in on some axis.
	bool IsEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }

	// Grows the box (not the radius) by a point.
	void Update(const vector3d &p)
	{
		min.x = std::min(min.x, p.x), min.y = std::min(min.y, p.y), min.z = std::min(min.z, p.z);
		max.x = std::max(max.x, p.x), max.y = std::max(max.y, p.y), max.z = std::max(max.z, p.z);
	}
};
