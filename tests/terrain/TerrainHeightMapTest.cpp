/*
 * Tests how a height-mapped terrain decodes its file and samples it by direction. The helpers
 * build map files byte by byte in memory; the fixture writes them to a temporary folder mounted in
 * front of the game data and hands a body naming the file to the terrain. The decoded array, its
 * size, its scale and the samples are then compared with values worked out by hand. The folder has
 * to be mounted before a load and unmounted before the fixture goes. Broken files are expected to
 * cost one log line and to leave a terrain that still yields heights.
 */
#include "terrain/Terrain.h"

#include "TerrainTestSupport.h"
#include "filesystem/FileSystem.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace TerrainTest;

namespace {
	// Low byte first whatever the host's own order: 0x7FFF becomes the bytes FF 7F.
	void PutU16(std::string &s, uint16_t v)
	{
		s += char(v & 0xFF);
		s += char(v >> 8);
	}

	void PutDouble(std::string &s, double d)
	{
		// Going through an integer keeps the exact bit pattern, so NaN and infinite values reach
		// the file unchanged.
		uint64_t bits;
		std::memcpy(&bits, &d, sizeof bits);
		for (int i = 0; i < 8; ++i)
			s += char((bits >> (8 * i)) & 0xFF);
	}

	// Type 0: width, rows, signed samples.
	std::string Plain(uint16_t width, uint16_t rows, const std::vector<uint16_t> &samples)
	{
		// The header's counts are not checked against the number of samples, which lets the tests
		// write headers that promise more than the file holds.
		std::string s;
		PutU16(s, width);
		PutU16(s, rows);
		for (uint16_t v : samples)
			PutU16(s, v);
		return s;
	}

	// Type 1: rows first, then width, scale, offset, unsigned samples.
	std::string Scaled(uint16_t rows, uint16_t width, double scale, double offset, const std::vector<uint16_t> &samples)
	{
		// The header takes 2 + 2 + 8 + 8 = 20 bytes before the first sample.
		std::string s;
		PutU16(s, rows);
		PutU16(s, width);
		PutDouble(s, scale);
		PutDouble(s, offset);
		for (uint16_t v : samples)
			PutU16(s, v);
		return s;
	}

	// gtest builds a new fixture for each test, so one test's files are not seen by the next. The
	// source is registered by address, so TearDown has to take it out before the members are
	// destroyed.
	class HeightMapFiles : public ::testing::Test {
	protected:
		void SetUp() override { FileSystem::gameDataFiles.PrependSource(&source); }
		void TearDown() override { FileSystem::gameDataFiles.RemoveSource(&source); }

		RefCountedPtr<Terrain> Load(const std::string &name, const std::string &contents, uint32_t type)
		{
			dir.Write("maps/" + name, contents);
			return LoadExisting("maps/" + name, type);
		}

		RefCountedPtr<Terrain> LoadExisting(const std::string &path, uint32_t type)
		{
			// The fixture owns the body, so it is still there while the test works with the
			// returned terrain. The next load replaces it.
			body = MakePlanet(42);
			body->heightMapFilename = path;
			body->heightMapFractal = type;
			return Make<TerrainHeightMapped>(*body);
		}

		TestSupport::TempDir dir;
		// Has to stay below dir: members are initialised in order of declaration, and this one
		// needs the folder's path.
		FileSystem::FileSourceFS source { dir.Path() };
		std::unique_ptr<SystemBody> body;
	};
} // namespace

TEST_F(HeightMapFiles, ScaledMapReadsRowsBeforeWidth)
{
	// Each sample becomes value × 2 - 5: 10 gives 15, 0 gives -5, and 3 at index 4 gives 1. The
	// sizes differ so that swapping rows and width would show, and the extra bytes after the last
	// sample must not spoil the load.
	const RefCountedPtr<Terrain> t = Load("scaled.hmap", Scaled(2, 3, 2.0, -5.0, { 10, 0, 1, 2, 3, 65535 }) + "tail", 1);
	ASSERT_TRUE(t->HasHeightMap());
	EXPECT_EQ(t->GetHeightMapWidth(), 3u);
	EXPECT_EQ(t->GetHeightMapHeight(), 2u);
	EXPECT_EQ(t->GetHeightMapScale(), 2.0);
	EXPECT_EQ(t->GetHeightMapOffset(), -5.0);
	const double *h = t->GetHeightMap();
	EXPECT_EQ(h[0], 15.0);
	EXPECT_EQ(h[1], -5.0);
	EXPECT_EQ(h[4], 1.0);
	EXPECT_EQ(h[5], 65535.0 * 2.0 - 5.0);
}

