/*
 * Runs TextureLoader against a renderer that records uploads instead of drawing. Files are written
 * into a GameData directory, a loader turns them into a texture through GetOrCreateTexture, and
 * the test then compares the descriptor, the uploaded bytes and the log. Covered are padding to
 * powers of two, pixel formats, DDS files, cube maps, arrays, the cache, and the replacement image
 * shown when a file cannot be used. The texture class and the renderer class belong together: the
 * casts to RecordingTexture hold only because the renderer creates nothing else.
 */
#include "graphics/TextureLoader.h"
#include "graphics/dummy/RendererDummy.h"
#include "graphics/dummy/TextureDummy.h"

#include "support/TestData.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Graphics;
using GraphicsTest::DdsHeader;
using GraphicsTest::GameData;
using GraphicsTest::MakeDds;
using GraphicsTest::MakePng;

namespace {
	// Keeps a copy of what was uploaded, assuming rows without padding.
	class RecordingTexture : public TextureDummy {
	public:
		using TextureDummy::TextureDummy;
		void Update(const void *data, const vector2f &size, TextureFormat format, uint32_t mips) override
		{
			// The call passes no byte count, so it is worked out from the format. For formats
			// other than these two, bpp is 0 and only m_expectBytes bytes are copied; the 8 set
			// there is one DXT1 block, less than the DDS data uploaded this way.
			const size_t bpp = format == RGB_888 ? 3 : format == RGBA_8888 ? 4
																		   : 0;
			const size_t bytes = bpp ? size_t(size.x) * size_t(size.y) * bpp : size_t(m_expectBytes);
			const uint8_t *p = static_cast<const uint8_t *>(data);
			pixels.assign(p, p + bytes);
			uploadSize = size;
			uploadFormat = format;
			uploadMips = mips;
			++uploads;
		}
		void Update(const TextureCubeData &cube, const vector2f &, TextureFormat, uint32_t mips) override
		{
			// Only the face pointers are kept. The tests compare them as addresses and never read
			// through them, so the image data need not outlive the load.
			cubeFaces = cube;
			uploadMips = mips;
			++uploads;
		}
		void Update(const std::vector<const void *> &layers_, const vector3f &size, TextureFormat, uint32_t) override
		{
			// As with cube faces, the layer pointers are kept for counting and null checks, not
			// for reading.
			layers = layers_;
			uploadSize = vector2f(size.x, size.y);
			++uploads;
		}

		std::vector<uint8_t> pixels;
		vector2f uploadSize;
		TextureFormat uploadFormat = RGBA_8888;
		uint32_t uploadMips = 0;
		TextureCubeData cubeFaces;
		std::vector<const void *> layers;
		int uploads = 0;
		int m_expectBytes = 8;
	};

	class RecordingRenderer : public RendererDummy {
	public:
		Texture *CreateTexture(const TextureDescriptor &d) override { return new RecordingTexture(d); }
	};

	// Loads by name with the cache type "test", so two calls with the same renderer and name meet
	// in the same cache entry. The returned pointer takes no reference, so it is used only while
	// the renderer is alive. The renderer must be a RecordingRenderer, or the cast is invalid.
	RecordingTexture *Load(Renderer &r, const std::string &name, bool pot, bool forceRGBA, TextureType type = TEXTURE_2D)
	{
		TextureLoader loader(name, LINEAR_CLAMP, false, pot, forceRGBA, true, true, type);
		return static_cast<RecordingTexture *>(loader.GetOrCreateTexture(&r, "test"));
	}

	// The bytes run from 1 to 251 and then repeat, so a zero in an upload cannot have come from
	// the image.
	std::vector<uint8_t> Fill(int w, int h, int bpp)
	{
		std::vector<uint8_t> px(size_t(w) * h * bpp);
		for (size_t i = 0; i < px.size(); ++i)
			px[i] = uint8_t(1 + i % 251); // never zero
		return px;
	}
} // namespace

