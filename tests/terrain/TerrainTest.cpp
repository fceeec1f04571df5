/*
 * Checks the numbers a terrain derives from its body: surface values, maximum height, palettes and
 * fractal definitions. Each test fills in a body's fields, hands it to a terrain and compares the
 * getters with values worked out in the test. The random ones come from replaying the body's seed
 * through the same generator, so a draw's position in the sequence matters as much as its formula.
 * Most comparisons are exact, which means the expected expressions must also keep the order of
 * their floating-point operations.
 */
#include "terrain/Terrain.h"

#include "TerrainTestSupport.h"
#include "core/Random.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TerrainTest;

namespace {
	// Replays the first n draws of a generator seeded with this one word, each scaled by 2^-32
	// into [0, 1). Index k is therefore the draw a terrain of the same seed makes after k others.
	std::vector<double> Draws(uint32_t seed, int n)
	{
		Random r(&seed, 1);
		std::vector<double> u;
		for (int i = 0; i < n; ++i)
			u.push_back(r.Int32() * (1.0 / 4294967296.0));
		return u;
	}

	// Both pointers must lead to kPaletteSize entries. The comparison is exact, since equal draws
	// through equal arithmetic give equal bits.
	void ExpectSamePalette(const vector3d *a, const vector3d *b)
	{
		for (int i = 0; i < Terrain::kPaletteSize; ++i) {
			EXPECT_EQ(a[i].x, b[i].x);
			EXPECT_EQ(a[i].y, b[i].y);
			EXPECT_EQ(a[i].z, b[i].z);
		}
	}
} // namespace

TEST(Terrain, IsAFunctionOfItsBody)
{
	const auto body = MakePlanet(0x5eed1234u);
	// Two separate objects from one body: state carried over from the first construction to the
	// second would show up as a difference below.
	const RefCountedPtr<Terrain> a = Make<TerrainHeightMountainsRidged>(*body);
	const RefCountedPtr<Terrain> b = Make<TerrainHeightMountainsRidged>(*body);

	EXPECT_EQ(a->GetSeed(), b->GetSeed());
	EXPECT_EQ(a->GetSeaLevel(), b->GetSeaLevel());
	EXPECT_EQ(a->GetIceCover(), b->GetIceCover());
	EXPECT_EQ(a->GetVolcanism(), b->GetVolcanism());
	EXPECT_EQ(a->GetSurfaceEffectFlags(), b->GetSurfaceEffectFlags());
	EXPECT_EQ(a->GetMaxHeight(), b->GetMaxHeight());
	EXPECT_EQ(a->GetMaxHeightMeters(), b->GetMaxHeightMeters());
	EXPECT_EQ(a->GetInvMaxHeight(), b->GetInvMaxHeight());
	EXPECT_EQ(a->GetPlanetRadius(), b->GetPlanetRadius());
	EXPECT_EQ(a->GetInvPlanetRadius(), b->GetInvPlanetRadius());
	EXPECT_EQ(a->GetPlanetEarthRadii(), b->GetPlanetEarthRadii());
	EXPECT_EQ(a->GetRandomValue(), b->GetRandomValue());
	ExpectSamePalette(a->GetRockPalette(), b->GetRockPalette());
	ExpectSamePalette(a->GetDarkRockPalette(), b->GetDarkRockPalette());
	ExpectSamePalette(a->GetGreyRockPalette(), b->GetGreyRockPalette());
	ExpectSamePalette(a->GetPlantPalette(), b->GetPlantPalette());
	ExpectSamePalette(a->GetDarkPlantPalette(), b->GetDarkPlantPalette());
	ExpectSamePalette(a->GetSandPalette(), b->GetSandPalette());
	ExpectSamePalette(a->GetDarkSandPalette(), b->GetDarkSandPalette());
	ExpectSamePalette(a->GetDirtPalette(), b->GetDirtPalette());
	ExpectSamePalette(a->GetDarkDirtPalette(), b->GetDarkDirtPalette());
	ExpectSamePalette(a->GetGasGiantLightPalette(), b->GetGasGiantLightPalette());
	ExpectSamePalette(a->GetGasGiantDarkPalette(), b->GetGasGiantDarkPalette());
	for (int i = 0; i < Terrain::kNumFractalDefs; ++i) {
		EXPECT_EQ(a->GetFractalDef(i).amplitude, b->GetFractalDef(i).amplitude) << i;
		EXPECT_EQ(a->GetFractalDef(i).frequency, b->GetFractalDef(i).frequency) << i;
		EXPECT_EQ(a->GetFractalDef(i).lacunarity, b->GetFractalDef(i).lacunarity) << i;
		EXPECT_EQ(a->GetFractalDef(i).octaves, b->GetFractalDef(i).octaves) << i;
		EXPECT_GE(a->GetFractalDef(i).octaves, 1) << i; // all ten are set by this kind
	}
	EXPECT_EQ(a->GetBody().radius, b->GetBody().radius);
	EXPECT_EQ(a->GetBody().aspectRatio, b->GetBody().aspectRatio);
	EXPECT_EQ(a->GetBody().path, b->GetBody().path);
	EXPECT_EQ(a->GetBody().name, "Test Planet");
	EXPECT_EQ(a->GetBody().path, SystemPath(1, -2, 3, 4, 5));
	EXPECT_FALSE(a->HasHeightMap());

	// The sameness comes from the body: another seed gives other draws.
	const auto other = MakePlanet(0x5eed1235u);
	const RefCountedPtr<Terrain> c = Make<TerrainHeightMountainsRidged>(*other);
	EXPECT_NE(a->GetRandomValue(), c->GetRandomValue());
	EXPECT_NE(a->GetRockPalette()[3].z, c->GetRockPalette()[3].z);
	// Definition 9 is the last of the ten, so the seed must reach the height half's draws as well
	// as the palettes.
	EXPECT_NE(a->GetFractalDef(9).frequency, c->GetFractalDef(9).frequency);
}

