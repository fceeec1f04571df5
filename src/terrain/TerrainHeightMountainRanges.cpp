// The two richest mountain kinds: continents with long ranges refined in a cascade of stages whose
// detail depends on the height reached so far (steep on high ground, gentle near the plains).
// Every switch between two formulas is placed where both give the same value, so the height has
// no steps.

#include "terrain/TerrainHeightCommon.h"

using namespace TerrainNoise;
using TerrainHeightDetail::Clamp;
using TerrainHeightDetail::FillHeights;
using TerrainHeightDetail::NotBelowZero;

namespace {
	// Band stage: m is 0.0002 × the continent value, rho1 the roughness of the first band.
	double BandStage(const FractalDef *d, double s, double m, double rho1, const vector3d &p)
	{
		// The weight starts from 0 at 0.25, so s = 0.35 gains 0.01 × noise.
		if (s > 0.25)
			s += 0.1 * (s - 0.25) * OctaveNoise(d[3], rho1, p);
		// The two formulas meet at s = 0.2, where both weights are 0.01: 0.2 × 0.05 here and 0.15
		// / 15 below. The lower one starts from 0 at 0.05, and ground below that passes through
		// unchanged.
		if (s > 0.2 && s <= 0.25) {
			const double rho = Clamp(m * OctaveNoise(d[5], 0.5, p), 0.5 * OctaveNoise(d[3], 0.5, p), 0.5 * OctaveNoise(d[4], 0.5, p));
			s += 0.2 * (0.25 - s) * RidgedOctaveNoise(d[3], rho, p);
		} else if (s > 0.05) {
			const double rho = Clamp(m * OctaveNoise(d[5], 0.5, p), 0.5 * OctaveNoise(d[3], 0.5, p), 0.5 * OctaveNoise(d[4], 0.5, p));
			s += ((s - 0.05) / 15.0) * RidgedOctaveNoise(d[3], rho, p);
		}
		return s;
	}

	// The weight of r is s itself up to 0.01, then a constant 0.01, then it falls as 0.02 / s. At
	// s = 0.02 the factor is 1, so the pieces join; at s = 0.04 the weight is down to 0.005.
	double RootStage(const FractalDef *d, double s, const vector3d &p)
	{
		const double r = RootOctaveNoise(d[3], 0.5, p);
		if (s < 0.01)
			return s + s * r;
		if (s < 0.02)
			return s + 0.01 * r;
		return s + (0.02 / s) * 0.01 * r;
	}

	// Same shape as RootStage with other limits: 3 × 0.001 = 0.003 at the first and 0.01 / 0.01 =
	// 1 at the second. Changing one limit or factor alone would open a step. The noise k serves as
	// the roughness of the ridge.
	double RidgeStage(const FractalDef *d, double o, const vector3d &p)
	{
		const double k = OctaveNoise(d[2], 0.5, p);
		const double t = ThreeOctaveRidge(d[2], k, p);
		if (o < 0.001)
			return o + 3.0 * o * t;
		if (o < 0.01)
			return o + 0.003 * t;
		return o + (0.01 / o) * 0.003 * t;
	}

	// Both the weight and the roughness g have to join at the limits. At x = 0.1 the weights are
	// 0.05 × 0.1 = 0.005 and 0.005, and g is 0.1 × t on both sides. At x = 0.2 the middle formula
	// gives g = (0.4 + 0.3) × t = 0.7 × t, which is where the last branch goes on.
	double FinalStage(const FractalDef *d, double x, const vector3d &p)
	{
		const double t = TurbulenceOctaveNoise(d[2], 0.5, p);
		if (x < 0.1) {
			const double g = t * x;
			return x + 0.05 * x * ThreeOctaveRidge(d[2], g, p);
		}
		if (x < 0.2) {
			const double g = t * (10.0 * (x * x) + 3.0 * (x - 0.1));
			return x + 0.005 * ThreeOctaveRidge(d[2], g, p);
		}
		// From x = 0.2 the inner value 5 × x − 0.3 is at or above 0.7, up to rounding, so the
		// clamp holds the roughness at 0.7 × t on all high ground.
		const double g = t * Clamp(0.7 - (1.0 - 5.0 * x), 0.0, 0.7);
		return x + (0.2 / x) * 0.005 * ThreeOctaveRidge(d[2], g, p);
	}
} // namespace

