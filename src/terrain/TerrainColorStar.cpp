// Colour kinds of stars, painted from noise alone (height and normal are not read), and the two
// plain colours. Each star maps one scalar V through bands, each band a clamped ramp between two
// fixed colours.

#include "terrain/TerrainColorCommon.h"

using namespace TerrainNoise;
using namespace TerrainColorDetail;

namespace {
	// k × a + (1 − k) × b with k = clamp((v − lower) × scale).
	vector3d Ramp(double v, double lower, double scale, const vector3d &a, const vector3d &b)
	{
		// The first colour belongs to the upper end of the band, the reverse of BlendColor's
		// order. With lower 0.333 and scale 3, v = 0.5 gives k of about 0.5; v at or below lower
		// gives b.
		return Mix(Clamp01((v - lower) * scale), a, b);
	}

	// A round star (aspect ratio 1) has a maximum height of 0 under its ellipsoid, so its feature
	// heights of 0.1 × 0 m over 0 m come out as 0/0. Every other star gets 0.1 there; a round one
	// gets the same instead of NaN colours.
	void MendRoundStarAmplitudes(FractalDef *defs)
	{
		// Must run after the last SetFractalDef of a constructor, since it repairs what those
		// calls stored. Definitions without octaves are left as they are.
		for (int i = 0; i < Terrain::kNumFractalDefs; ++i)
			if (defs[i].octaves > 0 && !std::isfinite(defs[i].amplitude))
				defs[i].amplitude = 0.1;
	}

	// Spots of StarG and StarM: broad volcano shapes over fd1, modulated by fd0 noise sampled at
	// points scaled by one further noise sample.
	double StarSpots(const FractalDef *defs, const vector3d &p)
	{
		// The sample stretches or shrinks p before the octave sum, so the pattern's scale changes
		// across the surface.
		const double hs = SimplexNoise(p * 3.142);
		const double o = PlainOctaveSum(defs[0], 0.8, p * hs);
		// The bracket comes to 2 × |o|, which keeps the noise factor from going negative. A
		// volcano value of 0.5 with o = 0.1 yields 1.5.
		return BroadVolcanoes(defs[1], p) * ((2.0 * std::fabs(o) - 1.0) + 1.0) * 15.0;
	}
} // namespace

template <>
TerrainColorFractal<TerrainColorStarBrownDwarf>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
	const double h = 0.1 * maxHeightMeters;
	SetFractalDef(0, h, 5e8, 100.0);
	MendRoundStarAmplitudes(fractalDefs);
}

template <>
vector3d TerrainColorFractal<TerrainColorStarBrownDwarf>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	// One noise value drives the whole colour, and low values are the bright ones: v = 0 gives the
	// palest stop, whose red of 1.5 exceeds the nominal range, while high v ends in dark red.
	const double v = 0.5 * RootOctaveNoise(fractalDefs[0], 0.6, p);
	if (v > 0.666)
		return Ramp(v, 0.666, 3.0, vector3d(0.1, 0.0, 0.0), vector3d(0.25, 0.2, 0.2));
	if (v > 0.333)
		return Ramp(v, 0.333, 3.0, vector3d(0.25, 0.2, 0.2), vector3d(0.2, 0.25, 0.1));
	return Ramp(v, 0.0, 3.0, vector3d(0.2, 0.25, 0.1), vector3d(1.5, 1.0, 1.0));
}

template <>
const char *TerrainColorFractal<TerrainColorStarBrownDwarf>::GetColorFractalName() const
{
	return "StarBrownDwarf";
}

template <>
TerrainColorFractal<TerrainColorStarG>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
	const double h = 0.1 * maxHeightMeters;
	// Definitions 0 and 1 also shape the spots, so changing them alters both the surface grain and
	// StarSpots.
	SetFractalDef(0, h, 8e8, 1000.0);
	SetFractalDef(1, h, 7e8, 10000.0);
	SetFractalDef(2, h, 4e6, 100.0);
	SetFractalDef(3, h, 2e5, 100.0);
	MendRoundStarAmplitudes(fractalDefs);
}

