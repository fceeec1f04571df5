// The height and colour formulas of every fractal kind against numbers worked out by hand.
//
// Noise vanishes at the origin (SimplexNoise(0, 0, 0) = 0 at every scale), so there every noise
// form is a constant: OctaveNoise 0.5, RidgedOctaveNoise 1, ThreeOctaveRidge 1, RootOctaveNoise,
// BillowOctaveNoise and TurbulenceOctaveNoise 0, crater and volcano features 0, canyon and river
// masks their definition's amplitude. What is left is each kind's own arithmetic: continents, sea
// levels, coast blending, bands, ramps and palette entries, worked out below step by step.
//
// The rig: definition i has amplitude (i + 1) / 10 (a0 = 0.1 ... a9 = 1.0), the maximum height
// is 0.05 (so n = 20 × height), ice cover 0.2, and palette k (rock, darkRock, greyRock, plant,
// darkPlant, sand, darkSand, dirt, darkDirt, gas-giant light, gas-giant dark for k = 0 .. 10)
// has entry i = (0.05k + 0.01i, 0.5 − 0.03k + 0.02i, 0.1 + 0.04k − 0.01i).

#include "TerrainTestSupport.h"
#include "core/SimplexNoise.h"
#include "terrain/TerrainColorFractal.h"
#include "terrain/TerrainHeightFractal.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace TerrainTest;

namespace {
	constexpr double kMaxHeight = 0.05;

	template <typename H, typename C>
	class Rig final : public TerrainHeightFractal<H>, public TerrainColorFractal<C> {
	public:
		Rig(const SystemBody *body, double sea) :
			Terrain(body), TerrainHeightFractal<H>(body), TerrainColorFractal<C>(body)
		{
			this->seaLevel = sea;
			this->iceCover = 0.2;
			this->maxHeight = kMaxHeight;
			this->invMaxHeight = 1.0 / kMaxHeight;
			for (int i = 0; i < Terrain::kNumFractalDefs; ++i)
				this->fractalDefs[i].amplitude = (i + 1) / 10.0;
			vector3d *palettes[] = { this->rockPalette, this->darkRockPalette, this->greyRockPalette, this->plantPalette,
				this->darkPlantPalette, this->sandPalette, this->darkSandPalette, this->dirtPalette, this->darkDirtPalette,
				this->gasGiantLightPalette, this->gasGiantDarkPalette };
			for (int k = 0; k < 11; ++k)
				for (int i = 0; i < Terrain::kPaletteSize; ++i)
					palettes[k][i] = vector3d(0.05 * k + 0.01 * i, 0.5 - 0.03 * k + 0.02 * i, 0.1 + 0.04 * k - 0.01 * i);
		}
	};

	template <typename H>
	double HeightAtOrigin(double sea)
	{
		const auto body = MakePlanet(7);
		const Rig<H, TerrainColorBlack> rig(body.get(), sea);
		const vector3d origin(0.0);
		double h = -1.0;
		rig.GetHeights(&origin, &h, 1);
		return h;
	}

	template <typename C>
	vector3d ColourAtOrigin(double n)
	{
		const auto body = MakePlanet(7);
		const Rig<TerrainHeightFlat, C> rig(body.get(), 0.3);
		const vector3d origin(0.0);
		return rig.GetColor(origin, n * kMaxHeight, vector3d(0.0, 1.0, 0.0));
	}
} // namespace

TEST(TerrainFormula, NoiseVanishesAtTheOrigin)
{
	EXPECT_EQ(SimplexNoise(vector3d(0.0)), 0.0);
	EXPECT_NE(SimplexNoise(vector3d(0.3, 0.2, 0.1)), 0.0);
}

