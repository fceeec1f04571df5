// GPU objects of the OpenGL renderer: render targets, materials, uniform and vertex buffers, and
// what the renderer records for blits and per-draw data.

#include "support/GLFixture.h"

#include "graphics/IndexBuffer.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/RenderTarget.h"
#include "graphics/VertexList.h"
#include "graphics/opengl/CommandList.h"
#include "graphics/opengl/IndexBuffer.h"
#include "graphics/opengl/Material.h"
#include "graphics/opengl/RenderStateCache.h"
#include "graphics/opengl/RenderTarget.h"
#include "graphics/opengl/TextureGL.h"
#include "graphics/opengl/UniformLinearBuffer.h"
#include "graphics/opengl/VertexBuffer.h"
#include "graphics/shaders/Shader.h"
#include "support/LogCapture.h"

#include <GL/glew.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Graphics;
using GLTest::PixelAt;
using GLTest::RGB;

namespace {

	// Drives the renderer's objects through their own calls and then asks GL, or the recorded
	// command list, whether the effect arrived, using framebuffer, buffer and texture queries as
	// well as screendumps. Much of the renderer's work is recorded first and runs later, so a test
	// that counts commands starts from an emptied list, and one that looks at pixels does so
	// through a screendump. Queries that need a raw binding undo it afterwards, because the state
	// cache keeps its own idea of what is current.
	GLint AttachmentParam(GLenum attachment, GLenum pname)
	{
		GLint v = 0;
		glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, pname, &v);
		return v;
	}

	// Makes a square texture without mipmaps or compression. The returned pointer holds the sole
	// reference, which is why the tests can compare reference counts with absolute numbers.
	RefCountedPtr<Texture> MakeTexture(RendererOGL *r, TextureType type, int size = 16)
	{
		const TextureDescriptor desc(RGBA_8888, vector3f(float(size), float(size), 1.0f), vector2f(1.0f, 1.0f), LINEAR_CLAMP, false, false, false, 0, type);
		return RefCountedPtr<Texture>(r->CreateTexture(desc));
	}

	// Reads back n bytes of a uniform buffer at offset after flushing it.
	std::vector<uint8_t> ReadUniform(OGL::UniformLinearBuffer *b, uint32_t offset, uint32_t n)
	{
		// Allocations wait in the buffer object until a flush, and glGetBufferSubData sees just
		// what GL has stored, so without this line fresh data would be missing.
		b->Flush();
		std::vector<uint8_t> bytes(n);
		glBindBuffer(GL_UNIFORM_BUFFER, b->GetBufferName());
		glGetBufferSubData(GL_UNIFORM_BUFFER, offset, n, bytes.data());
		// Touches the generic binding point alone; the indexed points that shaders read from keep
		// their buffers.
		glBindBuffer(GL_UNIFORM_BUFFER, 0);
		return bytes;
	}

} // namespace

