// The world's physics step against its floor: BM_TimeStep runs Space::TimeStep over a world of N
// cargo containers moving and colliding in one frame (collisions and their response, frame
// changes, static updates, orbits, motion, removals, the near-body index); BM_IntegrateOnly runs
// only the containers' own time steps (integration and their frame's forces) over the same world.
// Containers (one metre boxes) start in a cube that holds about 27 m³ each, with speeds of up to
// 1 m/s, so neighbours touch; each size's step is timed over the same first three seconds of
// simulated time. Rates are steps per second; the closing table gives each size's
// ratio of floor to step and the cost growth from one size to the next.

#include "RateReporter.h"
#include "core/Json.h"
#include "core/Random.h"
#include "filesystem/FileSystem.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "graphics/dummy/RendererDummy.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/Loader.h"
#include "world/CargoBody.h"
#include "world/Frame.h"
#include "world/GameContext.h"
#include "world/Space.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

	constexpr float kStep = 1.0f / 60.0f;

	// The game's side: models from the project's data, one of each.
	class BenchContext : public GameContext {
	public:
		SceneGraph::Model *FindModel(const std::string &name, bool allowPlaceholder) override
		{
			auto it = models.find(name);
			if (it != models.end())
				return it->second.get();
			SceneGraph::Loader loader(&renderer, false, false);
			SceneGraph::Model *m = loader.LoadModel(name);
			if (!m)
				return GameContext::FindModel(name, allowPlaceholder);
			models[name].reset(m);
			return m;
		}
		Graphics::RendererDummy renderer;
		std::map<std::string, std::unique_ptr<SceneGraph::Model>> models;
	};

	BenchContext &Context()
	{
		static BenchContext context;
		return context;
	}

	// A world of one root frame and n containers, loaded from the smallest saved form so that no
	// galaxy sectors are generated.
	struct World {
		explicit World(int n)
		{
			galaxy.Reset(new DensityMapGalaxy(RefCountedPtr<GalaxyGenerator>(new GalaxyGenerator("legacy", 1)),
				std::vector<uint8_t>(1, 0), 1, 1, "none", "systems", 50000.0f, 25000.0f, 0.0f));
			const Json saved = Json::parse(R"({"space": {"bodies": [], "frame": {"frameId": 0, "flags": 0,
				"radius": 1e30, "label": "root", "pos": null, "ang_speed": 0, "init_orient": null,
				"index_for_system_body": 0, "index_for_astro_body": 0, "sfx_array": []}}})");
			GameContext::Set(&Context());
			space = std::make_unique<Space>(&Context(), galaxy, saved, 0.0);
			Context().space = space.get();
			Random rng(1234u);
			const double side = 3.0 * std::cbrt(double(n));
			for (int i = 0; i < n; ++i) {
				auto *c = new CargoBody(LuaRef());
				c->SetFrame(space->GetRootFrame());
				c->SetPosition(vector3d(rng.Double(), rng.Double(), rng.Double()) * side);
				c->SetVelocity(vector3d(rng.Double(-1, 1), rng.Double(-1, 1), rng.Double(-1, 1)) * 0.577);
				space->AddBody(c);
			}
			space->GetNearBodyIndex().Prepare();
		}
		~World()
		{
			Context().space = nullptr;
			space.reset();
			Frame::DeleteFrames();
			GameContext::Set(nullptr);
		}
		RefCountedPtr<Galaxy> galaxy;
		std::unique_ptr<Space> space;
	};

	void BM_TimeStep(benchmark::State &state)
	{
		World world(int(state.range(0)));
		for (auto _ : state)
			world.space->TimeStep(kStep);
		state.counters["bodies"] = double(world.space->GetNumBodies());
		state.SetItemsProcessed(state.iterations());
	}

	void BM_IntegrateOnly(benchmark::State &state)
	{
		World world(int(state.range(0)));
		const std::vector<Body *> &bodies = world.space->GetBodies();
		for (auto _ : state) {
			for (Body *b : bodies)
				b->TimeStepUpdate(kStep);
		}
		state.SetItemsProcessed(state.iterations());
	}

	// The world settles as it steps (overlapping containers part, some break), so a step costs less
	// the longer a run goes; every size is timed over the same stretch of simulated time, or a
	// size that runs fewer steps would be measured in a busier phase than the others.
	constexpr int kTimedSteps = 180;
	BENCHMARK(BM_TimeStep)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(kTimedSteps)->Unit(benchmark::kMicrosecond);
	BENCHMARK(BM_IntegrateOnly)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
	static FileSystem::FileSourceFS data(std::string(KX_SOURCE_DIR) + "/data");
	FileSystem::gameDataFiles.PrependSource(&data);
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	RateReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();

	fmt::print("\n{:<10} {:>14} {:>16} {:>16} {:>16}\n", "bodies", "steps/s", "integrate/s", "step/floor",
		"step growth");
	double previous = 0.0;
	for (const char *size : { "100", "1000", "10000" }) {
		auto step = reporter.rates.find(std::string("BM_TimeStep/") + size);
		auto floor = reporter.rates.find(std::string("BM_IntegrateOnly/") + size);
		if (step == reporter.rates.end() || floor == reporter.rates.end())
			continue;
		const std::string growth = previous > 0.0 ? fmt::format("{:.1f}x", previous / step->second) : "-";
		fmt::print("{:<10} {:>14.1f} {:>16.1f} {:>15.2f}x {:>16}\n", size, step->second, floor->second,
			floor->second / step->second, growth);
		previous = step->second;
	}
	return 0;
}