template <>
TerrainHeightFractal<TerrainHeightMountainsNormal>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	// The random draws happen in the order 0, 2, 3, 7, 8. Moving one of these lines past another,
	// or adding a draw between them, hands the definitions different numbers and changes the
	// terrain.
	const double h = maxHeightMeters;
	SetFractalDef(0, h, 1000000.0 + 9000000.0 * rand.Double(), 10000.0);
	SetFractalDef(1, 1e-11 * h, 100.0, 10.0);
	SetFractalDef(2, 1e-7 * h, 500.0 + 1500.0 * rand.Double(), 1000.0);
	SetFractalDef(3, 2e-5 * h, 1500.0 + 8500.0 * rand.Double(), 100.0);
	SetFractalDef(4, 0.08 * h, 10000.0, 100.0);
	SetFractalDef(5, 0.2 * h, 100000.0, 100.0);
	SetFractalDef(6, 0.5 * h, 1000000.0, 1000.0);
	SetFractalDef(7, 0.5 * h, 1000000.0 + 9000000.0 * rand.Double(), 1000.0);
	SetFractalDef(8, h, 3000000.0 + 7000000.0 * rand.Double(), 1000.0);
}

template <>
void TerrainHeightFractal<TerrainHeightMountainsNormal>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const FractalDef *d = fractalDefs;
		// The sea level is taken off in two parts. With an amplitude of 1 and a sea level of 0.4
		// the noise has to exceed 0.26 + 0.2 = 0.46 to make land.
		const double c = OctaveNoise(d[0], 0.7 * RidgedOctaveNoise(d[8], 0.58, p), p) - 0.65 * seaLevel - 0.5 * seaLevel * d[0].amplitude;
		// Written as a negated test so that a NaN also ends here as 0; after it c is strictly
		// positive.
		if (!(c > 0.0))
			return 0.0;
		const double o = c + 0.2 * c * RidgedOctaveNoise(d[7], 0.5 * OctaveNoise(d[6], 0.5, p), p);
		// q leaves the lower bounds only for c above 15000 and 25000, so with c around 1 ra is 0.3
		// and rb is 0.5.
		const double q = 0.00002 * c;
		const double ra = Clamp(q, 0.3, 0.7);
		const double rb = Clamp(q, 0.5, 0.7);
		const double r6 = RidgedOctaveNoise(d[6], ra * RidgedOctaveNoise(d[5], 0.5, p), p);
		// Both formulas add 0.5 × r6 at o = 0.4. Two lines down, 15 × 0.2 = 3 joins the pieces at
		// 0.2 in the same way.
		const double h1 = o < 0.4 ? o + 1.25 * o * r6 : o + 0.5 * r6;
		const double t6 = TurbulenceOctaveNoise(d[6], rb, p);
		const double a = h1 < 0.2 ? 15.0 * h1 * t6 : 3.0 * t6;
		// This constant, not an exact third: terrains already generated depend on it.
		double u = (a + h1) * 0.33333333333;
		u = u + BillowOctaveNoise(d[6], 0.5 * OctaveNoise(d[5], 0.5, p), p) * (u < 0.133 ? u : 0.16 / u);
		u = u + BillowOctaveNoise(d[5], 0.5 * OctaveNoise(d[5], 0.5, p), p) * (u < 0.066667 ? u : 0.04 / u);
		u = u + 0.7 * u * RidgedOctaveNoise(d[5], 0.5 * OctaveNoise(d[6], 0.5, p), p);
		// The square makes high ground steeper than low ground: u = 0.2 gives 0.14, while u = 1
		// gives 1.5.
		double s = 0.5 * u + u * u;
		const double m = 0.0002 * c;
		s = BandStage(d, s, m, 0.5 * OctaveNoise(d[3], 0.5, p), p);
		// The factor 0.2 brings s into the range of the small limits in RootStage: s = 0.1 enters
		// as 0.02, where the root detail begins to fade.
		const double e = RidgeStage(d, RootStage(d, 0.2 * s, p), p);
		const double r1 = RidgedOctaveNoise(d[1], 0.5 * OctaveNoise(d[2], 0.5, p), p);
		double f;
		// The last fine ridge, again joined at its limits: 0.2 × 0.001 = 0.0002, and 0.01 / e is 1
		// at 0.01.
		if (e < 0.001)
			f = e + 0.2 * e * r1;
		else if (e < 0.01)
			f = e + 0.0002 * r1;
		else
			f = e + (0.01 / e) * 0.0002 * r1;
		return NotBelowZero(FinalStage(d, f, p) * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightMountainsNormal>::GetHeightFractalName() const
{
	return "MountainsNormal";
}

template <>
TerrainHeightFractal<TerrainHeightMountainsRivers>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	const double h = maxHeightMeters;
	SetFractalDef(0, h, 1000000.0 + 1000000.0 * rand.Double(), 10.0);
	SetFractalDef(1, h, 15000000.0, 100.0);
	SetFractalDef(2, 1e-7 * h, 500.0 + 1500.0 * rand.Double(), 10.0);
	SetFractalDef(3, 2e-5 * h, 1500.0 + 8500.0 * rand.Double(), 10.0);
	SetFractalDef(4, 0.08 * h, 10000.0, 10.0);
	SetFractalDef(5, 0.2 * h, 100000.0, 10.0);
	SetFractalDef(6, 0.5 * h, 1000000.0, 100.0);
	SetFractalDef(7, 0.5 * h, 1000000.0 + 4000000.0 * rand.Double(), 100.0);
	SetFractalDef(8, h, 1200000.0 + 1000000.0 * rand.Double(), 10.0);
	SetFractalDef(9, h, 10000000.0, 100.0);
}

