/*
 * Checks how DDSImage turns DDS bytes into a format, level sizes and a face count, and how it
 * refuses damaged input. Each test fills a DdsHeader, has MakeDds add a payload of a given length,
 * and loads the bytes through Read or from a temporary file. The result is the number of payload
 * bytes used. As 0 need not mean a refusal, the tests of bad input also look at the error text and
 * the data pointer.
 */
#include "graphics/DDSImage.h"

#include "support/TestData.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using GraphicsTest::DdsHeader;
using GraphicsTest::MakeDds;

namespace {
	size_t Read(DDSImage &img, const std::string &bytes, std::string *error = nullptr)
	{
		return img.ReadFromMemory(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), error);
	}
} // namespace

TEST(DDSImage, LevelSizesOfCompressedImages)
{
	struct Case {
		const char *fourCC;
		uint32_t w, h, mips;
		int32_t format;
		int32_t total;
		int32_t blockSize;
	};
	const Case cases[] = {
		// 2048 + 512 + 128 + 32 + 8 + 8 + 8: the last three levels are one block each.
		{ "DXT1", 64, 64, 7, DDSImage::FORMAT_DXT1, 2744, 8 },
		{ "DXT5", 64, 64, 7, DDSImage::FORMAT_DXT5, 5488, 16 },
		// 5 x 3 rounds up to 2 x 1 blocks, then 2 x 1 and 1 x 1 pixels are one block.
		{ "DXT5", 5, 3, 3, DDSImage::FORMAT_DXT5, 64, 16 },
		// A count of 0 is read as 1.
		{ "DXT1", 16, 8, 0, DDSImage::FORMAT_DXT1, 64, 8 },
		{ "ATI2", 4, 4, 1, DDSImage::FORMAT_ATI2, 16, 16 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.fourCC << " " << c.w << "x" << c.h << " mips " << c.mips);
		DdsHeader h;
		h.fourCC = c.fourCC;
		h.width = c.w;
		h.height = c.h;
		h.mipMaps = c.mips;
		DDSImage img;
		std::string error;
		// Five spare bytes follow the pixel data, so a result equal to total shows that the size
		// comes from the header, not from the length of the input.
		EXPECT_EQ(Read(img, MakeDds(h, size_t(c.total) + 5), &error), size_t(c.total)) << error;
		EXPECT_EQ(img.GetFormat(), c.format);
		EXPECT_EQ(img.GetTotalSize(), c.total);
		EXPECT_EQ(img.GetBlockSize(), c.blockSize);
		EXPECT_EQ(img.GetNumMipMaps(), c.mips ? int32_t(c.mips) : 1);
		EXPECT_EQ(img.GetNumFaces(), 1);
		// The payload is expected to hold the low byte of each offset: of 2744 bytes the last is
		// 2743 & 0xff = 183. Data taken from a wrong start would miss it.
		EXPECT_EQ(img.GetData()[c.total - 1], uint8_t((c.total - 1) & 0xff));
	}
}

TEST(DDSImage, FormatsFromMasks)
{
	struct Case {
		uint32_t pfFlags;
		uint32_t r, g, b, a;
		int32_t format;
		uint64_t bytesOf4x4;
	};
	// The first and eighth rows have the same masks and differ only in pfFlags, so the masks alone
	// do not settle the format. The sizes are 16 pixels at 4, 2 or 1 bytes each; masks that match
	// no format give 0.
	const Case cases[] = {
		{ 0x41, 0xff, 0xff00, 0xff0000, 0xff000000, DDSImage::FORMAT_R8G8B8A8, 64 },
		{ 0x40, 0xff0000, 0xff00, 0xff, 0x12345678, DDSImage::FORMAT_B8G8R8A8, 64 }, // alpha not read
		{ 0x41, 0xff000000, 0xff0000, 0xff00, 0xff, DDSImage::FORMAT_A8B8G8R8, 64 },
		{ 0x40, 0xf800, 0x7e0, 0x1f, 0, DDSImage::FORMAT_R5G6B5, 32 },
		{ 0x41, 0x7c00, 0x3e0, 0x1f, 0x8000, DDSImage::FORMAT_A1R5G5B5, 32 },
		{ 0x0, 0xff, 0, 0, 0, DDSImage::FORMAT_L8, 16 },
		{ 0x0, 0, 0, 0, 0xff, DDSImage::FORMAT_A8, 16 },
		{ 0x0, 0xff, 0xff00, 0xff0000, 0xff000000, DDSImage::FORMAT_R8G8B8A8_L, 64 },
		{ 0x40, 0x3, 0xc, 0x30, 0, DDSImage::FORMAT_UNKNOWN, 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.format);
		DdsHeader h;
		h.pfFlags = c.pfFlags;
		h.fourCC = "";
		h.masks[0] = c.r;
		h.masks[1] = c.g;
		h.masks[2] = c.b;
		h.masks[3] = c.a;
		DDSImage img;
		EXPECT_EQ(Read(img, MakeDds(h, 64)), c.bytesOf4x4);
		EXPECT_EQ(img.GetFormat(), c.format);
	}
	EXPECT_EQ(DDSImage::FormatFromFourCC(116), DDSImage::FORMAT_A32B32G32R32F);
	EXPECT_EQ(DDSImage::GetLevelSize(DDSImage::FORMAT_A32B32G32R32F, 2, 2), 64u);
	EXPECT_EQ(DDSImage::FormatFromFourCC(0x31545844 + 1), DDSImage::FORMAT_UNKNOWN);
}

