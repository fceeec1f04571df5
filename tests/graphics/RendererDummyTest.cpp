/*
 * Checks that the objects made by the headless renderer keep their contents and state although
 * nothing is drawn: buffers keep bytes, materials keep their descriptor and render state, and
 * meshes and render targets keep references to what they are given. Each test builds its own
 * RendererDummy and asks it for the objects, so the tests share no state. The results go straight
 * into an owning pointer, and the reference counts that are checked include the one held by that
 * local pointer.
 */
#include "graphics/IndexBuffer.h"
#include "graphics/Material.h"
#include "graphics/MeshObject.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/RenderTarget.h"
#include "graphics/UniformBuffer.h"
#include "graphics/VertexBuffer.h"
#include "graphics/VertexList.h"
#include "graphics/dummy/RendererDummy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace Graphics;

TEST(RendererDummy, VertexBufferKeepsWhatWasWrittenAcrossMappings)
{
	RendererDummy r;
	RefCountedPtr<VertexBuffer> vb(r.CreateVertexBuffer(BufferUsage::STATIC, 3, 12));
	EXPECT_EQ(vb->GetCapacity(), 3u);
	EXPECT_EQ(vb->GetSize(), 3u);
	float *p = vb->Map<float>(BufferMapMode::WRITE);
	EXPECT_EQ(vb->GetMapMode(), BufferMapMode::WRITE);
	// Three vertices of 12 bytes are 36 bytes, which is room for exactly nine floats.
	for (int i = 0; i < 9; ++i)
		p[i] = float(i);
	vb->Unmap();
	EXPECT_EQ(vb->GetMapMode(), BufferMapMode::NONE);
	const float *q = vb->Map<float>(BufferMapMode::READ);
	EXPECT_EQ(q[8], 8.0f);
	// Byte 12 is where the second vertex starts. The pointer must lie 12 bytes past the full
	// mapping's, because both mappings show the same storage.
	EXPECT_EQ(vb->MapRange<uint8_t>(BufferMapMode::READ, 12, 12), reinterpret_cast<const uint8_t *>(q) + 12);
	vb->Unmap();

	// A count above the capacity of 3 is refused and leaves the size as it was; a smaller one is
	// taken.
	EXPECT_FALSE(vb->SetVertexCount(4));
	EXPECT_EQ(vb->GetSize(), 3u);
	EXPECT_TRUE(vb->SetVertexCount(2));
	EXPECT_EQ(vb->GetSize(), 2u);
}

TEST(RendererDummy, IndexBufferMapsOnlyItsOwnWidth)
{
	RendererDummy r;
	RefCountedPtr<IndexBuffer> wide(r.CreateIndexBuffer(6, BufferUsage::STATIC, INDEX_BUFFER_32BIT));
	// Each index width has its own map call, and the call for the other width returns null, so
	// callers have to check the pointer.
	EXPECT_NE(wide->Map(BufferMapMode::WRITE), nullptr);
	EXPECT_EQ(wide->Map16(BufferMapMode::WRITE), nullptr);
	RefCountedPtr<IndexBuffer> narrow(r.CreateIndexBuffer(6, BufferUsage::STATIC, INDEX_BUFFER_16BIT));
	uint16_t *p = narrow->Map16(BufferMapMode::WRITE);
	ASSERT_NE(p, nullptr);
	p[5] = 0xBEEF;
	EXPECT_EQ(narrow->Map(BufferMapMode::WRITE), nullptr);
	EXPECT_EQ(narrow->Map16(BufferMapMode::READ)[5], 0xBEEF);

	EXPECT_EQ(narrow->GetIndexCount(), 6u);
	narrow->SetIndexCount(4);
	EXPECT_EQ(narrow->GetIndexCount(), 4u);
	// 40 is more than the 6 indices created, so the count is limited to 6. Lowering it to 4 before
	// did not shrink the buffer.
	narrow->SetIndexCount(40);
	EXPECT_EQ(narrow->GetIndexCount(), 6u);
}

