// The parts of the OpenGL renderer that need no GL context: projections, render-state keys,
// primitive counting, error and debug texts, data-block sizes and render-pass collapsing.

#include "graphics/opengl/CheckErrors.h"
#include "graphics/opengl/CommandList.h"
#include "graphics/opengl/RenderStateCache.h"
#include "graphics/opengl/RenderTarget.h"
#include "graphics/opengl/RendererOGL.h"
#include "graphics/opengl/SphereHorizonTest.h"
#include "graphics/opengl/TextureGL.h"
#include "graphics/shaders/Shader.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace Graphics;

namespace {

	// Clip z / w of the eye-space point (0, 0, z).
	float DepthOf(const matrix4x4f &m, float z)
	{
		// Matrices are stored by column, so cells 10 and 14 form the z row and 11 and 15 the w
		// row; x and y are 0 and drop out. With near 1 and far 101, z = -1 gives (-0.01 + 1.01) /
		// 1 = 1, and z = -101 gives (-1.01 + 1.01) / 101 = 0.
		const float clipZ = m[10] * z + m[14];
		const float clipW = m[11] * z + m[15];
		return clipZ / clipW;
	}

} // namespace

TEST(Projection, PerspectiveCells)
{
	// The scale is 1 / tan(45 degrees) = 1. Cell 10 is near / (far - near) = 1 / 100, and cell 14
	// is near * far / (far - near) = 101 / 100. The -1 in cell 11 makes w the distance in front of
	// the eye.
	const matrix4x4f m = RendererOGL::MakePerspective(90.0f, 1.0f, 1.0f, 101.0f);
	EXPECT_NEAR(m[0], 1.0f, 1e-6f);
	EXPECT_NEAR(m[5], 1.0f, 1e-6f);
	EXPECT_NEAR(m[10], 0.01f, 1e-7f);
	EXPECT_EQ(m[11], -1.0f);
	EXPECT_NEAR(m[14], 1.01f, 1e-6f);
	for (int i : { 1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15 })
		EXPECT_EQ(m[i], 0.0f) << "cell " << i;
	// Aspect divides the horizontal scale only.
	const matrix4x4f wide = RendererOGL::MakePerspective(90.0f, 2.0f, 1.0f, 101.0f);
	EXPECT_NEAR(wide[0], 0.5f, 1e-6f);
	EXPECT_NEAR(wide[5], 1.0f, 1e-6f);
}

TEST(Projection, DepthIsReversed)
{
	const matrix4x4f p = RendererOGL::MakePerspective(60.0f, 1.5f, 2.0f, 1000.0f);
	EXPECT_NEAR(DepthOf(p, -2.0f), 1.0f, 1e-6f);
	EXPECT_NEAR(DepthOf(p, -1000.0f), 0.0f, 1e-6f);
	// Depth falls off roughly with 1 / distance: about 0.198 at 10 units and 0.098 at 20.
	EXPECT_GT(DepthOf(p, -10.0f), DepthOf(p, -20.0f)); // nearer is larger

	// An orthographic w stays 1, so depth is linear here: 0.1 * z + 1.1 gives 1 at z = -1 and 0 at
	// z = -11.
	const matrix4x4f o = RendererOGL::MakeOrthographic(-4.0f, 4.0f, -2.0f, 2.0f, 1.0f, 11.0f);
	EXPECT_NEAR(DepthOf(o, -1.0f), 1.0f, 1e-6f);
	EXPECT_NEAR(DepthOf(o, -11.0f), 0.0f, 1e-6f);
	// x from [-4, 4] and y from [-2, 2] to [-1, 1].
	EXPECT_NEAR(o[0] * 4.0f + o[12], 1.0f, 1e-6f);
	EXPECT_NEAR(o[0] * -4.0f + o[12], -1.0f, 1e-6f);
	EXPECT_NEAR(o[5] * 2.0f + o[13], 1.0f, 1e-6f);
	EXPECT_EQ(o[15], 1.0f);
	EXPECT_EQ(o[11], 0.0f);
}

