#pragma once
// Random points, drawn from the process-wide generator (Random::Process(), main thread only).

#include "core/vector3.h"

namespace MathUtil {

	// Uniform direction at a radius drawn uniformly from [minRadius, maxRadius) (three draws).
	vector3d RandomPointOnSphere(double minRadius, double maxRadius);

	// Uniform over the area of the ring between the radii, in the xy plane (two draws).
	vector3d RandomPointInCircle(double minRadius, double maxRadius);

} // namespace MathUtil
