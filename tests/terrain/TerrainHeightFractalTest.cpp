/*
 * Checks the heights that each terrain kind produces for a planet body. A test builds a body,
 * adjusts its fields, passes it to a kind's factory and asks the resulting terrain for heights
 * along many unit directions. Broad tests walk the table of all kinds and check finite,
 * non-negative output; narrower ones predict exact fractal definitions from a second random
 * generator, or compare two terrains that must agree or differ. Many tests also demand some
 * non-zero relief, so that flat output cannot pass unnoticed. Tests with height maps must register
 * a data source before the terrain is built.
 */
#include "terrain/TerrainHeightFractal.h"

#include "TerrainTestSupport.h"
#include "core/Random.h"
#include "filesystem/FileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace TerrainTest;

namespace {
	// Pairs a kind's name with the factory that builds it, so a loop can create each terrain
	// through one function pointer type and report failures by name.
	struct Kind {
		const char *name;
		RefCountedPtr<Terrain> (*make)(const SystemBody &);
	};

// The name is stringized from the same token that selects the class, so the two cannot drift
// apart. The table keeps the order of the macro list, which the Names test depends on.
#define KX_TEST_KIND(kind) { #kind, &Make<TerrainHeight##kind> },
	const Kind kKinds[] = { KX_TERRAIN_HEIGHT_KINDS(KX_TEST_KIND) };
#undef KX_TEST_KIND

	// Directions spread over the whole sphere (a spiral), plus the poles and the axes.
	std::vector<vector3d> Directions(int n)
	{
		// These four come first, so the result holds n + 4 directions. The spiral below gets close
		// to the poles but never reaches them.
		std::vector<vector3d> dirs = { vector3d(0, 1, 0), vector3d(0, -1, 0), vector3d(1, 0, 0), vector3d(0, 0, -1) };
		for (int i = 0; i < n; ++i) {
			// Equal steps in y cut the sphere into bands of equal area, so the points do not crowd
			// at the poles. The half step keeps y strictly inside -1 to 1: for n = 2000 the first
			// y is 0.9995, so r stays above zero.
			const double y = 1.0 - 2.0 * (i + 0.5) / n;
			const double r = std::sqrt(1.0 - y * y);
			const double a = i * 2.399963229728653;
			dirs.emplace_back(r * std::cos(a), y, r * std::sin(a));
		}
		return dirs;
	}

	// Heights made from the shipped sample maps, for the two mapped kinds.
	class DataFolder {
	public:
		// The member is constructed before this body runs and destroyed after the destructor's
		// body, so the global file list never holds a pointer to a dead source. An instance must
		// be alive when a mapped terrain is built.
		DataFolder() { FileSystem::gameDataFiles.PrependSource(&m_source); }
		~DataFolder() { FileSystem::gameDataFiles.RemoveSource(&m_source); }

	private:
		FileSystem::FileSourceFS m_source { std::string(KX_SOURCE_DIR) + "/data" };
	};

	// Gives the mapped kinds and the ellipsoid the extra fields that shape their relief; other
	// kinds get the plain planet. The map file and heightMapFractal are set as a pair: 0 goes with
	// the Mapped file and 1 with the Mapped2 file.
	std::unique_ptr<SystemBody> BodyFor(const std::string &kind, uint32_t seed, double seaLevel)
	{
		auto body = MakePlanet(seed, seaLevel);
		if (kind == "Mapped" || kind == "Mapped2") {
			body->heightMapFilename = kind == "Mapped" ? "heightmaps/plain-islands.hmap" : "heightmaps/scaled-ridges.hmap";
			body->heightMapFractal = kind == "Mapped" ? 0 : 1;
			body->volatileIces = fixed(9, 10);
		}
		if (kind == "Ellipsoid")
			body->aspectRatio = fixed(11, 10);
		return body;
	}
} // namespace

