/*
 * Checks that a VertexList, which keeps each attribute in an array of its own, is written out
 * correctly as interleaved vertices. WriteToBuffer handles a few fixed layouts and fills a
 * VertexBuffer, while WriteVertices follows any given VertexFormatDesc into plain memory. The
 * tests map the buffer again and read single values at offsets worked out by hand. The rest covers
 * editing a list and the line segments made by AddBox.
 */
#include "graphics/VertexBuffer.h"
#include "graphics/VertexList.h"
#include "graphics/dummy/RendererDummy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

using namespace Graphics;
using namespace Graphics::VertexAttrib;

namespace {
	// Copies the bytes out instead of casting the pointer, so the offset need not be aligned for
	// T. T has to be trivially copyable.
	template <typename T>
	T ReadAt(const uint8_t *p, size_t offset)
	{
		T v;
		std::memcpy(&v, p + offset, sizeof(T));
		return v;
	}
} // namespace

TEST(VertexList, WriteToBufferInterleavesTheFixedLayouts)
{
	RendererDummy r;
	VertexList list(VERTEX | NORMAL | COLOR, 4);
	// Add takes the colour before the normal, while the buffer stores the normal first.
	list.Add(vector3f(1, 2, 3), Color(10, 20, 30, 40), vector3f(0, 0, 1));
	list.Add(vector3f(4, 5, 6), Color(50, 60, 70, 80), vector3f(0, 1, 0));
	RefCountedPtr<VertexBuffer> vb(r.CreateVertexBuffer(BufferUsage::STATIC, 4, 28));
	ASSERT_TRUE(list.WriteToBuffer(vb.Get()));
	// The buffer has room for 4 vertices, but its size becomes the 2 that were written.
	EXPECT_EQ(vb->GetSize(), 2u);
	// WriteToBuffer must have unmapped the buffer again, or it could not be mapped for reading
	// here.
	EXPECT_EQ(vb->GetMapMode(), BufferMapMode::NONE);
	const uint8_t *p = vb->Map<uint8_t>(BufferMapMode::READ);
	// position, normal at 12, colour at 24; stride 28.
	EXPECT_EQ(ReadAt<float>(p, 28 + 8), 6.0f);
	// 28 + 16 is the y of the second normal (12 + 4 within the vertex); 20 further down is the z
	// of the first one.
	EXPECT_EQ(ReadAt<float>(p, 28 + 16), 1.0f);
	EXPECT_EQ(ReadAt<Color>(p, 28 + 24), Color(50, 60, 70, 80));
	EXPECT_EQ(ReadAt<float>(p, 20), 1.0f);
	vb->Unmap();
}

TEST(VertexList, WriteToBufferRefusesOtherSetsAndShortBuffers)
{
	RendererDummy r;
	// Normal and colour without a position: no fixed layout, nothing written, size still set.
	VertexList noPos(NORMAL | COLOR);
	noPos.Add(vector3f(0, 0, 0), Color::RED, vector3f(1, 0, 0));
	RefCountedPtr<VertexBuffer> vb(r.CreateVertexBuffer(BufferUsage::STATIC, 2, 16));
	// Fills both 16-byte vertices with a known pattern, so that a write that should not happen
	// shows up.
	std::memset(vb->Map<uint8_t>(BufferMapMode::WRITE), 0xAB, 32);
	vb->Unmap();
	EXPECT_FALSE(noPos.WriteToBuffer(vb.Get()));
	EXPECT_EQ(vb->GetSize(), 1u);
	EXPECT_EQ(vb->Map<uint8_t>(BufferMapMode::READ)[0], 0xAB);
	vb->Unmap();

	// More vertices than the buffer holds: refused instead of writing past its end.
	VertexList big(VERTEX | COLOR);
	// Position and colour take 12 + 4 = 16 bytes, which matches the buffer's stride, so the count
	// of three against two is the only reason to refuse.
	for (int i = 0; i < 3; ++i)
		big.Add(vector3f(1, 1, 1), Color::RED);
	EXPECT_FALSE(big.WriteToBuffer(vb.Get()));
	EXPECT_EQ(vb->Map<uint8_t>(BufferMapMode::READ)[0], 0xAB);
	vb->Unmap();
}

