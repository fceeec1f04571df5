#include "galaxy/GalaxyCache.h"

#include "support/GalaxyTestEnv.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {
	std::vector<SystemPath> SectorPaths(int32_t x0, int count)
	{
		std::vector<SystemPath> paths;
		for (int i = 0; i < count; ++i)
			paths.emplace_back(x0 + i % 50, 10 + i / 50, 0);
		return paths;
	}
} // namespace

TEST(GalaxyCache, MasterListsLiveObjectsWithoutKeepingThem)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy();
	SectorCache *cache = galaxy->GetSectorCache();
	std::string firstDump;
	{
		RefCountedPtr<Sector> a = cache->GetCached(SystemPath(20, 3, 1));
		RefCountedPtr<Sector> b = cache->GetCached(SystemPath(20, 3, 1, 4, 2)); // same sector, other indices
		EXPECT_EQ(a, b);
		EXPECT_EQ(cache->GetMisses(), 1u);
		EXPECT_EQ(cache->GetMasterHits(), 1u);
		EXPECT_EQ(cache->GetNumLive(), 1u);
		firstDump = GalaxyTest::Capture([&](FILE *f) { a->Dump(f); });
	}
	EXPECT_EQ(cache->GetNumLive(), 0u);
	EXPECT_EQ(cache->GetIfCached(SystemPath(20, 3, 1)), nullptr);
	RefCountedPtr<Sector> again = cache->GetCached(SystemPath(20, 3, 1));
	EXPECT_EQ(cache->GetMisses(), 2u);
	EXPECT_EQ(GalaxyTest::Capture([&](FILE *f) { again->Dump(f); }), firstDump);
}

TEST(GalaxyCache, FillCacheMakesBatchesOfAHundred)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy();
	GalaxyTest::Workers workers(2);
	const struct {
		int paths;
		size_t jobs;
	} cases[] = { { 250, 3 }, { 100, 2 }, { 1, 1 } };
	int32_t x0 = 100;
	for (const auto &c : cases) {
		RefCountedPtr<SectorCache::Slave> slave = galaxy->GetSectorCache()->NewSlaveCache();
		int callbacks = 0;
		slave->FillCache(SectorPaths(x0, c.paths), [&] { ++callbacks; });
		EXPECT_EQ(slave->GetNumJobs(), c.jobs) << c.paths;
		EXPECT_TRUE(slave->IsEmpty()); // results arrive only in the job pump
		workers.PumpUntil([&] { return callbacks > 0; });
		EXPECT_EQ(callbacks, 1);
		EXPECT_EQ(slave->Size(), size_t(c.paths));
		EXPECT_EQ(galaxy->GetSectorCache()->GetNumLive(), size_t(c.paths));
		EXPECT_EQ(galaxy->GetSectorCache()->GetMisses(), 0u); // jobs are no misses
		x0 += 1000;
	}
}

TEST(GalaxyCache, FillCacheWithNothingToDoCallsBackAtOnce)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy();
	GalaxyTest::Workers workers(1);
	RefCountedPtr<SectorCache::Slave> slave = galaxy->GetSectorCache()->NewSlaveCache();
	int callbacks = 0;
	slave->FillCache({}, [&] { ++callbacks; });
	EXPECT_EQ(callbacks, 1);

	RefCountedPtr<Sector> live = galaxy->GetSectorCache()->GetCached(SystemPath(30, 0, 0));
	slave->FillCache({ SystemPath(30, 0, 0), SystemPath(30, 0, 0, 2) }, [&] { ++callbacks; });
	EXPECT_EQ(callbacks, 2);
	EXPECT_EQ(slave->GetNumJobs(), 0u);
	EXPECT_EQ(slave->GetIfCached(SystemPath(30, 0, 0)), live);
	EXPECT_EQ(galaxy->GetSectorCache()->GetSlaveHits(), 0u);
	EXPECT_EQ(slave->GetCached(SystemPath(30, 0, 0)), live);
	EXPECT_EQ(galaxy->GetSectorCache()->GetSlaveHits(), 1u);
}

