// Height kinds of rolling hills over low continents. Each starts from a continent value c, the land
// level above the sea (negative below it), and scales the relief by it near the coast.

#include "terrain/TerrainHeightCommon.h"

using namespace TerrainNoise;
using TerrainHeightDetail::Clamp;
using TerrainHeightDetail::FillHeights;
using TerrainHeightDetail::NotBelowZero;

namespace {
	// Relief m joined to the continent value c: scaled by 100 c within the first 0.01 above the sea
	// (so the coast has no step), added plainly further inland.
	double CoastBlend(double c, double m)
	{
		// Both branches give m + c at c = 0.01, so the join has no step. With m = 0.2, c = 0.005
		// gives 0.5 * 0.2 + 0.005 = 0.105. Below the sea c is negative and turns positive relief
		// downward, which callers then store as 0.
		return c < 0.01 ? 100.0 * c * m + c : m + c;
	}
} // namespace

template <>
TerrainHeightFractal<TerrainHeightHillsCraters>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	const double h = maxHeightMeters;
	// The draws run in the order of definitions 0, 1, 2. Keep that order: a swapped or added draw
	// gives a body other terrain and shifts what the colour half draws afterwards.
	SetFractalDef(0, h, 1000000.0 + 9000000.0 * rand.Double(), 20.0);
	const double h1 = 0.3 * h;
	SetFractalDef(1, h1, (4.0 + 16.0 * rand.Double()) * h1, 20.0);
	SetFractalDef(2, h, (50.0 + 50.0 * rand.Double()) * h, 20.0);
	SetFractalDef(3, 0.07 * h, 1000000.0, 100.0);
	SetFractalDef(4, 0.05 * h, 800000.0, 100.0);
}

namespace {
	// Steps shared by the two crater kinds: continent and hills before the craters.
	double HillsCratersBase(const FractalDef *defs, double seaLevel, const vector3d &p)
	{
		const double c = OctaveNoise(defs[0], 0.5, p) - seaLevel;
		const double t = TurbulenceOctaveNoise(defs[2], 0.5, p);
		// The turbulence t sets the second argument of the hill noise, so the hills' roughness
		// varies over the land instead of being the same everywhere.
		const double s = TurbulenceOctaveNoise(defs[1], 0.5 * t, p);
		const double d = defs[1].amplitude * s;
		// The same kind of ramp as CoastBlend, ten times narrower and with the continent lowered
		// to 0.3 c. At c = 0.001 the factor 1000 c is 1 and the branches meet; at c = 0.0005 the
		// hills count half.
		return c < 0.001 ? 1000.0 * c * d + 0.3 * c : d + 0.3 * c;
	}
} // namespace

template <>
void TerrainHeightFractal<TerrainHeightHillsCraters>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const double base = HillsCratersBase(fractalDefs, seaLevel, p);
		// Craters are added before negative heights are cut off, so a ring can rise out of the
		// sea: a base of -0.05 with rings of 0.08 gives 0.03. The brackets fix the order of
		// addition, which affects the last bits of the result.
		return NotBelowZero(((base + CraterRings(fractalDefs[3], p)) + CraterRings(fractalDefs[4], p)) * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightHillsCraters>::GetHeightFractalName() const
{
	return "HillsCraters";
}

template <>
TerrainHeightFractal<TerrainHeightHillsCraters2>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	const double h = maxHeightMeters;
	SetFractalDef(0, h, 1000000.0 + 9000000.0 * rand.Double(), 20.0);
	const double h1 = 0.6 * h;
	SetFractalDef(1, h1, (4.0 + 16.0 * rand.Double()) * h1, 20.0);
	SetFractalDef(2, h, (50.0 + 50.0 * rand.Double()) * h, 20.0);
	// Definitions 3 to 8 are the crater layers that the loop in GetHeights sums.
	SetFractalDef(3, 0.07 * h, 1100000.0, 1000.0);
	SetFractalDef(4, 0.05 * h, 980000.0, 800.0);
	SetFractalDef(5, 0.05 * h, 1000000.0, 400.0);
	SetFractalDef(6, 0.04 * h, 990000.0, 200.0);
	SetFractalDef(7, 0.05 * h, 1200000.0, 100.0);
	SetFractalDef(8, 0.04 * h, 900000.0, 100.0);
}

template <>
void TerrainHeightFractal<TerrainHeightHillsCraters2>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		double n = HillsCratersBase(fractalDefs, seaLevel, p);
		// The bounds must match the crater definitions set in the constructor. A further layer
		// needs both a definition there and a higher bound here.
		for (int i = 3; i <= 8; ++i)
			n += CraterRings(fractalDefs[i], p);
		return NotBelowZero(n * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightHillsCraters2>::GetHeightFractalName() const
{
	return "HillsCraters2";
}

template <>
TerrainHeightFractal<TerrainHeightHillsDunes>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	const double h = maxHeightMeters;
	// GetHeights below does not read definitions 0 and 1, but colour kinds such as TFPoor do, and
	// their draws come first in the sequence, so they must stay.
	SetFractalDef(0, h, 50.0 + 50.0 * rand.Double(), 10.0);
	SetFractalDef(1, h, 300.0 + 200.0 * rand.Double(), 10.0);
	SetFractalDef(2, 1e-11 * h, 50.0, 50.0);
	SetFractalDef(3, 1e-5 * h, 10000000.0, 1000.0);
	SetFractalDef(4, 1e-5 * h, 100000.0, 200.0);
	SetFractalDef(5, 1e-6 * h, 50000.0, 100.0);
	SetFractalDef(6, 1e-7 * h, 10000.0, 50.0);
	SetFractalDef(7, 2e-10 * h, 1000.0, 20.0);
}