// One draw added, dropped or moved shifts all that follow it, and with them the look of every
// existing world. The samples are spread from the first draw to the first one of the height half,
// so the earliest failing check shows roughly where the order changed.
TEST(Terrain, DrawsInTheirFixedOrder)
{
	const uint32_t seed = 987654321u;
	auto body = MakePlanet(seed);
	// Quarters are exact in binary, so the literals 0.75 and 0.25 below can be compared without
	// tolerance.
	body->metallicity = fixed(3, 4);
	body->life = fixed(1, 4);
	const std::vector<double> u = Draws(seed, 240);
	const RefCountedPtr<Terrain> t = Make<TerrainHeightAsteroid>(*body);

	// randomValue is the seed's first draw × 2^-32.
	EXPECT_EQ(t->GetRandomValue(), u[0]);

	// Rock palette entry 0 takes draws 1 to 3; its colour mixes in the metallicity.
	const double m = 0.75;
	// Each channel's upper bound is the one before it, so r >= g >= b >= 0.3. Metallicity then
	// scales red and green, but not below blue: with r 0.8, b 0.7 and m 0.75, red is max(0.6, 0.7)
	// = 0.7.
	const double r = 0.3 + (1.0 - 0.3) * u[1];
	const double g = 0.3 + (r - 0.3) * u[2];
	const double b = 0.3 + (g - 0.3) * u[3];
	EXPECT_EQ(t->GetRockPalette()[0].x, std::max(m * r, b));
	EXPECT_EQ(t->GetRockPalette()[0].y, std::max(m * g, b));
	EXPECT_EQ(t->GetRockPalette()[0].z, b);

	// Grey entry 0 follows 24 rock and 24 dark rock draws.
	const double v = 0.3 + (0.9 - 0.3) * u[49];
	EXPECT_EQ(t->GetGreyRockPalette()[0].x, v);
	EXPECT_EQ(t->GetGreyRockPalette()[0].z, v);

	// Plant entry 7 (draws 78 to 80): green first, then red and blue; life mixes in.
	const double l = 0.25;
	const double pg = 0.3 + (1.0 - 0.3) * u[78];
	const double pr = 0.3 + (pg - 0.3) * u[79];
	const double pb = 0.2 + (pr - 0.2) * u[80];
	EXPECT_EQ(t->GetPlantPalette()[7].x, pr);
	EXPECT_EQ(t->GetPlantPalette()[7].y, std::max(pg * l, pr));
	EXPECT_EQ(t->GetPlantPalette()[7].z, (1.0 - l) * pb);

	// Dirt entry 0 (draws 137 to 139): green's lower bound depends on red.
	const double dr = 0.3 + (0.7 - 0.3) * u[137];
	// With red at 0.5, green lies between 0.4 and 0.75, and blue below 0.25.
	const double dg = (dr - 0.1) + (0.75 - (dr - 0.1)) * u[138];
	const double db = 0.0 + (dr * 0.5) * u[139];
	EXPECT_EQ(t->GetDirtPalette()[0].x, dr);
	EXPECT_EQ(t->GetDirtPalette()[0].y, dg);
	EXPECT_EQ(t->GetDirtPalette()[0].z, db);

	// The last entry of the dark gas-giant palette takes draws 230 to 232.
	const double gr = 0.3 * u[230];
	const double gg = gr * u[231];
	// gg is gr times a number below 1, so the minimum is gg here.
	const double gb = std::min(gg, gr) * u[232];
	EXPECT_EQ(t->GetGasGiantDarkPalette()[7].x, gr);
	EXPECT_EQ(t->GetGasGiantDarkPalette()[7].y, gg);
	EXPECT_EQ(t->GetGasGiantDarkPalette()[7].z, gb);

	// The height half goes on from draw 233: Asteroid's def 1 width is (4 + 16 u) × 0.3 H.
	const double h1 = 0.3 * t->GetMaxHeightMeters();
	// Frequency is the planet's radius over the feature width. A draw of 0.5 gives a width of 12 ×
	// h1.
	EXPECT_EQ(t->GetFractalDef(1).frequency, t->GetPlanetRadius() / ((4.0 + 16.0 * u[233]) * h1));
}