template <>
vector3d TerrainColorFractal<TerrainColorStarG>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const FractalDef *fd = fractalDefs;
	// Used twice below, once halved as a summand and once in full as the weight of the billow
	// noise.
	const double octave0 = OctaveNoise(fd[0], 0.5, p);
	const double a = 0.5 * octave0;
	const double e = 0.5 * OctaveNoise(fd[2], 0.5, p);
	// The weight of e depends on the amplitude of definition 0: anything up to 0.2 clamps to 0 and
	// removes e from the sum.
	const double f = 0.5 * RootOctaveNoise(fd[1], 0.5, p) + a + octave0 * BillowOctaveNoise(fd[1], 0.5, p) +
		Clamp01(fd[0].amplitude - 0.2) * e + StarSpots(fd, p);
	// Subtracting a square caps v at 1, and a large f of either sign darkens the star. f = 1 gives
	// 0.85 and plain white, f = 2 gives 0.4 in the yellow band, and f = 2.6 falls below 0 to the
	// darkest stop.
	const double v = -0.15 * f * f + 1.0;
	if (v > 0.666)
		return kWhite;
	if (v > 0.333)
		return Ramp(v, 0.333, 3.0, kWhite, vector3d(0.6, 0.6, 0.0));
	// The scales are the inverse band widths: 3.533 is about 1 / (0.333 − 0.05), and the 20 below
	// is 1 / 0.05. Moving a threshold means changing its scale too, or a seam appears.
	if (v > 0.05)
		return Ramp(v, 0.05, 3.533, vector3d(0.6, 0.6, 0.0), vector3d(0.8, 0.8, 0.0));
	return Ramp(v, 0.0, 20.0, vector3d(0.8, 0.8, 0.0), vector3d(0.02, 0.0, 0.0));
}

template <>
const char *TerrainColorFractal<TerrainColorStarG>::GetColorFractalName() const
{
	return "StarG";
}

template <>
TerrainColorFractal<TerrainColorStarK>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
	const double h = 0.1 * maxHeightMeters;
	SetFractalDef(0, h, 2e9, 100.0);
	SetFractalDef(1, h, 7e7, 100.0);
	SetFractalDef(2, h, 1e6, 100.0);
	SetFractalDef(3, h, 1000.0, 100.0);
	MendRoundStarAmplitudes(fractalDefs);
}

template <>
vector3d TerrainColorFractal<TerrainColorStarK>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const FractalDef *fd = fractalDefs;
	const double a = 0.5 * OctaveNoise(fd[0], 0.6, p);
	// The billow and octave product adds contrast where both are strong, and the ridges of
	// definition 2 are subtracted to cut darker lines.
	const double t = 0.5 * RidgedOctaveNoise(fd[1], 0.7, p) + a + BillowOctaveNoise(fd[0], 0.8, p) * OctaveNoise(fd[1], 0.8, p) -
		0.5 * ThreeOctaveRidge(fd[2], 0.6, p);
	const double u = OctaveNoise(fd[3], 0.6, p);
	const double s = 0.5 * u + t;
	// Squaring makes v non-negative, so strong noise of either sign is bright: s = 1 gives 0.3,
	// close to the brown stop, and s = 1.5 gives 0.675, just inside the top band.
	const double v = 0.3 * s * s;
	if (v > 0.666)
		return Ramp(v, 0.666, 3.0, kWhite, vector3d(0.95, 0.7, 0.25));
	if (v > 0.333)
		return Ramp(v, 0.333, 3.0, vector3d(0.95, 0.7, 0.25), vector3d(0.4, 0.25, 0.0));
	if (v > 0.05)
		return Ramp(v, 0.05, 3.533, vector3d(0.4, 0.25, 0.0), vector3d(0.2, 0.1, 0.0));
	return Ramp(v, 0.0, 20.0, vector3d(0.2, 0.1, 0.0), vector3d(0.015, 0.015, 0.015));
}

template <>
const char *TerrainColorFractal<TerrainColorStarK>::GetColorFractalName() const
{
	return "StarK";
}

template <>
TerrainColorFractal<TerrainColorStarM>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
	const double h = 0.1 * maxHeightMeters;
	SetFractalDef(0, h, 2.2e8, 1000.0);
	SetFractalDef(1, h, 2e8, 10000.0);
	SetFractalDef(2, h, 6e6, 100.0);
	SetFractalDef(3, h, 5e5, 100.0);
	MendRoundStarAmplitudes(fractalDefs);
}

