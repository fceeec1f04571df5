/*
 * Tests which pair of height and colour fractals a body gets, and that the pairs keep producing
 * the same numbers. Bodies are built with chosen values and with seeds searched for their first
 * random draw, since the choice takes that draw modulo the number of candidates. The factory list
 * is checked against a written table of names, then reached again through the normal choice. The
 * last test hashes heights and colours of each combination, on one thread and on several. Tests
 * that load height maps need a DataFolder alive while terrains are made.
 */
#include "terrain/TerrainGenerator.h"

#include "TerrainTestSupport.h"
#include "core/Random.h"
#include "filesystem/FileSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace TerrainTest;

namespace {
	// Mounts the source tree's data folder for one scope. The source is registered by address; the
	// destructor's body runs before members are destroyed, so it is taken out while it still
	// exists.
	class DataFolder {
	public:
		DataFolder() { FileSystem::gameDataFiles.PrependSource(&m_source); }
		~DataFolder() { FileSystem::gameDataFiles.RemoveSource(&m_source); }

	private:
		FileSystem::FileSourceFS m_source { std::string(KX_SOURCE_DIR) + "/data" };
	};

	uint32_t FirstDraw(uint32_t seed)
	{
		// A generator started from the body's seed alone, as the tests expect of the terrain's
		// own.
		Random r(&seed, 1);
		return r.Int32();
	}

	// The first seed from `from` whose first draw modulo m is r.
	uint32_t SeedWith(uint32_t m, uint32_t r, uint32_t from = 1)
	{
		// Needs r below m, or no seed would ever match and the search would not end.
		for (uint32_t s = from;; ++s)
			if (FirstDraw(s) % m == r)
				return s;
	}

	std::unique_ptr<SystemBody> Body(SystemBodyType::BodyType type, uint32_t seed)
	{
		auto body = MakePlanet(seed);
		body->type = type;
		// Stars replace the planet's radius and mass with plain ones.
		if (SystemBody::SuperTypeOf(type) == SystemBody::SUPERTYPE_STAR) {
			body->radius = fixed(1, 1);
			body->mass = fixed(1, 1);
		}
		return body;
	}

	// A terrestrial planet with all the values the rules read; fractions as raw fixed values.
	std::unique_ptr<SystemBody> Terrestrial(uint32_t seed, fixed gas, fixed life, int32_t temp, fixed liquid = fixed(1, 2),
		fixed ices = fixed(0, 1), fixed volcanicity = fixed(0, 1))
	{
		// Unless told otherwise the planet is half covered by liquid, without ice or volcanoes, so
		// a case names just the values its rule turns on.
		auto body = Body(SystemBody::TYPE_PLANET_TERRESTRIAL, seed);
		body->atmosDensity = gas;
		body->life = life;
		body->averageTemp = temp;
		body->volatileLiquid = liquid;
		body->volatileIces = ices;
		body->volcanicity = volcanicity;
		return body;
	}

	// The two halves' names; the two plain colours share a name and are told apart by colour.
	std::string Key(const Terrain &t)
	{
		std::string key = std::string(t.GetHeightFractalName()) + " + " + t.GetColorFractalName();
		if (std::strcmp(t.GetColorFractalName(), "Solid") == 0)
			key += t.GetColor(vector3d(0, 1, 0), 0.0, vector3d(0, 1, 0)).x == 0.0 ? " Black" : " White";
		return key;
	}

	std::string Chosen(const SystemBody &body)
	{
		// The key is a string of its own, so the terrain can be released on return.
		const RefCountedPtr<Terrain> t(Terrain::InstanceTerrain(&body));
		return Key(*t);
	}

