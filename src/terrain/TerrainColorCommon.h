#pragma once
// What every colour kind's source shares: the clamp, the two-colour mix, small powers, the land
// noise whose scale grows with the height, and the unshaped octave sum.

#include "core/SimplexNoise.h"
#include "core/vector3.h"
#include "terrain/TerrainColorFractal.h"
#include "terrain/TerrainNoise.h"

#include <algorithm>
#include <cmath>

namespace TerrainColorDetail {

	inline const vector3d kWhite(1.0, 1.0, 1.0);

	// x limited to [0, 1].
	inline double Clamp01(double x)
	{
		return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
	}

	// t × a + (1 − t) × b, component by component; t is used as given.
	inline vector3d Mix(double t, const vector3d &a, const vector3d &b)
	{
		return a * t + b * (1.0 - t);
	}

	template <int N>
	inline double Power(double x)
	{
		double r = x;
		for (int i = 1; i < N; ++i)
			r *= x;
		return r;
	}

	// (Σ for k = 0 to 11 of noise(p × scale × 2^k) × 2^−(k+1) + 1) × 0.5: twelve samples, the
	// finest detail first halved away.
	inline double LandNoise(const vector3d &p, double scale)
	{
		double s = 0.0;
		double f = scale;
		double w = 0.5;
		for (int k = 0; k < 12; ++k) {
			s += SimplexNoise(p * f) * w;
			f *= 2.0;
			w *= 0.5;
		}
		return (s + 1.0) * 0.5;
	}

	// The octave sum of the definition with the first octave weighted by the roughness, left
	// unshaped; 0 for a definition with no octaves.
	inline double PlainOctaveSum(const FractalDef &def, double roughness, const vector3d &p)
	{
		double f = def.frequency;
		double w = roughness;
		double s = 0.0;
		for (int i = 0; i < def.octaves; ++i) {
			s += SimplexNoise(p * f) * w;
			f *= def.lacunarity;
			w *= roughness;
		}
		return s;
	}

	// The six-stop colour ramp of GGSaturn2 over its band value g (continuous; g above 1 is not
	// scaled like the stops below it).
	vector3d Saturn2Ramp(double g);

} // namespace TerrainColorDetail
