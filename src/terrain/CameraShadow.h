#pragma once
// What the planet spheres read of the game's camera: the record of one eclipse shadow. The
// camera of the game views finds its shadows (strongest first) and hands them to the spheres;
// the world's camera interface knows this record as CameraShadow.

#include "core/vector3.h"

// One body occulting the light that falls on the shadowed body; all in units of the shadowed
// body's radius.
struct CameraShadow {
	vector3d centre; // the occulting body relative to the shadowed one
	float occulterRadius = 0.0f;
	float lightRadius = 0.0f;
};
