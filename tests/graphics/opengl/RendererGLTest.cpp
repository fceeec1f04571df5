// The OpenGL renderer drawing for real (Mesa under Xvfb): start-up and report, the main render
// target with multisampling, reversed depth, textures, statistics and every shipped shader.

#include "support/GLFixture.h"

#include "core/Log.h"
#include "graphics/Graphics.h"
#include "graphics/Light.h"
#include "graphics/IndexBuffer.h"
#include "graphics/MeshObject.h"
#include "graphics/RenderStateDesc.h"
#include "graphics/RenderTarget.h"
#include "graphics/VertexList.h"
#include "graphics/opengl/Material.h"
#include "graphics/opengl/Program.h"
#include "graphics/opengl/RenderStateCache.h"
#include "graphics/opengl/TextureGL.h"
#include "graphics/opengl/UniformLinearBuffer.h"
#include "graphics/opengl/VertexBuffer.h"
#include "graphics/shaders/Shader.h"
#include "support/ChildScenario.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <GL/glew.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>

using namespace Graphics;
using GLTest::PixelAt;
using GLTest::RGB;

namespace {

	const Color BLUE(0, 0, 255, 255);
	const Color RED(255, 0, 0, 255);
	const Color GREEN(0, 255, 0, 255);

	// The caller owns the target. With 0 samples it is single-sampled; the triangle test passes 4
	// to draw through the multisampled path. Size always matches the fixture's WIDTH and HEIGHT,
	// which BeginTarget uses for its viewport.
	std::unique_ptr<RenderTarget> MainTarget(RendererOGL *r, uint16_t samples)
	{
		return std::unique_ptr<RenderTarget>(r->CreateRenderTarget(
			RenderTargetDesc(GLTest::WIDTH, GLTest::HEIGHT, RGBA_8888, DEPTH_FLOAT, true, samples)));
	}

	// With culling off, the winding of the hand-written triangles cannot decide whether they show
	// up, so a missing pixel points at the feature under test.
	RenderStateDesc NoCull()
	{
		RenderStateDesc rs;
		rs.cullMode = CullMode::NONE;
		return rs;
	}

	// The vertex format is fixed to position and colour, so a list drawn with this material must
	// be built from the same two attributes. Callers pass their own state only to change the
	// primitive type, depth test or scissor.
	RefCountedPtr<Material> VertexColorMaterial(RendererOGL *r, const RenderStateDesc &rs = NoCull())
	{
		MaterialDescriptor desc;
		desc.vertexColors = true;
		return RefCountedPtr<Material>(r->CreateMaterial("vtxColor", desc, rs, VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX | VertexAttrib::COLOR)));
	}

	// Two triangles covering x, y in [-s, s] at depth z, in one colour.
	void AddQuad(VertexList &list, float s, float z, const Color &c)
	{
		const vector3f a(-s, -s, z), b(s, -s, z), d(s, s, z), e(-s, s, z);
		// The triangles a-b-d and a-d-e share the diagonal from a to d. Six separate vertices are
		// added, so one quad counts as two triangles in the statistics. Whether z is eye space or
		// clip space depends on the projection the test has set.
		for (const vector3f &v : { a, b, d, a, d, e })
			list.Add(v, c);
	}

	// The target is set before the clear so that the clear lands in it and not in whatever was
	// bound before. Depth is cleared as well, otherwise a second round on the same target would
	// test against the depths of the first.
	void BeginTarget(RendererOGL *r, RenderTarget *rt, const Color &clear)
	{
		r->SetRenderTarget(rt);
		r->SetViewport(ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
		r->ClearScreen(clear, true);
		r->BeginFrame();
	}

	// Reads the render target that is set at the time of the call, which is how the scissor test
	// looks at its copy. A failed dump is only a non-fatal failure here, so the caller still gets
	// a state back and goes on to its own checks.
	ScreendumpState Dump(RendererOGL *r)
	{
		ScreendumpState sd;
		EXPECT_TRUE(r->Screendump(sd));
		return sd;
	}

	// Registered under a name when the program starts and run by StartsAndWritesItsReport as a
	// separate process. That test searches the printed text and checks the returned exit code, so
	// the wording of both printf lines must stay in step with it.
	const TestSupport::Scenario s_init("opengl-init", [] {
		GLTest::InitVideo();
		RendererOGL::RegisterRenderer();
		Settings s;
		s.hidden = true;
		s.width = 32;
		s.height = 32;
		std::unique_ptr<Renderer> r(Init(s));
		std::printf("name=%s type=%d\n", r->GetName(), int(r->GetRendererType()));
		r.reset(); // the destructor runs with its GL objects and context
		// Reached only when the destructor has returned, so a crash during teardown shows up as
		// this line missing.
		std::printf("destroyed\n");
		return 0;
	});

} // namespace

