#pragma once
// What every height kind's source shares: the batch loop, the final non-negative rule and a clamp
// that tests the upper bound first (some kinds clamp between bounds that may cross).

#include "core/vector3.h"
#include "terrain/TerrainHeightFractal.h"
#include "terrain/TerrainNoise.h"

#include <cstddef>

namespace TerrainHeightDetail {

	// hi when x > hi, else lo when x < lo, else x.
	inline double Clamp(double x, double lo, double hi)
	{
		return x > hi ? hi : (x < lo ? lo : x);
	}

	// A height that is not greater than 0 (NaN included) is stored as 0.
	inline double NotBelowZero(double h)
	{
		return h > 0.0 ? h : 0.0;
	}

	template <typename HeightOf>
	inline void FillHeights(const vector3d *positions, double *heightsOut, size_t count, HeightOf heightOf)
	{
		for (size_t i = 0; i < count; ++i)
			heightsOut[i] = heightOf(positions[i]);
	}

} // namespace TerrainHeightDetail