TEST(TerrainHeightFractal, Names)
{
	const std::pair<const char *, const char *> names[] = {
		{ "Asteroid", "Asteroid" },
		{ "Asteroid2", "Asteroid2" },
		{ "Asteroid3", "Asteroid3" },
		{ "Asteroid4", "Asteroid4" },
		{ "BarrenRock", "Barren Rock" },
		{ "BarrenRock2", "Barren Rock 2" },
		{ "BarrenRock3", "Barren Rock 3" },
		{ "Ellipsoid", "Ellipsoid" },
		{ "Flat", "Flat" },
		{ "HillsCraters", "HillsCraters" },
		{ "HillsCraters2", "HillsCraters2" },
		{ "HillsDunes", "HillsDunes" },
		{ "HillsNormal", "HillsNormal" },
		{ "HillsRidged", "HillsRidged" },
		{ "HillsRivers", "HillsRivers" },
		{ "Mapped", "Mapped" },
		{ "Mapped2", "Mapped2" },
		{ "MountainsCraters", "MountainsCraters" },
		{ "MountainsCraters2", "MountainsCraters2" },
		{ "MountainsNormal", "MountainsNormal" },
		{ "MountainsRidged", "MountainsRidged" },
		{ "MountainsRivers", "MountainsRivers" },
		{ "MountainsRiversVolcano", "MountainsRiversVolcano" },
		{ "MountainsVolcano", "MountainsVolcano" },
		{ "RuggedDesert", "RuggedDesert" },
		{ "RuggedLava", "RuggedLava" },
		{ "WaterSolid", "WaterSolid" },
		{ "WaterSolidCanyons", "WaterSolidCanyons" },
	};
	// Must stop the test on a mismatch, because the loop below uses one index for both tables.
	ASSERT_EQ(std::size(kKinds), std::size(names));
	const auto body = MakePlanet(1);
	for (size_t i = 0; i < std::size(kKinds); ++i) {
		EXPECT_STREQ(kKinds[i].name, names[i].first);
		const RefCountedPtr<Terrain> t = kKinds[i].make(*body);
		EXPECT_STREQ(t->GetHeightFractalName(), names[i].second);
		EXPECT_STREQ(t->GetColorFractalName(), "Test");
	}
}

TEST(TerrainHeightFractal, EveryKindIsFiniteAndNeverNegative)
{
	// Stays registered for the whole test, since mapped terrains are built again for each seed and
	// sea level.
	DataFolder data;
	const std::vector<vector3d> dirs = Directions(2000);
	const uint32_t seeds[] = { 1u, 0xDEADBEEFu, 4000000007u };
	const double seaLevels[] = { 0.0, 0.45, 1.0 };
	for (const Kind &kind : kKinds) {
		double highest = 0.0;
		for (uint32_t seed : seeds) {
			for (double sea : seaLevels) {
				const auto body = BodyFor(kind.name, seed, sea);
				const RefCountedPtr<Terrain> t = kind.make(*body);
				// Prefilled with a negative value, so an entry that GetHeights fails to write is
				// caught by the check for heights of at least zero.
				std::vector<double> h(dirs.size(), -7.0);
				t->GetHeights(dirs.data(), h.data(), dirs.size());
				for (size_t i = 0; i < dirs.size(); ++i) {
					ASSERT_TRUE(std::isfinite(h[i])) << kind.name << " seed " << seed << " sea " << sea << " at " << i;
					ASSERT_GE(h[i], 0.0) << kind.name << " seed " << seed << " sea " << sea << " at " << i;
					// Only the dry bodies count towards the relief check, because a high sea can
					// cover a whole body and leave every height at 0.
					if (sea == 0.0)
						highest = std::max(highest, h[i]);
				}
			}
		}
		// Every kind but Flat has relief somewhere on a dry body.
		if (std::string(kind.name) == "Flat")
			EXPECT_EQ(highest, 0.0);
		else
			EXPECT_GT(highest, 0.0) << kind.name;
	}
}

TEST(TerrainHeightFractal, CountZeroWritesNothing)
{
	const auto body = MakePlanet(9);
	for (const Kind &kind : kKinds) {
		const RefCountedPtr<Terrain> t = kind.make(*body);
		double sentinel = -3.5;
		const vector3d p(0, 1, 0);
		// The pointers are valid but the count is 0, so a changed sentinel means that the kind
		// wrote an element without looking at the count.
		t->GetHeights(&p, &sentinel, 0);
		EXPECT_EQ(sentinel, -3.5) << kind.name;
	}
}

