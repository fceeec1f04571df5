// Colour kinds of bodies without oceans or life: asteroids and small moons, rocky and icy worlds,
// deserts and volcanic worlds. Each returns m × level colour + (1 − m) × steep colour, m being a
// clamped power of d = p · normal; x is half the relative height where a kind says so.

#include "terrain/TerrainColorCommon.h"

using namespace TerrainNoise;
using namespace TerrainColorDetail;

namespace {
	double Squared(double x)
	{
		return x * x;
	}

	// The rock ground colour: light rock shading into dark towards the equator, by four samples of
	// coarse noise whose scale grows with the height.
	vector3d RockBase(const Terrain &t, const vector3d &p, double n)
	{
		// The offset and halving are undone below, where 2 × lr - 1 gives back the bare noise sum.
		const double lr = (0.05 * SimplexNoise(p * n) + 0.0025 * SimplexNoise(p * (2.0 * n)) + 0.000125 * SimplexNoise(p * (4.0 * n)) +
							  0.00000625 * SimplexNoise(p * (8.0 * n)) + 1.0) *
			0.5;
		// Ice cover weakens the dark rock and the poles have none. At the equator without ice the
		// factor is 4, so a noise sum of 0.05 gives 0.2, a fifth dark rock; a negative sum clamps
		// to pure light rock.
		const double dr = Clamp01((1.0 - p.y * p.y) * Squared(2.0 - t.GetIceCover()) * (2.0 * lr - 1.0));
		return Mix(dr, t.GetDarkRockPalette()[4], t.GetRockPalette()[2]);
	}

	// The ramp of a band from its lower bound over a tenth.
	double BandRamp(double x, double lower)
	{
		// With lower bound 0.6, x = 0.63 gives 0.3; from 0.7 upwards it stays at 1.
		return Clamp01((x - lower) * 10.0);
	}
} // namespace

template <>
TerrainColorFractal<TerrainColorAsteroid>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
}

template <>
vector3d TerrainColorFractal<TerrainColorAsteroid>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	// The height as a share of the terrain's maximum: 1 at maxHeight, hence x = 0.5 there.
	const double n = height * invMaxHeight;
	const double x = n * 0.5;
	// Level ground has d = 1 and shows the flat colour alone; at d = 0.9 its share has already
	// dropped to 0.53.
	const double m = Clamp01(Power<6>(p.Dot(norm)));
	// Noise of 0.5 or less gives 0, and at the equator 0.625 already reaches 1. The last factor
	// brings q to 0 at the poles, leaving only the second colour of each mix.
	const double q = Clamp01(4.0 * (2.0 * LandNoise(p, n) - 1.0) * (1.0 - p.y * p.y));
	vector3d flat, steep;
	if (x <= 0.02) {
		// At most 0.02 in this branch, so the tint, whose channels exceed 1, adds no more than
		// 0.03 to a channel.
		const double a = Clamp01(x);
		flat = Mix(a, vector3d(1.5, 1.35, 1.3), Mix(q, greyRockPalette[3], rockPalette[0]));
		steep = rockPalette[1];
	} else {
		const double a = std::min(x, 1.0);
		flat = Mix(a, rockPalette[3], Mix(q, greyRockPalette[2], greyRockPalette[0]));
		steep = greyRockPalette[1];
	}
	return Mix(m, flat, steep);
}

template <>
const char *TerrainColorFractal<TerrainColorAsteroid>::GetColorFractalName() const
{
	return "Asteroid";
}

template <>
TerrainColorFractal<TerrainColorBandedRock>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
}

template <>
vector3d TerrainColorFractal<TerrainColorBandedRock>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const double m = Clamp01(Power<6>(p.Dot(norm)));
	// Bands follow the height alone: one sample along a line through the height.
	const double b = std::min(1.0, std::fabs(SimplexNoise(10000.0 * height, 0.0, 0.0)));
	// The bands belong to the steep colour, so level ground is plain rockPalette[2] and hides
	// them. The noise runs on the unscaled height: one unit of it is a ten-thousandth of the
	// radius, or 600 m on a body of 6000 km.
	return Mix(m, rockPalette[2], Mix(b, rockPalette[1], rockPalette[0]));
}

template <>
const char *TerrainColorFractal<TerrainColorBandedRock>::GetColorFractalName() const
{
	return "BandedRock";
}

template <>
TerrainColorFractal<TerrainColorDesert>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
}

