#pragma once
// The grid every terrain patch shares: its edge length for the current planet detail level, the
// step between vertices, the triangle count and one index buffer, ordered for the vertex cache,
// that every patch draws with. The data are class-wide, so a new context changes the grid of every
// patch at once; whoever makes one with another edge length must rebuild the patches.
//
// The grid of edge e: e × e vertices, row-major, vertex (column c, row r) at r × e + c. Columns and
// rows 1 .. e - 2 are the inner vertices, at patch coordinates u = (c - 1) frac, v = (r - 1) frac;
// the outer ring is the skirt that hides cracks between patches of different depth.

#include "core/RefCounted.h"

#include <cstdint>
#include <vector>

namespace Graphics {
	class IndexBuffer;
	class Renderer;
} // namespace Graphics

class GeoPatchContext : public RefCounted {
public:
	// innerEdge: 9, 17 or 33 inner vertices per row. Without a renderer the index list is built
	// but no buffer.
	GeoPatchContext(Graphics::Renderer *renderer, int innerEdge);

	void Refresh();

	static int GetEdgeLen() { return s_edgeLen; }
	static double GetFrac() { return s_frac; }
	static int GetNumTris() { return s_numTris; }
	static Graphics::IndexBuffer *GetIndices() { return s_indices.Get(); }
	// The optimised list the index buffer holds.
	static const std::vector<uint32_t> &GetIndexList() { return s_indexList; }

	// The grid's triangle list before optimisation, columns in the outer loop.
	static std::vector<uint32_t> MakeGridIndices(int edgeLen);

	// Drops the shared index buffer (at shut-down, before the renderer goes).
	static void ReleaseIndices();

private:
	void GenerateIndices();

	Graphics::Renderer *m_renderer;

	static int s_edgeLen;
	static double s_frac;
	static int s_numTris;
	static RefCountedPtr<Graphics::IndexBuffer> s_indices;
	static std::vector<uint32_t> s_indexList;
	static int s_prevEdgeLen;
};
