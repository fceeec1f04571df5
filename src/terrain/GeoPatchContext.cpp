/*
 * Keeps the one grid size and index buffer that terrain patches share. Both are static, so a
 * context of another size changes the grid for every patch. The constructor runs Refresh, which
 * derives the step and triangle count and then has GenerateIndices rebuild the list, or keep the
 * buffer when the size is unchanged.
 */
#include "terrain/GeoPatchContext.h"

#include "core/Log.h"
#include "graphics/IndexBuffer.h"
#include "graphics/Renderer.h"
#include "terrain/VertexCacheOptimizer.h"

#include <cstring>

int GeoPatchContext::s_edgeLen = 0;
double GeoPatchContext::s_frac = 0.0;
int GeoPatchContext::s_numTris = 0;
RefCountedPtr<Graphics::IndexBuffer> GeoPatchContext::s_indices;
std::vector<uint32_t> GeoPatchContext::s_indexList;
int GeoPatchContext::s_prevEdgeLen = 0;

GeoPatchContext::GeoPatchContext(Graphics::Renderer *renderer, int innerEdge) :
	m_renderer(renderer)
{
	s_edgeLen = innerEdge + 2;
	Refresh();
}

void GeoPatchContext::Refresh()
{
	// The outer ring is skirt, so e vertices per edge leave e - 3 steps across the face: an
	// innerEdge of 3 gives an edge of 5, a step of 0.5 and 32 triangles. innerEdge must be at
	// least 2.
	s_frac = 1.0 / double(s_edgeLen - 3);
	s_numTris = 2 * (s_edgeLen - 1) * (s_edgeLen - 1);
	GenerateIndices();
}

std::vector<uint32_t> GeoPatchContext::MakeGridIndices(int e)
{
	std::vector<uint32_t> list;
	list.reserve(size_t(6) * size_t(e - 1) * size_t(e - 1));
	auto at = [e](int c, int r) { return uint32_t(r * e + c); };
	for (int c = 0; c < e - 1; ++c) {
		for (int r = 0; r < e - 1; ++r) {
			list.insert(list.end(), { at(c, r), at(c + 1, r), at(c, r + 1) });
			list.insert(list.end(), { at(c + 1, r), at(c + 1, r + 1), at(c, r + 1) });
		}
	}
	return list;
}

void GeoPatchContext::GenerateIndices()
{
	const int e = s_edgeLen;
	// The buffer is kept while the grid stays the same; a context made without a renderer leaves
	// the next one with a renderer to build it.
	if (e == s_prevEdgeLen && (s_indices || !m_renderer))
		return;
	Log::Info("GenerateIndices: triangles count = {}, mid indexes = {}, hi edges = {}\n", 2 * (e - 1) * (e - 1),
		6 * (e - 1) * (e - 3), 3 * (e - 1));

	std::vector<uint32_t> list = MakeGridIndices(e);
	VertexCacheOptimizer().Optimize(list.data(), 2 * (e - 1) * (e - 1));

	s_indices.Reset();
	if (m_renderer) {
		RefCountedPtr<Graphics::IndexBuffer> ib(m_renderer->CreateIndexBuffer(uint32_t(list.size()), Graphics::BufferUsage::STATIC, Graphics::INDEX_BUFFER_32BIT));
		// If no buffer could be made, s_indices stays null and the next call with a renderer tries
		// again.
		if (ib) {
			if (uint32_t *out = ib->Map(Graphics::BufferMapMode::WRITE)) {
				std::memcpy(out, list.data(), list.size() * sizeof(uint32_t));
				ib->Unmap();
			}
			s_indices = ib;
		}
	}
	s_indexList = std::move(list);
	s_prevEdgeLen = e;
}

void GeoPatchContext::ReleaseIndices()
{
	s_indices.Reset();
	// No grid has an edge of 0, so the next Refresh rebuilds even for the same size.
	s_prevEdgeLen = 0;
}