template <>
vector3d TerrainColorFractal<TerrainColorStarM>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const FractalDef *fd = fractalDefs;
	// The noises build on each other: c is added to a product of rougher ridges, that sum is cubed
	// to sharpen it, and finer ridges are laid over the result.
	const double c = 0.5 * RidgedOctaveNoise(fd[1], 0.7, p) + 0.5 * RidgedOctaveNoise(fd[0], 0.6, p);
	const double b = RidgedOctaveNoise(fd[0], 0.8, p) * RidgedOctaveNoise(fd[1], 0.8, p) + c;
	const double d = b * b * b;
	const double m = 0.5 * RidgedOctaveNoise(fd[3], 0.6, p) + 0.5 * RidgedOctaveNoise(fd[2], 0.6, p) + d;
	// The sum enters with its sign, unlike the square in StarG: a negative sum lifts v above 1,
	// which Ramp clamps to white, while spots and strong ridges darken. A sum of 2 gives 0.7.
	const double v = (StarSpots(fd, p) + m) * -0.15 + 1.0;
	if (v > 0.666)
		return Ramp(v, 0.666, 3.0, kWhite, vector3d(0.65, 0.5, 0.25));
	if (v > 0.333)
		return Ramp(v, 0.333, 3.0, vector3d(0.65, 0.5, 0.25), vector3d(0.3, 0.1, 0.0));
	return Ramp(v, 0.0, 3.0, vector3d(0.3, 0.1, 0.0), vector3d(0.03, 0.0, 0.0));
}

template <>
const char *TerrainColorFractal<TerrainColorStarM>::GetColorFractalName() const
{
	return "StarM";
}

template <>
TerrainColorFractal<TerrainColorStarWhiteDwarf>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
	const double h = 0.1 * maxHeightMeters;
	SetFractalDef(0, h, 3e9, 100.0);
	SetFractalDef(1, h, 1e7, 100.0);
	MendRoundStarAmplitudes(fractalDefs);
}

template <>
vector3d TerrainColorFractal<TerrainColorStarWhiteDwarf>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const FractalDef *fd = fractalDefs;
	// Scaling p by its own x sends opposite directions to the same sample point, and the whole
	// circle x = 0 to the origin.
	const double s = PlainOctaveSum(fd[0], 0.8, p * p.x);
	const double a = RidgedOctaveNoise(fd[1], 0.8, p);
	const double c = 0.8 * OctaveNoise(fd[1], 0.6, p);
	// The roughness is itself noise, so the weight of the octaves changes from place to place;
	// where c is 0 the sum vanishes.
	const double t = PlainOctaveSum(fd[0], c, p);
	const double r = 1.0 - std::fabs(s);
	// The absolute value keeps the root real, and the root lifts small sums: |t| = 0.1 already
	// adds 1.
	const double b = r * r + a + std::sqrt(10.0 * std::fabs(t));
	// Cubing widens the contrast around 1: b = 0.9 gives 0.729 in the top band, b = 0.7 gives
	// 0.343 in the middle one. A negative b ends at the deep blue stop.
	const double v = b * b * b;
	if (v > 0.666)
		return Ramp(v, 0.666, 3.0, kWhite, vector3d(0.8, 0.8, 1.0));
	if (v > 0.333)
		return Ramp(v, 0.333, 3.0, vector3d(0.8, 0.8, 1.0), vector3d(0.6, 0.8, 0.8));
	return Ramp(v, 0.0, 3.0, vector3d(0.6, 0.8, 0.8), vector3d(0.0, 0.0, 0.9));
}

template <>
const char *TerrainColorFractal<TerrainColorStarWhiteDwarf>::GetColorFractalName() const
{
	return "StarWhiteDwarf";
}

template <>
TerrainColorFractal<TerrainColorBlack>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
}

template <>
vector3d TerrainColorFractal<TerrainColorBlack>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	return vector3d(0.0, 0.0, 0.0);
}

template <>
const char *TerrainColorFractal<TerrainColorBlack>::GetColorFractalName() const
{
	// TerrainColorWhite returns the same name, so the string does not tell the two plain colours
	// apart.
	return "Solid";
}

template <>
TerrainColorFractal<TerrainColorWhite>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
}

template <>
vector3d TerrainColorFractal<TerrainColorWhite>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	return kWhite;
}

template <>
const char *TerrainColorFractal<TerrainColorWhite>::GetColorFractalName() const
{
	return "Solid";
}
