// Sector generation through the cache jobs: a slave cache fills itself with a block of sectors
// around the home sector, in batches of 100 on the worker threads, and the main thread enters
// the results in its job pump. Run with one worker (the baseline) and with all workers;
// the goal with all workers is at least 0.6 × workers × the one-worker rate (items per second).
//
// Star systems (BM_GenerateSystems) join once the star-system stages exist.

#include "core/EnumNameTable.h"
#include "core/TaskGraph.h"
#include "core/TaskGraphJobQueueImpl.h"
#include "filesystem/FileSystem.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyConfig.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/Sector.h"
#include "galaxy/SectorGenerator.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <chrono>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {
	constexpr int SECTORS_PER_ROUND = 20000;

	void Setup()
	{
		static bool done = [] {
			static FileSystem::FileSourceFS data(std::string(KX_SOURCE_DIR) + "/data");
			FileSystem::gameDataFiles.AppendSource(&data);
			static char dir[] = "/tmp/galaxybench.XXXXXX";
			if (!mkdtemp(dir))
				std::abort();
			static FileSystem::FileSourceFS user(dir);
			GalaxyConfig::SetFileSource(&user);
			EnumNameTable::Init();
			return true;
		}();
		(void)done;
	}

	RefCountedPtr<Galaxy> MakeGalaxy()
	{
		RefCountedPtr<GalaxyGenerator> gen(new GalaxyGenerator("legacy", 1));
		gen->AddSectorStage(new SectorCustomSystemsGenerator(4))
			->AddSectorStage(new SectorRandomSystemsGenerator)
			->AddSectorStage(new SectorOverrideSystemsGenerator)
			->AddSectorStage(new SectorPersistenceGenerator(1));
		RefCountedPtr<Galaxy> galaxy(new DensityMapGalaxy(gen, "galaxy_dense.bmp", "factions", "systems", 50000.0f,
			25000.0f, 0.0f));
		galaxy->Init();
		return galaxy;
	}

	int AllWorkers() { return TaskGraph::ResolveWorkerCount(0); }

	void BM_GenerateSectors(benchmark::State &state)
	{
		Setup();
		const int workers = int(state.range(0));
		TaskGraph graph;
		graph.SetWorkerThreads(workers);
		GalaxyJobs::SetAsyncJobQueue(graph.GetJobQueue());
		RefCountedPtr<Galaxy> galaxy = MakeGalaxy();

		std::vector<SystemPath> paths;
		for (int i = 0; i < SECTORS_PER_ROUND; ++i)
			paths.emplace_back(-20 + i % 40, -25 + (i / 40) % 50, i / 2000);

		size_t systems = 0;
		double pump = 0;
		for (auto _ : state) {
			RefCountedPtr<SectorCache::Slave> slave = galaxy->GetSectorCache()->NewSlaveCache();
			bool done = false;
			slave->FillCache(paths, [&] { done = true; });
			while (!done) {
				auto t0 = std::chrono::steady_clock::now();
				graph.GetJobQueue()->FinishJobs();
				pump += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
				std::this_thread::yield();
			}
			for (auto it = slave->Begin(); it != slave->End(); ++it)
				systems += it->second->m_systems.size();
			// Letting the sectors go is the holder's work, not the generation's.
			state.PauseTiming();
			slave.Reset();
			state.ResumeTiming();
		}
		GalaxyJobs::SetAsyncJobQueue(nullptr);
		state.SetItemsProcessed(int64_t(state.iterations()) * SECTORS_PER_ROUND);
		state.counters["systems/round"] = double(systems) / double(std::max<int64_t>(1, state.iterations()));
		state.counters["workers"] = workers;
		// Main-thread time per round spent entering results: the part that does not spread.
		state.counters["pump_ms"] = pump * 1000 / double(std::max<int64_t>(1, state.iterations()));
	}

	void WorkerArgs(benchmark::internal::Benchmark *b)
	{
		b->Arg(1);
		if (AllWorkers() > 1)
			b->Arg(AllWorkers());
	}
} // namespace

BENCHMARK(BM_GenerateSectors)->Apply(WorkerArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
