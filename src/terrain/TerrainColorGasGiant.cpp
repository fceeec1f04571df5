// Colour kinds of gas giants: latitude bands from noise sampled at points built from y (or from p
// scaled by y²), and for GGJupiter and GGNeptune2 storms in narrow bands whose position wobbles
// with noise. Colours depend on the direction alone; height and normal are not read.

#include "terrain/TerrainColorCommon.h"

using namespace TerrainNoise;
using namespace TerrainColorDetail;

namespace {
	// The storm band offsets, kept at the single-precision values they were designed with.
	constexpr double kStormOffsets4[] = { 1.0, 0.3999999761581421, -0.20000004768371582, -0.8000000715255737 };
	// Contains the four offsets above plus the midpoints between them, so storm centres lie about
	// 0.3 apart in y instead of 0.6. An offset is added to y, which puts its storm near y = wobble
	// − offset: 1.0 belongs to the south pole, −0.8 to the far north.
	constexpr double kStormOffsets7[] = { 1.0, 0.699999988079071, 0.3999999761581421, 0.09999996423721313, -0.20000004768371582,
		-0.5000000596046448, -0.8000000715255737 };

	// A point of three equal components.
	vector3d Splat(double v)
	{
		// Noise sampled here depends on the one scalar v, so directions that share v share the
		// sample. That is what turns noise into bands when v is built from y alone.
		return vector3d(v, v, v);
	}

	// a × (1 − t) + b × t with t clamped to [0, 1].
	vector3d MixTo(const vector3d &a, const vector3d &b, double t)
	{
		// There is no clamp at this level: the limit on t rests on BlendColor, and callers whose
		// folded value drops below 0 depend on it.
		return BlendColor(a, b, t);
	}

	// Reflects values above 1 back below it, so a ramp runs backwards instead of sticking at its
	// end: 1.3 becomes 0.7. Input above 2 comes out negative, and the callers' last colour band
	// has to cope with that.
	double Fold(double v)
	{
		return v > 1.0 ? 2.0 - v : v;
	}

	double Cube(double v)
	{
		// Keeps the sign, so a clamp applied afterwards sends negative sums to 0.
		return v * v * v;
	}

	// Whether y lies within (lo, hi) of the wobble J after one of the offsets.
	template <size_t N>
	bool InStormBand(const double (&offsets)[N], double y, double lo, double hi)
	{
		// Both ends are exclusive. With the four offsets, y = 0.2 and limits ±0.15, the sums 1.2
		// and 0.6 miss and the third, about 0, hits.
		for (double o : offsets) {
			const double s = y + o;
			if (lo < s && s < hi)
				return true;
		}
		return false;
	}

} // namespace

// Terrain is a virtual base, so the most derived class constructs it, before this body runs;
// maxHeightMeters can therefore be read here. The definitions must be filled in here because
// GetColor is const and reads them for each sample.
template <>
TerrainColorFractal<TerrainColorGGJupiter>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
	// Every feature 0.1 of the maximum height; widths and smallest octaves in metres.
	const double h = 0.1 * maxHeightMeters;
	SetFractalDef(0, h, 1e8, 1000.0);
	SetFractalDef(1, h, 8e7, 1000.0);
	SetFractalDef(2, h, 4e7, 1000.0);
	SetFractalDef(3, h, 1e7, 100.0);
}

