/*
 * Parses bitmap font definitions, given as text or as a shipped file, and checks the glyph table
 * and the quads that GetGeometry builds from it. Atlas cells become fractions of the atlas size,
 * while glyph sizes, offsets and advances are divided by the font size, so one unit of laid-out
 * text is one font size. GetGeometry appends two triangles for each known glyph, moves the result
 * so that its extent is centred, and returns half that extent. Most expected values are written as
 * unreduced fractions to keep the source numbers visible.
 */
#include "graphics/TextureLoader.h"
#include "graphics/VertexList.h"
#include "scenegraph/DistanceFieldFont.h"

#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using Text::DistanceFieldFont;
using RecordingRendererForAtlas = SceneTest::RecordingRenderer;

namespace {
	// Atlas 256 × 128, size 32, line height 40. Glyph A: 20 × 30 at (10, 20), offset (2, 4),
	// advance 24; glyph B: 16 × 30 at (40, 20), offset (1, 6), advance 20.
	const char *const kHeader = "info face=\"Test\" size=32 bold=0\ncommon lineHeight=40 base=30 scaleW=256 scaleH=128 pages=1\n";
	const char *const kGlyphs =
		"chars count=2\n"
		"char id=65 x=10 y=20 width=20 height=30 xoffset=2 yoffset=4 xadvance=24 page=0 chnl=15\n"
		"char id=66 x=40 y=20 width=16 height=30 xoffset=1 yoffset=6 xadvance=20 page=0 chnl=15\n";

	// The second argument may be null here: neither parsing nor layout needs it.
	RefCountedPtr<DistanceFieldFont> Font(const std::string &text) { return DistanceFieldFont::FromText(text, nullptr); }
} // namespace

TEST(DistanceFieldFont, GlyphsAreMeasuredInFontUnits)
{
	// The page line ends in a carriage return and line feed while the others end in a line feed
	// alone; the glyph lines after it have to parse all the same.
	auto font = Font(std::string(kHeader) + "page id=0 file=\"label3d.dds\"\r\n" + kGlyphs);
	const DistanceFieldFont::Glyph *a = font->FindGlyph('A');
	ASSERT_NE(a, nullptr);
	EXPECT_FLOAT_EQ(a->u, 10.0f / 256.0f);
	EXPECT_FLOAT_EQ(a->v, 20.0f / 128.0f);
	EXPECT_FLOAT_EQ(a->uw, 20.0f / 256.0f);
	EXPECT_FLOAT_EQ(a->vh, 30.0f / 128.0f);
	EXPECT_FLOAT_EQ(a->w, 20.0f / 32.0f);
	EXPECT_FLOAT_EQ(a->h, 30.0f / 32.0f);
	EXPECT_FLOAT_EQ(a->offsetX, 2.0f / 32.0f);
	// Offsets in the definition run down from the top of the line, but y points up in the
	// geometry. For A, 40 - 30 - 4 leaves 6 below the glyph, which gives 6/32.
	EXPECT_FLOAT_EQ(a->offsetY, (40.0f - 30.0f - 4.0f) / 32.0f);
	EXPECT_FLOAT_EQ(a->advance, 24.0f / 32.0f);
	EXPECT_EQ(font->GetNumGlyphs(), 2u);
}

TEST(DistanceFieldFont, CommonLineAfterTheGlyphsStillScalesThem)
{
	// Atlas size and line height are unknown while these glyph lines are read, so scaling has to
	// wait until the whole text has been parsed.
	auto late = Font(std::string("info size=32\n") + kGlyphs + "common lineHeight=40 scaleW=256 scaleH=128\n");
	auto early = Font(std::string(kHeader) + kGlyphs);
	const DistanceFieldFont::Glyph *l = late->FindGlyph('B'), *e = early->FindGlyph('B');
	ASSERT_NE(l, nullptr);
	EXPECT_FLOAT_EQ(l->u, e->u);
	EXPECT_FLOAT_EQ(l->vh, e->vh);
	EXPECT_FLOAT_EQ(l->offsetY, e->offsetY);
	EXPECT_EQ(late->FindGlyph(0), nullptr); // the common line is not a glyph
}

TEST(DistanceFieldFont, LaterGlyphLinesWinAndOddValuesReadAsZero)
{
	// The second line for id 65 replaces the first. For id 67, "abc" is no number and reads as 0,
	// and the word without '=' must not stop the line from giving a glyph.
	auto font = Font(std::string(kHeader) + kGlyphs +
		"char id=65 x=0 y=0 width=8 height=8 xoffset=0 yoffset=0 xadvance=12\n"
		"char id=67 x=abc width=8 height=8 stray xadvance=8\n"
		"kerning first=65 second=66 amount=-1\n");
	EXPECT_FLOAT_EQ(font->FindGlyph('A')->advance, 12.0f / 32.0f);
	ASSERT_NE(font->FindGlyph('C'), nullptr);
	EXPECT_FLOAT_EQ(font->FindGlyph('C')->u, 0.0f);
	EXPECT_NE(font->FindGlyph(0), nullptr); // a kerning line reads as a glyph without an id
}