TEST(TextureLoader, PowerOfTwoExtensionPadsWithZeros)
{
	GameData data;
	const std::vector<uint8_t> px = Fill(100, 60, 3);
	data.Write("textures/odd.png", MakePng(100, 60, 2, px));
	RecordingRenderer r;
	RecordingTexture *t = Load(r, "textures/odd.png", true, false);
	const TextureDescriptor &d = t->GetDescriptor();
	EXPECT_EQ(d.format, RGB_888);
	EXPECT_EQ(d.dataSize, vector3f(128, 64, 1));
	// The image covers 100 / 128 = 0.78125 of the width and 60 / 64 = 0.9375 of the height.
	EXPECT_FLOAT_EQ(d.texSize.x, 0.78125f);
	EXPECT_FLOAT_EQ(d.texSize.y, 0.9375f);
	ASSERT_EQ(t->uploadSize, vector2f(128, 64));
	// A wrong size has to end the test here: the checks below index up to byte 24575, the last of
	// 128 x 64 x 3 = 24576.
	ASSERT_EQ(t->pixels.size(), 128u * 64 * 3);
	// Image pixels at their place, zeros right of and below the image.
	EXPECT_EQ(t->pixels[(59 * 128 + 99) * 3 + 2], px[(59 * 100 + 99) * 3 + 2]);
	// Three spots in the padding: the first pixel right of the image in row 0, the very last
	// pixel, and the start of row 60, the first row below the image.
	EXPECT_EQ(t->pixels[(0 * 128 + 100) * 3], 0);
	EXPECT_EQ(t->pixels[(63 * 128 + 127) * 3 + 2], 0);
	EXPECT_EQ(t->pixels[(60 * 128 + 0) * 3], 0);
}

TEST(TextureLoader, PixelFormatsOfDecodedImages)
{
	GameData data;
	data.Write("rgb.png", MakePng(4, 4, 2, Fill(4, 4, 3)));
	data.Write("rgba.png", MakePng(4, 4, 6, Fill(4, 4, 4)));
	// Two palette entries: red and green, used alternately.
	std::vector<uint8_t> idx(16);
	for (size_t i = 0; i < idx.size(); ++i)
		idx[i] = uint8_t(i % 2);
	data.Write("pal.png", MakePng(4, 4, 3, idx, { 255, 0, 0, 0, 255, 0 }));

	struct Case {
		const char *name;
		bool forceRGBA;
		TextureFormat format;
	};
	const Case cases[] = {
		{ "rgb.png", false, RGB_888 },
		{ "rgb.png", true, RGBA_8888 },
		{ "rgba.png", false, RGBA_8888 },
		{ "pal.png", false, RGBA_8888 }, // only 3-byte images stay RGB
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.name << " forceRGBA=" << c.forceRGBA);
		// A new renderer for each case keeps the cache empty. rgb.png is loaded twice with
		// different forceRGBA values, and a cached first texture would hide the second result.
		RecordingRenderer r;
		RecordingTexture *t = Load(r, c.name, false, c.forceRGBA);
		EXPECT_EQ(t->GetDescriptor().format, c.format);
		EXPECT_EQ(t->uploadFormat, c.format);
	}
	RecordingRenderer r;
	RecordingTexture *pal = Load(r, "pal.png", false, false);
	const uint8_t green[4] = { 0, 255, 0, 255 };
	// Pixel 1 has palette index 1. At 4 bytes a pixel it starts at byte 4, and its alpha is 255
	// although the palette gives only three colour values an entry.
	EXPECT_EQ(std::memcmp(pal->pixels.data() + 4, green, 4), 0);
}