template <>
vector3d TerrainColorFractal<TerrainColorGGJupiter>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	// Works in three stages: a base colour from the palette, a test for which storm belt the point
	// is in, then one of two ramps that both blend with that base.
	const FractalDef *fd = fractalDefs;
	const vector3d *light = gasGiantLightPalette;
	const vector3d *dark = gasGiantDarkPalette;
	const double x = p.x, y = p.y, z = p.z;
	const double rv = randomValue;
	const double pe = planetEarthRadii;
	const double u = 0.5 * rv + 0.25;
	// y is scaled four times as strongly as x and z, so the noise changes faster across latitudes
	// than along them and its features come out flattened. The one sample is then fed back in as a
	// position to get the wobble.
	const double s0 = SimplexNoise(vector3d(8.0 * x, 32.0 * y, 8.0 * z));
	const double wobble = 0.125 * TurbulenceOctaveNoise(fd[0], u, Splat(s0));
	// The factor y × x makes g0 zero on the equator and where x is 0; e0 below likewise fades out
	// as x nears 0. Where both are zero, base is plain dark[0].
	const double g0 = Clamp01(BillowOctaveNoise(fd[0], 0.7, p) * y * x);
	const double e0 = Clamp01(OctaveNoise(fd[1], 0.8, p) * x * x);
	const vector3d base = MixTo(MixTo(dark[0], dark[1], g0), vector3d(0.45, 0.3, 0.0), e0);

	// The code remembers which belt matched, since it later picks the roughness weights and the
	// way the sum is made positive. A point in a middle belt that misses its storms stays 0 and is
	// not tried against the seven-offset table.
	int storm = 0;
	if (0.1 < y && y < 0.5) {
		if (InStormBand(kStormOffsets4, y, wobble - 0.15, wobble + 0.15))
			storm = 1;
	} else if (-0.5 < y && y < -0.1) {
		if (InStormBand(kStormOffsets4, y, wobble - 0.15, wobble + 0.15))
			storm = 2;
	} else if (InStormBand(kStormOffsets7, y, wobble, wobble + 0.1)) {
		// This covers the equatorial strip and everything from |y| = 0.5 to the poles. The band is
		// 0.1 wide and starts at the wobble, against 0.3 centred on it in the middle belts.
		storm = 3;
	}

	if (storm != 0) {
		// Each storm code raises the roughness of a different noise from 0.6 to 0.7 of rv: billow
		// for 1, octave for 2, ridged for 3.
		const double k1 = storm == 1 ? 0.7 : 0.6;
		const double k2 = storm == 2 ? 0.7 : 0.6;
		const double k3 = storm == 3 ? 0.7 : 0.6;
		// These samples scale p as a whole, so the noise below is read along the ray through p at
		// a distance that varies with latitude. The planet's radius multiplies y, giving larger
		// planets more closely spaced bands.
		const double s1 = SimplexNoise(vector3d(x, 0.3 * pe * y, z));
		const double s3 = SimplexNoise(vector3d(x, pe * y, z));
		const double b = BillowOctaveNoise(fd[2], k1 * rv, p * s1);
		const double o = OctaveNoise(fd[1], k2 * rv, p * s3);
		const double r = RidgedOctaveNoise(fd[1], k3 * rv, p * s1);
		const double sum = b + 0.5 * o + r;
		// Both forms are non-negative but shape the storms differently: a sum of 1.2 squares to
		// 1.44 and folds to 0.56, while its absolute value folds to 0.8.
		const double g = Fold(storm == 1 ? sum * sum : std::fabs(sum));
		const vector3d cream(0.9, 0.89, 0.85);
		// Five bands of width 0.2, each stretched to 0..1 by the factor 5 and sharing its end
		// colours with its neighbours, so the ramp has no seams. For g = 0.7 the result is halfway
		// between light[4] and base. The tests must stay in descending order.
		if (g > 0.8)
			return MixTo(base, dark[7], 5.0 * (g - 0.8));
		if (g > 0.6)
			return MixTo(light[4], base, 5.0 * (g - 0.6));
		if (g > 0.4)
			return MixTo(cream, light[4], 5.0 * (g - 0.4));
		if (g > 0.2)
			return MixTo(dark[2], cream, 5.0 * (g - 0.2));
		// Also takes the negative g that Fold returns for values above 2.
		return BlendColor(base, dark[2], 5.0 * g);
	}

	const double s2 = SimplexNoise(vector3d(x, 3.0 * pe * y, z));
	const double l = OctaveNoise(fd[1], 0.6 * rv + 0.25, p * s2);
	// Cubing pushes small noise towards 0 and so towards cream: l = 0.5 gives c = 0.125, a quarter
	// of the way from cream to base.
	const double c = Fold(std::fabs(Cube(l)));
	if (c > 0.5)
		return MixTo(base, light[2], 2.0 * (c - 0.5));
	// Reaches base at c = 0.5, where the branch above starts from it.
	return MixTo(vector3d(0.9, 0.89, 0.85), base, 2.0 * c);
}

