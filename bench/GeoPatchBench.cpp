// Terrain patch jobs: 96 four-child jobs at inner edge 33 on a mountains-and-rivers, earth-like
// terrain, ordered on the background queue and delivered back on the main thread, at 1, 2, 4 and
// all workers, against the same requests run one after another on the calling thread. Rates are
// patches per second (four per job). A closing table gives each worker count's rate against
// N × the one-worker rate, and the one-worker rate against the direct one.

#include "RateReporter.h"
#include "core/Job.h"
#include "core/JobHandle.h"
#include "core/TaskGraph.h"
#include "core/TaskGraphJobQueueImpl.h"
#include "galaxy/SystemBody.h"
#include "terrain/GeoPatchID.h"
#include "terrain/GeoPatchJobs.h"
#include "terrain/TerrainGenerator.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
	constexpr int kJobs = 96;
	constexpr int kInnerEdge = 33;

	// A rocky, wet, living planet of about Earth's size.
	const SystemBody &Body()
	{
		static const std::unique_ptr<SystemBody> body = [] {
			auto b = std::make_unique<SystemBody>(SystemPath(3, 1, -4, 1, 5), nullptr);
			b->name = "Bench";
			b->type = SystemBodyType::TYPE_PLANET_TERRESTRIAL;
			b->seed = 0xbe4c4u;
			b->radius = fixed(1, 1);
			b->mass = fixed(1, 1);
			b->averageTemp = 288;
			b->volatileLiquid = fixed(7, 10);
			b->volatileIces = fixed(1, 10);
			b->atmosDensity = fixed(1225, 1000);
			b->life = fixed(9, 10);
			b->volcanicity = fixed(2, 10);
			b->metallicity = fixed(1, 2);
			return b;
		}();
		return *body;
	}

	RefCountedPtr<Terrain> BenchTerrain()
	{
		return RefCountedPtr<Terrain>(new TerrainGenerator<TerrainHeightMountainsRivers, TerrainColorEarthLike>(&Body()));
	}

	// The ninety-six patches: the four children and twenty grandchildren of each cube face, in turn.
	SQuadSplitRequest *Request(const RefCountedPtr<Terrain> &terrain, int index)
	{
		const double k = 0.5773502691896258;
		const vector3d p[8] = { { k, k, k }, { -k, k, k }, { -k, -k, k }, { k, -k, k }, { k, k, -k }, { -k, k, -k }, { -k, -k, -k }, { k, -k, -k } };
		const int faces[6][4] = { { 0, 1, 2, 3 }, { 3, 2, 6, 7 }, { 0, 3, 7, 4 }, { 1, 0, 4, 5 }, { 2, 1, 5, 6 }, { 7, 6, 5, 4 } };
		const int face = index % 6;
		// A quarter of the face, chosen by the index, so the jobs cover different ground.
		const double u0 = ((index / 6) % 4) * 0.25, v0 = ((index / 24) % 4) * 0.25;
		const vector3d corners[4] = { p[faces[face][0]], p[faces[face][1]], p[faces[face][2]], p[faces[face][3]] };
		vector3d c[4];
		const double uv[4][2] = { { u0, v0 }, { u0 + 0.25, v0 }, { u0 + 0.25, v0 + 0.25 }, { u0, v0 + 0.25 } };
		for (int i = 0; i < 4; ++i)
			c[i] = BasePatchJob::PatchPoint(corners, uv[i][0], uv[i][1]).Normalized();
		const vector3d centroid = (c[0] + c[1] + c[2] + c[3]).Normalized();
		return new SQuadSplitRequest(c[0], c[1], c[2], c[3], centroid, 1.0 / (kInnerEdge - 1), 2, Body().GetPath(),
			PatchId::Root(face), kInnerEdge, terrain);
	}

	// Counts its delivery instead of looking for a sphere.
	class CountedQuadJob : public QuadPatchJob {
	public:
		CountedQuadJob(SQuadSplitRequest *request, int &finished) :
			QuadPatchJob(request), m_finished(finished) {}
		void OnFinish() override
		{
			benchmark::DoNotOptimize(GetResult()->data[3].heights[0]);
			++m_finished;
		}

	private:
		int &m_finished;
	};

	void BM_QuadPatchJobs(benchmark::State &state)
	{
		const RefCountedPtr<Terrain> terrain = BenchTerrain();
		TaskGraph graph;
		graph.SetWorkerThreads(int(state.range(0)));
		std::vector<JobHandle> handles;
		handles.reserve(kJobs);
		for (auto _ : state) {
			int finished = 0;
			for (int i = 0; i < kJobs; ++i)
				handles.push_back(graph.GetJobQueue()->Order(new CountedQuadJob(Request(terrain, i), finished)));
			// Pumped the way a frame loop pumps: the main thread sleeps between deliveries instead
			// of spinning, so it takes no core from the workers.
			while (finished < kJobs) {
				graph.GetJobQueue()->FinishJobs();
				if (finished < kJobs)
					std::this_thread::sleep_for(std::chrono::microseconds(100));
			}
			handles.clear();
		}
		state.SetItemsProcessed(state.iterations() * kJobs * 4);
	}

	void BM_QuadPatchDirect(benchmark::State &state)
	{
		const RefCountedPtr<Terrain> terrain = BenchTerrain();
		for (auto _ : state) {
			int finished = 0;
			for (int i = 0; i < kJobs; ++i) {
				CountedQuadJob job(Request(terrain, i), finished);
				job.OnRun();
				job.OnFinish();
			}
			benchmark::DoNotOptimize(finished);
		}
		state.SetItemsProcessed(state.iterations() * kJobs * 4);
	}

	void WorkerCounts(benchmark::internal::Benchmark *b)
	{
		std::vector<int> counts = { 1, 2, 4, TaskGraph::ResolveWorkerCount(0) };
		std::sort(counts.begin(), counts.end());
		counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
		for (int count : counts)
			b->Arg(count);
		b->UseRealTime();
	}

	BENCHMARK(BM_QuadPatchJobs)->Apply(WorkerCounts);
	BENCHMARK(BM_QuadPatchDirect)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	RateReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();

	const auto find = [&](const std::string &name) {
		auto it = reporter.rates.find(name);
		return it == reporter.rates.end() ? 0.0 : it->second;
	};
	const double one = find("BM_QuadPatchJobs/1/real_time");
	const double direct = find("BM_QuadPatchDirect/real_time");
	if (one <= 0.0)
		return 0;
	fmt::print("\n{:<32} {:>14} {:>10} {:>8}\n", "case", "patches/s", "ratio", "goal");
	if (direct > 0.0)
		fmt::print("{:<32} {:>14.0f} {:>10.3f} {:>8}\n", "1 worker / direct", one, one / direct, ">= 0.9");
	for (const auto &[name, rate] : reporter.rates) {
		const std::string prefix = "BM_QuadPatchJobs/";
		if (name.rfind(prefix, 0) != 0)
			continue;
		const int workers = std::stoi(name.substr(prefix.size()));
		fmt::print("{:<32} {:>14.0f} {:>10.3f} {:>8}\n", fmt::format("{} workers / ({} x 1 worker)", workers, workers), rate,
			rate / (workers * one), ">= 0.8");
	}
	return 0;
}
