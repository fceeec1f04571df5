#pragma once
// The height half of a terrain: one of 28 kinds, each an empty tag type H naming it. A kind's
// constructor fills the terrain's fractal definitions (and draws from its Random) in a fixed
// order; GetHeights answers unit directions in batches, from any thread, never negative.
//
// Every member is an explicit specialisation defined in the kind's source file; the macro below
// declares them all, so that no file instantiates the (undefined) general template.

#include "terrain/Terrain.h"

template <typename HeightFractal>
class TerrainHeightFractal : virtual public Terrain {
public:
	TerrainHeightFractal() = delete;
	explicit TerrainHeightFractal(const SystemBody *body);

	void GetHeights(const vector3d *positions, double *heightsOut, size_t count) const override;
	const char *GetHeightFractalName() const override;
};

#define KX_TERRAIN_HEIGHT_KINDS(X) \
	X(Asteroid)                    \
	X(Asteroid2)                   \
	X(Asteroid3)                   \
	X(Asteroid4)                   \
	X(BarrenRock)                  \
	X(BarrenRock2)                 \
	X(BarrenRock3)                 \
	X(Ellipsoid)                   \
	X(Flat)                        \
	X(HillsCraters)                \
	X(HillsCraters2)               \
	X(HillsDunes)                  \
	X(HillsNormal)                 \
	X(HillsRidged)                 \
	X(HillsRivers)                 \
	X(Mapped)                      \
	X(Mapped2)                     \
	X(MountainsCraters)            \
	X(MountainsCraters2)           \
	X(MountainsNormal)             \
	X(MountainsRidged)             \
	X(MountainsRivers)             \
	X(MountainsRiversVolcano)      \
	X(MountainsVolcano)            \
	X(RuggedDesert)                \
	X(RuggedLava)                  \
	X(WaterSolid)                  \
	X(WaterSolidCanyons)

#define KX_TERRAIN_DECLARE_HEIGHT_KIND(kind)                                                                                \
	class TerrainHeight##kind {};                                                                                           \
	template <>                                                                                                             \
	TerrainHeightFractal<TerrainHeight##kind>::TerrainHeightFractal(const SystemBody *body);                                \
	template <>                                                                                                             \
	void TerrainHeightFractal<TerrainHeight##kind>::GetHeights(const vector3d *positions, double *heightsOut, size_t count) \
		const;                                                                                                              \
	template <>                                                                                                             \
	const char *TerrainHeightFractal<TerrainHeight##kind>::GetHeightFractalName() const;

KX_TERRAIN_HEIGHT_KINDS(KX_TERRAIN_DECLARE_HEIGHT_KIND)

#undef KX_TERRAIN_DECLARE_HEIGHT_KIND
