/*
 * Tests the noise functions from which terrain heights are built, from single profiles up to whole
 * octave sums. Expected values are rebuilt from SimplexNoise with the weights and frequencies
 * written out, or come from the edges of the piecewise profiles. Where a function is a loop over a
 * pass, the test runs the pass itself with the same scales and compares the results bit for bit.
 * Points for craters and volcanoes are searched for, since their bands cover a narrow range of
 * noise values.
 */
#include "terrain/TerrainNoise.h"

#include "core/SimplexNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace TerrainNoise;
using namespace TerrainNoiseDetail;

namespace {
	// The lacunarity defaults to 2, the frequency doubling that the canyon test rebuilds by hand.
	FractalDef Def(double amplitude, double frequency, int octaves, double lacunarity = 2.0)
	{
		FractalDef d;
		d.amplitude = amplitude;
		d.frequency = frequency;
		d.lacunarity = lacunarity;
		d.octaves = octaves;
		return d;
	}

	// A point on the unit sphere whose noise magnitude at the given frequency lies in (lo, hi].
	bool FindNoise(double frequency, double lo, double hi, vector3d &found)
	{
		// A fixed walk over the sphere, the same on each run: t sets the angle from the y axis and
		// i × 0.73 the turn around it. If nothing fits, the point stays untouched and the result
		// is false, so callers assert on it.
		for (int i = 0; i < 200000; ++i) {
			const double t = i * 0.0137;
			const vector3d p = vector3d(std::sin(t) * std::cos(i * 0.73), std::cos(t), std::sin(t) * std::sin(i * 0.73));
			const double n = std::fabs(SimplexNoise(p * frequency));
			if (n > lo && n <= hi) {
				found = p;
				return true;
			}
		}
		return false;
	}
} // namespace

TEST(TerrainNoise, NoOctavesGiveTheNeutralValues)
{
	// With no octaves the noise sum is 0, and each function shows what it makes of that: (0 + 1) ×
	// 0.5 = 0.5 for the plain form, (1 - 0)² = 1 for the ridged one. The canyon masks see 1 or
	// 0.5, both outside their notches, and so return the amplitude 0.375 unchanged.
	const FractalDef none = Def(0.375, 3.0, 0);
	const vector3d p(0.6, 0.0, 0.8);
	struct Case {
		const char *name;
		std::function<double()> f;
		double expect;
	};
	const Case cases[] = {
		{ "OctaveNoise", [&] { return OctaveNoise(none, 0.5, p); }, 0.5 },
		{ "RidgedOctaveNoise", [&] { return RidgedOctaveNoise(none, 0.5, p); }, 1.0 },
		{ "RootOctaveNoise", [&] { return RootOctaveNoise(none, 0.5, p); }, 0.0 },
		{ "BillowOctaveNoise", [&] { return BillowOctaveNoise(none, 0.5, p); }, 0.0 },
		{ "TurbulenceOctaveNoise", [&] { return TurbulenceOctaveNoise(none, 0.5, p); }, 0.0 },
		{ "RidgedCanyon054", [&] { return RidgedCanyon054(none, p); }, 0.375 },
		{ "RidgedCanyon056", [&] { return RidgedCanyon056(none, p); }, 0.375 },
		{ "RidgedCanyon0585", [&] { return RidgedCanyon0585(none, p); }, 0.375 },
		{ "PlainCanyon054", [&] { return PlainCanyon054(none, p); }, 0.375 },
		{ "PlainCanyon056", [&] { return PlainCanyon056(none, p); }, 0.375 },
		{ "PlainCanyon0585", [&] { return PlainCanyon0585(none, p); }, 0.375 },
		{ "RiverMask 0", [&] { return RiverMask(none, p, 0); }, 0.375 },
		{ "RiverMask 1: 0.5 lies in its floor", [&] { return RiverMask(none, p, 1); }, 0.0 },
		{ "CraterRings", [&] { return CraterRings(none, p); }, 0.0 },
		{ "CraterPits", [&] { return CraterPits(none, p); }, 0.0 },
		{ "Volcanoes", [&] { return Volcanoes(none, p); }, 0.0 },
		{ "BroadVolcanoes", [&] { return BroadVolcanoes(none, p); }, 0.0 },
	};
	for (const Case &c : cases)
		EXPECT_EQ(c.f(), c.expect) << c.name;
	// Three-octave ridges ignore the octave count.
	EXPECT_NE(ThreeOctaveRidge(none, 0.5, p), 1.0);
}