	// The 99 rows in factory order, written as the combinations' names.
	std::vector<std::string> ExpectedRows()
	{
		// Position matters: row i is compared with factory i, so a new factory needs its name at
		// the same place here. These first rows are 23: nine mapped or ellipsoid ones, six gas
		// giants and eight asteroids.
		std::vector<std::string> rows = { "Mapped + EarthLikeHeightmapped", "Mapped2 + Rock2", "Ellipsoid + StarBrownDwarf",
			"Ellipsoid + StarWhiteDwarf", "Ellipsoid + StarM", "Ellipsoid + StarK", "Ellipsoid + StarG", "Ellipsoid + Solid White",
			"Ellipsoid + Solid Black", "Flat + GGJupiter", "Flat + GGSaturn", "Flat + GGSaturn2", "Flat + GGNeptune", "Flat + GGNeptune2",
			"Flat + GGUranus", "Asteroid + Asteroid", "Asteroid2 + Asteroid", "Asteroid3 + Asteroid", "Asteroid4 + Asteroid",
			"Asteroid + Rock", "Asteroid2 + BandedRock", "Asteroid3 + Rock", "Asteroid4 + BandedRock" };
		// Takes the colour first because one colour is paired with a run of heights; the row
		// itself puts the height first.
		auto add = [&rows](const char *color, std::initializer_list<const char *> heights) {
			for (const char *h : heights)
				rows.push_back(std::string(h) + " + " + color);
		};
		add("EarthLike", { "HillsRidged", "HillsRivers", "HillsDunes", "MountainsRidged", "MountainsNormal", "MountainsRivers", "MountainsVolcano", "MountainsRiversVolcano" });
		add("Desert", { "HillsRidged", "HillsRivers", "HillsDunes", "MountainsRidged", "MountainsNormal", "MountainsRivers", "MountainsVolcano", "MountainsRiversVolcano", "Barren Rock", "Barren Rock 2" });
		add("TFGood", { "HillsRidged", "HillsRivers", "HillsDunes", "HillsNormal", "MountainsNormal", "MountainsRidged", "MountainsVolcano", "MountainsRiversVolcano", "MountainsRivers", "RuggedDesert", "Barren Rock", "Barren Rock 2" });
		// Used for two colours, which makes 26 of the rows.
		const std::initializer_list<const char *> thirteen = { "HillsRidged", "HillsRivers", "HillsDunes", "HillsNormal",
			"MountainsNormal", "MountainsRidged", "MountainsVolcano", "MountainsRiversVolcano", "MountainsRivers", "RuggedDesert",
			"Barren Rock", "Barren Rock 2", "Barren Rock 3" };
		add("Ice", thirteen);
		add("TFPoor", thirteen);
		add("Desert", { "WaterSolid", "RuggedDesert", "RuggedLava" });
		add("Ice", { "HillsCraters", "MountainsCraters", "WaterSolid", "WaterSolidCanyons" });
		add("TFGood", { "RuggedLava" });
		add("TFPoor", { "RuggedLava" });
		add("Volcanic", { "RuggedLava" });
		add("TFPoor", { "WaterSolid" });
		add("Rock", { "HillsNormal", "MountainsNormal", "RuggedDesert", "Barren Rock", "Barren Rock 2", "Barren Rock 3", "HillsCraters2", "MountainsCraters2" });
		rows.push_back("Flat + Solid White");
		return rows;
	}

	// A body suited to factory i: the two height-mapped ones name the shipped maps.
	std::unique_ptr<SystemBody> BodyForFactory(size_t i)
	{
		// Seeds depend on the index alone, 1000 for the first factory and 1686 for the last. The
		// golden hash rests on these values, so changing them changes it.
		auto body = MakePlanet(uint32_t(1000 + 7 * i), 0.35);
		body->volatileIces = fixed(3, 5);
		if (i < 2) {
			body->heightMapFilename = i == 0 ? "heightmaps/plain-islands.hmap" : "heightmaps/scaled-ridges.hmap";
			// The index doubles as the layout: 0 for the plain map and 1 for the scaled one.
			body->heightMapFractal = uint32_t(i);
		}
		return body;
	}
} // namespace