TEST(TerrainHeightFractal, EllipsoidBulgesAtTheEquator)
{
	auto body = MakePlanet(2);
	body->type = SystemBodyType::TYPE_STAR_K;
	body->aspectRatio = fixed(11, 10);
	const RefCountedPtr<Terrain> t = Make<TerrainHeightEllipsoid>(*body);
	// Taken through the fixed-point type, as the body stores it, rather than written as 1.1. The
	// conversion may round, so the exact comparisons use a and those against 0.1 need a tolerance.
	const double a = fixed(11, 10).ToDouble();
	EXPECT_EQ(t->GetMaxHeight(), a - 1.0);
	EXPECT_EQ(t->GetMaxHeightMeters(), t->GetBody().radius * (a - 1.0));
	EXPECT_EQ(t->GetInvMaxHeight(), 1.0 / (a - 1.0));
	EXPECT_NEAR(t->GetMaxHeight(), 0.1, 1e-9);

	const vector3d dirs[] = { vector3d(0, 1, 0), vector3d(0, -1, 0), vector3d(1, 0, 0), vector3d(0, 0, 1), vector3d(0.6, 0, -0.8), vector3d(0, 0.6, 0.8) };
	double h[6];
	t->GetHeights(dirs, h, 6);
	EXPECT_EQ(h[0], 0.0);
	EXPECT_EQ(h[1], 0.0);
	EXPECT_NEAR(h[2], 0.1, 1e-9);
	EXPECT_NEAR(h[3], 0.1, 1e-9);
	EXPECT_NEAR(h[4], 0.1, 1e-9);
	// A surface point on an ellipse with equatorial axis a and polar axis 1, less the unit radius.
	// With y = 0.6 and a = 1.1 this is 1.1 / sqrt(0.4356 + 0.64) - 1, about 0.0606; y = 1 gives 0
	// and y = 0 gives a - 1.
	EXPECT_NEAR(h[5], a / std::sqrt(a * a * 0.36 + 0.64) - 1.0, 1e-15);

	// A round body has no bulge at all.
	body->aspectRatio = fixed(1, 1);
	const RefCountedPtr<Terrain> round = Make<TerrainHeightEllipsoid>(*body);
	EXPECT_EQ(round->GetMaxHeight(), 0.0);
	// The array still holds the bulging body's values, so the four entries that were above zero
	// also show that the round body overwrites them.
	round->GetHeights(dirs, h, 6);
	for (double v : h)
		EXPECT_EQ(v, 0.0);
}

TEST(TerrainHeightFractal, KindsSharingAConstructorGetTheSameDefinitions)
{
	const auto body = MakePlanet(77);
	const std::pair<RefCountedPtr<Terrain>, RefCountedPtr<Terrain>> pairs[] = {
		{ Make<TerrainHeightAsteroid>(*body), Make<TerrainHeightAsteroid3>(*body) },
		{ Make<TerrainHeightAsteroid2>(*body), Make<TerrainHeightAsteroid4>(*body) },
		{ Make<TerrainHeightWaterSolid>(*body), Make<TerrainHeightWaterSolidCanyons>(*body) },
	};
	for (const auto &[a, b] : pairs) {
		// Counts definitions that have octaves. Without the minimum of two below, a pair of
		// terrains that never set any definition would compare equal and pass.
		int set = 0;
		for (int i = 0; i < Terrain::kNumFractalDefs; ++i) {
			EXPECT_EQ(a->GetFractalDef(i).amplitude, b->GetFractalDef(i).amplitude) << a->GetHeightFractalName() << " " << i;
			EXPECT_EQ(a->GetFractalDef(i).frequency, b->GetFractalDef(i).frequency) << a->GetHeightFractalName() << " " << i;
			EXPECT_EQ(a->GetFractalDef(i).octaves, b->GetFractalDef(i).octaves) << a->GetHeightFractalName() << " " << i;
			set += a->GetFractalDef(i).octaves > 0;
		}
		EXPECT_GE(set, 2) << a->GetHeightFractalName();
		// Same definitions, different relief.
		const std::vector<vector3d> dirs = Directions(500);
		std::vector<double> ha(dirs.size()), hb(dirs.size());
		a->GetHeights(dirs.data(), ha.data(), dirs.size());
		b->GetHeights(dirs.data(), hb.data(), dirs.size());
		EXPECT_NE(ha, hb) << a->GetHeightFractalName();
	}
}

