#pragma once
// One contact or ray hit, in frame coordinates. Collision passes hand it to a callback; ray casts
// fill one that the caller cleared and tests userData1 afterwards.

#include "core/vector3.h"

#include <cstdint>

struct CollisionContact {
	vector3d pos; // contact or hit point
	vector3d normal; // unit surface normal (zero for a ray hit on the planet sphere)
	double depth = 0.0; // penetration depth
	double distance = 0.0; // along the ray or edge to the hit
	double timestep = 0.0; // 0 in contacts made here; ray casts leave it as the caller set it
	int32_t triIdx = -1; // triangle hit in its tree; -1 or 0 where no triangle is involved
	uint32_t geomFlag = 0; // triangle flag(s) of the hit
	void *userData1 = nullptr; // owner of the first object
	void *userData2 = nullptr; // owner of the second object or of the planet; null for ray hits
};

// Receives one contact; the record lives only for the duration of the call.
using CollisionCallback = void (*)(CollisionContact *);