TEST(RendererGL, StartsAndWritesItsReport)
{
	TestSupport::TempDir home;
	home.MakeDir("kestrix");
	TestSupport::ProcessOptions options;
	// Both variables lead to the temporary directory, so the child writes its report below
	// home/kestrix, where it is read back further down, and leaves the real user's data alone.
	options.env["HOME"] = home.Path();
	options.env["XDG_DATA_HOME"] = home.Path();
	const TestSupport::ProcessResult result = TestSupport::RunScenario("opengl-init", options);
	ASSERT_EQ(result.exitCode, 0) << result.err;
	EXPECT_NE(result.out.find("name=OpenGL 3.2, with extensions, renderer type=1"), std::string::npos) << result.out;
	EXPECT_NE(result.out.find("destroyed"), std::string::npos);

	const std::optional<std::string> report = home.Read("kestrix/opengl.txt");
	ASSERT_TRUE(report.has_value());
	// Searching backwards from position 0 can only match at the very start, which makes this a
	// "begins with" check.
	EXPECT_EQ(report->rfind("OpenGL version ", 0), 0u) << *report;
	for (const char *part : { "\nAvailable extensions:\nShading language version: ", "\n  GL_ARB_clip_control\n",
			 "\nImplementation Limits:\n", "\nGL_MAX_TEXTURE_SIZE = ", "\nGL_MAX_VIEWPORT_DIMS = ", "\nCompressed texture formats:\n  0x" })
		EXPECT_NE(report->find(part), std::string::npos) << part;
	// The two-valued limits carry both values.
	const size_t dims = report->find("GL_MAX_VIEWPORT_DIMS = ");
	// The text is cut from the limit's name to the end of its line. Without the cut, a comma
	// anywhere later in the report would satisfy the check.
	EXPECT_NE(report->substr(dims, report->find('\n', dims) - dims).find(", "), std::string::npos);
	EXPECT_EQ(report->find("errors:"), std::string::npos);
}

TEST(RendererGL, ReversedDepthAndInitialState)
{
	RendererOGL *r = GLTest::GetRenderer();
	ASSERT_NE(r, nullptr);
	// The starting values differ from the expected results, clearDepth being 1.0 where 0.0 is
	// wanted, so a query that writes nothing makes the test fail.
	GLint depthFunc = 0, clipDepth = 0;
	GLdouble clearDepth = 1.0;
	glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
	glGetDoublev(GL_DEPTH_CLEAR_VALUE, &clearDepth);
	glGetIntegerv(GL_CLIP_DEPTH_MODE, &clipDepth);
	// These three settings belong together. Near maps to 1 and far to 0, so the buffer is cleared
	// to 0 and a fragment passes when its depth is greater: one at 0.5 beats the cleared 0.0.
	// Changing one of them alone would make nearly everything fail the depth test or sort the
	// wrong way round.
	EXPECT_EQ(depthFunc, GL_GREATER);
	EXPECT_EQ(clearDepth, 0.0);
	EXPECT_EQ(clipDepth, GL_ZERO_TO_ONE);
	float n = 0, f = 0;
	EXPECT_TRUE(r->GetNearFarRange(n, f));
	EXPECT_FLOAT_EQ(n, 0.001f);
	EXPECT_FLOAT_EQ(f, 1.0e8f);
	EXPECT_GT(r->GetMaximumNumberAASamples(), 1);
}

