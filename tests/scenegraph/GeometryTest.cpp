/*
 * Covers the two geometry nodes: StaticGeometry, which draws its meshes singly or instanced, and
 * CollisionGeometry, which holds triangles but never draws. A RecordingRenderer stands in for the
 * graphics backend and keeps the created vertex buffers and the issued draws, so buffer reuse
 * shows up as a count and drawing as list entries. Cloning is tested through a whole Model,
 * because MakeInstance() copies the node tree.
 */
#include "scenegraph/CollisionGeometry.h"
#include "scenegraph/Model.h"
#include "scenegraph/NodeCopyCache.h"
#include "scenegraph/StaticGeometry.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

using namespace SceneGraph;
using SceneTest::Draw;
using SceneTest::MakeGeometry;
using SceneTest::MakeMaterial;
using SceneTest::RecordingRenderer;

TEST(SceneGraphGeometry, NewGeometryHasAnEmptyBox)
{
	RecordingRenderer r;
	RefCountedPtr<StaticGeometry> g(new StaticGeometry(&r));
	const Aabb &box = g->GetBoundingBox();
	// A minimum above the maximum on all three axes marks a box that holds no point yet. A box of
	// zeros would instead claim to contain the origin.
	EXPECT_GT(box.min.x, box.max.x);
	EXPECT_GT(box.min.y, box.max.y);
	EXPECT_GT(box.min.z, box.max.z);
	EXPECT_DOUBLE_EQ(box.radius, 0.1);
	EXPECT_EQ(g->GetNodeMask(), uint32_t(NODE_SOLID));
	EXPECT_THROW(g->GetMeshAt(0), std::out_of_range);
}

TEST(SceneGraphGeometry, DrawsEachMeshAtTheGivenTransform)
{
	RecordingRenderer r;
	RefCountedPtr<Graphics::Material> a(MakeMaterial(&r)), b(MakeMaterial(&r));
	RefCountedPtr<StaticGeometry> g(MakeGeometry(&r, a.Get()));
	// The second mesh has its own material and attribute set, so the checks below can tell the two
	// records apart and see that they are drawn in the order they were added.
	g->AddMesh(0x2B, r.CreateVertexBuffer(Graphics::BufferUsage::STATIC, 3, 44), r.CreateIndexBuffer(6, Graphics::BufferUsage::STATIC, Graphics::INDEX_BUFFER_32BIT), b.Get());
	EXPECT_EQ(g->GetMeshAt(1).vertexAttribs, 0x2B);
	EXPECT_EQ(g->GetMeshAt(1).meshObject->GetFormat(), Graphics::VertexFormatDesc::FromAttribSet(0x2B));

	const matrix4x4f t = matrix4x4f::Translation(3.0f, 2.0f, 1.0f);
	RenderData rd;
	g->Render(t, &rd);
	ASSERT_EQ(r.draws.size(), 2u);
	EXPECT_EQ(r.draws[0].mesh, g->GetMeshAt(0).meshObject.Get());
	EXPECT_EQ(r.draws[0].material, a.Get());
	EXPECT_EQ(r.draws[1].material, b.Get());
	EXPECT_TRUE(SceneTest::Near(r.draws[1].transform, t));
}

