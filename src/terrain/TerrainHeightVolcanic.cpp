// Height kinds of volcanic, rugged and water worlds.

#include "terrain/TerrainHeightCommon.h"

#include <algorithm>
#include <cmath>

using namespace TerrainNoise;
using TerrainHeightDetail::Clamp;
using TerrainHeightDetail::FillHeights;
using TerrainHeightDetail::NotBelowZero;

namespace {
	// Single-precision values used in double arithmetic: part of every terrain ever generated.
	constexpr double kF001 = double(0.01f);
	constexpr double kF002 = double(0.02f);
	constexpr double kF003 = double(0.03f);
	constexpr double kF005 = double(0.05f);
	constexpr double kF02 = double(0.2f);
	constexpr double kF04 = double(0.4f);
	constexpr double kF06 = double(0.6f);
	constexpr double kF08 = double(0.8f);
	// The checks stop the build if a literal is changed or no longer widens to the expected
	// double. The widened values differ from the plain decimals, so writing 0.2 for kF02 would
	// shift heights slightly.
	static_assert(kF001 == 0.009999999776482582 && kF002 == 0.019999999552965164 && kF003 == 0.029999999329447746);
	static_assert(kF005 == 0.05000000074505806 && kF02 == 0.20000000298023224 && kF04 == 0.4000000059604645);
	static_assert(kF06 == 0.6000000238418579 && kF08 == 0.800000011920929);

	double Pow3(double x)
	{
		return x * x * x;
	}

	// Adds a canyon value x to a height b: strongly near the sea, damped on high ground.
	double CanyonStep(double b, double x)
	{
		// The pieces join because 2 × 0.2 = 0.4 at the first limit and 0.4 / b is 1 at the second,
		// up to the rounding of the widened limits. At b = 0.8 the weight of x is down to 0.2. A
		// canyon floor has x = 0 and keeps b; it is the ground around it that is raised. For
		// negative b a positive x pushes the value further down.
		if (b < kF02)
			return b + 2.0 * x * b;
		if (b < kF04)
			return b + 0.4 * x;
		return b + (0.4 / b) * x * 0.4;
	}

	// Heights above 1 radius fold back to 2 − h; the result stays at or above 0.
	double Fold(double h)
	{
		// A height of 1.3 becomes 0.7, and anything above 2 would turn negative and ends at 0.
		return NotBelowZero(h > 1.0 ? 2.0 - h : h);
	}
} // namespace

template <>
TerrainHeightFractal<TerrainHeightMountainsVolcano>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	// Definitions 2 and 3 share the height h2, and 5 and 6 share h5, but each takes its own random
	// draw. The draws run from definition 0 to 6 in order; 7 and 8 use none.
	const double h = maxHeightMeters;
	SetFractalDef(0, h, 1000000.0 + 9000000.0 * rand.Double(), 20.0);
	SetFractalDef(1, h, (50.0 + 50.0 * rand.Double()) * h, 20.0);
	const double h2 = 0.8 * h;
	SetFractalDef(2, h2, (4.0 + 16.0 * rand.Double()) * h2, 20.0);
	SetFractalDef(3, h2, (12.0 + 188.0 * rand.Double()) * h2, 20.0);
	SetFractalDef(4, h, (100.0 + 100.0 * rand.Double()) * h, 20.0);
	const double h5 = 0.7 * h;
	SetFractalDef(5, h5, (2.5 + rand.Double()) * h5, 20.0);
	SetFractalDef(6, h5, (2.5 + rand.Double()) * h5, 20.0);
	SetFractalDef(7, 20000.0, 5000000.0, 1000.0);
	SetFractalDef(8, 0.5 * h, 2000000.0, 100.0);
}

