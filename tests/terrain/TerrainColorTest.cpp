/*
 * Builds terrains by joining a colour half to a flat, mountainous or ellipsoid height half, then
 * samples GetColor at chosen directions, heights and normals and compares the result with palette
 * entries, hand-worked mixes or ranges. Over the flat half the noise weights are constants, so
 * colours can be predicted exactly; the mountainous half serves the broad check for finite values.
 * Heights are given as a fraction n of the terrain's maximum height, and slope comes from the
 * normal: the direction itself is level ground, a perpendicular to it is a cliff. A terrain is
 * built after its body's ices, type or aspect ratio are set, so a changed body needs a new
 * terrain.
 */
#include "terrain/TerrainColorFractal.h"

#include "TerrainTestSupport.h"
#include "core/Random.h"
#include "terrain/TerrainColorCommon.h"
#include "terrain/TerrainGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace TerrainTest;

namespace {
	// A colour half over the flat height half, which sets no fractal definitions: the colourings
	// of solid bodies then run on definitions that were never set.
	template <typename C>
	RefCountedPtr<Terrain> OnFlat(const SystemBody &body)
	{
		// The pointer takes ownership of the generated terrain, so callers need no cleanup.
		return RefCountedPtr<Terrain>(InstanceGenerator<TerrainHeightFlat, C>(&body));
	}

	// Compares channel by channel, so a failure names the channel that is off; the tolerance
	// leaves room only for rounding in the mixes.
	void ExpectNear(const vector3d &got, const vector3d &want, const char *what)
	{
		EXPECT_NEAR(got.x, want.x, 1e-12) << what;
		EXPECT_NEAR(got.y, want.y, 1e-12) << what;
		EXPECT_NEAR(got.z, want.z, 1e-12) << what;
	}

	// A unit vector perpendicular to p: the normal of a vertical face.
	vector3d Perpendicular(const vector3d &p)
	{
		// The helper axis must not be nearly parallel to p, or the cross product would shrink
		// towards zero and could not be normalised. Below |x| = 0.9 the X axis is far enough away;
		// otherwise |y| is under 0.44 and the Y axis serves. For the pole (0, 1, 0) the result is
		// (0, 0, -1).
		const vector3d other = std::fabs(p.x) < 0.9 ? vector3d(1, 0, 0) : vector3d(0, 1, 0);
		return p.Cross(other).Normalized();
	}
} // namespace

TEST(TerrainColorEarthLike, PolarIceIsWhiteOnLevelGroundAndRockOnCliffs)
{
	auto body = MakePlanet(17);
	body->volatileIces = fixed(1, 1);
	const RefCountedPtr<Terrain> t = OnFlat<TerrainColorEarthLike>(*body);
	// Full cover is a precondition for the white expected below, so the test stops here if the
	// body's ices did not give it.
	ASSERT_EQ(t->GetIceCover(), 1.0);
	// Unset fd0: the rock mix weight OctaveNoise is 0.5.
	const vector3d rockMix = t->GetRockPalette()[5] * 0.5 + t->GetDarkRockPalette()[5] * 0.5;
	for (const vector3d pole : { vector3d(0, 1, 0), vector3d(0, -1, 0) }) {
		// n = -0.3 lies below the sea and 0.9 near the top: at the poles the ice has to win over
		// water and land bands alike.
		for (const double n : { -0.3, 0.0, 0.2, 0.9 }) {
			const double h = n * t->GetMaxHeight();
			ExpectNear(t->GetColor(pole, h, pole), vector3d(1, 1, 1), "level pole");
			ExpectNear(t->GetColor(pole, h, Perpendicular(pole)), rockMix, "pole cliff");
		}
	}
	// Without ice cover nothing is ice, not even the pole on level ground.
	body->volatileIces = fixed(0, 1);
	const RefCountedPtr<Terrain> bare = OnFlat<TerrainColorEarthLike>(*body);
	const vector3d pole(0, 1, 0);
	EXPECT_NE(bare->GetColor(pole, 0.3 * bare->GetMaxHeight(), pole), vector3d(1, 1, 1));
}

