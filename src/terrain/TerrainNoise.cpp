/*
 * Turns simplex noise into the building blocks of planet heights. Most functions take a definition
 * with frequency, lacunarity, octaves and amplitude, sum octaves at a point and shape the sum, for
 * example into ridges or billows. The canyon and river functions pass a sum through a profile that
 * is 1 outside a valley and falls to 0 in it, then scale it by the amplitude. Craters and
 * volcanoes apply a rule to the absolute noise of each octave and collect the result in a running
 * sum; the pass functions apply one such rule to the caller's own accumulator. No state is kept
 * between calls.
 */
#include "terrain/TerrainNoise.h"

#include "core/SimplexNoise.h"

#include <algorithm>
#include <cmath>

namespace {
	// The reciprocals of the notch widths, with the widths taken in double precision
	// (0.72 − 0.715 and 0.73 − 0.72 are not exactly 0.005 and 0.01).
	constexpr double kNarrowSlope = 199.99999999999983;
	constexpr double kWideSlope = 99.99999999999991;
	// Exact comparison is intended: rounding the slopes to 200 and 100 would change the canyon
	// walls in the last digits.
	static_assert(kNarrowSlope == 1.0 / (0.72 - 0.715));
	static_assert(kWideSlope == 1.0 / (0.73 - 0.72));

	// The first octave already has the weight roughness, not 1, so three octaves at 0.5 weigh 0.5
	// + 0.25 + 0.125 = 0.875. A roughness of 0 or no octaves gives 0. The amplitude of the
	// definition is not applied here.
	double OctaveSum(const FractalDef &def, double roughness, const vector3d &p)
	{
		double f = def.frequency;
		double w = roughness;
		double s = 0.0;
		for (int i = 0; i < def.octaves; ++i) {
			s += SimplexNoise(p * f) * w;
			f *= def.lacunarity;
			w *= roughness;
		}
		return s;
	}

	// Takes the absolute value octave by octave, so with a roughness of 0 or more octaves can't
	// cancel each other. Billow noise instead takes it once, of the finished sum.
	double TurbulenceSum(const FractalDef &def, double roughness, const vector3d &p)
	{
		double f = def.frequency;
		double w = roughness;
		double s = 0.0;
		for (int i = 0; i < def.octaves; ++i) {
			s += std::fabs(SimplexNoise(p * f)) * w;
			f *= def.lacunarity;
			w *= roughness;
		}
		return s;
	}

	// The frequency is 1, so the caller's point has to be scaled already. The amplitude is left
	// alone because the octave sums don't read it.
	FractalDef Explicit(int octaves, double lacunarity)
	{
		FractalDef def;
		def.frequency = 1.0;
		def.lacunarity = lacunarity;
		def.octaves = octaves;
		return def;
	}

	// Doubling frequency, fixed persistence q: the sum behind the canyon and river masks.
	double PersistenceSum(const FractalDef &def, double q, const vector3d &scaled)
	{
		double m = 1.0;
		double w = q;
		double s = 0.0;
		for (int i = 0; i < def.octaves; ++i) {
			s += SimplexNoise(scaled * m) * w;
			m *= 2.0;
			w *= q;
		}
		return s;
	}

	// The result is 1 where the sum is 0 and falls to 0 at ±1. Sums beyond that rise again: 1.5
	// gives 0.25.
	double Ridged(double s)
	{
		const double r = 1.0 - std::fabs(s);
		return r * r;
	}

	double Plain(double s)
	{
		return (s + 1.0) * 0.5;
	}

	double Noise(const vector3d &p)
	{
		return std::fabs(SimplexNoise(p));
	}
} // namespace

namespace TerrainNoiseDetail {

	// A V-shaped notch between 0.71 and 0.72 with its bottom at 0.715; h = 0.7125 gives about 0.5.
	double NarrowCanyonProfile(double h)
	{
		if (h > 0.72)
			return 1.0;
		if (h > 0.715)
			return (h - 0.715) * kNarrowSlope;
		if (h > 0.71)
			return 1.0 - (h - 0.71) * kNarrowSlope;
		return 1.0;
	}

