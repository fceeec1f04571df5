// Height kinds of small and simple bodies: asteroids, barren rock, the ellipsoid of stars and the
// flat surface of gas giants.

#include "terrain/TerrainHeightCommon.h"

#include <cmath>
#include <cstring>

using namespace TerrainNoise;
using TerrainHeightDetail::Clamp;
using TerrainHeightDetail::FillHeights;
using TerrainHeightDetail::NotBelowZero;

// Asteroid and Asteroid3 share a constructor; so do Asteroid2 and Asteroid4.
#define KX_ASTEROID_DEFS()                                             \
	do {                                                               \
		const double h = maxHeightMeters;                              \
		SetFractalDef(0, 0.05 * h, 1000000.0, 10000.0);                \
		const double h1 = 0.3 * h;                                     \
		SetFractalDef(1, h1, (4.0 + 16.0 * rand.Double()) * h1, 20.0); \
	} while (false)

// Expands the first macro before declaring its own h; the inner h lives in its own block, so the
// names do not clash. The draw for definition 1 therefore comes before the draw for definition 2.
// Adding or moving a draw would change the values of every later one, including those of the
// colour half.
#define KX_ASTEROID2_DEFS()                                           \
	do {                                                              \
		KX_ASTEROID_DEFS();                                           \
		const double h = maxHeightMeters;                             \
		SetFractalDef(2, h, (50.0 + 50.0 * rand.Double()) * h, 20.0); \
		SetFractalDef(3, 0.07 * h, 1000000.0, 100.0);                 \
		SetFractalDef(4, 0.05 * h, 800000.0, 100.0);                  \
	} while (false)

// Terrain is a virtual base, so when a TerrainGenerator is built the Terrain(body) here is skipped
// and the generator's own initialiser runs instead. The body can rely on maxHeightMeters and rand
// because that part is complete by then.
template <>
TerrainHeightFractal<TerrainHeightAsteroid>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	// With a maximum height of 1000 m and a draw of 0.5, definition 1 gets 300 and (4 + 8) * 300 =
	// 3600.
	KX_ASTEROID_DEFS();
}

template <>
void TerrainHeightFractal<TerrainHeightAsteroid>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		// The two fields are multiplied, so ground is flat wherever either is near 0. The factor
		// maxHeight turns the product into a height in body radii.
		return NotBelowZero(OctaveNoise(fractalDefs[0], 0.4, p) * ThreeOctaveRidge(fractalDefs[1], 0.5, p) * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightAsteroid>::GetHeightFractalName() const
{
	return "Asteroid";
}

template <>
TerrainHeightFractal<TerrainHeightAsteroid3>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	KX_ASTEROID_DEFS();
}

template <>
void TerrainHeightFractal<TerrainHeightAsteroid3>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		// Same definitions as Asteroid, but the second field is ridged and the first uses 0.5 in
		// place of 0.4, so the two kinds differ only in this line.
		return NotBelowZero(OctaveNoise(fractalDefs[0], 0.5, p) * RidgedOctaveNoise(fractalDefs[1], 0.5, p) * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightAsteroid3>::GetHeightFractalName() const
{
	return "Asteroid3";
}

template <>
TerrainHeightFractal<TerrainHeightAsteroid2>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	KX_ASTEROID2_DEFS();
}

template <>
void TerrainHeightFractal<TerrainHeightAsteroid2>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		// b and c are not heights themselves: they steer the arguments of the next noise, so the
		// character of the relief changes across the body.
		const double b = OctaveNoise(fractalDefs[0], 0.3, p);
		const double c = OctaveNoise(fractalDefs[1], 0.5, p);
		const double f = 0.75 * RootOctaveNoise(6, 0.2 * b, 15.0 * c, p);
		// g serves only as the octave count of the last step. The cast cuts toward zero, so 0.4
		// gives int(6.4) = 6 octaves, and a value from 0 to just under 0.0625 gives a count of 0.
		const double g = OctaveNoise(fractalDefs[2], 0.275, p);
		const double w = 0.4 * RidgedOctaveNoise(fractalDefs[3], 0.4, p);
		const double v = OctaveNoise(fractalDefs[4], 0.35, p);
		// The octave count of the last step varies from place to place.
		const double m = RidgedOctaveNoise(int(16.0 * g), w, 4.0 * v, p);
		// The coarse field f and the varying field m are multiplied, so m adds nothing where f is
		// 0.
		return NotBelowZero(f * m * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightAsteroid2>::GetHeightFractalName() const
{
	return "Asteroid2";
}

template <>
TerrainHeightFractal<TerrainHeightAsteroid4>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	KX_ASTEROID2_DEFS();
}

