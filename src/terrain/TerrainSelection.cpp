// The 99 combinations of a height half and a colour half, and the choice of one for a body from its
// height map, its type and, for terrestrial planets, its surface values and one draw of its seed.

#include "terrain/TerrainGenerator.h"

#include "core/Log.h"
#include "galaxy/SystemBody.h"

#include <iterator>

// Pastes two name halves into one factory address: KX_GEN(Flat, White) is
// &InstanceGenerator<TerrainHeightFlat, TerrainColorWhite>. A half that does not exist stops the
// build, and the macro is undefined again after its last use.
#define KX_GEN(height, color) &InstanceGenerator<TerrainHeight##height, TerrainColor##color>

namespace {
	// The lists the choice picks from, by index.
	const TerrainFactory kHeightMapped[] = { KX_GEN(Mapped, EarthLikeHeightmapped), KX_GEN(Mapped2, Rock2) };
	// A repeated entry acts as a weight: StarM fills two of the four places, so d % 4 of 0 or 1
	// gives StarM, 2 gives StarK and 3 gives StarG.
	const TerrainFactory kStarM[] = { KX_GEN(Ellipsoid, StarM), KX_GEN(Ellipsoid, StarM), KX_GEN(Ellipsoid, StarK), KX_GEN(Ellipsoid, StarG) };
	const TerrainFactory kStarK[] = { KX_GEN(Ellipsoid, StarM), KX_GEN(Ellipsoid, StarK), KX_GEN(Ellipsoid, StarK), KX_GEN(Ellipsoid, StarG) };
	const TerrainFactory kStarG[] = { KX_GEN(Ellipsoid, StarWhiteDwarf), KX_GEN(Ellipsoid, StarG) };
	// GGSaturn stands at 1 and 6, so it takes two of the seven remainders and the other colours
	// one each.
	const TerrainFactory kGasGiant[] = { KX_GEN(Flat, GGJupiter), KX_GEN(Flat, GGSaturn), KX_GEN(Flat, GGSaturn2), KX_GEN(Flat, GGNeptune),
		KX_GEN(Flat, GGNeptune2), KX_GEN(Flat, GGUranus), KX_GEN(Flat, GGSaturn) };
	// The four heights appear once with Asteroid colours and once more with Rock or BandedRock, so
	// each height has an equal share of the remainders.
	const TerrainFactory kAsteroid[] = { KX_GEN(Asteroid, Asteroid), KX_GEN(Asteroid2, Asteroid), KX_GEN(Asteroid3, Asteroid),
		KX_GEN(Asteroid4, Asteroid), KX_GEN(Asteroid, Rock), KX_GEN(Asteroid2, BandedRock), KX_GEN(Asteroid3, Rock),
		KX_GEN(Asteroid4, BandedRock) };
	// The position of an entry is part of the result: the draw is reduced modulo the list's
	// length, so inserting, removing or reordering entries gives existing seeds other terrain.
	// kAll copies this list, kDesert, both terraformed lists and kIce by index, so they must stay
	// above it, and a new entry needs a line there too.
	const TerrainFactory kEarth[] = { KX_GEN(HillsRidged, EarthLike), KX_GEN(HillsRivers, EarthLike), KX_GEN(HillsDunes, EarthLike),
		KX_GEN(MountainsRidged, EarthLike), KX_GEN(MountainsNormal, EarthLike), KX_GEN(MountainsRivers, EarthLike),
		KX_GEN(MountainsVolcano, EarthLike), KX_GEN(MountainsRiversVolcano, EarthLike) };
	const TerrainFactory kDesert[] = { KX_GEN(HillsRidged, Desert), KX_GEN(HillsRivers, Desert), KX_GEN(HillsDunes, Desert),
		KX_GEN(MountainsRidged, Desert), KX_GEN(MountainsNormal, Desert), KX_GEN(MountainsRivers, Desert), KX_GEN(MountainsVolcano, Desert),
		KX_GEN(MountainsRiversVolcano, Desert), KX_GEN(BarrenRock, Desert), KX_GEN(BarrenRock2, Desert) };
	const TerrainFactory kTerraformedGood[] = { KX_GEN(HillsRidged, TFGood), KX_GEN(HillsRivers, TFGood), KX_GEN(HillsDunes, TFGood),
		KX_GEN(HillsNormal, TFGood), KX_GEN(MountainsNormal, TFGood), KX_GEN(MountainsRidged, TFGood), KX_GEN(MountainsVolcano, TFGood),
		KX_GEN(MountainsRiversVolcano, TFGood), KX_GEN(MountainsRivers, TFGood), KX_GEN(RuggedDesert, TFGood), KX_GEN(BarrenRock, TFGood),
		KX_GEN(BarrenRock2, TFGood) };
	const TerrainFactory kTerraformedPoor[] = { KX_GEN(HillsRidged, TFPoor), KX_GEN(HillsRivers, TFPoor), KX_GEN(HillsDunes, TFPoor),
		KX_GEN(HillsNormal, TFPoor), KX_GEN(MountainsNormal, TFPoor), KX_GEN(MountainsRidged, TFPoor), KX_GEN(MountainsVolcano, TFPoor),
		KX_GEN(MountainsRiversVolcano, TFPoor), KX_GEN(MountainsRivers, TFPoor), KX_GEN(RuggedDesert, TFPoor), KX_GEN(BarrenRock, TFPoor),
		KX_GEN(BarrenRock2, TFPoor), KX_GEN(BarrenRock3, TFPoor) };
	const TerrainFactory kIce[] = { KX_GEN(HillsRidged, Ice), KX_GEN(HillsRivers, Ice), KX_GEN(HillsDunes, Ice), KX_GEN(HillsNormal, Ice),
		KX_GEN(MountainsNormal, Ice), KX_GEN(MountainsRidged, Ice), KX_GEN(MountainsVolcano, Ice), KX_GEN(MountainsRiversVolcano, Ice),
		KX_GEN(MountainsRivers, Ice), KX_GEN(RuggedDesert, Ice), KX_GEN(BarrenRock, Ice), KX_GEN(BarrenRock2, Ice), KX_GEN(BarrenRock3, Ice) };
	// The lists from here down to kAll are not copied into it by index. A pair that none of the
	// copied lists holds, such as WaterSolid with Desert, has to be named in kAll by itself.
	const TerrainFactory kDry[] = { KX_GEN(HillsDunes, Desert), KX_GEN(WaterSolid, Desert), KX_GEN(RuggedDesert, Desert),
		KX_GEN(RuggedLava, Desert), KX_GEN(MountainsVolcano, Desert), KX_GEN(MountainsRiversVolcano, Desert), KX_GEN(BarrenRock, Desert),
		KX_GEN(BarrenRock2, Desert) };
	const TerrainFactory kFrozen[] = { KX_GEN(HillsDunes, Ice), KX_GEN(HillsCraters, Ice), KX_GEN(MountainsCraters, Ice),
		KX_GEN(WaterSolid, Ice), KX_GEN(WaterSolidCanyons, Ice), KX_GEN(RuggedDesert, Ice), KX_GEN(BarrenRock, Ice), KX_GEN(BarrenRock2, Ice),
		KX_GEN(BarrenRock3, Ice) };
	// The three BarrenRock heights take Ice colours here, while the other eleven entries take
	// TFPoor.
	const TerrainFactory kMarginal[] = { KX_GEN(HillsDunes, TFPoor), KX_GEN(HillsRidged, TFPoor), KX_GEN(HillsRivers, TFPoor),
		KX_GEN(MountainsNormal, TFPoor), KX_GEN(MountainsRidged, TFPoor), KX_GEN(MountainsVolcano, TFPoor),
		KX_GEN(MountainsRiversVolcano, TFPoor), KX_GEN(MountainsRivers, TFPoor), KX_GEN(WaterSolid, TFPoor), KX_GEN(RuggedLava, TFPoor),
		KX_GEN(RuggedDesert, TFPoor), KX_GEN(BarrenRock, Ice), KX_GEN(BarrenRock2, Ice), KX_GEN(BarrenRock3, Ice) };
	const TerrainFactory kRock[] = { KX_GEN(HillsNormal, Rock), KX_GEN(MountainsNormal, Rock), KX_GEN(RuggedDesert, Rock),
		KX_GEN(BarrenRock, Rock), KX_GEN(BarrenRock2, Rock), KX_GEN(BarrenRock3, Rock) };
	const TerrainFactory kCrater[] = { KX_GEN(HillsCraters2, Rock), KX_GEN(MountainsCraters2, Rock), KX_GEN(BarrenRock3, Rock) };