TEST(TerrainSelection, BoundaryCases)
{
	using T = SystemBodyType;
	struct Case {
		const char *what;
		std::unique_ptr<SystemBody> body;
		const char *want;
	};
	// A usable map outranks the body's type, so this giant gets the mapped pair and not a gas
	// giant's.
	auto mappedGiant = Body(T::TYPE_PLANET_GAS_GIANT, 3);
	mappedGiant->heightMapFilename = "heightmaps/scaled-ridges.hmap";
	mappedGiant->heightMapFractal = 1;
	// A map type past the two layouts: logged, and the body is chosen by its type.
	auto oddMap = Body(T::TYPE_PLANET_GAS_GIANT, SeedWith(7, 5));
	oddMap->heightMapFilename = "heightmaps/scaled-ridges.hmap";
	oddMap->heightMapFractal = 2;
	auto hugeMap = Body(T::TYPE_STAR_B_WF, 4);
	hugeMap->heightMapFilename = "heightmaps/plain-islands.hmap";
	// The largest 32-bit value, which would be -1 if it were ever treated as signed and so could
	// slip past a check for types above 1.
	hugeMap->heightMapFractal = 0xFFFFFFFFu;

	// 2^32 / 10 is 429496729.6, so a tenth is held as the value cut down to 429496729, and the
	// next raw step is the smallest fraction above it.
	const fixed tenth = fixed::FromRaw(429496729);
	const fixed above = fixed::FromRaw(429496730);
	// SeedWith(m, r) fixes the first draw modulo m, so the expected name tells both which rule
	// matched and which of its entries was taken. Neighbouring cases differ by one raw step where
	// a limit is strict: at gas 0.3, liquid 429496729 is chosen among 6 and gives Rock, while
	// 429496728 is chosen among 8 and gives Desert. The same holds for life around 7/10, where the
	// exact value still belongs to the lower rule.
	Case cases[] = {
		{ "height map type 1 on a gas giant", std::move(mappedGiant), "Mapped2 + Rock2" },
		{ "height map type 2", std::move(oddMap), "Flat + GGUranus" },
		{ "height map type 2^32 - 1", std::move(hugeMap), "Ellipsoid + Solid White" },
		{ "gas giant d mod 7 = 6", Body(T::TYPE_PLANET_GAS_GIANT, SeedWith(7, 6)), "Flat + GGSaturn" },
		{ "gas giant d mod 7 = 1", Body(T::TYPE_PLANET_GAS_GIANT, SeedWith(7, 1)), "Flat + GGSaturn" },
		{ "gas giant d mod 7 = 0", Body(T::TYPE_PLANET_GAS_GIANT, SeedWith(7, 0)), "Flat + GGJupiter" },
		{ "STAR_B_HYPER_GIANT", Body(T::TYPE_STAR_B_HYPER_GIANT, 5), "Flat + Solid White" },
		{ "STAR_B_SUPER_GIANT", Body(T::TYPE_STAR_B_SUPER_GIANT, 5), "Ellipsoid + Solid White" },
		{ "STAR_M_WF", Body(T::TYPE_STAR_M_WF, 5), "Flat + Solid White" },
		{ "STAR_M d mod 4 = 3", Body(T::TYPE_STAR_M, SeedWith(4, 3)), "Ellipsoid + StarG" },
		{ "STAR_K_HYPER_GIANT d mod 4 = 0", Body(T::TYPE_STAR_K_HYPER_GIANT, SeedWith(4, 0)), "Ellipsoid + StarM" },
		{ "STAR_G d mod 2 = 0", Body(T::TYPE_STAR_G, SeedWith(2, 0)), "Ellipsoid + StarWhiteDwarf" },
		{ "brown dwarf", Body(T::TYPE_BROWN_DWARF, 5), "Ellipsoid + StarBrownDwarf" },
		{ "black hole", Body(T::TYPE_STAR_IM_BH, 5), "Ellipsoid + Solid Black" },
		{ "gravpoint", Body(T::TYPE_GRAVPOINT, 5), "Flat + Solid White" },
		{ "surface starport", Body(T::TYPE_STARPORT_SURFACE, 5), "Flat + Solid White" },
		{ "type out of range", Body(SystemBodyType::BodyType(77), 5), "Flat + Solid White" },
		{ "asteroid d mod 8 = 5", Body(T::TYPE_PLANET_ASTEROID, SeedWith(8, 5)), "Asteroid2 + BandedRock" },
		// Life exactly 7/10 is not above it: rule 2 (d mod 12 = 4 gives MountainsNormal).
		{ "life exactly 7/10", Terrestrial(SeedWith(12, 4), fixed(3, 10), fixed(7, 10), 300), "MountainsNormal + TFGood" },
		{ "life just above 7/10", Terrestrial(SeedWith(8, 4), fixed(3, 10), fixed::FromRaw(3006477108), 300),
			"MountainsNormal + EarthLike" },
		{ "life above 7/10, T 240", Terrestrial(SeedWith(10, 9), fixed(3, 10), fixed(9, 10), 240), "Barren Rock 2 + Desert" },
		{ "gas 0.15 with high life", Terrestrial(SeedWith(13, 12), fixed(15, 100), fixed(9, 10), 241), "Barren Rock 3 + TFPoor" },
		{ "cold life, gas 0.15", Terrestrial(SeedWith(13, 0), fixed(15, 100), fixed(1, 2), 200), "HillsRidged + Ice" },
		{ "ices 0.9, T 249", Terrestrial(SeedWith(9, 3), fixed(0, 1), fixed(0, 1), 249, tenth, fixed(9, 10)), "WaterSolid + Ice" },
		{ "ices 0.9, T 250", Terrestrial(SeedWith(3, 1), fixed(0, 1), fixed(0, 1), 250, tenth, fixed(9, 10)), "MountainsCraters2 + Rock" },
		{ "ices exactly 4/5", Terrestrial(SeedWith(3, 2), fixed(0, 1), fixed(0, 1), 100, tenth, fixed(4, 5)), "Barren Rock 3 + Rock" },
		{ "gas 0.15, dry, wet rules", Terrestrial(SeedWith(6, 0), fixed(15, 100), fixed(0, 1), 300, fixed(0, 1)), "HillsNormal + Rock" },
		{ "gas 0.05", Terrestrial(SeedWith(3, 0), fixed(5, 100), fixed(0, 1), 300, fixed(0, 1)), "HillsCraters2 + Rock" },
		{ "gas 0.3, liquid 0", Terrestrial(SeedWith(8, 1), fixed(3, 10), fixed(0, 1), 300, fixed(0, 1)), "WaterSolid + Desert" },
		{ "gas 0.3, liquid exactly 1/10", Terrestrial(SeedWith(6, 5), fixed(3, 10), fixed(0, 1), 300, tenth), "Barren Rock 3 + Rock" },
		{ "gas 0.3, liquid below 1/10", Terrestrial(SeedWith(8, 7), fixed(3, 10), fixed(0, 1), 300, fixed::FromRaw(429496728)),
			"Barren Rock 2 + Desert" },
		{ "volcanic, wet", Terrestrial(1, fixed(15, 100), fixed(0, 1), 300, fixed(1, 2), fixed(0, 1), fixed(8, 10)),
			"RuggedLava + Volcanic" },
		{ "volcanic, airless, life 0.6", Terrestrial(1, fixed(0, 1), fixed(6, 10), 300, fixed(1, 2), fixed(0, 1), fixed(8, 10)),
			"RuggedLava + TFGood" },
		{ "volcanic, airless, life 0.3", Terrestrial(1, fixed(0, 1), fixed(3, 10), 300, fixed(1, 2), fixed(0, 1), fixed(8, 10)),
			"RuggedLava + TFPoor" },
		{ "volcanicity exactly 7/10", Terrestrial(SeedWith(14, 7), fixed(0, 1), fixed(3, 10), 300, fixed(1, 2), fixed(0, 1), fixed(7, 10)),
			"MountainsRivers + TFPoor" },
		{ "airless, life just above 1/10", Terrestrial(SeedWith(14, 13), fixed(0, 1), above, 300), "Barren Rock 3 + Ice" },
		{ "gas exactly 1/10, life 1/2", Terrestrial(SeedWith(14, 0), tenth, fixed(1, 2), 300), "HillsDunes + TFPoor" },
	};
	// Mounted after the bodies are built, which is early enough: they carry file names, and the
	// maps are needed when a terrain is made.
	DataFolder data;
	for (const Case &c : cases) {
		EXPECT_EQ(Chosen(*c.body), c.want) << c.what;
		// The same body always gets the same terrain, down to its first draw.
		const RefCountedPtr<Terrain> a(Terrain::InstanceTerrain(c.body.get()));
		// Both terrains are alive together, so state shared between them would show as a
		// difference.
		const RefCountedPtr<Terrain> b(Terrain::InstanceTerrain(c.body.get()));
		EXPECT_EQ(Key(*a), Key(*b)) << c.what;
		// Dividing by 2^32 puts the draw in [0, 1). That the terrain's first value is still the
		// seed's first draw shows that choosing the pair did not use it up.
		EXPECT_EQ(a->GetRandomValue(), FirstDraw(c.body->seed) * (1.0 / 4294967296.0)) << c.what;
	}
}

