/*
 * Builds the triangle grid that gas patches share. Refresh sets the step, makes the list, takes a
 * copy through GetIndices, reorders that copy and uploads it. The member list lives only during
 * that call, which is why GetIndices returns 0 at other times.
 */
#include "terrain/GasPatchContext.h"

#include "graphics/IndexBuffer.h"
#include "graphics/Renderer.h"
#include "terrain/VertexCacheOptimizer.h"

#include <algorithm>

GasPatchContext::GasPatchContext(Graphics::Renderer *renderer, int edgeLen_) :
	edgeLen(edgeLen_),
	m_renderer(renderer)
{
}

GasPatchContext::~GasPatchContext() = default;

std::vector<uint32_t> GasPatchContext::MakeGridIndices(int e)
{
	std::vector<uint32_t> list;
	// Fewer than two vertices per edge enclose no square.
	if (e < 2)
		return list;
	list.reserve(size_t(6) * size_t(e - 1) * size_t(e - 1));
	for (int x = 0; x < e - 1; ++x) {
		for (int y = 0; y < e - 1; ++y) {
			const uint32_t a = uint32_t(x + y * e); // (x, y)
			const uint32_t b = uint32_t(x + 1 + y * e); // (x + 1, y)
			const uint32_t c = uint32_t(x + (y + 1) * e); // (x, y + 1)
			const uint32_t d = uint32_t(x + 1 + (y + 1) * e); // (x + 1, y + 1)
			// With e = 3 the first square has a = 0, b = 1, c = 3, d = 4 and gives 0, 1, 3 and 1,
			// 4, 3, both wound the same way.
			list.insert(list.end(), { a, b, c, b, d, c });
		}
	}
	return list;
}

int GasPatchContext::GetIndices(std::vector<uint32_t> &out) const
{
	out.clear();
	if (!indices)
		return 0;
	const size_t count = size_t(6) * size_t(edgeLen - 1) * size_t(edgeLen - 1);
	out.reserve(count);
	out.assign(indices.get(), indices.get() + count);
	return GetNumTriangles();
}

void GasPatchContext::Refresh()
{
	// An edge of n vertices has n - 1 steps, so edgeLen must be at least 2; 127 gives 1/126.
	frac = 1.0 / double(edgeLen - 1);
	const std::vector<uint32_t> grid = MakeGridIndices(edgeLen);
	indices.reset(new uint32_t[grid.size()]);
	std::copy(grid.begin(), grid.end(), indices.get());

	std::vector<uint32_t> list;
	const int triangles = GetIndices(list);
	// The order only speeds drawing up: a list the optimiser refuses is drawn as it is.
	(void)VertexCacheOptimizer().Optimize(list.data(), triangles);

	indexBuffer.Reset();
	if (m_renderer) {
		indexBuffer.Reset(m_renderer->CreateIndexBuffer(uint32_t(list.size()), Graphics::BufferUsage::STATIC, Graphics::INDEX_BUFFER_32BIT));
		uint32_t *dst = indexBuffer->Map(Graphics::BufferMapMode::WRITE);
		std::copy(list.begin(), list.end(), dst);
		indexBuffer->Unmap();
	}
	indices.reset();
}