	// Every combination, in factory order.
	const TerrainFactory kAll[] = {
		KX_GEN(Mapped, EarthLikeHeightmapped),
		KX_GEN(Mapped2, Rock2),
		KX_GEN(Ellipsoid, StarBrownDwarf),
		KX_GEN(Ellipsoid, StarWhiteDwarf),
		KX_GEN(Ellipsoid, StarM),
		KX_GEN(Ellipsoid, StarK),
		KX_GEN(Ellipsoid, StarG),
		KX_GEN(Ellipsoid, White),
		KX_GEN(Ellipsoid, Black),
		KX_GEN(Flat, GGJupiter),
		KX_GEN(Flat, GGSaturn),
		KX_GEN(Flat, GGSaturn2),
		KX_GEN(Flat, GGNeptune),
		KX_GEN(Flat, GGNeptune2),
		KX_GEN(Flat, GGUranus),
		KX_GEN(Asteroid, Asteroid),
		KX_GEN(Asteroid2, Asteroid),
		KX_GEN(Asteroid3, Asteroid),
		KX_GEN(Asteroid4, Asteroid),
		KX_GEN(Asteroid, Rock),
		KX_GEN(Asteroid2, BandedRock),
		KX_GEN(Asteroid3, Rock),
		KX_GEN(Asteroid4, BandedRock),
		kEarth[0],
		kEarth[1],
		kEarth[2],
		kEarth[3],
		kEarth[4],
		kEarth[5],
		kEarth[6],
		kEarth[7],
		kDesert[0],
		kDesert[1],
		kDesert[2],
		kDesert[3],
		kDesert[4],
		kDesert[5],
		kDesert[6],
		kDesert[7],
		kDesert[8],
		kDesert[9],
		kTerraformedGood[0],
		kTerraformedGood[1],
		kTerraformedGood[2],
		kTerraformedGood[3],
		kTerraformedGood[4],
		kTerraformedGood[5],
		kTerraformedGood[6],
		kTerraformedGood[7],
		kTerraformedGood[8],
		kTerraformedGood[9],
		kTerraformedGood[10],
		kTerraformedGood[11],
		kIce[0],
		kIce[1],
		kIce[2],
		kIce[3],
		kIce[4],
		kIce[5],
		kIce[6],
		kIce[7],
		kIce[8],
		kIce[9],
		kIce[10],
		kIce[11],
		kIce[12],
		kTerraformedPoor[0],
		kTerraformedPoor[1],
		kTerraformedPoor[2],
		kTerraformedPoor[3],
		kTerraformedPoor[4],
		kTerraformedPoor[5],
		kTerraformedPoor[6],
		kTerraformedPoor[7],
		kTerraformedPoor[8],
		kTerraformedPoor[9],
		kTerraformedPoor[10],
		kTerraformedPoor[11],
		kTerraformedPoor[12],
		KX_GEN(WaterSolid, Desert),
		KX_GEN(RuggedDesert, Desert),
		KX_GEN(RuggedLava, Desert),
		KX_GEN(HillsCraters, Ice),
		KX_GEN(MountainsCraters, Ice),
		KX_GEN(WaterSolid, Ice),
		KX_GEN(WaterSolidCanyons, Ice),
		KX_GEN(RuggedLava, TFGood),
		KX_GEN(RuggedLava, TFPoor),
		KX_GEN(RuggedLava, Volcanic),
		KX_GEN(WaterSolid, TFPoor),
		KX_GEN(HillsNormal, Rock),
		KX_GEN(MountainsNormal, Rock),
		KX_GEN(RuggedDesert, Rock),
		KX_GEN(BarrenRock, Rock),
		KX_GEN(BarrenRock2, Rock),
		KX_GEN(BarrenRock3, Rock),
		KX_GEN(HillsCraters2, Rock),
		KX_GEN(MountainsCraters2, Rock),
		KX_GEN(Flat, White),
	};
	// Checks the count only; a doubled or mistaken pair would still pass.
	static_assert(std::size(kAll) == 99);

