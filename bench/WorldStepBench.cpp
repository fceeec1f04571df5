// The world's physics step against its floor: BM_TimeStep runs Space::TimeStep over a generated
// star system (its stars and planets, their frames and orbits) with N cargo containers moving and
// colliding in its root frame (collisions and their response, frame changes, static updates,
// orbits, motion, removals, the near-body index); BM_IntegrateOnly runs only the containers' own
// time steps (integration and their frame's forces) over the same world.
// Containers (one metre boxes) start in a cube that holds about 27 m³ each, none inside another,
// with speeds of up to 1 m/s, so that they meet as they move: at 1,000 containers about a hundred
// contacts a step. BM_TimeStepOverlapping starts them at places drawn without that condition, so
// that one in ten starts inside a neighbour and the step spends most of its time pushing such
// pairs apart, every step, for seconds: the worst case of the collision test, not a world the game
// makes. Each size's step is timed over the same first three seconds of simulated time. Rates are
// steps per second; the closing table gives each size's ratio of floor to step and the cost growth
// from one size to the next, for both starts.

#include "RateReporter.h"
#include "core/EnumNameTable.h"
#include "core/Random.h"
#include "filesystem/FileSystem.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyConfig.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/StarSystem.h"
#include "graphics/dummy/RendererDummy.h"
#include "lang/Lang.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/Loader.h"
#include "world/CargoBody.h"
#include "world/Frame.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"
#include "world/GameContext.h"
#include "world/Planet.h"
#include "world/Space.h"
#include "world/Star.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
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
			SceneGraph::Loader loader(&dummyRenderer, false, false);
			SceneGraph::Model *m = loader.LoadModel(name);
			if (!m)
				return GameContext::FindModel(name, allowPlaceholder);
			models[name].reset(m);
			return m;
		}
		BenchContext() { renderer = &dummyRenderer; }
		Graphics::RendererDummy dummyRenderer;
		std::map<std::string, std::unique_ptr<SceneGraph::Model>> models;
	};

	BenchContext &Context()
	{
		static BenchContext context;
		return context;
	}

	// The galaxy, over the project's density map with every generation stage; its configuration
	// file goes to a scratch folder, removed at exit.
	RefCountedPtr<Galaxy> &TheGalaxy()
	{
		static RefCountedPtr<Galaxy> galaxy = [] {
			static std::string scratch = [] {
				char folder[] = "/tmp/kxstepbench.XXXXXX";
				if (!mkdtemp(folder)) {
					std::perror("mkdtemp");
					std::exit(1);
				}
				std::atexit([] { std::filesystem::remove_all(scratch); });
				return std::string(folder);
			}();
			static FileSystem::FileSourceFS user(scratch);
			GalaxyConfig::SetFileSource(&user);
			EnumNameTable::Init();
			Lang::MakeCore(Lang::GetResource("core", "en"));
			RefCountedPtr<Galaxy> g(new DensityMapGalaxy(GalaxyGenerator::MakeLegacy(1), "galaxy_dense.bmp", "factions-none", "systems",
				50000.0f, 25000.0f, 0.0f));
			g->Init();
			return g;
		}();
		return galaxy;
	}

	// The first system of a sector near the centre with a star and at least two planets.
	SystemPath TheSystem()
	{
		static SystemPath path = [] {
			for (uint32_t i = 0; i < 20; ++i) {
				RefCountedPtr<StarSystem> s = TheGalaxy()->GetStarSystemCache()->GetCached(SystemPath(5, 5, 0, i));
				if (s && s->GetBodies().size() >= 3)
					return s->GetPath();
			}
			std::fprintf(stderr, "no generated system with planets near sector (5, 5, 0)\n");
			std::exit(1);
		}();
		return path;
	}

	// A corner of a cube of the given side in the root frame, outside every frame below it and near
	// enough to the centre for metre-sized positions to keep their precision.
	vector3d OpenCorner(double side)
	{
		const Frame *root = Frame::GetFrame(Context().space->GetRootFrame());
		for (double distance : { 1.0e10, 3.0e10, 1.0e11 }) {
			for (const vector3d &dir : { vector3d(0, 0, 1), vector3d(0, 0, -1), vector3d(0, 1, 0), vector3d(1, 0, 0) }) {
				const vector3d corner = dir * distance;
				bool open = true;
				for (FrameId id : root->GetChildren()) {
					const Frame *f = Frame::GetFrame(id);
					open = open && (corner - f->GetPosition()).Length() > f->GetRadius() + 2.0 * side;
				}
				if (open)
					return corner;
			}
		}
		std::fprintf(stderr, "no room for the containers in the system's root frame\n");
		std::exit(1);
	}

	// n random places in a cube of the given side, no two closer than the containers' bounding
	// spheres allow: the containers meet as they move, none starts inside another.
	std::vector<vector3d> PlacesApart(Random &rng, int n, double side)
	{
		constexpr double kApart = 1.75; // a one metre box's diagonal, and a little
		const auto cellOf = [](const vector3d &p) {
			return std::array<int64_t, 3> { int64_t(p.x / kApart), int64_t(p.y / kApart), int64_t(p.z / kApart) };
		};
		std::map<std::array<int64_t, 3>, std::vector<vector3d>> cells;
		std::vector<vector3d> places;
		while (int(places.size()) < n) {
			const vector3d p = vector3d(rng.Double(), rng.Double(), rng.Double()) * side;
			const auto c = cellOf(p);
			bool apart = true;
			for (int64_t dx = -1; dx <= 1 && apart; ++dx)
				for (int64_t dy = -1; dy <= 1 && apart; ++dy)
					for (int64_t dz = -1; dz <= 1 && apart; ++dz) {
						auto it = cells.find({ c[0] + dx, c[1] + dy, c[2] + dz });
						if (it == cells.end())
							continue;
						for (const vector3d &q : it->second)
							apart = apart && (p - q).Length() >= kApart;
					}
			if (!apart)
				continue;
			cells[c].push_back(p);
			places.push_back(p);
		}
		return places;
	}

	// The generated system and n containers in its root frame, in a cube far from its bodies, none
	// inside another unless overlapping is asked for.
	struct World {
		explicit World(int n, bool overlapping = false)
		{
			GameContext::Set(&Context());
			Context().galaxy = TheGalaxy().Get();
			BaseSphere::Init(&Context().dummyRenderer);
			Star::RegisterLoader();
			Planet::RegisterLoader();
			space = std::make_unique<Space>(&Context(), TheGalaxy(), TheSystem());
			Context().space = space.get();
			system = space->GetNumBodies();
			Random rng(1234u);
			const double side = 3.0 * std::cbrt(double(n));
			const vector3d corner = OpenCorner(side);
			std::vector<vector3d> places;
			if (overlapping) {
				for (int i = 0; i < n; ++i)
					places.push_back(vector3d(rng.Double(), rng.Double(), rng.Double()) * side);
			} else {
				places = PlacesApart(rng, n, side);
			}
			for (const vector3d &pos : places) {
				auto *c = new CargoBody(LuaRef());
				c->SetFrame(space->GetRootFrame());
				c->SetPosition(corner + pos);
				c->SetVelocity(vector3d(rng.Double(-1, 1), rng.Double(-1, 1), rng.Double(-1, 1)) * 0.577);
				space->AddBody(c);
			}
			space->GetNearBodyIndex().Prepare();
		}
		~World()
		{
			Context().space = nullptr;
			space.reset();
			Body::UnregisterLoader(PhysicsObjectType::STAR);
			Body::UnregisterLoader(PhysicsObjectType::PLANET);
			BaseSphere::Uninit();
			Frame::DeleteFrames();
			GameContext::Set(nullptr);
		}
		std::unique_ptr<Space> space;
		size_t system = 0; // the system's own bodies, before the containers
	};

	void StepWorld(benchmark::State &state, bool overlapping)
	{
		World world(int(state.range(0)), overlapping);
		for (auto _ : state)
			world.space->TimeStep(kStep);
		state.counters["bodies"] = double(world.space->GetNumBodies());
		state.SetItemsProcessed(state.iterations());
	}

	void BM_TimeStep(benchmark::State &state) { StepWorld(state, false); }
	void BM_TimeStepOverlapping(benchmark::State &state) { StepWorld(state, true); }

	void BM_IntegrateOnly(benchmark::State &state)
	{
		World world(int(state.range(0)));
		const std::vector<Body *> containers(world.space->GetBodies().begin() + ptrdiff_t(world.system),
			world.space->GetBodies().end());
		for (auto _ : state) {
			for (Body *b : containers)
				b->TimeStepUpdate(kStep);
		}
		state.SetItemsProcessed(state.iterations());
	}

	// The world changes as it steps (containers meet and part, overlapping ones are pushed apart,
	// some break), so every size is timed over the same stretch of simulated time, or a size that
	// runs fewer steps would be measured in another phase than the others.
	constexpr int kTimedSteps = 180;
	BENCHMARK(BM_TimeStep)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(kTimedSteps)->Unit(benchmark::kMicrosecond);
	BENCHMARK(BM_TimeStepOverlapping)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(kTimedSteps)->Unit(benchmark::kMicrosecond);
	BENCHMARK(BM_IntegrateOnly)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
	// Trusted, as the installed data folder is: custom systems' builder scripts run.
	static FileSystem::FileSourceFS data(std::string(KX_SOURCE_DIR) + "/data", true);
	FileSystem::gameDataFiles.PrependSource(&data);
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	RateReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();

	for (const char *start : { "BM_TimeStep", "BM_TimeStepOverlapping" }) {
		fmt::print("\n{}\n{:<10} {:>14} {:>16} {:>16} {:>16}\n", start, "bodies", "steps/s", "integrate/s",
			"step/floor", "step growth");
		double previous = 0.0;
		for (const char *size : { "100", "1000", "10000" }) {
			auto step = reporter.rates.find(std::string(start) + "/" + size);
			auto floor = reporter.rates.find(std::string("BM_IntegrateOnly/") + size);
			if (step == reporter.rates.end() || floor == reporter.rates.end())
				continue;
			const std::string growth = previous > 0.0 ? fmt::format("{:.1f}x", previous / step->second) : "-";
			fmt::print("{:<10} {:>14.1f} {:>16.1f} {:>15.2f}x {:>16}\n", size, step->second, floor->second,
				floor->second / step->second, growth);
			previous = step->second;
		}
	}
	return 0;
}