TEST(TerrainSelection, EveryFactoryNamesItsRowAndIsReached)
{
	DataFolder data;
	const std::span<const TerrainFactory> all = TerrainDetail::AllGenerators();
	const std::vector<std::string> rows = ExpectedRows();
	// Both sizes are asserted because the loop indexes the rows by factory number.
	ASSERT_EQ(all.size(), 99u);
	ASSERT_EQ(rows.size(), 99u);
	for (size_t i = 0; i < all.size(); ++i) {
		const auto body = BodyForFactory(i);
		// Released through the Terrain view: everything it owns goes with it (checked under
		// AddressSanitizer, the height-mapped ones included).
		const RefCountedPtr<Terrain> t(all[i](body.get()));
		EXPECT_EQ(Key(*t), rows[i]) << "factory " << i + 1;
		if (i < 2) {
			EXPECT_TRUE(t->HasHeightMap()) << "factory " << i + 1;
		}
	}
	// No two rows share a name, so counting names below is the same as counting combinations.
	EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), 99u);

	// A generated set of bodies reaches every one of them through the choice.
	std::set<std::string> reached;
	using T = SystemBodyType;
	// Holds values at and on either side of the limits the boundary cases test, such as 1/10
	// itself, 3/20 above it and 3/4 above 7/10.
	const fixed fractions[] = { fixed(0, 1), fixed(1, 10), fixed(3, 20), fixed(3, 10), fixed(1, 2), fixed(3, 4), fixed(9, 10) };
	for (uint32_t seed = 1; seed <= 60; ++seed) {
		for (int type = 0; type <= SystemBodyType::TYPE_MAX; ++type) {
			// Left out here because its choice depends on many more values; the grid below covers
			// it.
			if (type == T::TYPE_PLANET_TERRESTRIAL)
				continue;
			// The temporary body lives until the end of the whole expression, so the terrain made
			// inside can use it.
			reached.insert(Chosen(*Body(T::BodyType(type), seed)));
		}
		// Bodies from the type loop name no map, so the two mapped rows are reached through these.
		for (uint32_t map = 0; map < 2; ++map) {
			auto body = BodyForFactory(map);
			body->seed = seed;
			reached.insert(Chosen(*body));
		}
	}
	// Terrestrial planets over a grid of their values, each with seeds of its own.
	uint32_t seed = 1;
	// 7 × 7 fractions times four two-way choices times 16 seeds make 12544 planets. The seed is
	// counted up throughout, so no two of them share a draw.
	for (const fixed gas : fractions)
		for (const fixed life : fractions)
			for (const fixed ices : { fixed(0, 1), fixed(9, 10) })
				for (const fixed volcanicity : { fixed(0, 1), fixed(9, 10) })
					for (const fixed liquid : { fixed(0, 1), fixed(1, 2) })
						for (const int32_t temp : { 200, 300 })
							for (int k = 0; k < 16; ++k)
								reached.insert(Chosen(*Terrestrial(seed++, gas, life, temp, liquid, ices, volcanicity)));
	for (const std::string &row : rows)
		EXPECT_TRUE(reached.count(row)) << row << " is never chosen";
	// Together with the loop above this also rules out a combination that the table does not list.
	EXPECT_EQ(reached.size(), 99u);
}