template <>
vector3d TerrainColorFractal<TerrainColorDesert>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const double n = height * invMaxHeight;
	const double x = n * 0.5;
	const double y = p.y;
	const double m = Clamp01(Power<6>(p.Dot(norm)));
	const vector3d &steep = rockPalette[1];
	// White needs ice cover together with latitude or height. At full cover and y = 0.8, x must
	// exceed 0.2; without ice the sum is 0. Up to maxHeight x is at most 0.5, so a cover of two
	// thirds or less gives no white there.
	if (iceCover * x + std::fabs(iceCover * y) > 1.0)
		return Mix(m, kWhite, steep);
	// The weight of the first constant in each pair below, with e as the weight of the second. It
	// is 0 at the poles and falls as ice cover grows.
	const double dc = Clamp01((1.0 - y * y) * Squared(2.0 - iceCover) * (2.0 * LandNoise(p, n) - 1.0));
	const double e = 1.0 - dc;
	const double i = std::min(1.0, x * x);
	const double j = 1.0 - i;
	vector3d flat;
	// The bands are tested from the top down with lower bounds only, so their order matters. The
	// two upper ones blend by x², the two lower ones by x.
	if (x > 0.4) {
		flat = vector3d(0.1 * i + j * (0.52 * dc + 0.8 * e), j * (0.5 * dc + 0.75 * e), j * (0.3 * dc + 0.5 * e));
	} else if (x > 0.3) {
		flat = vector3d(-1.2 * i + j * (0.85 * dc + 0.81 * e), -0.84 * i + j * (0.7 * dc + 0.68 * e), 0.35 * i + 0.3 * j * e);
	} else if (x > 0.2) {
		const double a = std::min(x, 1.0);
		const double b = 1.0 - a;
		// The factors near 4 suit only this narrow band: at x = 0.25 and dc = 0, red is 4 × 0.25 -
		// 0.75 × 0.4 = 0.7.
		flat = vector3d(4.0 * a + b * (-0.6 * dc - 0.4 * e), 3.95 * a + b * (-0.7 * dc - 0.47 * e), 3.94 * a + b * (-0.6 * e - 2.0 * dc));
	} else {
		const double a = Clamp01(x);
		const double b = 1.0 - a;
		// The negative terms darken the ground with height: with dc = 0, red falls from 0.78 at x
		// = 0 to 0.502 at x = 0.1.
		flat = vector3d(-2.0 * a + b * (0.8 * dc + 0.78 * e), -2.3 * a + b * (0.77 * dc + 0.73 * e), -2.4 * a + b * (0.5 * dc + 0.68 * e));
	}
	return Mix(m, flat, steep);
}

template <>
const char *TerrainColorFractal<TerrainColorDesert>::GetColorFractalName() const
{
	return "Desert";
}

template <>
TerrainColorFractal<TerrainColorIce>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
}

template <>
vector3d TerrainColorFractal<TerrainColorIce>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const double n = height * invMaxHeight;
	// Ground at zero height is one fixed near-white, returned before any noise is evaluated and
	// without slope shading.
	if (n <= 0.0)
		return vector3d(0.96, 0.96, 0.96);
	const double y = p.y;
	// The high power lets the steep colour show on gentle slopes: d = 0.95 leaves the flat colour
	// only 0.29, where a sixth power would leave 0.74.
	const double m = Clamp01(Power<24>(p.Dot(norm)));
	const double hc = Clamp01(Squared(2.0 - iceCover) * (2.0 * LandNoise(p, 2.0 * n) - 1.0) * (1.0 - y * y));
	// The factor y² gathers this weight towards the poles, and x² on the next line gathers c
	// around the two ends of the x axis. This kind's constructor sets no fractal definitions; 0
	// and 5 are read as they stand.
	const double b = Clamp01(BillowOctaveNoise(fractalDefs[0], 0.5, p) * y * y);
	const double c = Clamp01(RidgedOctaveNoise(fractalDefs[5], 0.5, p) * p.x * p.x);
	const vector3d steep = Mix(c, rockPalette[2], Mix(b, rockPalette[0], rockPalette[3]));
	const vector3d w(0.96, 0.95, 0.94);
	const vector3d ice = Mix(hc, w, Mix(c, Mix(b, kWhite, darkRockPalette[0]), darkRockPalette[1]));
	// Three bands of relative height swing from w at 0 to ice at a third, back to w at two thirds
	// and to ice again at the top. Neighbouring bands meet in the same colour; n = 0.5 gives about
	// half of each.
	vector3d flat;
	if (n > 0.666)
		flat = Mix(Clamp01((n - 0.666) * 3.0), ice, w);
	else if (n > 0.333)
		flat = Mix(Clamp01((n - 0.333) * 3.0), w, ice);
	else
		flat = Mix(Clamp01(3.0 * n), ice, w);
	return Mix(m, flat, steep);
}