TEST(TerrainFormula, HeightsAtTheOrigin)
{
	// M = 0.05, σ the sea level; a height that is not above 0 comes out as 0.
	const struct {
		const char *kind;
		std::function<double(double)> height;
		double sea, want;
	} cases[] = {
		// 0.5 × 1 × M
		{ "Asteroid", HeightAtOrigin<TerrainHeightAsteroid>, 0.3, 0.025 },
		{ "Asteroid3", HeightAtOrigin<TerrainHeightAsteroid3>, 0.3, 0.025 },
		// f = 0.75 × Root = 0
		{ "Asteroid2", HeightAtOrigin<TerrainHeightAsteroid2>, 0.3, 0.0 },
		// e = 0.75 × 0.5 = 0.375; m = Ridged = 1; 0.375 × M
		{ "Asteroid4", HeightAtOrigin<TerrainHeightAsteroid4>, 0.3, 0.01875 },
		// Ridged = 1; 1 × M
		{ "Barren Rock", HeightAtOrigin<TerrainHeightBarrenRock>, 0.3, 0.05 },
		// Billow = 0, Root = 0
		{ "Barren Rock 2", HeightAtOrigin<TerrainHeightBarrenRock2>, 0.3, 0.0 },
		{ "Barren Rock 3", HeightAtOrigin<TerrainHeightBarrenRock3>, 0.3, 0.0 },
		// c = 0.5 − 0.2 = 0.3; d = a1 × Turb = 0; base = 0.3c = 0.09; 0.09 × M
		{ "HillsCraters", HeightAtOrigin<TerrainHeightHillsCraters>, 0.2, 0.0045 },
		// c = 0.0005 < 0.001: base = 1000 c d + 0.3 c = 0.00015; × M
		{ "HillsCraters at the coast", HeightAtOrigin<TerrainHeightHillsCraters>, 0.4995, 7.5e-06 },
		{ "HillsCraters2", HeightAtOrigin<TerrainHeightHillsCraters2>, 0.2, 0.0045 },
		// c = 0.5 − 0.7 < 0
		{ "HillsCraters under the sea", HeightAtOrigin<TerrainHeightHillsCraters>, 0.7, 0.0 },
		// c = 0.8 × 1 − 0.02 = 0.78; m = 1, G = 0.5; V = 1 × 0.5 × 0.5 × 1 = 0.25; v = V² = 0.0625
		// (both clamps 0); t = v + c = 0.8425; × M
		{ "HillsDunes", HeightAtOrigin<TerrainHeightHillsDunes>, 0.2, 0.042125 },
		// c = 0.095 − 0.0905 = 0.0045 < 0.01: t = 100 × 0.0045 × 0.0625 + 0.0045 = 0.032625; × M
		{ "HillsDunes at the coast", HeightAtOrigin<TerrainHeightHillsDunes>, 0.905, 0.00163125 },
		// c = 0.8 × 0.5 − 0.02 = 0.38; e = 0.25, g = 0.5; h1 = 0.5 × a3 × g × a5 = 0.06; k = 0 so
		// h2 = 0.06; o = 0 so h3 = 0.06; t = 0.44; × M
		{ "HillsNormal", HeightAtOrigin<TerrainHeightHillsNormal>, 0.2, 0.022 },
		// c = 0.085 − 0.083 = 0.002: t = 100 × 0.002 × 0.06 + 0.002 = 0.014; × M
		{ "HillsNormal at the coast", HeightAtOrigin<TerrainHeightHillsNormal>, 0.83, 0.0007 },
		// c = 0.8 − 0.02 = 0.78; a = 0; g = 0.25c + 0.5 = 0.695; m = 0.001 + g = 0.696;
		// t = 1.476; × M
		{ "HillsRidged", HeightAtOrigin<TerrainHeightHillsRidged>, 0.2, 0.0738 },
		// c = 0.095 − 0.0905 = 0.0045; g = 0.501125; m = 0.502125;
		// t = 100 × 0.0045 × 0.502125 + 0.0045 = 0.23045625; × M
		{ "HillsRidged at the coast", HeightAtOrigin<TerrainHeightHillsRidged>, 0.905, 0.0115228125 },
		// c = 0 × 0.8 − 0.02 < 0, so v = c and h < 0
		{ "HillsRivers", HeightAtOrigin<TerrainHeightHillsRivers>, 0.2, 0.0 },
		// c = 0.3; m = a1 × 1 = 0.2; k = 1 > 0.5: m += 2 × 0.5 × a3 × 1 = 0.6; base = 0.09 + 0.6 = 0.69
		{ "MountainsCraters", HeightAtOrigin<TerrainHeightMountainsCraters>, 0.2, 0.0345 },
		// c = 0.0005: base = 1000 × 0.0005 × 0.6 + 0.3 × 0.0005 = 0.30015
		{ "MountainsCraters at the coast", HeightAtOrigin<TerrainHeightMountainsCraters>, 0.4995, 0.0150075 },
		// c = 0.3; g = 0.5 × 1 + 0.7 × 0 + 0.1 × 0.5 = 0.55; m = 2 × 0.05 × a3 × 0.5 = 0.02;
		// base = 0.09 + 0.02 = 0.11
		{ "MountainsCraters2", HeightAtOrigin<TerrainHeightMountainsCraters2>, 0.2, 0.0055 },
		// d = 0.5 − 0.2 − 0.02 = 0.28; l = a5 × 0.5 = 0.3, + d = 0.58; v = 0.5 × a6 × 0.5 = 0.175,
		// l = 0.755; A = a8 × 0.5 = 0.45, l = 1.205; C = 0.5, L = 1.705; L += 1.505 × 0.5 × a3 = 2.006;
		// G = 0.5 × a2 × 0.125 = 0.01875; d = 2.02475
		{ "MountainsRidged", HeightAtOrigin<TerrainHeightMountainsRidged>, 0.2, 0.1012375 },
		// d = 0.5 − 0.45 − 0.045 = 0.005 < 0.1: l = 10 × 0.3 × 0.005 + 0.005 = 0.02; l < 0.05:
		// l = 20 × 0.175 × 0.02 + 0.02 = 0.09; l < 0.1: l = 10 × 0.45 × 0.09 + 0.09 = 0.495;
		// L = 0.995; L += 0.795 × 0.2 = 1.154; d = 1.17275
		{ "MountainsRidged near the sea", HeightAtOrigin<TerrainHeightMountainsRidged>, 0.45, 0.0586375 },
		// c = 0.5 − 0.13 − 0.01 = 0.36; O = 1.2c = 0.432; H1 = O + 0.5 = 0.932; a = 0;
		// U = 0.932 × 0.33333333333 = 0.31066666666; U = 1.7U = 0.52813333333; S = 0.5U + U² =
		// 0.54299148; band: S = 0.54299148 + 0.1 × 0.29299148 × 0.5 = 0.55764106, then
		// + (S − 0.05) / 15 = 0.59148380; s = 0.2S = 0.11829676, root adds 0; e = s + (0.01 / s)
		// × 0.003 = 0.11855036; f = e + (0.01 / e) × 0.0002 = 0.11856723; y = f + 0.005; × M
		{ "MountainsNormal", HeightAtOrigin<TerrainHeightMountainsNormal>, 0.2, 0.006178361457836503 },
		// c = 0.5 − 0.39 − 0.03 = 0.08; O = 0.096 < 0.4: H1 = O + 1.25 O = 0.216; U = 0.072 × 1.7 =
		// 0.1224; S = 0.0612 + 0.01498176 = 0.07618176; band: + (S − 0.05) / 15 = 0.07792721;
		// s = 0.2S = 0.01558544: o = s (root 0); e = o + (0.01 / o) × 0.003 = 0.01751032;
		// f = e + (0.01 / e) × 0.0002 = 0.01762453; x < 0.1: y = 1.05 f = 0.01850576; × M
		{ "MountainsNormal near the sea", HeightAtOrigin<TerrainHeightMountainsNormal>, 0.6, 0.0009252880208151948 },
		// c = 0.5 − 0.13 = 0.37; v = a9 × a7 × a6 = 0.56; K = 0.5 × (a1 × 0.56 × 0.37 − 0.002) =
		// 0.01972; F = Q = K; R = 2Q = 0.03944; S = 1.7R = 0.067048; band: + (S − 0.05) / 15 =
		// 0.06818453; e = S + (0.01 / S) × 0.003 = 0.06862452; y = 1.05e; h = 0.3 y × M
		{ "MountainsRivers", HeightAtOrigin<TerrainHeightMountainsRivers>, 0.2, 0.0010808361240429892 },
		// b = 0.5 − 0.2 − 0.02 = 0.28; u = b; A = b + 0.4 × a8 = 0.64 (0.2* ≤ b < 0.4*);
		// B = (0.64 − 0.05*) × 0.01* = 0.0058999998; f5 = a5 × 0.25 = 0.15;
		// f = 100 B f5 + B = 0.0943999978; C = 0.5 × a6 × 0.5 × (0.02* / f) = 0.0370762712;
		// C += f = 0.1314762690; F = 0.5 × a2 × 0.125 = 0.01875; B = 0.6* × F + C = 0.1427262695
		{ "MountainsVolcano", HeightAtOrigin<TerrainHeightMountainsVolcano>, 0.2, 0.007136313472554105 },
		// b = 0.5; six canyon steps b + (0.4 / b) × x × 0.4 with x = 0.9, 0.9, 0.9, 1, 1, 1:
		// 0.788, 0.97074, 1.11908, 1.26205, 1.38883, 1.50404; B = 0.50404 × 0.03* = 0.0151212;
		// f = 10 × B × 0.15 + B = 0.0378028; G = 20 × 0.5 × a6 × 0.5 × f + f = 0.1701127;
		// E = 0.5 × a2 × 0.125 = 0.01875; B = 5 E G + G = 0.1860608
		{ "MountainsRiversVolcano", HeightAtOrigin<TerrainHeightMountainsRiversVolcano>, 0.0, 0.009303039466892772 },
		// a = 0.3; C = 2 × 0.3 × a0 = 0.06, doubled: 0.12; g = 0; l = 0.5 × a5 × 1 = 0.3:
		// C = 0.42; D = 0.5 × a3 = 0.2; E = 0.62
		{ "RuggedDesert", HeightAtOrigin<TerrainHeightRuggedDesert>, 0.2, 0.031 },
		// e = 0.3; G = e − a0 × 0.2 = 0.28, then + a8 twice = 2.08; U = a5 × 0.25 = 0.15;
		// K = 0.5 × a2 × 0.125 = 0.01875; M = 0.5 × a3 × 0.125 = 0.025;
		// N = e K t + e U t f + 0.5G = 1.0540625; a = 2 × 0.3 × 0.5 × a9 × 0.125 +
		// 20 t K M² U² f + (0.4* × e M + N) × 0.2 = 0.2489138
		{ "RuggedLava", HeightAtOrigin<TerrainHeightRuggedLava>, 0.2, 0.012445690918415788 },
		// e = a0 × 1 − a0 × 0.2 = 0.08 > 0; d = 0, P = 0; e < 0.05 fails: u = P + 0.2* × 0 + e =
		// 0.08; W = 0.5 × a2 = 0.15; e = 2uW + u = 0.104
		{ "WaterSolid", HeightAtOrigin<TerrainHeightWaterSolid>, 0.2, 0.0052 },
		// e = 0.1 − 0.15 = −0.05: mirrored, |−0.05 × M|
		{ "WaterSolid below its datum", HeightAtOrigin<TerrainHeightWaterSolid>, 1.5, 0.0025 },
		{ "WaterSolidCanyons", HeightAtOrigin<TerrainHeightWaterSolidCanyons>, 0.2, 0.0052 },
		// cut at 0, not mirrored
		{ "WaterSolidCanyons below its datum", HeightAtOrigin<TerrainHeightWaterSolidCanyons>, 1.5, 0.0 },
		// no map: v = 0 + 0.1; A = B = 1; h = 30000 × 1e-7 + 1.5 × 0.001 + 0.1 − 0.09 = 0.0145
		{ "Mapped2", HeightAtOrigin<TerrainHeightMapped2>, 0.3, 0.0145 },
	};
	for (const auto &c : cases)
		EXPECT_NEAR(c.height(c.sea), c.want, 1e-12) << c.kind << " at sea level " << c.sea;
}