TEST(TerrainHeightFractal, ConstructorsDrawInCallOrder)
{
	// MountainsCraters sets definition 4 (draw 4) before definition 3 (draw 5).
	const uint32_t seed = 31337;
	const auto body = MakePlanet(seed);
	// Seeded like the body, so it repeats the sequence that the terrain drew from. The kind's own
	// draws begin at u[233], which makes draw n the element u[232 + n].
	Random r(&seed, 1);
	std::vector<double> u;
	for (int i = 0; i < 233 + 7; ++i)
		u.push_back(r.Double());
	const RefCountedPtr<Terrain> t = Make<TerrainHeightMountainsCraters>(*body);
	const double h = t->GetMaxHeightMeters(), radius = t->GetPlanetRadius();
	EXPECT_EQ(t->GetFractalDef(0).frequency, radius / (1000000.0 + 9000000.0 * u[233]));
	EXPECT_EQ(t->GetFractalDef(2).frequency, radius / ((50.0 + 50.0 * u[235]) * h));
	EXPECT_EQ(t->GetFractalDef(4).frequency, radius / ((100.0 + 100.0 * u[236]) * h));
	// Draw 5 is u[237], although this definition has the lower number. Swapping the two calls in
	// the constructor would exchange the draws and change the terrain of every seed. The
	// comparison is exact, so 0.3 * h is formed first; another grouping could round differently.
	EXPECT_EQ(t->GetFractalDef(3).frequency, radius / ((2.5 + u[237]) * (0.3 * h)));
	EXPECT_EQ(t->GetFractalDef(6).frequency, radius / 1000000.0);
	EXPECT_EQ(t->GetFractalDef(6).octaves, 7); // ceil(log2(100))

	// MountainsRidged: ten draws, the last for definition 9 with its own R = 0.4 H.
	const RefCountedPtr<Terrain> m = Make<TerrainHeightMountainsRidged>(*body);
	const double rr = 0.4 * m->GetMaxHeightMeters();
	// A fresh generator is needed because r has already moved past these draws. Here the tenth
	// draw is v[242] and the seventh is v[239].
	Random r2(&seed, 1);
	std::vector<double> v;
	for (int i = 0; i < 233 + 10; ++i)
		v.push_back(r2.Double());
	EXPECT_EQ(m->GetFractalDef(9).frequency, radius / ((2.5 + 298.0 * v[242]) * rr));
	// Amplitude is the feature height divided by the maximum height in metres. With a feature of
	// 0.2 * rr and rr = 0.4 H, it comes to about 0.08.
	EXPECT_EQ(m->GetFractalDef(9).amplitude, (0.2 * rr) / (m->GetMaxHeight() * radius));
	EXPECT_EQ(m->GetFractalDef(6).frequency, radius / ((20.5 + 330.0 * v[239]) * rr));
}

TEST(TerrainHeightFractal, ReliefWithoutDefinitionsDependsOnlyOnTheMaximumHeight)
{
	const std::vector<vector3d> dirs = Directions(300);
	auto a = MakePlanet(1);
	auto b = MakePlanet(99999);
	// Seed, liquid and name all differ from the first body, while the inputs to the maximum height
	// must stay alike; the ASSERT_EQ below guards that precondition.
	b->volatileLiquid = fixed(9, 10);
	b->name = "Other";
	const Kind kinds[] = { { "BarrenRock", &Make<TerrainHeightBarrenRock> }, { "BarrenRock2", &Make<TerrainHeightBarrenRock2> }, { "BarrenRock3", &Make<TerrainHeightBarrenRock3> } };
	for (const Kind &kind : kinds) {
		const RefCountedPtr<Terrain> ta = kind.make(*a);
		const RefCountedPtr<Terrain> tb = kind.make(*b);
		ASSERT_EQ(ta->GetMaxHeight(), tb->GetMaxHeight());
		std::vector<double> ha(dirs.size()), hb(dirs.size());
		ta->GetHeights(dirs.data(), ha.data(), dirs.size());
		tb->GetHeights(dirs.data(), hb.data(), dirs.size());
		EXPECT_EQ(ha, hb) << kind.name;
		EXPECT_GT(*std::max_element(ha.begin(), ha.end()), 0.0) << kind.name;
	}
}

