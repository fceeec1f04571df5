// The render-state cache against the real GL state it mirrors, and vertex-array layouts.

#include "support/GLFixture.h"

#include "graphics/RenderStateDesc.h"
#include "graphics/RenderTarget.h"
#include "graphics/opengl/MeshObject.h"
#include "graphics/opengl/RenderStateCache.h"
#include "graphics/opengl/TextureGL.h"
#include "graphics/opengl/UniformBuffer.h"
#include "graphics/opengl/CheckErrors.h"
#include "support/LogCapture.h"

#include <GL/glew.h>

#include <memory>

using namespace Graphics;

namespace {

	// Asks the driver, not the cache, so a wrong mirror inside the cache cannot hide behind this
	// answer.
	bool Enabled(GLenum cap) { return glIsEnabled(cap) == GL_TRUE; }

	// The depth mask is not a glIsEnabled capability, so it needs its own query. The variable
	// starts as GL_FALSE because a failing glGet call writes nothing.
	bool DepthWriteMask()
	{
		GLboolean mask = GL_FALSE;
		glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
		return mask == GL_TRUE;
	}

	// Has room for one integer only, so it must not be used for a name that returns several
	// values, such as GL_VIEWPORT. An invalid name leaves the result at 0.
	GLint GetInt(GLenum pname)
	{
		GLint v = 0;
		glGetIntegerv(pname, &v);
		return v;
	}

	// A test that leaves the cache mid-frame ends the frame so the next one starts clean.
	struct FrameGuard {
		~FrameGuard() { GLTest::FinishFrame(GLTest::GetRenderer()); }
	};

	// Only the type varies between callers. The returned pointer holds the reference, so the
	// texture lives as long as the caller's variable.
	RefCountedPtr<Texture> MakeTexture(RendererOGL *r, TextureType type)
	{
		const TextureDescriptor desc(RGBA_8888, vector3f(4.0f, 4.0f, 1.0f), vector2f(1.0f, 1.0f), LINEAR_CLAMP, false, false, false, 0, type);
		return RefCountedPtr<Texture>(r->CreateTexture(desc));
	}

} // namespace

TEST(StateCacheGL, SettersSkipWhatIsAlreadySet)
{
	// Declared first and so destroyed last: whatever the test creates after it is released before
	// the frame is finished.
	FrameGuard guard;
	OGL::RenderStateCache *cache = GLTest::GetRenderer()->GetStateCache();
	cache->ResetState();
	RenderStateDesc alpha;
	alpha.blendMode = BlendMode::ALPHA;
	// SetRenderState takes a key, not a description, so the description has to be registered here
	// first.
	const uint64_t key = cache->CacheRenderState(alpha);
	cache->SetRenderState(key);
	EXPECT_TRUE(Enabled(GL_BLEND));
	// Behind the cache's back; setting the same key again must not touch GL.
	glDisable(GL_BLEND);
	cache->SetRenderState(key);
	// Blending staying off proves that the second call was skipped. Had it reached GL, blending
	// would be on again.
	EXPECT_FALSE(Enabled(GL_BLEND));

	// After the end-of-frame reset every field is applied, even when it equals the mirror.
	glEnable(GL_BLEND);
	// Blending on, depth test off and depth mask off are each the opposite of what a default
	// description asks for, so the checks below pass only if the cache really issues the calls.
	glDisable(GL_DEPTH_TEST);
	glDepthMask(GL_FALSE);
	cache->ResetState();
	cache->SetRenderState(cache->CacheRenderState(RenderStateDesc()));
	EXPECT_FALSE(Enabled(GL_BLEND));
	EXPECT_TRUE(Enabled(GL_DEPTH_TEST));
	EXPECT_TRUE(DepthWriteMask());
	EXPECT_TRUE(Enabled(GL_CULL_FACE));
	EXPECT_EQ(GetInt(GL_CULL_FACE_MODE), GL_BACK);
}

