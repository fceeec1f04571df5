/*
 * Culls spheres in two independent ways. A frustum is filled once from a matrix, which gives
 * planes facing inwards, and TestPoint then measures a sphere against them in the space the matrix
 * transforms from. SphereHorizonTest needs no frustum and decides whether one sphere hides another
 * from a viewer.
 */
#include "graphics/Frustum.h"

#include <algorithm>
#include <cmath>

namespace Graphics {

	namespace {
		// Rows of a column-major matrix: row r is m[r], m[r + 4], m[r + 8], m[r + 12].
		template <typename P, typename M>
		void PlanesFromMatrix(P *planes, const M &m)
		{
			auto row = [&m](int r, int i) { return double(m[r + 4 * i]); };
			double p[6][4];
			for (int i = 0; i < 4; ++i) {
				// Each plane is one clip condition written as "not negative": -w <= x becomes row
				// 3 plus row 0.
				p[0][i] = row(3, i) + row(0, i);
				p[1][i] = row(3, i) - row(0, i);
				p[2][i] = row(3, i) - row(1, i);
				p[3][i] = row(3, i) + row(1, i);
				p[4][i] = row(3, i) + row(2, i);
				p[5][i] = row(3, i) + row(2, i); // no far plane
			}
			for (int k = 0; k < 6; ++k) {
				// Unit normals make the plane equation yield a true distance, which TestPoint
				// needs to compare it with a radius.
				const double inv = 1.0 / std::sqrt(p[k][0] * p[k][0] + p[k][1] * p[k][1] + p[k][2] * p[k][2]);
				planes[k].a = decltype(planes[k].a)(p[k][0] * inv);
				planes[k].b = decltype(planes[k].b)(p[k][1] * inv);
				planes[k].c = decltype(planes[k].c)(p[k][2] * inv);
				planes[k].d = decltype(planes[k].d)(p[k][3] * inv);
			}
		}
	} // namespace

	template <typename T>
	void FrustumT<T>::InitFromMatrix(const matrix4x4d &m)
	{
		PlanesFromMatrix(m_planes, m);
	}

	template <typename T>
	void FrustumT<T>::InitFromMatrix(const matrix4x4f &m)
	{
		PlanesFromMatrix(m_planes, m);
	}

	template <typename T>
	bool FrustumT<T>::TestPoint(const vector3d &p, double radius) const
	{
		// A sphere of radius 2 whose centre is 1 behind a plane gives 1 and passes. One outside
		// near a corner may pass too, as no single plane rejects it.
		for (const Plane &pl : m_planes) {
			if (double(pl.a) * p.x + double(pl.b) * p.y + double(pl.c) * p.z + double(pl.d) + radius < 0.0)
				return false;
		}
		return true;
	}

	bool SphereHorizonTest(const SphereD &occluder, const vector3d &viewer, const SphereD &tested)
	{
		const vector3d toViewer = viewer - occluder.centre;
		const double distance = toViewer.Length();
		// Also keeps the division below from a zero distance and the asin argument below 1.
		if (distance <= occluder.radius)
			return true;
		const vector3d axis = toViewer / distance;
		// The horizon circle lies in the plane at r² / D from the occluder's centre.
		const double horizon = occluder.radius * occluder.radius / distance;
		// With an occluder of radius 3 seen from distance 5, the horizon plane lies at 9 / 5 =
		// 1.8.
		if ((tested.centre - occluder.centre).Dot(axis) + tested.radius > horizon)
			return true;
		const vector3d toTested = tested.centre - viewer;
		const double testedDistance = toTested.Length();
		if (testedDistance <= tested.radius)
			return true;
		const double coneHalfAngle = std::asin(occluder.radius / distance);
		// Rounding can push the cosine slightly past 1, where acos would return NaN.
		const double angle = std::acos(std::clamp(toTested.Dot(-axis) / testedDistance, -1.0, 1.0));
		const double angularRadius = std::asin(std::min(1.0, tested.radius / testedDistance));
		// In that example the cone's half angle is about 36.9 degrees, so a sphere centred 30
		// degrees off the axis with an angular radius of 10 still shows.
		return angle + angularRadius > coneHalfAngle;
	}

	template class FrustumT<double>;
	template class FrustumT<float>;

} // namespace Graphics
