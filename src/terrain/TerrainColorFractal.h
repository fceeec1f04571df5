#pragma once
// The colour half of a terrain: one of 24 kinds, each an empty tag type C naming it. GetColor
// answers a unit direction, the height found there and the surface normal with a colour (red,
// green, blue, nominally in [0, 1] but not clamped), from any thread; the half keeps no data of
// its own. Star and gas-giant kinds fill fractal definitions in their constructors, the kinds of
// solid bodies read the definitions their height half set; a few draw from the terrain's Random
// or set a surface-effect bit.
//
// As with the height half, every member is an explicit specialisation defined in the kind's
// source file and declared by the macro below.

#include "terrain/Terrain.h"

template <typename ColorFractal>
class TerrainColorFractal : virtual public Terrain {
public:
	TerrainColorFractal() = delete;
	explicit TerrainColorFractal(const SystemBody *body);

	vector3d GetColor(const vector3d &p, double height, const vector3d &norm) const override;
	const char *GetColorFractalName() const override;
};

#define KX_TERRAIN_COLOR_KINDS(X) \
	X(Asteroid)                   \
	X(BandedRock)                 \
	X(Black)                      \
	X(Desert)                     \
	X(EarthLike)                  \
	X(EarthLikeHeightmapped)      \
	X(GGJupiter)                  \
	X(GGNeptune)                  \
	X(GGNeptune2)                 \
	X(GGSaturn)                   \
	X(GGSaturn2)                  \
	X(GGUranus)                   \
	X(Ice)                        \
	X(Rock)                       \
	X(Rock2)                      \
	X(StarBrownDwarf)             \
	X(StarG)                      \
	X(StarK)                      \
	X(StarM)                      \
	X(StarWhiteDwarf)             \
	X(TFGood)                     \
	X(TFPoor)                     \
	X(Volcanic)                   \
	X(White)

#define KX_TERRAIN_DECLARE_COLOR_KIND(kind)                                                                            \
	class TerrainColor##kind {};                                                                                       \
	template <>                                                                                                        \
	TerrainColorFractal<TerrainColor##kind>::TerrainColorFractal(const SystemBody *body);                              \
	template <>                                                                                                        \
	vector3d TerrainColorFractal<TerrainColor##kind>::GetColor(const vector3d &p, double height, const vector3d &norm) \
		const;                                                                                                         \
	template <>                                                                                                        \
	const char *TerrainColorFractal<TerrainColor##kind>::GetColorFractalName() const;

KX_TERRAIN_COLOR_KINDS(KX_TERRAIN_DECLARE_COLOR_KIND)

#undef KX_TERRAIN_DECLARE_COLOR_KIND
