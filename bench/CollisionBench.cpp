// Collision passes of a frame's container (BM_Collide*): one-metre containers drifting through a
// field where each has about 27 m³ to itself, with three 20 m ships along its sides (the ordinary
// case: a few contacts a pass), and a crowd of 200 containers all overlapping each other (every pair
// touches: the pass must report them all), and the field in a frame that also holds a body a
// million km off. Items per second are objects per second.
//
// Ray casts against a collision mesh of 100k triangles: every triangle tested in turn (the
// baseline), the candidates of a midpoint-split hierarchy, and those of the binned surface-area
// hierarchy the collision-mesh tree keeps. The same random rays go to all three, one ray per
// iteration, so items per second is rays per second. The build time of each hierarchy kind over
// the mesh's triangle boxes is measured too.

#include "collider/BinnedAreaBVHTree.h"
#include "collider/CollisionContainer.h"
#include "collider/CollisionObject.h"
#include "collider/CollisionMeshTree.h"
#include "collider/SingleBVHTree.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {
	constexpr int NU = 250, NV = 200; // 2 x 250 x 200 = 100k triangles
	constexpr int NUM_RAYS = 4096;

	struct Ray {
		vector3f start, dir;
	};

	struct Scene {
		std::unique_ptr<CollisionMeshTree> mesh;
		std::vector<AABBd> triBoxes;
		AABBd bounds;
		SingleBVHTree midpoint;
		std::vector<Ray> rays;
	};

	// A torus whose tube radius ripples, so that triangles differ in size and direction.
	std::unique_ptr<CollisionMeshTree> MakeMesh()
	{
		std::vector<vector3f> vertices;
		std::vector<uint32_t> indices, flags;
		const double tau = 6.283185307179586;
		for (int i = 0; i < NU; ++i)
			for (int j = 0; j < NV; ++j) {
				const double u = tau * i / NU, v = tau * j / NV;
				const double r = 10.0 + 2.0 * std::sin(5.0 * u) * std::cos(3.0 * v);
				vertices.emplace_back(float((40.0 + r * std::cos(v)) * std::cos(u)),
					float((40.0 + r * std::cos(v)) * std::sin(u)), float(r * std::sin(v)));
			}
		auto at = [](int i, int j) { return uint32_t((i % NU) * NV + (j % NV)); };
		for (int i = 0; i < NU; ++i)
			for (int j = 0; j < NV; ++j) {
				indices.insert(indices.end(), { at(i, j), at(i + 1, j), at(i + 1, j + 1) });
				indices.insert(indices.end(), { at(i, j), at(i + 1, j + 1), at(i, j + 1) });
				flags.insert(flags.end(), { 0u, 0u });
			}
		return std::make_unique<CollisionMeshTree>(int(vertices.size()), NU * NV * 2, vertices, indices, flags);
	}

	void TraceBruteForce(const CollisionMeshTree &mesh, const Ray &ray, TriangleHit &hit)
	{
		const int n = int(mesh.GetNumTris());
		for (int t = 0; t < n; ++t)
			mesh.RayTriIntersect(1, ray.start, &ray.dir, 3 * t, &hit);
	}

	// What the collision-mesh tree does for a ray, with any hierarchy over its triangles.
	void TraceWith(const CollisionMeshTree &mesh, const SingleBVHTreeBase &bvh, const Ray &ray, TriangleHit &hit,
		std::vector<int32_t> &candidates)
	{
		const vector3d invDir(1.0 / double(ray.dir.x), 1.0 / double(ray.dir.y), 1.0 / double(ray.dir.z));
		candidates.clear();
		bvh.QueryRay(vector3d(ray.start), invDir, candidates, 0, FLT_MAX);
		for (const int32_t tri : candidates)
			mesh.RayTriIntersect(1, ray.start, &ray.dir, 3 * tri, &hit);
	}

	Scene &GetScene()
	{
		static Scene *scene = [] {
			auto *s = new Scene;
			s->mesh = MakeMesh();
			const auto &v = s->mesh->GetVertices();
			const auto &idx = s->mesh->GetIndices();
			s->bounds = AABBd::Inverted();
			for (uint32_t t = 0; t < s->mesh->GetNumTris(); ++t) {
				AABBd box = AABBd::Inverted();
				for (int k = 0; k < 3; ++k)
					box.Update(vector3d(v[idx[3 * t + k]]));
				s->triBoxes.push_back(box);
				s->bounds.Update(box);
			}
			s->midpoint.Build(s->bounds, s->triBoxes.data(), uint32_t(s->triBoxes.size()));

			// From a sphere around the mesh towards a point of its box: most rays hit, some pass
			// through the hole or beside the ring.
			std::mt19937 rng(120);
			std::normal_distribution<double> normal;
			std::uniform_real_distribution<double> unit(0.0, 1.0);
			const vector3d lo = s->bounds.min, hi = s->bounds.max;
			for (int i = 0; i < NUM_RAYS; ++i) {
				const vector3d onSphere = vector3d(normal(rng), normal(rng), normal(rng)).Normalized() * 120.0;
				const vector3d target(lo.x + (hi.x - lo.x) * unit(rng), lo.y + (hi.y - lo.y) * unit(rng),
					lo.z + (hi.z - lo.z) * unit(rng));
				s->rays.push_back({ vector3f(onSphere), vector3f((target - onSphere).Normalized()) });
			}

			// The three ways must agree, or the figures mean nothing.
			std::vector<int32_t> candidates;
			int hits = 0;
			for (int i = 0; i < 256; ++i) {
				TriangleHit a, b, c;
				a.dist = b.dist = c.dist = FLT_MAX;
				TraceBruteForce(*s->mesh, s->rays[i], a);
				TraceWith(*s->mesh, s->midpoint, s->rays[i], b, candidates);
				s->mesh->TraceRay(s->rays[i].start, s->rays[i].dir, c);
				if (a.triIdx != b.triIdx || a.triIdx != c.triIdx || a.dist != b.dist || a.dist != c.dist) {
					std::fprintf(stderr, "ray %d: brute force, midpoint and surface-area results differ\n", i);
					std::abort();
				}
				hits += a.triIdx >= 0;
			}
			// Work per ray that load on the machine does not blur: triangles tested per ray.
			size_t midpointTests = 0, areaTests = 0;
			for (const Ray &ray : s->rays) {
				TriangleHit hit;
				hit.dist = FLT_MAX;
				TraceWith(*s->mesh, s->midpoint, ray, hit, candidates);
				midpointTests += candidates.size();
				TraceWith(*s->mesh, *s->mesh->GetTriTree(), ray, hit, candidates);
				areaTests += candidates.size();
			}
			std::printf("mesh: %u triangles; %d of 256 checked rays hit\n"
						"SAH cost: midpoint tree %.3f, surface-area tree %.3f\n"
						"triangles tested per ray: midpoint tree %.1f, surface-area tree %.1f\n",
				s->mesh->GetNumTris(), hits, s->midpoint.CalculateSAH(), s->mesh->GetTriTree()->CalculateSAH(),
				double(midpointTests) / NUM_RAYS, double(areaTests) / NUM_RAYS);
			return s;
		}();
		return *scene;
	}

	void BM_RayBruteForce(benchmark::State &state)
	{
		Scene &s = GetScene();
		size_t i = 0;
		for (auto _ : state) {
			TriangleHit hit;
			hit.dist = FLT_MAX;
			TraceBruteForce(*s.mesh, s.rays[i++ % NUM_RAYS], hit);
			benchmark::DoNotOptimize(hit);
		}
		state.SetItemsProcessed(int64_t(state.iterations()));
	}

	void BM_RayBvhMidpoint(benchmark::State &state)
	{
		Scene &s = GetScene();
		std::vector<int32_t> candidates;
		size_t i = 0;
		for (auto _ : state) {
			TriangleHit hit;
			hit.dist = FLT_MAX;
			TraceWith(*s.mesh, s.midpoint, s.rays[i++ % NUM_RAYS], hit, candidates);
			benchmark::DoNotOptimize(hit);
		}
		state.SetItemsProcessed(int64_t(state.iterations()));
	}

	void BM_RayBvhSah(benchmark::State &state)
	{
		Scene &s = GetScene();
		std::vector<int32_t> candidates;
		size_t i = 0;
		for (auto _ : state) {
			TriangleHit hit;
			hit.dist = FLT_MAX;
			TraceWith(*s.mesh, *s.mesh->GetTriTree(), s.rays[i++ % NUM_RAYS], hit, candidates);
			benchmark::DoNotOptimize(hit);
		}
		state.SetItemsProcessed(int64_t(state.iterations()));
	}

	template <typename Tree>
	void BuildTree(benchmark::State &state)
	{
		Scene &s = GetScene();
		Tree tree;
		for (auto _ : state) {
			tree.Build(s.bounds, s.triBoxes.data(), uint32_t(s.triBoxes.size()));
			benchmark::DoNotOptimize(tree.GetNodes());
		}
		state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.triBoxes.size()));
	}

	void BM_BuildBvhMidpoint(benchmark::State &state) { BuildTree<SingleBVHTree>(state); }

	// A box from -half to half with outward-facing triangles, two to a face.
	std::unique_ptr<CollisionMeshTree> BoxMesh(float half)
	{
		std::vector<vector3f> vertices;
		for (int i = 0; i < 8; ++i)
			vertices.emplace_back(i & 1 ? half : -half, i & 2 ? half : -half, i & 4 ? half : -half);
		const uint32_t faces[6][4] = { { 0, 2, 3, 1 }, { 4, 5, 7, 6 }, { 0, 1, 5, 4 }, { 2, 6, 7, 3 }, { 0, 4, 6, 2 }, { 1, 3, 7, 5 } };
		std::vector<uint32_t> indices, flags;
		for (const auto &f : faces) {
			indices.insert(indices.end(), { f[0], f[1], f[2], f[0], f[2], f[3] });
			flags.insert(flags.end(), { 0u, 0u });
		}
		return std::make_unique<CollisionMeshTree>(8, 12, vertices, indices, flags);
	}

	struct CollideScene {
		std::unique_ptr<CollisionMeshTree> container = BoxMesh(0.5f), ship = BoxMesh(10.0f);
		std::vector<std::unique_ptr<CollisionObject>> objects;
		std::vector<vector3d> drift;
		CollisionContainer space;
	};

	size_t g_benchContacts = 0;
	void CountContact(CollisionContact *) { ++g_benchContacts; }

	void RunPasses(benchmark::State &state, CollideScene &s)
	{
		// Every object drifts one way for 100 passes and back for the next 100, so that the scene
		// stays the same however many passes a run takes.
		g_benchContacts = 0;
		int pass = 0;
		for (auto _ : state) {
			s.space.Collide(&CountContact);
			const double way = pass++ / 100 % 2 ? -1.0 : 1.0;
			for (size_t i = 0; i < s.objects.size(); ++i)
				s.objects[i]->MoveTo(s.objects[i]->GetTransform(), s.objects[i]->GetPosition() + s.drift[i] * way);
		}
		state.counters["contacts/pass"] = double(g_benchContacts) / double(state.iterations());
		state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.objects.size()));
	}

	matrix4x4d RandomTurn(std::mt19937 &rng)
	{
		std::uniform_real_distribution<double> unit(-1.0, 1.0);
		const vector3d axis = vector3d(unit(rng), unit(rng), unit(rng) + 2.0).Normalized();
		return matrix4x4d::RotateMatrix(unit(rng) * 3.0, axis.x, axis.y, axis.z);
	}

	void FillContainerField(CollideScene &s, int n)
	{
		std::mt19937 rng(71);
		const double side = std::cbrt(27.0 * n);
		std::uniform_real_distribution<double> place(0.0, side), speed(-0.01, 0.01);
		for (int i = 0; i < n + 3; ++i) {
			// The ships lie along three faces of the field, each touching its outer layer.
			const bool ship = i >= n;
			vector3d at(place(rng), place(rng), place(rng));
			if (ship)
				at[i - n] = side + 9.5;
			s.objects.push_back(std::make_unique<CollisionObject>(ship ? s.ship.get() : s.container.get(),
				ship ? matrix4x4d::Identity() : RandomTurn(rng), at, nullptr));
			s.drift.emplace_back(speed(rng), speed(rng), speed(rng));
			s.space.AddObject(s.objects.back().get());
		}
	}

	void BM_CollideContainerField(benchmark::State &state)
	{
		CollideScene s;
		FillContainerField(s, int(state.range(0)));
		RunPasses(state, s);
	}

	// The same field in a frame that also holds a container a million km off, which leaves the
	// grid's cells as wide as before but its cell numbers to be closed up.
	void BM_CollideContainerFieldWithFarBody(benchmark::State &state)
	{
		CollideScene s;
		FillContainerField(s, int(state.range(0)));
		s.objects.push_back(std::make_unique<CollisionObject>(s.container.get(), matrix4x4d::Identity(),
			vector3d(6e8, -6e8, 6e8), nullptr));
		s.drift.emplace_back(0.0);
		s.space.AddObject(s.objects.back().get());
		RunPasses(state, s);
	}

	void BM_CollideOverlappingCrowd(benchmark::State &state)
	{
		CollideScene s;
		std::mt19937 rng(73);
		std::uniform_real_distribution<double> place(0.0, 0.5), speed(-1e-4, 1e-4);
		for (int i = 0; i < int(state.range(0)); ++i) {
			s.objects.push_back(std::make_unique<CollisionObject>(s.container.get(), RandomTurn(rng),
				vector3d(place(rng), place(rng), place(rng)), nullptr));
			s.drift.emplace_back(speed(rng), speed(rng), speed(rng));
			s.space.AddObject(s.objects.back().get());
		}
		RunPasses(state, s);
	}
	void BM_BuildBvhSah(benchmark::State &state) { BuildTree<BinnedAreaBVHTree>(state); }

	// The whole collision-mesh tree: welding, edges and both surface-area hierarchies.
	void BM_BuildCollisionMeshTree(benchmark::State &state)
	{
		for (auto _ : state) {
			auto mesh = MakeMesh();
			benchmark::DoNotOptimize(mesh.get());
		}
	}
} // namespace

BENCHMARK(BM_CollideContainerField)->Arg(40)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollideContainerFieldWithFarBody)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollideOverlappingCrowd)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RayBruteForce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RayBvhMidpoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RayBvhSah)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildBvhMidpoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBvhSah)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCollisionMeshTree)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
