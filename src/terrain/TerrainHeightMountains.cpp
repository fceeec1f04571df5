// Height kinds of cratered and ridged mountains on rocky planets.

#include "terrain/TerrainHeightCommon.h"

using namespace TerrainNoise;
using TerrainHeightDetail::FillHeights;
using TerrainHeightDetail::NotBelowZero;

template <>
TerrainHeightFractal<TerrainHeightMountainsCraters>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	// Several second arguments are random multiples of the height in the first. With h = 10000, h1
	// is 3000 and definition 1 gets a value between 12000 and 60000.
	const double h = maxHeightMeters;
	SetFractalDef(0, h, 1000000.0 + 9000000.0 * rand.Double(), 20.0);
	const double h1 = 0.3 * h;
	SetFractalDef(1, h1, (4.0 + 16.0 * rand.Double()) * h1, 20.0);
	SetFractalDef(2, h, (50.0 + 50.0 * rand.Double()) * h, 20.0);
	// Definition 4 is drawn before definition 3: terrains already generated depend on it.
	SetFractalDef(4, h, (100.0 + 100.0 * rand.Double()) * h, 20.0);
	const double h3 = 0.3 * h;
	SetFractalDef(3, h3, (2.5 + rand.Double()) * h3, 20.0);
	SetFractalDef(5, 0.05 * h, 800000.0, 1000.0);
	SetFractalDef(6, 0.05 * h, 1000000.0, 10000.0);
}

template <>
void TerrainHeightFractal<TerrainHeightMountainsCraters>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const FractalDef *d = fractalDefs;
		const double c = OctaveNoise(d[0], 0.5, p) - seaLevel;
		double m = d[1].amplitude * RidgedOctaveNoise(d[1], 0.5, p);
		const double k = RidgedOctaveNoise(d[4], 0.5, p);
		// The second ridge layer fades in from 0 at k = 0.5 and reaches full weight at k = 1. As k
		// also sets the roughness, the layer gets rougher where it gets stronger.
		if (k > 0.5)
			m += 2.0 * (k - 0.5) * d[3].amplitude * RidgedOctaveNoise(d[3], 0.5 * k, p);
		// At c = 0.001 the factor 1000 × c is 1, so both formulas agree. Below the sea c is
		// negative and turns the mountains downwards: c = −0.1 with m = 0.2 gives −20.03, which
		// ends as 0.
		const double base = c < 0.001 ? 1000.0 * c * m + 0.3 * c : 0.3 * c + m;
		// The crater rings are added before the cut at 0, so over the sea a rim shows only where
		// it outweighs the negative base.
		return NotBelowZero((base + CraterRings(d[5], p) + CraterRings(d[6], p)) * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightMountainsCraters>::GetHeightFractalName() const
{
	return "MountainsCraters";
}

template <>
TerrainHeightFractal<TerrainHeightMountainsCraters2>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	// Here definition 3 is drawn before definition 4, the reverse of MountainsCraters. The two
	// constructors can't share a common order without changing the terrain of one of them.
	const double h = maxHeightMeters;
	SetFractalDef(0, h, 1000000.0 + 9000000.0 * rand.Double(), 20.0);
	const double h1 = 0.5 * h;
	SetFractalDef(1, h1, (50.0 + 150.0 * rand.Double()) * h1, 10.0);
	SetFractalDef(2, h, (500.0 + 4500.0 * rand.Double()) * h, 20.0);
	const double h3 = 0.4 * h;
	SetFractalDef(3, h3, (2.5 + rand.Double()) * h3, 20.0);
	SetFractalDef(4, h, (100.0 + 100.0 * rand.Double()) * h, 20.0);
	SetFractalDef(5, 0.05 * h, 1000000.0, 10000.0);
	SetFractalDef(6, 0.04 * h, 900000.0, 10000.0);
	SetFractalDef(7, 0.05 * h, 800000.0, 10000.0);
	SetFractalDef(8, 0.04 * h, 1100000.0, 10000.0);
	SetFractalDef(9, 0.07 * h, 1200000.0, 10000.0);
}