TEST_F(HeightMapFiles, PlainMapHasSignedSamples)
{
	// The same 16 bits read as unsigned would give 65535, 32767 and 32768; as two's complement
	// they are -1, 32767 and -32768.
	const RefCountedPtr<Terrain> t = Load("plain.hmap", Plain(3, 1, { 0xFFFF, 0x7FFF, 0x8000 }), 0);
	ASSERT_TRUE(t->HasHeightMap());
	EXPECT_EQ(t->GetHeightMapWidth(), 3u);
	EXPECT_EQ(t->GetHeightMapHeight(), 1u);
	// This layout stores neither scale nor offset, so both read as 0 and the samples are taken as
	// they are.
	EXPECT_EQ(t->GetHeightMapScale(), 0.0);
	EXPECT_EQ(t->GetHeightMapOffset(), 0.0);
	EXPECT_EQ(t->GetHeightMap()[0], -1.0);
	EXPECT_EQ(t->GetHeightMap()[1], 32767.0);
	EXPECT_EQ(t->GetHeightMap()[2], -32768.0);
}

TEST_F(HeightMapFiles, BrokenFilesLeaveATerrainWithoutAMap)
{
	const double inf = std::numeric_limits<double>::infinity();
	struct Case {
		const char *name;
		std::string contents; // empty: no file at all
		uint32_t type;
		const char *message;
	};
	// The cut header has 19 of its 20 bytes, and the 3 × 2 map has five of its six samples. A
	// 65535 × 65535 map needs 8589672450 bytes, more than 32 bits can count, so the size check
	// must not wrap. In the overflowing map scale and offset are finite, but 1 × 1e308 + 1e308 is
	// already beyond the largest double.
	const Case cases[] = {
		{ "missing.hmap", "", 0, "could not open file 'maps/missing.hmap'" },
		{ "three-bytes.hmap", "abc", 0, "truncated" },
		{ "short-header.hmap", Scaled(1, 1, 1.0, 0.0, {}).substr(0, 19), 1, "truncated" },
		{ "short-samples.hmap", Plain(3, 2, { 1, 2, 3, 4, 5 }), 0, "truncated" },
		{ "huge-header.hmap", Plain(65535, 65535, { 1, 2, 3 }), 0, "truncated" },
		{ "huge-scaled.hmap", Scaled(65535, 65535, 1.0, 0.0, { 1 }), 1, "truncated" },
		{ "no-width.hmap", Plain(0, 4, { 1, 2 }), 0, "no samples" },
		{ "no-rows.hmap", Scaled(0, 4, 1.0, 0.0, { 1, 2 }), 1, "no samples" },
		{ "nan-scale.hmap", Scaled(1, 2, std::nan(""), 0.0, { 1, 2 }), 1, "not finite" },
		{ "infinite-offset.hmap", Scaled(1, 2, 1.0, -inf, { 1, 2 }), 1, "not finite" },
		{ "overflowing.hmap", Scaled(1, 2, 1e308, 1e308, { 1, 65535 }), 1, "not finite" },
	};
	for (const Case &c : cases) {
		// A new capture for each case, made before the load, so that the count below covers this
		// file alone.
		TestSupport::LogCapture log;
		const RefCountedPtr<Terrain> t = c.contents.empty() ? LoadExisting(std::string("maps/") + c.name, c.type) : Load(c.name, c.contents, c.type);
		EXPECT_FALSE(t->HasHeightMap()) << c.name;
		// Without a map the result is exactly 0, lacking the tenth that is added to samples of a
		// real map.
		EXPECT_EQ(t->SampleHeightMap(vector3d(0.0, 1.0, 0.0)), 0.0) << c.name;
		EXPECT_EQ(t->SampleHeightMap(vector3d(0.6, 0.0, 0.8)), 0.0) << c.name;
		// The terrain goes on: its heights are plain numbers.
		double h = -1.0;
		const vector3d p(0.0, 0.0, 1.0);
		// The height starts at -1, so a call that wrote nothing would fail the check below.
		t->GetHeights(&p, &h, 1);
		EXPECT_TRUE(std::isfinite(h) && h >= 0.0) << c.name;
		// Must be an ASSERT, as the next lines index the first entry.
		ASSERT_EQ(log.lines.size(), 1u) << c.name;
		EXPECT_NE(log.lines[0].find(c.message), std::string::npos) << c.name << ": " << log.lines[0];
		EXPECT_NE(log.lines[0].find(c.name), std::string::npos) << c.name << ": " << log.lines[0];
		EXPECT_EQ(log.severities[0], Log::Severity::Info) << c.name;
	}
}

