#pragma once
// The side, bottom, top and near planes of a projection, for culling bounding spheres.
// The far plane is a copy of the near one: nothing is rejected for being too far away.

#include "core/matrix4x4.h"
#include "core/vector3.h"

namespace Graphics {

	template <typename T>
	class FrustumT {
	public:
		struct Plane {
			T a = 0, b = 0, c = 0, d = 0; // (a, b, c) of unit length
			T DistanceTo(const vector3<T> &p) const { return a * p.x + b * p.y + c * p.z + d; }
		};

		FrustumT() = default;
		explicit FrustumT(const matrix4x4<T> &m) { InitFromMatrix(m); }

		void InitFromMatrix(const matrix4x4d &m);
		void InitFromMatrix(const matrix4x4f &m);

		// False as soon as the sphere lies wholly behind one plane (strictly).
		bool TestPoint(const vector3d &p, double radius) const;

		const Plane &GetPlane(int i) const { return m_planes[i]; }

	private:
		Plane m_planes[6];
	};

	struct SphereD {
		vector3d centre;
		double radius = 0.0;
	};

	// True when some of the tested sphere can be seen from the viewer past the occluding sphere:
	// it reaches in front of the occluder's horizon plane, or out of the cone of the occluder's
	// shadow. A viewer inside the occluder sees everything.
	bool SphereHorizonTest(const SphereD &occluder, const vector3d &viewer, const SphereD &tested);

	using Frustum = FrustumT<double>;
	using Frustumf = FrustumT<float>;

	extern template class FrustumT<double>;
	extern template class FrustumT<float>;

} // namespace Graphics