template <>
void TerrainHeightFractal<TerrainHeightAsteroid4>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const double b = OctaveNoise(fractalDefs[0], 0.3, p);
		// Here the ridged noise, scaled by 2.8, sets the third argument of the steps that follow,
		// where Asteroid2 uses plain noise times 15 and 4.
		const double l1 = 2.8 * RidgedOctaveNoise(fractalDefs[1], 0.5, p);
		const double e = 0.75 * OctaveNoise(6, 0.2 * b, l1, p);
		const double g = OctaveNoise(fractalDefs[2], 0.275, p);
		const double v = 0.3 * OctaveNoise(fractalDefs[3], 0.4, p);
		const double l2 = 2.8 * RidgedOctaveNoise(fractalDefs[4], 0.35, p);
		// As in Asteroid2, the octave count follows g in whole steps: 0.5 gives 8.
		const double m = RidgedOctaveNoise(int(16.0 * g), v, l2, p);
		return NotBelowZero(e * m * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightAsteroid4>::GetHeightFractalName() const
{
	return "Asteroid4";
}

// The barren rock kinds set no fractal definitions: their relief depends on the body only through
// the maximum height.

template <>
TerrainHeightFractal<TerrainHeightBarrenRock>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
}

template <>
void TerrainHeightFractal<TerrainHeightBarrenRock>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const double r = 0.5 * OctaveNoise(8, 0.4, 2.5, p);
		// The clamp keeps this argument within 1..5 whatever the noise gives: 0.1 becomes 0.5 and
		// is raised to 1, while 0.6 becomes 3 and passes unchanged.
		const double l = Clamp(5.0 * OctaveNoise(8, 0.257, 4.0, p), 1.0, 5.0);
		return NotBelowZero(RidgedOctaveNoise(16, r, l, p) * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightBarrenRock>::GetHeightFractalName() const
{
	return "Barren Rock";
}

template <>
TerrainHeightFractal<TerrainHeightBarrenRock2>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
}

template <>
void TerrainHeightFractal<TerrainHeightBarrenRock2>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const double r = 0.3 * OctaveNoise(8, 0.4, 2.5, p);
		// Ridged noise steers this argument and billow noise forms the relief; in the first barren
		// rock kind these are plain and ridged noise.
		const double l = Clamp(5.0 * RidgedOctaveNoise(8, 0.377, 4.0, p), 1.0, 5.0);
		return NotBelowZero(BillowOctaveNoise(16, r, l, p) * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightBarrenRock2>::GetHeightFractalName() const
{
	return "Barren Rock 2";
}

template <>
TerrainHeightFractal<TerrainHeightBarrenRock3>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
}

template <>
void TerrainHeightFractal<TerrainHeightBarrenRock3>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const double t = TurbulenceOctaveNoise(12, 0.4, 2.5, p);
		// The absolute value folds the line at its zero, near t = 0.43, and the floor hides the
		// fold: for t from about 0.04 to 0.83 the result is a constant 0.15. At t = 1 it is 0.215.
		const double r = Clamp(std::fabs(0.165 - 0.38 * t), 0.15, 0.5);
		const double l = Clamp(8.0 * BillowOctaveNoise(12, 0.37, 4.0, p), 0.5, 9.0);
		// The factor 0.07 keeps this kind far lower than its maximum height would suggest.
		return NotBelowZero(0.07 * RootOctaveNoise(12, r, l, p) * maxHeight);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightBarrenRock3>::GetHeightFractalName() const
{
	return "Barren Rock 3";
}

// An ellipsoid of revolution about the y axis: the polar radius is the body's, the equatorial one
// aspectRatio times larger, so the maximum height is the equatorial bulge.
template <>
TerrainHeightFractal<TerrainHeightEllipsoid>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	// The constructor's parameter hides the member of the same name, so this-> is needed to reach
	// the terrain's own copy of the body data.
	const double a = this->body.aspectRatio;
	// Replaces the values the Terrain part started with. The three must change together, since the
	// colour kinds multiply heights by invMaxHeight. An aspect ratio of 1.05 and a radius of
	// 1000000 m give 0.05, 50000 m and 20.
	maxHeight = a - 1.0;
	maxHeightMeters = this->body.radius * maxHeight;
	invMaxHeight = 1.0 / maxHeight;
}

template <>
void TerrainHeightFractal<TerrainHeightEllipsoid>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	const double a = body.aspectRatio;
	FillHeights(positions, heightsOut, count, [a](const vector3d &p) {
		// Distance from the centre to the ellipsoid along p, in polar radii, less 1. With a = 1.05
		// a pole gives 1.05 / 1.05 - 1 = 0, the equator 0.05, and y * y = 0.5 about 0.024. The
		// result is already in radii, so it is not multiplied by maxHeight, and the final rule
		// removes a rounding error just below 0 at the poles.
		return NotBelowZero(a / std::sqrt(a * a * p.y * p.y + p.x * p.x + p.z * p.z) - 1.0);
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightEllipsoid>::GetHeightFractalName() const
{
	return "Ellipsoid";
}

template <>
TerrainHeightFractal<TerrainHeightFlat>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
}

template <>
void TerrainHeightFractal<TerrainHeightFlat>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	// memset needs valid pointers even for zero bytes, so an empty batch skips it. All-zero bytes
	// read back as the double 0.0.
	if (count)
		std::memset(heightsOut, 0, count * sizeof(double));
}

template <>
const char *TerrainHeightFractal<TerrainHeightFlat>::GetHeightFractalName() const
{
	return "Flat";
}
