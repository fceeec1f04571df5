// Colour kinds of terraformed worlds: oceans and life of a lesser kind than the earth-like ones.
// Both weight level against steep colours by C = d^8.

#include "terrain/TerrainColorCommon.h"

using namespace TerrainNoise;
using namespace TerrainColorDetail;

namespace {
	// Scales the land noise by ice cover and latitude into a signed dryness weight. It falls to 0
	// at the poles, where p.y * p.y is 1, and changes sign where the noise passes 0.5. The result
	// is not held to 0..1: with no ice cover, noise 1 at the equator gives 2 * 2 * 1 * 1 = 4, so
	// callers clamp it before using it as a plain weight.
	double DesertFactor(double iceCover, const vector3d &p, double n)
	{
		const double l = LandNoise(p, 2.0 * n);
		const double g = 2.0 - iceCover;
		return g * g * (2.0 * l - 1.0) * (1.0 - p.y * p.y);
	}

	double Squared(double x)
	{
		return x * x;
	}
} // namespace

template <>
TerrainColorFractal<TerrainColorTFGood>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
	// Only the flag is added here. GetColor also reads fractal definitions, which the height half
	// fills, and that half is built first.
	surfaceEffectFlags |= Water;
}

template <>
vector3d TerrainColorFractal<TerrainColorTFGood>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const vector3d *rock = rockPalette;
	const vector3d *darkRock = darkRockPalette;
	const double n = height * invMaxHeight;
	// With unit vectors the dot product is 1 on level ground and the eighth power drops fast with
	// slope: 0.9 gives about 0.43, 0.8 about 0.17. The clamp holds the weight to 0..1.
	const double c = Clamp01(Power<8>(p.Dot(norm)));
	const double y = p.y;
	// Height and latitude add up, so high ground freezes nearer the equator. With ice cover 0.8
	// and y 0.9, the limit is passed above n = 0.35. Returning here also spares the noise sums
	// below.
	if (iceCover * n + std::fabs(iceCover * y) > 1.0)
		return Mix(c, kWhite, rock[5]);
	const double v = DesertFactor(iceCover, p, n);
	const double dc = Clamp01(v);
	// This comes before the sea test, so cold sea takes the white as well. An ice cover of 0.75 or
	// less never gets here, since y stays within -1..1.
	if (std::fabs(iceCover * y) > 0.75)
		return Mix(c, kWhite, vector3d(0.5 * dc + 0.42 * (1.0 - dc), 0.3 * dc + 0.46 * (1.0 - dc), 0.0));
	if (n <= 0.0) {
		const double s8 = PlainOctaveSum(fractalDefs[8], 0.58, p);
		const double m = OctaveNoise(fractalDefs[0], 0.7 * Squared(1.0 - std::fabs(s8)), p);
		double b = (n - 0.49 * seaLevel * fractalDefs[0].amplitude + m - 0.6 * seaLevel) * 10.0;
		// Folds the brightness back so that it peaks at 0.3 and falls again. There is no jump,
		// because 0.3 cubed is 0.027; 0.5 becomes 0.3 - (0.125 - 0.027) = 0.202, and 0.7 falls
		// below 0 and is clamped to 0.
		if (b > 0.3)
			b = 0.3 - (b * b * b - 0.027);
		const double w = Clamp01(b);
		return vector3d(0.0, 0.8 * w, 0.6 * w + (1.0 - w) * (0.25 * dc + 0.15 * (1.0 - dc)));
	}
	// The bands are chosen by n but blended by s, so r cannot go negative on ground above the
	// nominal maximum.
	const double s = std::min(n, 1.0);
	const double r = 1.0 - s;
	vector3d flat, steep;
	// The bands are tested from the top down, and each test relies on the ones before it for its
	// upper bound.
	if (n > 0.5) {
		flat = Mix(s, darkRock[6], Mix(dc, rock[4], rock[2]));
		steep = rock[5];
	} else if (n > 0.25) {
		flat = Mix(s, rock[1], Mix(dc, darkRock[7], darkRock[5]));
		steep = darkRock[1];
	} else if (n > 0.05) {
		// The negative factors darken the level colour as the band rises, below zero at its top.
		flat = vector3d(-1.66, -2.3, -1.75) * s + (vector3d(0.4, 0.43, 0.2) * dc + vector3d(0.45, 0.43, 0.2) * (1.0 - dc)) * r;
		steep = BlendColor(darkRock[5], darkRock[7], v);
	} else if (n > 0.01) {
		// With dc = 1 the green falls from about 0.54 at n = 0.01 to 0.32 at 0.05, while the red
		// rises from about 0.25 to 0.44.
		flat = vector3d(5.0 * s + r * (0.2 * dc + 0.15 * (1.0 - dc)), r * (0.6 * dc + 0.5 * (1.0 - dc)) - 5.0 * s, 5.0 * s - 0.1 * r);
		steep = vector3d(0.2, 0.28, 0.2);
	} else if (n > 0.005) {
		flat = vector3d(-10.0 * s + r * (0.5 * dc + 0.45 * (1.0 - dc)), -10.0 * s + 0.6 * r, 0.0);
		steep = vector3d(0.25, 0.28, 0.2);
	} else {
		flat = vector3d(r * (0.4 * dc + 0.35 * (1.0 - dc)), 0.3 * r + 20.0 * s, 0.0);
		steep = vector3d(0.3, 0.1, 0.0);
	}
	return Mix(c, flat, steep);
}

template <>
const char *TerrainColorFractal<TerrainColorTFGood>::GetColorFractalName() const
{
	return "TFGood";
}

template <>
TerrainColorFractal<TerrainColorTFPoor>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
	surfaceEffectFlags |= Water;
}