TEST(RenderTargetGL, AttachmentsByDescription)
{
	RendererOGL *r = GLTest::GetRenderer();
	// Starts before the targets are created, so that a message logged during creation is counted.
	TestSupport::LogCapture log;
	// Depth only: no colour texture and no completeness check (it would fail).
	std::unique_ptr<RenderTarget> depthOnly(r->CreateRenderTarget(RenderTargetDesc(8, 8, 0, DEPTH_FLOAT, true, 0)));
	EXPECT_EQ(depthOnly->GetColorTexture(), nullptr);
	EXPECT_NE(depthOnly->GetDepthTexture(), nullptr);
	EXPECT_EQ(log.Count("Unable to create complete render target"), 0);

	// Multisampled colour with a depth renderbuffer of the same sample count.
	std::unique_ptr<RenderTarget> msaa(r->CreateRenderTarget(RenderTargetDesc(8, 8, RGBA_8888, DEPTH_FLOAT, false, 4)));
	auto *gl = static_cast<OGL::RenderTarget *>(msaa.get());
	ASSERT_NE(msaa->GetColorTexture(), nullptr);
	EXPECT_EQ(static_cast<OGL::TextureGL *>(msaa->GetColorTexture())->GetTarget(), uint32_t(GL_TEXTURE_2D_MULTISAMPLE));
	// The description disallows a depth texture while still asking for a depth format, so depth
	// has to live in a renderbuffer and no texture is reported.
	EXPECT_EQ(msaa->GetDepthTexture(), nullptr);
	// Stops the test here on failure, since the parameter queries below are an error in GL when
	// renderbuffer 0 is bound.
	ASSERT_NE(gl->GetDepthRenderbuffer(), 0u);
	glBindRenderbuffer(GL_RENDERBUFFER, gl->GetDepthRenderbuffer());
	GLint samples = 0, format = 0;
	glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
	glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
	glBindRenderbuffer(GL_RENDERBUFFER, 0);
	// Colour and depth must agree in sample count for the framebuffer to be complete. GL may round
	// a request up to the next count it supports, so this equality relies on 4 being one of them.
	EXPECT_EQ(samples, 4);
	EXPECT_EQ(format, GL_DEPTH_COMPONENT32F);

	// Without depth textures allowed, a later depth texture is refused.
	RefCountedPtr<Texture> extra = MakeTexture(r, TEXTURE_2D, 8);
	msaa->SetDepthTexture(extra.Get());
	EXPECT_EQ(msaa->GetDepthTexture(), nullptr);
	// The refused texture must not be retained: the count stays at the local pointer's one.
	EXPECT_EQ(extra->GetRefCount(), 1);
	EXPECT_EQ(log.Count("Unable to create complete render target"), 0);
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(RenderTargetGL, AttachingKeepsTheCurrentTargetAndReferences)
{
	RendererOGL *r = GLTest::GetRenderer();
	OGL::RenderStateCache *cache = r->GetStateCache();
	std::unique_ptr<RenderTarget> current(r->CreateRenderTarget(RenderTargetDesc(8, 8, RGBA_8888, 0, false, 0)));
	std::unique_ptr<RenderTarget> other(r->CreateRenderTarget(RenderTargetDesc(8, 8, RGBA_8888, 0, false, 0)));
	// Makes the cache remember this target, so that the checks below can tell whether editing
	// another target shifts what it reports.
	cache->SetRenderTarget(current.get());

	RefCountedPtr<Texture> cube = MakeTexture(r, TEXTURE_CUBE_MAP, 8);
	// Faces count upwards from positive X: 0 is +X, 1 is -X, 2 is +Y and 3 is -Y, hence the
	// negative Y face expected below.
	other->SetCubeFaceTexture(3, cube.Get());
	EXPECT_EQ(cache->GetCurrentRenderTarget(), current.get());
	EXPECT_EQ(other->GetColorTexture(), cube.Get());
	// One reference is the local pointer's, the other the target's.
	EXPECT_EQ(cube->GetRefCount(), 2);
	// AttachmentParam() asks about whatever framebuffer is bound, so the target is bound directly,
	// behind the cache's back.
	static_cast<OGL::RenderTarget *>(other.get())->Bind(OGL::RenderTarget::BIND_BOTH);
	EXPECT_EQ(AttachmentParam(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE), GL_TEXTURE_CUBE_MAP_NEGATIVE_Y);
	// Puts GL back in step with the cache, which still takes this target for the bound one.
	static_cast<OGL::RenderTarget *>(current.get())->Bind(OGL::RenderTarget::BIND_BOTH);

	// Detaching releases the held reference; a texture outlives its target through others.
	RefCountedPtr<Texture> colour(other->GetColorTexture());
	// Three references exist before this call: the target's, the cube pointer's and the one just
	// taken. Detaching must drop exactly the first.
	other->SetColorTexture(nullptr);
	EXPECT_EQ(other->GetColorTexture(), nullptr);
	EXPECT_EQ(colour->GetRefCount(), 2); // ours and the local cube pointer
	RefCountedPtr<Texture> kept(current->GetColorTexture());
	// Clears the cache's current target before it is destroyed, so this test is about texture
	// ownership alone; destroying a target that is still current is the next test's subject.
	cache->SetRenderTarget(nullptr);
	current.reset();
	EXPECT_EQ(kept->GetRefCount(), 1);
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(RenderTargetGL, DeletingTheCurrentTargetAndSwappingWithoutOne)
{
	RendererOGL *r = GLTest::GetRenderer();
	std::unique_ptr<RenderTarget> rt(r->CreateRenderTarget(RenderTargetDesc(8, 8, RGBA_8888, DEPTH_FLOAT, true, 0)));
	r->SetRenderTarget(rt.get());
	r->ClearScreen(Color(1, 2, 3, 255));
	// Running the recorded clear brings the target into the state cache too. Both the renderer and
	// the cache then point at it, which is the situation the deletion below needs.
	r->FlushCommandBuffers();
	EXPECT_EQ(r->GetStateCache()->GetCurrentRenderTarget(), rt.get());
	rt.reset();
	// Neither the renderer nor its state cache keeps the dead target.
	EXPECT_EQ(r->GetRenderTarget(), nullptr);
	EXPECT_EQ(r->GetStateCache()->GetCurrentRenderTarget(), nullptr);

	TestSupport::LogCapture log;
	// The frame is finished with no render target set, which must neither fail nor log a GL error.
	r->EndFrame();
	EXPECT_TRUE(r->SwapBuffers());
	EXPECT_EQ(log.Count("OpenGL error"), 0);
}

TEST(RenderTargetGL, ResolveAndCopyRecordBlits)
{
	RendererOGL *r = GLTest::GetRenderer();
	std::unique_ptr<RenderTarget> msaa(r->CreateRenderTarget(RenderTargetDesc(32, 32, RGBA_8888, DEPTH_FLOAT, true, 4)));
	std::unique_ptr<RenderTarget> plain(r->CreateRenderTarget(RenderTargetDesc(32, 32, RGBA_8888, DEPTH_FLOAT, true, 0)));
	// Has no depth and is 200 pixels on a side, so the same pair of targets serves for a rectangle
	// that exceeds the window and for one that fits.
	std::unique_ptr<RenderTarget> noDepth(r->CreateRenderTarget(RenderTargetDesc(200, 200, RGBA_8888, 0, false, 0)));
	OGL::CommandList *list = r->GetCommandList();
	// Empties the list so that the counts and indices below start at the first command of the
	// resolve.
	r->FlushCommandBuffers();

	using Blit = OGL::CommandList::BlitRenderTargetCmd;
	// Both with depth textures: one colour-and-depth blit, then back to the current target.
	r->ResolveRenderTarget(msaa.get(), plain.get(), ViewportExtents(0, 0, 32, 32));
	ASSERT_EQ(list->GetCommands().size(), 2u);
	// This reference points into the list's own storage, so it is used up before the flush below
	// empties the list.
	const Blit &both = std::get<Blit>(list->GetCommands()[0]);
	EXPECT_TRUE(both.copyDepth);
	EXPECT_FALSE(both.linear);
	EXPECT_TRUE(std::holds_alternative<OGL::CommandList::RenderPassCmd>(list->GetCommands()[1]));
	r->FlushCommandBuffers();

	// No depth on one side, rectangle larger than the window: a single colour blit.
	r->ResolveRenderTarget(plain.get(), noDepth.get(), ViewportExtents(0, 0, 200, 200));
	ASSERT_EQ(list->GetCommands().size(), 2u);
	EXPECT_FALSE(std::get<Blit>(list->GetCommands()[0]).copyDepth);
	// Drops the recorded commands, so the next count starts from zero again.
	list->Reset();

	// Fitting the window: through the window, two blits.
	r->ResolveRenderTarget(plain.get(), noDepth.get(), ViewportExtents(0, 0, 16, 16));
	ASSERT_EQ(list->GetCommands().size(), 3u);
	// A null target stands for the window: the pixels go from plain to the window in the first
	// blit and from the window to noDepth in the second.
	EXPECT_EQ(std::get<Blit>(list->GetCommands()[0]).dest, nullptr);
	EXPECT_EQ(std::get<Blit>(list->GetCommands()[1]).source, nullptr);
	list->Reset();

	// A real resolve: cleared multisampled colour arrives in the plain target.
	r->SetRenderTarget(msaa.get());
	r->SetViewport(ViewportExtents(0, 0, 32, 32));
	r->ClearScreen(Color(10, 200, 30, 255));
	// Recorded after the clear, so the copy finds the new colour. Swapping the two would copy
	// whatever the multisampled target held before.
	r->CopyRenderTarget(msaa.get(), plain.get(), ViewportExtents(0, 0, 32, 32), ViewportExtents(0, 0, 32, 32), false);
	r->SetRenderTarget(plain.get());
	ScreendumpState sd;
	// No flush is asked for here: the screendump itself has to run the recorded clear and copy
	// before it reads the current target, which is plain by now.
	ASSERT_TRUE(r->Screendump(sd));
	EXPECT_EQ(PixelAt(sd, 16, 16), RGB(10, 200, 30));
	// The targets are destroyed at the end of this scope, so the renderer is moved off them before
	// the frame is finished.
	r->SetRenderTarget(nullptr);
	GLTest::FinishFrame(r);
}

TEST(UniformLinearBufferGL, SuballocationFlushAndReset)
{
	// Called for the GL context that the buffer needs; the returned renderer is not used.
	GLTest::GetRenderer();
	OGL::UniformLinearBuffer b(4096);
	// An initialiser with one value sets the first byte and leaves the rest zero, so the first
	// byte of each range is its marker.
	const uint8_t a[64] = { 1 }, c[300] = { 2 }, d[10] = { 3 };
	EXPECT_EQ(b.Allocate(a, 64).offset, 0u);
	// Allocations advance in steps of 256 bytes: 64 bytes take 256, 300 take 512 and 10 take 256,
	// which gives the offsets 0, 256 and 768 and a used size of 1024.
	EXPECT_EQ(b.Allocate(c, 300).offset, 256u);
	const OGL::UniformBufferBinding last = b.Allocate(d, 10);
	EXPECT_EQ(last.offset, 768u);
	// The binding reports the bytes asked for, not the padded step.
	EXPECT_EQ(last.size, 10u);
	EXPECT_EQ(last.buffer, &b);
	EXPECT_EQ(b.GetUsedSize(), 1024u);
	EXPECT_EQ(b.GetNumAllocations(), 3u);
	EXPECT_EQ(b.GetFreeSize(), 3072u);

	EXPECT_EQ(ReadUniform(&b, 768, 1)[0], 3);
	// ReadUniform() flushed on the way, so the flushed size has caught up with the used size.
	EXPECT_EQ(b.GetFlushedSize(), 1024u);
	// Only the new range goes up on the next flush.
	OGL::UniformBufferBinding out;
	// This form hands out a pointer to write through instead of copying from a source. The buffer
	// stays mapped until Unmap(), which therefore comes before the flush inside ReadUniform().
	uint8_t *p = static_cast<uint8_t *>(b.Allocate(16, out));
	EXPECT_EQ(b.GetMapMode(), BufferMapMode::WRITE);
	p[0] = 77;
	b.Unmap();
	EXPECT_EQ(b.GetMapMode(), BufferMapMode::NONE);
	EXPECT_EQ(out.offset, 1024u);
	EXPECT_EQ(ReadUniform(&b, 1024, 1)[0], 77);
	// The earlier range still holds its marker, so uploading the new part has not disturbed it.
	EXPECT_EQ(ReadUniform(&b, 256, 1)[0], 2);

	b.Reset();
	EXPECT_EQ(b.GetUsedSize(), 0u);
	EXPECT_EQ(b.GetNumAllocations(), 0u);
	// Offsets start over after a reset, so a binding handed out earlier may now name bytes that
	// belong to a newer allocation.
	EXPECT_EQ(b.Allocate(d, 10).offset, 0u);
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(UniformLinearBufferGL, OversizedRequestGetsABufferLargeEnough)
{
	RendererOGL *r = GLTest::GetRenderer();
	// That is 3145733 bytes, five past a multiple of 256, so the request does not end on an
	// allocation step.
	const uint32_t size = 3 * 1024 * 1024 + 5;
	OGL::UniformLinearBuffer *b = r->GetDrawUniformBuffer(size);
	EXPECT_GE(b->GetFreeSize(), size);

	// Through a material: the data lands whole in the buffer it is given.
	RefCountedPtr<Material> grid(r->CreateMaterial("grid", MaterialDescriptor(), RenderStateDesc(), VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX | VertexAttrib::UV0)));
	std::vector<uint8_t> data(size, 0x5A);
	// Differs from the fill value, so a copy that was cut short could not produce it at the last
	// position.
	data.back() = 0x11;
	ASSERT_TRUE(grid->SetBufferData(OGL::HashName("GridData"), data.data(), data.size()));
	auto *m = static_cast<OGL::Material *>(grid.Get());
	// The shader maps the block's name to a slot index, and the material keeps its bindings by
	// that index. This is the way from a name to the buffer that received the data.
	const OGL::BufferBindingInfo info = m->GetShader()->GetBufferBindingInfo(OGL::HashName("GridData"));
	const OGL::UniformBufferBinding binding = m->GetBuffers()[info.index];
	auto *ulb = static_cast<OGL::UniformLinearBuffer *>(binding.buffer);
	EXPECT_LE(binding.offset + binding.size, ulb->GetCapacity());
	// The last byte sits at offset plus size minus one.
	EXPECT_EQ(ReadUniform(ulb, binding.offset + size - 1, 1)[0], 0x11);
	EXPECT_FALSE(grid->SetBufferData(OGL::HashName("NoSuchBlock"), data.data(), 4));
	GLTest::FinishFrame(r);
}

TEST(VertexBufferGL, DynamicBuffersUploadWhenAsked)
{
	RendererOGL *r = GLTest::GetRenderer();
	// 16 times 8 gives 128 bytes, so the range from 64 to 95 written below has untouched bytes on
	// both sides.
	RefCountedPtr<VertexBuffer> vb(r->CreateVertexBuffer(BufferUsage::DYNAMIC, 16, 8));
	auto *gl = static_cast<OGL::VertexBuffer *>(vb.Get());
	auto readGL = [gl](uint32_t offset) {
		// A value that no check expects, so a read that GL refuses cannot pass for a zero or for
		// written data.
		uint8_t v = 0xFF;
		glBindBuffer(GL_ARRAY_BUFFER, gl->GetBufferName());
		glGetBufferSubData(GL_ARRAY_BUFFER, offset, 1, &v);
		glBindBuffer(GL_ARRAY_BUFFER, 0);
		return v;
	};
	uint8_t *p = vb->MapRange<uint8_t>(BufferMapMode::WRITE, 64, 32);
	std::memset(p, 9, 32);
	// Passing false ends the mapping without an upload, leaving that to UploadRange(). The zero
	// expected next also relies on the GL storage starting out zeroed.
	vb->UnmapRange(false);
	EXPECT_EQ(readGL(64), 0); // still only in the CPU copy
	vb->UploadRange(64, 32);
	EXPECT_EQ(readGL(64), 9);
	// 95 is the last byte of the range, 64 + 32 - 1, and 96 the first one past it; together they
	// show that the upload covers the range and stops there.
	EXPECT_EQ(readGL(95), 9);
	EXPECT_EQ(readGL(96), 0);

	// A read mapping ends without an upload; a write mapping uploads the vertices in use.
	vb->Map<uint8_t>(BufferMapMode::READ)[0] = 5;
	vb->Unmap();
	EXPECT_EQ(readGL(0), 0);
	// Nothing is written through this mapping. Its end uploads the CPU copy, and that carries
	// along the 5 left there by the read mapping.
	vb->Map<uint8_t>(BufferMapMode::WRITE);
	vb->Unmap();
	EXPECT_EQ(readGL(0), 5);

	RefCountedPtr<IndexBuffer> ib(r->CreateIndexBuffer(6, BufferUsage::DYNAMIC, INDEX_BUFFER_16BIT));
	uint16_t *idx = ib->Map16(BufferMapMode::WRITE);
	for (uint16_t i = 0; i < 6; ++i)
		idx[i] = uint16_t(100 + i);
	ib->Unmap();
	// The element array binding is part of the bound vertex array object, so it is cleared again
	// after the read.
	glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<OGL::IndexBuffer *>(ib.Get())->GetBufferName());
	GLint bytes = 0;
	glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
	uint16_t back[6] = {};
	glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 12, back);
	glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
	// Six indices of two bytes each.
	EXPECT_EQ(bytes, 12);
	EXPECT_EQ(back[5], 105);
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(MaterialGL, SettersCheckNamesAndTypes)
{
	RendererOGL *r = GLTest::GetRenderer();
	MaterialDescriptor desc;
	desc.textures = 1;
	desc.lighting = true;
	RefCountedPtr<Material> mat(r->CreateMaterial("label", desc, RenderStateDesc(), VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX | VertexAttrib::NORMAL | VertexAttrib::UV0)));
	auto *m = static_cast<OGL::Material *>(mat.Get());
	const uint64_t intensity = OGL::HashName("lightIntensity");
	const uint64_t texture0 = OGL::HashName("texture0");
	// Push constants live in one block of bytes per material, and the shader knows where each
	// starts.
	const uint32_t offset = m->GetShader()->GetPushConstantInfo(intensity).offset;

	EXPECT_TRUE(mat->SetPushConstant(intensity, Color4f(1.0f, 2.0f, 3.0f, 4.0f)));
	EXPECT_FALSE(mat->SetPushConstant(intensity, 7.0f)); // declared vec4
	EXPECT_FALSE(mat->SetPushConstant(intensity, 7));
	EXPECT_FALSE(mat->SetPushConstant(OGL::HashName("nothing"), Color4f(0.0f, 0.0f, 0.0f, 1.0f)));
	float v[4];
	// Read after the refused calls on purpose: had the float or the integer 7 been written, the
	// first component would no longer be 1.
	std::memcpy(v, m->GetPushConstants() + offset, 16);
	EXPECT_EQ(v[0], 1.0f);
	EXPECT_EQ(v[3], 4.0f);

	RefCountedPtr<Texture> flat = MakeTexture(r, TEXTURE_2D);
	RefCountedPtr<Texture> cube = MakeTexture(r, TEXTURE_CUBE_MAP);
	const uint32_t slot = m->GetShader()->GetTextureBindingInfo(texture0).index;
	EXPECT_TRUE(mat->SetTexture(texture0, flat.Get()));
	EXPECT_FALSE(mat->SetTexture(texture0, cube.Get())); // a sampler2D slot
	// The refused cube map leaves the texture set before it in the slot.
	EXPECT_EQ(m->GetTextures()[slot], flat.Get());
	// Null is accepted whatever the slot's type and empties it.
	EXPECT_TRUE(mat->SetTexture(texture0, nullptr));
	EXPECT_EQ(m->GetTextures()[slot], nullptr);
	EXPECT_FALSE(mat->SetTexture(OGL::HashName("texture7"), flat.Get()));
}

