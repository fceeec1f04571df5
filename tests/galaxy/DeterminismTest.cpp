// The same path gives the same sector on every run, from a direct call and from the cache jobs,
// with one worker thread and with many.

#include "support/GalaxyTestEnv.h"
#include "galaxy/Sector.h"

#include <cstring>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <thread>

namespace {
	std::vector<SystemPath> FixedSectors()
	{
		std::vector<SystemPath> paths;
		for (int32_t x = -6; x < 6; ++x)
			for (int32_t y = -6; y < 6; ++y)
				paths.emplace_back(x, y, x % 3);
		for (int32_t i = 0; i < 40; ++i)
			paths.emplace_back(60 + i * 3, -i * 2, i % 5 - 2); // across the explored border and beyond
		paths.emplace_back(-3000, 200, 0); // near the rim
		return paths;
	}

	uint32_t Bits(float f)
	{
		uint32_t u;
		std::memcpy(&u, &f, sizeof(u));
		return u;
	}

	// Every field of every record, floats by their bits.
	std::string Canonical(const Sector &s)
	{
		std::string out = fmt::format("({},{},{}) {}\n", s.sx, s.sy, s.sz, s.m_systems.size());
		for (const Sector::System &r : s.m_systems) {
			out += fmt::format("{} {} {:08x} {:08x} {:08x} {} {} {} {} {} {} {}\n", r.idx, r.name, Bits(r.pos.x),
				Bits(r.pos.y), Bits(r.pos.z), r.numStars, int(r.starType[0]), int(r.starType[1]), int(r.starType[2]),
				int(r.starType[3]), r.seed, int(r.explored));
		}
		return out;
	}

	uint64_t Fnv1a(const std::string &text)
	{
		uint64_t h = 14695981039346656037ull;
		for (unsigned char c : text) {
			h ^= c;
			h *= 1099511628211ull;
		}
		return h;
	}

	std::string Direct(Galaxy &galaxy, const std::vector<SystemPath> &paths)
	{
		std::string all;
		for (const SystemPath &p : paths)
			all += Canonical(*galaxy.GetGenerator()->GenerateSector(&galaxy, p, nullptr));
		return all;
	}

	std::string FromJobs(int workerCount, const std::vector<SystemPath> &paths)
	{
		RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy();
		GalaxyTest::Workers workers(workerCount);
		RefCountedPtr<SectorCache::Slave> slave = galaxy->GetSectorCache()->NewSlaveCache();
		bool done = false;
		slave->FillCache(paths, [&] { done = true; });
		workers.PumpUntil([&] { return done; });
		std::string all;
		for (const SystemPath &p : paths)
			all += Canonical(*slave->GetIfCached(p));
		return all;
	}
} // namespace

TEST(Determinism, SectorsAreTheSameFromEveryRoad)
{
	const std::vector<SystemPath> paths = FixedSectors();
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy();
	const std::string direct = Direct(*galaxy, paths);
	EXPECT_EQ(Direct(*galaxy, paths), direct);
	EXPECT_EQ(FromJobs(1, paths), direct);
	const int many = std::max(4, int(std::thread::hardware_concurrency()));
	EXPECT_EQ(FromJobs(many, paths), direct);

	// The debug dump is the same twice as well.
	RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(SystemPath(7, 7, 0));
	const std::string dump = GalaxyTest::Capture([&](FILE *f) { s->Dump(f); });
	s.Reset();
	s = galaxy->GetSectorCache()->GetCached(SystemPath(7, 7, 0));
	EXPECT_EQ(GalaxyTest::Capture([&](FILE *f) { s->Dump(f); }), dump);
}

// Pins the generated galaxy: any change to a stage's draws, the density map or the name tables
// moves this value. Change it only together with a deliberate change of the galaxy.
TEST(Determinism, GoldenHashOfFixedSectors)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy();
	const std::string all = Direct(*galaxy, FixedSectors());
	EXPECT_GT(std::count(all.begin(), all.end(), '\n'), 500);
	EXPECT_EQ(fmt::format("{:016x}", Fnv1a(all)), "7f7a2c5b42cceced");
}