template <>
vector3d TerrainColorFractal<TerrainColorTFPoor>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const vector3d *rock = rockPalette;
	const vector3d *darkRock = darkRockPalette;
	const vector3d *plant = plantPalette;
	const vector3d *darkPlant = darkPlantPalette;
	const vector3d *sand = sandPalette;
	const vector3d *darkSand = darkSandPalette;
	const FractalDef *fd = fractalDefs;
	const double n = height * invMaxHeight;
	const double c = Clamp01(Power<8>(p.Dot(norm)));
	const double y = p.y;
	// Streaks of the ice and the high rock: fd1 noise against a ridged fd0 sum.
	auto streaks = [&] {
		// Kept in a lambda so that both noise sums run only for the ice and the level high rock.
		// Streaks are strongest where s0 is near 0, because the squared factor is then near 1.
		const double k = 0.6 * OctaveNoise(fd[1], 0.6, p);
		const double s0 = PlainOctaveSum(fd[0], 0.55, p);
		return Clamp01(k * Squared(1.0 - std::fabs(s0)));
	};
	if (iceCover * n + std::fabs(iceCover * y) > 1.0)
		return Mix(c, kWhite, Mix(streaks(), vector3d(0.9, 0.9, 0.9), darkRock[5]));
	const double v = DesertFactor(iceCover, p, n);
	const double dc = Clamp01(v);
	// The limit is lower than in TFGood, so the white reaches further from the poles: with ice
	// cover 0.9 it starts at |y| of about 0.74 instead of 0.83.
	if (std::fabs(iceCover * y) > 0.67)
		return Mix(c, kWhite, Mix(dc, darkSand[5], sand[2]));
	if (n <= 0.0) {
		const double s3 = PlainOctaveSum(fd[3], 0.55, p);
		// With n = 0, sea level 0.4 and s3 = 0.5, w is 0.6 * 0.25 + 0.06 = 0.21 and wc is 0.441.
		const double w = n + (1.0 - seaLevel) * Squared(1.0 - std::fabs(s3)) - (0.1 * seaLevel - 0.1);
		const double wc = Clamp01(10.0 * w * w);
		return vector3d(0.0, 0.5 * wc, 0.5 * wc + 0.1 * (1.0 - wc));
	}
	vector3d flat, steep;
	if (n > 0.25) {
		// Sampled once for both high bands, where it mixes the steep colour.
		const double e = Clamp01(OctaveNoise(fd[0], 0.65, p));
		if (n > 0.5) {
			const double t = Clamp01((n - 0.5) * 2.0);
			const vector3d c2 = Mix(t, darkRock[6], Mix(dc, rock[6], rock[2]));
			steep = Mix(e, darkRock[5], c2);
			flat = Mix(streaks(), darkRock[5], c2);
		} else {
			const double t = Clamp01((n - 0.25) * 4.0);
			const vector3d c2 = Mix(t, rock[2], Mix(dc, darkSand[6], darkRock[4]));
			steep = Mix(e, rock[3], c2);
			const double z = Clamp01(0.1 * RootOctaveNoise(fd[1], 0.5, p) * OctaveNoise(fd[1], 0.5, p) * fd[5].amplitude);
			flat = Mix(z, rock[3], c2);
		}
	} else if (n > 0.005) {
		// Each of the three middle bands sets two colours and two weights; the shared lines after
		// them build steep from s and flat from m. A new band must set all four.
		vector3d a1, a3;
		double s, m;
		if (n > 0.05) {
			a1 = BlendColor(darkRock[5], darkSand[7], v);
			// The last factor runs from 0 to 1 across the band: (0.25 - 0.05) * 5 = 1. The factors
			// 25 and 200 below do the same for their narrower bands, so moving a limit means
			// changing its factor too.
			a3 = BlendColor(BlendColor(darkSand[2], sand[2], v), darkRock[3], (n - 0.05) * 5.0);
			s = Clamp01(OctaveNoise(fd[1], 0.5, p) * 0.1 * RootOctaveNoise(fd[1], 0.5, p) * fd[5].amplitude);
			m = Clamp01(BillowOctaveNoise(fd[1], 0.8, p));
		} else if (n > 0.01) {
			a1 = darkPlant[0];
			a3 = BlendColor(BlendColor(sand[1], sand[0], v), darkSand[2], (n - 0.01) * 25.0);
			s = Clamp01(BillowOctaveNoise(fd[1], 0.8, p));
			m = Clamp01(TurbulenceOctaveNoise(fd[5], 0.6, p) * RootOctaveNoise(fd[4], 0.6, p) * BillowOctaveNoise(fd[3], 0.6, p));
		} else {
			a1 = plant[0];
			a3 = BlendColor(BlendColor(darkPlant[0], sand[1], v), plant[0], (n - 0.005) * 200.0);
			s = Clamp01(ThreeOctaveRidge(fd[0], 0.6, p) * OctaveNoise(fd[4], 0.6, p));
			m = Clamp01(BillowOctaveNoise(fd[1], 0.8, p));
		}
		steep = Mix(s, a1, a3);
		flat = Mix(m, a1, a3);
	} else {
		const vector3d a3 = BlendColor(BlendColor(sand[0], sand[1], v), darkPlant[0], 200.0 * n);
		const double ridge = RidgedOctaveNoise(fd[0], 0.4, p) * ThreeOctaveRidge(fd[2], 0.4, p) + 0.1 * ThreeOctaveRidge(fd[1], 0.5, p);
		// Level ground in the lowest band stays unmixed; the ridge noise shows only on slopes.
		flat = a3;
		steep = Mix(Clamp01(ridge), darkSand[0], a3);
	}
	return Mix(c, flat, steep);
}

template <>
const char *TerrainColorFractal<TerrainColorTFPoor>::GetColorFractalName() const
{
	return "TFPoor";
}