TEST(TerrainNoise, OctaveSumsWeightTheFirstOctaveByTheRoughness)
{
	const vector3d p(0.267, -0.534, 0.802);
	const double f = 1.7, r = 0.6, l = 2.5;
	// Octave frequencies are 1.7, 4.25 and 10.625, with weights 0.6, 0.36 and 0.216: the first
	// octave already carries one factor of the roughness.
	const double n0 = SimplexNoise(p * f), n1 = SimplexNoise(p * (f * l)), n2 = SimplexNoise(p * (f * l * l));
	const double s = n0 * r + n1 * (r * r) + n2 * (r * r * r);
	// The turbulence form takes magnitudes before adding, the others after it. The two differ as
	// soon as the octaves disagree in sign.
	const double a = std::fabs(n0) * r + std::fabs(n1) * (r * r) + std::fabs(n2) * (r * r * r);
	const FractalDef d = Def(1.0, f, 3, l);
	EXPECT_DOUBLE_EQ(OctaveNoise(d, r, p), (s + 1.0) * 0.5);
	EXPECT_DOUBLE_EQ(RidgedOctaveNoise(d, r, p), (1.0 - std::fabs(s)) * (1.0 - std::fabs(s)));
	EXPECT_DOUBLE_EQ(RootOctaveNoise(d, r, p), std::sqrt(10.0 * std::fabs(s)));
	EXPECT_DOUBLE_EQ(BillowOctaveNoise(d, r, p), 2.0 * std::fabs(s));
	EXPECT_DOUBLE_EQ(TurbulenceOctaveNoise(d, r, p), a);
	// Nine octaves are asked for, but the expected sum has three.
	EXPECT_DOUBLE_EQ(ThreeOctaveRidge(Def(1.0, f, 9, l), r, p), 1.0 - std::fabs(s));
	// With a sum of 0 the checks above would compare neutral values and prove little.
	EXPECT_NE(s, 0.0);

	// The explicit form samples its first octave at the point itself.
	const double e = SimplexNoise(p) * r + SimplexNoise(p * l) * (r * r);
	EXPECT_DOUBLE_EQ(OctaveNoise(2, r, l, p), (e + 1.0) * 0.5);
	EXPECT_DOUBLE_EQ(RidgedOctaveNoise(2, r, l, p), (1.0 - std::fabs(e)) * (1.0 - std::fabs(e)));
	EXPECT_DOUBLE_EQ(TurbulenceOctaveNoise(1, r, l, p), std::fabs(SimplexNoise(p)) * r);
}