// Uses ApplyRenderState, which takes a description directly without a key. The steps depend on
// each other: the unknown mode further down is judged against the blend factors that SET_ALPHA
// leaves behind.
TEST(StateCacheGL, FieldsMapToGLState)
{
	FrameGuard guard;
	OGL::RenderStateCache *cache = GLTest::GetRenderer()->GetStateCache();
	cache->ResetState();
	struct Case {
		BlendMode blend;
		GLint src, dst;
	};
	const Case cases[] = {
		{ BlendMode::ADDITIVE, GL_ONE, GL_ONE },
		{ BlendMode::ALPHA_ONE, GL_SRC_ALPHA, GL_ONE },
		{ BlendMode::PREMULTIPLIED, GL_ONE, GL_ONE_MINUS_SRC_ALPHA },
		{ BlendMode::DEST_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA },
	};
	for (const Case &c : cases) {
		RenderStateDesc d;
		d.blendMode = c.blend;
		// There is no reset between the cases, so each one also tests the change from the previous
		// mode's factors to its own.
		cache->ApplyRenderState(d);
		EXPECT_TRUE(Enabled(GL_BLEND));
		EXPECT_EQ(GetInt(GL_BLEND_SRC_RGB), c.src) << int(c.blend);
		EXPECT_EQ(GetInt(GL_BLEND_DST_RGB), c.dst) << int(c.blend);
	}
	// This mode needs separate factors for colour and alpha. Colour becomes 0 x source + 1 x
	// target, so it is kept, while the target's alpha factor of 0 makes the new alpha depend on
	// the source alone.
	RenderStateDesc setAlpha;
	setAlpha.blendMode = BlendMode::SET_ALPHA;
	cache->ApplyRenderState(setAlpha);
	EXPECT_EQ(GetInt(GL_BLEND_SRC_RGB), GL_ZERO);
	EXPECT_EQ(GetInt(GL_BLEND_DST_RGB), GL_ONE);
	EXPECT_EQ(GetInt(GL_BLEND_SRC_ALPHA), GL_SRC_COLOR);
	EXPECT_EQ(GetInt(GL_BLEND_DST_ALPHA), GL_ZERO);

	// An unknown blend mode leaves blending as it was but applies the other fields.
	RenderStateDesc odd;
	// The other four fields are all set to the opposite of what the last description left in GL,
	// so each check shows a real change.
	odd.blendMode = BlendMode(9);
	odd.cullMode = CullMode::FRONT;
	odd.depthTest = false;
	odd.depthWrite = false;
	odd.scissorTest = true;
	cache->ApplyRenderState(odd);
	EXPECT_TRUE(Enabled(GL_BLEND));
	EXPECT_EQ(GetInt(GL_BLEND_SRC_ALPHA), GL_SRC_COLOR);
	EXPECT_EQ(GetInt(GL_CULL_FACE_MODE), GL_FRONT);
	EXPECT_FALSE(Enabled(GL_DEPTH_TEST));
	EXPECT_FALSE(DepthWriteMask());
	EXPECT_TRUE(Enabled(GL_SCISSOR_TEST));

	// The default description has the scissor test off, so this also undoes the scissor that the
	// previous step switched on.
	RenderStateDesc none;
	none.cullMode = CullMode::NONE;
	cache->ApplyRenderState(none);
	EXPECT_FALSE(Enabled(GL_CULL_FACE));
	EXPECT_FALSE(Enabled(GL_SCISSOR_TEST));
}