TEST(MaterialGL, CloneCopiesValuesExactly)
{
	RendererOGL *r = GLTest::GetRenderer();
	MaterialDescriptor desc;
	desc.textures = 1;
	const VertexFormatDesc format = VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX | VertexAttrib::NORMAL | VertexAttrib::UV0);
	RefCountedPtr<Material> source(r->CreateMaterial("label", desc, RenderStateDesc(), format));
	const uint64_t intensity = OGL::HashName("lightIntensity");
	ASSERT_TRUE(source->SetPushConstant(intensity, Color4f(0.1f, 0.2f, 0.3f, 0.4f)));
	RefCountedPtr<Texture> flat = MakeTexture(r, TEXTURE_2D);
	source->SetTexture(OGL::HashName("texture0"), flat.Get());
	source->diffuse = Color(1, 2, 3, 4);
	source->shininess = 12.0f;

	// Differs from the source's state, so the check at the end can tell the state passed to
	// CloneMaterial() from one taken over from the source.
	RenderStateDesc additive;
	additive.blendMode = BlendMode::ADDITIVE;
	RefCountedPtr<Material> clone(r->CloneMaterial(source.Get(), desc, additive, format));
	auto *c = static_cast<OGL::Material *>(clone.Get());
	float v[4];
	// The offset comes from the clone's own shader, since that is the layout its block follows.
	std::memcpy(v, c->GetPushConstants() + c->GetShader()->GetPushConstantInfo(intensity).offset, 16);
	// Exact comparison is intended. 0.1 times 255 is 25.5, so a value that passed through an 8-bit
	// colour on the way would come back changed.
	EXPECT_EQ(v[0], 0.1f);
	EXPECT_EQ(v[1], 0.2f);
	EXPECT_EQ(v[2], 0.3f);
	EXPECT_EQ(v[3], 0.4f);
	EXPECT_EQ(c->GetTextures()[0], flat.Get());
	EXPECT_EQ(clone->diffuse, Color(1, 2, 3, 4));
	EXPECT_EQ(clone->shininess, 12.0f);
	EXPECT_EQ(r->GetMaterialRenderState(clone.Get()), additive);
	// Cloning with another state must leave the source's own state alone.
	EXPECT_EQ(r->GetMaterialRenderState(source.Get()), RenderStateDesc());
}