template <>
void TerrainHeightFractal<TerrainHeightHillsDunes>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const FractalDef *d = fractalDefs;
		// Raising the sea level both shrinks the noise and lowers the land. With sea level 0.3,
		// noise 0.5 gives 0.35 - 0.03 = 0.32; at sea level 1 the result is -0.1 everywhere,
		// whatever the noise.
		const double c = (1.0 - seaLevel) * RidgedOctaveNoise(d[3], 0.65, p) - 0.1 * seaLevel;
		const double ridge = ThreeOctaveRidge(d[4], 0.4, p);
		// Cubing keeps high crests and presses the rest toward 0: a ridge of 0.5 leaves 0.125. The
		// result also steers the noises below through g, which makes them follow the dunes.
		const double m = ridge * ridge * ridge;
		const double g = 0.5 * m;
		const double o = OctaveNoise(d[7], 0.5, p);
		const double r7 = ThreeOctaveRidge(d[7], 0.5, p);
		const double e = OctaveNoise(d[2], 0.5, p);
		const double q = 0.5 * OctaveNoise(d[6], g, p);
		const double r2 = ThreeOctaveRidge(d[2], q, p);
		const double vv = RidgedOctaveNoise(d[5], g, p) * OctaveNoise(d[4], g, p) * OctaveNoise(d[6], 0.5, p) * m;
		// The square makes the main dunes non-negative. The other terms are fine ripples limited
		// by the dune height m: the last has its full weight of 0.05 up to m = 0.15, 0.03 at m =
		// 0.17 and none from m = 0.2 on.
		const double v = vv * vv + Clamp(1.0 - m, 0.0, 0.0005) * e * r2 + Clamp(0.2 - m, 0.0, 0.05) * o * r7;
		return NotBelowZero(CoastBlend(c, v) * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightHillsDunes>::GetHeightFractalName() const
{
	return "HillsDunes";
}

template <>
TerrainHeightFractal<TerrainHeightHillsNormal>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	const double h = maxHeightMeters;
	// The draws go only to definitions 0 and 1, which GetHeights below leaves to the colour half.
	// Definitions 2 to 6, which shape the hills, depend on the body only through h.
	SetFractalDef(0, h, 5.0 + 10.0 * rand.Double(), 10.0);
	SetFractalDef(1, h, 20.0 + 20.0 * rand.Double(), 10.0);
	SetFractalDef(2, 5e-9 * h, 500.0, 20.0);
	SetFractalDef(3, 1e-5 * h, 10000000.0, 1000.0);
	SetFractalDef(4, h, 100000.0, 200.0);
	SetFractalDef(5, 5e-5 * h, 20000.0, 200.0);
	SetFractalDef(6, 5e-9 * h, 1000.0, 20.0);
}

template <>
void TerrainHeightFractal<TerrainHeightHillsNormal>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const FractalDef *d = fractalDefs;
		const double c = (1.0 - seaLevel) * OctaveNoise(d[3], 0.65, p) - 0.1 * seaLevel;
		const double n4 = OctaveNoise(d[4], 0.5, p);
		// The square is never negative and serves as a roughness control: e and dd feed the second
		// argument of the noises that follow.
		const double e = n4 * n4;
		const double dd = 0.55 * e;
		const double g = OctaveNoise(d[4], dd, p);
		const double h1 = 0.25 * BillowOctaveNoise(d[5], dd, p) + 0.5 * d[3].amplitude * g * d[5].amplitude;
		const double l = OctaveNoise(d[2], 0.6 * (1.0 - e), p);
		// Fine detail is cut only into low ground. The weight is 0 from h1 = 0.05 upward, 0.02 *
		// 0.02 = 0.0004 at h1 = 0.03 and at most 0.0025. Squaring lets it fade out without a
		// crease at the limit.
		const double k = Clamp(0.05 - h1, 0.0, 0.05);
		const double h2 = h1 - l * (k * k);
		// Measured from h2, after the first detail has been taken off, so the order of these steps
		// matters. This second layer acts only below 0.025.
		const double o = Clamp(0.025 - h2, 0.0, 0.025);
		const double h3 = h2 + RootOctaveNoise(d[6], 0.765 * e, p) * (o * o);
		return NotBelowZero(CoastBlend(c, h3) * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightHillsNormal>::GetHeightFractalName() const
{
	return "HillsNormal";
}

template <>
TerrainHeightFractal<TerrainHeightHillsRidged>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	const double h = maxHeightMeters;
	// Definitions 0 to 2 are not read by the heights of this kind, but their three draws precede
	// those for 3 to 6. Removing one would change the hills as well as any colours that use them.
	SetFractalDef(0, h, 5.0 + 10.0 * rand.Double(), 10.0);
	SetFractalDef(1, h, 20.0 + 20.0 * rand.Double(), 10.0);
	SetFractalDef(2, 5e-9 * h, 40.0 + 40.0 * rand.Double(), 10.0);
	SetFractalDef(3, 1e-5 * h, 1000000.0 + 19000000.0 * rand.Double(), 1000.0);
	SetFractalDef(4, h, 100000.0 + 4900000.0 * rand.Double(), 200.0);
	SetFractalDef(5, 5e-5 * h, 1000.0 + 49000.0 * rand.Double(), 100.0);
	SetFractalDef(6, 2e-8 * h, 250.0 + 750.0 * rand.Double(), 50.0);
}

