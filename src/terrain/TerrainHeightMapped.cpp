// Height kinds of bodies that come with a height-map file: the stored height plus procedural
// detail that grows with it.

#include "terrain/TerrainHeightCommon.h"

#include <algorithm>
#include <cmath>

using namespace TerrainNoise;
using TerrainHeightDetail::Clamp;
using TerrainHeightDetail::FillHeights;

namespace {
	double Pow3(double x)
	{
		return x * x * x;
	}

	double Pow5(double x)
	{
		return x * x * x * x * x;
	}
} // namespace

template <>
TerrainHeightFractal<TerrainHeightMapped>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
	const double h = maxHeightMeters;
	SetFractalDef(0, h, 10.0, 10.0);
	SetFractalDef(1, h, 25.0, 10.0);
	SetFractalDef(2, 5e-7 * h, 50.0, 20.0);
	SetFractalDef(3, 5e-5 * h, 1000000.0, 800.0);
	SetFractalDef(4, 5e-5 * h, 100000.0, 400.0);
	SetFractalDef(5, 5e-6 * h, 20000.0, 200.0);
	SetFractalDef(6, 5e-7 * h, 5000.0, 100.0);
}

template <>
void TerrainHeightFractal<TerrainHeightMapped>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	// In metres until the end; each detail step's low branch is proportional to the height reached.
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		const FractalDef *d = fractalDefs;
		// Negative stored heights count as 0. A point at 0 then keeps exactly 0 through every
		// detail step up to the ice step, because each step is scaled by the height reached so
		// far.
		const double a = std::max(SampleHeightMap(p), 0.0);
		const double b = OctaveNoise(d[5], 0.45, p);
		const double c = OctaveNoise(d[3], 0.5 * b, p);
		const double f = OctaveNoise(d[6], 0.4, p);
		const double h = a + 0.001 * (a * a) * c * RidgedOctaveNoise(d[4], 0.475 * f, p);

		const double r5 = RidgedOctaveNoise(d[5], 0.5, p);
		double l;
		// The branches meet at their limits: at 50 m the first weight is 0.04 × 2500 = 100, and at
		// 100 m the fifth power is 1. Above that the detail fades fast: at 200 m its weight is 100
		// / 32, about 3.1.
		if (h < 50.0)
			l = h + 0.04 * (h * h) * r5;
		else if (h < 100.0)
			l = h + 100.0 * r5;
		else
			l = h + 100.0 * Pow5(100.0 / h) * r5;

		const double t = OctaveNoise(d[6], 0.5, p);
		const double r = ThreeOctaveRidge(d[6], 0.5, p);
		double m;
		// The same pattern with limits 10 and 50: 2 × 10 = 20 at the first, and the fifth power is
		// 1 at the second.
		if (l < 10.0)
			m = l + 2.0 * l * t * r;
		else if (l < 50.0)
			m = l + 20.0 * t * r;
		else
			m = l + 20.0 * Pow5(50.0 / l) * r * t;

		if (m >= 40.0) {
			const double k = m < 60.0 ? m - 40.0 : 20.0 * Pow3(30.0 / m);
			m = m + k * BillowOctaveNoise(d[5], 0.5, p);
		}

		// The weight 0.2 × a × (1 − 0.0006 × a) peaks near a = 833 at about 83 and is 0 from about
		// 1667 upwards, so high mapped ground gets nothing from this step.
		double u = m + Clamp(1.0 - 0.0006 * a, 0.0, 1.0) * 0.2 * a * RootOctaveNoise(d[5], Clamp(1.0 - 0.0002 * a, 0.0, 0.6), p);

		if (0.5 * iceCover + std::fabs(0.38 * Pow3(p.y)) > 0.6) {
			// From u = 0.1 upwards v is 0 and the ice only lowers the ground by 3 m: 5 m becomes 2
			// m, and 2 m ends at 0 through the return below.
			const double v = RootOctaveNoise(d[5], 0.5, p) * Clamp(1.0 - 10.0 * u, 0.0, 1.0);
			u = u + 2.0 * Pow3(v) - 3.0;
		}
		return u < 0.0 ? 0.0 : u * invPlanetRadius;
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightMapped>::GetHeightFractalName() const
{
	return "Mapped";
}

// No fractal definitions are set, because GetHeights passes octaves, roughness and lacunarity
// directly.
template <>
TerrainHeightFractal<TerrainHeightMapped2>::TerrainHeightFractal(const SystemBody *body) :
	Terrain(body)
{
}

template <>
void TerrainHeightFractal<TerrainHeightMapped2>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) const
{
	// Relief from the stored heights relative to the radius alone; the maximum height plays no part.
	FillHeights(positions, heightsOut, count, [this](const vector3d &p) {
		// The offset 0.1 keeps roughness and lacunarity above 0 at stored height 0: v = 0.1 gives
		// roughness 0.4 and 0.5 and lacunarity 2. The height there is 0.01 + 0.0015 × a + 0.003 ×
		// b.
		const double v = SampleHeightMap(p) * invPlanetRadius + 0.1;
		const double a = RidgedOctaveNoise(16, 4.0 * v, 4.0, p);
		const double b = RidgedOctaveNoise(16, 5.0 * v, 20.0 * v, p);
		const double v7 = v * v * v * v * v * v * v;
		const double h = b * 30000.0 * v7 + 1.5 * Pow3(v) * a + v - 0.09;
		return h > 0.0 ? h : 0.0;
	});
}

template <>
const char *TerrainHeightFractal<TerrainHeightMapped2>::GetHeightFractalName() const
{
	return "Mapped2";
}