	// The same kind of notch with a flat floor of 0 from 0.71 to 0.72 and a wall 0.01 wide on each
	// side.
	double WideCanyonProfile(double h)
	{
		if (h > 0.73)
			return 1.0;
		if (h > 0.72)
			return (h - 0.72) * kWideSlope;
		if (h > 0.71)
			return 0.0;
		if (h > 0.70)
			return 1.0 - (h - 0.70) * kWideSlope;
		return 1.0;
	}

	double RiverProfile(double h, int profile)
	{
		struct Row {
			double a, b, c, d;
		};
		// Each row lists the corners from high to low: upper rim, upper and lower edge of the
		// floor, lower rim. In the first row both floor edges are 0.715, so the valley is a V; in
		// the second h = 0.75 lies halfway up the wall and gives 0.5. Edges that coincide with a
		// rim would divide by 0.
		static constexpr Row kRows[2] = {
			{ 0.76, 0.715, 0.715, 0.67 },
			{ 0.99, 0.51, 0.49, 0.01 },
		};
		const Row &r = kRows[profile == 0 ? 0 : 1];
		if (h > r.a)
			return 1.0;
		if (h > r.b)
			return (h - r.b) * (1.0 / (r.a - r.b));
		if (h > r.c)
			return 0.0;
		if (h > r.d)
			return 1.0 - (h - r.d) * (1.0 / (r.c - r.d));
		return 1.0;
	}

	// Only the rim adds height: it climbs from 0.9 to 0.93, drops to 0 at 0.94, and the middle
	// stays as it was. Squaring makes the slopes hollow, so n = 0.915 adds a quarter of the
	// amplitude.
	void CraterRingRule(double n, double &sum, double amplitude)
	{
		double b;
		if (n > 0.94)
			return;
		if (n > 0.93)
			b = ((0.94 - 0.93) - (n - 0.93)) / (0.94 - 0.93);
		else if (n > 0.9)
			b = (n - 0.9) / (0.93 - 0.9);
		else
			return;
		sum += amplitude * (b * b);
	}

	// Has the same outer wall as the ring, but everything above 0.93 stays at full depth, which
	// leaves a flat floor.
	void CraterPitRule(double n, double &sum, double amplitude)
	{
		if (n > 0.93) {
			sum -= amplitude;
		} else if (n > 0.9) {
			const double b = (n - 0.9) / (0.93 - 0.9);
			sum -= amplitude * (b * b);
		}
	}

	// The cone rises from 0.9 to 0.971 and drops into the caldera. Between 0.6 and 0.9 the rule
	// scales down what is already in sum instead of adding: n = 0.75 halves it. This matters for
	// an accumulator that arrives with a height; a sum that is still 0 stays 0.
	void VolcanoRule(double n, double &sum, double amplitude)
	{
		if (n > 0.975)
			return; // the caldera
		if (n > 0.971) {
			sum += amplitude * ((0.975 - 0.971) - (n - 0.971)) / (0.975 - 0.971);
		} else if (n > 0.9) {
			const double b = (n - 0.9) / (0.971 - 0.9);
			sum += amplitude * (b * b);
		} else if (n > 0.6) {
			sum *= (0.9 - n) / (0.9 - 0.6);
		}
	}

	// As VolcanoRule, with a wider flank from 0.76 to 0.964: n = 0.862 is halfway and adds a
	// quarter of the amplitude.
	void BroadVolcanoRule(double n, double &sum, double amplitude)
	{
		if (n > 0.98)
			return; // the flat top
		if (n > 0.964) {
			sum += amplitude * ((0.98 - 0.964) - (n - 0.964)) / (0.98 - 0.964);
		} else if (n > 0.76) {
			const double b = (n - 0.76) / (0.964 - 0.76);
			sum += amplitude * (b * b);
		} else if (n > 0.6) {
			sum *= (0.76 - n) / (0.76 - 0.6);
		}
	}

} // namespace TerrainNoiseDetail