TEST(TerrainNoise, BandsAndNotchesAtTheirEdges)
{
	// For the slopes, where differences such as 0.7125 - 0.715 are not exact in binary. Floors and
	// untouched values carry a tolerance of 0 and must match exactly.
	const double rounding = 1e-12;
	struct Case {
		const char *what;
		std::function<double()> f;
		double expect;
		double tolerance;
	};
	// Ring and pit rules add to a running sum, which starts at 0 here so that the result is the
	// contribution alone.
	auto ring = [](double n) { double s = 0.0; CraterRingRule(n, s, 0.8); return s; };
	auto pit = [](double n) { double s = 0.0; CraterPitRule(n, s, 0.8); return s; };
	// The volcano rules get a starting sum because their foot multiplies what is already there:
	// 0.3 at n = 0.75 becomes 0.15.
	auto volcano = [](double n, double sum) { VolcanoRule(n, sum, 0.8); return sum; };
	auto broad = [](double n, double sum) { BroadVolcanoRule(n, sum, 0.8); return sum; };
	// Slopes are probed at their middle, where a linear edge gives 0.5 and a squared one 0.25. The
	// ring rises from 0.9 to 0.93, so 0.915 gives (0.015 / 0.03)² = 0.25. The narrow canyon falls
	// from 1 at 0.71 to 0 at 0.715 and is back at 1 at 0.72; the wide one has a flat floor between
	// its walls.
	const Case cases[] = {
		{ "narrow h 0.715: bottom of the notch", [] { return NarrowCanyonProfile(0.715); }, 0.0, rounding },
		{ "narrow h 0.7125: falling edge", [] { return NarrowCanyonProfile(0.7125); }, 0.5, rounding },
		{ "narrow h 0.7175: rising edge", [] { return NarrowCanyonProfile(0.7175); }, 0.5, rounding },
		{ "narrow h 0.72: top of the rising edge", [] { return NarrowCanyonProfile(0.72); }, 1.0, rounding },
		{ "narrow h 0.71", [] { return NarrowCanyonProfile(0.71); }, 1.0, 0.0 },
		{ "narrow h 0.9", [] { return NarrowCanyonProfile(0.9); }, 1.0, 0.0 },
		{ "wide h 0.715: flat floor", [] { return WideCanyonProfile(0.715); }, 0.0, 0.0 },
		{ "wide h 0.72: still floor", [] { return WideCanyonProfile(0.72); }, 0.0, 0.0 },
		{ "wide h 0.705", [] { return WideCanyonProfile(0.705); }, 0.5, rounding },
		{ "wide h 0.725", [] { return WideCanyonProfile(0.725); }, 0.5, rounding },
		{ "wide h 0.70", [] { return WideCanyonProfile(0.70); }, 1.0, 0.0 },
		{ "wide h 0.731", [] { return WideCanyonProfile(0.731); }, 1.0, 0.0 },
		{ "river 0 h 0.715", [] { return RiverProfile(0.715, 0); }, 0.0, rounding },
		{ "river 0 h 0.6925", [] { return RiverProfile(0.6925, 0); }, 0.5, rounding },
		{ "river 0 h 0.7375", [] { return RiverProfile(0.7375, 0); }, 0.5, rounding },
		{ "river 0 h 0.77", [] { return RiverProfile(0.77, 0); }, 1.0, 0.0 },
		{ "river 0 h 0.67", [] { return RiverProfile(0.67, 0); }, 1.0, 0.0 },
		{ "river 1 h 0.5: floor", [] { return RiverProfile(0.5, 1); }, 0.0, 0.0 },
		{ "river 1 h 0.25", [] { return RiverProfile(0.25, 1); }, 0.5, rounding },
		{ "river 1 h 0.995", [] { return RiverProfile(0.995, 1); }, 1.0, 0.0 },
		{ "crater ring n 0.95: inside", [&] { return ring(0.95); }, 0.0, 0.0 },
		{ "crater ring n 0.94: rim falling from its top", [&] { return ring(0.94); }, 0.0, rounding },
		{ "crater ring n 0.935", [&] { return ring(0.935); }, 0.8 * 0.25, rounding },
		{ "crater ring n 0.93: rising branch at its top", [&] { return ring(0.93); }, 0.8, rounding },
		{ "crater ring n 0.915", [&] { return ring(0.915); }, 0.8 * 0.25, rounding },
		{ "crater ring n 0.9: outside", [&] { return ring(0.9); }, 0.0, 0.0 },
		{ "crater pit n 0.99: floor", [&] { return pit(0.99); }, -0.8, 0.0 },
		{ "crater pit n 0.935: floor", [&] { return pit(0.935); }, -0.8, 0.0 },
		{ "crater pit n 0.915: wall", [&] { return pit(0.915); }, -0.8 * 0.25, rounding },
		{ "crater pit n 0.9: outside", [&] { return pit(0.9); }, 0.0, 0.0 },
		{ "volcano n 0.98: caldera", [&] { return volcano(0.98, 0.3); }, 0.3, 0.0 },
		{ "volcano n 0.973: rim", [&] { return volcano(0.973, 0.3); }, 0.3 + 0.8 * 0.5, rounding },
		{ "volcano n 0.9355: cone", [&] { return volcano(0.9355, 0.3); }, 0.3 + 0.8 * 0.25, rounding },
		{ "volcano n 0.75: foot scales the sum", [&] { return volcano(0.75, 0.3); }, 0.3 * 0.5, rounding },
		{ "volcano n 0.6: beyond", [&] { return volcano(0.6, 0.3); }, 0.3, 0.0 },
		{ "broad n 0.99: flat top", [&] { return broad(0.99, 0.3); }, 0.3, 0.0 },
		{ "broad n 0.972: rim", [&] { return broad(0.972, 0.3); }, 0.3 + 0.8 * 0.5, rounding },
		{ "broad n 0.862: cone", [&] { return broad(0.862, 0.3); }, 0.3 + 0.8 * 0.25, rounding },
		{ "broad n 0.68: foot scales the sum", [&] { return broad(0.68, 0.3); }, 0.3 * 0.5, rounding },
		{ "broad n 0.6: beyond", [&] { return broad(0.6, 0.3); }, 0.3, 0.0 },
	};
	for (const Case &c : cases) {
		if (c.tolerance == 0.0)
			EXPECT_EQ(c.f(), c.expect) << c.what;
		else
			EXPECT_NEAR(c.f(), c.expect, c.tolerance) << c.what;
	}
}

