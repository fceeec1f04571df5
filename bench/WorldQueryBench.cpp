// Proximity queries of the world: the near-body index (one sort per step, then two bisections per
// query) against one pass over every body's distance from the root origin, the work the index
// saves its callers. Bodies are spread over a cube 1e8 m on a side and each query asks for the
// candidates within 1e5 m of one of them. After the runs a table gives each size's query rate
// and its ratio to the scan.

#include "RateReporter.h"
#include "core/Json.h"
#include "core/Random.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "world/Body.h"
#include "world/Frame.h"
#include "world/GameContext.h"
#include "world/Space.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

	constexpr double kSpread = 1e8;
	constexpr double kQueryRadius = 1e5;

	class PointBody : public Body {
	public:
		void Render(Graphics::Renderer *, const Camera *, const vector3d &, const matrix4x4d &) override {}
	};

	// An empty world (a root frame and the bodies added here), loaded from the smallest saved form
	// so that no galaxy sectors are generated.
	struct World {
		explicit World(int bodies)
		{
			galaxy.Reset(new DensityMapGalaxy(RefCountedPtr<GalaxyGenerator>(new GalaxyGenerator("legacy", 1)),
				std::vector<uint8_t>(1, 0), 1, 1, "none", "systems", 50000.0f, 25000.0f, 0.0f));
			const Json saved = Json::parse(R"({"space": {"bodies": [], "frame": {"frameId": 0, "flags": 0,
				"radius": 1e30, "label": "root", "pos": null, "ang_speed": 0, "init_orient": null,
				"index_for_system_body": 0, "index_for_astro_body": 0, "sfx_array": []}}})");
			space = std::make_unique<Space>(&context, galaxy, saved, 0.0);
			Random rng(1234u);
			for (int i = 0; i < bodies; ++i) {
				PointBody *b = new PointBody;
				b->SetFrame(space->GetRootFrame());
				b->SetPosition(vector3d(rng.Double(-1, 1), rng.Double(-1, 1), rng.Double(-1, 1)) * (kSpread / 2));
				space->AddBody(b);
			}
			space->GetNearBodyIndex().Prepare();
		}
		~World()
		{
			space.reset();
			Frame::DeleteFrames();
		}
		GameContext context;
		RefCountedPtr<Galaxy> galaxy;
		std::unique_ptr<Space> space;
	};

	void BM_NearBodiesIndex(benchmark::State &state)
	{
		World world(int(state.range(0)));
		const std::vector<Body *> &bodies = world.space->GetBodies();
		size_t i = 0, found = 0;
		for (auto _ : state) {
			const std::vector<Body *> &near = world.space->GetBodiesMaybeNear(bodies[i], kQueryRadius);
			found += near.size();
			i = (i + 7919) % bodies.size();
		}
		benchmark::DoNotOptimize(found);
		state.SetItemsProcessed(state.iterations());
	}

	// What a caller without the index does: every body's distance from the root origin.
	void BM_NearBodiesScan(benchmark::State &state)
	{
		World world(int(state.range(0)));
		const std::vector<Body *> &bodies = world.space->GetBodies();
		const FrameId root = world.space->GetRootFrame();
		std::vector<Body *> near;
		size_t i = 0, found = 0;
		for (auto _ : state) {
			near.clear();
			const double c = bodies[i]->GetPositionRelTo(root).Length();
			for (Body *b : bodies) {
				const double d = b->GetPositionRelTo(root).Length();
				if (d >= c - kQueryRadius && d <= c + kQueryRadius)
					near.push_back(b);
			}
			found += near.size();
			i = (i + 7919) % bodies.size();
		}
		benchmark::DoNotOptimize(found);
		state.SetItemsProcessed(state.iterations());
	}

	BENCHMARK(BM_NearBodiesIndex)->Arg(1000)->Arg(10000);
	BENCHMARK(BM_NearBodiesScan)->Arg(1000)->Arg(10000);

} // namespace

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	RateReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();

	fmt::print("\n{:<28} {:>18} {:>18} {:>10}\n", "bodies", "index queries/s", "scan queries/s", "ratio");
	for (const char *size : { "1000", "10000" }) {
		auto index = reporter.rates.find(std::string("BM_NearBodiesIndex/") + size);
		auto scan = reporter.rates.find(std::string("BM_NearBodiesScan/") + size);
		if (index == reporter.rates.end() || scan == reporter.rates.end())
			continue;
		fmt::print("{:<28} {:>18.0f} {:>18.0f} {:>9.1f}x\n", size, index->second, scan->second,
			index->second / scan->second);
	}
	return 0;
}
