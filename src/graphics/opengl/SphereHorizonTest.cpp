#include "graphics/opengl/SphereHorizonTest.h"

namespace Graphics {

	bool SphereHorizonTest(const SpherePos &occluder, const vector3d &eye, const SpherePos &sphere)
	{
		const vector3d toA = occluder.centre - eye;
		const vector3d toB = sphere.centre - eye;
		const double dA = toA.Length();
		const double dB = toB.Length();
		const vector3d uA = toA / dA;
		const vector3d uB = toB / dB;
		const double cosAB = uA.Dot(uB);
		const double sA = occluder.radius / dA;
		const double sB = sphere.radius / dB;
		if (cosAB <= sA * sB) return true;
		if (1.0 - cosAB * cosAB > sA * sA + sB * sB - 2.0 * cosAB * sA * sB) return true;

		// The two overlap on the sky: B may be seen unless it lies wholly behind A's horizon plane.
		// A sphere that straddles the plane is partly in front of it, so it counts as visible.
		const double g = occluder.radius * occluder.radius / dA;
		const vector3d n = uA.Normalized();
		const vector3d planePoint = occluder.centre - n * g;
		return (planePoint - sphere.centre).Dot(n) > -sphere.radius;
	}

} // namespace Graphics
