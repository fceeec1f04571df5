#pragma once
// A concrete terrain: one height half joined to one colour half over their single shared Terrain
// part. Construction runs the Terrain part, then the height half, then the colour half, each
// drawing from the terrain's Random in that order; if a half throws, the parts already built are
// destroyed and the memory is released before the exception goes on (the new-expression does
// that). The object is destroyed through any of its views, normally the last RefCountedPtr.

#include "terrain/TerrainColorFractal.h"
#include "terrain/TerrainHeightFractal.h"

#include <span>

template <typename HeightFractal, typename ColorFractal>
class TerrainGenerator final : public TerrainHeightFractal<HeightFractal>, public TerrainColorFractal<ColorFractal> {
public:
	explicit TerrainGenerator(const SystemBody *body) :
		Terrain(body), TerrainHeightFractal<HeightFractal>(body), TerrainColorFractal<ColorFractal>(body) {}
};

// The factory of one combination; the result has a reference count of 0.
template <typename HeightFractal, typename ColorFractal>
Terrain *InstanceGenerator(const SystemBody *body)
{
	return new TerrainGenerator<HeightFractal, ColorFractal>(body);
}

using TerrainFactory = Terrain *(*)(const SystemBody *body);

namespace TerrainDetail {
	// The 99 factories Terrain::InstanceTerrain chooses from, in a fixed order (for tests and
	// benchmarks).
	std::span<const TerrainFactory> AllGenerators();
} // namespace TerrainDetail