TEST(TerrainColorEarthLike, SeaAndBands)
{
	auto body = MakePlanet(5, 1.0);
	body->volatileIces = fixed(0, 1);
	const RefCountedPtr<Terrain> t = OnFlat<TerrainColorEarthLike>(*body);
	ASSERT_EQ(t->GetSeaLevel(), 1.0);
	const vector3d p = vector3d(0.3, 0.2, 0.9).Normalized();
	// Sea level 1: w = n, so w' = clamp(10 n^2); green is 0.8 w'.
	const vector3d deep = t->GetColor(p, -0.2 * t->GetMaxHeight(), p);
	EXPECT_EQ(deep.x, 0.0);
	// With n = -0.2, w' = 10 × 0.04 = 0.4, which gives a green of 0.32.
	EXPECT_NEAR(deep.y, 0.8 * 0.4, 1e-12);
	// At n = 0, w' is 0, so green vanishes exactly, while blue is only held to a range.
	const vector3d shore = t->GetColor(p, 0.0, p);
	EXPECT_EQ(shore.x, 0.0);
	EXPECT_EQ(shore.y, 0.0);
	EXPECT_GE(shore.z, 0.15);
	EXPECT_LE(shore.z, 0.25);
	// n = 0.5 is in the band below it with t = 1: on a vertical face (F = 0) the steep colour
	// K0 × darkPlant[4] + (1 − K0) × rock[2] with K0 = 0.5 for the unset fd0.
	double half = 0.5 * t->GetMaxHeight();
	// Dividing by the maximum and multiplying by its inverse need not cancel, so half × inverse
	// may round to just above 0.5 and select the next band. Stepping down one double at a time
	// keeps n at or just under the edge.
	while (half * t->GetInvMaxHeight() > 0.5)
		half = std::nextafter(half, 0.0);
	const vector3d steep = t->GetColor(p, half, Perpendicular(p));
	ExpectNear(steep, t->GetDarkPlantPalette()[4] * 0.5 + t->GetRockPalette()[2] * 0.5, "n = 0.5 steep");
	EXPECT_EQ(t->GetSurfaceEffectFlags(), Terrain::Water);
}

TEST(TerrainColorEarthLike, HeightmappedSeaHasNoIce)
{
	auto body = MakePlanet(5, 0.5);
	body->volatileIces = fixed(1, 1);
	const RefCountedPtr<Terrain> mapped = OnFlat<TerrainColorEarthLikeHeightmapped>(*body);
	const RefCountedPtr<Terrain> plain = OnFlat<TerrainColorEarthLike>(*body);
	const vector3d pole(0, 1, 0);
	// One height serves both terrains, because they share the body and the flat height half and so
	// the maximum height.
	const double below = -0.1 * plain->GetMaxHeight();
	EXPECT_EQ(plain->GetColor(pole, below, pole), vector3d(1, 1, 1));
	const vector3d sea = mapped->GetColor(pole, below, pole);
	EXPECT_EQ(sea.x, 0.0);
	EXPECT_NE(sea, vector3d(1, 1, 1));
	// Above the sea both kinds agree (same body, same palettes).
	const vector3d p = vector3d(0.6, 0.1, -0.4).Normalized();
	EXPECT_EQ(mapped->GetColor(p, 0.3 * plain->GetMaxHeight(), p), plain->GetColor(p, 0.3 * plain->GetMaxHeight(), p));
	EXPECT_STREQ(mapped->GetColorFractalName(), "EarthLikeHeightmapped");
	EXPECT_EQ(mapped->GetSurfaceEffectFlags(), Terrain::Water);
}

namespace {
	// One row per colour kind: its name as listed, and factories that join it to the flat and to
	// the mountainous height half.
	struct ColorKind {
		const char *kind;
		RefCountedPtr<Terrain> (*onFlat)(const SystemBody &);
		RefCountedPtr<Terrain> (*onMountains)(const SystemBody &);
	};

	template <typename C>
	RefCountedPtr<Terrain> OnMountains(const SystemBody &body)
	{
		return RefCountedPtr<Terrain>(InstanceGenerator<TerrainHeightMountainsRivers, C>(&body));
	}

// Each listed kind expands to one initialiser with its own trailing comma; Ice becomes { "Ice",
// &OnFlat<TerrainColorIce>, &OnMountains<TerrainColorIce> }. A kind added to the list therefore
// joins the tests that walk this table.
#define KX_TEST_COLOR_KIND(kind) { #kind, &OnFlat<TerrainColor##kind>, &OnMountains<TerrainColor##kind> },
	const ColorKind kColorKinds[] = { KX_TERRAIN_COLOR_KINDS(KX_TEST_COLOR_KIND) };
#undef KX_TEST_COLOR_KIND