TEST(RendererGL, TriangleIntoTheMultisampledMainTarget)
{
	RendererOGL *r = GLTest::GetRenderer();
	std::unique_ptr<RenderTarget> rt = MainTarget(r, 4);
	ASSERT_NE(rt->GetColorTexture(), nullptr);
	ASSERT_NE(rt->GetDepthTexture(), nullptr);

	BeginTarget(r, rt.get(), BLUE);
	// Under two identity matrices the vertex positions serve directly as clip coordinates. The
	// triangle reaches to 0.6 of the way to the edges, so it covers the centre and leaves the
	// corners blue, and its depth of 0.5 is greater than the cleared 0.
	r->SetTransform(matrix4x4f::Identity());
	r->SetProjection(matrix4x4f::Identity());
	RefCountedPtr<Material> mat = VertexColorMaterial(r);
	ASSERT_TRUE(mat->IsProgramLoaded());

	VertexList tri(VertexAttrib::VERTEX | VertexAttrib::COLOR);
	tri.Add(vector3f(-0.6f, -0.6f, 0.5f), RED);
	tri.Add(vector3f(0.6f, -0.6f, 0.5f), RED);
	tri.Add(vector3f(0.0f, 0.6f, 0.5f), RED);
	RefCountedPtr<MeshObject> mesh(r->CreateMeshObjectFromArray(&tri, nullptr, BufferUsage::STATIC));
	EXPECT_TRUE(r->DrawMesh(mesh.Get(), mat.Get()));
	// Draws are recorded and run by the flush. The result says whether there was anything to run,
	// so true here also confirms that DrawMesh recorded its command.
	EXPECT_TRUE(r->FlushCommandBuffers());

	const ScreendumpState sd = Dump(r);
	ASSERT_EQ(sd.width, GLTest::WIDTH);
	ASSERT_EQ(sd.height, GLTest::HEIGHT);
	// Three bytes a pixel: the dump carries no alpha.
	EXPECT_EQ(sd.stride, GLTest::WIDTH * 3);
	// The samples lie well inside the triangle or well outside it. At an edge, multisampling would
	// mix red and blue and an exact comparison would fail.
	EXPECT_EQ(PixelAt(sd, GLTest::WIDTH / 2, GLTest::HEIGHT / 2), RGB(255, 0, 0));
	EXPECT_EQ(PixelAt(sd, 0, 0), RGB(0, 0, 255));
	EXPECT_EQ(PixelAt(sd, GLTest::WIDTH - 1, GLTest::HEIGHT - 1), RGB(0, 0, 255));

	// GetLastFrameValue reports the last finished frame, so the frame has to be ended before the
	// counters are read.
	GLTest::FinishFrame(r);
	const Stats &stats = r->GetStats();
	EXPECT_EQ(stats.GetLastFrameValue("Num Tris Drawn"), 1u);
	EXPECT_EQ(stats.GetLastFrameValue("DrawMesh Calls"), 1u);
	// Only a lower bound, because the renderer is shared and may still hold programs built for
	// earlier tests.
	EXPECT_GE(stats.GetLastFrameValue("Num Cached Shader Programs"), 1u);

	// Between frames the dump shows the frame just presented, not an undefined window buffer.
	const ScreendumpState after = Dump(r);
	EXPECT_EQ(PixelAt(after, GLTest::WIDTH / 2, GLTest::HEIGHT / 2), RGB(255, 0, 0));
	EXPECT_EQ(PixelAt(after, 1, 1), RGB(0, 0, 255));
}

TEST(RendererGL, ReversedDepthKeepsTheNearerQuad)
{
	RendererOGL *r = GLTest::GetRenderer();
	std::unique_ptr<RenderTarget> rt = MainTarget(r, 0);
	RefCountedPtr<Material> mat = VertexColorMaterial(r);
	// Zero means that no round has finished yet; the pool size is compared from the second round
	// on.
	size_t buffers = 0;
	// Both draw orders: the nearer (red, z = -2) quad must win over the farther (green, z = -4).
	for (bool nearFirst : { true, false }) {
		BeginTarget(r, rt.get(), BLUE);
		// At 90 degrees the half height of the view equals the distance. The near quad fills 1/2
		// of it and the far quad 2/4, so both cover exactly the same pixels and depth alone
		// decides the colour at the centre.
		r->SetPerspectiveProjection(90.0f, float(GLTest::WIDTH) / GLTest::HEIGHT, 1.0f, 100.0f);
		r->SetTransform(matrix4x4f::Identity());
		VertexList nearQuad(VertexAttrib::VERTEX | VertexAttrib::COLOR), farQuad(VertexAttrib::VERTEX | VertexAttrib::COLOR);
		AddQuad(nearQuad, 1.0f, -2.0f, RED);
		AddQuad(farQuad, 2.0f, -4.0f, GREEN);
		EXPECT_TRUE(r->DrawBuffer(nearFirst ? &nearQuad : &farQuad, mat.Get()));
		EXPECT_TRUE(r->DrawBuffer(nearFirst ? &farQuad : &nearQuad, mat.Get()));
		r->FlushCommandBuffers();
		const ScreendumpState sd = Dump(r);
		EXPECT_EQ(PixelAt(sd, GLTest::WIDTH / 2, GLTest::HEIGHT / 2), RGB(255, 0, 0)) << "near first " << nearFirst;
		GLTest::FinishFrame(r);
		// Two quads of two triangles each, drawn by two calls. A triangle hidden by the depth test
		// still counts as drawn.
		EXPECT_EQ(r->GetStats().GetLastFrameValue("Num Tris Drawn"), 4u);
		EXPECT_EQ(r->GetStats().GetLastFrameValue("DrawMesh Calls"), 2u);
		// Both quads share a pooled buffer, and the next frame reuses it.
		if (buffers) {
			EXPECT_EQ(r->GetNumDynamicDrawBuffers(), buffers);
		}
		buffers = r->GetNumDynamicDrawBuffers();
	}
}