TEST(TerrainNoise, CanyonMasksApplyTheirProfileToTheirSum)
{
	// Octave sums with persistence q at doubling frequencies, shaped and notched, times amplitude.
	const vector3d p(0.48, -0.6, 0.64);
	// Lacunarity stays at 2, matching the doubling of m in the sum below.
	const FractalDef d = Def(0.75, 2.3, 4);
	auto sum = [&](double q, double scale) {
		double s = 0.0, w = q, m = 1.0;
		// Octave i is sampled at scale × 2^i with weight q^(i + 1). For q = 0.54 the weights begin
		// 0.54, 0.2916. The comparisons below are exact, so the order of these multiplications
		// matters.
		for (int i = 0; i < 4; ++i, m *= 2.0, w *= q)
			s += SimplexNoise(p * scale * m) * w;
		return s;
	};
	auto ridged = [](double s) { return (1.0 - std::fabs(s)) * (1.0 - std::fabs(s)); };
	auto plain = [](double s) { return (s + 1.0) * 0.5; };
	// The names carry the persistence, 0.54, 0.56 or 0.585. The 0.54 masks use the narrow profile
	// and the other two the wide one, with the amplitude applied after the notch.
	EXPECT_EQ(RidgedCanyon054(d, p), NarrowCanyonProfile(ridged(sum(0.54, 2.3))) * 0.75);
	EXPECT_EQ(RidgedCanyon056(d, p), WideCanyonProfile(ridged(sum(0.56, 2.3))) * 0.75);
	EXPECT_EQ(RidgedCanyon0585(d, p), WideCanyonProfile(ridged(sum(0.585, 2.3))) * 0.75);
	EXPECT_EQ(PlainCanyon054(d, p), NarrowCanyonProfile(plain(sum(0.54, 2.3))) * 0.75);
	EXPECT_EQ(PlainCanyon056(d, p), WideCanyonProfile(plain(sum(0.56, 2.3))) * 0.75);
	EXPECT_EQ(PlainCanyon0585(d, p), WideCanyonProfile(plain(sum(0.585, 2.3))) * 0.75);
	// Rivers start at half the frequency, 1.15 here.
	EXPECT_EQ(RiverMask(d, p, 0), RiverProfile(plain(sum(0.585, 2.3 * 0.5)), 0) * 0.75);
	EXPECT_EQ(RiverMask(d, p, 1), RiverProfile(plain(sum(0.585, 2.3 * 0.5)), 1) * 0.75);
}