template <>
const char *TerrainColorFractal<TerrainColorIce>::GetColorFractalName() const
{
	return "Ice";
}

template <>
TerrainColorFractal<TerrainColorRock>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
}

template <>
vector3d TerrainColorFractal<TerrainColorRock>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const vector3d *rock = rockPalette;
	const vector3d *darkRock = darkRockPalette;
	const FractalDef *fd = fractalDefs;
	const double n = height * invMaxHeight;
	const double x = n * 0.5;
	// Leaves before RockBase and the noise below, so the lowest ground is one flat colour whatever
	// its slope.
	if (x <= 0.0)
		return darkRock[0];
	const double m = Clamp01(Power<20>(p.Dot(norm)));
	const vector3d base = RockBase(*this, p, n);
	// The noise weights of the bands, each evaluated only where a band uses it.
	auto e = [&] { return Clamp01(OctaveNoise(fd[0], 0.65, p)); };
	// A product of two noises, so this overlay shows only where both are well above 0.
	auto h = [&] { return Clamp01(0.6 * OctaveNoise(fd[1], 0.6, p) * RidgedOctaveNoise(fd[0], 0.55, p)); };
	// The amplitude of definition 5 scales this weight; a definition never set has amplitude 0,
	// which switches the overlay off.
	auto w = [&] { return Clamp01(0.1 * RootOctaveNoise(fd[1], 0.5, p) * OctaveNoise(fd[1], 0.5, p) * fd[5].amplitude); };
	auto g = [&] {
		const double c1 = 0.6 * OctaveNoise(fd[1], 0.6, p);
		const double s0 = PlainOctaveSum(fd[0], 0.55, p);
		// Largest where the octave sum crosses zero, which draws thin lines: s0 = 0 keeps the full
		// c1, s0 = 0.5 or -0.5 a quarter of it.
		return Clamp01(c1 * Squared(1.0 - std::fabs(s0)));
	};
	vector3d flat, steep;
	// At maxHeight x is 0.5, so the bands above that serve only heights beyond the maximum. Each
	// band starts from the colour c had at the top of the one below, so c runs on without a jump
	// up through these four.
	if (x > 0.6) {
		vector3d c;
		if (x > 0.9) {
			const double t = BandRamp(x, 0.9);
			c = Mix(t, base, rock[5]);
		} else if (x > 0.8) {
			const double t = BandRamp(x, 0.8);
			c = Mix(t, rock[5], base);
		} else if (x > 0.7) {
			const double t = BandRamp(x, 0.7);
			c = Mix(t, base, rock[4]);
		} else {
			const double t = BandRamp(x, 0.6);
			c = Mix(t, rock[4], rock[1]);
			flat = Mix(w(), rock[3], c);
			steep = Mix(g(), rock[0], c);
			// This band has overlays of its own and returns here; the three above it share the
			// pair that follows.
			return Mix(m, flat, steep);
		}
		flat = Mix(w(), rock[0], c);
		steep = Mix(e(), rock[0], c);
	} else if (x > 0.5) {
		// BlendColor takes its weight last, whereas Mix takes it first; keep that in mind when
		// moving a line between the two forms. From here down the steep overlay alternates between
		// h and e from band to band.
		const vector3d c = BlendColor(base, rock[1], BandRamp(x, 0.5));
		flat = Mix(e(), rock[0], c);
		steep = Mix(h(), rock[0], c);
	} else if (x > 0.4) {
		const vector3d c = BlendColor(darkRock[3], base, BandRamp(x, 0.4));
		flat = BlendColor(c, rock[3], w());
		steep = Mix(e(), rock[0], c);
	} else if (x > 0.3) {
		const vector3d c = BlendColor(base, darkRock[3], BandRamp(x, 0.3));
		flat = BlendColor(c, darkRock[6], w());
		steep = Mix(h(), rock[0], c);
	} else if (x > 0.2) {
		const vector3d c = BlendColor(rock[1], base, BandRamp(x, 0.2));
		flat = Mix(h(), rock[0], c);
		steep = Mix(e(), rock[0], c);
	} else if (x > 0.1) {
		const vector3d c = BlendColor(base, rock[1], BandRamp(x, 0.1));
		flat = BlendColor(c, rock[3], w());
		steep = Mix(h(), rock[0], c);
	} else {
		// The same ramp as BandRamp with lower bound 0; x is between 0 and 0.1 here, so it needs
		// no clamp.
		const vector3d c = BlendColor(darkRock[0], base, 10.0 * x);
		flat = Mix(w(), rock[0], c);
		steep = Mix(e(), rock[0], c);
	}
	return Mix(m, flat, steep);
}

