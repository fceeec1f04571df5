/*
 * Checks that image sizes are read from the first bytes of a file, and that LoadSurfaceFromFile
 * refuses an image by type or size. Small builders assemble just enough of a BMP or JPEG for
 * ReadImageSize, with no real pixels behind the header. The loading test writes files into a
 * GameData directory and reads the reason for a refusal from the captured log.
 */
#include "graphics/Surface.h"

#include "support/TestData.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {
	// Writes the least significant byte first: Le(300, 2) gives 0x2C 0x01.
	std::string Le(uint32_t v, int bytes)
	{
		std::string s;
		for (int i = 0; i < bytes; ++i)
			s.push_back(char((v >> (8 * i)) & 0xff));
		return s;
	}
	std::string Bmp(uint32_t headerSize, int32_t w, int32_t h)
	{
		// The file header takes 2 + 3 x 4 = 14 bytes, so the header size sits at offset 14 and the
		// width at 18.
		std::string b = "BM" + Le(0, 4) + Le(0, 4) + Le(0, 4) + Le(headerSize, 4);
		// The 12-byte header stores its sides in 16 bits, the longer one in 32, where a negative
		// height survives the cast.
		if (headerSize == 12) return b + Le(uint32_t(w), 2) + Le(uint32_t(h), 2) + std::string(8, '\0');
		return b + Le(uint32_t(w), 4) + Le(uint32_t(h), 4) + std::string(40, '\0');
	}
	// SOI, an APP0 segment to skip, then a baseline frame header of w x h.
	std::string Jpeg(uint16_t w, uint16_t h)
	{
		std::string j = "\xFF\xD8\xFF\xE0";
		// The length 6 counts its own two bytes and JFIF. Explicit string lengths keep the zero
		// bytes, which would otherwise end the literal.
		j += std::string("\x00\x06", 2) + "JFIF";
		// Height comes before width, high byte first: 1080 is written as 0x04 0x38.
		j += std::string("\xFF\xC0\x00\x0B\x08", 5) + char(h >> 8) + char(h & 0xff) + char(w >> 8) + char(w & 0xff) + std::string("\x01\x01\x11\x00", 4);
		return j;
	}
} // namespace

TEST(Surface, ImageSizesFromTheirHeaders)
{
	const struct {
		const char *what;
		std::string data;
		int width, height; // -1: not known
	} cases[] = {
		{ "PNG", GraphicsTest::MakePng(7, 3, 2, std::vector<uint8_t>(63, 1)), 7, 3 },
		{ "BMP", Bmp(40, 300, 200), 300, 200 },
		{ "BMP stored top down", Bmp(40, 300, -200), 300, 200 },
		{ "OS/2 BMP", Bmp(12, 640, 480), 640, 480 },
		{ "JPEG", Jpeg(1920, 1080), 1920, 1080 },
		{ "JPEG without a frame", std::string("\xFF\xD8\xFF\xE0\x00\x06JFIF", 10), -1, -1 },
		{ "GIF", "GIF89a\x10\x00\x10\x00", -1, -1 },
		{ "SVG", "<svg width='100000' height='100000'/>", -1, -1 },
		{ "short PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), -1, -1 },
		{ "empty", "", -1, -1 },
	};
	for (const auto &c : cases) {
		int w = -1, h = -1;
		const bool known = ReadImageSize(reinterpret_cast<const uint8_t *>(c.data.data()), c.data.size(), w, h);
		EXPECT_EQ(known, c.width >= 0) << c.what;
		if (known) {
			EXPECT_EQ(w, c.width) << c.what;
			EXPECT_EQ(h, c.height) << c.what;
		}
	}
}

TEST(Surface, ImagesAreRefusedBeforeTheyAreDecoded)
{
	GraphicsTest::GameData data;
	data.Write("icons/fits.png", GraphicsTest::MakePng(16, 16, 2, std::vector<uint8_t>(16 * 16 * 3, 9)));
	data.Write("icons/vector.png", "<svg xmlns='http://www.w3.org/2000/svg' width='100000' height='100000'/>");
	// A side equal to the limit is accepted; the first case below sets the limit one pixel lower.
	EXPECT_TRUE(LoadSurfaceFromFile("icons/fits.png", 16));
	const struct {
		const char *name;
		int maxSide;
		const char *message;
	} cases[] = {
		{ "icons/fits.png", 15, "icons/fits.png: the image is 16x16 pixels, larger than 15 pixels a side" },
		{ "icons/vector.png", 16, "icons/vector.png: not a PNG, JPEG or BMP image" },
	};
	for (const auto &c : cases) {
		TestSupport::LogCapture log;
		EXPECT_FALSE(LoadSurfaceFromFile(c.name, c.maxSide)) << c.name;
		EXPECT_EQ(log.Count(c.message), 1) << c.name;
	}
}