namespace TerrainNoise {

	using namespace TerrainNoiseDetail;

	double OctaveNoise(const FractalDef &def, double roughness, const vector3d &p)
	{
		return Plain(OctaveSum(def, roughness, p));
	}

	double RidgedOctaveNoise(const FractalDef &def, double roughness, const vector3d &p)
	{
		return Ridged(OctaveSum(def, roughness, p));
	}

	double RootOctaveNoise(const FractalDef &def, double roughness, const vector3d &p)
	{
		return std::sqrt(10.0 * std::fabs(OctaveSum(def, roughness, p)));
	}

	double BillowOctaveNoise(const FractalDef &def, double roughness, const vector3d &p)
	{
		// Subtracting and adding 1 looks idle but rounds small values, so shortening it to twice
		// the absolute sum would change results in the last digits.
		return (2.0 * std::fabs(OctaveSum(def, roughness, p)) - 1.0) + 1.0;
	}

	double TurbulenceOctaveNoise(const FractalDef &def, double roughness, const vector3d &p)
	{
		return TurbulenceSum(def, roughness, p);
	}

	// Uses three octaves whatever the definition says and doesn't square the result. It is 1 where
	// the sum is 0 and turns negative once the sum exceeds 1 in size.
	double ThreeOctaveRidge(const FractalDef &def, double roughness, const vector3d &p)
	{
		double f = def.frequency;
		double w = roughness;
		double s = 0.0;
		for (int i = 0; i < 3; ++i) {
			s += SimplexNoise(p * f) * w;
			f *= def.lacunarity;
			w *= roughness;
		}
		return 1.0 - std::fabs(s);
	}

	double OctaveNoise(int octaves, double roughness, double lacunarity, const vector3d &p)
	{
		return OctaveNoise(Explicit(octaves, lacunarity), roughness, p);
	}

	double RidgedOctaveNoise(int octaves, double roughness, double lacunarity, const vector3d &p)
	{
		return RidgedOctaveNoise(Explicit(octaves, lacunarity), roughness, p);
	}

	double RootOctaveNoise(int octaves, double roughness, double lacunarity, const vector3d &p)
	{
		return RootOctaveNoise(Explicit(octaves, lacunarity), roughness, p);
	}

	double BillowOctaveNoise(int octaves, double roughness, double lacunarity, const vector3d &p)
	{
		return BillowOctaveNoise(Explicit(octaves, lacunarity), roughness, p);
	}

	double TurbulenceOctaveNoise(int octaves, double roughness, double lacunarity, const vector3d &p)
	{
		return TurbulenceOctaveNoise(Explicit(octaves, lacunarity), roughness, p);
	}

	// The notch near 0.715 is met where the octave sum is about ±0.154, so the canyons run along
	// both sides of the zero line. The plain variants meet it only at a sum of about 0.43.
	double RidgedCanyon054(const FractalDef &def, const vector3d &p)
	{
		return NarrowCanyonProfile(Ridged(PersistenceSum(def, 0.54, p * def.frequency))) * def.amplitude;
	}

	double RidgedCanyon056(const FractalDef &def, const vector3d &p)
	{
		return WideCanyonProfile(Ridged(PersistenceSum(def, 0.56, p * def.frequency))) * def.amplitude;
	}

	double RidgedCanyon0585(const FractalDef &def, const vector3d &p)
	{
		return WideCanyonProfile(Ridged(PersistenceSum(def, 0.585, p * def.frequency))) * def.amplitude;
	}

	double PlainCanyon054(const FractalDef &def, const vector3d &p)
	{
		return NarrowCanyonProfile(Plain(PersistenceSum(def, 0.54, p * def.frequency))) * def.amplitude;
	}