TEST(RenderStateKey, EveryFieldChangesTheKey)
{
	const RenderStateDesc base;
	// Entry 0 stays the default and every other entry changes exactly one field. Seven different
	// keys in the set at the end therefore mean that no field is left out of the key. A new field
	// in the description needs an entry here as well.
	std::vector<RenderStateDesc> variants(7, base);
	variants[1].blendMode = BlendMode::ALPHA;
	variants[2].cullMode = CullMode::NONE;
	variants[3].primitiveType = PrimitiveType::LINES;
	variants[4].depthTest = false;
	variants[5].depthWrite = false;
	variants[6].scissorTest = true;
	std::set<uint64_t> keys;
	for (const RenderStateDesc &d : variants) {
		const uint64_t key = OGL::RenderStateCache::MakeRenderStateKey(d);
		EXPECT_NE(key, 0u);
		EXPECT_EQ(key, OGL::RenderStateCache::MakeRenderStateKey(d)); // stable
		keys.insert(key);
	}
	EXPECT_EQ(keys.size(), variants.size());
	// Both hash words are used: the high half is not zero or a copy of the low half.
	const uint64_t key = OGL::RenderStateCache::MakeRenderStateKey(base);
	EXPECT_NE(uint32_t(key >> 32), 0u);
	EXPECT_NE(uint32_t(key >> 32), uint32_t(key));
}

TEST(RenderStateKey, CachingWithoutContextKeepsOneEntryPerKey)
{
	OGL::RenderStateCache cache;
	RenderStateDesc alpha;
	alpha.blendMode = BlendMode::ALPHA;
	// Caching returns the key by which the state is looked up later. Asking for the same
	// description again has to give the same key and add no entry, so the count stays at 2.
	const uint64_t a = cache.CacheRenderState(alpha);
	const uint64_t b = cache.CacheRenderState(RenderStateDesc());
	EXPECT_EQ(cache.CacheRenderState(alpha), a);
	EXPECT_EQ(cache.GetNumRenderStates(), 2u);
	EXPECT_EQ(cache.GetRenderState(a), alpha);
	EXPECT_EQ(cache.GetRenderState(b), RenderStateDesc());
}

TEST(PrimitiveCount, CountersByPrimitive)
{
	struct Case {
		uint32_t primitive;
		uint32_t n;
		Stats::StatType stat;
		uint32_t expected;
	};
	// Incomplete primitives are dropped: 5 vertices make 2 separate lines, and 8 make 2 triangles.
	// A loop closes itself and has as many lines as vertices; a strip has one fewer. Triangle
	// strips and fans have two fewer than their vertices. The counts of 0, 1 and 2 are there
	// because an unsigned 1 - 2 would wrap to over four billion instead of giving 0.
	const Case cases[] = {
		{ GL_POINTS, 7, Stats::STAT_NUM_POINTS_DRAWN, 7 },
		{ GL_LINES, 5, Stats::STAT_NUM_LINES_DRAWN, 2 },
		{ GL_LINE_LOOP, 5, Stats::STAT_NUM_LINES_DRAWN, 5 },
		{ GL_LINE_STRIP, 5, Stats::STAT_NUM_LINES_DRAWN, 4 },
		{ GL_LINE_STRIP, 1, Stats::STAT_NUM_LINES_DRAWN, 0 },
		{ GL_LINE_STRIP, 0, Stats::STAT_NUM_LINES_DRAWN, 0 },
		{ GL_TRIANGLES, 8, Stats::STAT_NUM_TRIS_DRAWN, 2 },
		{ GL_TRIANGLE_STRIP, 2, Stats::STAT_NUM_TRIS_DRAWN, 0 },
		{ GL_TRIANGLE_STRIP, 6, Stats::STAT_NUM_TRIS_DRAWN, 4 },
		{ GL_TRIANGLE_FAN, 5, Stats::STAT_NUM_TRIS_DRAWN, 3 },
		{ GL_TRIANGLE_FAN, 1, Stats::STAT_NUM_TRIS_DRAWN, 0 },
	};
	for (const Case &c : cases) {
		// Fresh statistics for each case, so counts do not add up across cases. NextFrame moves
		// them to where GetLastFrameValue reads.
		Stats stats;
		RendererOGL::AddPrimitiveCount(stats, c.primitive, c.n);
		stats.NextFrame();
		EXPECT_EQ(stats.GetLastFrameValue(Stats::GetStatName(c.stat)), c.expected) << "mode " << c.primitive << " n " << c.n;
	}
	Stats stats;
	RendererOGL::AddPrimitiveCount(stats, 7, 30); // not a counted primitive
	stats.NextFrame();
	// All three counters are checked, so that an unknown mode is not booked under some default.
	for (Stats::StatType s : { Stats::STAT_NUM_POINTS_DRAWN, Stats::STAT_NUM_LINES_DRAWN, Stats::STAT_NUM_TRIS_DRAWN })
		EXPECT_EQ(stats.GetLastFrameValue(Stats::GetStatName(s)), 0u);
}

