// Colour kinds of worlds with oceans, vegetation and ice caps. Heights are read as n, the fraction
// of the maximum height (0 at sea level); slopes as d = p · normal (1 on level ground).

#include "terrain/TerrainColorCommon.h"

using namespace TerrainNoise;
using namespace TerrainColorDetail;

namespace {
	// The land colouring both kinds share: six height bands, each with a level and a steep colour,
	// joined by F = d^16.
	vector3d EarthLand(const Terrain &t, const vector3d &p, double n, double d, double v, double dc)
	{
		const vector3d *rock = t.GetRockPalette();
		const vector3d *darkRock = t.GetDarkRockPalette();
		const vector3d *plant = t.GetPlantPalette();
		const vector3d *darkPlant = t.GetDarkPlantPalette();
		const vector3d *sand = t.GetSandPalette();
		const vector3d *darkSand = t.GetDarkSandPalette();
		const vector3d *dirt = t.GetDirtPalette();
		const vector3d *darkDirt = t.GetDarkDirtPalette();
		const FractalDef &fd0 = t.GetFractalDef(0);
		const FractalDef &fd1 = t.GetFractalDef(1);
		const FractalDef &fd2 = t.GetFractalDef(2);

		const double k0 = Clamp01(OctaveNoise(fd0, 0.65, p));
		auto ridge = [&] {
			return RidgedOctaveNoise(fd0, 0.4, p) * ThreeOctaveRidge(fd2, 0.4, p) + 0.1 * ThreeOctaveRidge(fd1, 0.5, p);
		};
		vector3d flat, steep;
		if (n > 0.25) {
			vector3d hi, lo;
			if (n > 0.5) {
				const double tt = Clamp01((n - 0.5) * 2.0);
				hi = Mix(tt, rock[4], darkRock[2]);
				lo = Mix(tt, darkRock[6], Mix(dc, rock[4], rock[2]));
			} else {
				const double tt = Clamp01((n - 0.25) * 4.0);
				hi = Mix(tt, darkPlant[4], rock[3]);
				lo = Mix(tt, rock[2], Mix(dc, darkSand[1], darkRock[3]));
			}
			steep = Mix(k0, hi, lo);
			flat = Mix(Clamp01(ridge()), darkDirt[3], lo);
		} else if (n > 0.05) {
			const double tt = Clamp01((n - 0.05) * 5.0);
			const vector3d a = BlendColor(darkRock[5], darkSand[7], v);
			const vector3d b = Mix(tt, darkRock[3], BlendColor(darkPlant[2], sand[2], v));
			const double k1 = Clamp01(RootOctaveNoise(fd2, 0.65, p) * OctaveNoise(fd1, 0.65, p));
			steep = Mix(k0, a, b);
			flat = Mix(k1, a, b);
		} else if (n > 0.005) {
			vector3d a, b;
			if (n > 0.01) {
				const double tt = Clamp01((n - 0.01) * 25.0);
				a = darkDirt[7];
				b = Mix(tt, darkPlant[2], BlendColor(plant[1], plant[0], v));
			} else {
				const double tt = Clamp01((n - 0.005) * 200.0);
				a = dirt[2];
				b = Mix(tt, plant[0], BlendColor(darkPlant[0], sand[1], v));
			}
			// Here the noise weights the vegetation, not the soil.
			const double k1 = Clamp01(BillowOctaveNoise(fd1, 0.8, p));
			steep = Mix(k0, a, b);
			flat = Mix(k1, b, a);
		} else {
			const double tt = Clamp01(200.0 * n);
			const vector3d a = darkSand[0];
			const vector3d b = Mix(tt, darkPlant[0], BlendColor(sand[0], sand[1], v));
			steep = Mix(k0, a, b);
			flat = Mix(Clamp01(ridge()), a, b);
		}
		return Mix(Clamp01(Power<16>(d)), flat, steep);
	}

	// Ice caps grow towards the poles and with the height; they hold on level ground only, except
	// where the cover alone reaches them. Slopes show rock through the ice.
	bool IsIce(double iceCover, double n, double y, double flat8)
	{
		const double polar = std::fabs(0.38 * y * y * y);
		const double a = n * iceCover + 0.5 * iceCover + polar;
		const bool onLevel = a <= 1.0 ? flat8 > 0.6 / std::max(0.1, a) : flat8 > 0.6;
		return onLevel || 0.5 * iceCover + polar > 0.6;
	}

	vector3d IceColor(const Terrain &t, const vector3d &p, double flat8)
	{
		const double c = Clamp01(OctaveNoise(t.GetFractalDef(0), 0.65, p));
		return Mix(Clamp01(flat8), kWhite, Mix(c, t.GetRockPalette()[5], t.GetDarkRockPalette()[5]));
	}

	// Blue that turns turquoise as w' grows, tinted by the desert factor.
	vector3d SeaColor(double w, double dc)
	{
		return vector3d(0.0, 0.8 * w, (1.0 - w) * (0.25 * dc + 0.15 * (1.0 - dc)) + 0.6 * w);
	}

	// The desert factor v (not clamped) from the land noise, the ice cover and the latitude.
	double DesertFactor(double iceCover, const vector3d &p, double n)
	{
		const double l = LandNoise(p, 2.0 * n);
		const double g = 2.0 - iceCover;
		return g * g * (2.0 * l - 1.0) * (1.0 - p.y * p.y);
	}
} // namespace

template <>
TerrainColorFractal<TerrainColorEarthLike>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
	surfaceEffectFlags |= Water;
}

template <>
vector3d TerrainColorFractal<TerrainColorEarthLike>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const double n = height * invMaxHeight;
	const double d = p.Dot(norm);
	const double flat8 = Power<8>(d);
	if (IsIce(iceCover, n, p.y, flat8))
		return IceColor(*this, p, flat8);
	const double v = DesertFactor(iceCover, p, n);
	const double dc = Clamp01(v);
	if (n <= 0.0) {
		const double s = PlainOctaveSum(fractalDefs[3], 0.55, p);
		const double r = 1.0 - std::fabs(s);
		const double w = n + (1.0 - seaLevel) * r * r - (0.1 * seaLevel - 0.1);
		return SeaColor(Clamp01(10.0 * w * w), dc);
	}
	return EarthLand(*this, p, n, d, v, dc);
}

template <>
const char *TerrainColorFractal<TerrainColorEarthLike>::GetColorFractalName() const
{
	return "EarthLike";
}

template <>
TerrainColorFractal<TerrainColorEarthLikeHeightmapped>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
	surfaceEffectFlags |= Water;
}

template <>
vector3d TerrainColorFractal<TerrainColorEarthLikeHeightmapped>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const double n = height * invMaxHeight;
	const double d = p.Dot(norm);
	const double flat8 = Power<8>(d);
	// A mapped sea keeps its own depth colours: no ice below sea level.
	if (n > 0.0 && IsIce(iceCover, n, p.y, flat8))
		return IceColor(*this, p, flat8);
	const double v = DesertFactor(iceCover, p, n);
	const double dc = Clamp01(v);
	if (n <= 0.0) {
		const double w = (n + ThreeOctaveRidge(fractalDefs[6], 0.6, p)) * 0.1;
		return SeaColor(Clamp01(w), dc);
	}
	return EarthLand(*this, p, n, d, v, dc);
}

template <>
const char *TerrainColorFractal<TerrainColorEarthLikeHeightmapped>::GetColorFractalName() const
{
	return "EarthLikeHeightmapped";
}