TEST(TerrainHeightFractal, MappedKindsFollowTheStoredHeights)
{
	DataFolder data;
	const std::vector<vector3d> dirs = Directions(500);
	// Mapped2 ignores the maximum height: a heavier body of the same radius has the same relief.
	auto light = MakePlanet(5);
	light->heightMapFilename = "heightmaps/scaled-ridges.hmap";
	light->heightMapFractal = 1;
	auto heavy = MakePlanet(5);
	heavy->heightMapFilename = light->heightMapFilename;
	heavy->heightMapFractal = 1;
	heavy->mass = fixed(30, 1);
	const RefCountedPtr<Terrain> a = Make<TerrainHeightMapped2>(*light);
	const RefCountedPtr<Terrain> b = Make<TerrainHeightMapped2>(*heavy);
	// Without different maximum heights, equal relief would prove nothing about Mapped2 ignoring
	// them.
	ASSERT_NE(a->GetMaxHeight(), b->GetMaxHeight());
	std::vector<double> ha(dirs.size()), hb(dirs.size());
	a->GetHeights(dirs.data(), ha.data(), dirs.size());
	b->GetHeights(dirs.data(), hb.data(), dirs.size());
	EXPECT_EQ(ha, hb);

	// Mapped on a map that lies below the sea everywhere, without ice: every height is 0.
	TestSupport::TempDir dir;
	// Built from a character list because the zero bytes would end a string literal early. The
	// header's 4 and 3 match the 12 samples that follow, each stored low byte first: 0xFF38 as a
	// signed 16-bit number is -200.
	std::string sunk = { 4, 0, 3, 0 };
	for (int i = 0; i < 12; ++i)
		sunk += { char(0x38), char(0xFF) }; // -200 m
	dir.Write("sunk.hmap", sunk);
	FileSystem::FileSourceFS source(dir.Path());
	// The source is a local object, so it has to be removed again before it goes out of scope. No
	// ASSERT may stand between the two calls, since a failing one returns from the test and would
	// leave a dangling pointer in the list.
	FileSystem::gameDataFiles.PrependSource(&source);
	auto body = MakePlanet(5);
	body->heightMapFilename = "sunk.hmap";
	body->heightMapFractal = 0;
	body->volatileIces = fixed(0, 1);
	const RefCountedPtr<Terrain> m = Make<TerrainHeightMapped>(*body);
	// Removed before any height is read, so the checks below rely on the map having been loaded
	// during construction.
	FileSystem::gameDataFiles.RemoveSource(&source);
	ASSERT_TRUE(m->HasHeightMap());
	EXPECT_EQ(m->GetHeightMap()[0], -200.0);
	std::vector<double> hm(dirs.size(), -1.0);
	m->GetHeights(dirs.data(), hm.data(), dirs.size());
	for (double v : hm)
		EXPECT_EQ(v, 0.0);

	// On the shipped islands the land stands above the sea and the sea floor is 0.
	auto islands = MakePlanet(5);
	islands->heightMapFilename = "heightmaps/plain-islands.hmap";
	islands->heightMapFractal = 0;
	islands->volatileIces = fixed(0, 1);
	const RefCountedPtr<Terrain> land = Make<TerrainHeightMapped>(*islands);
	hm.assign(dirs.size(), -1.0);
	land->GetHeights(dirs.data(), hm.data(), dirs.size());
	int dry = 0, wet = 0;
	for (size_t i = 0; i < dirs.size(); ++i) {
		// Sorts the directions by the stored height itself. A value such as 300 falls in neither
		// group: low land above the sea gets no check here.
		const double stored = land->SampleHeightMap(dirs[i]);
		if (stored <= 0.0) {
			EXPECT_EQ(hm[i], 0.0);
			++wet;
		} else if (stored > 500.0) {
			EXPECT_GT(hm[i], 0.0);
			++dry;
		}
	}
	// Both groups need a fair number of samples, or the checks inside the loop might hardly have
	// run.
	EXPECT_GT(dry, 20);
	EXPECT_GT(wet, 20);
}

TEST(TerrainHeightFractal, ThreadsShareOneTerrain)
{
	DataFolder data;
	const std::vector<vector3d> dirs = Directions(400);
	const char *kinds[] = { "MountainsNormal", "Mapped", "WaterSolid", "Asteroid2" };
	for (const char *name : kinds) {
		const Kind *kind = nullptr;
		for (const Kind &k : kKinds)
			if (std::string(k.name) == name)
				kind = &k;
		ASSERT_NE(kind, nullptr);
		const auto body = BodyFor(name, 123, 0.2);
		const RefCountedPtr<Terrain> t = kind->make(*body);
		// The reference is computed on one thread before the others start, and it uses a single
		// batch, so the comparison also shows that batch size does not affect the heights.
		std::vector<double> expect(dirs.size());
		t->GetHeights(dirs.data(), expect.data(), dirs.size());

		constexpr int kThreads = 4;
		std::vector<std::vector<double>> out(kThreads, std::vector<double>(dirs.size(), -1.0));
		std::vector<std::thread> threads;
		for (int i = 0; i < kThreads; ++i) {
			// The index is captured by value because the loop changes it while threads run. The
			// rest is captured by reference and stays alive until the joins. Each thread writes
			// only to its own preallocated vector, leaving the terrain as the shared object.
			threads.emplace_back([&, i] {
				// Different batch sizes, so the threads overlap in different places.
				const size_t step = 17 + 29 * size_t(i);
				// Steps are 17, 46, 75 and 104 for the four threads. With 404 directions the last
				// batch is shorter, for example 92 entries at a step of 104, hence the std::min.
				for (size_t at = 0; at < dirs.size(); at += step)
					t->GetHeights(dirs.data() + at, out[i].data() + at, std::min(step, dirs.size() - at));
			});
		}
		for (std::thread &th : threads)
			th.join();
		for (int i = 0; i < kThreads; ++i)
			EXPECT_EQ(out[i], expect) << name << " thread " << i;
		EXPECT_GT(*std::max_element(expect.begin(), expect.end()), 0.0) << name;
	}
}

