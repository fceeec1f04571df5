/*
 * Feeds model definition texts to two parsers that fill the same ModelDefinition: BlockParser for
 * the braced "version 2" syntax and LineParser for the one-instruction-per-line syntax. They
 * report trouble differently: BlockParser logs a message and returns false, while LineParser
 * throws ParseError with the line number and text. A path that climbs above the root escapes from
 * both as std::invalid_argument. The tests cover the values stored, the clamping and ordering
 * applied to them, and the exact wording of messages.
 */
#include "scenegraph/loader/BlockParser.h"
#include "scenegraph/loader/LineParser.h"
#include "scenegraph/loader/LoadingError.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace SceneGraph;

namespace {

	bool ParseBlock(const std::string &text, ModelDefinition &def)
	{
		// "ship.model" is the name that prefixes logged positions, and "models/ship" is the
		// directory that relative mesh and texture paths are resolved against.
		return BlockParser::Parse(text, "ship.model", "models/ship", def);
	}

	std::string LineError(const std::string &text)
	{
		ModelDefinition def;
		// An empty result means the text parsed. Only ParseError is turned into text; an exception
		// of an unrelated type would still leave this helper.
		try {
			LineParser(text, "models/ship").Parse(def);
		} catch (const ParseError &e) {
			return e.what();
		}
		return std::string();
	}

} // namespace

TEST(BlockParser, ReadsAllRecordKinds)
{
	// Values out of range and LODs in descending order are deliberate: the checks below show what
	// becomes of them.
	const std::string text =
		"version 2\n"
		"material 'hull' {\n"
		"\tdiffuse 0.8 0.8 0.8 # grey\n"
		"\ttexture diffuse \"../common/hull_d.dds\"\n"
		"\tuse_patterns\n"
		"\tshininess 500\n"
		"\topacity -3\n"
		"\trender_state {\n"
		"\t\tblend alpha\n"
		"\t\tcull none depth_test off\n"
		"\t\tdepth_write off\n"
		"\t}\n"
		"}\n"
		"lod 400 {\n\tmesh 'hull.obj'\n}\n"
		"lod 100 { mesh 'hull_lod1.obj' }\n"
		"lod 50 { mesh 'tiny.obj' }\n"
		"collision 'hull_coll.obj'\n"
		"anim 'gear_down' 0 20 loop\n"
		"anim 'backwards' 30 10\n"
		"bound capsule hull_bound 'tag_front' 'tag_back' 5.5\n";
	ModelDefinition def;
	TestSupport::LogCapture log;
	ASSERT_TRUE(ParseBlock(text, def));

	ASSERT_EQ(def.matDefs.size(), 1u);
	const MaterialDefinition &m = def.matDefs[0];
	EXPECT_EQ(m.name, "hull");
	EXPECT_EQ(m.shader, "multi");
	// 0.8 × 255 = 204, and the alpha that the text doesn't give is 255.
	EXPECT_EQ(m.diffuse, Color(204, 204, 204, 255));
	ASSERT_EQ(m.textures.size(), 1u);
	EXPECT_EQ(m.textures[0].first, "diffuse");
	// The ".." is resolved against models/ship, which leaves models/common.
	EXPECT_EQ(m.textures[0].second, "models/common/hull_d.dds");
	EXPECT_TRUE(m.usePatterns);
	// 500 is capped at 128, and the opacity of -3 below is raised to 0.
	EXPECT_EQ(m.shininess, 128.f);
	EXPECT_EQ(m.opacity, 0.f);
	EXPECT_EQ(m.renderState.blendMode, Graphics::BlendMode::ALPHA);
	EXPECT_EQ(m.renderState.cullMode, Graphics::CullMode::NONE);
	EXPECT_FALSE(m.renderState.depthTest);
	EXPECT_FALSE(m.renderState.depthWrite);

	ASSERT_EQ(def.lodDefs.size(), 3u);
	// LODs are sorted by pixel size whatever their order in the text: 400, 100, 50 are stored as
	// 50, 100, 400.
	EXPECT_EQ(def.lodDefs[0].pixelSize, 50.f);
	EXPECT_EQ(def.lodDefs[1].pixelSize, 100.f);
	EXPECT_EQ(def.lodDefs[2].meshNames, std::vector<std::string> { "models/ship/hull.obj" });
	EXPECT_EQ(def.collisionDefs, std::vector<std::string> { "models/ship/hull_coll.obj" });
	// The animation whose frames run from 30 to 10 is kept; it costs only a warning.
	ASSERT_EQ(def.animDefs.size(), 2u);
	EXPECT_TRUE(def.animDefs[0].loop);
	EXPECT_EQ(def.animDefs[0].end, 20.0);
	EXPECT_FALSE(def.animDefs[1].loop);
	EXPECT_EQ(log.Count("Animation frames for anim 'backwards' seem wrong"), 1);
	ASSERT_EQ(def.boundDefs.size(), 1u);
	EXPECT_EQ(def.boundDefs[0].name, "hull_bound");
	EXPECT_EQ(def.boundDefs[0].startTag, "tag_front");
	EXPECT_EQ(def.boundDefs[0].radius, 5.5);
}

