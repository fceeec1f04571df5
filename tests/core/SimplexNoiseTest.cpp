#include "core/SimplexNoise.h"
#include "core/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// Reference values were worked out from the definition (skew, corner order, hashed gradients,
// falloff radius 0.6, scale 32), independently of this code. They pin generated terrain.
TEST(SimplexNoise, ReferenceValues)
{
	struct Case {
		double x, y, z;
		double expected;
	};
	const Case cases[] = {
		{ 0.5, 0.25, -0.75, 0.4277562499999997 },
		{ 0.1, 0.2, 0.3, 0.6358903679999998 },
		{ 100.125, -37.5, 12.0625, 0.44898601036314056 },
		{ -7.3, 2.2, -0.4, -0.11760334130041142 },
		{ 3.75, 3.75, 3.75, -0.9265007812499998 },
		{ 255.5, 0.25, -128.0, 0.6264872813785936 },
		// On lattice points every corner's offset is orthogonal to its gradient or out of reach.
		{ 0.0, 0.0, 0.0, 0.0 },
		{ -3.0, -2.0, -1.0, 0.0 },
	};
	for (const Case &c : cases)
		EXPECT_NEAR(SimplexNoise(c.x, c.y, c.z), c.expected, 1e-12) << c.x << "," << c.y << "," << c.z;
}

TEST(SimplexNoise, RepeatsAlongTheLatticeDiagonalAndStaysInRange)
{
	Random r(2024);
	double largest = 0.0;
	for (int i = 0; i < 20000; ++i) {
		const double x = r.Double(-300.0, 300.0), y = r.Double(-300.0, 300.0), z = r.Double(-300.0, 300.0);
		const double n = SimplexNoise(x, y, z);
		ASSERT_LE(std::fabs(n), 1.0) << x << "," << y << "," << z;
		largest = std::max(largest, std::fabs(n));
		EXPECT_EQ(SimplexNoise(x, y, z), n);
		// Shifting by 256 changes the low bits of the coordinates, hence the tolerance.
		EXPECT_NEAR(SimplexNoise(x + 256.0, y + 256.0, z + 256.0), n, 1e-9);
		EXPECT_NEAR(SimplexNoise(x - 512.0, y - 512.0, z - 512.0), n, 1e-9);
	}
	// The scale of 32 makes the output use most of its range.
	EXPECT_GT(largest, 0.8);
}

TEST(SimplexNoise, FarAndInvalidCoordinates)
{
	// Far beyond the 32-bit cell range the lattice still repeats: 3e9 is 256 × 11718750.
	EXPECT_NEAR(SimplexNoise(3e9 + 0.5, 3e9 + 0.25, 3e9 - 0.75), SimplexNoise(0.5, 0.25, -0.75), 1e-5);
	for (double bad : { std::nan(""), HUGE_VAL, -1e300, 1e17 }) {
		EXPECT_EQ(SimplexNoise(bad, 0.5, 0.5), 0.0) << bad;
		EXPECT_EQ(SimplexNoise(vector3d(0.5, 0.5, bad)), 0.0) << bad;
	}
}
