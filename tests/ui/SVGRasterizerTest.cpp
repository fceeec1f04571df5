#include "ui/SVGRasterizer.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace KxGui;

TEST(SVGRasterizer, UnpremultipliesCairoPixels)
{
	// Native-endian ARGB words: opaque red, half-transparent premultiplied green, transparent.
	const uint32_t src[3] = { 0xFFFF0000u, 0x80008000u, 0x00000000u };
	uint8_t out[12] = {};
	UnpremultiplyARGB32(reinterpret_cast<const uint8_t *>(src), 3, 1, 12, out);
	const uint8_t expected[12] = { 255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 0, 0 };
	EXPECT_EQ(std::memcmp(out, expected, 12), 0);
}

TEST(SVGRasterizer, DrawsAtTheRequestedSize)
{
	// Left half red, right half blue, scaled from 4 x 2 units to 8 x 4 pixels.
	const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2">
		<rect x="0" y="0" width="2" height="2" fill="#ff0000"/>
		<rect x="2" y="0" width="2" height="2" fill="#0000ff" fill-opacity="0.5"/></svg>)";
	const std::vector<uint8_t> px = RasterizeSVGData(svg.data(), svg.size(), "test.svg", 8, 4);
	ASSERT_EQ(px.size(), 8u * 4u * 4u);
	auto at = [&](int x, int y) { return px.data() + (y * 8 + x) * 4; };
	EXPECT_EQ(at(1, 2)[0], 255);
	EXPECT_EQ(at(1, 2)[3], 255);
	// Straight alpha: the half-transparent blue keeps its full colour value.
	EXPECT_EQ(at(6, 2)[2], 255);
	EXPECT_NEAR(at(6, 2)[3], 128, 1);
}

TEST(SVGRasterizer, BadInputIsAnErrorNamingTheFile)
{
	TestSupport::LogCapture log;
	const std::string junk = "this is not svg";
	EXPECT_TRUE(RasterizeSVGData(junk.data(), junk.size(), "icons/junk.svg", 8, 8).empty());
	EXPECT_TRUE(RasterizeSVGFile("/nonexistent/icons.svg", 8, 8).empty());
	const std::string ok = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)";
	EXPECT_TRUE(RasterizeSVGData(ok.data(), ok.size(), "icons/empty.svg", 0, 8).empty());
	EXPECT_EQ(log.Count("icons/junk.svg"), 1);
	EXPECT_EQ(log.Count("/nonexistent/icons.svg"), 1);
	EXPECT_EQ(log.Count("icons/empty.svg"), 1);
}