TEST(MaterialGL, DrawDataBlock)
{
	RendererOGL *r = GLTest::GetRenderer();
	RefCountedPtr<Material> mat(r->CreateMaterial("vtxColor", MaterialDescriptor(), RenderStateDesc(), VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX | VertexAttrib::COLOR)));
	auto *m = static_cast<OGL::Material *>(mat.Get());
	mat->diffuse = Color(255, 0, 51, 255);
	// The alpha of 7 differs from the shininess of 33 so that the block shows which of them is
	// stored.
	mat->specular = Color(0, 255, 0, 7);
	mat->shininess = 33.0f;
	r->SetAmbientColor(Color(0, 0, 255, 255));
	// A rotation of 90 degrees about z, a translation and a uniform scale of 2.
	matrix4x4f mv = matrix4x4f::Identity();
	// At() takes row and column. Each axis has length 2, so a missing or extra scale correction
	// would show in the numbers below.
	mv.At(0, 0) = 0.0f, mv.At(0, 1) = -2.0f, mv.At(1, 0) = 2.0f, mv.At(1, 1) = 0.0f, mv.At(2, 2) = 2.0f;
	// Indices 12 to 14 are the translation, as the matrix is stored by columns.
	mv[12] = 1.0f, mv[13] = 2.0f, mv[14] = 3.0f;
	r->SetTransform(mv);
	r->SetProjection(matrix4x4f::Identity());
	// Called directly, so the block is filled without recording a draw.
	m->UpdateDrawData();
	const OGL::BufferBindingInfo info = m->GetShader()->GetBufferBindingInfo(OGL::HashName("DrawData"));
	const OGL::UniformBufferBinding b = m->GetBuffers()[info.index];
	ASSERT_NE(b.buffer, nullptr);
	EXPECT_EQ(b.size, 256u);
	const std::vector<uint8_t> bytes = ReadUniform(static_cast<OGL::UniformLinearBuffer *>(b.buffer), b.offset, 256);
	float f[64];
	// The block is compared as 64 floats: 0 to 15 hold the transform, 16 to 31 its "inverse", 32
	// to 47 the projection times the transform, 48 to 51 diffuse, 52 to 55 specular and 60 to 63
	// ambient.
	std::memcpy(f, bytes.data(), 256);
	EXPECT_EQ(0, std::memcmp(f, mv.cell, 64));
	// The "inverse" is the transpose of the 3x3 part with -R^T t, scale not undone.
	EXPECT_EQ(f[16 + 4 * 1 + 0], 2.0f); // (row 0, col 1) = R(1, 0)
	EXPECT_EQ(f[16 + 4 * 0 + 1], -2.0f); // (row 1, col 0) = R(0, 1)
	// A true inverse would have 0.5 here; the transpose keeps the 2.
	EXPECT_EQ(f[16 + 10], 2.0f);
	// -R^T t: row 0 = -(R00 t0 + R10 t1 + R20 t2) = -(0 + 4 + 0)
	EXPECT_EQ(f[16 + 12], -4.0f);
	// Row 1 is -(R01 t0 + R11 t1 + R21 t2) = -(-2 + 0 + 0) = 2, and row 2 is -(R22 t2) = -(2 * 3)
	// = -6.
	EXPECT_EQ(f[16 + 13], 2.0f);
	EXPECT_EQ(f[16 + 14], -6.0f);
	EXPECT_EQ(f[16 + 15], 1.0f);
	EXPECT_EQ(0, std::memcmp(f + 32, mv.cell, 64)); // identity projection
	EXPECT_EQ(f[48], 1.0f);
	// Diffuse blue: 51 / 255 is 0.2, compared with tolerance as it has no exact float form.
	EXPECT_FLOAT_EQ(f[50], 0.2f);
	EXPECT_EQ(f[53], 1.0f);
	EXPECT_EQ(f[55], 33.0f); // shininess in the specular alpha's place
	EXPECT_EQ(f[62], 1.0f); // ambient blue
	GLTest::FinishFrame(r);
}