TEST(TerrainFormula, ColoursAtTheOrigin)
{
	// At the origin d = dot(p, norm) = 0 and y = 0: every slope weight is 0, so each land band
	// gives its steep colour; the land noise is 0.5, so D = v = 0. Sea level 0.3, ice cover 0.2
	// (no ice: a ≤ 1 needs flat8 > 0, and 0.5 × 0.2 < 0.6). Palette entries as in the rig.
	const struct {
		const char *kind;
		std::function<vector3d(double)> colour;
		double n;
		vector3d want;
	} cases[] = {
		// w = −0.8 + 0.7 − (0.03 − 0.1) = −0.03; w′ = 10w² = 0.009;
		// (0, 0.8w′, 0.15 (1 − w′) + 0.6w′)
		{ "EarthLike sea", ColourAtOrigin<TerrainColorEarthLike>, -0.8, vector3d(0.0, 0.0072, 0.15405) },
		// t = 0.4; hi = 0.4 rock4 + 0.6 darkRock2; lo = 0.4 darkRock6 + 0.6 rock2;
		// K0 = 0.5: 0.5 hi + 0.5 lo
		{ "EarthLike high", ColourAtOrigin<TerrainColorEarthLike>, 0.7, vector3d(0.057, 0.549, 0.088) },
		// t = 0.25; A = darkRock5; B = 0.25 darkRock3 + 0.75 darkPlant2; 0.5A + 0.5B
		{ "EarthLike low", ColourAtOrigin<TerrainColorEarthLike>, 0.1, vector3d(0.1425, 0.50875, 0.14875) },
		// t = 0.25; A = darkDirt7; B = 0.25 darkPlant2 + 0.75 plant1; 0.5A + 0.5B
		{ "EarthLike lowland", ColourAtOrigin<TerrainColorEarthLike>, 0.02, vector3d(0.3225, 0.41375, 0.28375) },
		// t = 0.6; A = darkSand0; B = 0.6 darkPlant0 + 0.4 sand0; 0.5A + 0.5B
		{ "EarthLike shore", ColourAtOrigin<TerrainColorEarthLike>, 0.003, vector3d(0.26, 0.344, 0.308) },
		// w = (−0.8 + 1) × 0.1 = 0.02 = w′: (0, 0.016, 0.15 × 0.98 + 0.012)
		{ "EarthLikeHeightmapped sea", ColourAtOrigin<TerrainColorEarthLikeHeightmapped>, -0.8, vector3d(0.0, 0.016, 0.159) },
		{ "EarthLikeHeightmapped high", ColourAtOrigin<TerrainColorEarthLikeHeightmapped>, 0.7, vector3d(0.057, 0.549, 0.088) },
		// M = 0.5; b = (−0.3 − 0.49 × 0.3 × a0 + 0.5 − 0.18) × 10 = 0.053 = w′;
		// (0, 0.8w′, 0.6w′ + 0.15 (1 − w′))
		{ "TFGood sea", ColourAtOrigin<TerrainColorTFGood>, -0.3, vector3d(0.0, 0.0424, 0.17385) },
		{ "TFGood high: rock5", ColourAtOrigin<TerrainColorTFGood>, 0.7, vector3d(0.05, 0.6, 0.05) },
		{ "TFGood low: darkRock5", ColourAtOrigin<TerrainColorTFGood>, 0.1, vector3d(0.1, 0.57, 0.09) },
		{ "TFGood lowland", ColourAtOrigin<TerrainColorTFGood>, 0.02, vector3d(0.2, 0.28, 0.2) },
		{ "TFGood shore", ColourAtOrigin<TerrainColorTFGood>, 0.003, vector3d(0.3, 0.1, 0.0) },
		// w = −0.03, w′ = 0.009: (0, 0.5w′, 0.5w′ + 0.1 (1 − w′))
		{ "TFPoor sea", ColourAtOrigin<TerrainColorTFPoor>, -0.8, vector3d(0.0, 0.0045, 0.1036) },
		// t = 0.4; c2 = 0.4 darkRock6 + 0.6 rock2; e = 0.5: 0.5 darkRock5 + 0.5 c2
		{ "TFPoor high", ColourAtOrigin<TerrainColorTFPoor>, 0.7, vector3d(0.078, 0.565, 0.085) },
		// t = 0.4; c2 = 0.4 rock2 + 0.6 darkRock4; 0.5 rock3 + 0.5 c2
		{ "TFPoor hills", ColourAtOrigin<TerrainColorTFPoor>, 0.35, vector3d(0.046, 0.553, 0.081) },
		// s = 0: A3 = BlendColor(darkSand2, darkRock3, 0.25)
		{ "TFPoor low", ColourAtOrigin<TerrainColorTFPoor>, 0.1, vector3d(0.26, 0.4025, 0.2675) },
		// A3 = 0.6 darkPlant0 + 0.4 plant0; s = 1 × 0.5: 0.5 plant0 + 0.5 A3
		{ "TFPoor plains", ColourAtOrigin<TerrainColorTFPoor>, 0.007, vector3d(0.165, 0.401, 0.232) },
		// R = 1 × 1 + 0.1 × 1 = 1.1, r = 1: darkSand0
		{ "TFPoor shore", ColourAtOrigin<TerrainColorTFPoor>, 0.003, vector3d(0.3, 0.32, 0.34) },
		// V = 0.5 × Root = 0: k = 0, (1.5, 1, 1)
		{ "StarBrownDwarf", ColourAtOrigin<TerrainColorStarBrownDwarf>, 0.0, vector3d(1.5, 1.0, 1.0) },
		// f = 0.25 + clamp(a0 − 0.2) × 0.25 = 0.25; V = 1 − 0.15 × 0.0625 > 0.666: white
		{ "StarG", ColourAtOrigin<TerrainColorStarG>, 0.0, vector3d(1.0, 1.0, 1.0) },
		// T = 0.5 + 0.25 + 0 − 0.5 = 0.25; V = 0.3 × (0.25 + 0.25)² = 0.075;
		// k = 0.025 × 3.533 = 0.088325: k (0.4, 0.25, 0) + (1 − k)(0.2, 0.1, 0)
		{ "StarK", ColourAtOrigin<TerrainColorStarK>, 0.0, vector3d(0.217665, 0.11324875, 0.0) },
		// c = 1; d = (1 + 1)³ = 8; m = 9; V = 1 − 1.35 < 0: k = 0, (0.03, 0, 0)
		{ "StarM", ColourAtOrigin<TerrainColorStarM>, 0.0, vector3d(0.03, 0.0, 0.0) },
		// V = (1 + 1 + 0)³ = 8: k = 1, white
		{ "StarWhiteDwarf", ColourAtOrigin<TerrainColorStarWhiteDwarf>, 0.0, vector3d(1.0, 1.0, 1.0) },
		{ "Black", ColourAtOrigin<TerrainColorBlack>, 0.4, vector3d(0.0, 0.0, 0.0) },
		{ "White", ColourAtOrigin<TerrainColorWhite>, 0.4, vector3d(1.0, 1.0, 1.0) },
		// x = 0.01 ≤ 0.02: rock1; x = 0.3: greyRock1
		{ "Asteroid low", ColourAtOrigin<TerrainColorAsteroid>, 0.02, vector3d(0.01, 0.52, 0.09) },
		{ "Asteroid high", ColourAtOrigin<TerrainColorAsteroid>, 0.6, vector3d(0.11, 0.46, 0.17) },
		// b = |noise(0)| = 0: rock0
		{ "BandedRock", ColourAtOrigin<TerrainColorBandedRock>, 0.0, vector3d(0.0, 0.5, 0.1) },
		{ "Desert: rock1", ColourAtOrigin<TerrainColorDesert>, 0.5, vector3d(0.01, 0.52, 0.09) },
		{ "Ice under the sea", ColourAtOrigin<TerrainColorIce>, -0.2, vector3d(0.96, 0.96, 0.96) },
		// b = c = 0: rock3
		{ "Ice land", ColourAtOrigin<TerrainColorIce>, 0.5, vector3d(0.03, 0.56, 0.07) },
		{ "Rock under the sea: darkRock0", ColourAtOrigin<TerrainColorRock>, -0.1, vector3d(0.05, 0.47, 0.14) },
		// x = 0.65, t = 0.5: c = 0.5 rock4 + 0.5 rock1; g = 0.3 × 1: 0.3 rock0 + 0.7c
		{ "Rock high", ColourAtOrigin<TerrainColorRock>, 1.3, vector3d(0.0175, 0.535, 0.0825) },
		// x = 0.15, t = 0.5; base = rock2 (Lr = 0.5): c = 0.5 rock2 + 0.5 rock1;
		// h = 0.6 × 0.5 × 1 = 0.3: 0.3 rock0 + 0.7c
		{ "Rock low", ColourAtOrigin<TerrainColorRock>, 0.3, vector3d(0.0105, 0.521, 0.0895) },
		{ "Rock2: rock0", ColourAtOrigin<TerrainColorRock2>, 0.5, vector3d(0.0, 0.5, 0.1) },
		{ "Rock2 under the sea: darkRock0", ColourAtOrigin<TerrainColorRock2>, -0.1, vector3d(0.05, 0.47, 0.14) },
		{ "Volcanic: rock2", ColourAtOrigin<TerrainColorVolcanic>, 0.3, vector3d(0.02, 0.54, 0.08) },
		// y = 0 so every band sample is at [0]: a = 1, b = c = 0.5; w = 0.425; v = w³ = 0.076765625;
		// (0.4, 0.5, 0.55) + v × (0.45, 0.45, 0.41)
		{ "GGUranus", ColourAtOrigin<TerrainColorGGUranus>, 0.0, vector3d(0.43454453125, 0.53454453125, 0.58147390625) },
		// e = 0.4, r = 1, f = 0.5, h = 0, bl = l = 0; w = (0.1 + 0.25 + 0.4) × 0.5 = 0.375;
		// v = 0.052734375; (0.04, 0.05, 0.15) + v × (0.76, 0.89, 0.81)
		{ "GGNeptune", ColourAtOrigin<TerrainColorGGNeptune>, 0.0, vector3d(0.080078125, 0.09693359375, 0.19271484375) },
		// w = (0.5 + 0.4 + 0.15 + 0.2 + 0.4) × 0.5 = 0.825; v = 0.561515625;
		// (0.69, 0.53, 0.43) + v × (0.3, 0.23, 0.19)
		{ "GGSaturn", ColourAtOrigin<TerrainColorGGSaturn>, 0.0, vector3d(0.8584546875, 0.65914859375, 0.53668796875) },
		// g = 0.5 + 0 + 0.125 = 0.625; g = 0.5 g³ = 0.1220703125 ≤ 0.2: t = 5g; (0, 0, 0.1t)
		{ "GGSaturn2", ColourAtOrigin<TerrainColorGGSaturn2>, 0.0, vector3d(0.0, 0.0, 0.06103515625) },
		// J = 0; G = E = 0: base = dark0; y = 0 lies in storm 3 through the offset 0.0999999642;
		// b = 0, o = 0.5, r = 1: g = fold(1.25) = 0.75 > 0.6: mix(light4, base, 0.75)
		{ "GGJupiter", ColourAtOrigin<TerrainColorGGJupiter>, 0.0, vector3d(0.4975, 0.2275, 0.48) },
		// base = (0.01, 0.01, 0.1); no storm offset within 0.07 of 0; l = 0.5, d = 0.0625:
		// base × 0.125
		{ "GGNeptune2", ColourAtOrigin<TerrainColorGGNeptune2>, 0.0, vector3d(0.00125, 0.00125, 0.0125) },
	};
	for (const auto &c : cases) {
		const vector3d got = c.colour(c.n);
		EXPECT_NEAR(got.x, c.want.x, 1e-12) << c.kind;
		EXPECT_NEAR(got.y, c.want.y, 1e-12) << c.kind;
		EXPECT_NEAR(got.z, c.want.z, 1e-12) << c.kind;
	}
}