TEST(GLErrorReport, OutOfMemoryAdviceOnlyAfterTheFirstError)
{
	// Stands in for glGetError: the first error is passed as an argument and the rest are fetched
	// through the callback until it returns 0. The closing 0 is needed, since the lambda would
	// otherwise index past the end of the vector.
	std::vector<uint32_t> pending = { GL_INVALID_VALUE, GL_OUT_OF_MEMORY, 0 };
	size_t next = 0;
	const std::string report = OGL::BuildErrorReport("DrawThing", 42, GL_INVALID_ENUM, [&]() { return pending[next++]; });
	EXPECT_EQ(report,
		"OpenGL error(s) during frame:\nIn function DrawThing\nOn line 42\n"
		"GL_INVALID_ENUM\nGL_INVALID_VALUE\n"
		"Out-of-memory on graphics card.\n"
		"Recommend enabling \"Compress Textures\" in game options.\n"
		"Also try reducing City and Planet detail settings.\n"
		"GL_OUT_OF_MEMORY\n");

	// Here running out of memory is the first error itself, and the report names it without the
	// advice. In the report above, the advice stands before the name.
	const std::string first = OGL::BuildErrorReport("F", 1, GL_OUT_OF_MEMORY, []() { return 0u; });
	EXPECT_EQ(first, "OpenGL error(s) during frame:\nIn function F\nOn line 1\nGL_OUT_OF_MEMORY\n");
	// A code that has no name in the table is printed as four hex digits.
	EXPECT_EQ(OGL::GetErrorName(0x506), "Unknown error 0x0506");
}

TEST(GLDebugMessage, TypesSourcesAndSeverities)
{
	EXPECT_EQ(OGL::FormatDebugMessage(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 7, GL_DEBUG_SEVERITY_HIGH, "bad"),
		"Type: Error, Source: API, ID: 7, Severity: High, Message: bad\n");
	// A notification has no severity text, but the label stays in the line with nothing after it.
	EXPECT_EQ(OGL::FormatDebugMessage(GL_DEBUG_SOURCE_SHADER_COMPILER, GL_DEBUG_TYPE_PERFORMANCE, 1, GL_DEBUG_SEVERITY_NOTIFICATION, "m"),
		"Type: Performance, Source: Shader Compiler, ID: 1, Severity: , Message: m\n");
	// Other, markers and groups are not logged.
	for (uint32_t type : { GL_DEBUG_TYPE_OTHER, GL_DEBUG_TYPE_MARKER, GL_DEBUG_TYPE_PUSH_GROUP })
		EXPECT_EQ(OGL::FormatDebugMessage(GL_DEBUG_SOURCE_API, type, 1, GL_DEBUG_SEVERITY_HIGH, "x"), "");
}

