#pragma once
// Reorders a triangle list for a GPU's post-transform vertex cache (linear-speed vertex cache
// optimisation over a simulated cache of 32 vertices). Each step draws the triangle whose
// vertices score best: recently used vertices (in the cache) and vertices with few triangles
// left score high. The search looks only at the triangles of the cached vertices and rescans
// every triangle only when none of those has undrawn triangles left, so it runs in time linear in
// the triangle count. Every triangle keeps its three indices in their order.

#include <cstdint>
#include <vector>

class VertexCacheOptimizer {
public:
	static constexpr int kCacheSize = 32; // the simulated cache: the first slots of the list
	static constexpr int kListSize = 40; // most recently used vertices
	static constexpr uint32_t kEmpty = 0x7FFFFFFF; // an empty slot; never a valid index

	enum Result : int {
		Done = 0,
		BadIndex = 1, // an index of kEmpty or not below the vertex count: nothing changed
		NoTriangles = 2, // triangleCount below 1: nothing changed
	};

	// Reorders the first triangleCount triangles of indices in place.
	Result Optimize(uint32_t *indices, int triangleCount);

	// Post-transform cache misses of drawing the list through a first-in first-out cache of
	// cacheSize vertices: the measure the optimiser lowers.
	static int CountCacheMisses(const uint32_t *indices, int triangleCount, int cacheSize);

private:
	struct Vertex {
		int cachePos = -1;
		float score = 0.0f;
		int remaining = 0; // undrawn triangles: the first `remaining` entries of triangles
		std::vector<int> triangles;
		bool scoreValid = false;
	};
	struct Triangle {
		bool drawn = false;
		bool scoreValid = false;
		float score = 0.0f;
		uint32_t v[3] = { 0, 0, 0 };
	};

	Result Init(const uint32_t *indices, int triangleCount);
	float VertexScore(const Vertex &v) const;
	float ScoreTriangle(Triangle &t);
	int ScoreAllTriangles();
	void AddTriangle(int t);
	void MoveTriangleToEnd(Vertex &v, int t);
	bool InvalidateCachedScores();
	int FindBestInCache();

	std::vector<Vertex> m_vertices;
	std::vector<Triangle> m_triangles;
	std::vector<int> m_drawOrder;
	uint32_t m_slots[kListSize];
	int m_best = -1;
};
