/*
 * Checks how SVG text becomes rows of RGBA bytes with straight alpha, and how unusable documents
 * or sizes are turned away. A refusal shows as an empty pixel vector, or false from
 * CheckSVGDocument, together with a log line naming the file. The tests therefore set up a
 * LogCapture before the call and count matching lines afterwards.
 */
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
	// Output bytes are in R, G, B, A order. The green pixel's 128 at alpha 128 is scaled back to
	// 128 * 255 / 128 = 255, and the pixel with alpha 0 gives zeros, with no division by its
	// alpha.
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
	// Rows are packed without padding, so pixel (x, y) starts at byte (y * 8 + x) * 4.
	auto at = [&](int x, int y) { return px.data() + (y * 8 + x) * 4; };
	EXPECT_EQ(at(1, 2)[0], 255);
	EXPECT_EQ(at(1, 2)[3], 255);
	// Straight alpha: the half-transparent blue keeps its full colour value.
	EXPECT_EQ(at(6, 2)[2], 255);
	// Half opacity is 127.5 of 255, so either neighbouring whole number is accepted.
	EXPECT_NEAR(at(6, 2)[3], 128, 1);
}

TEST(SVGRasterizer, BadInputIsAnErrorNamingTheFile)
{
	TestSupport::LogCapture log;
	const std::string junk = "this is not svg";
	EXPECT_TRUE(RasterizeSVGData(junk.data(), junk.size(), "icons/junk.svg", 8, 8).empty());
	EXPECT_TRUE(RasterizeSVGFile("/nonexistent/icons.svg", 8, 8).empty());
	const std::string ok = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)";
	// The document itself is valid here; the zero width alone causes the refusal.
	EXPECT_TRUE(RasterizeSVGData(ok.data(), ok.size(), "icons/empty.svg", 0, 8).empty());
	// Exactly one line per failure: a second report of the same problem would fail the test as
	// surely as none.
	EXPECT_EQ(log.Count("icons/junk.svg"), 1);
	EXPECT_EQ(log.Count("/nonexistent/icons.svg"), 1);
	EXPECT_EQ(log.Count("icons/empty.svg"), 1);
}

TEST(SVGRasterizer, FiltersAreRefusedWhereverTheyHide)
{
	const std::string ok = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4" fill="#fff"/></svg>)";
	const struct {
		const char *what;
		// The turbulence case needs the longer raw string delimiter, because the bracket and quote
		// that end its url(#f) attribute would close a plain one.
		std::string svg;
		const char *message; // empty: accepted
	} cases[] = {
		{ "plain shapes", ok, "" },
		{ "a name that only starts like a filter", R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><g id="filterless"/></svg>)", "" },
		{ "turbulence", R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><filter id="f"><feTurbulence numOctaves="100000000"/></filter>
			<rect width="4" height="4" filter="url(#f)"/></svg>)svg",
			"uses a filter (<filter>)" },
		{ "a namespace prefix", R"(<s:svg xmlns:s="http://www.w3.org/2000/svg" width="4" height="4"><s:feGaussianBlur/></s:svg>)",
			"uses a filter (<feGaussianBlur>)" },
		// Character references in an entity become markup where the entity is used.
		{ "an entity", R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY f "&#60;feTurbulence numOctaves='9'/&#62;">]>
			<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><g>&f;</g></svg>)",
			"uses a filter (<feTurbulence>)" },
		{ "not XML", "<svg <<", "Could not open SVG image" },
		// Never read: a device or a FIFO would keep the reader forever.
		{ "an entity from a file", R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY z SYSTEM "/dev/zero">]>
			<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><g>&z;</g></svg>)",
			"refers to an outside file" },
	};
	for (const auto &c : cases) {
		// A new capture for each case keeps the counts from including lines of earlier cases.
		TestSupport::LogCapture log;
		const bool accepted = CheckSVGDocument(c.svg.data(), c.svg.size(), "icons/case.svg");
		EXPECT_EQ(accepted, *c.message == 0) << c.what;
		if (*c.message) {
			EXPECT_EQ(log.Count(c.message), 1) << c.what;
			EXPECT_EQ(log.Count("icons/case.svg"), 1) << c.what;
			// Rasterizing must refuse the same document as the check alone. It runs after the
			// counts, so anything it logs cannot disturb them.
			EXPECT_TRUE(RasterizeSVGData(c.svg.data(), c.svg.size(), "icons/case.svg", 4, 4).empty()) << c.what;
		}
	}
	EXPECT_EQ(RasterizeSVGData(ok.data(), ok.size(), "icons/ok.svg", 4, 4).size(), 4u * 4u * 4u);
}

TEST(SVGRasterizer, SizesBeyondTheBoundsAreRefused)
{
	const std::string ok = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)";
	// The first two sizes exceed one side by a single pixel. The third keeps both sides at the
	// limit, so it is refused for the two together.
	const std::pair<int, int> sizes[] = { { kMaxSVGSide + 1, 1 }, { 1, kMaxSVGSide + 1 }, { kMaxSVGSide, kMaxSVGSide } };
	for (const auto &[w, h] : sizes) {
		TestSupport::LogCapture log;
		EXPECT_TRUE(RasterizeSVGData(ok.data(), ok.size(), "icons/big.svg", w, h).empty()) << w << "x" << h;
		// The message must carry the requested width and height in that order, which ties the line
		// to this pair.
		EXPECT_EQ(log.Count("Could not open SVG image icons/big.svg: size " + std::to_string(w) + "x" + std::to_string(h) + " is larger"), 1);
	}
}