template <>
void TerrainHeightFractal<TerrainHeightHillsRidged>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const FractalDef *d = fractalDefs;
		const double c = (1.0 - seaLevel) * RidgedOctaveNoise(d[3], 0.65, p) - 0.1 * seaLevel;
		const double a = TurbulenceOctaveNoise(d[4], 0.5, p);
		const double f = 0.55 * a;
		// The first term is scaled by c, so it grows inland, vanishes at the coast and turns
		// negative under the sea. The second does not depend on c, and CoastBlend brings it down
		// at the shore.
		const double g = 0.25 * c * RidgedOctaveNoise(d[5], 0.58 * a, p) + 0.5 * RidgedOctaveNoise(d[4], f, p);
		// The finest layer takes its second argument from g, so it follows the hills already
		// built, and its weight of 0.001 keeps it to surface detail.
		const double m = 0.001 * RidgedOctaveNoise(d[6], f * g, p) + g;
		return NotBelowZero(CoastBlend(c, m) * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightHillsRidged>::GetHeightFractalName() const
{
	return "HillsRidged";
}

template <>
TerrainHeightFractal<TerrainHeightHillsRivers>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	const double h = maxHeightMeters;
	// As in the other kinds here, definitions 0 and 1 serve colours only. Definition 2 is read by
	// GetHeights, for the detail on the low ground.
	SetFractalDef(0, h, 5.0 + 10.0 * rand.Double(), 10.0);
	SetFractalDef(1, h, 20.0 + 20.0 * rand.Double(), 10.0);
	SetFractalDef(2, 8e-9 * h, 5.0 + 65.0 * rand.Double(), 10.0);
	SetFractalDef(3, h, 1000000.0 + 19000000.0 * rand.Double(), 10000.0);
	SetFractalDef(4, 1e-5 * h, 100000.0, 1000.0);
	SetFractalDef(5, 1e-6 * h, 100000.0 + 900000.0 * rand.Double(), 100.0);
	SetFractalDef(6, 2e-7 * h, 500.0 + 19500.0 * rand.Double(), 50.0);
}

template <>
void TerrainHeightFractal<TerrainHeightHillsRivers>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const FractalDef *d = fractalDefs;
		const double c = (1.0 - seaLevel) * TurbulenceOctaveNoise(d[3], 0.65, p) - 0.1 * seaLevel;
		const double e = RootOctaveNoise(d[4], 0.5 * d[5].amplitude, p);
		const double f = 0.5 * e;
		const double a = TurbulenceOctaveNoise(d[5], f, p);
		// A product of four fields: wherever one is 0 the relief is 0 too, which leaves connected
		// low ground between the heights.
		const double r = RootOctaveNoise(d[4], f, p) * RidgedOctaveNoise(d[5], f, p) * BillowOctaveNoise(d[5], 0.5, p) * e;
		const double r2 = r * r;
		const double m1 = 0.02 * r2 * RidgedOctaveNoise(d[2], 0.6 * r2 * e, p) + 0.1 * d[4].amplitude * a + r;
		// The fourth power flattens low values into valley floors and keeps the high ones: 0.1
		// gives 0.001, 0.3 gives 0.081 and 0.5 gives 0.625. It also makes m non-negative.
		const double m = 10.0 * (m1 * m1 * m1 * m1);
		const double w = TurbulenceOctaveNoise(d[6], 0.6 * e, p);
		// The added detail fades out as m nears 0.5 and scales with c, so it vanishes both on high
		// ground and at the coast.
		const double v = Clamp(0.5 - m, 0.0, 0.5) * c * 0.2 * w + CoastBlend(c, m);
		const double i = Clamp(0.5 - v, 0.0, 0.5);
		// The last detail depends on v, so it must come after the step above. Its weight is 0.01
		// up to v = 0.04, 0.005 at 0.045 and 0 from 0.05 on, so wherever it counts, i lies between
		// 0.45 and 0.5.
		return NotBelowZero((Clamp(0.05 - v, 0.0, 0.01) * c * 0.2 * ThreeOctaveRidge(d[2], i, p) + v) * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightHillsRivers>::GetHeightFractalName() const
{
	return "HillsRivers";
}