TEST(VertexList, WriteVerticesFollowsTheDescription)
{
	VertexList list(VERTEX | NORMAL | UV0 | TANGENT);
	list.Add(vector3f(1, 2, 3), vector3f(4, 5, 6), vector2f(7, 8), vector3f(9, 10, 11));
	list.Add(vector3f(-1, -2, -3), vector3f(-4, -5, -6), vector2f(-7, -8), vector3f(-9, -10, -11));
	const VertexFormatDesc fmt = VertexFormatDesc::FromAttribSet(list.GetAttributeSet());
	ASSERT_EQ(fmt.bindings[0].stride, 44);
	// Two vertices of 44 bytes need 88, so a size of 87 is one byte short and is refused.
	std::vector<uint8_t> out(88, 0);
	EXPECT_FALSE(list.WriteVertices(fmt, out.data(), 87));
	EXPECT_EQ(out[0], 0);
	ASSERT_TRUE(list.WriteVertices(fmt, out.data(), out.size()));
	// Within a vertex the normal starts at 12, the UV at 24 and the tangent at 32, which puts the
	// tangent's z at 40.
	EXPECT_EQ(ReadAt<float>(out.data(), 44 + 24), -7.0f); // uv0.x of vertex 1
	EXPECT_EQ(ReadAt<float>(out.data(), 44 + 40), -11.0f); // tangent.z of vertex 1
	EXPECT_EQ(ReadAt<float>(out.data(), 12), 4.0f); // normal.x of vertex 0
}

TEST(VertexList, ClearSetAndCounts)
{
	VertexList list(VERTEX | UV0);
	EXPECT_TRUE(list.IsEmpty());
	list.Add(vector3f(1, 1, 1), vector2f(0, 0));
	list.Add(vector3f(2, 2, 2), vector2f(1, 1));
	list.Set(0, vector3f(5, 5, 5), vector2f(0.5f, 0.5f));
	EXPECT_EQ(list.GetNumVerts(), 2u);
	EXPECT_EQ(list.position[0].x, 5.0f);
	EXPECT_EQ(list.uv0[0].y, 0.5f);
	// The argument reserves room for 8 vertices; clearing removes the data but keeps the attribute
	// set.
	list.Clear(8);
	EXPECT_TRUE(list.IsEmpty());
	EXPECT_EQ(list.uv0.size(), 0u);
	EXPECT_GE(list.position.capacity(), 8u);
	EXPECT_EQ(list.GetAttributeSet(), VERTEX | UV0);
}

TEST(VertexList, AddBoxCoversEveryEdgeOnceOrTwiceInTheTransformedBox)
{
	VertexList list(VERTEX | COLOR);
	const Color c(1, 2, 3, 4);
	list.Add(vector3f(9, 9, 9), c); // existing vertices stay in front
	list.AddBox(matrix4x4f::Translation(10, 0, 0), vector3d(-1, -2, -3), vector3d(1, 2, 3), c);
	// One vertex was there before; the box adds 14 segments of two vertices, 28 in all.
	ASSERT_EQ(list.GetNumVerts(), 29u);
	// The corner (-1, -2, -3) is moved by 10 along x, which gives 9.
	EXPECT_EQ(list.position[1], vector3f(9, -2, -3));
	EXPECT_EQ(list.position[2], vector3f(11, -2, -3));
	std::map<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>, int> edges;
	for (size_t i = 1; i < 29; i += 2) {
		auto a = std::make_tuple(list.position[i].x, list.position[i].y, list.position[i].z);
		auto b = std::make_tuple(list.position[i + 1].x, list.position[i + 1].y, list.position[i + 1].z);
		// Every segment is one edge of the box: its ends differ along exactly one axis.
		const int differing = (std::get<0>(a) != std::get<0>(b)) + (std::get<1>(a) != std::get<1>(b)) + (std::get<2>(a) != std::get<2>(b));
		EXPECT_EQ(differing, 1) << i;
		// minmax puts the two ends in a fixed order, so a segment drawn from A to B and one from B
		// to A count as the same edge.
		++edges[std::minmax(a, b)];
		EXPECT_EQ(list.diffuse[i], c);
	}
	EXPECT_EQ(edges.size(), 12u);
	int twice = 0;
	for (const auto &e : edges) twice += e.second == 2 ? 1 : 0;
	// Ten edges drawn once and two drawn twice account for the 14 segments.
	EXPECT_EQ(twice, 2);
}
