#include "galaxy/Galaxy.h"

#include "support/GalaxyTestEnv.h"
#include "support/Process.h"

#include <gtest/gtest.h>

TEST(DensityMap, SinglePixelFallsOffWithHeight)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy({ 255 }, 1, 1);
	const std::pair<int32_t, int> cases[] = { { 0, 255 }, { 1, 253 }, { 100, 154 }, { 252, 1 }, { 253, 0 }, { 1000, 0 } };
	for (const auto &[z, expected] : cases) {
		EXPECT_EQ(galaxy->GetSectorDensity(0, 0, z), expected) << z;
		EXPECT_EQ(galaxy->GetSectorDensity(0, 0, -z), expected) << -z;
		EXPECT_EQ(galaxy->GetSectorDensity(-4000, 9000, z), expected) << z; // far off the map: the one pixel
	}
	EXPECT_EQ(galaxy->GetSectorDensity(0, 0, INT32_MIN), 0);
}

TEST(DensityMap, EdgesReadTheNearestPixels)
{
	// One row of four columns: every row index is 0, columns clamp at both ends.
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy({ 10, 20, 30, 40 }, 4, 1);
	EXPECT_EQ(galaxy->GetSectorDensity(100000, 0, 0), 40);
	EXPECT_EQ(galaxy->GetSectorDensity(INT32_MAX, INT32_MIN, 0), 40);
	EXPECT_EQ(galaxy->GetSectorDensity(-100000, 5, 0), 10);
	EXPECT_EQ(galaxy->GetSectorDensity(INT32_MIN, INT32_MAX, 0), 10);
	// Sector (0,0,0) lies three quarters across: X = 3 × 0.75 = 2.25 between 30 and 40.
	EXPECT_EQ(galaxy->GetSectorDensity(0, 0, 0), int((30.0f / 256 * 0.75f + 40.0f / 256 * 0.25f) * 256));

	// Two rows: the top row is +y.
	RefCountedPtr<Galaxy> tall = GalaxyTest::MakeGalaxy({ 200, 200, 0, 0 }, 2, 2);
	EXPECT_EQ(tall->GetSectorDensity(0, 10000, 0), 200);
	EXPECT_EQ(tall->GetSectorDensity(0, -10000, 0), 0);
}

TEST(DensityMap, TheProjectMapIsLoaded)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy(false);
	auto *map = dynamic_cast<DensityMapGalaxy *>(galaxy.Get());
	ASSERT_NE(map, nullptr);
	EXPECT_EQ(map->GetMapWidth(), 256);
	EXPECT_EQ(map->GetMapHeight(), 256);
	// The home region is populated, the rim and the space beyond are (nearly) empty.
	EXPECT_GT(galaxy->GetSectorDensity(0, 0, 0), 60);
	EXPECT_LT(galaxy->GetSectorDensity(3000, 0, 0), 5);
	EXPECT_LT(galaxy->GetSectorDensity(100000, 0, 0), 5);
	EXPECT_EQ(galaxy->GetSectorDensity(0, 0, 300), 0);
	EXPECT_THROW(DensityMapGalaxy(GalaxyTest::MakeGenerator(), { 1, 2, 3 }, 2, 2, "f", "s", 1.0f, 0.0f, 0.0f),
		std::invalid_argument);
}

namespace {
	// A 2 × 1 BMP of 24 bits per pixel.
	std::string Bmp24()
	{
		std::string b = "BM";
		auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i))); };
		auto u16 = [&](uint16_t v) { b.push_back(char(v)); b.push_back(char(v >> 8)); };
		u32(14 + 40 + 8);
		u16(0);
		u16(0);
		u32(54);
		u32(40);
		u32(2);
		u32(1);
		u16(1);
		u16(24);
		u32(0);
		u32(8);
		u32(2835);
		u32(2835);
		u32(0);
		u32(0);
		b.append(8, '\x7f');
		return b;
	}

	// The headers of an 8-bit BMP of w x h pixels with its palette but no pixel rows: the decoder
	// allocates the image from the header before it reads a row.
	std::string Bmp8Header(uint32_t w, uint32_t h)
	{
		std::string b = "BM";
		auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i))); };
		auto u16 = [&](uint16_t v) { b.push_back(char(v)); b.push_back(char(v >> 8)); };
		u32(14 + 40 + 1024 + w * h);
		u16(0);
		u16(0);
		u32(14 + 40 + 1024);
		u32(40);
		u32(w);
		u32(h);
		u16(1);
		u16(8);
		u32(0);
		u32(w * h);
		u32(2835);
		u32(2835);
		u32(256);
		u32(256);
		b.append(1024, '\0');
		return b;
	}

	TestSupport::ProcessResult LoadInChild(const std::string &name, const std::string &content)
	{
		return TestSupport::RunInChild([&] {
			GalaxyTest::EnsureEnv();
			TestSupport::TempDir dir;
			if (!content.empty())
				dir.Write(name, content);
			FileSystem::FileSourceFS source(dir.Path());
			FileSystem::gameDataFiles.PrependSource(&source);
			DensityMapGalaxy galaxy(GalaxyTest::MakeGenerator(), name, "factions", "systems", 50000.0f, 25000.0f, 0.0f);
			return 0;
		});
	}
} // namespace

TEST(DensityMap, BadMapsStopTheProgramWithTheirMessage)
{
	const struct {
		const char *name;
		std::string content;
		const char *message;
	} cases[] = {
		{ "colour.bmp", Bmp24(), "Galaxy: density map image is not a grayscale bitmap!" },
		{ "garbage.bmp", "not a bitmap at all", "Galaxy: couldn't load: garbage.bmp (" },
		{ "absent.bmp", "", "Galaxy: couldn't load 'absent.bmp'" },
		// Refused from its header, before 900 MB are allocated for it.
		{ "huge.bmp", Bmp8Header(30000, 30000), "Galaxy: couldn't load: huge.bmp (the map is 30000x30000 pixels, larger than 8192 pixels a side)" },
	};
	for (const auto &c : cases) {
		const TestSupport::ProcessResult r = LoadInChild(c.name, c.content);
		EXPECT_EQ(r.exitCode, 1) << c.name;
		EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << c.name << ": " << r.out << r.err;
	}
}