TEST(RendererGL, DrawBufferPoolsPerAttributeSet)
{
	RendererOGL *r = GLTest::GetRenderer();
	std::unique_ptr<RenderTarget> rt = MainTarget(r, 0);
	BeginTarget(r, rt.get(), BLUE);
	MaterialDescriptor desc;
	RefCountedPtr<Material> mat(r->CreateMaterial("vtxColor", desc, NoCull(), VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX | VertexAttrib::NORMAL | VertexAttrib::UV0)));

	VertexList empty(VertexAttrib::VERTEX | VertexAttrib::NORMAL | VertexAttrib::UV0);
	// An empty list is refused with false, and the caller can treat that as nothing drawn.
	EXPECT_FALSE(r->DrawBuffer(&empty, mat.Get()));

	// Ends the frame on every way out of the test, including the early return of a failed ASSERT,
	// so the shared renderer is not handed to the next test in the middle of a frame. Being
	// declared after the target and the material, it is destroyed before them, while both still
	// exist.
	struct EndFrame {
		RendererOGL *r;
		~EndFrame() { GLTest::FinishFrame(r); }
	} end { r };
	VertexList three(VertexAttrib::VERTEX | VertexAttrib::NORMAL | VertexAttrib::UV0);
	for (int i = 0; i < 3; ++i)
		three.Add(vector3f(float(i), 0.0f, 0.0f), vector3f(0.0f, 1.0f, 0.0f), vector2f(0.5f, 0.25f));
	EXPECT_TRUE(r->DrawBuffer(&three, mat.Get()));
	EXPECT_TRUE(r->DrawBuffer(&three, mat.Get()));
	// The pooled buffer of this attribute set (made now or by an earlier frame).
	OGL::VertexBuffer *vb = nullptr;
	// The pool also holds buffers of other attribute sets, so the wanted one is recognised by its
	// fill: two lists of three vertices make 6. The stride check that follows confirms the layout.
	for (size_t i = 0; i < r->GetNumDynamicDrawBuffers(); ++i)
		if (r->GetDynamicDrawBuffer(i)->GetSize() == 6) vb = r->GetDynamicDrawBuffer(i);
	ASSERT_NE(vb, nullptr);
	// Position 12 bytes, normal 12 and texture coordinate 8 make 32.
	EXPECT_EQ(vb->GetStride(), 32u);
	EXPECT_EQ(vb->GetCapacity(), 32768u); // 1 MiB of 32-byte vertices
	EXPECT_EQ(vb->GetSize(), 6u); // the second list follows the first
	float x = -1.0f;
	// Byte 96 is where the fourth vertex starts, after three of 32 bytes. Position comes first in
	// the layout, so these four bytes are its x. It must be 0 as in the first vertex of the list,
	// and x starts at -1 so that the comparison means something.
	std::memcpy(&x, vb->GetShadow() + 3 * 32, 4);
	EXPECT_EQ(x, 0.0f); // first vertex of the second copy

	// A list larger than the pooled size gets a buffer of exactly its size (larger than any
	// buffer an earlier frame of this process left, so that none can take it).
	uint32_t count = 40000;
	// 40000 already exceeds the pooled 32768 vertices. If an earlier frame left a buffer of 50000,
	// the count grows to 50001.
	for (size_t i = 0; i < r->GetNumDynamicDrawBuffers(); ++i)
		count = std::max(count, r->GetDynamicDrawBuffer(i)->GetCapacity() + 1);
	VertexList big(VertexAttrib::VERTEX | VertexAttrib::NORMAL | VertexAttrib::UV0);
	for (uint32_t i = 0; i < count; ++i)
		big.Add(vector3f(0.0f, 0.0f, 0.0f), vector3f(0.0f, 1.0f, 0.0f), vector2f(0.0f, 0.0f));
	const size_t before = r->GetNumDynamicDrawBuffers();
	EXPECT_TRUE(r->DrawBuffer(&big, mat.Get()));
	// A new buffer is appended at the end of the pool, so its index equals the old count. This has
	// to be an ASSERT, because the next line reads that index.
	ASSERT_EQ(r->GetNumDynamicDrawBuffers(), before + 1);
	EXPECT_EQ(r->GetDynamicDrawBuffer(before)->GetCapacity(), count);
	// Ending the frame empties the buffer but keeps it in the pool, so the pointer taken above is
	// still good and the next frame can fill it from the start.
	r->EndFrame();
	EXPECT_EQ(vb->GetSize(), 0u); // rewound by EndFrame
}

