#pragma once
// 3-D simplex gradient noise: smooth, deterministic, in about [-1, 1]; periodic with period 256
// along the lattice diagonal (adding 256 to x, y and z alike gives the same value). 0 for NaN,
// infinite or huge (2^52 and beyond) coordinates.

#include "core/vector3.h"

double SimplexNoise(double x, double y, double z);
inline double SimplexNoise(const vector3d &p) { return SimplexNoise(p.x, p.y, p.z); }
