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

	using Frustum = FrustumT<double>;
	using Frustumf = FrustumT<float>;

	extern template class FrustumT<double>;
	extern template class FrustumT<float>;

} // namespace Graphics
