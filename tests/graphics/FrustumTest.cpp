#include "graphics/Frustum.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Graphics;

namespace {
	// A right-handed perspective projection looking down -z, near 1, far 100, 90 degrees.
	matrix4x4d Perspective()
	{
		const double n = 1.0, f = 100.0;
		matrix4x4d m;
		m[0] = 1.0;
		m[5] = 1.0;
		m[10] = -(f + n) / (f - n);
		m[11] = -1.0;
		m[14] = -2.0 * f * n / (f - n);
		return m;
	}
} // namespace

TEST(Frustum, PointsInsideOutsideAndOnPlanes)
{
	const Frustum fr(Perspective());
	struct Case {
		vector3d p;
		double radius;
		bool visible;
	};
	const Case cases[] = {
		{ { 0, 0, -10 }, 0, true },
		{ { 0, 0, -1e6 }, 0, true }, // far beyond the far distance: there is no far plane
		{ { 20, 0, -10 }, 0, false }, // right of the right plane
		{ { 20, 0, -10 }, 8, true }, // ... unless its sphere reaches in
		{ { 0, -20, -10 }, 0, false },
		{ { 0, 0, 5 }, 0, false }, // behind the camera
		{ { 10, 0, -10 }, 0, true }, // exactly on the right plane: not rejected
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y << "," << c.p.z << " r=" << c.radius);
		EXPECT_EQ(fr.TestPoint(c.p, c.radius), c.visible);
	}
	for (int i = 0; i < 6; ++i) {
		const auto &pl = fr.GetPlane(i);
		EXPECT_NEAR(std::sqrt(pl.a * pl.a + pl.b * pl.b + pl.c * pl.c), 1.0, 1e-12);
	}
}

TEST(Frustum, FloatFormMatchesTheDoubleOne)
{
	const Frustum d(Perspective());
	Frustumf f;
	f.InitFromMatrix(matrix4x4f(Perspective()));
	for (int i = 0; i < 6; ++i) {
		EXPECT_NEAR(f.GetPlane(i).a, d.GetPlane(i).a, 1e-6);
		EXPECT_NEAR(f.GetPlane(i).d, d.GetPlane(i).d, 1e-6);
	}
	EXPECT_FALSE(f.TestPoint(vector3d(20, 0, -10), 0));
}