	double PlainCanyon056(const FractalDef &def, const vector3d &p)
	{
		return WideCanyonProfile(Plain(PersistenceSum(def, 0.56, p * def.frequency))) * def.amplitude;
	}

	double PlainCanyon0585(const FractalDef &def, const vector3d &p)
	{
		return WideCanyonProfile(Plain(PersistenceSum(def, 0.585, p * def.frequency))) * def.amplitude;
	}

	double RiverMask(const FractalDef &def, const vector3d &p, int profile)
	{
		// Half the definition's frequency makes the pattern twice as large as that of a canyon
		// with the same definition.
		return RiverProfile(Plain(PersistenceSum(def, 0.585, p * (def.frequency * 0.5))), profile) * def.amplitude;
	}

	// Each octave has twice the frequency and half the height, so small craters lie over large
	// ones. The total stays below twice the amplitude.
	double CraterRings(const FractalDef &def, const vector3d &p)
	{
		double a = def.amplitude;
		double f = def.frequency;
		double sum = 0.0;
		for (int i = 0; i < def.octaves; ++i) {
			CraterRingRule(Noise(p * f), sum, a);
			a *= 0.5;
			f *= 2.0;
		}
		return sum;
	}

	double CraterPits(const FractalDef &def, const vector3d &p)
	{
		double a = def.amplitude;
		double f = def.frequency;
		double sum = 0.0;
		for (int i = 0; i < def.octaves; ++i) {
			CraterPitRule(Noise(p * f), sum, a);
			a *= 0.5;
			f *= 2.0;
		}
		return sum;
	}

	double Volcanoes(const FractalDef &def, const vector3d &p)
	{
		// The frequency stays put: every octave sees the same noise, with a smaller weight.
		const double n = def.octaves > 0 ? Noise(p * def.frequency) : 0.0;
		double w = def.amplitude;
		double sum = 0.0;
		for (int i = 0; i < def.octaves; ++i) {
			VolcanoRule(n, sum, w);
			w *= 0.4;
		}
		// The weights 1, 0.4, 0.16 and so on add up to less than 1.67, so the result stays below 5
		// times the amplitude.
		return 3.0 * sum;
	}

	double BroadVolcanoes(const FractalDef &def, const vector3d &p)
	{
		const double n = def.octaves > 0 ? Noise(p * def.frequency) : 0.0;
		double w = def.amplitude;
		double sum = 0.0;
		for (int i = 0; i < def.octaves; ++i) {
			BroadVolcanoRule(n, sum, w);
			w *= 0.15;
		}
		return 4.0 * sum;
	}

	// One octave only: the caller scales the point, picks the amplitude and owns the accumulator,
	// which is changed in place.
	void CraterRingPass(const vector3d &p, double &accumulator, double amplitude)
	{
		CraterRingRule(Noise(p), accumulator, amplitude);
	}

	void CraterPitPass(const vector3d &p, double &accumulator, double amplitude)
	{
		CraterPitRule(Noise(p), accumulator, amplitude);
	}

	void VolcanoPass(const vector3d &p, double &accumulator, double amplitude)
	{
		VolcanoRule(Noise(p), accumulator, amplitude);
	}

	void BroadVolcanoPass(const vector3d &p, double &accumulator, double amplitude)
	{
		BroadVolcanoRule(Noise(p), accumulator, amplitude);
	}

	vector3d BlendColor(const vector3d &first, const vector3d &second, double t)
	{
		// t is held between 0 and 1, so the blend stays between the two colours. The argument
		// order makes a NaN come out as 0, which yields the first colour.
		double tt = std::max(0.0, t);
		if (t > 1.0)
			tt = 1.0;
		return vector3d(first.x * (1.0 - tt) + second.x * tt,
			first.y * (1.0 - tt) + second.y * tt,
			first.z * (1.0 - tt) + second.z * tt);
	}

} // namespace TerrainNoise