TEST(Terrain, ClampsSurfaceValues)
{
	// The first three values go into the body, the last three are what the terrain must report.
	// The third case lies inside the range and must pass through unchanged.
	struct Case {
		double liquid, ices, volcanicity;
		double sea, ice, volcanism;
	};
	const Case cases[] = {
		{ 1.3, 2.0, -0.25, 1.0, 1.0, 0.0 },
		{ -0.5, 0.0, 1.5, 0.0, 0.0, 1.0 },
		{ 0.5, 0.25, 0.75, 0.5, 0.25, 0.75 },
	};
	for (const Case &c : cases) {
		auto body = MakePlanet(7);
		body->volatileLiquid = fixed::FromDouble(c.liquid);
		body->volatileIces = fixed::FromDouble(c.ices);
		body->volcanicity = fixed::FromDouble(c.volcanicity);
		const RefCountedPtr<Terrain> t = Make<TerrainHeightFlat>(*body);
		EXPECT_EQ(t->GetSeaLevel(), c.sea) << c.liquid;
		EXPECT_EQ(t->GetIceCover(), c.ice) << c.ices;
		EXPECT_EQ(t->GetVolcanism(), c.volcanism) << c.volcanicity;
		EXPECT_EQ(t->GetSurfaceEffectFlags(), 0);
	}
}

TEST(Terrain, MaximumHeightIsFlooredAndCapped)
{
	constexpr double kEarthRadius = 6378135.0;
	struct Case {
		const char *what;
		SystemBodyType::BodyType type;
		fixed radius, mass, volcanicity;
		double expectMeters; // < 0: the body's radius
	};
	// Earth-like: (0.3 + 0.5) × 9000 R² / (M × 6.64e-12), about 7.4 km.
	const double earthH = (fixed(3, 10).ToDouble() + 0.5) * (9000.0 * kEarthRadius * kEarthRadius) / (5.9742e24 * 6.64e-12);
	// The dense world's formula gives 0.5 × 9230 / 100, about 46 m, hence the floor. The asteroids
	// have next to no mass or none, so the quotient is huge or not finite and the radius, about
	// 638 m for the tiny one, limits it.
	const Case cases[] = {
		{ "earth", SystemBodyType::TYPE_PLANET_TERRESTRIAL, fixed(1, 1), fixed(1, 1), fixed(3, 10), earthH },
		{ "dense giant world floored at 100 m", SystemBodyType::TYPE_PLANET_TERRESTRIAL, fixed(1, 1), fixed(100, 1), fixed(0, 1), 100.0 },
		{ "tiny asteroid capped at R", SystemBodyType::TYPE_PLANET_ASTEROID, fixed(1, 10000), fixed::FromRaw(1), fixed(0, 1), -1.0 },
		{ "zero mass capped at R", SystemBodyType::TYPE_PLANET_ASTEROID, fixed(1, 100), fixed(0, 1), fixed(0, 1), -1.0 },
	};
	for (const Case &c : cases) {
		auto body = MakePlanet(11);
		body->type = c.type;
		body->radius = c.radius;
		body->mass = c.mass;
		body->volcanicity = c.volcanicity;
		const RefCountedPtr<Terrain> t = Make<TerrainHeightFlat>(*body);
		const double r = c.radius.ToDouble() * kEarthRadius;
		EXPECT_EQ(t->GetPlanetRadius(), r) << c.what;
		const double h = c.expectMeters < 0 ? r : c.expectMeters;
		EXPECT_DOUBLE_EQ(t->GetMaxHeightMeters(), h) << c.what;
		// The plain maximum height is a fraction of the radius: about 7384 / 6378135 = 0.00116 for
		// the Earth-like case.
		EXPECT_DOUBLE_EQ(t->GetMaxHeight(), h / r) << c.what;
		EXPECT_DOUBLE_EQ(t->GetInvMaxHeight(), r / h) << c.what;
		EXPECT_EQ(t->GetInvPlanetRadius(), 1.0 / r) << c.what;
		EXPECT_EQ(t->GetPlanetEarthRadii(), r / kEarthRadius) << c.what;
	}
	// Pins the expected value itself to a known number, so a slip in the constants above cannot go
	// unnoticed.
	EXPECT_NEAR(earthH, 7383.7, 0.1);
}