TEST(TextureFormats, CompressionAndLevelSizes)
{
	// The flag asks for compression, and the format decides what comes of it. With alpha it
	// becomes DXT5, without alpha DXT1, and the two-channel format stays as it is.
	EXPECT_EQ(OGL::GetTextureFormatGL(RGBA_8888, true).internalFormat, uint32_t(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT));
	EXPECT_EQ(OGL::GetTextureFormatGL(RGB_888, true).internalFormat, uint32_t(GL_COMPRESSED_RGB_S3TC_DXT1_EXT));
	EXPECT_EQ(OGL::GetTextureFormatGL(RGBA_8888, false).internalFormat, uint32_t(GL_RGBA));
	EXPECT_EQ(OGL::GetTextureFormatGL(RG_88, true).internalFormat, uint32_t(GL_RG));
	// Depth is never compressed.
	EXPECT_EQ(OGL::GetTextureFormatGL(DEPTH_FLOAT, true).internalFormat, uint32_t(GL_DEPTH_COMPONENT32F));
	// Tells whether the pixel data handed over is already in compressed blocks, not whether GL is
	// asked to compress it. RGBA_8888 is therefore false even with compression requested.
	EXPECT_TRUE(OGL::GetTextureFormatGL(DXT1, false).compressedStorage);
	EXPECT_FALSE(OGL::GetTextureFormatGL(RGBA_8888, true).compressedStorage);

	// Sizes go by 4x4 blocks of 8 bytes for DXT1 and 16 for DXT5. 256x128 is 64 * 32 = 2048
	// blocks. Partial blocks count as whole ones, so 5x3 takes 2 * 1 blocks, or 32 bytes. An
	// uncompressed format gives 0.
	EXPECT_EQ(OGL::GetCompressedLevelSize(DXT1, 256, 128), 16384u);
	EXPECT_EQ(OGL::GetCompressedLevelSize(DXT5, 256, 128), 32768u);
	EXPECT_EQ(OGL::GetCompressedLevelSize(DXT1, 1, 1), 8u);
	EXPECT_EQ(OGL::GetCompressedLevelSize(DXT5, 5, 3), 32u);
	EXPECT_EQ(OGL::GetCompressedLevelSize(RGBA_8888, 4, 4), 0u);

	EXPECT_EQ(OGL::GetTextureTarget(TEXTURE_CUBE_MAP, 0), uint32_t(GL_TEXTURE_CUBE_MAP));
	// Any sample count above 0 would be pointless on the plain target, so 4 samples select the
	// multisample one. A type outside the enumeration gives 0.
	EXPECT_EQ(OGL::GetTextureTarget(TEXTURE_2D, 4), uint32_t(GL_TEXTURE_2D_MULTISAMPLE));
	EXPECT_EQ(OGL::GetTextureTarget(TextureType(9), 0), 0u);
}

TEST(FramebufferStatus, Names)
{
	EXPECT_STREQ(OGL::GetFramebufferStatusName(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT), "INCOMPLETE_ATTACHMENT");
	EXPECT_STREQ(OGL::GetFramebufferStatusName(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT), "INCOMPLETE_MISSING_ATTACHMENT");
	EXPECT_STREQ(OGL::GetFramebufferStatusName(GL_FRAMEBUFFER_UNSUPPORTED), "FRAMEBUFFER_UNSUPPORTED");
	// Only some statuses have names; the others share this fallback text.
	EXPECT_STREQ(OGL::GetFramebufferStatusName(GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE), "Unknown reason");
}

