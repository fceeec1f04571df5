#include "terrain/GeoPatchContext.h"
#include "graphics/IndexBuffer.h"
#include "terrain/VertexCacheOptimizer.h"

#include "GeoSphereTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {
	using Triangle = std::array<uint32_t, 3>;

	std::vector<Triangle> Triangles(const std::vector<uint32_t> &list)
	{
		std::vector<Triangle> out;
		for (size_t i = 0; i + 2 < list.size(); i += 3)
			out.push_back({ list[i], list[i + 1], list[i + 2] });
		return out;
	}
} // namespace

// Every triangle of the grid comes out exactly once with its indices in their order (so the
// winding stays), and a 32-entry cache misses clearly less often than on the grid's own order.
TEST(VertexCacheOptimizer, KeepsEveryTriangleAndLowersTheMissRatio)
{
	for (int edge : { 11, 19, 35 }) {
		SCOPED_TRACE(edge);
		const std::vector<uint32_t> grid = GeoPatchContext::MakeGridIndices(edge);
		const int triangles = int(grid.size() / 3);
		ASSERT_EQ(triangles, 2 * (edge - 1) * (edge - 1));

		std::vector<uint32_t> list = grid;
		EXPECT_EQ(VertexCacheOptimizer().Optimize(list.data(), triangles), VertexCacheOptimizer::Done);
		EXPECT_NE(list, grid);

		std::vector<Triangle> before = Triangles(grid), after = Triangles(list);
		std::sort(before.begin(), before.end());
		std::sort(after.begin(), after.end());
		EXPECT_EQ(before, after);

		const double vertices = double(edge * edge);
		const double missesBefore = VertexCacheOptimizer::CountCacheMisses(grid.data(), triangles, 32) / vertices;
		const double missesAfter = VertexCacheOptimizer::CountCacheMisses(list.data(), triangles, 32) / vertices;
		if (edge == 35) {
			// Columns of 35 vertices do not fit the cache: the grid's order loads most vertices twice.
			EXPECT_GT(missesBefore, 1.5);
			EXPECT_LT(missesAfter, 1.3);
			EXPECT_LT(missesAfter, missesBefore * 0.75);
		} else {
			// Short columns fit the cache already; the new order stays close to one load per vertex.
			EXPECT_LT(missesAfter, 1.3);
		}
	}
}

TEST(VertexCacheOptimizer, RefusesListsItCannotOrderAndLeavesThemAlone)
{
	struct Case {
		std::vector<uint32_t> list;
		int triangles;
		VertexCacheOptimizer::Result result;
	};
	const Case cases[] = {
		{ { 0, 1, 2 }, 0, VertexCacheOptimizer::NoTriangles },
		{ { 0, 1, 2 }, -3, VertexCacheOptimizer::NoTriangles },
		{ { 0, 1, 2, 2, 1, 0x7FFFFFFF }, 2, VertexCacheOptimizer::BadIndex },
		{ { 0x7FFFFFFF, 0, 1 }, 1, VertexCacheOptimizer::BadIndex },
	};
	for (const Case &c : cases) {
		std::vector<uint32_t> list = c.list;
		EXPECT_EQ(VertexCacheOptimizer().Optimize(list.data(), c.triangles), c.result);
		EXPECT_EQ(list, c.list);
	}
	std::vector<uint32_t> one = { 4, 2, 7 };
	EXPECT_EQ(VertexCacheOptimizer().Optimize(one.data(), 1), VertexCacheOptimizer::Done);
	EXPECT_EQ(one, (std::vector<uint32_t> { 4, 2, 7 }));
}

TEST(GeoPatchContext, GridOfEachDetailLevelAndOneSharedIndexBuffer)
{
	SphereTest::RecordingRenderer renderer;
	struct Case {
		int inner, edge;
		double frac;
		int tris;
	};
	for (const Case &c : { Case { 9, 11, 0.125, 200 }, Case { 17, 19, 0.0625, 648 }, Case { 33, 35, 0.03125, 2312 } }) {
		RefCountedPtr<GeoPatchContext> context(new GeoPatchContext(&renderer, c.inner));
		EXPECT_EQ(GeoPatchContext::GetEdgeLen(), c.edge);
		EXPECT_EQ(GeoPatchContext::GetFrac(), c.frac);
		EXPECT_EQ(GeoPatchContext::GetNumTris(), c.tris);
		ASSERT_NE(GeoPatchContext::GetIndices(), nullptr);
		EXPECT_EQ(GeoPatchContext::GetIndexList().size(), size_t(c.tris) * 3);
		// The buffer holds the optimised list.
		const uint32_t *mapped = GeoPatchContext::GetIndices()->Map(Graphics::BufferMapMode::READ);
		EXPECT_TRUE(std::equal(GeoPatchContext::GetIndexList().begin(), GeoPatchContext::GetIndexList().end(), mapped));
		GeoPatchContext::GetIndices()->Unmap();

		Graphics::IndexBuffer *before = GeoPatchContext::GetIndices();
		RefCountedPtr<GeoPatchContext> again(new GeoPatchContext(&renderer, c.inner));
		EXPECT_EQ(GeoPatchContext::GetIndices(), before);
	}
	GeoPatchContext::ReleaseIndices();
}