	// N is deduced from the array, so a list can change length without touching the choice, and
	// the remainder keeps the index inside it. With d = 10 and the seven gas giants, 10 % 7 = 3
	// picks GGNeptune.
	template <size_t N>
	TerrainFactory Pick(const TerrainFactory (&list)[N], uint32_t d)
	{
		return list[d % N];
	}

	// Fractions compared on the raw fixed-point values, rounded down as the bodies store them.
	constexpr fixed kTenth(1, 10);
	constexpr fixed kFifth(1, 5);
	constexpr fixed kTwoFifths(2, 5);
	constexpr fixed kHalf(1, 2);
	constexpr fixed kSevenTenths(7, 10);
	constexpr fixed kFourFifths(4, 5);
	// The raw value has 32 fraction bits: 1/10 is 0.1 × 2^32 = 429496729.6, cut to 429496729. The
	// asserts stop the build if a change to fixed would shift a threshold.
	static_assert(kTenth.v == 429496729 && kFifth.v == 858993459 && kTwoFifths.v == 1717986918);
	static_assert(kHalf.v == 2147483648 && kSevenTenths.v == 3006477107 && kFourFifths.v == 3435973836);

	// Tries the rules from top to bottom and returns at the first match, so later rules rely on
	// the earlier ones having failed, and moving one changes which bodies reach the rest. The >
	// tests are strict: a value equal to its threshold does not pass.
	TerrainFactory Terrestrial(const SystemBody *body, uint32_t d)
	{
		const fixed gas = body->atmosDensity;
		const fixed liquid = body->volatileLiquid;
		const fixed ices = body->volatileIces;
		const fixed life = body->life;
		const fixed volcanicity = body->volcanicity;
		const int32_t temp = body->averageTemp;

		// Gas 0.3 with life 0.8 gives the Earth list at 241 and the Desert list at 240. The two
		// rules below send their cold bodies to Ice instead.
		if (gas > kFifth && life > kSevenTenths)
			return temp > 240 ? Pick(kEarth, d) : Pick(kDesert, d);
		if (gas > kFifth && life > kTwoFifths)
			return temp > 240 ? Pick(kTerraformedGood, d) : Pick(kIce, d);
		// Also catches high life under thin gas: gas 0.15 with life 0.9 fails both rules above on
		// its gas and lands here.
		if (gas > kTenth && life > kTenth)
			return temp > 240 ? Pick(kTerraformedPoor, d) : Pick(kIce, d);
		// From here on, gas above 0.1 implies life of at most 0.1, because the rule above has
		// taken the rest.
		bool wet = false;
		if (gas > kTenth) {
			// Bodies that match end here whatever their ices and volcanicity are.
			if (gas > kFifth && liquid < kTenth)
				return Pick(kDry, d);
			// Gas between 0.1 and 0.2 gets here even with no liquid at all, so the flag really
			// means gas above 0.1 that the dry rule did not take.
			wet = true;
		}
		// Tested before volcanicity, so ices of 0.9 at 249 give a frozen body even with
		// volcanicity 0.9; at 250 the same body goes on to the lava rules.
		if (ices > kFourFifths && temp <= 249)
			return Pick(kFrozen, d);
		// The height is RuggedLava in all three cases and d is not used, so the seed has no effect
		// here. Life only selects the colours, and the two living cases occur only with gas of at
		// most 0.1.
		if (volcanicity > kSevenTenths) {
			if (life > kHalf)
				return KX_GEN(RuggedLava, TFGood);
			if (life > kFifth)
				return KX_GEN(RuggedLava, TFPoor);
			return KX_GEN(RuggedLava, Volcanic);
		}
		// Life above 0.1 means gas of at most 0.1 by now, so wet is false for the bodies that
		// return here.
		if (life > kTenth)
			return Pick(kMarginal, d);
		// Life is at most 0.1 here, so the gas decides: 0.15 leads to the Rock list, 0.05 to the
		// Crater list.
		return wet ? Pick(kRock, d) : Pick(kCrater, d);
	}