TEST(TerrainNoise, CratersAndVolcanoesOverRealNoise)
{
	// Volcanoes at a point whose noise lies on the cone: every octave sees the same noise, with
	// weights 1, 0.4, 0.16.
	vector3d p;
	// Asserted, since the point would otherwise be unset and the rest meaningless.
	ASSERT_TRUE(FindNoise(1.5, 0.9, 0.971, p));
	const double n = std::fabs(SimplexNoise(p * 1.5));
	// Position on the cone, from 0 at 0.9 to 1 at 0.971. The height follows its square, so halfway
	// up, at 0.9355, a quarter is reached.
	const double b = (n - 0.9) / 0.071;
	// The weights add up to 1.56, so with the factor 3 and the amplitude 0.5 the result is 2.34 ×
	// b².
	EXPECT_NEAR(Volcanoes(Def(0.5, 1.5, 3), p), 3.0 * 0.5 * (1.0 + 0.4 + 0.16) * b * b, 1e-12);

	// Below the cone nothing has been added for the foot to scale.
	vector3d q;
	ASSERT_TRUE(FindNoise(1.5, 0.0, 0.9, q));
	EXPECT_EQ(Volcanoes(Def(0.5, 1.5, 3), q), 0.0);

	// One octave of the full functions is one pass at the scaled point.
	vector3d r;
	// This band suits all four passes: the ring's rising side, the pit's wall and the cones of
	// both volcanoes.
	ASSERT_TRUE(FindNoise(2.0, 0.9, 0.93, r));
	double acc = 0.0;
	CraterRingPass(r * 2.0, acc, 0.4);
	EXPECT_GT(acc, 0.0);
	EXPECT_EQ(CraterRings(Def(0.4, 2.0, 1), r), acc);
	// Passes add to what they are given, so the sum is cleared before each kind.
	acc = 0.0;
	CraterPitPass(r * 2.0, acc, 0.4);
	EXPECT_LT(acc, 0.0);
	EXPECT_EQ(CraterPits(Def(0.4, 2.0, 1), r), acc);
	acc = 0.0;
	VolcanoPass(r * 2.0, acc, 0.4);
	// The factor, 3 here and 4 for the broad kind, is applied once to the finished sum, not inside
	// the pass.
	EXPECT_EQ(Volcanoes(Def(0.4, 2.0, 1), r), 3.0 * acc);
	acc = 0.0;
	BroadVolcanoPass(r * 2.0, acc, 0.4);
	EXPECT_GT(acc, 0.0);
	EXPECT_EQ(BroadVolcanoes(Def(0.4, 2.0, 1), r), 4.0 * acc);

	// Rings and pits halve the amplitude and double the frequency per octave.
	double rings = 0.0, pits = 0.0;
	// Scales run 2, 4, 8, 16, 32 and amplitudes 0.4, 0.2, 0.1, 0.05, 0.025. ldexp gives exact
	// powers of two, which is why the totals can be compared without a tolerance. Both sums run on
	// through the octaves.
	for (int i = 0; i < 5; ++i) {
		const double scale = 2.0 * std::ldexp(1.0, i);
		CraterRingPass(r * scale, rings, 0.4 * std::ldexp(1.0, -i));
		CraterPitPass(r * scale, pits, 0.4 * std::ldexp(1.0, -i));
	}
	EXPECT_EQ(CraterRings(Def(0.4, 2.0, 5), r), rings);
	EXPECT_EQ(CraterPits(Def(0.4, 2.0, 5), r), pits);
}

TEST(TerrainNoise, BlendColorClampsItsFactor)
{
	const vector3d a(0.2, 0.4, 1.0), b(1.0, 0.0, 0.6);
	struct Case {
		double t;
		vector3d expect;
	};
	// Factors outside 0 to 1 have to return an end colour instead of extrapolating. At 0.25 the
	// mix is 0.4, 0.3, 0.9.
	const Case cases[] = {
		{ -2.0, a },
		{ 0.0, a },
		{ 7.0, b },
		{ 1.0, b },
		{ 0.25, vector3d(0.2 * 0.75 + 1.0 * 0.25, 0.4 * 0.75, 1.0 * 0.75 + 0.6 * 0.25) },
	};
	for (const Case &c : cases) {
		const vector3d r = BlendColor(a, b, c.t);
		EXPECT_DOUBLE_EQ(r.x, c.expect.x) << c.t;
		EXPECT_DOUBLE_EQ(r.y, c.expect.y) << c.t;
		EXPECT_DOUBLE_EQ(r.z, c.expect.z) << c.t;
	}
}
