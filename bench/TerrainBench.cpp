// Terrain sampling speed. Every case works on the 35 × 35 directions of one patch mesh job at inner
// edge 17 (a small patch of the sphere), in samples (positions) per second:
//
//   BM_Heights/<kind>      Terrain::GetHeights of one height kind over the grid, in one call;
//   BM_Colors/<kind>       Terrain::GetColor of one colour kind at each position, with the heights
//                          and normals of its usual height kind computed beforehand;
//   BM_SimplexNoise        bare SimplexNoise samples at the same points, the unit of cost;
//   BM_SamplesShared/<n>   heights then colours of the grid on n threads at once, every thread
//                          reading one shared MountainsRivers + EarthLike terrain into arrays of
//                          its own;
//   BM_NoiseThreads/<n>    bare noise samples on n threads at once: the baseline of the scaling,
//                          which shows what the machine gives n threads while others use it.
//
// The closing tables give each kind's cost in noise samples per position (the noise rate over the
// kind's rate), the costliest first, and the shared-terrain scaling: the rate at n threads over
// n × the one-thread rate, whose goal is at least 0.9 up to the physical cores, beside the same
// ratio of the bare noise baseline.

#include "RateReporter.h"
#include "core/SimplexNoise.h"
#include "filesystem/FileSystem.h"
#include "galaxy/SystemBody.h"
#include "terrain/TerrainGenerator.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
	constexpr int kEdge = 35; // 2 × 17 + 1 vertices along a side
	constexpr int kCount = kEdge * kEdge;

	void Setup()
	{
		static bool done = [] {
			static FileSystem::FileSourceFS data(std::string(KX_SOURCE_DIR) + "/data");
			FileSystem::gameDataFiles.AppendSource(&data);
			return true;
		}();
		(void)done;
	}

	// The patch directions, row by row, from the four corner directions of a patch on the +z face.
	const std::vector<vector3d> &Grid()
	{
		static const std::vector<vector3d> grid = [] {
			const vector3d c0 = vector3d(0.30, 0.20, 1.0).Normalized();
			const vector3d c1 = vector3d(0.42, 0.20, 1.0).Normalized();
			const vector3d c2 = vector3d(0.42, 0.32, 1.0).Normalized();
			const vector3d c3 = vector3d(0.30, 0.32, 1.0).Normalized();
			std::vector<vector3d> g;
			g.reserve(kCount);
			for (int j = 0; j < kEdge; ++j) {
				for (int i = 0; i < kEdge; ++i) {
					const double u = double(i) / (kEdge - 1), v = double(j) / (kEdge - 1);
					g.push_back((c0 + (c1 - c0) * (u * (1 - v)) + (c2 - c0) * (u * v) + (c3 - c0) * ((1 - u) * v)).Normalized());
				}
			}
			return g;
		}();
		return grid;
	}

	std::unique_ptr<SystemBody> Planet(bool mapped, uint32_t mapType)
	{
		auto body = std::make_unique<SystemBody>(SystemPath(1, 2, 3, 4, 5), nullptr);
		body->name = "Bench";
		body->type = SystemBody::TYPE_PLANET_TERRESTRIAL;
		body->seed = 0x7e11a;
		body->radius = fixed(1, 1);
		body->mass = fixed(1, 1);
		body->volatileLiquid = fixed(1, 2);
		body->volatileIces = fixed(3, 10);
		body->volcanicity = fixed(3, 10);
		body->metallicity = fixed(1, 2);
		body->life = fixed(1, 2);
		if (mapped) {
			body->heightMapFilename = mapType == 0 ? "heightmaps/plain-islands.hmap" : "heightmaps/scaled-ridges.hmap";
			body->heightMapFractal = mapType;
		}
		return body;
	}

	RefCountedPtr<Terrain> Make(TerrainFactory factory, bool mapped, uint32_t mapType)
	{
		Setup();
		const auto body = Planet(mapped, mapType);
		return RefCountedPtr<Terrain>(factory(body.get()));
	}

	// Normals of the surface over the grid from the neighbouring vertices.
	std::vector<vector3d> Normals(const Terrain &t, const std::vector<double> &heights)
	{
		const std::vector<vector3d> &g = Grid();
		auto at = [&](int i, int j) {
			i = std::clamp(i, 0, kEdge - 1);
			j = std::clamp(j, 0, kEdge - 1);
			return g[j * kEdge + i] * (1.0 + heights[j * kEdge + i]);
		};
		std::vector<vector3d> n(kCount);
		for (int j = 0; j < kEdge; ++j)
			for (int i = 0; i < kEdge; ++i) {
				const vector3d c = (at(i + 1, j) - at(i - 1, j)).Cross(at(i, j + 1) - at(i, j - 1));
				n[j * kEdge + i] = c.Length() > 0.0 ? c.Normalized() : g[j * kEdge + i];
			}
		return n;
	}

	void BM_Heights(benchmark::State &state, TerrainFactory factory, bool mapped, uint32_t mapType)
	{
		const RefCountedPtr<Terrain> t = Make(factory, mapped, mapType);
		const std::vector<vector3d> &g = Grid();
		std::vector<double> heights(kCount);
		for (auto _ : state) {
			t->GetHeights(g.data(), heights.data(), kCount);
			benchmark::DoNotOptimize(heights.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCount);
	}

	void BM_Colors(benchmark::State &state, TerrainFactory factory, bool mapped, uint32_t mapType)
	{
		const RefCountedPtr<Terrain> t = Make(factory, mapped, mapType);
		const std::vector<vector3d> &g = Grid();
		std::vector<double> heights(kCount);
		t->GetHeights(g.data(), heights.data(), kCount);
		const std::vector<vector3d> normals = Normals(*t, heights);
		std::vector<vector3d> colors(kCount);
		for (auto _ : state) {
			for (int i = 0; i < kCount; ++i)
				colors[i] = t->GetColor(g[i], heights[i], normals[i]);
			benchmark::DoNotOptimize(colors.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCount);
	}

	void BM_SimplexNoise(benchmark::State &state)
	{
		const std::vector<vector3d> &g = Grid();
		// Scaled as an octave in the middle of a definition would be; one array per thread.
		std::vector<vector3d> points(kCount);
		for (int i = 0; i < kCount; ++i)
			points[i] = g[i] * 3000.0;
		for (auto _ : state) {
			double sum = 0.0;
			for (const vector3d &p : points)
				sum += SimplexNoise(p);
			benchmark::DoNotOptimize(sum);
		}
		state.SetItemsProcessed(state.iterations() * kCount);
	}

	const Terrain &SharedTerrain()
	{
		static const RefCountedPtr<Terrain> shared =
			Make(&InstanceGenerator<TerrainHeightMountainsRivers, TerrainColorEarthLike>, false, 0);
		return *shared;
	}

	void BM_SamplesShared(benchmark::State &state)
	{
		const Terrain &t = SharedTerrain();
		const std::vector<vector3d> &g = Grid();
		std::vector<double> heights(kCount);
		std::vector<vector3d> colors(kCount);
		for (auto _ : state) {
			t.GetHeights(g.data(), heights.data(), kCount);
			for (int i = 0; i < kCount; ++i)
				colors[i] = t.GetColor(g[i], heights[i], g[i]);
			benchmark::DoNotOptimize(colors.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCount);
	}

	int AllThreads()
	{
		return std::max(1, int(std::thread::hardware_concurrency()));
	}

	struct Kind {
		const char *name;
		TerrainFactory factory;
		bool mapped;
		uint32_t mapType;
	};

	// Heights under a plain colour half; the mapped kinds read the shipped sample maps.
#define KX_HEIGHT_KIND(kind) { #kind, &InstanceGenerator<TerrainHeight##kind, TerrainColorWhite>, false, 0 },
	Kind kHeightKinds[] = { KX_TERRAIN_HEIGHT_KINDS(KX_HEIGHT_KIND) };
#undef KX_HEIGHT_KIND

	// Each colour kind over the first height kind it is paired with.
#define KX_COLOR_ON(height, color)                                                         \
	{                                                                                      \
#color, &InstanceGenerator < TerrainHeight##height, TerrainColor##color>, false, 0 \
	}
	Kind kColorKinds[] = {
		KX_COLOR_ON(Asteroid, Asteroid),
		KX_COLOR_ON(Asteroid2, BandedRock),
		KX_COLOR_ON(Ellipsoid, Black),
		KX_COLOR_ON(HillsRidged, Desert),
		KX_COLOR_ON(HillsRidged, EarthLike),
		{ "EarthLikeHeightmapped", &InstanceGenerator<TerrainHeightMapped, TerrainColorEarthLikeHeightmapped>, true, 0 },
		KX_COLOR_ON(Flat, GGJupiter),
		KX_COLOR_ON(Flat, GGNeptune),
		KX_COLOR_ON(Flat, GGNeptune2),
		KX_COLOR_ON(Flat, GGSaturn),
		KX_COLOR_ON(Flat, GGSaturn2),
		KX_COLOR_ON(Flat, GGUranus),
		KX_COLOR_ON(HillsRidged, Ice),
		KX_COLOR_ON(HillsNormal, Rock),
		{ "Rock2", &InstanceGenerator<TerrainHeightMapped2, TerrainColorRock2>, true, 1 },
		KX_COLOR_ON(Ellipsoid, StarBrownDwarf),
		KX_COLOR_ON(Ellipsoid, StarG),
		KX_COLOR_ON(Ellipsoid, StarK),
		KX_COLOR_ON(Ellipsoid, StarM),
		KX_COLOR_ON(Ellipsoid, StarWhiteDwarf),
		KX_COLOR_ON(HillsRidged, TFGood),
		KX_COLOR_ON(HillsRidged, TFPoor),
		KX_COLOR_ON(RuggedLava, Volcanic),
		KX_COLOR_ON(Ellipsoid, White),
	};
#undef KX_COLOR_ON

	void RegisterAll()
	{
		for (Kind &k : kHeightKinds) {
			if (std::string(k.name) == "Mapped" || std::string(k.name) == "Mapped2") {
				k.mapped = true;
				k.mapType = std::string(k.name) == "Mapped" ? 0 : 1;
			}
			benchmark::RegisterBenchmark((std::string("BM_Heights/") + k.name).c_str(), BM_Heights, k.factory, k.mapped, k.mapType);
		}
		for (const Kind &k : kColorKinds)
			benchmark::RegisterBenchmark((std::string("BM_Colors/") + k.name).c_str(), BM_Colors, k.factory, k.mapped, k.mapType);
		benchmark::RegisterBenchmark("BM_SimplexNoise", BM_SimplexNoise);
		std::vector<int> counts = { 1, 2, 4, AllThreads() };
		std::sort(counts.begin(), counts.end());
		counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
		for (int n : counts)
			benchmark::RegisterBenchmark((std::string("BM_SamplesShared/") + std::to_string(n)).c_str(), BM_SamplesShared)->Threads(n)->UseRealTime();
		for (int n : counts)
			benchmark::RegisterBenchmark((std::string("BM_NoiseThreads/") + std::to_string(n)).c_str(), BM_SimplexNoise)->Threads(n)->UseRealTime();
	}

} // namespace

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	RegisterAll();
	RateReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();

	const auto noise = reporter.rates.find("BM_SimplexNoise");
	if (noise != reporter.rates.end()) {
		std::vector<std::pair<double, std::string>> costs;
		for (const auto &[name, rate] : reporter.rates)
			if (name.rfind("BM_Heights/", 0) == 0 || name.rfind("BM_Colors/", 0) == 0)
				costs.emplace_back(noise->second / rate, name);
		std::sort(costs.rbegin(), costs.rend());
		fmt::print("\n{:<36} {:>16} {:>14}\n", "kind (costliest first)", "positions/s", "noise/position");
		fmt::print("{:<36} {:>16.0f} {:>14.2f}\n", "BM_SimplexNoise", noise->second, 1.0);
		for (const auto &[cost, name] : costs)
			fmt::print("{:<36} {:>16.0f} {:>14.2f}\n", name, reporter.rates[name], cost);
	}

	// Rates by thread count of one case run with ->Threads(n).
	auto byThreads = [&reporter](const std::string &prefix) {
		std::map<int, double> out;
		for (const auto &[name, rate] : reporter.rates) {
			const size_t at = name.find("threads:");
			if (name.rfind(prefix, 0) == 0 && at != std::string::npos)
				out[std::stoi(name.substr(at + 8))] = rate;
		}
		return out;
	};
	std::map<int, double> shared = byThreads("BM_SamplesShared/");
	std::map<int, double> noiseThreads = byThreads("BM_NoiseThreads/");
	if (shared.count(1)) {
		fmt::print("\n{:<24} {:>14} {:>14} {:>14}  (goal: shared ratio >= 0.90 up to the physical cores)\n", "threads", "positions/s",
			"shared ratio", "noise ratio");
		for (const auto &[threads, rate] : shared) {
			const double ratio = rate / (threads * shared[1]);
			const double base = noiseThreads.count(1) && noiseThreads.count(threads) ? noiseThreads[threads] / (threads * noiseThreads[1]) : 0.0;
			fmt::print("{:<24} {:>14.0f} {:>14.2f} {:>14.2f}\n", fmt::format("BM_SamplesShared/{}", threads), rate, ratio, base);
		}
	}
	return 0;
}