TEST(TextureLoader, MissingOrBrokenImagesShowTheReplacement)
{
	GameData data;
	data.Write("broken.png", "not an image");
	data.Write("odd.png", MakePng(3, 5, 2, Fill(3, 5, 3)));
	// Covers files that do not exist, files that cannot be decoded, and paths that lead out of the
	// data directory, each for both the DDS and the ordinary image path.
	for (const char *name : { "nothing-here.png", "broken.png", "nothing-here.dds", "broken.dds", "../outside.png", "/etc/passwd.dds" }) {
		SCOPED_TRACE(name);
		TestSupport::LogCapture log;
		// Starts with the DDS magic, so the file has to fail on what follows it and not on its
		// first four bytes.
		if (std::string(name) == "broken.dds") data.Write(name, "DDS but not really");
		RecordingRenderer r;
		RecordingTexture *t = Load(r, name, false, false);
		// The shipped replacement is 64 x 64 RGB.
		EXPECT_EQ(t->GetDescriptor().dataSize, vector3f(64, 64, 1));
		// One upload means the replacement's pixels really reached the texture, not just its size
		// in the descriptor.
		EXPECT_EQ(t->uploads, 1);
		EXPECT_EQ(log.Count(name), 1) << (log.lines.empty() ? "" : log.lines.front());
	}
	TestSupport::LogCapture log;
	RecordingRenderer r;
	// With the extension to powers of two switched off, a 3 x 5 image produces a warning.
	Load(r, "odd.png", false, false);
	EXPECT_EQ(log.Count("WARNING: texture 'odd.png' is not power-of-two and may not display correctly"), 1);
}

TEST(TextureLoader, DdsTexturesAndTheirFormats)
{
	GameData data;
	DdsHeader h;
	h.width = 8;
	h.height = 8;
	h.mipMaps = 4;
	// An 8 x 8 DXT1 image has four 4 x 4 blocks of 8 bytes, 32 in all. The 4 x 4, 2 x 2 and 1 x 1
	// levels still take one whole block each. The mixed-case extension must be recognised too.
	data.Write("a.DdS", MakeDds(h, 32 + 8 + 8 + 8));
	h.fourCC = "DXT3";
	// DXT3 blocks take 16 bytes, so the data has the right length and only the format is left as a
	// reason to refuse it.
	data.Write("b.dds", MakeDds(h, 4 * 16 + 16 * 3));

	RecordingRenderer r;
	RecordingTexture *t = Load(r, "a.DdS", false, false);
	EXPECT_EQ(t->GetDescriptor().format, DXT1);
	EXPECT_EQ(t->GetDescriptor().numberOfMipMaps, 4u);
	EXPECT_EQ(t->GetDescriptor().dataSize, vector3f(8, 8, 1));
	EXPECT_EQ(t->uploadMips, 4u);
	EXPECT_EQ(t->uploadFormat, DXT1);

	TestSupport::LogCapture log;
	RecordingTexture *bad = Load(r, "b.dds", false, false);
	EXPECT_EQ(log.Count("ERROR: DDS texture with invalid format 'b.dds' (only DXT1 and DXT5 are supported)"), 1);
	// Made from the default descriptor, and not given data in a format it does not have.
	EXPECT_EQ(bad->GetDescriptor().format, RGBA_8888);
	EXPECT_EQ(bad->GetDescriptor().dataSize, vector3f(1, 1, 1));
	EXPECT_EQ(bad->uploads, 0);
}

TEST(TextureLoader, CubeMapsComeFromSixFacedDdsFilesOnly)
{
	GameData data;
	DdsHeader h;
	// 0xFC00 has six bits set, one for each face, and 0x3C00 below has four. The data lengths
	// follow: six or four faces of one 8-byte block.
	h.caps2 = 0x200 | 0xFC00;
	data.Write("sky.dds", MakeDds(h, 6 * 8));
	h.caps2 = 0x200 | 0x3C00;
	data.Write("four.dds", MakeDds(h, 4 * 8));
	data.Write("sky.png", MakePng(4, 4, 2, Fill(4, 4, 3)));

	RecordingRenderer r;
	RecordingTexture *sky = Load(r, "sky.dds", false, false, TEXTURE_CUBE_MAP);
	EXPECT_EQ(sky->GetDescriptor().type, TEXTURE_CUBE_MAP);
	ASSERT_EQ(sky->uploads, 1);
	// negZ is the last of the six faces and posX the first, so they lie 5 faces x 8 bytes = 40
	// bytes apart.
	EXPECT_EQ(static_cast<const uint8_t *>(sky->cubeFaces.negZ) - static_cast<const uint8_t *>(sky->cubeFaces.posX), 40);

	// Four faces would send pointers past the data: nothing is uploaded.
	RecordingTexture *four = Load(r, "four.dds", false, false, TEXTURE_CUBE_MAP);
	EXPECT_EQ(four->uploads, 0);

	TestSupport::LogCapture log;
	RecordingTexture *png = Load(r, "sky.png", false, false, TEXTURE_CUBE_MAP);
	// An ordinary image asked for as a cube map is reported twice, once when loading is refused
	// and once for the format, and nothing is uploaded.
	EXPECT_EQ(log.Count("LoadSurface: sky.png: cannot load non-DDS cubemaps"), 1);
	EXPECT_EQ(log.Count("invalid format 'sky.png'"), 1);
	EXPECT_EQ(png->uploads, 0);
}