namespace {
	// An empty tag: it exists to select the specialisations below, whose colour half fails during
	// construction.
	class TerrainColorThrowing {};
} // namespace

template <>
TerrainColorFractal<TerrainColorThrowing>::TerrainColorFractal(const SystemBody *body) :
	Terrain(body)
{
	// Thrown in the body, after the Terrain part has been initialised.
	throw std::runtime_error("colour half failed");
}

template <>
vector3d TerrainColorFractal<TerrainColorThrowing>::GetColor(const vector3d &p, double height, const vector3d &norm) const
{
	// Needed so that the combined class has its virtual functions defined. No object gets far
	// enough to be asked for a colour.
	return vector3d(0.0, 0.0, 0.0);
}

template <>
const char *TerrainColorFractal<TerrainColorThrowing>::GetColorFractalName() const
{
	return "Throwing";
}

TEST(TerrainSelection, HalfThatThrowsLeavesNothingBehind)
{
	// The height-mapped body owns a map by then: under AddressSanitizer a leak would show.
	DataFolder data;
	const auto body = BodyForFactory(0);
	// Instantiated here for the test; the pair is not in the factory list. The specialisations
	// have to come before this use.
	const TerrainFactory make = &InstanceGenerator<TerrainHeightMapped, TerrainColorThrowing>;
	// When a constructor throws, C++ destroys the parts already built and frees the object's
	// memory, so the factory must hold nothing outside that.
	EXPECT_THROW(make(body.get()), std::runtime_error);
}

namespace {
	// FNV-1a over the bit patterns of the values.
	struct Hash {
		// Starts at the 64-bit offset basis, so the result depends on the values and their order
		// and on nothing from an earlier run.
		uint64_t h = 14695981039346656037ull;
		void Add(double v)
		{
			uint64_t bits;
			// Bits, not values: 0.0 and -0.0 compare equal but hash differently, so even a change
			// of sign on a zero is noticed.
			std::memcpy(&bits, &v, sizeof bits);
			for (int i = 0; i < 8; ++i) {
				// XOR before the multiplication, low byte first. The product wraps modulo 2^64,
				// which unsigned arithmetic defines.
				h ^= (bits >> (8 * i)) & 0xFF;
				h *= 1099511628211ull;
			}
		}
	};