	// Returns n + 4 unit vectors: both poles and two equator points, then a spiral from north to
	// south.
	std::vector<vector3d> Directions(int n)
	{
		std::vector<vector3d> dirs = { vector3d(0, 1, 0), vector3d(0, -1, 0), vector3d(1, 0, 0), vector3d(0, 0, -1) };
		for (int i = 0; i < n; ++i) {
			// Sampling the middle of each of n equal steps in y keeps the spiral off the poles: n
			// = 4 gives 0.75, 0.25, -0.25, -0.75. Equal steps in y also cover equal areas of the
			// sphere.
			const double y = 1.0 - 2.0 * (i + 0.5) / n;
			const double r = std::sqrt(1.0 - y * y);
			const double a = i * 2.399963229728653;
			dirs.emplace_back(r * std::cos(a), y, r * std::sin(a));
		}
		return dirs;
	}
} // namespace

TEST(TerrainColorFractal, NamesAndFlags)
{
	// Rows must stand in the order of the kind list, since the two tables are compared by index.
	// Black and White share the name Solid, so the reported name alone does not identify a kind.
	const std::pair<const char *, const char *> names[] = {
		{ "Asteroid", "Asteroid" },
		{ "BandedRock", "BandedRock" },
		{ "Black", "Solid" },
		{ "Desert", "Desert" },
		{ "EarthLike", "EarthLike" },
		{ "EarthLikeHeightmapped", "EarthLikeHeightmapped" },
		{ "GGJupiter", "GGJupiter" },
		{ "GGNeptune", "GGNeptune" },
		{ "GGNeptune2", "GGNeptune2" },
		{ "GGSaturn", "GGSaturn" },
		{ "GGSaturn2", "GGSaturn2" },
		{ "GGUranus", "GGUranus" },
		{ "Ice", "Ice" },
		{ "Rock", "Rock" },
		{ "Rock2", "Rock2" },
		{ "StarBrownDwarf", "StarBrownDwarf" },
		{ "StarG", "StarG" },
		{ "StarK", "StarK" },
		{ "StarM", "StarM" },
		{ "StarWhiteDwarf", "StarWhiteDwarf" },
		{ "TFGood", "TFGood" },
		{ "TFPoor", "TFPoor" },
		{ "Volcanic", "Volcanic" },
		{ "White", "Solid" },
	};
	// Has to stop the test on a mismatch, as the loop would otherwise index past the shorter
	// table.
	ASSERT_EQ(std::size(kColorKinds), std::size(names));
	const auto body = MakePlanet(3);
	for (size_t i = 0; i < std::size(names); ++i) {
		EXPECT_STREQ(kColorKinds[i].kind, names[i].first);
		const RefCountedPtr<Terrain> t = kColorKinds[i].onFlat(*body);
		EXPECT_STREQ(t->GetColorFractalName(), names[i].second);
		EXPECT_STREQ(t->GetHeightFractalName(), "Flat");
		const std::string kind = names[i].first;
		const bool water = kind == "EarthLike" || kind == "EarthLikeHeightmapped" || kind == "TFGood" || kind == "TFPoor";
		EXPECT_EQ((t->GetSurfaceEffectFlags() & Terrain::Water) != 0, water) << kind;
		// Volcanic is left out because its lava flag depends on a random draw from the seed;
		// VolcanicLavaFollowsItsOneDraw covers it.
		if (kind != "Volcanic") {
			EXPECT_EQ(t->GetSurfaceEffectFlags() & Terrain::Lava, 0) << kind;
		}
	}
}

// Sweeps 24 kinds × 2 seeds × 3 ice amounts × 2 height halves, 288 terrains, over 604 directions
// each, looking only for infinities and NaNs.
TEST(TerrainColorFractal, EveryKindIsFiniteWithSetAndUnsetDefinitions)
{
	const std::vector<vector3d> dirs = Directions(600);
	for (const ColorKind &kind : kColorKinds) {
		for (const uint32_t seed : { 2u, 0xC0FFEEu }) {
			for (const double ices : { 0.0, 0.5, 1.0 }) {
				auto body = MakePlanet(seed, 0.5);
				body->volatileIces = fixed::FromDouble(ices);
				for (auto make : { kind.onFlat, kind.onMountains }) {
					const RefCountedPtr<Terrain> t = make(*body);
					std::vector<double> heights(dirs.size());
					t->GetHeights(dirs.data(), heights.data(), dirs.size());
					// Odd i uses the terrain's own height. Even i takes (i % 37) / 18 - 0.5, which
					// runs from -0.5 to 1.5 of the maximum; i = 18 gives 0.5.
					for (size_t i = 0; i < dirs.size(); ++i) {
						// The terrain's own height, and heights across all bands from below the sea.
						const double h = i % 2 ? heights[i] : (double(i % 37) / 18.0 - 0.5) * t->GetMaxHeight();
						// Every third sample is a cliff. As the height choice alternates by two,
						// cliffs meet both sources: i = 3 has the terrain's own height, i = 6 a
						// swept one.
						const vector3d norm = i % 3 ? dirs[i] : Perpendicular(dirs[i]);
						const vector3d c = t->GetColor(dirs[i], h, norm);
						ASSERT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z))
							<< kind.kind << " on " << t->GetHeightFractalName() << " at " << i;
					}
				}
			}
		}
	}
}