template <>
void TerrainHeightFractal<TerrainHeightMountainsVolcano>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const FractalDef *d = fractalDefs;
		// The sea level counts twice: with an amplitude of 1 and a sea level of 0.3 the noise has
		// to exceed 0.6 to make land.
		const double b = OctaveNoise(d[0], 0.5, p) - seaLevel - d[0].amplitude * seaLevel;
		const double c = OctaveNoise(d[2], 0.5, p);
		const double dd = OctaveNoise(d[3], 0.5, p);
		const double e = OctaveNoise(d[4], 0.5, p);
		const double g = OctaveNoise(d[5], 0.5, p);
		const double k = OctaveNoise(d[6], 0.5, p);
		const double v = BroadVolcanoes(d[7], p);
		// The volcano term is 30 × v on land and shrinks to 0 towards the coast, where 3000 × 0.01
		// = 30 joins the two. Below the sea b is negative, so a positive v pushes the value down
		// and the outer maximum makes it 0.
		const double u = std::max((b < 0.01 ? 3000.0 * v * b : 30.0 * v) + b, 0.0);
		const double a = CanyonStep(u, PlainCanyon0585(d[8], p));
		// Only what rises above 0.05 counts as land, and it is scaled to a hundredth: a = 1.05
		// gives bb of about 0.01. This is the limit at which the next detail layer reaches full
		// weight.
		double bb = std::max(a - kF005, 0.0) * kF001;
		const double f5 = d[5].amplitude * e * g;
		const double f = (bb < 0.01 ? 100.0 * bb * f5 : f5) + bb;
		// The weight rises to 1 at f = 0.02 (50 × 0.02) and then falls as 0.02 / f, so f = 0.04
		// has half of it. The division is reached only for f of at least 0.02.
		double cc = f < 0.02 ? 50.0 * e * d[6].amplitude * k * f : e * d[6].amplitude * k * (kF002 / f);
		// Without this test the layers below would run for the sea as well; with bb = 0 the point
		// stays at exactly 0.
		if (bb > 0.0) {
			cc = cc + f;
			// The extra relief grows from 0 at cc = 2.5, so it starts without a step.
			if (cc > 2.5)
				cc = cc + e * d[3].amplitude * Pow3(dd) * (cc - 2.5) * kF06;
			const double ff = OctaveNoise(d[1], 0.5, p) * d[2].amplitude * Pow3(c);
			// At cc = 0.01 the first formula gives 60 × 0.01 = 0.6, the same weight as kF06 up to
			// its rounding.
			bb = (cc < 0.01 ? 60.0 * ff * cc : kF06 * ff) + cc;
		}
		return NotBelowZero(bb * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightMountainsVolcano>::GetHeightFractalName() const
{
	return "MountainsVolcano";
}

template <>
TerrainHeightFractal<TerrainHeightMountainsRiversVolcano>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	// The random draws run from definition 0 to 6 in order; 7, 8 and 9 take fixed values.
	// Definitions 8 and 9 carry the canyons, 7 the volcanoes.
	const double h = maxHeightMeters;
	SetFractalDef(0, h, 1000000.0 + 9000000.0 * rand.Double(), 20.0);
	SetFractalDef(1, h, (50.0 + 50.0 * rand.Double()) * h, 20.0);
	const double h2 = 0.6 * h;
	SetFractalDef(2, h2, (4.0 + 16.0 * rand.Double()) * h2, 20.0);
	SetFractalDef(3, h, (120.0 + 1880.0 * rand.Double()) * h, 20.0);
	SetFractalDef(4, h, (100.0 + 100.0 * rand.Double()) * h, 20.0);
	const double h5 = 0.3 * h;
	SetFractalDef(5, h5, (2.5 + rand.Double()) * h5, 20.0);
	SetFractalDef(6, h5, (2.5 + rand.Double()) * h5, 20.0);
	SetFractalDef(7, 20000.0, 5000000.0, 100.0);
	SetFractalDef(8, h, 4000000.0, 100.0);
	SetFractalDef(9, h, 5000000.0, 100.0);
}

