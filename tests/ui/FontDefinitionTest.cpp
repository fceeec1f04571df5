/*
 * Feeds JSON and range texts to the font definition reader and checks the faces, ranges and log
 * messages that come out, then checks how a font instance grows its glyph list. A definition is
 * either accepted into the output or refused with one logged message and the output untouched.
 */
#include "ui/FontDefinition.h"
#include "ui/Instance.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace KxGui;

TEST(FontDefinition, RangeBaseText)
{
	const struct {
		const char *text;
		uint16_t expected;
	} cases[] = {
		{ "0xF100", 0xF100 },
		{ "F100", 0xF100 },
		{ "e000", 0xE000 },
		{ "not hex", 0xF000 },
		{ "", 0xF000 },
		{ "F1zz", 0xF000 }, // trailing junk is not a codepoint
	};
	for (const auto &c : cases)
		EXPECT_EQ(ParseRangeBase(c.text), c.expected) << c.text;
}

TEST(FontDefinition, ReadsTrueTypeAndIconFaces)
{
	const Json j = Json::parse(R"({"name": "orv", "loadDefaultRange": false, "faces": [
		{"fontFile": "a.ttf", "scale": 1.5},
		{"svgFile": "icons/x.svg", "rangeBase": "0xF010", "grid": [4, 2]},
		7,
		{"neither": true}
	]})");
	FontDefinition def;
	ASSERT_TRUE(ReadFontDefinition(j, "fonts/orv.json", def));
	EXPECT_EQ(def.name, "orv");
	EXPECT_FALSE(def.loadDefaultRange);
	// Four entries give two faces: the number 7 and the object with neither a font nor an SVG file
	// are skipped without failing the definition.
	ASSERT_EQ(def.faces.size(), 2u);
	EXPECT_FALSE(def.faces[0].IsSVG());
	EXPECT_FLOAT_EQ(def.faces[0].scale, 1.5f);
	EXPECT_TRUE(def.faces[1].IsSVG());
	EXPECT_EQ(def.faces[1].columns, 4);
	EXPECT_EQ(def.faces[1].rows, 2);
	EXPECT_EQ(def.faces[1].rangeBase, 0xF010);
	// A 4 x 2 sheet holds 8 icons: rangeBase to rangeBase + 7.
	EXPECT_EQ(def.faces[1].rangeEnd, 0xF018);
}

TEST(FontDefinition, RejectsMalformedFilesWithTheirName)
{
	const struct {
		const char *json;
		const char *message;
	} cases[] = {
		{ R"({"faces": [{"fontFile": "a.ttf"}]})", "Malformed font definition file fonts/bad.json" },
		{ R"({"name": 3, "faces": [{"fontFile": "a.ttf"}]})", "Malformed font definition file fonts/bad.json" },
		{ R"({"name": "x", "faces": [{"svgFile": "i.svg"}]})", "Malformed font definition file fonts/bad.json" },
		{ R"({"name": "x", "faces": [{"svgFile": "i.svg", "grid": [4]}]})", "Malformed font definition file fonts/bad.json" },
		{ R"({"name": "", "faces": [{"fontFile": "a.ttf"}]})", "Malformed font definition fonts/bad.json" },
		{ R"({"name": "x", "faces": []})", "Font definition fonts/bad.json has no valid faces." },
		{ R"({"name": "x"})", "Font definition fonts/bad.json has no valid faces." },
		// A sheet whose cells run past the 16-bit codepoints has no usable icon.
		{ R"({"name": "x", "faces": [{"svgFile": "i.svg", "rangeBase": "FFF0", "grid": [8, 8]}]})", "has no valid faces" },
	};
	// The last sheet needs 64 codepoints from 0xFFF0, which ends at 0x10030, beyond 0xFFFF. Its
	// only face is dropped, so the refusal is the one for no valid faces rather than the one for
	// malformed input.
	for (const auto &c : cases) {
		TestSupport::LogCapture log;
		FontDefinition def;
		def.name = "kept";
		EXPECT_FALSE(ReadFontDefinition(Json::parse(c.json), "fonts/bad.json", def)) << c.json;
		EXPECT_EQ(def.name, "kept") << "a rejected file leaves the output alone";
		EXPECT_EQ(log.Count(c.message), 1) << c.json;
	}
}

TEST(FontInstance, AddGlyphRequestsEachCodepointOnce)
{
	FontInstance inst;
	EXPECT_TRUE(inst.AddGlyph(0x41));
	EXPECT_FALSE(inst.AddGlyph(0x41));
	// The second value is part of the range, unlike rangeEnd of a face: 0xF007 counts as requested
	// and 0xF008 is new, so the list ends with three ranges.
	inst.glyphRanges.emplace_back(0xF000, 0xF007);
	EXPECT_FALSE(inst.AddGlyph(0xF007));
	EXPECT_TRUE(inst.AddGlyph(0xF008));
	EXPECT_EQ(inst.glyphRanges.size(), 3u);
}