TEST(RendererGL, StatisticsCountersOfAFrame)
{
	RendererOGL *r = GLTest::GetRenderer();
	// The renderer is the whole program's: what a test before left in its frame (a light set, a
	// uniform block taken) is ended here, so that the frame counted holds this test's work only.
	GLTest::FinishFrame(r);
	std::unique_ptr<RenderTarget> rt = MainTarget(r, 0);
	BeginTarget(r, rt.get(), BLUE);
	RenderStateDesc lines = NoCull();
	lines.primitiveType = PrimitiveType::LINE_STRIP;
	RefCountedPtr<Material> lineMat = VertexColorMaterial(r, lines);
	RefCountedPtr<Material> triMat = VertexColorMaterial(r);

	VertexList strip(VertexAttrib::VERTEX | VertexAttrib::COLOR);
	for (int i = 0; i < 5; ++i)
		strip.Add(vector3f(0.1f * i, 0.0f, 0.5f), RED);
	r->DrawBuffer(&strip, lineMat.Get());
	r->DrawBuffer(&strip, lineMat.Get());

	// An indexed instanced draw: 6 indices, 3 instances.
	RefCountedPtr<VertexBuffer> vb(r->CreateVertexBuffer(BufferUsage::STATIC, 4, 16));
	RefCountedPtr<IndexBuffer> ib(r->CreateIndexBuffer(6, BufferUsage::STATIC, INDEX_BUFFER_16BIT));
	VertexBuffer *vbs[1] = { vb.Get() };
	r->DrawMeshInstanced(vbs, 1, ib.Get(), triMat.Get(), 6, 3);
	EXPECT_TRUE(r->FlushCommandBuffers());
	EXPECT_FALSE(r->FlushCommandBuffers()); // nothing left

	GLTest::FinishFrame(r);
	const Stats &s = r->GetStats();
	// Compared with the live count and not with a constant, because the pool outlives the frame
	// and holds whatever earlier tests left. The cached states, uniform buffers and textures below
	// are handled the same way.
	EXPECT_EQ(s.GetLastFrameValue("Dynamic Draw Buffers In Use"), uint32_t(r->GetNumDynamicDrawBuffers()));
	// A strip of 5 vertices has 4 lines, and it is drawn twice.
	EXPECT_EQ(s.GetLastFrameValue("Num Lines Drawn"), 8u);
	// 6 indices are 2 triangles, times 3 instances.
	EXPECT_EQ(s.GetLastFrameValue("Num Tris Drawn"), 6u);
	// The two strips only. The instanced draw has counters of its own: one call, and three
	// instances.
	EXPECT_EQ(s.GetLastFrameValue("DrawMesh Calls"), 2u);
	EXPECT_EQ(s.GetLastFrameValue("DrawMesh Instance Calls"), 1u);
	EXPECT_EQ(s.GetLastFrameValue("DrawMesh Instanced Calls"), 3u);
	EXPECT_GE(s.GetLastFrameValue("Num CommandList Flushes"), 2u); // the explicit flush and the swap
	EXPECT_GE(s.GetLastFrameValue("Buffers Created"), 2u);
	EXPECT_EQ(s.GetLastFrameValue("Num Cached Render States"), uint32_t(r->GetStateCache()->GetNumRenderStates()));
	EXPECT_EQ(s.GetLastFrameValue("Num Uniform Draw Buffers"), uint32_t(r->GetNumDrawUniformBuffers()));
	EXPECT_EQ(s.GetLastFrameValue("Num Uniform Draw Buffer Suballocs"), 3u); // one DrawData block per draw
	EXPECT_EQ(s.GetLastFrameValue("Texture2D Count"), uint32_t(r->GetNumCachedTextures()));
}