TEST(TerrainHeightFractal, SeaCoversTheWholeBody)
{
	// Continent values that can never rise above the sea: every height is 0.
	const std::vector<vector3d> dirs = Directions(1000);
	struct Case {
		Kind kind;
		double sea;
	};
	const Case cases[] = {
		{ { "MountainsRidged", &Make<TerrainHeightMountainsRidged> }, 0.5 },
		{ { "MountainsNormal", &Make<TerrainHeightMountainsNormal> }, 1.0 },
		{ { "MountainsVolcano", &Make<TerrainHeightMountainsVolcano> }, 1.0 },
		{ { "MountainsRiversVolcano", &Make<TerrainHeightMountainsRiversVolcano> }, 1.0 },
	};
	for (const Case &c : cases) {
		// Runs the same seed with the sea and then without it, so the zeros in the first pass come
		// from the sea level and not from a body that is flat anyway.
		for (double sea : { c.sea, 0.0 }) {
			const auto body = MakePlanet(2024, sea);
			const RefCountedPtr<Terrain> t = c.kind.make(*body);
			std::vector<double> h(dirs.size(), -1.0);
			t->GetHeights(dirs.data(), h.data(), dirs.size());
			const double highest = *std::max_element(h.begin(), h.end());
			if (sea > 0.0)
				EXPECT_EQ(highest, 0.0) << c.kind.name;
			else
				EXPECT_GT(highest, 0.0) << c.kind.name; // the same body without a sea has land
		}
	}
}

TEST(TerrainHeightFractal, WaterWorldsFoldTheirReliefBelowOneRadius)
{
	// A tiny, light body whose maximum height is its radius: relief beyond one radius folds back.
	auto body = MakePlanet(808, 0.0);
	body->radius = fixed(1, 10000);
	body->mass = fixed::FromRaw(1);
	const std::vector<vector3d> dirs = Directions(3000);
	const Kind kinds[] = { { "WaterSolid", &Make<TerrainHeightWaterSolid> }, { "WaterSolidCanyons", &Make<TerrainHeightWaterSolidCanyons> } };
	for (const Kind &kind : kinds) {
		const RefCountedPtr<Terrain> t = kind.make(*body);
		// Heights are fractions of the radius, so 1.0 means relief as tall as the radius itself.
		// The range check below only exercises the folding while this holds.
		ASSERT_EQ(t->GetMaxHeight(), 1.0);
		std::vector<double> h(dirs.size(), -1.0);
		t->GetHeights(dirs.data(), h.data(), dirs.size());
		for (double v : h) {
			EXPECT_GE(v, 0.0) << kind.name;
			EXPECT_LE(v, 1.0) << kind.name;
		}
		EXPECT_GT(*std::max_element(h.begin(), h.end()), 0.0) << kind.name;
	}
}

TEST(TerrainHeightFractal, TinyAmplitudesStay)
{
	const auto body = MakePlanet(4);
	const RefCountedPtr<Terrain> dunes = Make<TerrainHeightHillsDunes>(*body);
	const RefCountedPtr<Terrain> normal = Make<TerrainHeightMountainsNormal>(*body);
	// H / (maxHeight × R) is 1 up to rounding, so these are the feature heights' factors.
	EXPECT_NEAR(dunes->GetFractalDef(7).amplitude, 2e-10, 1e-22);
	EXPECT_NEAR(dunes->GetFractalDef(2).amplitude, 1e-11, 1e-23);
	EXPECT_NEAR(normal->GetFractalDef(1).amplitude, 1e-11, 1e-23);
	EXPECT_GT(normal->GetFractalDef(1).amplitude, 0.0);
}
