#pragma once
// Axis-aligned box of two double corners: the form of object boxes and build bounds of the
// bounding-volume hierarchies.

#include "core/vector3.h"

#include <algorithm>
#include <cfloat>

struct AABBd {
	vector3d min;
	vector3d max;

	// The inverted box that any union starts from: it contains nothing.
	static AABBd Inverted()
	{
		return { vector3d(DBL_MAX, DBL_MAX, DBL_MAX), vector3d(-DBL_MAX, -DBL_MAX, -DBL_MAX) };
	}

	void Update(const vector3d &p)
	{
		min.x = std::min(min.x, p.x), min.y = std::min(min.y, p.y), min.z = std::min(min.z, p.z);
		max.x = std::max(max.x, p.x), max.y = std::max(max.y, p.y), max.z = std::max(max.z, p.z);
	}
	void Update(const AABBd &b)
	{
		min.x = std::min(min.x, b.min.x), min.y = std::min(min.y, b.min.y), min.z = std::min(min.z, b.min.z);
		max.x = std::max(max.x, b.max.x), max.y = std::max(max.y, b.max.y), max.z = std::max(max.z, b.max.z);
	}
	// Surface area 2(dx dy + dx dz + dy dz).
	double Area() const
	{
		const vector3d d = max - min;
		return 2.0 * (d.x * d.y + d.x * d.z + d.y * d.z);
	}
	// Strict overlap: boxes that only touch do not overlap.
	bool Overlaps(const AABBd &o) const
	{
		return max.x > o.min.x && o.max.x > min.x && max.y > o.min.y && o.max.y > min.y &&
			max.z > o.min.z && o.max.z > min.z;
	}
};