TEST(Terrain, StarsUseSolarUnitsAndTheAspectRatio)
{
	auto body = MakePlanet(3);
	body->type = SystemBodyType::TYPE_STAR_G;
	body->radius = fixed(1, 1);
	body->aspectRatio = fixed(5, 4);
	body->mass = fixed(1, 1);
	body->volcanicity = fixed(0, 1);
	const RefCountedPtr<Terrain> t = Make<TerrainHeightFlat>(*body);
	// The solar radius is divided by the aspect ratio, giving 5.564e8 m. The height below is then
	// about 105 m, just over the 100 m floor, so the formula and not the floor is being tested;
	// volcanicity 0 leaves only the 0.5.
	const double r = 1.0 / 1.25 * 6.955e8;
	EXPECT_EQ(t->GetBody().radius, r);
	EXPECT_EQ(t->GetBody().aspectRatio, 1.25);
	EXPECT_DOUBLE_EQ(t->GetMaxHeightMeters(), 0.5 * (9000.0 * r * r) / (1.98892e30 * 6.64e-12));
}

TEST(Terrain, SetFractalDefFromSizesInMetres)
{
	const auto body = MakePlanet(5);
	// Built directly because Make returns a plain Terrain, while SetFractalDef is called here
	// through TestTerrain's using declaration.
	TestTerrain<TerrainHeightFlat> t(body.get());
	struct Case {
		double width, smallest;
		int octaves;
	};
	// Octaves are log2(width / smallest) rounded up, and at least 1. 2500 / 1000 gives 1.32, so 2;
	// 1024 gives exactly 10 and 1025 already 11; 10 / 20 gives -1, raised to 1.
	const Case cases[] = {
		{ 1000.0, 1000.0, 1 },
		{ 2000.0, 1000.0, 1 },
		{ 2500.0, 1000.0, 2 },
		{ 3000.0, 1000.0, 2 },
		{ 1024.0, 1.0, 10 },
		{ 1025.0, 1.0, 11 },
		{ 10.0, 20.0, 1 },
	};
	for (const Case &c : cases) {
		t.SetFractalDef(6, 250.0, c.width, c.smallest);
		const FractalDef &d = t.GetFractalDef(6);
		EXPECT_EQ(d.octaves, c.octaves) << c.width << "/" << c.smallest;
		EXPECT_EQ(d.frequency, t.GetPlanetRadius() / c.width);
		// The 250 m amplitude is stored as a share of the maximum height in metres, which is the
		// relative height times the radius.
		EXPECT_EQ(d.amplitude, 250.0 / (t.GetMaxHeight() * t.GetPlanetRadius()));
		EXPECT_EQ(d.lacunarity, 2.0);
	}
	// A definition nobody set stays zero.
	EXPECT_EQ(t.GetFractalDef(0).octaves, 0);
	EXPECT_EQ(t.GetFractalDef(0).amplitude, 0.0);
}