TEST(RendererGL, TextureUploadReadsBack)
{
	RendererOGL *r = GLTest::GetRenderer();
	const TextureDescriptor desc(RGBA_8888, vector3f(4.0f, 2.0f, 1.0f), vector2f(1.0f, 1.0f), NEAREST_CLAMP, false, false, false, 0, TEXTURE_2D);
	RefCountedPtr<Texture> tex(r->CreateTexture(desc));
	std::vector<uint8_t> pixels(4 * 2 * 4);
	// The 32 values run from 3 to 31 * 7 + 3 = 220, so none wraps round and all differ. A swapped
	// channel, a shifted row or a lost byte therefore changes the comparison.
	for (size_t i = 0; i < pixels.size(); ++i)
		pixels[i] = uint8_t(i * 7 + 3);
	tex->Update(pixels.data(), vector2f(4.0f, 2.0f), RGBA_8888);

	std::vector<uint8_t> back(pixels.size(), 0);
	tex->Bind();
	// Rows are packed without padding, so the read-back writes exactly 4 * 2 * 4 = 32 bytes, the
	// size of the vector.
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
	GLint maxLevel = -1, minFilter = 0;
	glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
	glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
	tex->Unbind();
	EXPECT_EQ(back, pixels);
	// GL starts a texture with a maximum level of 1000, so 0 shows that the renderer limited it to
	// the single level this texture has.
	EXPECT_EQ(maxLevel, 0);
	EXPECT_EQ(minFilter, GL_NEAREST);
	EXPECT_EQ(tex->GetTextureMemSize(), 0u);
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(RendererGL, CompressedTextureAllocatesEveryLevel)
{
	RendererOGL *r = GLTest::GetRenderer();
	// Halving 256 down to 1 gives nine levels, numbered 0 to 8. No pixels are uploaded: creating
	// the texture alone has to allocate them all. The last three levels, 4x2, 2x1 and 1x1, are no
	// larger than one 4x4 block and still take 8 bytes each.
	const TextureDescriptor desc(DXT1, vector3f(256.0f, 128.0f, 1.0f), vector2f(1.0f, 1.0f), LINEAR_CLAMP, false, true, false, 9, TEXTURE_2D);
	RefCountedPtr<Texture> tex(r->CreateTexture(desc));
	// 16384 + 4096 + 1024 + 256 + 64 + 16 + 8 + 8 + 8
	EXPECT_EQ(tex->GetTextureMemSize(), 21864u);
	tex->Bind();
	GLint maxLevel = 0, compressedSize = 0;
	glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
	glGetTexLevelParameteriv(GL_TEXTURE_2D, 8, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &compressedSize);
	tex->Unbind();
	EXPECT_EQ(maxLevel, 8);
	EXPECT_EQ(compressedSize, 8);
}

TEST(RendererGL, EveryShippedShaderCompilesAndLinks)
{
	RendererOGL *r = GLTest::GetRenderer();
	const Light sun(Light::LIGHT_DIRECTIONAL, vector3f(0.0f, 1.0f, 0.0f), Color(255, 255, 255, 255), Color(255, 255, 255, 255));
	const Light lamps[2] = { sun, sun };
	// Lit programs depend on the number of lights, so lights are set before the lit variants are
	// built.
	r->SetLights(2, lamps);

	TestSupport::LogCapture log;
	int shaders = 0;
	for (const auto &entry : std::filesystem::directory_iterator(std::string(KX_SOURCE_DIR) + "/data/shaders/opengl")) {
		if (entry.path().extension() != ".shaderdef") continue;
		const std::string name = entry.path().stem().string();
		++shaders;
		// The plain variant and one with every switch the shaders react to.
		MaterialDescriptor plain;
		MaterialDescriptor full;
		full.lighting = true;
		full.textures = 1;
		full.vertexColors = true;
		full.alphaTest = true;
		for (const MaterialDescriptor &desc : { plain, full }) {
			RefCountedPtr<Material> mat(r->CreateMaterial(name, desc, RenderStateDesc(), VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX)));
			EXPECT_TRUE(mat->IsProgramLoaded()) << name << " lighting " << desc.lighting;
		}
	}
	// Guards against a loop that found no shader definitions and so checked nothing.
	EXPECT_GE(shaders, 4);
	EXPECT_EQ(log.Count("Error compiling shader"), 0) << (log.lines.empty() ? "" : log.lines.back());
	// The renderer is shared, so the lights are taken away again before the next test.
	r->SetLights(0, nullptr);
}

TEST(RendererGL, ABrokenShaderIsReportedAndNotLoaded)
{
	RendererOGL *r = GLTest::GetRenderer();
	GraphicsTest::GameData data;
	// Only the vertex stage is faulty, through an undeclared name. The fragment stage is the one
	// the vtxColor material uses, so the messages counted below come from a single cause.
	data.Write("shaders/opengl/broken.shaderdef", "Shader broken\nVertex \"broken.vert\"\nFragment \"vtxColor.frag\"\n");
	data.Write("shaders/opengl/broken.vert", "void main(void) { gl_Position = not_declared; }\n");
	TestSupport::LogCapture log;
	RefCountedPtr<Material> mat(r->CreateMaterial("broken", MaterialDescriptor(), RenderStateDesc(), VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX)));
	EXPECT_FALSE(mat->IsProgramLoaded());
	EXPECT_EQ(log.Count("Error compiling shader: shaders/opengl/broken.vert"), 1);
	EXPECT_EQ(log.Count("Error loading GLSL shaders for program broken"), 1);
	// The failure is not cached: asking again builds again, still without piling up programs.
	auto *shader = static_cast<OGL::Material *>(mat.Get())->GetShader();
	EXPECT_EQ(shader->GetNumPrograms(), 0u);
	// A failed build still returns a program object, which answers false to Loaded. Callers have
	// to ask it and not test for null.
	EXPECT_FALSE(shader->GetProgramForDesc(MaterialDescriptor())->Loaded());
	EXPECT_EQ(log.Count("Error loading GLSL shaders for program broken"), 2);
}