template <>
const char *TerrainColorFractal<TerrainColorGGJupiter>::GetColorFractalName() const
{
	return "GGJupiter";
}

template <>
TerrainColorFractal<TerrainColorGGNeptune>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
	// Every feature 0.1 of the maximum height; widths and smallest octaves in metres.
	const double h = 0.1 * maxHeightMeters;
	// The smallest octave is a third of the width; this definition shapes the broad spots in
	// GetColor, while the others feed the bands and the fine noise.
	SetFractalDef(0, h, 3e7, 1e7);
	SetFractalDef(1, h, 9e7, 100.0);
	SetFractalDef(2, h, 8e7, 1000.0);
	SetFractalDef(3, h, 1e8, 1000.0);
}

template <>
vector3d TerrainColorFractal<TerrainColorGGNeptune>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const FractalDef *fd = fractalDefs;
	// Squaring y makes the bands mirror images across the equator.
	const vector3d band = Splat(3.142 * p.y * p.y);
	const double e = 0.8 * OctaveNoise(fd[2], 0.6, band);
	const double r = RidgedOctaveNoise(fd[3], 0.55, band);
	const double f = OctaveNoise(fd[3], 0.5, band);
	const double h = SimplexNoise(p * 3.142);
	const double bl = BillowOctaveNoise(fd[1], 0.8, p * h);
	const double l = BroadVolcanoes(fd[0], p);
	// The spot term is the part that varies with longitude; the other three read the band point
	// alone.
	const double w = (0.2 * f + 0.25 * r + e + l * 0.8 * bl) * 0.5;
	// Cubing before the clamp keeps most middling values dark: w = 0.5 blends in just 0.125 of the
	// pale colour, and a negative w gives the dark one.
	return MixTo(vector3d(0.04, 0.05, 0.15), vector3d(0.8, 0.94, 0.96), Clamp01(Cube(w)));
}

template <>
const char *TerrainColorFractal<TerrainColorGGNeptune>::GetColorFractalName() const
{
	return "GGNeptune";
}

template <>
TerrainColorFractal<TerrainColorGGNeptune2>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
	// Every feature 0.1 of the maximum height; widths and smallest octaves in metres.
	const double h = 0.1 * maxHeightMeters;
	SetFractalDef(0, h, 2e8, 1000.0);
	SetFractalDef(1, h, 9e7, 1000.0);
	SetFractalDef(2, h, 6e7, 1000.0);
	SetFractalDef(3, h, 1e8, 100.0);
}