TEST(RendererDummy, MaterialKeepsItsRenderStateAndDescriptor)
{
	RendererDummy r;
	RenderStateDesc rsd;
	rsd.blendMode = BlendMode::ALPHA_ONE;
	rsd.cullMode = CullMode::NONE;
	rsd.primitiveType = PrimitiveType::LINES;
	rsd.depthWrite = false;
	MaterialDescriptor desc;
	desc.textures = 1;
	desc.quality = HAS_HEAT_GRADIENT;
	RefCountedPtr<Material> m(r.CreateMaterial("multi", desc, rsd, VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX)));
	EXPECT_EQ(r.GetMaterialRenderState(m.Get()), rsd);
	EXPECT_EQ(m->GetDescriptor(), desc);
	EXPECT_EQ(m->diffuse, Color::WHITE);
	EXPECT_EQ(m->specular, Color::BLACK);
	EXPECT_EQ(m->shininess, 100.0f);
	EXPECT_FALSE(m->IsProgramLoaded());
	// A null texture is accepted and reported as success, while setting a push constant on this
	// material reports failure.
	EXPECT_TRUE(m->SetTexture(1, nullptr));
	EXPECT_FALSE(m->SetPushConstant(1, 2.0f));

	RenderStateDesc other = rsd;
	other.blendMode = BlendMode::SOLID;
	// The clone takes the render state passed in the call, not that of its source, which still has
	// ALPHA_ONE.
	RefCountedPtr<Material> c(r.CloneMaterial(m.Get(), MaterialDescriptor(), other, VertexFormatDesc()));
	EXPECT_EQ(r.GetMaterialRenderState(c.Get()), other);
}

TEST(RendererDummy, MeshFromListHasABufferOfTheListsSize)
{
	RendererDummy r;
	VertexList list(VertexAttrib::VERTEX | VertexAttrib::NORMAL | VertexAttrib::UV0);
	for (int i = 0; i < 5; ++i)
		list.Add(vector3f(float(i), 0, 0), vector3f(0, 1, 0), vector2f(0, 0));
	RefCountedPtr<IndexBuffer> ib(r.CreateIndexBuffer(3, BufferUsage::STATIC, INDEX_BUFFER_16BIT));
	RefCountedPtr<MeshObject> mesh(r.CreateMeshObjectFromArray(&list, ib.Get(), BufferUsage::DYNAMIC));
	ASSERT_NE(mesh->GetVertexBuffer(), nullptr);
	EXPECT_EQ(mesh->GetVertexBuffer()->GetCapacity(), 5u);
	// Position and normal take three floats each and the texture coordinate two: 12 + 12 + 8 = 32
	// bytes.
	EXPECT_EQ(mesh->GetVertexBuffer()->GetStride(), 32u);
	EXPECT_EQ(mesh->GetVertexBuffer()->GetUsage(), BufferUsage::DYNAMIC);
	EXPECT_EQ(mesh->GetIndexBuffer(), ib.Get());
	EXPECT_EQ(mesh->GetFormat(), VertexFormatDesc::FromAttribSet(list.GetAttributeSet()));
	// The mesh holds its own references to both buffers.
	EXPECT_EQ(ib->GetRefCount(), 2);
}

TEST(RendererDummy, RenderTargetHoldsItsTextures)
{
	RendererDummy r;
	std::unique_ptr<RenderTarget> rt(r.CreateRenderTarget(RenderTargetDesc(64, 32, RGBA_8888, DEPTH_FLOAT, true)));
	EXPECT_EQ(rt->GetDesc().width, 64);
	EXPECT_EQ(rt->GetColorTexture(), nullptr);
	TextureDescriptor td;
	td.dataSize = vector3f(64, 32, 1);
	RefCountedPtr<Texture> tex(r.CreateTexture(td));
	EXPECT_EQ(tex->GetDescriptor().dataSize.x, 64.0f);
	rt->SetColorTexture(tex.Get());
	EXPECT_EQ(rt->GetColorTexture(), tex.Get());
	// One reference is the local pointer's and one the render target's. Destroying the target
	// gives its own back, which leaves 1.
	EXPECT_EQ(tex->GetRefCount(), 2);
	rt.reset();
	EXPECT_EQ(tex->GetRefCount(), 1);
}

TEST(RendererDummy, UniformBufferStorage)
{
	RendererDummy r;
	RefCountedPtr<UniformBuffer> ub(r.CreateUniformBuffer(256, BufferUsage::DYNAMIC));
	EXPECT_EQ(ub->GetSize(), 256u);
	EXPECT_EQ(ub->GetCapacity(), 256u);
	uint8_t *p = ub->Map<uint8_t>(BufferMapMode::WRITE);
	// 255 is the last valid index of the 256 bytes, so this also covers the end of the storage.
	p[255] = 7;
	ub->Unmap();
	EXPECT_EQ(ub->Map<uint8_t>(BufferMapMode::READ)[255], 7);
}