template <>
void TerrainHeightFractal<TerrainHeightMountainsCraters2>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const FractalDef *d = fractalDefs;
		const double c = OctaveNoise(d[0], 0.5, p) - seaLevel;
		const double q = OctaveNoise(d[2], 0.5, p);
		// Noise values serve as the roughness of other noise, so the character of the relief
		// varies from place to place. g combines three such layers with weights 0.5, 0.7 and 0.1
		// and is used below both as a gate and as a roughness.
		const double g = 0.5 * RidgedOctaveNoise(d[1], 0.5 * q, p) +
			(0.7 * BillowOctaveNoise(d[2], 0.5 * RidgedOctaveNoise(d[1], 0.5, p), p) +
				0.1 * OctaveNoise(d[3], 0.5 * RidgedOctaveNoise(d[2], 0.5, p), p));
		// Where g is 0.5 or less there are no mountains and the land is just 0.3 × c plus craters.
		// Above it the weight grows from 0, so the edge of a range has no step.
		double m = 0.0;
		if (g > 0.5)
			m = 2.0 * (g - 0.5) * d[3].amplitude * OctaveNoise(d[4], 0.5 * g, p);
		double n = c < 0.001 ? 1000.0 * c * m + 0.3 * c : 0.3 * c + m;
		// Definitions 5 to 9 hold the five crater layers. A change to their number in the
		// constructor has to be matched in these bounds.
		for (int i = 5; i <= 9; ++i)
			n += CraterRings(d[i], p);
		return NotBelowZero(n * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightMountainsCraters2>::GetHeightFractalName() const
{
	return "MountainsCraters2";
}

template <>
TerrainHeightFractal<TerrainHeightMountainsRidged>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	const double h = maxHeightMeters;
	// Definitions 5, 6, 8 and 9 are sized from r, not h: with h = 10000, r is 4000 and definition
	// 5 gets 0.4 × 4000 = 1600 as its first argument. The random draws run from definition 0 to 9
	// in order.
	const double r = 0.4 * h;
	SetFractalDef(0, h, 1000000.0 + 9000000.0 * rand.Double(), 20.0);
	SetFractalDef(1, h, (50.0 + 50.0 * rand.Double()) * h, 8.0);
	const double h2 = 0.9 * h;
	SetFractalDef(2, h2, (4.0 + 196.0 * rand.Double()) * h2, 10.0);
	SetFractalDef(3, h, (120.0 + 1880.0 * rand.Double()) * h, 1000.0);
	SetFractalDef(4, h, (100.0 + 100.0 * rand.Double()) * h, 20.0);
	SetFractalDef(5, 0.4 * r, (2.5 + 28.0 * rand.Double()) * r, 20.0);
	SetFractalDef(6, 0.2 * r, (20.5 + 330.0 * rand.Double()) * r, 10000.0);
	SetFractalDef(7, h, (100.0 + 1900.0 * rand.Double()) * h, 100.0);
	SetFractalDef(8, 0.3 * r, (2.5 + 298.0 * rand.Double()) * r, 500.0);
	SetFractalDef(9, 0.2 * r, (2.5 + 298.0 * rand.Double()) * r, 20.0);
}

template <>
void TerrainHeightFractal<TerrainHeightMountainsRidged>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const FractalDef *d = fractalDefs;
		// The sea level counts twice here, once scaled by def 0's amplitude (1 up to rounding).
		double cont = OctaveNoise(d[0], 0.5, p) - seaLevel - d[0].amplitude * seaLevel;
		if (!(cont > 0.0))
			return 0.0;
		// These noises are each sampled once and reused below. e and w weight several layers, so
		// those layers grow strong and weak together.
		const double f = OctaveNoise(d[2], 0.5, p);
		const double e = OctaveNoise(d[4], 0.5, p);
		const double u = OctaveNoise(d[6], 0.5, p);
		const double w = OctaveNoise(d[7], 0.5, p);
		const double ff = OctaveNoise(d[1], 0.5, p);
		double l = d[5].amplitude * e * RidgedOctaveNoise(d[5], 0.5, p);
		// Each layer is damped near the coast and added in full above a limit, and factor times
		// limit is 1 so that both sides agree: 10 × 0.1 here, then 20 × 0.05, 10 × 0.1, 20 × 0.05
		// and finally 5 × 0.2. Every limit is tested against the height built so far, so the
		// layers can't be reordered.
		l = (cont < 0.1 ? 10.0 * l * cont : l) + cont;
		const double v = e * d[6].amplitude * u;
		l = (l < 0.05 ? 20.0 * v * l : v) + l;
		const double a = d[8].amplitude * w * RidgedOctaveNoise(d[8], 0.5, p);
		l = (l < 0.1 ? 10.0 * a * l : a) + l;
		const double c = w * d[9].amplitude * RidgedOctaveNoise(d[9], 0.5, p);
		double ll = (l < 0.05 ? 20.0 * c * l : c) + l;
		// This layer starts from 0 at ll = 0.2. The fourth power leaves mostly the crests: a ridge
		// value of 0.5 counts as 0.0625, while 1 stays 1.
		if (ll > 0.2) {
			const double r3 = RidgedOctaveNoise(d[3], 0.5, p);
			ll += (ll - 0.2) * e * d[3].amplitude * (r3 * r3 * r3 * r3);
		}
		// The cube of f concentrates this last layer in few places: f = 0.5 leaves an eighth of
		// its strength.
		const double g = ff * d[2].amplitude * (f * f * f);
		cont = (ll < 0.2 ? 5.0 * g * ll : g) + ll;
		return NotBelowZero(cont * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightMountainsRidged>::GetHeightFractalName() const
{
	return "MountainsRidged";
}
