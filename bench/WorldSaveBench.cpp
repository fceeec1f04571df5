// The world's saved form against its text: BM_SaveWorld writes a world of N armed ships into a
// JSON document (Space::ToJson: every ship's body, model, dynamic body, ship object, shields and
// gun manager), BM_DumpOnly writes that document out as text; BM_LoadWorld builds the world from
// the document (Space from JSON: the body factory, every ship's type, model, components and
// fix-ups), BM_ParseOnly parses the text back into a document. Each ship carries two guns on
// mounts along its nose, its weapon group aimed at the next ship. Rates are runs per second;
// the closing table gives save/dump and load/parse for each size.

#include "RateReporter.h"
#include "core/Json.h"
#include "filesystem/FileSystem.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "graphics/dummy/RendererDummy.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/Loader.h"
#include "ship/GunManager.h"
#include "ship/HyperspaceCloud.h"
#include "ship/Ship.h"
#include "world/BodyComponent.h"
#include "world/Frame.h"
#include "world/GameContext.h"
#include "world/Projectile.h"
#include "world/Space.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

	class BenchContext : public GameContext {
	public:
		SceneGraph::Model *FindModel(const std::string &name, bool allowPlaceholder) override
		{
			auto it = models.find(name);
			if (it != models.end())
				return it->second.get();
			SceneGraph::Loader loader(&renderer, false, false);
			SceneGraph::Model *m = nullptr;
			try {
				m = loader.LoadModel(name);
			} catch (...) {
			}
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

	RefCountedPtr<Galaxy> BenchGalaxy()
	{
		static RefCountedPtr<Galaxy> galaxy(new DensityMapGalaxy(RefCountedPtr<GalaxyGenerator>(new GalaxyGenerator("legacy", 1)),
			std::vector<uint8_t>(1, 0), 1, 1, "none", "systems", 50000.0f, 25000.0f, 0.0f));
		return galaxy;
	}

	// The smallest saved world: one root frame, no bodies, no star system (no sectors made).
	const char *kEmptyWorld = R"({"space": {"bodies": [], "frame": {"frameId": 0, "flags": 0,
		"radius": 1e30, "label": "root", "pos": null, "ang_speed": 0, "init_orient": null,
		"index_for_system_body": 0, "index_for_astro_body": 0, "sfx_array": []}}})";

	struct World {
		explicit World(int n)
		{
			GameContext::Set(&Context());
			space = std::make_unique<Space>(&Context(), BenchGalaxy(), Json::parse(kEmptyWorld), 0.0);
			Context().space = space.get();
			std::vector<Ship *> ships;
			const float limits[2] = { 15.0f, 15.0f };
			GunManager::WeaponData gun;
			gun.rpm = 300.0f;
			gun.heatPerShot = 0.01f;
			gun.cooling = 0.05f;
			gun.projectile.lifespan = 2.0f;
			gun.projectile.damage = 100.0f;
			gun.projectile.length = 20.0f;
			gun.projectile.width = 1.0f;
			gun.projectile.speed = 1000.0f;
			for (int i = 0; i < n; ++i) {
				auto *ship = new Ship("kestrel");
				ship->SetFrame(space->GetRootFrame());
				ship->SetPosition(vector3d(100.0 * (i % 32), 100.0 * ((i / 32) % 32), 100.0 * (i / 1024)));
				ship->SetVelocity(vector3d(1.0, 2.0, 3.0));
				ship->SetShipName(fmt::format("Ship {}", i));
				GunManager *guns = ship->GetGunManager();
				guns->AddWeaponMount("nose", "", limits);
				guns->AddWeaponMount("belly", "", limits);
				guns->MountWeapon("nose", gun);
				guns->MountWeapon("belly", gun);
				space->AddBody(ship);
				ships.push_back(ship);
			}
			for (int i = 0; i < n; ++i)
				ships[i]->GetGunManager()->SetGroupTarget(0, ships[(i + 1) % n]);
		}
		~World() { Drop(space); }
		static void Drop(std::unique_ptr<Space> &s)
		{
			Context().space = nullptr;
			s.reset();
			Frame::DeleteFrames();
		}
		std::unique_ptr<Space> space;
	};

	// The saved document and its text of a world of n ships, made once per size.
	const Json &SavedWorld(int n)
	{
		static std::map<int, Json> saved;
		auto it = saved.find(n);
		if (it == saved.end()) {
			World world(n);
			Json j;
			world.space->ToJson(j);
			it = saved.emplace(n, std::move(j)).first;
		}
		return it->second;
	}

	void BM_SaveWorld(benchmark::State &state)
	{
		World world(int(state.range(0)));
		for (auto _ : state) {
			auto j = std::make_unique<Json>();
			world.space->ToJson(*j);
			benchmark::DoNotOptimize(*j);
			// Freeing the document is not the save's work (the dump's baseline frees none).
			state.PauseTiming();
			j.reset();
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations());
	}

	void BM_DumpOnly(benchmark::State &state)
	{
		const Json &j = SavedWorld(int(state.range(0)));
		size_t bytes = 0;
		for (auto _ : state) {
			std::string text = j.dump();
			bytes = text.size();
			benchmark::DoNotOptimize(text);
		}
		state.counters["bytes"] = double(bytes);
		state.SetItemsProcessed(state.iterations());
	}

	void BM_LoadWorld(benchmark::State &state)
	{
		const Json &j = SavedWorld(int(state.range(0)));
		GameContext::Set(&Context());
		for (auto _ : state) {
			auto space = std::make_unique<Space>(&Context(), BenchGalaxy(), j, 0.0);
			state.PauseTiming();
			World::Drop(space);
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations());
	}

	void BM_ParseOnly(benchmark::State &state)
	{
		const std::string text = SavedWorld(int(state.range(0))).dump();
		for (auto _ : state) {
			auto j = std::make_unique<Json>(Json::parse(text));
			benchmark::DoNotOptimize(*j);
			state.PauseTiming();
			j.reset();
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations());
	}

	BENCHMARK(BM_SaveWorld)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_DumpOnly)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_LoadWorld)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_ParseOnly)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
	static FileSystem::FileSourceFS data(std::string(KX_SOURCE_DIR) + "/data");
	FileSystem::gameDataFiles.PrependSource(&data);
	BodyComponentDB::Init();
	if (!ShipType::Load())
		return 1;
	Ship::RegisterLoader();
	HyperspaceCloud::RegisterLoader();
	Projectile::RegisterLoader();
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	RateReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();

	fmt::print("\n{:<8} {:>12} {:>12} {:>12} {:>12} {:>12} {:>12}\n", "ships", "save ms", "dump ms", "save/dump",
		"load ms", "parse ms", "load/parse");
	for (const char *size : { "100", "1000" }) {
		auto rate = [&](const char *name) {
			auto it = reporter.rates.find(std::string(name) + "/" + size);
			return it == reporter.rates.end() ? 0.0 : it->second;
		};
		const double save = rate("BM_SaveWorld"), dump = rate("BM_DumpOnly"), load = rate("BM_LoadWorld"),
					 parse = rate("BM_ParseOnly");
		if (save <= 0.0 || dump <= 0.0 || load <= 0.0 || parse <= 0.0)
			continue;
		fmt::print("{:<8} {:>12.2f} {:>12.2f} {:>11.2f}x {:>12.2f} {:>12.2f} {:>11.2f}x\n", size, 1000.0 / save,
			1000.0 / dump, dump / save, 1000.0 / load, 1000.0 / parse, parse / load);
	}
	Context().models.clear();
	return 0;
}