TEST(TerrainColorGasGiant, UranusDependsOnLatitudeAloneWithinItsColours)
{
	const auto body = MakePlanet(11);
	const RefCountedPtr<Terrain> t = OnFlat<TerrainColorGGUranus>(*body);
	// The flat half sets no definitions, so the 15 octaves of definition 0 come from the colour
	// half itself.
	EXPECT_EQ(t->GetFractalDef(3).octaves, 0);
	EXPECT_EQ(t->GetFractalDef(0).octaves, 15);
	// The two end colours of the mix; a colour is lo + w × (hi - lo) with w from 0 to 1.
	const vector3d lo(0.4, 0.5, 0.55), hi(0.85, 0.95, 0.96);
	double least = 1.0, most = 0.0;
	for (int i = 0; i <= 200; ++i) {
		const double y = -1.0 + i / 100.0;
		// The clamp keeps rounding near the poles from handing a negative number to the square
		// root.
		const double r = std::sqrt(std::max(0.0, 1.0 - y * y));
		// Both points have the same y and the same distance r from the axis, since 0.6² + 0.8² =
		// 1, but different longitudes. Height and normal differ in the second call too, so
		// equality shows that latitude alone counts.
		const vector3d a(r, y, 0.0), b(-r * 0.6, y, r * 0.8);
		const vector3d ca = t->GetColor(a, 0.0, a);
		EXPECT_EQ(ca, t->GetColor(b, 5.0, -b)) << y;
		for (int k = 0; k < 3; ++k) {
			EXPECT_GE(ca[k], lo[k]) << y;
			EXPECT_LE(ca[k], hi[k]) << y;
		}
		// The mix weight is the same in every channel.
		const double w = (ca.x - lo.x) / (hi.x - lo.x);
		EXPECT_NEAR((ca.z - lo.z) / (hi.z - lo.z), w, 1e-9);
		least = std::min(least, w);
		most = std::max(most, w);
	}
	// Bands: the colour changes with the latitude.
	EXPECT_GT(most - least, 0.01);
}

TEST(TerrainColorGasGiant, ColoursIgnoreHeightAndNormalAndSaturnStaysInRange)
{
	const auto body = MakePlanet(23);
	const std::vector<vector3d> dirs = Directions(300);
	for (auto make : { &OnFlat<TerrainColorGGJupiter>, &OnFlat<TerrainColorGGNeptune>, &OnFlat<TerrainColorGGNeptune2>,
			 &OnFlat<TerrainColorGGSaturn>, &OnFlat<TerrainColorGGSaturn2>, &OnFlat<TerrainColorGGUranus> }) {
		const RefCountedPtr<Terrain> t = make(*body);
		// Collects distinct red values: ignoring height and normal would be trivially true of a
		// uniform planet, so more than ten shades are demanded.
		std::set<double> reds;
		for (const vector3d &p : dirs) {
			const vector3d c = t->GetColor(p, 0.0, p);
			EXPECT_EQ(c, t->GetColor(p, 5.0, -p)) << t->GetColorFractalName();
			reds.insert(c.x);
		}
		EXPECT_GT(reds.size(), 10u) << t->GetColorFractalName();
	}
	const RefCountedPtr<Terrain> saturn = OnFlat<TerrainColorGGSaturn>(*body);
	const vector3d lo(0.69, 0.53, 0.43), hi(0.99, 0.76, 0.62);
	for (const vector3d &p : dirs) {
		const vector3d c = saturn->GetColor(p, 0.0, p);
		for (int k = 0; k < 3; ++k) {
			EXPECT_GE(c[k], lo[k] - 1e-15);
			EXPECT_LE(c[k], hi[k] + 1e-15);
		}
	}
}