TEST(MaterialGL, DrawUsesTheTransformOfItsRecording)
{
	RendererOGL *r = GLTest::GetRenderer();
	std::unique_ptr<RenderTarget> rt(r->CreateRenderTarget(RenderTargetDesc(GLTest::WIDTH, GLTest::HEIGHT, RGBA_8888, DEPTH_FLOAT, true, 0)));
	r->SetRenderTarget(rt.get());
	r->SetViewport(ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
	r->ClearScreen(Color(0, 0, 0, 255));
	RenderStateDesc rs;
	// With culling off, the winding of the two triangles cannot make the quad vanish.
	rs.cullMode = CullMode::NONE;
	RefCountedPtr<Material> mat(r->CreateMaterial("vtxColor", MaterialDescriptor(), rs, VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX | VertexAttrib::COLOR)));
	VertexList quad(VertexAttrib::VERTEX | VertexAttrib::COLOR);
	for (const vector3f &v : { vector3f(-0.2f, -0.2f, 0.5f), vector3f(0.2f, -0.2f, 0.5f), vector3f(0.2f, 0.2f, 0.5f),
			 vector3f(-0.2f, -0.2f, 0.5f), vector3f(0.2f, 0.2f, 0.5f), vector3f(-0.2f, 0.2f, 0.5f) })
		quad.Add(v, Color(255, 255, 0, 255));
	r->SetProjection(matrix4x4f::Identity());
	// Moves the quad to x from -0.7 to -0.3. A quarter of the width corresponds to x = 2 * 0.25 -
	// 1 = -0.5, its centre, and three quarters to +0.5.
	r->SetTransform(matrix4x4f::Translation(-0.5f, 0.0f, 0.0f)); // left half
	r->DrawBuffer(&quad, mat.Get());
	r->SetTransform(matrix4x4f::Translation(0.5f, 0.0f, 0.0f)); // after recording
	ScreendumpState sd;
	// The draw runs here, after the second transform was set. Yellow on the left and the clear
	// colour on the right show that the transform was captured when the draw was recorded.
	ASSERT_TRUE(r->Screendump(sd));
	EXPECT_EQ(PixelAt(sd, GLTest::WIDTH / 4, GLTest::HEIGHT / 2), RGB(255, 255, 0));
	EXPECT_EQ(PixelAt(sd, 3 * GLTest::WIDTH / 4, GLTest::HEIGHT / 2), RGB(0, 0, 0));

	// Wire-frame mode runs what was recorded before it changes the polygon mode.
	r->ClearScreen(Color(9, 9, 9, 255));
	EXPECT_FALSE(r->GetCommandList()->IsEmpty());
	r->SetWireFrameMode(true);
	EXPECT_TRUE(r->GetCommandList()->IsEmpty());
	// Room for two values, because GL may report front and back modes separately.
	GLint mode[2] = {};
	glGetIntegerv(GL_POLYGON_MODE, mode);
	EXPECT_EQ(mode[0], GL_LINE);
	// Polygon mode is context state, so it is set back before the frame is finished.
	r->SetWireFrameMode(false);
	GLTest::FinishFrame(r);
}

