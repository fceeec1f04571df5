#pragma once
// The eight corners of the cube whose faces, pushed out onto the unit sphere, make a gas giant:
// the same corners place the six patches and the texels of the six cube-texture faces.

#include "core/vector3.h"

inline constexpr double kCubeCornerComponent = 0.5773502691896258; // 1 / sqrt(3)

// p1 .. p8 at indices 0 .. 7.
inline constexpr vector3d kCubeCorners[8] = {
	vector3d(kCubeCornerComponent, kCubeCornerComponent, kCubeCornerComponent),
	vector3d(-kCubeCornerComponent, kCubeCornerComponent, kCubeCornerComponent),
	vector3d(-kCubeCornerComponent, -kCubeCornerComponent, kCubeCornerComponent),
	vector3d(kCubeCornerComponent, -kCubeCornerComponent, kCubeCornerComponent),
	vector3d(kCubeCornerComponent, kCubeCornerComponent, -kCubeCornerComponent),
	vector3d(-kCubeCornerComponent, kCubeCornerComponent, -kCubeCornerComponent),
	vector3d(-kCubeCornerComponent, -kCubeCornerComponent, -kCubeCornerComponent),
	vector3d(kCubeCornerComponent, -kCubeCornerComponent, -kCubeCornerComponent),
};