TEST(TerrainColorGasGiant, SaturnTwoRampStops)
{
	// For g = 0.1 the first piece has t = 5g = 0.5 and blue 0.1 × 0.5 = 0.05. The cases at -1, 1.5
	// and 3 cover input outside 0 to 1.
	const struct {
		double g;
		vector3d want;
	} cases[] = {
		{ 1.5, vector3d(0.125, 0.25, 0.2) },
		{ 0.9, vector3d(0.125, 0.15, 0.275) },
		{ 3.0, vector3d(0.0, 0.2, 0.0) },
		{ 0.7, vector3d(0.0, 0.0, 0.125) },
		{ 0.5, vector3d(0.025, 0.0, 0.075) },
		{ 0.1, vector3d(0.0, 0.0, 0.05) },
		{ -1.0, vector3d(0.0, 0.0, 0.0) },
	};
	for (const auto &c : cases)
		ExpectNear(TerrainColorDetail::Saturn2Ramp(c.g), c.want, "Saturn2 ramp");
	// Continuous at the stops.
	for (const double edge : { 0.2, 0.4, 0.6, 0.8, 1.0 }) {
		// The stop and the next double above it fall in adjoining pieces, so a mismatch between
		// the pieces would show as a jump far above the tolerance.
		const vector3d below = TerrainColorDetail::Saturn2Ramp(edge);
		const vector3d above = TerrainColorDetail::Saturn2Ramp(std::nextafter(edge, 2.0));
		EXPECT_NEAR((below - above).Length(), 0.0, 1e-9) << edge;
	}
}

TEST(TerrainColorBarren, LowGroundSlopesAndBands)
{
	auto body = MakePlanet(31);
	const RefCountedPtr<Terrain> rock = OnFlat<TerrainColorRock>(*body);
	const RefCountedPtr<Terrain> rock2 = OnFlat<TerrainColorRock2>(*body);
	const RefCountedPtr<Terrain> ice = OnFlat<TerrainColorIce>(*body);
	const RefCountedPtr<Terrain> volcanic = OnFlat<TerrainColorVolcanic>(*body);
	const RefCountedPtr<Terrain> banded = OnFlat<TerrainColorBandedRock>(*body);
	// Taken from one terrain and used for the others, which share its body and flat height half.
	const double hMax = rock->GetMaxHeight();
	for (const vector3d &p : Directions(100)) {
		const vector3d cliff = Perpendicular(p);
		for (const double n : { -0.4, 0.0 }) {
			// At or below n = 0 slope must not matter: a cliff still gets the plain low-ground
			// colour.
			EXPECT_EQ(rock->GetColor(p, n * hMax, cliff), rock->GetDarkRockPalette()[0]);
			EXPECT_EQ(rock2->GetColor(p, n * hMax, p), rock2->GetDarkRockPalette()[0]);
			EXPECT_EQ(ice->GetColor(p, n * hMax, cliff), vector3d(0.96, 0.96, 0.96));
		}
		for (const double n : { 0.05, 0.3, 0.7, 1.2 }) {
			EXPECT_NEAR(volcanic->GetColor(p, n * hMax, p).z, 0.0, 1e-12) << n;
			ExpectNear(volcanic->GetColor(p, n * hMax, cliff), volcanic->GetRockPalette()[2], "volcanic cliff");
			// Equal height and slope give equal bands anywhere.
			ExpectNear(banded->GetColor(p, n * hMax, p), banded->GetColor(vector3d(0, 0, 1), n * hMax, vector3d(0, 0, 1)), "banded");
		}
	}
	// At x = 0.1 (n = 0.2) the rock bands meet in the base colour from both sides.
	const vector3d p = vector3d(0.2, 0.5, 0.7).Normalized();
	const double below = std::nextafter(0.2, 0.0) * hMax, above = std::nextafter(0.2, 1.0) * hMax;
	EXPECT_NEAR((rock2->GetColor(p, below, p) - rock2->GetColor(p, above, p)).Length(), 0.0, 1e-9);

	// Desert with full ice cover is white on level ground wherever |y| > 1 − x.
	body->volatileIces = fixed(1, 1);
	const RefCountedPtr<Terrain> desert = OnFlat<TerrainColorDesert>(*body);
	// Completes a unit vector with y = 0.85. At n = 0.4, x = 0.2 and the ice limit 1 - x = 0.8 is
	// passed; at n = 0.2, x = 0.1 and the limit 0.9 is not.
	const double r = std::sqrt(1.0 - 0.85 * 0.85);
	const vector3d north(r, 0.85, 0.0);
	ExpectNear(desert->GetColor(north, 0.4 * hMax, north), vector3d(1, 1, 1), "icy desert, x = 0.2");
	EXPECT_GT((desert->GetColor(north, 0.2 * hMax, north) - vector3d(1, 1, 1)).Length(), 0.05); // x = 0.1
}