template <>
vector3d TerrainColorFractal<TerrainColorGGNeptune2>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const FractalDef *fd = fractalDefs;
	const vector3d *dark = gasGiantDarkPalette;
	const double x = p.x, y = p.y, z = p.z;
	const double rv = randomValue;
	const double pe = planetEarthRadii;
	const double u = 0.5 * rv + 0.25;
	const double s0 = SimplexNoise(vector3d(8.0 * x, 32.0 * y, 8.0 * z));
	const double wobble = 0.125 * BillowOctaveNoise(fd[0], u, Splat(s0));
	const double g0 = Clamp01(BillowOctaveNoise(fd[0], 0.54, p) * y * x);
	const double e0 = Clamp01(OctaveNoise(fd[1], 0.58, p) * x * x);
	const vector3d base = MixTo(MixTo(vector3d(0.01, 0.01, 0.1), dark[0], g0), vector3d(0.0, 0.0, 0.2), e0);

	// One belt spans the equator here, with storms less than half as wide as the middle-belt ones
	// of GGJupiter.
	if (std::fabs(y) < 0.5 && InStormBand(kStormOffsets4, y, wobble - 0.07, wobble + 0.07)) {
		const double s1 = SimplexNoise(vector3d(x, 0.3 * pe * y, z));
		const double s3 = SimplexNoise(vector3d(x, pe * y, z));
		const double b = BillowOctaveNoise(fd[2], 0.5 * rv, p * s1);
		const double o = OctaveNoise(fd[1], 0.5 * rv, p * s3);
		const double b4 = BillowOctaveNoise(fd[3], 0.6, p);
		const double sum = 0.8 * o + 2.0 * b + 0.5 * b4;
		// A sum of 0.5 becomes 0.25 and lands in the second-lowest band, a quarter of the way from
		// dark[2] to the near-black blue.
		const double g = Fold(sum * sum);
		const vector3d navy(0.03, 0.03, 0.15);
		if (g > 0.8)
			return MixTo(base, dark[2], 5.0 * (g - 0.8));
		if (g > 0.6)
			return MixTo(navy, base, 5.0 * (g - 0.6));
		if (g > 0.4)
			return MixTo(vector3d(0.0, 0.0, 0.05), navy, 5.0 * (g - 0.4));
		if (g > 0.2)
			return MixTo(dark[2], vector3d(0.0, 0.0, 0.05), 5.0 * (g - 0.2));
		return BlendColor(base, dark[2], 5.0 * g);
	}

	// Strong scaling of y and weak scaling of x stretch the pattern into thin streaks.
	const double s2 = SimplexNoise(vector3d(0.2 * x, 10.0 * pe * y, z));
	const double l = OctaveNoise(fd[1], 0.5 * rv + 0.25, p * s2);
	const double l2 = l * l;
	// The fourth power darkens all but strong noise: l = 0.8 gives about 0.41, hence base at 82
	// percent.
	const double d = Fold(std::fabs(l2 * l2));
	if (d > 0.5)
		return MixTo(base, dark[2], 2.0 * (d - 0.5));
	// The clamp matters: a negative d from Fold would otherwise give negative colour components.
	// Here it gives black.
	return base * Clamp01(2.0 * d);
}

template <>
const char *TerrainColorFractal<TerrainColorGGNeptune2>::GetColorFractalName() const
{
	return "GGNeptune2";
}

template <>
TerrainColorFractal<TerrainColorGGSaturn>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
	// Every feature 0.1 of the maximum height; widths and smallest octaves in metres.
	const double h = 0.1 * maxHeightMeters;
	SetFractalDef(0, h, 3e7, 10.0);
	SetFractalDef(1, h, 9e7, 1000.0);
	SetFractalDef(2, h, 8e7, 100.0);
	SetFractalDef(3, h, 3e7, 1e7);
}

template <>
vector3d TerrainColorFractal<TerrainColorGGSaturn>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const FractalDef *fd = fractalDefs;
	const double y2 = p.y * p.y;
	const vector3d band = Splat(3.142 * y2);
	// On the equator both q and band shrink to the origin, so the five band noises are constant
	// there and just the spot term varies around it.
	const vector3d q = p * y2;
	const double r0 = RidgedOctaveNoise(fd[0], 0.7, band);
	const double l = OctaveNoise(fd[1], 0.6, band);
	const double m = OctaveNoise(fd[2], 0.5, band);
	const double a = OctaveNoise(fd[0], 0.7, q);
	const double r1 = RidgedOctaveNoise(fd[1], 0.7, q);
	const double h = SimplexNoise(p * 3.142);
	const double bl = BillowOctaveNoise(fd[0], 0.8, p * h);
	const double spot = BroadVolcanoes(fd[3], p);
	const double w = (0.5 * r1 + 0.8 * a + 0.3 * m + 0.4 * l + 0.4 * r0) * 0.5;
	// The spots are added after the cubing, so they keep their full strength while weak band
	// values are suppressed.
	return MixTo(vector3d(0.69, 0.53, 0.43), vector3d(0.99, 0.76, 0.62), Clamp01(spot * bl + Cube(w)));
}

template <>
const char *TerrainColorFractal<TerrainColorGGSaturn>::GetColorFractalName() const
{
	return "GGSaturn";
}