TEST(StateCacheGL, ClearsCoverTheTargetAndRestoreTheMirror)
{
	FrameGuard guard;
	RendererOGL *r = GLTest::GetRenderer();
	OGL::RenderStateCache *cache = r->GetStateCache();
	std::unique_ptr<RenderTarget> rt(r->CreateRenderTarget(RenderTargetDesc(16, 16, RGBA_8888, DEPTH_FLOAT, true, 0)));
	cache->ResetState();
	// The target must be bound before the clears and the pixel read below, since both act on the
	// current framebuffer.
	cache->SetRenderTargetAndViewport(rt.get(), ViewportExtents(0, 0, 16, 16));

	// glClear obeys both the scissor test and the depth mask, so this state would limit the clears
	// below unless the cache lifts it for their duration.
	RenderStateDesc scissored;
	scissored.scissorTest = true;
	scissored.depthWrite = false;
	cache->ApplyRenderState(scissored);
	cache->SetScissor(ViewportExtents(0, 0, 2, 2));

	cache->ClearBuffers(true, false, Color(255, 128, 0, 255));
	EXPECT_TRUE(Enabled(GL_SCISSOR_TEST)); // back on after the clear
	GLfloat clear[4] = {};
	glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
	EXPECT_FLOAT_EQ(clear[0], 1.0f);
	// 128 / 255 = 0.50196, the byte colour converted to the 0..1 range of GL.
	EXPECT_NEAR(clear[1], 0.50196f, 1e-5f);
	EXPECT_FLOAT_EQ(clear[2], 0.0f);
	// The clear reached outside the scissor rectangle.
	uint8_t px[4] = {};
	// Pixel (12, 12) is inside the 16x16 target but outside the 2x2 scissor rectangle, so it has
	// the clear colour only if the scissor was off during the clear.
	glReadPixels(12, 12, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
	EXPECT_EQ(px[0], 255);
	EXPECT_EQ(px[1], 128);
	EXPECT_EQ(px[2], 0);

	// A depth clear with depth writes off leaves them off.
	cache->ClearBuffers(false, true, Color());
	EXPECT_FALSE(DepthWriteMask());
	EXPECT_TRUE(Enabled(GL_DEPTH_TEST)); // the mirrored test is on
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
	// Unbinds the target while it still exists; rt is deleted at the end of the scope, before the
	// guard finishes the frame.
	cache->SetRenderTarget(nullptr);
}

TEST(StateCacheGL, TextureAndBufferBindings)
{
	FrameGuard guard;
	RendererOGL *r = GLTest::GetRenderer();
	OGL::RenderStateCache *cache = r->GetStateCache();
	RefCountedPtr<Texture> flatA = MakeTexture(r, TEXTURE_2D);
	RefCountedPtr<Texture> flatB = MakeTexture(r, TEXTURE_2D);
	RefCountedPtr<Texture> cube = MakeTexture(r, TEXTURE_CUBE_MAP);

	// The binding queries below read whichever unit is active, so they say something about unit 3
	// only because this call leaves it active.
	cache->SetTexture(3, static_cast<OGL::TextureGL *>(flatA.Get()));
	EXPECT_EQ(GetInt(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
	EXPECT_EQ(GLuint(GetInt(GL_TEXTURE_BINDING_2D)), flatA->GetTextureID());
	cache->SetTexture(3, static_cast<OGL::TextureGL *>(flatB.Get()));
	EXPECT_EQ(GLuint(GetInt(GL_TEXTURE_BINDING_2D)), flatB->GetTextureID());
	// A cube map on the unit unbinds the 2-D texture that was there.
	cache->SetTexture(3, static_cast<OGL::TextureGL *>(cube.Get()));
	// GL keeps a 2-D and a cube binding side by side on each unit. Without the explicit unbind,
	// the old 2-D texture would still be reported here.
	EXPECT_EQ(GetInt(GL_TEXTURE_BINDING_2D), 0);
	EXPECT_EQ(GLuint(GetInt(GL_TEXTURE_BINDING_CUBE_MAP)), cube->GetTextureID());
	cache->SetTexture(3, nullptr);
	EXPECT_EQ(GetInt(GL_TEXTURE_BINDING_CUBE_MAP), 0);
	EXPECT_EQ(cache->GetBoundTexture(3), nullptr);

	RefCountedPtr<UniformBuffer> ub(r->CreateUniformBuffer(512, BufferUsage::DYNAMIC));
	auto *buffer = static_cast<OGL::UniformBuffer *>(ub.Get());
	// Both numbers fit the buffer: 256 + 64 = 320 of its 512 bytes.
	cache->SetBuffer(5, buffer, 256, 64);
	GLint bound = 0;
	glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 5, &bound);
	EXPECT_EQ(GLuint(bound), buffer->GetBufferName());
	// Storing null costs no GL call: the binding point keeps the buffer.
	cache->SetBuffer(5, nullptr, 0, 0);
	glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 5, &bound);
	EXPECT_EQ(GLuint(bound), buffer->GetBufferName());
	// From here the cache and GL differ on purpose: the mirror holds null while binding point 5
	// still names the buffer.
	EXPECT_EQ(cache->GetBoundBuffer(5).buffer, nullptr);
}

// The messages print the hash in decimal: 0x1234 is 4660 and 0x99 is 153. The first message is
// expected twice, once from each vertex getter. The render-state fallback is compared by address,
// because it must be the current state itself and not an equal one.
TEST(StateCacheGL, UnknownKeysWarnAndFallBack)
{
	OGL::RenderStateCache *cache = GLTest::GetRenderer()->GetStateCache();
	TestSupport::LogCapture log;
	EXPECT_EQ(cache->GetVertexArrayObject(0x1234), 0u);
	EXPECT_EQ(cache->GetVertexDesc(0x1234), VertexFormatDesc());
	EXPECT_EQ(log.Count("Attempt to set VertexDescState for unknown hash 4660!"), 2);
	EXPECT_EQ(&cache->GetRenderState(0x99), &cache->GetCurrentRenderState());
	EXPECT_EQ(log.Count("Attempt to get render state for unknown hash 153! Returning current state."), 1);
}

TEST(VertexArrayGL, LayoutFromTheFormat)
{
	VertexFormatDesc desc;
	// The third value packs the byte offset above the low four bits, which hold the binding index.
	// For the next attribute, 12 << 4 | 0 = 192 means offset 12 in binding 0. The second value is
	// the shader location, which need not match the array index.
	desc.attribs[0] = { VertexAttribFormat::FLOAT3, 0, uint16_t(0 << 4 | 0) };
	desc.attribs[1] = { VertexAttribFormat::UBYTE4_NORM, 2, uint16_t(12 << 4 | 0) };
	desc.attribs[2] = { VertexAttribFormat::NONE, 0, 0 };
	desc.attribs[3] = { VertexAttribFormat::FLOAT2, 3, uint16_t(16 << 4 | 0) }; // after the end: ignored
	desc.bindings[0] = { 16, 1, 0 };
	desc.bindings[1] = { 64, 0, 1 }; // disabled: no divisor set
	// Called for its effect only: GL calls need a current context, so the renderer has to exist
	// before the vertex array is built.
	GLTest::GetRenderer();
	const GLuint vao = OGL::BuildVAOFromDesc(desc);
	glBindVertexArray(vao);
	// Reads the vertex array that is bound at the time of the call, so each use must follow
	// glBindVertexArray.
	auto attrib = [](GLuint location, GLenum pname) {
		GLint v = 0;
		glGetVertexAttribiv(location, pname, &v);
		return v;
	};
	EXPECT_EQ(attrib(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED), 1);
	EXPECT_EQ(attrib(2, GL_VERTEX_ATTRIB_ARRAY_ENABLED), 1);
	EXPECT_EQ(attrib(2, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED), 1);
	EXPECT_EQ(attrib(2, GL_VERTEX_ATTRIB_RELATIVE_OFFSET), 12);
	EXPECT_EQ(attrib(3, GL_VERTEX_ATTRIB_ARRAY_ENABLED), 0);
	glBindVertexArray(0);
	glDeleteVertexArrays(1, &vao);

	// A matrix spreads over consecutive locations; an instanced binding gets divisor 1.
	VertexFormatDesc inst;
	// Offset 0 in binding 1, starting at location 6. Each column is four floats, 16 bytes, so
	// locations 6, 7, 8 and 9 get offsets 0, 16, 32 and 48.
	inst.attribs[0] = { VertexAttribFormat::MAT4, 6, uint16_t(0 << 4 | 1) };
	inst.bindings[0] = { 12, 1, 0 };
	inst.bindings[1] = { 64, 1, 1 };
	const GLuint vao2 = OGL::BuildVAOFromDesc(inst);
	glBindVertexArray(vao2);
	for (GLuint j = 0; j < 4; ++j) {
		EXPECT_EQ(attrib(6 + j, GL_VERTEX_ATTRIB_ARRAY_ENABLED), 1) << j;
		EXPECT_EQ(attrib(6 + j, GL_VERTEX_ATTRIB_RELATIVE_OFFSET), GLint(16 * j)) << j;
		EXPECT_EQ(attrib(6 + j, GL_VERTEX_ATTRIB_BINDING), 1) << j;
	}
	// Starts at -1, which is no valid divisor, so a query that writes nothing fails the check.
	GLint divisor = -1;
	glGetIntegeri_v(GL_VERTEX_BINDING_DIVISOR, 1, &divisor);
	EXPECT_EQ(divisor, 1);
	glGetIntegeri_v(GL_VERTEX_BINDING_DIVISOR, 0, &divisor);
	EXPECT_EQ(divisor, 0);
	glBindVertexArray(0);
	glDeleteVertexArrays(1, &vao2);
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GLErrorsGL, RepeatedFirstErrorIsLoggedAtInfo)
{
	GLTest::GetRenderer();
	TestSupport::LogCapture log;
	glBindBuffer(0x1234, 0); // invalid enum
	OGL::CheckErrors("First", 10);
	glBindBuffer(0x1234, 0);
	OGL::CheckErrors("Second", 20);
	glBindBuffer(0x1234, 0);
	OGL::CheckErrors("Third", 30);
	// Must be an ASSERT: the lines below index into the captured log and would read past its end
	// if a report were absent.
	ASSERT_EQ(log.lines.size(), 3u);
	EXPECT_NE(log.lines[0].find("In function First\nOn line 10\nGL_INVALID_ENUM"), std::string::npos) << log.lines[0];
	// Whatever an earlier report held, the second and third repeat the first's error: Info.
	EXPECT_EQ(log.severities[1], Log::Severity::Info);
	EXPECT_EQ(log.severities[2], Log::Severity::Info);
	glLineWidth(-1.0f); // invalid value
	OGL::CheckErrors("Fourth", 40);
	ASSERT_EQ(log.lines.size(), 4u);
	EXPECT_EQ(log.severities[3], Log::Severity::Warning); // a different first error
	// No GL call has failed since the last check, so nothing is added and the count stays at 4.
	OGL::CheckErrors("Nothing", 50);
	EXPECT_EQ(log.lines.size(), 4u);
}