TEST(TerrainColorBarren, VolcanicLavaFollowsItsOneDraw)
{
	// On the flat height half (which draws nothing) the colour half's draw is the 234th.
	int lava = 0;
	for (uint32_t seed = 1; seed <= 40; ++seed) {
		uint32_t s = seed;
		Random r(&s, 1);
		// Replays the generator from the planet's seed up to the draw that decides lava. The count
		// depends on the order of construction: a draw added or removed earlier shifts it and
		// breaks this test.
		for (int i = 0; i < 233; ++i)
			r.Int32();
		// Remainders 51 to 99 mean lava, 49 of 100, so about 20 of the 40 seeds should have it;
		// the loose bounds at the end only rule out a flag that hardly varies.
		const bool want = r.Int32() % 100 > 50;
		const auto body = MakePlanet(seed);
		const RefCountedPtr<Terrain> t = OnFlat<TerrainColorVolcanic>(*body);
		EXPECT_EQ((t->GetSurfaceEffectFlags() & Terrain::Lava) != 0, want) << seed;
		EXPECT_EQ(t->GetSurfaceEffectFlags() & Terrain::Water, 0);
		lava += want;
	}
	EXPECT_GT(lava, 5);
	EXPECT_LT(lava, 35);
}

TEST(TerrainColorStar, BandsAndSpots)
{
	auto body = MakePlanet(41);
	body->type = SystemBody::TYPE_STAR_G;
	const RefCountedPtr<Terrain> g = RefCountedPtr<Terrain>(InstanceGenerator<TerrainHeightEllipsoid, TerrainColorStarG>(body.get()));
	// The counts match the doublings needed to span the size ratio: 800000 lies between 2^19 and
	// 2^20, and 2000 between 2^10 and 2^11.
	EXPECT_EQ(g->GetFractalDef(0).octaves, 20); // 8e8 / 1000 m
	EXPECT_EQ(g->GetFractalDef(3).octaves, 11); // 2e5 / 100 m
	EXPECT_EQ(g->GetFractalDef(4).octaves, 0);
	// A round star's ellipsoid has no height, yet its features keep the 0.1 every other star has.
	ASSERT_EQ(g->GetMaxHeightMeters(), 0.0);
	EXPECT_EQ(g->GetFractalDef(0).amplitude, 0.1);
	// A flattened star does have ellipsoid height, and its features must come out at the same 0.1,
	// here up to rounding.
	body->aspectRatio = fixed(11, 10);
	const RefCountedPtr<Terrain> oblate(InstanceGenerator<TerrainHeightEllipsoid, TerrainColorStarG>(body.get()));
	EXPECT_NEAR(oblate->GetFractalDef(0).amplitude, 0.1, 1e-12);
	// Made round again before the M star is built.
	body->aspectRatio = fixed(1, 1);
	const RefCountedPtr<Terrain> m(InstanceGenerator<TerrainHeightEllipsoid, TerrainColorStarM>(body.get()));
	// Stars ignore height and normal, and stay within their bands' colours.
	for (const vector3d &p : Directions(200)) {
		const vector3d c = g->GetColor(p, 0.0, p);
		EXPECT_EQ(c, g->GetColor(p, 3.0, -p));
		EXPECT_GE(c.x, 0.02 - 1e-12);
		EXPECT_LE(c.x, 1.0 + 1e-12);
		// Blue may not exceed red, so no sample of this star looks bluish.
		EXPECT_LE(c.z, c.x + 1e-12);
		const vector3d cm = m->GetColor(p, 0.0, p);
		ASSERT_TRUE(std::isfinite(cm.x) && std::isfinite(cm.y) && std::isfinite(cm.z));
		EXPECT_LE(cm.x, 1.0 + 1e-12);
	}
	const RefCountedPtr<Terrain> black = OnFlat<TerrainColorBlack>(*body);
	const RefCountedPtr<Terrain> white = OnFlat<TerrainColorWhite>(*body);
	const vector3d p(0, 0, 1);
	EXPECT_EQ(black->GetColor(p, 1.0, p), vector3d(0, 0, 0));
	EXPECT_EQ(white->GetColor(p, 1.0, p), vector3d(1, 1, 1));
}