TEST(RendererGL, LitMaterialFollowsTheLightCount)
{
	RendererOGL *r = GLTest::GetRenderer();
	const Light sun(Light::LIGHT_DIRECTIONAL, vector3f(0.0f, 1.0f, 0.0f), Color(255, 255, 255, 255), Color(0, 0, 0, 255));
	const Light lights[3] = { sun, sun, sun };
	MaterialDescriptor desc;
	desc.lighting = true;
	desc.textures = 1;
	RefCountedPtr<Material> mat(r->CreateMaterial("label", desc, RenderStateDesc(), VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX | VertexAttrib::NORMAL | VertexAttrib::UV0)));
	auto *m = static_cast<OGL::Material *>(mat.Get());
	OGL::Shader *shader = m->GetShader();

	r->SetLights(1, lights);
	OGL::Program *one = m->GetActiveProgram();
	r->SetLights(3, lights);
	OGL::Program *three = m->GetActiveProgram();
	// Taken once both light counts have been asked for. If it is unchanged after the return to one
	// light, that program came from the cache and was not built again.
	const size_t programs = shader->GetNumPrograms();
	r->SetLights(1, lights);
	EXPECT_NE(one, three);
	EXPECT_EQ(m->GetActiveProgram(), one); // found in the shader's cache
	EXPECT_EQ(shader->GetNumPrograms(), programs);

	// Intensities reach the push constant as floats, above 1 too.
	const float intensity[2] = { 0.5f, 2.0f };
	r->SetLights(3, lights);
	// Three lights are set but only two intensities are given. The third light keeps 1.0, and the
	// fourth slot, which has no light, is 0.
	r->SetLightIntensity(2, intensity);
	m->UpdateDrawData();
	const OGL::PushConstantInfo info = shader->GetPushConstantInfo(OGL::HashName("lightIntensity"));
	float pushed[4];
	// 16 bytes are the four floats of the push constant, one for each light the renderer can keep.
	std::memcpy(pushed, m->GetPushConstants() + info.offset, 16);
	EXPECT_EQ(pushed[0], 0.5f);
	EXPECT_EQ(pushed[1], 2.0f);
	EXPECT_EQ(pushed[2], 1.0f);
	EXPECT_EQ(pushed[3], 0.0f);
	r->SetLights(0, nullptr);
	m->UpdateDrawData();
	std::memcpy(pushed, m->GetPushConstants() + info.offset, 16);
	EXPECT_EQ(pushed[0], 0.0f);
	EXPECT_EQ(pushed[1], 0.0f);
	// Intensities stay in the shared renderer, so they are put back to 1 for the three lights used
	// here before the lights are removed.
	const float ones[3] = { 1.0f, 1.0f, 1.0f };
	r->SetLights(3, lights);
	r->SetLightIntensity(3, ones);
	r->SetLights(0, nullptr);
	GLTest::FinishFrame(r);
}

TEST(RendererGL, LightsKeepFourAndWriteTheirBlock)
{
	RendererOGL *r = GLTest::GetRenderer();
	Light lights[6];
	// Even indices are directional and odd ones point lights, and x holds the index, so each light
	// can be told apart in the block read back below.
	for (int i = 0; i < 6; ++i)
		lights[i] = Light(i % 2 ? Light::LIGHT_POINT : Light::LIGHT_DIRECTIONAL, vector3f(float(i), 2.0f, 3.0f), Color(255, 0, 51, 255), Color(0, 255, 0, 255));
	// Six lights are accepted with true although only the first four are kept.
	EXPECT_TRUE(r->SetLights(6, lights));
	EXPECT_EQ(r->GetNumLights(), 4);
	const OGL::UniformBufferBinding block = r->GetLightsBlock();
	ASSERT_NE(block.buffer, nullptr);
	// Four lights of 48 bytes, or 12 floats, each. GL demands an aligned offset when part of a
	// uniform buffer is bound, hence the check on multiples of 256.
	EXPECT_EQ(block.size, 192u);
	EXPECT_EQ(block.offset % 256, 0u);
	auto *ulb = static_cast<OGL::UniformLinearBuffer *>(block.buffer);
	// The read-back sees only what has reached the GL buffer, so the block is flushed first.
	ulb->Flush();
	float data[48];
	glBindBuffer(GL_UNIFORM_BUFFER, ulb->GetBufferName());
	glGetBufferSubData(GL_UNIFORM_BUFFER, block.offset, sizeof(data), data);
	glBindBuffer(GL_UNIFORM_BUFFER, 0);
	// Each light is three groups of four floats: diffuse from 0, specular from 4, position from 8.
	// The diffuse blue of 51 becomes 51 / 255 = 0.2. The second light starts at float 12, so its x
	// is float 20.
	EXPECT_EQ(data[0], 1.0f);
	EXPECT_FLOAT_EQ(data[2], 0.2f);
	EXPECT_EQ(data[5], 1.0f); // specular green
	EXPECT_EQ(data[11], 0.0f); // directional: w 0
	EXPECT_EQ(data[12 + 8], 1.0f); // second light's x
	EXPECT_EQ(data[12 + 11], 1.0f); // point light: w 1

	EXPECT_FALSE(r->SetLights(0, nullptr));
	EXPECT_EQ(r->GetNumLights(), 0);
	EXPECT_EQ(r->GetLightsBlock().buffer, block.buffer); // kept until the frame ends
	// The end of the frame and the swap are called separately here so that the released block can
	// be checked between them.
	r->EndFrame();
	EXPECT_EQ(r->GetLightsBlock().buffer, nullptr);
	r->SwapBuffers();
}