TEST(BlockParser, BrokenFiles)
{
	struct Case {
		const char *text;
		bool ok;
		const char *message; // a part of a logged line, or empty
	};
	// Positions are line:column counted from 1, so in "version 2.5" the number stands at 1:9. A
	// LOD of 0.00001 is refused like 0, and 1e39 is refused because it exceeds the largest float,
	// about 3.4e38. One LOD without meshes fails the file even when the others have some. Unknown
	// words where a keyword is expected are only warned about, and keywords are case-sensitive.
	const Case cases[] = {
		{ "version 2.5\nlod 1 { mesh 'a.obj' }\n", false, "ship.model:1:9 Material format version 2.5 not recognized." },
		{ "version 2\nmaterial 'a' {}\nmaterial 'a' {}\nlod 1 { mesh 'a.obj' }\n", false, "Material 'a' is already defined." },
		{ "version 2\nmaterial '' {}\nlod 1 { mesh 'a.obj' }\n", false, "Material cannot have an empty name." },
		{ "version 2\nlod 0 { mesh 'a.obj' }\nlod 5 { mesh 'b.obj' }\n", false, "LOD detail level must be greater than 0" },
		{ "version 2\nlod 0.00001 { mesh 'a.obj' }\n", false, "LOD detail level must be greater than 0" },
		{ "version 2\nlod -50 { mesh 'a.obj' }\n", false, "ship.model:2:5 LOD detail level must be greater than 0" },
		// A symbol where a block opens is no block.
		{ "version 2\nmaterial 'm' ;\nlod 1 { mesh 'a.obj' }\n", false, "ship.model:2:10 Unknown token ';', expected '{'" },
		{ "version 2\nlod 1e39 { mesh 'a.obj' }\n", false, "ship.model:2:5 Number '1e39' is out of range" },
		{ "version 2\nlod 100 { mesh 'a.obj' }\nbound sphere b 'x' 'y' 1\n", false, "Unknown bound type 'sphere'" },
		{ "version 2\nmaterial 'm' { render_state { blend glow } }\nlod 1 { mesh 'a.obj' }\n", false, "Unknown blend mode 'glow'" },
		{ "version 2\nmaterial 'm' { render_state { cull left } }\nlod 1 { mesh 'a.obj' }\n", false, "Unknown cull mode 'left'" },
		{ "version 2\nmaterial 'm' { render_state { depth_test yes } }\nlod 1 { mesh 'a.obj' }\n", false, "Expected one of 'on' or 'off', got 'yes'" },
		// Two channels, then the next keyword: the third channel must be a Number.
		{ "version 2\nmaterial 'm' {\ndiffuse 1 1\nspecular 1 1 1\n}\nlod 1 { mesh 'a.obj' }\n", false, "Unknown token 'specular', expected a Number" },
		{ "version 2\nlod 400 { mesh 'a.obj' }\nlod 100 { mesh 'b.obj' }\nlod 50 { }\n", false, "ship.model: no meshes defined!" },
		{ "version 2\n", false, "no meshes defined!" },
		// Warnings only.
		{ "version 2\nmesh 'a.obj'\nlod 1 { mesh 'a.obj' }\n", true, "ship.model:2:1 unexpected token 'mesh' in model file." },
		{ "version 2\nmaterial 'm' { lod 3\n}\nlod 1 { mesh 'a.obj' }\n", true, "unexpected token 'lod' while parsing material definition." },
		{ "version 2\nlod 1 { mesh 'a.obj' texture\n}\n", true, "unexpected token 'texture' while parsing LOD definition." },
		{ "version 2\nmaterial 'm' { render_state { shader\n} }\nlod 1 { mesh 'a.obj' }\n", true, "Unknown token 'shader' while parsing material render state definition." },
		{ "VERSION 2\nlod 1 { mesh 'a.obj' }\n", true, "ship.model:1:1 unexpected token 'VERSION'" },
		{ "version 2\nlod 1 { mesh 'a.obj' }\n", true, "no materials defined!" },
		{ "version 2\nlod 1 { mesh 'a.obj' }\nmaterial 'open' {\nunlit\n", true, "" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		TestSupport::LogCapture log;
		ModelDefinition def;
		EXPECT_EQ(ParseBlock(c.text, def), c.ok);
		if (*c.message) {
			// Exactly one match is required, so a message logged twice fails as well.
			EXPECT_EQ(log.Count(c.message), 1);
		}
		// An accepted file ends up with at least one material, even when its text defines none.
		if (c.ok) {
			EXPECT_FALSE(def.matDefs.empty());
		}
	}
}

TEST(BlockParser, OpenMaterialKeepsWhatWasRead)
{
	ModelDefinition def;
	// The text ends before the closing brace; the material must still be stored with both flags
	// read so far.
	ASSERT_TRUE(ParseBlock("version 2\nlod 1 { mesh 'a.obj' }\nmaterial 'open' {\nunlit\nalpha_test\n", def));
	ASSERT_EQ(def.matDefs.size(), 1u);
	EXPECT_TRUE(def.matDefs[0].unlit);
	EXPECT_TRUE(def.matDefs[0].alphaTest);
}

TEST(BlockParser, PathAboveRootPassesThrough)
{
	ModelDefinition def;
	// From models/a two steps up reach the root and the third goes above it. The error arrives as
	// an exception, not as a false return.
	EXPECT_THROW(BlockParser::Parse("version 2\nlod 1 { mesh '../../../x.obj' }\n", "a.model", "models/a", def), std::invalid_argument);
}

TEST(LineParser, ReadsAllRecordKinds)
{
	// The text starts with a UTF-8 byte order mark and mixes CRLF, lone CR and LF line ends, all
	// of which must be taken in one file. The name "hull" is used twice, which this parser allows
	// and BlockParser refuses.
	const std::string text =
		"\xEF\xBB\xBF# a ship\r\n"
		"material hull\r\n"
		"diffuse 0.5 2 -1\r\n"
		"tex_diff hull_d.dds\r\n"
		"tex_glow ../glow.dds extra words\r\n"
		"use_patterns\r\n"
		"opacity 50\r\n"
		"bound capsule b1 tag_a tag_b 2.5\r\n"
		"shininess 300\r\n"
		"\r\n"
		"   \t\r\n"
		"material hull\r"
		"specular 0.5\r"
		"opacity 100\n"
		"mesh lod0.obj\n"
		"lod 400\n"
		"mesh hull.obj\n"
		"collision hull_coll.obj\n"
		"anim gear 0 20 loop\n"
		"anim spin 5 5\n";
	ModelDefinition def;
	LineParser(text, "models/ship").Parse(def);

	ASSERT_EQ(def.matDefs.size(), 2u);
	const MaterialDefinition &a = def.matDefs[0];
	// Channels are clamped to 0..1 and then truncated: 0.5 × 255 = 127.5 gives 127, 2 gives 255
	// and -1 gives 0.
	EXPECT_EQ(a.diffuse, Color(127, 255, 0, 255));
	ASSERT_EQ(a.textures.size(), 2u);
	EXPECT_EQ(a.textures[0], std::make_pair(std::string("diffuse"), std::string("models/ship/hull_d.dds")));
	// The words after the file name on the tex_glow line are ignored.
	EXPECT_EQ(a.textures[1], std::make_pair(std::string("glow"), std::string("models/glow.dds")));
	EXPECT_TRUE(a.usePatterns);
	EXPECT_EQ(a.opacity, 50.f);
	// An opacity of 50 also switches the material to alpha blending without depth writes; the
	// second material's opacity of 100 leaves the default state.
	EXPECT_EQ(a.renderState.blendMode, Graphics::BlendMode::ALPHA);
	EXPECT_FALSE(a.renderState.depthWrite);
	EXPECT_EQ(a.shininess, 128.f); // the bound line left the material open
	const MaterialDefinition &b = def.matDefs[1];
	EXPECT_EQ(b.name, "hull");
	// Channels missing at the end of the line count as 0, where BlockParser reports an error.
	EXPECT_EQ(b.specular, Color(127, 0, 0, 255));
	EXPECT_EQ(b.renderState, Graphics::RenderStateDesc());

	ASSERT_EQ(def.lodDefs.size(), 2u);
	// A mesh given before the first lod line opens a LOD of its own, with pixel size 100.
	EXPECT_EQ(def.lodDefs[0].pixelSize, 100.f);
	EXPECT_EQ(def.lodDefs[0].meshNames, std::vector<std::string> { "models/ship/lod0.obj" });
	EXPECT_EQ(def.lodDefs[1].pixelSize, 400.f);
	EXPECT_EQ(def.collisionDefs, std::vector<std::string> { "models/ship/hull_coll.obj" });
	ASSERT_EQ(def.animDefs.size(), 2u);
	EXPECT_TRUE(def.animDefs[0].loop);
	// Equal start and end frames are valid here; only an end before the start or a negative start
	// is refused.
	EXPECT_FALSE(def.animDefs[1].loop);
	ASSERT_EQ(def.boundDefs.size(), 1u);
	EXPECT_EQ(def.boundDefs[0].endTag, "tag_b");
}

TEST(LineParser, Errors)
{
	// Instructions depend on what is open. A lod line closes the material, so a following diffuse
	// is unknown; a material line closes the mesh, so a following anim has nothing to attach to. A
	// lod without a mesh fails at the end of the text even if an earlier LOD has one.
	const std::pair<const char *, const char *> cases[] = {
		{ "material\nmesh a.obj\n", "Error parsing line 1:\nmaterial\n\nExpected material name, got nothing" },
		{ "material #x\n", "Expected material name, got comment" },
		{ "mesh a.obj\nlod\n", "Error parsing line 2:\nlod\n\nDetail level must specify a pixel size" },
		{ "lod 0\n", "Detail level pixel size must be greater than 0" },
		{ "mesh a.obj\nmaterial m\nanim x 0 1\n", "Animation definition must come after a mesh definition" },
		{ "lod 10\nanim x 0 1\n", "Animation definition must come after a mesh definition" },
		{ "mesh a.obj\nanim x\n", "Animation start frame not defined" },
		{ "mesh a.obj\nanim x 1\n", "Animation end frame not defined" },
		{ "mesh a.obj\nanim x 5 1\n", "Animation start/end frames seem wrong" },
		{ "mesh a.obj\nanim x -1 1\n", "Animation start/end frames seem wrong" },
		{ "mesh a.obj\nbound capsule b t1 t2\n", "Malformed boundary" },
		{ "mesh a.obj\nbound box b t1 t2 1\n", "Unknown boundary kind" },
		{ "material m\nlod 10\ndiffuse 1 1 1\n", "Error parsing line 3:\ndiffuse 1 1 1\n\nUnknown instruction" },
		{ "material m\nglow 1\n", "Unknown instruction" },
		{ "frobnicate\n", "Unknown instruction" },
		{ "material m\nlod 10\n", "No meshes defined" },
		{ "", "No meshes defined" },
		{ "mesh a.obj\nlod 5\n", "No meshes defined" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.first);
		const std::string err = LineError(c.first);
		// rfind with position 0 tests for a prefix. Entries that begin with "Error parsing" must
		// match the whole message, the others just a part of it.
		if (std::string(c.second).rfind("Error parsing", 0) == 0)
			EXPECT_EQ(err, c.second);
		else
			EXPECT_NE(err.find(c.second), std::string::npos) << err;
	}
	EXPECT_EQ(LineError("mesh a.obj\n"), ""); // Default material, no error
}

TEST(LineParser, LineEndsNumberTheSame)
{
	for (const char *eol : { "\n", "\r", "\r\n" }) {
		const std::string text = std::string("mesh a.obj") + eol + "# c" + eol + eol + "bogus" + eol;
		// The message quotes the faulty line together with its own line end.
		EXPECT_EQ(LineError(text), std::string("Error parsing line 4:\nbogus") + eol + "\nUnknown instruction");
	}
}

TEST(LineParser, DefaultMaterialAndPathAboveRoot)
{
	ModelDefinition def;
	LineParser("mesh a.obj\n", "m").Parse(def);
	ASSERT_EQ(def.matDefs.size(), 1u);
	EXPECT_EQ(def.matDefs[0].name, "Default");
	EXPECT_EQ(def.matDefs[0].shader, "multi");

	ModelDefinition bad;
	// From the directory "m" one step up is the root, so the second goes above it.
	EXPECT_THROW(LineParser("mesh ../../x.obj\n", "m").Parse(bad), std::invalid_argument);
}