template <>
TerrainColorFractal<TerrainColorGGSaturn2>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
	// Every feature 0.1 of the maximum height; widths and smallest octaves in metres.
	const double h = 0.1 * maxHeightMeters;
	SetFractalDef(0, h, 3e7, 10.0);
	SetFractalDef(1, h, 9e7, 1000.0);
	SetFractalDef(2, h, 8e7, 100.0);
	SetFractalDef(3, h, 3e7, 1e7);
}

namespace TerrainColorDetail {
	// The six-stop ramp of the second Saturn kind; g above 1 is not scaled by 5.
	vector3d Saturn2Ramp(double g)
	{
		// Full green is reached at g = 2, not 1.2, because the excess over 1 is used directly: g =
		// 1.5 is halfway.
		if (g > 1.0)
			return MixTo(vector3d(0.25, 0.3, 0.4), vector3d(0.0, 0.2, 0.0), Clamp01(g - 1.0));
		if (g > 0.8)
			return MixTo(vector3d(0.0, 0.0, 0.15), vector3d(0.25, 0.3, 0.4), 5.0 * (g - 0.8));
		if (g > 0.6)
			return MixTo(vector3d(0.0, 0.0, 0.1), vector3d(0.0, 0.0, 0.15), 5.0 * (g - 0.6));
		if (g > 0.4)
			return MixTo(vector3d(0.05, 0.0, 0.05), vector3d(0.0, 0.0, 0.1), 5.0 * (g - 0.4));
		if (g > 0.2)
			return MixTo(vector3d(0.0, 0.0, 0.1), vector3d(0.05, 0.0, 0.05), 5.0 * (g - 0.2));
		return MixTo(vector3d(0.0, 0.0, 0.0), vector3d(0.0, 0.0, 0.1), 5.0 * g);
	}
} // namespace TerrainColorDetail

template <>
vector3d TerrainColorFractal<TerrainColorGGSaturn2>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const FractalDef *fd = fractalDefs;
	const vector3d q = p * (p.y * p.y);
	double g = 0.5 * RidgedOctaveNoise(fd[1], 0.7, q) + 0.2 * BillowOctaveNoise(fd[0], 0.8, q);
	g = g + 0.25 * OctaveNoise(fd[2], 0.7, q);
	// Halves and cubes the bands before the spots are added: 1 becomes 0.5, while 0.8 drops to
	// about 0.26. A negative sum stays negative and ends at the ramp's black stop unless the spots
	// lift it.
	g = 0.5 * Cube(g);
	const double h = SimplexNoise(p * 3.142);
	g = g + BroadVolcanoes(fd[3], p) * BillowOctaveNoise(fd[0], 0.8, p * h);
	return Saturn2Ramp(g);
}

template <>
const char *TerrainColorFractal<TerrainColorGGSaturn2>::GetColorFractalName() const
{
	return "GGSaturn2";
}

template <>
TerrainColorFractal<TerrainColorGGUranus>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
	// Every feature 0.1 of the maximum height; widths and smallest octaves in metres.
	const double h = 0.1 * maxHeightMeters;
	SetFractalDef(0, h, 3e7, 1000.0);
	SetFractalDef(1, h, 9e7, 1000.0);
	SetFractalDef(2, h, 8e7, 1000.0);
}

template <>
vector3d TerrainColorFractal<TerrainColorGGUranus>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const FractalDef *fd = fractalDefs;
	// Nothing but y² enters the colour, so it is constant along each circle of latitude and the
	// same north and south.
	const vector3d band = Splat(3.142 * p.y * p.y);
	const double a = RidgedOctaveNoise(fd[0], 0.7, band);
	const double b = OctaveNoise(fd[1], 0.6, band);
	const double c = OctaveNoise(fd[2], 0.5, band);
	const double w = (0.5 * a + 0.5 * b + 0.2 * c) * 0.5;
	// Noise values of 1 throughout give w = 0.6 and a blend of 0.216, so the planet stays near the
	// darker colour.
	return MixTo(vector3d(0.4, 0.5, 0.55), vector3d(0.85, 0.95, 0.96), Clamp01(Cube(w)));
}

template <>
const char *TerrainColorFractal<TerrainColorGGUranus>::GetColorFractalName() const
{
	return "GGUranus";
}