template <>
const char *TerrainColorFractal<TerrainColorRock>::GetColorFractalName() const
{
	return "Rock";
}

template <>
TerrainColorFractal<TerrainColorRock2>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
}

template <>
vector3d TerrainColorFractal<TerrainColorRock2>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const vector3d *rock = rockPalette;
	const vector3d *darkRock = darkRockPalette;
	const double n = height * invMaxHeight;
	const double x = n * 0.5;
	if (x <= 0.0)
		return darkRock[0];
	const double m = Clamp01(Power<6>(p.Dot(norm)));
	const vector3d base = RockBase(*this, p, n);
	// The same ladder of bands as in the Rock kind, with rock[0] in place of rock[1] between 0.5
	// and 0.7 and without the octave-noise overlays, so it needs no fractal definitions. At x =
	// 0.85 it is half rock[5], half base.
	vector3d flat;
	if (x > 0.9)
		flat = Mix(BandRamp(x, 0.9), base, rock[5]);
	else if (x > 0.8)
		flat = Mix(BandRamp(x, 0.8), rock[5], base);
	else if (x > 0.7)
		flat = Mix(BandRamp(x, 0.7), base, rock[4]);
	else if (x > 0.6)
		flat = Mix(BandRamp(x, 0.6), rock[4], rock[0]);
	else if (x > 0.5)
		flat = BlendColor(base, rock[0], BandRamp(x, 0.5));
	else if (x > 0.4)
		flat = BlendColor(darkRock[3], base, BandRamp(x, 0.4));
	else if (x > 0.3)
		flat = BlendColor(base, darkRock[3], BandRamp(x, 0.3));
	else if (x > 0.2)
		flat = BlendColor(rock[1], base, BandRamp(x, 0.2));
	else if (x > 0.1)
		flat = BlendColor(base, rock[1], BandRamp(x, 0.1));
	else
		flat = BlendColor(darkRock[0], base, 10.0 * x);
	// Slopes take one plain colour at every height.
	return Mix(m, flat, rock[0]);
}

template <>
const char *TerrainColorFractal<TerrainColorRock2>::GetColorFractalName() const
{
	return "Rock2";
}

// The only kind here that draws from rand. The flag has to be settled during construction, because
// GetColor is const and the finished terrain is shared between jobs.
template <>
TerrainColorFractal<TerrainColorVolcanic>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
	// About half of the volcanic worlds glow: one draw, after the height half's.
	if (rand.Int32() % 100 > 50)
		surfaceEffectFlags |= Lava;
}

template <>
vector3d TerrainColorFractal<TerrainColorVolcanic>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	const double n = height * invMaxHeight;
	const double m = Clamp01(Power<6>(p.Dot(norm)));
	// Noise weight for the first constant of each pair below, 0 at the poles; ice cover plays no
	// part in it. The bands use n itself, not half of it.
	const double i = Clamp01((1.0 - p.y * p.y) * (2.0 * LandNoise(p, 2.0 * n) - 1.0));
	const double j = 1.0 - i;
	const double a = std::min(n, 1.0);
	const double b = 1.0 - a;
	double red, green;
	if (n > 0.4) {
		// Since i + j = 1, the noise cancels out of red here and in the lowest band; only green
		// varies with it.
		red = 0.1 * a + b * (0.3 * i + 0.3 * j);
		green = b * (0.1 * i + 0.2 * j);
	} else if (n > 0.2) {
		red = b * (0.9 * i + 1.2 * j) - 1.1 * a;
		green = b * (0.3 * i + j) - a;
	} else if (n > 0.1) {
		// At n = 0.15 and i = 0 this gives red 0.375 + 0.17 = 0.545.
		red = 2.5 * a + b * (0.1 * i + 0.2 * j);
		green = 2.0 * a + b * (0.05 * i + 0.1 * j);
	} else {
		// Clamped at 0 as well, unlike a above. At n = 0 the ground has red 0.75 and green between
		// 0.2 and 0.6, depending on the noise.
		const double a2 = Clamp01(n);
		const double b2 = 1.0 - a2;
		red = -2.0 * a2 + b2 * (0.75 * i + 0.75 * j);
		green = -2.2 * a2 + b2 * (0.2 * i + 0.6 * j);
	}
	// Blue stays 0 in the flat colour, so only the share of rockPalette[2] on slopes brings any
	// in.
	return Mix(m, vector3d(red, green, 0.0), rockPalette[2]);
}

template <>
const char *TerrainColorFractal<TerrainColorVolcanic>::GetColorFractalName() const
{
	return "Volcanic";
}