// Compression follows the renderer's setting and the descriptor's allowCompression together: an
// RGBA_8888 texture with both on is stored as DXT5 (RGB_888 as DXT1), the mip levels the driver
// generates for it as well, and like every texture of an uncompressed format it reports memory
// size 0. Either switch off keeps it uncompressed.
TEST(TextureGL, CompressedWhenTheRendererAndTheDescriptorBothAllowIt)
{
	GLTest::GetRenderer();
	struct Case {
		TextureFormat format;
		bool rendererSetting, allowCompression, generateMipmaps;
		GLint internalFormat; // 0: uncompressed
	};
	const Case cases[] = {
		{ RGBA_8888, true, true, true, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT },
		{ RGBA_8888, true, true, false, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT },
		{ RGB_888, true, true, true, GL_COMPRESSED_RGB_S3TC_DXT1_EXT },
		{ RGBA_8888, false, true, true, 0 },
		{ RGBA_8888, true, false, true, 0 },
	};
	// Sized for four bytes a pixel; the RGB_888 case reads the first 768 of the 1024 bytes.
	std::vector<uint8_t> pixels(16 * 16 * 4);
	for (size_t i = 0; i < pixels.size(); ++i)
		pixels[i] = uint8_t(i * 37);
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "format " << int(c.format) << ", renderer " << c.rendererSetting << ", allowed "
										<< c.allowCompression << ", mipmaps " << c.generateMipmaps);
		const TextureDescriptor desc(c.format, vector3f(16.0f, 16.0f, 1.0f), vector2f(1.0f, 1.0f), LINEAR_CLAMP,
			c.generateMipmaps, c.allowCompression, false, 0, TEXTURE_2D);
		// Built directly instead of through the renderer, so that each case can pass its own value
		// for the renderer's setting.
		OGL::TextureGL texture(desc, c.rendererSetting, false, 0);
		texture.Update(pixels.data(), vector2f(0.0f, 0.0f), vector2f(16.0f, 16.0f), c.format, 0);
		EXPECT_EQ(texture.GetTextureMemSize(), 0u);
		glBindTexture(GL_TEXTURE_2D, texture.GetTextureID());
		// Level 0 as uploaded, and the 1x1 level the driver made from it.
		for (int level : { 0, c.generateMipmaps ? 4 : 0 }) {
			// Starts at -1, which is neither GL_TRUE nor GL_FALSE, so a query that writes nothing
			// fails the check.
			GLint compressed = -1, internalFormat = 0;
			glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED, &compressed);
			glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT, &internalFormat);
			EXPECT_EQ(compressed, c.internalFormat ? GL_TRUE : GL_FALSE) << "level " << level;
			// For the uncompressed cases 0 is a marker and no real format, so there is nothing to
			// compare.
			if (c.internalFormat) {
				EXPECT_EQ(internalFormat, c.internalFormat) << "level " << level;
			}
		}
		glBindTexture(GL_TEXTURE_2D, 0);
	}
}