TEST(TextureLoader, ArraysNeedMatchingLayers)
{
	GameData data;
	DdsHeader h;
	data.Write("l0.dds", MakeDds(h, 8));
	data.Write("l1.dds", MakeDds(h, 8));
	// An 8 x 4 image takes two blocks, hence 16 bytes; this layer is valid on its own and only
	// fails beside a 4 x 4 one.
	h.width = 8;
	data.Write("wide.dds", MakeDds(h, 16));

	RecordingRenderer r;
	// The last argument is the number of layers, which has to agree with the number of names.
	TextureLoader good(std::vector<std::string> { "l0.dds", "l1.dds" }, LINEAR_CLAMP, false, false, false, true, true, TEXTURE_2D_ARRAY, 2);
	auto *t = static_cast<RecordingTexture *>(good.GetOrCreateTexture(&r, "arr"));
	// For an array the third component holds the layer count.
	EXPECT_EQ(t->GetDescriptor().dataSize, vector3f(4, 4, 2));
	ASSERT_EQ(t->layers.size(), 2u);
	EXPECT_NE(t->layers[1], nullptr);

	// The first list has one name for two layers; the second has two layers of different sizes.
	for (const std::vector<std::string> &names : { std::vector<std::string> { "l0.dds" }, std::vector<std::string> { "l0.dds", "wide.dds" } }) {
		TextureLoader bad(names, LINEAR_CLAMP, false, false, false, true, true, TEXTURE_2D_ARRAY, 2);
		// Each list gets its own cache name, so the second load cannot be answered with the
		// texture of the first.
		auto *b = static_cast<RecordingTexture *>(bad.GetOrCreateTexture(&r, "arr-bad" + names.back()));
		EXPECT_EQ(b->uploads, 0);
	}
}

TEST(TextureLoader, CacheSharesByNameAndType)
{
	GameData data;
	data.Write("c.png", MakePng(4, 4, 6, Fill(4, 4, 4)));
	RecordingRenderer r;
	Texture *a = Load(r, "c.png", false, false);
	Texture *b = Load(r, "c.png", false, false);
	EXPECT_EQ(a, b);
	// The same file under another cache type gets a texture of its own, which makes two entries in
	// all.
	TextureLoader other("c.png", LINEAR_CLAMP, false, false, false, true, true);
	EXPECT_NE(other.GetOrCreateTexture(&r, "another"), a);
	EXPECT_EQ(r.GetNumCachedTextures(), 2u);

	Texture *white = TextureLoader::GetWhiteTexture(&r);
	Texture *clear = TextureLoader::GetTransparentTexture(&r);
	EXPECT_EQ(TextureLoader::GetWhiteTexture(&r), white);
	// The built-in textures go through the same cache, so asking by type "model" and file name
	// finds the very object the helper returned.
	EXPECT_EQ(r.GetCachedTexture("model", "textures/white.png"), white);
	EXPECT_EQ(white->GetDescriptor().sampleMode, LINEAR_REPEAT);
	EXPECT_TRUE(white->GetDescriptor().generateMipmaps);
	// 64 bytes are 16 RGBA pixels; white has alpha 255 as well, and the transparent texture is
	// zero in all four channels.
	EXPECT_EQ(static_cast<RecordingTexture *>(white)->pixels, std::vector<uint8_t>(64, 255));
	EXPECT_EQ(static_cast<RecordingTexture *>(clear)->pixels, std::vector<uint8_t>(64, 0));
}