template <>
void TerrainHeightFractal<TerrainHeightMountainsRiversVolcano>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const FractalDef *d = fractalDefs;
		const double b = OctaveNoise(d[0], 0.5, p) - seaLevel - d[0].amplitude * seaLevel;
		const double c = OctaveNoise(d[2], 0.5, p);
		const double dd = OctaveNoise(d[3], 0.5, p);
		const double e = OctaveNoise(d[4], 0.5, p);
		const double g = OctaveNoise(d[5], 0.5, p);
		const double k = OctaveNoise(d[6], 0.5, p);
		const double v = BroadVolcanoes(d[7], p);
		// The volcano weight joins at b = 0.01, where 800 × 0.01 = 8. No cut at 0 follows here:
		// negative values run through the canyon steps and are removed by the maximum after them.
		double a = (b < 0.01 ? 800.0 * v * b : 8.0 * v) + b;
		// Six canyon systems follow one another, three persistences for each of two definitions.
		// Each step picks its formula from the height the previous one left, so another order
		// gives other terrain.
		a = CanyonStep(a, PlainCanyon0585(d[8], p));
		a = CanyonStep(a, PlainCanyon056(d[8], p));
		a = CanyonStep(a, PlainCanyon054(d[8], p));
		a = CanyonStep(a, PlainCanyon0585(d[9], p));
		a = CanyonStep(a, PlainCanyon056(d[9], p));
		a = CanyonStep(a, PlainCanyon054(d[9], p));
		// Land starts only where a exceeds 1, and the rest is scaled down: a = 3 gives about 0.06.
		double bb = std::max(a - 1.0, 0.0) * kF003;
		if (bb > 0.0) {
			const double f5 = d[5].amplitude * e * g;
			// The layers here join at their limits as well: 10 × 0.1, then 20 × 0.05, and 5 × 0.2
			// for the last one, all equal to 1. The middle layer starts from 0 at gg = 0.5.
			const double f = (bb < 0.1 ? 10.0 * bb * f5 : f5) + bb;
			double gg = (f < 0.05 ? 20.0 * e * d[6].amplitude * k * f : e * d[6].amplitude * k) + f;
			if (gg > 0.5)
				gg = gg + (gg - 0.5) * e * d[3].amplitude * Pow3(dd);
			const double ee = OctaveNoise(d[1], 0.5, p) * d[2].amplitude * Pow3(c);
			bb = (gg < 0.2 ? 5.0 * ee * gg : ee) + gg;
		}
		return NotBelowZero(bb * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightMountainsRiversVolcano>::GetHeightFractalName() const
{
	return "MountainsRiversVolcano";
}

template <>
TerrainHeightFractal<TerrainHeightRuggedDesert>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	// The draws are made for definitions 1, 2, 3, 4, 5 and 9 in that order. The share given to
	// definition 5 is taken twice: 0.1 × h5 is 0.02 × h.
	const double h = maxHeightMeters;
	SetFractalDef(0, 0.1 * h, 2000000.0, 180000.0);
	const double h1 = 0.9 * h;
	SetFractalDef(1, h1, (120.0 + 9880.0 * rand.Double()) * h1, 100.0);
	SetFractalDef(2, h, (1.0 + rand.Double()) * h, 20.0);
	const double h3 = 0.3 * h;
	SetFractalDef(3, h3, (20.0 + 220.0 * rand.Double()) * h3, 20.0);
	SetFractalDef(4, h, (1.0 + rand.Double()) * h, 20.0);
	const double h5 = 0.2 * h;
	SetFractalDef(5, 0.1 * h5, (5.0 + 70.0 * rand.Double()) * h5, 10000.0);
	SetFractalDef(6, 0.2 * h, 1000000.0, 200.0);
	SetFractalDef(7, 0.35 * h, 1500000.0, 100.0);
	SetFractalDef(8, 0.2 * h, 3000000.0, 100.0);
	SetFractalDef(9, 0.0025 * h5, 1.0 + 99.0 * rand.Double(), 100.0);
}

template <>
void TerrainHeightFractal<TerrainHeightRuggedDesert>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const FractalDef *d = fractalDefs;
		const double a = OctaveNoise(d[0], 0.5, p) - seaLevel;
		double c = 2.0 * a * d[0].amplitude;
		c = c + std::max(c, 0.0); // positive values double, negative ones stay
		const double f = OctaveNoise(d[4], 0.5, p);
		const double g = d[3].amplitude * f * BillowOctaveNoise(d[3], 0.5, p);
		// The dunes-to-hills weight 10 × c is 1 at c = 0.1, where both formulas agree. For
		// negative c the product is negative too, so the sea floor is pushed down instead of up.
		c = (c < 0.1 ? 10.0 * c * g : g) + c;
		const double l = f * d[5].amplitude * ThreeOctaveRidge(d[5], 0.5, p);
		// Low ground takes the ridge l in full; above 0.2 it fades as 0.2 / c, so at c = 0.4 half
		// of it is left.
		c = (c > 0.2 ? (0.2 / c) * l : l) + c;
		// The cube keeps mainly the crests of the ridged noise: 0.9 stays at about 0.73, while 0.5
		// drops to 0.125.
		const double dd = OctaveNoise(d[2], 0.5, p) * d[3].amplitude * Pow3(RidgedOctaveNoise(d[1], 0.5, p));
		const double e = (c < 0.1 ? 10.0 * c * dd : dd) + c;
		return NotBelowZero(e * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightRuggedDesert>::GetHeightFractalName() const
{
	return "RuggedDesert";
}

template <>
TerrainHeightFractal<TerrainHeightRuggedLava>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	// The draws run from definition 0 to 5 and then 9. Definitions 6 and 7, which shape the
	// volcanoes, share the height h5 with definition 5 but take no draw.
	const double h = maxHeightMeters;
	SetFractalDef(0, h, 1000000.0 + 9000000.0 * rand.Double(), 20.0);
	SetFractalDef(1, h, (50.0 + 50.0 * rand.Double()) * h, 20.0);
	SetFractalDef(2, h, (4.0 + 16.0 * rand.Double()) * h, 20.0);
	SetFractalDef(3, h, (12.0 + 188.0 * rand.Double()) * h, 20.0);
	SetFractalDef(4, h, (100.0 + 100.0 * rand.Double()) * h, 20.0);
	const double h5 = 0.3 * h;
	SetFractalDef(5, h5, (2.5 + rand.Double()) * h5, 20.0);
	SetFractalDef(6, h5, 6000000.0, 100000.0);
	SetFractalDef(7, h5, 3000000.0, 1000.0);
	SetFractalDef(8, 0.4 * h, 4000000.0, 100.0);
	SetFractalDef(9, 0.001 * h5, 10.0 + 90.0 * rand.Double(), 2.0);
}