TEST(GalaxyCache, DroppedSlaveCancelsItsJobs)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy();
	GalaxyTest::Workers workers(2);
	int callbacks = 0;
	{
		RefCountedPtr<SectorCache::Slave> slave = galaxy->GetSectorCache()->NewSlaveCache();
		slave->FillCache(SectorPaths(200, 300), [&] { ++callbacks; });
	}
	// Another slave's work shows when the workers have come past the cancelled jobs.
	RefCountedPtr<SectorCache::Slave> other = galaxy->GetSectorCache()->NewSlaveCache();
	bool done = false;
	other->FillCache(SectorPaths(900, 10), [&] { done = true; });
	workers.PumpUntil([&] { return done; });
	for (int i = 0; i < 50; ++i)
		workers.Queue()->FinishJobs();
	EXPECT_EQ(callbacks, 0);
	EXPECT_EQ(galaxy->GetSectorCache()->GetNumLive(), 10u); // the cancelled results were dropped
}

// Jobs count their sectors' galaxy references in one go: once the sectors are gone, finished or
// cancelled, the galaxy's count is back where it was.
TEST(GalaxyCache, JobsLeaveTheGalaxyCountAsTheyFoundIt)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy();
	const int32_t before = galaxy->GetRefCount();
	{
		GalaxyTest::Workers workers(3);
		RefCountedPtr<SectorCache::Slave> finished = galaxy->GetSectorCache()->NewSlaveCache();
		bool done = false;
		finished->FillCache(SectorPaths(400, 250), [&] { done = true; });
		RefCountedPtr<SectorCache::Slave> cancelled = galaxy->GetSectorCache()->NewSlaveCache();
		cancelled->FillCache(SectorPaths(700, 300));
		cancelled.Reset();
		workers.PumpUntil([&] { return done; });
		EXPECT_EQ(finished->Size(), 250u);
		EXPECT_GE(galaxy->GetRefCount(), before + 250);
	}
	EXPECT_EQ(galaxy->GetRefCount(), before);
	EXPECT_EQ(galaxy->GetSectorCache()->GetNumLive(), 0u);
}

TEST(GalaxyCache, DuplicatesMergeWithLiveObjects)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy();
	GalaxyTest::Workers workers(2);
	RefCountedPtr<SectorCache::Slave> slave = galaxy->GetSectorCache()->NewSlaveCache();
	bool done = false;
	slave->FillCache({ SystemPath(40, 0, 0), SystemPath(40, 0, 0, 1), SystemPath(41, 0, 0) }, [&] { done = true; });
	// Generated on the main thread while the job runs: the job's copy must give way to it.
	RefCountedPtr<Sector> live = galaxy->GetSectorCache()->GetCached(SystemPath(41, 0, 0));
	workers.PumpUntil([&] { return done; });
	EXPECT_EQ(slave->Size(), 2u);
	EXPECT_EQ(slave->GetIfCached(SystemPath(41, 0, 0)), live);
	EXPECT_EQ(galaxy->GetSectorCache()->GetNumLive(), 2u);
}

TEST(GalaxyCache, SlavesHoldEveryResultUnderItsKeyWhateverTheListsOrder)
{
	// A list out of key order is batched in key order when it fills its bounding box, so that
	// each job's results enter the slave's table after the last one; a sparse list is batched as
	// listed. Either way every path ends up under its own key, each once, and an entry the slave
	// took while the jobs ran stays.
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy();
	GalaxyTest::Workers workers(3);
	const struct {
		const char *order;
		int x, y, z; // which digit of the list position each coordinate is: 1 steps fastest
		int32_t spacing; // between neighbouring x: 1 dense, 40 sparse
		int copies; // times each path is listed, one after another
	} cases[] = {
		{ "key order", 3, 2, 1, 1, 1 },
		{ "x fastest", 1, 2, 3, 1, 1 },
		{ "y fastest", 2, 1, 3, 1, 1 },
		{ "x fastest, every path twice", 1, 2, 3, 1, 2 },
		{ "x fastest, sparse", 1, 2, 3, 40, 1 },
	};
	int32_t x0 = 300;
	for (const auto &c : cases) {
		std::vector<SystemPath> paths;
		const int32_t n = 7; // 343 paths: four jobs, whose runs interleave unless batched in order
		for (int32_t i = 0; i < n * n * n; ++i) {
			const int32_t digit[] = { i % n, i / n % n, i / (n * n) };
			for (int copy = 0; copy < c.copies; ++copy)
				paths.emplace_back(x0 + c.spacing * digit[c.x - 1], digit[c.y - 1], digit[c.z - 1]);
		}
		RefCountedPtr<SectorCache::Slave> slave = galaxy->GetSectorCache()->NewSlaveCache();
		bool done = false;
		slave->FillCache(paths, [&] { done = true; });
		// Taken while the jobs run: the job's result for it later finds the key held.
		const SystemPath heldPath(x0 + 3 * c.spacing, 3, 3);
		RefCountedPtr<Sector> held = slave->GetCached(heldPath);
		workers.PumpUntil([&] { return done; });
		EXPECT_EQ(slave->Size(), size_t(n * n * n)) << c.order;
		EXPECT_EQ(slave->GetIfCached(heldPath), held) << c.order;
		SystemPath previous(INT32_MIN, INT32_MIN, INT32_MIN);
		int misplaced = 0;
		for (auto it = slave->Begin(); it != slave->End(); ++it) {
			misplaced += !(it->first == it->second->GetPath()) || !SystemPath::LessSectorOnly()(previous, it->first);
			previous = it->first;
		}
		EXPECT_EQ(misplaced, 0) << c.order;
		x0 += 1000;
	}
}

