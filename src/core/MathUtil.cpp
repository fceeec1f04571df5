/*
 * Turns uniform draws from the shared generator into evenly spread points, advancing its state for
 * later callers.
 */
#include "core/MathUtil.h"

#include "core/Random.h"

#include <cmath>
#include <numbers>

namespace MathUtil {

	vector3d RandomPointOnSphere(double minRadius, double maxRadius)
	{
		Random &rng = Random::Process();
		// The draw order (radius, height, angle) is part of what seeded content looks like.
		const double r = minRadius + rng.Double() * (maxRadius - minRadius);
		// Equal height bands of a sphere have equal area.
		const double z = 2.0 * rng.Double_closed() - 1.0;
		const double a = rng.Double() * 2.0 * std::numbers::pi;
		const double ring = std::sqrt(1.0 - z * z);
		return vector3d(std::cos(a) * ring * r, std::sin(a) * ring * r, z * r);
	}

	vector3d RandomPointInCircle(double minRadius, double maxRadius)
	{
		Random &rng = Random::Process();
		const double min2 = minRadius * minRadius;
		// Drawing the squared radius evens out the area: radii 0 and 2 with a draw of 0.25 give
		// sqrt(0.25 * 4) = 1.
		const double r = std::sqrt(rng.Double() * (maxRadius * maxRadius - min2) + min2);
		const double a = rng.Double() * 2.0 * std::numbers::pi;
		return vector3d(std::cos(a) * r, std::sin(a) * r, 0.0);
	}

} // namespace MathUtil
