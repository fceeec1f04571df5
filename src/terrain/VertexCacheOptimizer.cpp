/*
 * Orders triangles greedily, one per step, and writes the new order over the caller's indices.
 * Init copies the triangles and links each vertex to those that use it; each step then draws the
 * best triangle, moves its vertices to the front of the slot list, marks the affected scores stale
 * and looks for the next best. The state lives in members that Init resets, so an object can be
 * reused but not shared by two calls at once.
 */
#include "terrain/VertexCacheOptimizer.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace {
	constexpr float kCacheDecayPower = 1.5f;
	constexpr float kLastTriScore = 0.75f;
	constexpr float kValenceBoostScale = 2.0f;
	constexpr float kValenceBoostPower = 0.5f;
} // namespace

VertexCacheOptimizer::Result VertexCacheOptimizer::Optimize(uint32_t *indices, int triangleCount)
{
	if (triangleCount < 1)
		return NoTriangles;
	const Result init = Init(indices, triangleCount);
	if (init != Done)
		return init;
	while (int(m_drawOrder.size()) < triangleCount) {
		AddTriangle(m_best);
		// Invalidation must come before the search, which would otherwise read scores from older
		// cache positions. After the last triangle the full scan returns -1 and the loop ends.
		m_best = InvalidateCachedScores() ? FindBestInCache() : ScoreAllTriangles();
	}
	std::vector<uint32_t> out;
	out.reserve(size_t(triangleCount) * 3);
	for (int t : m_drawOrder)
		out.insert(out.end(), m_triangles[t].v, m_triangles[t].v + 3);
	std::copy(out.begin(), out.end(), indices);
	return Done;
}

VertexCacheOptimizer::Result VertexCacheOptimizer::Init(const uint32_t *indices, int triangleCount)
{
	const size_t numIndices = size_t(triangleCount) * 3;
	uint32_t maxIndex = 0;
	for (size_t i = 0; i < numIndices; ++i) {
		// The empty-slot marker can be no vertex; refused before anything is allocated.
		if (indices[i] == kEmpty)
			return BadIndex;
		maxIndex = std::max(maxIndex, indices[i]);
	}
	// Widened before the addition, so an index of 0xFFFFFFFF gives 2^32 instead of wrapping to 0.
	const uint64_t numVertices = uint64_t(maxIndex) + 1;

	m_vertices.assign(size_t(numVertices), Vertex());
	m_triangles.assign(size_t(triangleCount), Triangle());
	m_drawOrder.clear();
	m_drawOrder.reserve(size_t(triangleCount));
	std::fill(std::begin(m_slots), std::end(m_slots), kEmpty);
	m_best = -1;

	// Index 7 is corner 1 of triangle 2. A vertex named twice by one triangle is linked and
	// counted twice, matching the two decrements in AddTriangle.
	for (size_t i = 0; i < numIndices; ++i) {
		const uint32_t index = indices[i];
		Vertex &v = m_vertices[index];
		v.remaining++;
		v.triangles.push_back(int(i / 3));
		m_triangles[i / 3].v[i % 3] = index;
	}
	m_best = ScoreAllTriangles();
	return Done;
}

float VertexCacheOptimizer::VertexScore(const Vertex &v) const
{
	if (v.remaining == 0)
		return -1.0f;
	float score = 0.0f;
	if (v.cachePos >= 0) {
		// The three newest vertices share 0.75 whatever their order; position 3 scores 1.0 and
		// position 31 (1/29)^1.5, about 0.006.
		if (v.cachePos < 3)
			score = kLastTriScore;
		else {
			const float scaler = 1.0f / float(kCacheSize - 3);
			score = std::pow(1.0f - float(v.cachePos - 3) * scaler, kCacheDecayPower);
		}
	}
	// A vertex with one undrawn triangle gains 2.0, one with four gains 1.0.
	score += kValenceBoostScale * std::pow(float(v.remaining), -kValenceBoostPower);
	return score;
}

float VertexCacheOptimizer::ScoreTriangle(Triangle &t)
{
	float score = 0.0f;
	for (uint32_t index : t.v) {
		Vertex &v = m_vertices[index];
		if (!v.scoreValid) {
			v.score = VertexScore(v);
			v.scoreValid = true;
		}
		score += v.score;
	}
	t.score = score;
	t.scoreValid = true;
	return score;
}