TEST(DistanceFieldFont, TextIsCentredOnTheOrigin)
{
	auto font = Font(std::string(kHeader) + kGlyphs);
	std::unique_ptr<Graphics::VertexList> list(font->CreateVertexArray());
	EXPECT_EQ(list->GetAttributeSet(), 0xB);
	// The width runs from the pen's start at 0 and not from A's left edge: (24 + 1 + 16) / 32 =
	// 41/32. A is the taller at (6 + 30) / 32, against (4 + 30) / 32 for B.
	const vector2f half = font->GetGeometry(*list, "AB", vector2f(0.0f, 0.0f));
	ASSERT_EQ(list->GetNumVerts(), 12u);
	// B's quad ends at 24/32 + 1/32 + 16/32 across; A's top is 6/32 + 30/32 up.
	EXPECT_FLOAT_EQ(half.x, 41.0f / 64.0f);
	EXPECT_FLOAT_EQ(half.y, 36.0f / 64.0f);
	float minX = 1e9f, maxX = -1e9f, maxY = -1e9f;
	for (const vector3f &p : list->position) {
		minX = std::min(minX, p.x);
		maxX = std::max(maxX, p.x);
		maxY = std::max(maxY, p.y);
		EXPECT_EQ(p.z, 0.0f);
	}
	EXPECT_FLOAT_EQ(maxX, half.x); // the right edge at +half
	// The gap before A counts as width, so the text's left edge is not at -half: 4/64 - 41/64 =
	// -37/64.
	EXPECT_FLOAT_EQ(minX, 2.0f / 32.0f - half.x); // A starts at its x offset
	EXPECT_FLOAT_EQ(maxY, half.y);
	// First corner of A: lower left with the bottom of its atlas cell.
	EXPECT_FLOAT_EQ(list->uv0[0].x, 10.0f / 256.0f);
	// Texture v grows downwards, so the bottom of the cell is 20 + 30 = 50.
	EXPECT_FLOAT_EQ(list->uv0[0].y, 50.0f / 128.0f);
	EXPECT_EQ(list->normal[5], vector3f(0.0f, 0.0f, 1.0f));

	std::unique_ptr<Graphics::VertexList> empty(font->CreateVertexArray());
	// Without text the result is zero, not an extent left over from its starting values.
	const vector2f none = font->GetGeometry(*empty, "", vector2f(0.0f, 0.0f));
	EXPECT_EQ(none.x, 0.0f);
	EXPECT_TRUE(empty->IsEmpty());
	font->GetGeometry(*empty, "\xC3\xA9?", vector2f(0.0f, 0.0f)); // no glyphs for these bytes
	EXPECT_TRUE(empty->IsEmpty());
}

TEST(DistanceFieldFont, NewlineStartsAtTheLeftOneUnitDown)
{
	auto font = Font(std::string(kHeader) + kGlyphs);
	std::unique_ptr<Graphics::VertexList> list(font->CreateVertexArray());
	// The start offset of 5 holds for the first line alone; the newline sets the pen back to 0.
	// The step down is one font size, not the line height of 40/32.
	const vector2f half = font->GetGeometry(*list, "A\nB", vector2f(5.0f, 0.0f));
	ASSERT_EQ(list->GetNumVerts(), 12u);
	// Undo the centring to read the pen positions.
	const float bx = list->position[6].x + half.x, by = list->position[6].y + half.y;
	// Vertices 0 and 6 are the lower left corners of the first and second quad, so their
	// difference is that of the two glyph origins. A lies at 6/32 and B at 4/32 - 1.
	const float ax = list->position[0].x + half.x, ay = list->position[0].y + half.y;
	EXPECT_FLOAT_EQ(ax, 5.0f + 2.0f / 32.0f);
	EXPECT_FLOAT_EQ(bx, 1.0f / 32.0f);
	EXPECT_FLOAT_EQ(ay - by, 1.0f + (6.0f - 4.0f) / 32.0f);
}

TEST(DistanceFieldFont, ReadsTheShippedDefinitionAndRefusesAMissingFile)
{
	SceneTest::GameData data;
	RefCountedPtr<DistanceFieldFont> font(new DistanceFieldFont("fonts/sdf_definition.txt", nullptr));
	EXPECT_GT(font->GetSize(), 0.0f);
	EXPECT_GT(font->GetScaleW(), 0.0f);
	// Space to '~' is the printable ASCII range.
	for (char c = ' '; c <= '~'; ++c)
		EXPECT_NE(font->FindGlyph(uint32_t(c)), nullptr) << c;
	EXPECT_GT(font->FindGlyph('W')->w, font->FindGlyph('i')->w);
	// Every glyph's cell lies inside the atlas.
	for (char c = '!'; c <= '~'; ++c) {
		const DistanceFieldFont::Glyph *g = font->FindGlyph(uint32_t(c));
		EXPECT_LE(g->u + g->uw, 1.0f) << c;
		EXPECT_LE(g->v + g->vh, 1.0f) << c;
	}
	RecordingRendererForAtlas r;
	Graphics::Texture *atlas = Graphics::TextureLoader("fonts/label3d.dds", Graphics::LINEAR_CLAMP, true, false, false, true, false).GetOrCreateTexture(&r, "model");
	EXPECT_EQ(atlas->GetDescriptor().format, Graphics::DXT5);
	// The glyph cells were divided by the size in the definition, so texture coordinates fit only
	// if the atlas has that very size.
	EXPECT_EQ(atlas->GetDescriptor().dataSize.x, font->GetScaleW());
	EXPECT_EQ(atlas->GetDescriptor().dataSize.y, font->GetScaleH());

	try {
		// The constructor itself throws, and the message carries the path that was asked for.
		DistanceFieldFont missing("fonts/no_such_font.txt", nullptr);
		FAIL() << "a missing definition was accepted";
	} catch (const std::runtime_error &e) {
		EXPECT_NE(std::string(e.what()).find("fonts/no_such_font.txt"), std::string::npos);
	}
}