	TerrainFactory ByType(const SystemBody *body)
	{
		const uint32_t seed = body->seed;
		// The body's seed is the only input, passed as an array of one, so a body gets the same
		// draw and the same terrain each time. Cases with one fixed combination ignore the draw.
		Random rand(&seed, 1);
		const uint32_t d = rand.Int32();
		switch (body->type) {
		case SystemBody::TYPE_BROWN_DWARF:
			return KX_GEN(Ellipsoid, StarBrownDwarf);
		case SystemBody::TYPE_WHITE_DWARF:
			return KX_GEN(Ellipsoid, StarWhiteDwarf);
		// Giants of each size share the list of their spectral class, so size does not affect the
		// choice.
		case SystemBody::TYPE_STAR_M:
		case SystemBody::TYPE_STAR_M_GIANT:
		case SystemBody::TYPE_STAR_M_SUPER_GIANT:
		case SystemBody::TYPE_STAR_M_HYPER_GIANT:
			return Pick(kStarM, d);
		case SystemBody::TYPE_STAR_K:
		case SystemBody::TYPE_STAR_K_GIANT:
		case SystemBody::TYPE_STAR_K_SUPER_GIANT:
		case SystemBody::TYPE_STAR_K_HYPER_GIANT:
			return Pick(kStarK, d);
		case SystemBody::TYPE_STAR_G:
		case SystemBody::TYPE_STAR_G_GIANT:
		case SystemBody::TYPE_STAR_G_SUPER_GIANT:
		case SystemBody::TYPE_STAR_G_HYPER_GIANT:
			return Pick(kStarG, d);
		case SystemBody::TYPE_STAR_F:
		case SystemBody::TYPE_STAR_A:
		case SystemBody::TYPE_STAR_B:
		case SystemBody::TYPE_STAR_O:
		case SystemBody::TYPE_STAR_F_GIANT:
		case SystemBody::TYPE_STAR_A_GIANT:
		case SystemBody::TYPE_STAR_B_GIANT:
		case SystemBody::TYPE_STAR_O_GIANT:
		case SystemBody::TYPE_STAR_F_SUPER_GIANT:
		case SystemBody::TYPE_STAR_A_SUPER_GIANT:
		case SystemBody::TYPE_STAR_B_SUPER_GIANT:
		case SystemBody::TYPE_STAR_O_SUPER_GIANT:
		case SystemBody::TYPE_STAR_F_HYPER_GIANT:
		case SystemBody::TYPE_STAR_A_HYPER_GIANT:
		case SystemBody::TYPE_STAR_O_HYPER_GIANT:
		case SystemBody::TYPE_STAR_B_WF:
		case SystemBody::TYPE_STAR_O_WF:
			return KX_GEN(Ellipsoid, White);
		case SystemBody::TYPE_STAR_S_BH:
		case SystemBody::TYPE_STAR_IM_BH:
		case SystemBody::TYPE_STAR_SM_BH:
			return KX_GEN(Ellipsoid, Black);
		case SystemBody::TYPE_PLANET_GAS_GIANT:
			return Pick(kGasGiant, d);
		case SystemBody::TYPE_PLANET_ASTEROID:
			return Pick(kAsteroid, d);
		// The one type whose choice also reads the body's surface values.
		case SystemBody::TYPE_PLANET_TERRESTRIAL:
			return Terrestrial(body, d);
		default:
			// The blue hypergiant and the M Wolf-Rayet star, gravity points, starports and any
			// value out of range.
			return KX_GEN(Flat, White);
		}
	}
} // namespace

#undef KX_GEN

namespace TerrainDetail {
	// The span views an array with static storage, so it stays valid without a copy while the
	// program runs.
	std::span<const TerrainFactory> AllGenerators()
	{
		return kAll;
	}
} // namespace TerrainDetail

// body is dereferenced without a test and must not be null. A height map of a known type takes
// precedence over the body's type.
Terrain *Terrain::InstanceTerrain(const SystemBody *body)
{
	if (!body->heightMapFilename.empty()) {
		// Type 0 gives Mapped with EarthLikeHeightmapped and type 1 gives Mapped2 with Rock2; type
		// 2 is logged and falls through to ByType.
		if (body->heightMapFractal < std::size(kHeightMapped))
			return kHeightMapped[body->heightMapFractal](body);
		// Only two map layouts exist; anything else must not pick past the list.
		Log::Warning("Terrain: body '{}' names height map '{}' of unknown type {}; its terrain is chosen by its type",
			body->name, body->heightMapFilename, body->heightMapFractal);
	}
	// The first call chooses the factory, the second runs it on the same body.
	return ByType(body)(body);
}