TEST(RendererGL, CopiesAndDumpsAreNotClippedByTheLastDrawsScissor)
{
	RendererOGL *r = GLTest::GetRenderer();
	std::unique_ptr<RenderTarget> rt = MainTarget(r, 0), copy = MainTarget(r, 0);
	RenderStateDesc rs = NoCull();
	// Without the depth test, the scissor is the only thing that can keep the red quad from a
	// pixel.
	rs.depthTest = false;
	rs.scissorTest = true;
	RefCountedPtr<Material> mat = VertexColorMaterial(r, rs);
	const ViewportExtents whole(0, 0, GLTest::WIDTH, GLTest::HEIGHT);

	// The copy's target starts green so that a clipped copy leaves it visible.
	BeginTarget(r, copy.get(), GREEN);
	// The second call leaves rt as the target being drawn to; the copy keeps its green until
	// CopyRenderTarget.
	BeginTarget(r, rt.get(), BLUE);
	r->SetTransform(matrix4x4f::Identity());
	r->SetProjection(matrix4x4f::Identity());
	VertexList quad(VertexAttrib::VERTEX | VertexAttrib::COLOR);
	AddQuad(quad, 1.0f, 0.5f, RED);
	// The quad spans the whole target, but only this 8 x 8 corner may turn red. GL applies the
	// scissor to framebuffer blits too, so a rectangle left over from this draw would cut off the
	// far corner of a dump or copy.
	r->SetScissor(ViewportExtents(0, 0, 8, 8));
	EXPECT_TRUE(r->DrawBuffer(&quad, mat.Get()));
	r->FlushCommandBuffers();

	const ScreendumpState sd = Dump(r);
	EXPECT_EQ(PixelAt(sd, 2, 2), RGB(255, 0, 0)); // inside the scissor
	EXPECT_EQ(PixelAt(sd, GLTest::WIDTH - 2, GLTest::HEIGHT - 2), RGB(0, 0, 255));

	r->CopyRenderTarget(rt.get(), copy.get(), whole, whole, false);
	r->SetRenderTarget(copy.get());
	const ScreendumpState copied = Dump(r);
	EXPECT_EQ(PixelAt(copied, 2, 2), RGB(255, 0, 0));
	EXPECT_EQ(PixelAt(copied, GLTest::WIDTH - 2, GLTest::HEIGHT - 2), RGB(0, 0, 255));
	GLTest::FinishFrame(r);
}

TEST(RendererGL, AWindowIconLargerThanTheWindowSystemTakesIsRefused)
{
	GraphicsTest::GameData data;
	// Only the header of a 20000 x 20000 icon: sent to the X server, such an icon broke the
	// connection.
	std::string huge = GraphicsTest::MakePng(1, 1, 2, { 0, 0, 0 });
	// In a PNG the width is stored at byte 16 and the height at byte 20, both most significant
	// byte first. 20000 is 0x4E20, so each becomes 00 00 4E 20.
	for (int i = 0; i < 4; ++i)
		huge[16 + i] = huge[20 + i] = char((20000u >> (24 - 8 * i)) & 0xff);
	data.Write("icons/huge.png", huge);
	GLTest::InitVideo();
	TestSupport::LogCapture log;
	Graphics::Settings s;
	s.hidden = true;
	s.width = 64;
	s.height = 64;
	s.iconFile = "icons/huge.png";
	std::unique_ptr<Renderer> r(Graphics::CreateWindowAndContext(s));
	// A refused icon must not stop the window from being created; the clear at the end shows that
	// the context still takes commands.
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(log.Count("icons/huge.png: the image is 20000x20000 pixels, larger than 1024 pixels a side"), 1);
	EXPECT_GE(r->GetMaxTextureSize(), 1024);
	EXPECT_TRUE(r->ClearScreen());
}