TEST_F(HeightMapFiles, SamplesRowsFromTheNorthPoleAndColumnsByLongitude)
{
	// 5 columns × 5 rows, sample = 100 × row + 10 × column: the cubic follows such a plane exactly
	// away from the map's edges.
	std::vector<uint16_t> samples;
	// Row by row, columns running fastest: the value for row 2, column 3 is 230, at index 13.
	for (int row = 0; row < 5; ++row)
		for (int col = 0; col < 5; ++col)
			samples.push_back(uint16_t(100 * row + 10 * col));
	const RefCountedPtr<Terrain> t = Load("plane.hmap", Plain(5, 5, samples), 0);
	ASSERT_TRUE(t->HasHeightMap());

	struct Case {
		vector3d p;
		double expect;
	};
	const Case cases[] = {
		{ vector3d(0.0, 0.0, 1.0), 200.0 + 20.0 + 0.1 }, // equator, longitude pi: row 2, column 2
		{ vector3d(1.0, 0.0, 0.0), 200.0 + 30.0 + 0.1 }, // longitude 3 pi / 2: column 3
		{ vector3d(-1.0, 0.0, 0.0), 200.0 + 10.0 + 0.1 }, // longitude pi / 2: column 1
		{ vector3d(0.0, 0.0, -1.0), 200.0 + 40.0 + 0.1 }, // longitude 2 pi: the last column
		{ vector3d(0.0, std::sqrt(0.5), std::sqrt(0.5)), 100.0 + 20.0 + 0.1 }, // colatitude pi / 4: row 1
	};
	for (const Case &c : cases)
		EXPECT_NEAR(t->SampleHeightMap(c.p), c.expect, 1e-9) << c.p.x << "," << c.p.y << "," << c.p.z;

	// At the poles the row is 0 (fy 0) or the last one, whatever the longitude reads there.
	EXPECT_NEAR(t->SampleHeightMap(vector3d(0.0, 1.0, 0.0)), 20.0 + 0.1, 1e-9);
	// Row 4 gives the 400. The 20 in both pole values is column 2, where a direction with x = z =
	// 0 lands.
	EXPECT_NEAR(t->SampleHeightMap(vector3d(0.0, -1.0, 0.0)), 400.0 + 20.0 + 0.1, 1e-9);
	// A y just above 1 is clamped, not a NaN from the arc sine.
	EXPECT_EQ(t->SampleHeightMap(vector3d(0.0, 1.0000000000000002, 0.0)), t->SampleHeightMap(vector3d(0.0, 1.0, 0.0)));
	// The literal is the next double beyond 1. A NaN would fail here, since it does not equal even
	// itself.
	EXPECT_EQ(t->SampleHeightMap(vector3d(0.0, -1.0000000000000002, 0.0)), t->SampleHeightMap(vector3d(0.0, -1.0, 0.0)));
}

TEST_F(HeightMapFiles, ConstantMapSamplesItsValuePlusATenth)
{
	// With equal samples the interpolation has to cancel to the last bit, at the poles and at the
	// longitude seam too; a neighbour read from outside the map would disturb the value.
	const RefCountedPtr<Terrain> t = Load("flat.hmap", Scaled(4, 6, 1.0, 0.0, std::vector<uint16_t>(24, 1234)), 1);
	ASSERT_TRUE(t->HasHeightMap());
	const vector3d points[] = { vector3d(0, 1, 0), vector3d(0, -1, 0), vector3d(0.6, 0, 0.8), vector3d(-0.48, 0.6, -0.64), vector3d(0, 0, -1) };
	for (const vector3d &p : points)
		EXPECT_EQ(t->SampleHeightMap(p), 1234.0 + 0.1);
}

TEST_F(HeightMapFiles, OneSampleMaps)
{
	// One column and one row leave no distance to interpolate over, so each direction must come
	// back to the single sample.
	const RefCountedPtr<Terrain> t = Load("single.hmap", Plain(1, 1, { 77 }), 0);
	ASSERT_TRUE(t->HasHeightMap());
	EXPECT_EQ(t->SampleHeightMap(vector3d(0.6, 0.0, 0.8)), 77.1);
	EXPECT_EQ(t->SampleHeightMap(vector3d(0.0, -1.0, 0.0)), 77.1);
}

