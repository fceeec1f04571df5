/*
 * Checks random points on a spherical shell and in a flat ring, first draw by draw, then by their
 * distribution. Both tests seed the shared process generator to start from a known state. The
 * first replays the draws on a twin with the same seed, so the twin's calls must keep the order
 * used inside the tested functions.
 */
#include "core/MathUtil.h"
#include "core/Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

TEST(MathUtil, RandomPointsDrawFromTheProcessGeneratorInOrder)
{
	Random::Process().Seed(31);
	Random twin(31);

	const vector3d p = MathUtil::RandomPointOnSphere(10.0, 20.0);
	const double radius = 10.0 + twin.Double() * 10.0;
	const double z = 2.0 * twin.Double_closed() - 1.0;
	const double angle = twin.Double() * 2.0 * std::numbers::pi;
	EXPECT_NEAR(p.Length(), radius, 1e-9);
	EXPECT_NEAR(p.z, z * radius, 1e-9);
	EXPECT_NEAR(std::atan2(p.y, p.x), std::remainder(angle, 2.0 * std::numbers::pi), 1e-9);

	const vector3d q = MathUtil::RandomPointInCircle(1.0, 3.0);
	// The draw is uniform in squared radius, from 1 to 9 (8 = 3² - 1²), which spreads points
	// evenly over the area.
	const double r = std::sqrt(twin.Double() * 8.0 + 1.0);
	const double a = twin.Double() * 2.0 * std::numbers::pi;
	EXPECT_NEAR(q.x, std::cos(a) * r, 1e-12);
	EXPECT_NEAR(q.y, std::sin(a) * r, 1e-12);
	EXPECT_EQ(q.z, 0.0);

	// Equal next outputs show that neither generator drew more often than the other.
	EXPECT_EQ(Random::Process().Int32(), twin.Int32());
}

TEST(MathUtil, RandomPointsAreUniform)
{
	Random::Process().Seed(8);
	const int n = 20000;
	double sumZ = 0, sumZ2 = 0;
	int innerHalf = 0;
	// Half of the ring's area lies inside sqrt((min² + max²) / 2).
	const double split = std::sqrt((1.0 + 9.0) / 2.0);
	for (int i = 0; i < n; ++i) {
		const vector3d p = MathUtil::RandomPointOnSphere(1.0, 1.0);
		ASSERT_NEAR(p.Length(), 1.0, 1e-12);
		sumZ += p.z;
		sumZ2 += p.z * p.z;

		const double r = MathUtil::RandomPointInCircle(1.0, 3.0).Length();
		ASSERT_GE(r, 1.0);
		ASSERT_LE(r, 3.0);
		innerHalf += r < split;
	}
	EXPECT_NEAR(sumZ / n, 0.0, 0.02);
	// For z uniform on [-1, 1] the mean of z² is 1/3; points bunched at the poles would raise it.
	EXPECT_NEAR(sumZ2 / n, 1.0 / 3.0, 0.02);
	EXPECT_NEAR(double(innerHalf) / n, 0.5, 0.02);
}