template <>
void TerrainHeightFractal<TerrainHeightRuggedLava>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const FractalDef *d = fractalDefs;
		// A higher sea level also makes the continents smoother: the roughness is 0.725 at sea
		// level 0 and 0.475 at 0.5. The lower bound 0.1 takes over from 1.25 on.
		const double e = OctaveNoise(d[0], Clamp(0.725 - 0.5 * seaLevel, 0.1, 0.725), p) - seaLevel;
		const double f = OctaveNoise(d[1], 0.55, p);
		const double s = OctaveNoise(d[2], 0.5, p) * RidgedOctaveNoise(d[2], 0.575, p);
		const double m = OctaveNoise(d[3], 0.5, p);
		const double t = OctaveNoise(d[4], 0.5, p);
		const double w = OctaveNoise(d[5], 0.5, p);
		const double q9 = OctaveNoise(d[9], 0.5, p);

		const double ff = s * m;
		const double a6 = BroadVolcanoes(d[6], p);
		const double b6 = Volcanoes(d[6], p);
		const double a7 = BroadVolcanoes(d[7], p);
		const double b7 = Volcanoes(d[7], p);
		// Each volcano field enters twice, once plain with weight 2.5 and once scaled by the local
		// noise ff. For the narrow volcanoes the scaled part is squared, so it favours the tall
		// ones. The sea level is taken off a second time here, after e has already lost it once.
		double g = e - d[0].amplitude * seaLevel + 5.0 * ff * a6 + 2.5 * a6 + 5.0 * ff * (b6 * b6) + 2.5 * b6 +
			7.5 * ff * a7 + 2.5 * a7 + 7.5 * ff * (b7 * b7) + 2.5 * b7;

		// The canyon value is added in full from g = 0.01 on, where 100 × g is 1. The second
		// canyon step works on the g raised by the first, so the two can't be swapped.
		double x = RidgedCanyon0585(d[8], p);
		g = g < 0.01 ? g + 100.0 * g * x : g + x;
		x = RidgedCanyon056(d[8], p);
		g = g < 0.01 ? g + 100.0 * g * x : g + x;

		const double u = d[5].amplitude * t * w;
		// The cubes in k and mm leave strong relief only near the peaks of s and m; t then weights
		// both u and mm, so those layers swell together.
		const double k = OctaveNoise(d[1], 0.5, p) * d[2].amplitude * Pow3(s);
		const double mm = t * d[3].amplitude * Pow3(m);
		// e is a factor of both products, so at the continent's edge, where e is near 0, only 0.5
		// × g is left.
		const double n = e * k * t + (e * u * t * f + 0.5 * g);
		// The inner choice joins at n = 0.01, where 40 × 0.01 = 0.4 equals kF04 up to its
		// rounding.
		const double a = 2.0 * e * f * d[9].amplitude * Pow3(q9) +
			(20.0 * t * k * (mm * mm) * (u * u) * f + ((n < 0.01 ? 40.0 * e * mm * n : kF04 * e * mm) + n) * 0.2);
		return NotBelowZero(a * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightRuggedLava>::GetHeightFractalName() const
{
	return "RuggedLava";
}

// Shared by the constructors of both water kinds, so that they set the same definitions with the
// same three draws in the same order. It expands inside a constructor, because it uses the members
// maxHeightMeters, rand and SetFractalDef. The do-while makes it a single statement that takes a
// semicolon.
#define KX_WATER_SOLID_DEFS()                                           \
	do {                                                                \
		const double h = maxHeightMeters;                               \
		SetFractalDef(0, h, 5000000.0 + 9.5e7 * rand.Double(), 20.0);   \
		const double h1 = 0.3 * h;                                      \
		SetFractalDef(1, h1, (4.0 + 16.0 * rand.Double()) * h1, 20.0);  \
		SetFractalDef(2, h, (200.0 + 800.0 * rand.Double()) * h, 20.0); \
		SetFractalDef(3, 0.4 * h, 4000000.0, 20.0);                     \
		SetFractalDef(4, 0.4 * h, 5000000.0, 20.0);                     \
		SetFractalDef(5, 0.4 * h, 15000000.0, 50000.0);                 \
	} while (false)

namespace {
	// The relief shared by both water kinds, from the continent value e onwards (steps after the
	// crater term, which only WaterSolid adds).
	double WaterSolidRelief(const FractalDef *d, double e, double b, double c, double t1, const vector3d &p)
	{
		// Values at or below 0 go back unchanged with their sign. The caller decides what they
		// become: WaterSolid mirrors them, WaterSolidCanyons adds its pits and cuts at 0.
		if (!(e > 0.0))
			return e;
		double dd = c * d[1].amplitude * t1;
		const double pp = BillowOctaveNoise(d[3], 0.6 * RidgedOctaveNoise(d[4], 0.55, p), p) +
			(BillowOctaveNoise(d[3], 0.5 * RidgedOctaveNoise(d[2], 0.5, p), p) +
				TurbulenceOctaveNoise(d[4], 0.5 * RidgedOctaveNoise(d[3], 0.5, p), p));
		double u;
		if (e < 0.05) {
			// From here dd holds a height and no longer just the detail. The next line needs this
			// new value, so the two lines must stay in this order.
			dd = 4.0 * dd * e + e;
			u = 20.0 * dd * pp + dd;
		} else {
			u = pp + (kF02 * dd + e);
		}
		const double w = OctaveNoise(d[3], 0.5, p) * d[2].amplitude * Pow3(b);
		// Both formulas give w the weight 0.8 at u = 0.4, since 2 × 0.4 = 0.8, up to the rounding
		// of kF08.
		return u < 0.4 ? 2.0 * u * w + u : kF08 * w + u;
	}
} // namespace

template <>
TerrainHeightFractal<TerrainHeightWaterSolid>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	KX_WATER_SOLID_DEFS();
}