TEST(TerrainHeightMapData, ShippedMapsDecode)
{
	FileSystem::FileSourceFS data(std::string(KX_SOURCE_DIR) + "/data");
	FileSystem::gameDataFiles.PrependSource(&data);
	struct Case {
		const char *path;
		uint32_t type;
		double lowest, highest;
	};
	const Case cases[] = {
		{ "heightmaps/plain-islands.hmap", 0, -2000.0, 3000.0 },
		{ "heightmaps/scaled-ridges.hmap", 1, 0.0, 6500.0 },
	};
	for (const Case &c : cases) {
		auto body = MakePlanet(1);
		body->heightMapFilename = c.path;
		body->heightMapFractal = c.type;
		const RefCountedPtr<Terrain> t = Make<TerrainHeightMapped>(*body);
		ASSERT_TRUE(t->HasHeightMap()) << c.path;
		EXPECT_EQ(t->GetHeightMapWidth(), 64u);
		EXPECT_EQ(t->GetHeightMapHeight(), 33u);
		double lo = 1e9, hi = -1e9;
		// 64 × 33 = 2112 samples, compared with the bounds inclusively.
		for (uint32_t i = 0; i < 64u * 33u; ++i) {
			lo = std::min(lo, t->GetHeightMap()[i]);
			hi = std::max(hi, t->GetHeightMap()[i]);
		}
		EXPECT_GE(lo, c.lowest) << c.path;
		EXPECT_LE(hi, c.highest) << c.path;
		// A spread above 1000 rules out a map that decodes to a nearly flat surface within the
		// bounds.
		EXPECT_GT(hi - lo, 1000.0) << c.path;
		// Every column of a pole row is the same place.
		for (uint32_t col = 1; col < 64; ++col) {
			// Row 0 is the first pole and row 32 the other, starting at index 32 × 64 = 2048.
			EXPECT_EQ(t->GetHeightMap()[col], t->GetHeightMap()[0]) << c.path;
			EXPECT_EQ(t->GetHeightMap()[32 * 64 + col], t->GetHeightMap()[32 * 64]) << c.path;
		}
	}
	FileSystem::gameDataFiles.RemoveSource(&data);
}

TEST_F(HeightMapFiles, FifosAreRefusedAndLinksFollowed)
{
	// mkfifo does not create parent folders, so this comes first.
	dir.MakeDir("maps");
	ASSERT_EQ(mkfifo((dir / "maps/pipe.hmap").c_str(), 0600), 0);
	{
		TestSupport::LogCapture log;
		// Opening a FIFO for reading normally waits for a writer, and there is none here; a hang
		// means the file type was not checked in time.
		const RefCountedPtr<Terrain> t = LoadExisting("maps/pipe.hmap", 0); // must not block
		EXPECT_FALSE(t->HasHeightMap());
		ASSERT_EQ(log.lines.size(), 1u);
		EXPECT_NE(log.lines[0].find("could not open file 'maps/pipe.hmap'"), std::string::npos) << log.lines[0];
	}
	dir.Write("maps/real.hmap", Plain(2, 1, { 5, 6 }));
	// A relative target is resolved from the link's own folder, so this points to maps/real.hmap.
	ASSERT_EQ(symlink("real.hmap", (dir / "maps/link.hmap").c_str()), 0);
	const RefCountedPtr<Terrain> t = LoadExisting("maps/link.hmap", 0);
	ASSERT_TRUE(t->HasHeightMap());
	EXPECT_EQ(t->GetHeightMap()[1], 6.0);
}

TEST_F(HeightMapFiles, OtherLayoutsAreNotDecoded)
{
	// Only layouts 0 and 1 exist; a body naming another gets no map (its readers never store one).
	TestSupport::LogCapture log;
	const RefCountedPtr<Terrain> t = Load("other.hmap", Plain(2, 1, { 5, 6 }), 2);
	EXPECT_FALSE(t->HasHeightMap());
	EXPECT_EQ(t->SampleHeightMap(vector3d(0, 1, 0)), 0.0);
	// Unlike a broken file, an unknown layout is passed over without a log line.
	EXPECT_EQ(log.lines.size(), 0u);
	// The same bytes as layout 0 do decode.
	EXPECT_TRUE(Load("same.hmap", Plain(2, 1, { 5, 6 }), 0)->HasHeightMap());
}
