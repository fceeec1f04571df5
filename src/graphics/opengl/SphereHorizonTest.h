#pragma once
// Whether a sphere may be seen from an eye past the horizon of an occluding sphere (a planet).

#include "core/vector3.h"

namespace Graphics {

	struct SpherePos {
		vector3d centre;
		double radius = 0.0;
	};

	// False only when sphere lies wholly behind the occluder's horizon as seen from eye.
	bool SphereHorizonTest(const SpherePos &occluder, const vector3d &eye, const SpherePos &sphere);

} // namespace Graphics
