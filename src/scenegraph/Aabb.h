#pragma once
// An axis-aligned box in double precision with a bounding radius around the origin kept beside
// it. A new box is empty: min above max on every axis, so the first point grown in sets both.

#include "core/vector3.h"

#include <cfloat>

struct Aabb {
	vector3d min = vector3d(DBL_MAX, DBL_MAX, DBL_MAX);
	vector3d max = vector3d(-DBL_MAX, -DBL_MAX, -DBL_MAX);
	double radius = 0.1;

	void Update(const vector3d &p)
	{
		if (p.x < min.x) min.x = p.x;
		if (p.y < min.y) min.y = p.y;
		if (p.z < min.z) min.z = p.z;
		if (p.x > max.x) max.x = p.x;
		if (p.y > max.y) max.y = p.y;
		if (p.z > max.z) max.z = p.z;
	}
};
