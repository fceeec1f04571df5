#pragma once
// The grid every gas-giant patch shares: edgeLen × edgeLen vertices (row-major, vertex (x, y) at
// y × edgeLen + x), two triangles per grid square, and one index buffer of 32-bit indices that
// every patch of every gas giant draws with, reordered once for the GPU's vertex cache. A patch
// keeps the context it was made with, so an old context lives on until its last patch is gone.

#include "core/RefCounted.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Graphics {
	class IndexBuffer;
	class Renderer;
} // namespace Graphics

class GasPatchContext : public RefCounted {
public:
	static constexpr int kEdgeLen = 127;

	// Nothing is built until Refresh. Without a renderer Refresh builds the list but no buffer.
	explicit GasPatchContext(Graphics::Renderer *renderer, int edgeLen = kEdgeLen);
	~GasPatchContext() override;
	GasPatchContext(const GasPatchContext &) = delete;
	GasPatchContext &operator=(const GasPatchContext &) = delete;

	// Builds the triangle list, reorders it and fills the index buffer; the list is then freed.
	void Refresh();
	// The triangle list in its current order into out (emptied first); returns the triangle
	// count. Empty while no list is held (before Refresh, or after it has filled the buffer).
	int GetIndices(std::vector<uint32_t> &out) const;

	int GetEdgeLen() const { return edgeLen; }
	double GetFrac() const { return frac; }
	int GetNumTriangles() const { return 2 * (edgeLen - 1) * (edgeLen - 1); }
	Graphics::IndexBuffer *GetIndexBuffer() const { return indexBuffer.Get(); }

	// The grid's triangles before reordering: x outer, y inner, two per square.
	static std::vector<uint32_t> MakeGridIndices(int edgeLen);

	int32_t edgeLen;
	double frac = 0.0;
	std::unique_ptr<uint32_t[]> indices; // the list between Refresh's start and its end
	RefCountedPtr<Graphics::IndexBuffer> indexBuffer;

private:
	Graphics::Renderer *m_renderer;
};