	std::vector<vector3d> SpiralDirections(int n)
	{
		// Both poles and one point on the equator come first, as the spiral itself does not touch
		// the poles.
		std::vector<vector3d> dirs = { vector3d(0, 1, 0), vector3d(0, -1, 0), vector3d(1, 0, 0) };
		for (int i = 0; i < n; ++i) {
			// Even steps in y, taken at their middles: for n = 300 they run from about 0.9967 down
			// to -0.9967, which keeps the root below above zero.
			const double y = 1.0 - 2.0 * (i + 0.5) / n;
			const double r = std::sqrt(1.0 - y * y);
			const double a = i * 2.399963229728653;
			dirs.emplace_back(r * std::cos(a), y, r * std::sin(a));
		}
		return dirs;
	}

	// Heights, then colours (with a normal tilted from the direction) of all 99 combinations, the
	// directions split between `threads` threads that share each terrain.
	uint64_t HashAll(unsigned threads)
	{
		const std::span<const TerrainFactory> all = TerrainDetail::AllGenerators();
		const std::vector<vector3d> dirs = SpiralDirections(300);
		Hash hash;
		for (size_t i = 0; i < all.size(); ++i) {
			const auto body = BodyForFactory(i);
			const RefCountedPtr<Terrain> t(all[i](body.get()));
			std::vector<double> heights(dirs.size());
			std::vector<vector3d> colors(dirs.size());
			std::vector<std::thread> pool;
			// Rounded up so that no direction is left over. The 303 directions on 8 threads give
			// 38 each, and the last thread takes the remaining 37.
			const size_t per = (dirs.size() + threads - 1) / threads;
			for (unsigned k = 0; k < threads; ++k) {
				// k is copied because the loop goes on changing it; the rest is taken by reference
				// and stays in place until the threads are joined.
				pool.emplace_back([&, k] {
					// Clamped at both ends, since rounding up can run past the list. On 200
					// threads each takes 2, and thread 152 would start at 304; it gets an empty
					// range instead.
					const size_t begin = std::min(dirs.size(), k * per);
					const size_t end = std::min(dirs.size(), begin + per);
					// Const access from several threads at once is what is being tested. Each
					// thread writes to its own range of the result vectors, so they need no lock.
					const Terrain &shared = *t;
					shared.GetHeights(dirs.data() + begin, heights.data() + begin, end - begin);
					for (size_t j = begin; j < end; ++j) {
						// A third of the normals stay equal to the direction, the others are
						// tilted by one or two steps, so colours that depend on slope are covered
						// too.
						const vector3d norm = (dirs[j] + vector3d(0.3, -0.2, 0.1) * double(j % 3)).Normalized();
						colors[j] = shared.GetColor(dirs[j], heights[j], norm);
					}
				});
			}
			// Has to finish before the results are read, and before the vectors and the terrain
			// leave scope.
			for (std::thread &th : pool)
				th.join();
			// Hashed in index order after the join, so the hash does not depend on how the threads
			// were scheduled.
			for (size_t j = 0; j < dirs.size(); ++j) {
				EXPECT_TRUE(std::isfinite(heights[j]) && std::isfinite(colors[j].x) && std::isfinite(colors[j].y) &&
					std::isfinite(colors[j].z))
					<< "factory " << i + 1 << " at " << j;
				hash.Add(heights[j]);
				hash.Add(colors[j].x);
				hash.Add(colors[j].y);
				hash.Add(colors[j].z);
			}
		}
		return hash.h;
	}
} // namespace

TEST(TerrainSelection, HeightsAndColoursHashToGoldenValues)
{
	DataFolder data;
	// Changes only when a fractal's arithmetic or its draws change; every stored world changes with it.
	constexpr uint64_t kGolden = 0x0a68c19c72bd2793ull;
	// The single-threaded run is the reference, and is printed in hex if it differs.
	const uint64_t one = HashAll(1);
	EXPECT_EQ(one, kGolden) << std::hex << one;
	// hardware_concurrency may return 0, so at least two threads are forced. Comparing with the
	// first run and not the constant separates a threading difference from a change in the
	// arithmetic.
	EXPECT_EQ(HashAll(std::max(2u, std::thread::hardware_concurrency())), one);
}