TEST(CommandListData, BlockSizeFollowsTheShaderTables)
{
	OGL::Shader shader;
	shader.AddBufferBinding("DrawData", 0);
	shader.AddBufferBinding("Other", 1);
	for (const char *name : { "a", "b", "c" })
		shader.AddTextureBinding(name, name, TEXTURE_2D, 0);
	shader.AddPushConstant("colour", PUSH_CONSTANT_VEC4, 0);
	shader.AddPushConstant("scale", PUSH_CONSTANT_FLOAT, 1);
	// A vec4 of 16 bytes and a float of 4 make 20, which the data block rounds up to 24.
	ASSERT_EQ(shader.GetPushConstantSize(), 20u);
	EXPECT_EQ(OGL::CommandList::GetDrawDataSize(&shader, 0), 80u); // 24 + 32 + 24
	// The second argument adds 8 bytes for each unit: 80 + 4 * 8 = 112.
	EXPECT_EQ(OGL::CommandList::GetDrawDataSize(&shader, 4), 112u);
}

TEST(CommandListData, PagesAreReusedAndOversizedBlocksGetTheirOwn)
{
	// The list gets no renderer, since only its memory handling is used. Two blocks of 10000 do
	// not share a page but 10000 and 6000 do, so these sizes hold only for pages of at least 16000
	// and fewer than 20000 bytes. Change them along with the page size.
	OGL::CommandList list(nullptr);
	uint8_t *first = list.AllocDataBlock(10000);
	list.AllocDataBlock(10000);
	list.AllocDataBlock(10000);
	EXPECT_EQ(list.GetNumPages(), 3u);
	// Earlier pages are searched for room too, so this block goes straight after the first one and
	// not into a new page.
	uint8_t *fits = list.AllocDataBlock(6000);
	EXPECT_EQ(fits, first + 10000);
	EXPECT_EQ(list.GetNumPages(), 3u);

	// Larger than a page: a page of its own, whole and zeroed.
	uint8_t *big = list.AllocDataBlock(40000);
	EXPECT_EQ(list.GetNumPages(), 4u);
	EXPECT_EQ(big[0], 0);
	EXPECT_EQ(big[39999], 0);
	big[39999] = 1; // inside the block

	// After a reset the first page hands out its start again, zeroed.
	first[0] = 0xAB;
	list.Reset();
	uint8_t *again = list.AllocDataBlock(16);
	EXPECT_EQ(again, first);
	EXPECT_EQ(again[0], 0);
}

namespace {
	// Both at() and std::get throw, on a bad index or on a command of another kind, so a wrong
	// list fails the test instead of being misread.
	const OGL::CommandList::RenderPassCmd &Pass(const OGL::CommandList &list, size_t i)
	{
		return std::get<OGL::CommandList::RenderPassCmd>(list.GetCommands().at(i));
	}
} // namespace

TEST(CommandListPasses, RunsOfPassRequestsCollapse)
{
	// Two viewports in a row on one target: one pass with the second viewport.
	{
		OGL::CommandList list(nullptr);
		list.AddRenderPassCmd(nullptr, ViewportExtents(0, 0, 10, 10));
		list.AddRenderPassCmd(nullptr, ViewportExtents(1, 2, 30, 40));
		ASSERT_EQ(list.GetCommands().size(), 1u);
		EXPECT_EQ(Pass(list, 0).viewport, ViewportExtents(1, 2, 30, 40));
		EXPECT_TRUE(Pass(list, 0).setRenderTarget);
	}
	// Target then clear: one pass that binds and clears.
	{
		OGL::CommandList list(nullptr);
		list.AddRenderPassCmd(nullptr, ViewportExtents(0, 0, 8, 8));
		list.AddClearCmd(true, true, Color(255, 128, 0, 255));
		ASSERT_EQ(list.GetCommands().size(), 1u);
		EXPECT_TRUE(Pass(list, 0).setRenderTarget);
		EXPECT_TRUE(Pass(list, 0).clearColors);
		EXPECT_TRUE(Pass(list, 0).clearDepth);
		EXPECT_EQ(Pass(list, 0).clearColor, Color(255, 128, 0, 255));
	}
	// Depth clear, then a colour clear without depth: both are kept.
	{
		OGL::CommandList list(nullptr);
		// The two clears add up: depth comes from the first and colour from the second, whose
		// value replaces the unused black. No target was requested, so the pass must not claim to
		// bind one.
		list.AddClearCmd(false, true, Color(0, 0, 0, 255));
		list.AddClearCmd(true, false, Color(1, 2, 3, 4));
		ASSERT_EQ(list.GetCommands().size(), 1u);
		EXPECT_FALSE(Pass(list, 0).setRenderTarget);
		EXPECT_TRUE(Pass(list, 0).clearDepth);
		EXPECT_TRUE(Pass(list, 0).clearColors);
		EXPECT_EQ(Pass(list, 0).clearColor, Color(1, 2, 3, 4));
	}
	// A scissor joins the pass before it; a target change after a scissor-only pass does not.
	{
		OGL::CommandList list(nullptr);
		list.AddScissorCmd(ViewportExtents(1, 1, 2, 2));
		EXPECT_TRUE(Pass(list, 0).setScissor);
		EXPECT_FALSE(Pass(list, 0).setRenderTarget);
		list.AddRenderPassCmd(nullptr, ViewportExtents(0, 0, 4, 4));
		EXPECT_EQ(list.GetCommands().size(), 2u);
	}
}

