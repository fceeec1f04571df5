// Sector generation through the cache jobs: a slave cache fills itself with a block of sectors
// around the home sector, in batches of 100 on the worker threads, and the main thread enters
// the results in its job pump. Run with one worker (the baseline) and with all workers;
// the goal with all workers is at least 0.6 × workers × the one-worker rate (items per second).
//
// BM_GenerateSectorsOwnCpus is the same with every thread held to a CPU of its own (see
// PinnedThreads), to tell the code's scaling from the scheduler's placement of woken workers.
//
// BM_GenerateSystems does the same for star systems (stars, planets, moons) through the star-system
// cache: the goal with all workers is at least 0.4 × workers × the one-worker rate.

#include "core/EnumNameTable.h"
#include "core/TaskGraph.h"
#include "core/TaskGraphJobQueueImpl.h"
#include "filesystem/FileSystem.h"
#include "galaxy/Economy.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyConfig.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/Sector.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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
			Economy::Init();
			return true;
		}();
		(void)done;
	}

	RefCountedPtr<Galaxy> MakeGalaxy()
	{
		RefCountedPtr<Galaxy> galaxy(new DensityMapGalaxy(GalaxyGenerator::MakeLegacy(1), "galaxy_dense.bmp", "factions", "systems", 50000.0f,
			25000.0f, 0.0f));
		galaxy->Init();
		return galaxy;
	}

	int AllWorkers() { return TaskGraph::ResolveWorkerCount(0); }

	// Holds the calling thread and each worker of the graph to a CPU of its own while it lives,
	// when the process may use enough CPUs. Workers woken together can be stacked on busy CPUs by
	// the scheduler for milliseconds (seen on virtual machines, where a halted virtual CPU does not
	// count as idle); the pinned runs show the generation's own scaling without that.
	class PinnedThreads {
	public:
		explicit PinnedThreads(int workers)
		{
			sched_getaffinity(0, sizeof(m_saved), &m_saved);
			std::vector<int> cpus;
			for (int c = 0; c < CPU_SETSIZE; ++c)
				if (CPU_ISSET(c, &m_saved))
					cpus.push_back(c);
			if (int(cpus.size()) < workers + 1)
				return;
			Pin(0, cpus[0]);
			// Workers name themselves "Thread <n>", n from 1.
			for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
				std::ifstream comm(entry.path() / "comm");
				std::string name;
				std::getline(comm, name);
				int n = 0;
				if (std::sscanf(name.c_str(), "Thread %d", &n) == 1 && n >= 1 && n <= workers)
					Pin(pid_t(std::stoi(entry.path().filename().string())), cpus[size_t(n)]);
			}
			m_pinned = true;
		}
		~PinnedThreads()
		{
			if (m_pinned)
				sched_setaffinity(0, sizeof(m_saved), &m_saved);
		}
		bool IsPinned() const { return m_pinned; }

	private:
		static void Pin(pid_t tid, int cpu)
		{
			cpu_set_t set;
			CPU_ZERO(&set);
			CPU_SET(cpu, &set);
			sched_setaffinity(tid, sizeof(set), &set);
		}

		cpu_set_t m_saved;
		bool m_pinned = false;
	};

	void GenerateSectors(benchmark::State &state, bool pinned)
	{
		Setup();
		const int workers = int(state.range(0));
		TaskGraph graph;
		graph.SetWorkerThreads(workers);
		GalaxyJobs::SetAsyncJobQueue(graph.GetJobQueue());
		std::optional<PinnedThreads> pin;
		if (pinned) {
			pin.emplace(workers);
			if (!pin->IsPinned()) {
				state.SkipWithError("not enough CPUs to give each thread its own");
				GalaxyJobs::SetAsyncJobQueue(nullptr);
				return;
			}
		}
		RefCountedPtr<Galaxy> galaxy = MakeGalaxy();

		std::vector<SystemPath> paths;
		for (int i = 0; i < SECTORS_PER_ROUND; ++i)
			paths.emplace_back(-20 + i % 40, -25 + (i / 40) % 50, i / 2000);

		size_t systems = 0;
		double pump = 0, fill = 0;
		for (auto _ : state) {
			RefCountedPtr<SectorCache::Slave> slave = galaxy->GetSectorCache()->NewSlaveCache();
			bool done = false;
			const auto f0 = std::chrono::steady_clock::now();
			slave->FillCache(paths, [&] { done = true; });
			fill += std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();
			while (!done) {
				auto t0 = std::chrono::steady_clock::now();
				graph.GetJobQueue()->FinishJobs();
				pump += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
				std::this_thread::yield();
			}
			// Counting what was made (a read of every sector) and letting the sectors go are the
			// holder's work, not the generation's.
			state.PauseTiming();
			for (auto it = slave->Begin(); it != slave->End(); ++it)
				systems += it->second->m_systems.size();
			slave.Reset();
			state.ResumeTiming();
		}
		GalaxyJobs::SetAsyncJobQueue(nullptr);
		state.SetItemsProcessed(int64_t(state.iterations()) * SECTORS_PER_ROUND);
		state.counters["systems/round"] = double(systems) / double(std::max<int64_t>(1, state.iterations()));
		state.counters["workers"] = workers;
		// Main-thread time per round spent ordering jobs and entering results: the part that does
		// not spread over the workers.
		state.counters["fill_ms"] = fill * 1000 / double(std::max<int64_t>(1, state.iterations()));
		state.counters["pump_ms"] = pump * 1000 / double(std::max<int64_t>(1, state.iterations()));
	}

	void BM_GenerateSectors(benchmark::State &state) { GenerateSectors(state, false); }
	void BM_GenerateSectorsOwnCpus(benchmark::State &state) { GenerateSectors(state, true); }

	void BM_GenerateSystems(benchmark::State &state)
	{
		Setup();
		const int workers = int(state.range(0));
		TaskGraph graph;
		graph.SetWorkerThreads(workers);
		GalaxyJobs::SetAsyncJobQueue(graph.GetJobQueue());
		RefCountedPtr<Galaxy> galaxy = MakeGalaxy();

		// Every system of a block of sectors towards the core, where they are many. The sectors stay
		// alive, as they do in play, so the jobs find them in the cache.
		std::vector<SystemPath> paths;
		std::vector<RefCountedPtr<Sector>> sectors;
		for (int x = 0; x < 20 && paths.size() < 4000; ++x)
			for (int y = 0; y < 20 && paths.size() < 4000; ++y) {
				RefCountedPtr<Sector> s = galaxy->GetSectorCache()->GetCached(SystemPath(-1500 - x, y, 0));
				for (const Sector::System &r : s->m_systems)
					paths.push_back(r.GetPath());
				sectors.push_back(s);
			}

		size_t bodies = 0;
		for (auto _ : state) {
			RefCountedPtr<StarSystemCache::Slave> slave = galaxy->GetStarSystemCache()->NewSlaveCache();
			bool done = false;
			slave->FillCache(paths, [&] { done = true; });
			while (!done) {
				graph.GetJobQueue()->FinishJobs();
				std::this_thread::yield();
			}
			for (auto it = slave->Begin(); it != slave->End(); ++it)
				bodies += it->second->GetNumBodies();
			state.PauseTiming();
			slave.Reset();
			state.ResumeTiming();
		}
		GalaxyJobs::SetAsyncJobQueue(nullptr);
		state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(paths.size()));
		state.counters["systems/round"] = double(paths.size());
		state.counters["bodies/round"] = double(bodies) / double(std::max<int64_t>(1, state.iterations()));
		state.counters["workers"] = workers;
	}

	void WorkerArgs(benchmark::internal::Benchmark *b)
	{
		b->Arg(1);
		if (AllWorkers() > 1)
			b->Arg(AllWorkers());
	}
} // namespace

BENCHMARK(BM_GenerateSectors)->Apply(WorkerArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GenerateSectorsOwnCpus)->Apply(WorkerArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GenerateSystems)->Apply(WorkerArgs)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