template <>
void TerrainHeightFractal<TerrainHeightWaterSolid>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const FractalDef *d = fractalDefs;
		const double t2 = TurbulenceOctaveNoise(d[2], 0.5, p);
		// The sea level lowers the roughness: t2 = 1 and sea level 0.3 give 0.4. Once it reaches
		// 0.7 × t2 the roughness is 0, the octave sum is 0 and r0 is 1, so the continent value is
		// flat at amplitude × (1 − sea level).
		const double r0 = RidgedOctaveNoise(d[0], Clamp(0.7 * t2 - seaLevel, 0.0, 0.6), p);
		const double b = RidgedOctaveNoise(d[2], 0.5, p);
		const double c = OctaveNoise(d[2], 0.5, p);
		const double t1 = TurbulenceOctaveNoise(d[1], 0.5, p);
		// The rings go in before the relief, so a rim that lifts e above 0 also receives the
		// mountain detail.
		const double e = d[0].amplitude * r0 - d[0].amplitude * seaLevel + CraterRings(d[5], p);
		// A negative relief is mirrored, not cut to 0.
		return Fold(std::fabs(WaterSolidRelief(d, e, b, c, t1, p) * maxHeight));
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightWaterSolid>::GetHeightFractalName() const
{
	return "WaterSolid";
}

template <>
TerrainHeightFractal<TerrainHeightWaterSolidCanyons>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	KX_WATER_SOLID_DEFS();
}

template <>
void TerrainHeightFractal<TerrainHeightWaterSolidCanyons>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const FractalDef *d = fractalDefs;
		const double t2 = TurbulenceOctaveNoise(d[2], 0.5, p);
		const double r0 = RidgedOctaveNoise(d[0], Clamp(0.7 * t2 - seaLevel, 0.0, 0.6), p);
		const double b = RidgedOctaveNoise(d[2], 0.5, p);
		const double c = OctaveNoise(d[2], 0.5, p);
		const double t1 = TurbulenceOctaveNoise(d[1], 0.5, p);
		// There is no crater term here; the pits are applied after the relief instead.
		const double e = d[0].amplitude * r0 - d[0].amplitude * seaLevel;
		const double relief = WaterSolidRelief(d, e, b, c, t1, p);
		// CraterPits returns 0 or less, so it can only lower the ground, here with three times its
		// depth. The cut at 0 comes before the fold, which then acts only on heights above 1.
		return Fold(std::max((3.0 * CraterPits(d[5], p) + relief) * maxHeight, 0.0));
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightWaterSolidCanyons>::GetHeightFractalName() const
{
	return "WaterSolidCanyons";
}