TEST(GalaxyCache, FlushLogsAndResetsStatistics)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy();
	RefCountedPtr<SectorCache::Slave> slave = galaxy->GetSectorCache()->NewSlaveCache();
	RefCountedPtr<Sector> held = galaxy->GetSectorCache()->GetCached(SystemPath(50, 0, 0));
	slave->GetCached(SystemPath(50, 0, 0)); // master hit
	slave->GetCached(SystemPath(50, 0, 0)); // slave hit
	slave->GetCached(SystemPath(51, 0, 0)); // miss
	TestSupport::LogCapture log;
	galaxy->FlushCaches();
	EXPECT_EQ(log.Count("SectorCache: misses: 2, slave hits: 1, master hits: 1"), 1);
	EXPECT_EQ(log.Count("StarSystemCache: misses: 0, slave hits: 0, master hits: 0"), 1);
	EXPECT_TRUE(slave->IsEmpty());
	EXPECT_EQ(galaxy->GetSectorCache()->GetNumLive(), 1u); // still held here
	galaxy->FlushCaches();
	EXPECT_EQ(log.Count("SectorCache: misses: 0, slave hits: 0, master hits: 0"), 1);
}

TEST(GalaxyCache, WithoutAJobQueueSlavesFillInPlace)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy();
	RefCountedPtr<SectorCache::Slave> slave = galaxy->GetSectorCache()->NewSlaveCache();
	int callbacks = 0;
	slave->FillCache(SectorPaths(300, 120), [&] { ++callbacks; });
	EXPECT_EQ(callbacks, 1);
	EXPECT_EQ(slave->Size(), 120u);
}

// Star systems made on workers look their sector up among the live ones while the main thread
// makes and drops those very sectors.
TEST(GalaxyCache, SystemJobsRaceLiveSectorsSafely)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy();
	GalaxyTest::Workers workers(4);
	std::vector<SystemPath> paths;
	for (int32_t x = 60; x < 70; ++x) {
		RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(SystemPath(x, 0, 0));
		for (uint32_t i = 0; i < s->m_systems.size(); ++i)
			for (int repeat = 0; repeat < 20; ++repeat)
				paths.emplace_back(x, 0, 0, i);
	}
	ASSERT_GT(paths.size(), 200u);
	RefCountedPtr<StarSystemCache::Slave> slave = galaxy->GetStarSystemCache()->NewSlaveCache();
	bool done = false;
	slave->FillCache(paths, [&] { done = true; });
	int32_t x = 60;
	workers.PumpUntil([&] {
		RefCountedPtr<Sector> churn = galaxy->GetSectorCache()->GetCached(SystemPath(x, 0, 0));
		x = x == 69 ? 60 : x + 1;
		return done;
	});
	EXPECT_EQ(galaxy->GetSectorCache()->GetNumLive(), 0u);
	for (const SystemPath &p : paths) {
		RefCountedPtr<StarSystem> sys = slave->GetIfCached(p);
		ASSERT_TRUE(sys);
		EXPECT_EQ(sys->GetPath(), p);
	}
}