TEST(TextureLoader, SurfaceLoadersAreNeverCached)
{
	RecordingRenderer r;
	// WrapNew takes over the single reference that SDL hands out, so the count starts at 1.
	SDLSurfacePtr s = SDLSurfacePtr::WrapNew(SDL_CreateRGBSurfaceWithFormat(0, 4, 2, 32, SDL_PIXELFORMAT_ABGR8888));
	TextureLoader loader(s, NEAREST_CLAMP, false, true, false, true, false);
	Texture *t1 = loader.GetOrCreateTexture(&r, "ui");
	Texture *t2 = loader.GetOrCreateTexture(&r, "ui");
	// The cache holds neither texture, so the test has to own them. The references are taken
	// before the checks, and both textures are released when the test ends.
	RefCountedPtr<Texture> hold1(t1), hold2(t2);
	EXPECT_NE(t1, t2);
	EXPECT_EQ(r.GetNumCachedTextures(), 0u);
	EXPECT_EQ(t1->GetDescriptor().sampleMode, NEAREST_CLAMP);
	EXPECT_EQ(s->refcount, 2); // the loader's reference and ours
}

TEST(TextureLoader, DdsNames)
{
	struct Case {
		const char *name;
		bool dds;
	};
	// The dot is part of the match, so "dds" and "adds" fail while a bare ".dDs" passes. The empty
	// name checks a string shorter than the extension.
	const Case cases[] = { { "a.dds", true }, { "A.DDS", true }, { ".dDs", true }, { "dds", false }, { "a.ddsx", false },
		{ "adds", false }, { "", false } };
	for (const Case &c : cases)
		EXPECT_EQ(TextureLoader::IsDDSName(c.name), c.dds) << c.name;
}

TEST(TextureLoader, ImagesLargerThanTheRendererTakesShowTheReplacement)
{
	class SmallRenderer : public RecordingRenderer {
	public:
		// A low limit lets images of 33 pixels a side stand in for oversized ones.
		int GetMaxTextureSize() const override { return 32; }
	};
	GameData data;
	data.Write("textures/fits.png", MakePng(32, 2, 2, Fill(32, 2, 3)));
	data.Write("textures/wide.png", MakePng(33, 2, 2, Fill(33, 2, 3)));
	data.Write("textures/tall.png", MakePng(2, 33, 2, Fill(2, 33, 3)));
	// Only the header of a 20000 x 20000 image: decoding it would allocate 1.6 GB first.
	std::string bomb = MakePng(1, 1, 2, { 0, 0, 0 });
	for (int i = 0; i < 4; ++i) {
		// In a PNG the width is at byte 16 and the height at byte 20, high byte first: 20000
		// becomes 00 00 4E 20. The chunk's checksum is not recalculated, so the test relies on the
		// size being read without it.
		bomb[16 + i] = char((20000u >> (24 - 8 * i)) & 0xff);
		bomb[20 + i] = char((20000u >> (24 - 8 * i)) & 0xff);
	}
	data.Write("textures/bomb.png", bomb);

	SmallRenderer small;
	// 32 is exactly the limit and still loads as it is.
	EXPECT_EQ(Load(small, "textures/fits.png", false, false)->GetDescriptor().dataSize, vector3f(32, 2, 1));
	for (const char *name : { "textures/wide.png", "textures/tall.png" }) {
		TestSupport::LogCapture log;
		// The 64 x 64 replacement is itself larger than the limit of 32 and is still what comes
		// back, so the limit is not applied to it.
		EXPECT_EQ(Load(small, name, false, false)->GetDescriptor().dataSize, vector3f(64, 64, 1)) << name;
		EXPECT_EQ(log.Count(std::string(name) + ": the image is "), 1) << name;
		EXPECT_EQ(log.Count("larger than 32 pixels a side"), 1) << name;
	}
	TestSupport::LogCapture log;
	// This renderer does not override the maximum size, so the limit of 8192 in the message is the
	// inherited one.
	RecordingRenderer usual;
	EXPECT_EQ(Load(usual, "textures/bomb.png", false, false)->GetDescriptor().dataSize, vector3f(64, 64, 1));
	EXPECT_EQ(log.Count("textures/bomb.png: the image is 20000x20000 pixels, larger than 8192 pixels a side"), 1);
}