template <>
void TerrainHeightFractal<TerrainHeightMountainsRivers>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const FractalDef *d = fractalDefs;
		const double c = OctaveNoise(d[0], 0.7 * RidgedOctaveNoise(d[8], 0.58, p), p) - 0.65 * seaLevel;
		// The masks are multiplied, so one mask at 0 is enough to make v 0 and cut a river through
		// the land.
		const double v = (RiverMask(d[9], p, 0) * RiverMask(d[7], p, 0)) * RiverMask(d[6], p, 0);
		// Where v is 0 only the sea level term remains. For a sea level of 0 or more k is then not
		// positive, and the river bed returns 0 like the sea.
		const double k = 0.5 * (PlainCanyon0585(d[1], p) * v * c - 0.1 * d[0].amplitude * seaLevel);
		if (!(k > 0.0))
			return 0.0;
		double f = k + k * TurbulenceOctaveNoise(d[7], 0.5 * OctaveNoise(d[6], 0.5, p), p);
		const double q = 0.00002 * k;
		const double ra = Clamp(q, 0.3, 0.7);
		const double rb = Clamp(q, 0.5, 0.7);
		const double t = TurbulenceOctaveNoise(d[6], ra * RidgedOctaveNoise(d[5], 0.5, p), p);
		// Each step reads the f left by the one before, so their order matters. The pieces join
		// because 2.5 × 0.4 = 1 here and 5 × 0.2 = 1 in the billow step.
		f = f < 0.4 ? f + 2.5 * f * t : f + t;
		const double b = BillowOctaveNoise(d[6], rb, p);
		f = f < 0.2 ? f + 5.0 * f * b : f + b;
		// The weight rises to 0.8 at f = 0.4 (2 × 0.4 and 0.32 / 0.4) and falls beyond it. The
		// next line does the same with a peak of 0.2 at qq = 0.2.
		const double qq = f + TurbulenceOctaveNoise(d[6], 0.5 * OctaveNoise(d[5], 0.5, p), p) * (f < 0.4 ? 2.0 * f : 0.32 / f);
		const double r = qq + RidgedOctaveNoise(d[5], 0.5 * OctaveNoise(d[5], 0.5, p), p) * (qq < 0.2 ? qq : 0.04 / qq);
		double s = r + 0.7 * r * RidgedOctaveNoise(d[5], 0.7 * OctaveNoise(d[6], 0.6, p), p);
		const double m = 0.0002 * k;
		const double rho1 = Clamp(m * OctaveNoise(d[5], 0.6, p), 0.5 * OctaveNoise(d[3], 0.5, p), 0.6 * OctaveNoise(d[4], 0.6, p));
		s = BandStage(d, s, m, rho1, p);
		// Unlike in MountainsNormal, s enters the root stage at full size; the scaling comes at
		// the end as the factor 0.3.
		const double e = RidgeStage(d, RootStage(d, s, p), p);
		return NotBelowZero(0.3 * FinalStage(d, e, p) * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightMountainsRivers>::GetHeightFractalName() const
{
	return "MountainsRivers";
}