int VertexCacheOptimizer::ScoreAllTriangles()
{
	for (Vertex &v : m_vertices)
		v.score = VertexScore(v);
	int best = -1;
	float bestScore = 0.0f;
	for (size_t i = 0; i < m_triangles.size(); ++i) {
		Triangle &t = m_triangles[i];
		if (t.drawn)
			continue;
		t.score = m_vertices[t.v[0]].score + m_vertices[t.v[1]].score + m_vertices[t.v[2]].score;
		if (best < 0 || t.score > bestScore) {
			best = int(i);
			bestScore = t.score;
		}
	}
	return best;
}

// Keeps the undrawn triangles in front: when A of [A, B, C] is drawn the list becomes [B, C, A],
// and the caller has lowered remaining to 2.
void VertexCacheOptimizer::MoveTriangleToEnd(Vertex &v, int t)
{
	auto it = std::find(v.triangles.begin(), v.triangles.end(), t);
	if (it == v.triangles.end())
		return;
	v.triangles.erase(it);
	v.triangles.push_back(t);
}

void VertexCacheOptimizer::AddTriangle(int t)
{
	// Positions are cleared before the slots shift, so a vertex pushed past slot 31 keeps -1 and
	// scores as uncached.
	for (int i = 0; i < kCacheSize; ++i)
		if (m_slots[i] != kEmpty)
			m_vertices[m_slots[i]].cachePos = -1;

	Triangle &tri = m_triangles[size_t(t)];
	if (tri.drawn)
		return;

	for (uint32_t index : tri.v) {
		// Take the vertex out of its slot (or drop the last one), then put it in front.
		int from = kListSize - 1;
		for (int i = 0; i < kListSize - 1; ++i)
			if (m_slots[i] == index) {
				from = i;
				break;
			}
		for (int i = from; i > 0; --i)
			m_slots[i] = m_slots[i - 1];
		m_slots[0] = index;

		Vertex &v = m_vertices[index];
		v.remaining--;
		MoveTriangleToEnd(v, t);
	}
	m_drawOrder.push_back(t);
	tri.drawn = true;

	for (int i = 0; i < kCacheSize; ++i)
		if (m_slots[i] != kEmpty)
			m_vertices[m_slots[i]].cachePos = i;
}

// Marks the same triangles that FindBestInCache reads next, plus their vertices; scores elsewhere
// may stay stale because that search does not reach them.
bool VertexCacheOptimizer::InvalidateCachedScores()
{
	bool any = false;
	for (int i = 0; i < kCacheSize; ++i) {
		if (m_slots[i] == kEmpty)
			continue;
		const Vertex &v = m_vertices[m_slots[i]];
		for (int k = 0; k < v.remaining; ++k) {
			Triangle &t = m_triangles[size_t(v.triangles[size_t(k)])];
			t.scoreValid = false;
			for (uint32_t index : t.v)
				m_vertices[index].scoreValid = false;
			any = true;
		}
	}
	return any;
}

int VertexCacheOptimizer::FindBestInCache()
{
	int best = -1;
	float bestScore = 0.0f;
	for (int i = 0; i < kCacheSize; ++i) {
		if (m_slots[i] == kEmpty)
			continue;
		const Vertex &v = m_vertices[m_slots[i]];
		for (int k = 0; k < v.remaining; ++k) {
			const int ti = v.triangles[size_t(k)];
			Triangle &t = m_triangles[size_t(ti)];
			// A triangle reached again through a second cached vertex reuses its score.
			const float score = t.scoreValid ? t.score : ScoreTriangle(t);
			if (best < 0 || score > bestScore) {
				best = ti;
				bestScore = score;
			}
		}
	}
	return best;
}

// A hit does not renew an entry's place. With cacheSize 3, the indices 0 1 2 2 1 3 cost four
// misses.
int VertexCacheOptimizer::CountCacheMisses(const uint32_t *indices, int triangleCount, int cacheSize)
{
	std::deque<uint32_t> cache;
	int misses = 0;
	for (size_t i = 0; i < size_t(std::max(triangleCount, 0)) * 3; ++i) {
		if (std::find(cache.begin(), cache.end(), indices[i]) != cache.end())
			continue;
		++misses;
		cache.push_back(indices[i]);
		if (int(cache.size()) > cacheSize)
			cache.pop_front();
	}
	return misses;
}