TEST(DDSImage, CubeMapsCountTheirFaces)
{
	DdsHeader h;
	h.caps2 = 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000; // four of the six faces
	DDSImage img;
	// 32 bytes are four faces of 8, one for each face flag set in caps2.
	EXPECT_EQ(Read(img, MakeDds(h, 32)), 32u);
	EXPECT_EQ(img.GetNumFaces(), 4);

	h.caps2 = 0x200; // a cube map with no face
	DDSImage none;
	// No face means no data, yet the image counts as loaded: here 0 is not a refusal.
	EXPECT_EQ(Read(none, MakeDds(h, 32)), 0u);
	EXPECT_TRUE(none.IsLoaded());
	EXPECT_EQ(none.GetData(), nullptr);
}

TEST(DDSImage, BadFilesAreRefusedWithAReason)
{
	DdsHeader good;
	const std::string file = MakeDds(good, 8);
	struct Case {
		const char *what;
		std::string bytes;
	};
	DdsHeader huge = good;
	huge.width = 0xffffffffu;
	huge.height = 0xffffffffu;
	DdsHeader hugeFloat = huge;
	// The length is given because the string would otherwise end at its first zero byte.
	hugeFloat.fourCC = std::string("\x74\0\0\0", 4); // 116: 16 bytes a pixel
	DdsHeader manyMips = good;
	manyMips.mipMaps = 0xffffffffu;
	std::string badMagic = file;
	badMagic[0] = 'X';
	std::string badSize = file;
	// Byte 4 is the low byte of the header's size field, right behind the four magic bytes; DDS
	// fixes that size at 124.
	badSize[4] = 123;
	// The good file is 128 bytes up to the data and 8 of data, so 135 is one byte short.
	const Case cases[] = {
		{ "empty", "" },
		{ "short header", file.substr(0, 100) },
		{ "header only", file.substr(0, 128) },
		{ "short data", file.substr(0, 135) },
		{ "bad magic", badMagic },
		{ "bad header size", badSize },
		{ "size overflow", MakeDds(huge, 64) },
		{ "size overflow of a float format", MakeDds(hugeFloat, 64) },
		{ "more levels than data", MakeDds(manyMips, 64) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		DDSImage img;
		std::string error;
		EXPECT_EQ(Read(img, c.bytes, &error), 0u);
		EXPECT_FALSE(error.empty());
		EXPECT_EQ(img.GetData(), nullptr);
	}
	DDSImage ok;
	// The unaltered file loads, so the refusals above come from the damage alone.
	EXPECT_EQ(Read(ok, file), 8u);
}

TEST(DDSImage, ReadFromFileAndMove)
{
	TestSupport::TempDir dir;
	DdsHeader h;
	const std::string path = dir.Write("a.dds", MakeDds(h, 8));
	DDSImage img;
	EXPECT_EQ(img.ReadFromFile(path), 8u);
	DDSImage moved(std::move(img));
	EXPECT_EQ(moved.GetTotalSize(), 8);
	EXPECT_NE(moved.GetData(), nullptr);
	std::string error;
	EXPECT_EQ(DDSImage().ReadFromFile(dir / "missing.dds", &error), 0u);
	EXPECT_EQ(error, "could not open file");
}