TEST(SceneGraphGeometry, InstanceBufferGrowsOnlyWhenTooSmall)
{
	RecordingRenderer r;
	RefCountedPtr<Graphics::Material> m(MakeMaterial(&r));
	RefCountedPtr<StaticGeometry> g(MakeGeometry(&r, m.Get(), "", 2));
	RenderData rd;
	// Taken after the geometry exists, so its own vertex buffer is already counted and any
	// increase comes from instancing.
	const size_t before = r.vertexBuffers.size();

	// Draws n instances spaced one unit apart along x and leaves only this call's draws in the
	// recorder. The list is returned so that the caller can compare it with the bytes in the
	// instance buffer.
	auto draw = [&](int n) {
		std::vector<matrix4x4f> list;
		for (int i = 0; i < n; ++i)
			list.push_back(matrix4x4f::Translation(float(i), 0.0f, 0.0f));
		r.draws.clear();
		g->Render(list, &rd);
		return list;
	};

	draw(10);
	EXPECT_EQ(r.vertexBuffers.size(), before + 1);
	Graphics::VertexBuffer *first = r.vertexBuffers.back();
	// Four matrices fit in the buffer made for ten, so no new one is created. The instance count
	// must still be 4, or six stale matrices would be drawn as well.
	const std::vector<matrix4x4f> four = draw(4);
	EXPECT_EQ(r.vertexBuffers.size(), before + 1);
	ASSERT_EQ(r.draws.size(), 1u);
	// This reference points into r.draws, which the next draw() clears. The material pointer
	// needed afterwards is therefore copied out before draw(20).
	const Draw &d = r.draws[0];
	EXPECT_EQ(d.instances, 4u);
	EXPECT_EQ(d.elements, 6u);
	ASSERT_EQ(d.buffers.size(), 2u);
	EXPECT_EQ(d.buffers[0], g->GetMeshAt(0).meshObject->GetVertexBuffer());
	EXPECT_EQ(d.buffers[1], first);
	// The matrices were written into the instance buffer in order.
	const matrix4x4f *stored = first->Map<matrix4x4f>(Graphics::BufferMapMode::READ);
	EXPECT_EQ(std::memcmp(stored, four.data(), 4 * sizeof(matrix4x4f)), 0);
	first->Unmap();

	// The instancing material is made once, from the mesh's, with instancing switched on.
	Graphics::Material *instancing = d.material;
	EXPECT_NE(instancing, m.Get());
	EXPECT_TRUE(instancing->GetDescriptor().instanced);
	// Twenty matrices exceed the ten that fit, so a second buffer appears, while the instancing
	// material stays the same object.
	draw(20);
	EXPECT_EQ(r.vertexBuffers.size(), before + 2);
	EXPECT_GE(r.vertexBuffers.back()->GetCapacity(), 20u);
	EXPECT_EQ(r.draws[0].material, instancing);
}

TEST(SceneGraphGeometry, ClonesShareResourcesButNotMeshRecords)
{
	RecordingRenderer r;
	RefCountedPtr<Graphics::Material> m(MakeMaterial(&r)), shield(MakeMaterial(&r));
	Model model(&r, "m");
	StaticGeometry *g = MakeGeometry(&r, m.Get(), "hull");
	model.GetRoot()->AddChild(g);
	std::unique_ptr<Model> copy(model.MakeInstance());
	auto *cg = static_cast<StaticGeometry *>(copy->GetRoot()->FindNode("hull"));
	ASSERT_NE(cg, nullptr);
	ASSERT_NE(cg, g);
	EXPECT_EQ(cg->GetMeshAt(0).vertexBuffer, g->GetMeshAt(0).vertexBuffer);
	EXPECT_EQ(cg->GetMeshAt(0).indexBuffer, g->GetMeshAt(0).indexBuffer);
	EXPECT_EQ(cg->GetMeshAt(0).meshObject, g->GetMeshAt(0).meshObject);
	// Changing the material in the copy's mesh record must not reach the original, although both
	// records point to the same buffers and mesh object.
	cg->GetMeshAt(0).material.Reset(shield.Get());
	EXPECT_EQ(g->GetMeshAt(0).material.Get(), m.Get());
}

TEST(SceneGraphGeometry, CollisionGeometryIsNeverDrawn)
{
	RecordingRenderer r;
	RefCountedPtr<Group> root(new Group(&r));
	CollisionGeometry *c = new CollisionGeometry(&r, { vector3f(0, 0, 0), vector3f(1, 0, 0), vector3f(0, 1, 0) }, { 0, 1, 2 }, 0);
	root->AddChild(c);
	RenderData rd;
	root->Render(matrix4x4f::Identity(), &rd);
	// The instanced path is a separate overload, so it has to be shown to draw nothing as well.
	root->Render(std::vector<matrix4x4f> { matrix4x4f::Identity() }, &rd);
	EXPECT_TRUE(r.draws.empty());
	EXPECT_EQ(c->GetIndices().size(), 3u);
	EXPECT_FALSE(c->IsDynamic());
}