TEST(CommandListPasses, OtherTargetOrABlitStartsANewPass)
{
	OGL::CommandList list(nullptr);
	// Targets are told apart by address alone, so an invented one will do, and nullptr counts as a
	// target different from it.
	auto *target = reinterpret_cast<Graphics::RenderTarget *>(uintptr_t(0x1000)); // never dereferenced
	list.AddRenderPassCmd(nullptr, ViewportExtents(0, 0, 4, 4));
	list.AddRenderPassCmd(target, ViewportExtents(0, 0, 4, 4));
	list.AddBlitRenderTargetCmd(target, nullptr, ViewportExtents(0, 0, 4, 4), ViewportExtents(0, 0, 4, 4), false, true);
	// The blit keeps this clear out of the earlier pass. Folded in there, it would run before the
	// blit and change what is copied.
	list.AddClearCmd(true, false, Color(9, 9, 9, 255));
	ASSERT_EQ(list.GetCommands().size(), 4u);
	EXPECT_EQ(Pass(list, 1).target, target);
	EXPECT_TRUE(std::holds_alternative<OGL::CommandList::BlitRenderTargetCmd>(list.GetCommands()[2]));
	EXPECT_FALSE(Pass(list, 3).setRenderTarget); // clears whatever is bound when it runs
	EXPECT_TRUE(Pass(list, 3).clearColors);
}

TEST(SphereHorizon, VisibilityBehindAPlanet)
{
	// The horizon plane lies at radius squared over eye distance, 100 * 100 / 110 = 90.9 along z.
	// The straddling sphere reaches 88 + 5 = 93 and shows; the one at 80 reaches only 85 and is
	// hidden. The large one on the far side reaches z = 50 and stays hidden in spite of its size.
	const SpherePos planet { vector3d(0.0, 0.0, 0.0), 100.0 };
	const vector3d eye(0.0, 0.0, 110.0); // just above the surface
	struct Case {
		const char *what;
		SpherePos sphere;
		bool visible;
	};
	const Case cases[] = {
		{ "far apart on the sky", { vector3d(500.0, 0.0, 110.0), 1.0 }, true },
		{ "on the near side", { vector3d(0.0, 0.0, 101.0), 1.0 }, true },
		{ "on the far side", { vector3d(0.0, 0.0, -101.0), 1.0 }, false },
		{ "far side, large but inside the planet's disk", { vector3d(0.0, 0.0, -150.0), 200.0 }, false },
		// Centre just behind the horizon plane (at z = 90.9), edge in front of it.
		{ "straddling the horizon plane", { vector3d(30.0, 0.0, 88.0), 5.0 }, true },
		{ "just behind the horizon plane", { vector3d(30.0, 0.0, 80.0), 5.0 }, false },
	};
	for (const Case &c : cases)
		EXPECT_EQ(SphereHorizonTest(planet, eye, c.sphere), c.visible) << c.what;
}
