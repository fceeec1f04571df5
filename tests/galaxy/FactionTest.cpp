// A faction's map colour grows more opaque with population and stays a byte however many live
// there.

#include "support/GalaxyTestEnv.h"
#include "galaxy/Faction.h"

#include <gtest/gtest.h>

TEST(Faction, AdjustedColourFollowsPopulation)
{
	GalaxyTest::EnsureEnv();
	Faction f;
	f.colour = Color(10, 200, 30, 128);
	struct Case {
		fixed population;
		bool inRange;
		Color expected;
	} cases[] = {
		{ fixed(), true, Color(204, 204, 204, 0x66) },
		{ fixed(), false, Color(204, 204, 204, 255) },
		{ fixed(5, 4), true, Color(10, 200, 30, 220) }, // ln 1 = 0: (e / 5.8366 + 0.4) × 255
		{ fixed(5, 4), false, Color(10, 200, 30, 255) },
		{ fixed::FromInt(10), true, Color(10, 200, 30, 255) }, // 311 without the limit
		{ fixed::FromInt(100000), true, Color(10, 200, 30, 255) },
		{ fixed::FromRaw(1), true, Color(10, 200, 30, 0) }, // a handful of people: transparent
	};
	for (const Case &c : cases) {
		const Color got = f.AdjustedColour(c.population, c.inRange);
		EXPECT_EQ(got, c.expected) << c.population.ToDouble() << " " << c.inRange << " got " << int(got.r) << ","
								   << int(got.g) << "," << int(got.b) << "," << int(got.a);
	}
	EXPECT_EQ(f.AdjustedColour(fixed(1, 2), true).a, 180); // ln 0.4 lowers it
}
