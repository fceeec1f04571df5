/*
 * Tests the way from a .shaderdef text to what a shader program is built from: source paths, the
 * texture, buffer and push constant bindings, the defines, and the expanded source blocks. LoadDef
 * writes a text into the GameData folder and parses it through the Shader constructor; the tests
 * then look bindings up by the hash of their names and count the messages caught by LogCapture.
 * GameData must be created before a Shader is loaded by name, and LogCapture before the load whose
 * messages it is to count.
 */
#include "graphics/Texture.h"
#include "graphics/shaders/Shader.h"
#include "graphics/shaders/ShaderSource.h"

#include "support/TestData.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Graphics;
using namespace Graphics::OGL;
using GraphicsTest::GameData;
using TestSupport::LogCapture;

namespace {
	// Loads "shaders/opengl/<name>.shaderdef" holding text.
	Shader LoadDef(GameData &data, const std::string &name, const std::string &text)
	{
		// The file is named after the shader, so loading a name again with another text replaces
		// the file and must parse the new text.
		data.Write("shaders/opengl/" + name + ".shaderdef", text);
		return Shader(name);
	}

	// Reduces the entries to their binding numbers, in list order, so that a test can compare the
	// whole sequence at once.
	std::vector<int32_t> Bindings(const std::vector<TextureBindingInfo> &v)
	{
		std::vector<int32_t> out;
		for (const auto &i : v)
			out.push_back(i.binding);
		return out;
	}
	std::vector<int32_t> Bindings(const std::vector<PushConstantInfo> &v)
	{
		std::vector<int32_t> out;
		for (const auto &i : v)
			out.push_back(i.binding);
		return out;
	}
} // namespace

TEST(ShaderDef, KeysAreFnv1a64OfTheNames)
{
	struct Case {
		const char *name;
		uint64_t key;
	};
	// The keys are written out as constants instead of being computed, so a change in the hash
	// function is noticed here.
	const Case cases[] = {
		{ "DrawData", 0x43AB105A24919Bull },
		{ "LightData", 0x429C272F663D1BD7ull },
		{ "lightIntensity", 0xECF6C922A8E013CCull },
		{ "GridData", 0xF1E08EB910422EC1ull },
		{ "texture0", 0x57BE0DF964D4350Cull },
		{ "coordDownScale", 0x09DB1978601674B4ull },
		{ "", 0xcbf29ce484222325ull },
	};
	Shader s;
	for (const Case &c : cases) {
		EXPECT_EQ(HashName(c.name), c.key) << c.name;
		// Adding a name returns the same key as HashName and also stores the text, which lets
		// GetString turn the key back into the name.
		EXPECT_EQ(s.AddBindingName(c.name), c.key) << c.name;
		EXPECT_EQ(s.GetString(c.key), c.name);
	}
	// No name was added under key 1, and an unknown key throws rather than giving an empty text.
	EXPECT_THROW(s.GetString(1), std::out_of_range);
}

TEST(ShaderDef, AFullDefinition)
{
	GameData data;
	LogCapture log;
	const Shader s = LoadDef(data, "planet",
		"# the planet surface\n"
		"Shader planet\n"
		"Vertex \"planet.vert\"  # comments after statements\n"
		"Fragment 'sub/planet.frag'\n"
		"Texture sampler2D texture0\n"
		"Texture samplerCube skybox name = sky binding = 4\n"
		"Texture sampler2DArray layers\n"
		"Buffer DrawData binding = 1\n"
		"Buffer LightData\n"
		"PushConstant float a\n"
		"PushConstant vec3 b\n"
		"PushConstant float c\n"
		"PushConstant mat4 d binding = 7\n");
	// The streamed message is evaluated only when the check fails, so front() is not called on an
	// empty list.
	EXPECT_TRUE(log.lines.empty()) << log.lines.front();
	EXPECT_EQ(s.GetProgramDef().name, "planet");
	EXPECT_EQ(s.GetProgramDef().vertexShader, "shaders/opengl/planet.vert");
	EXPECT_EQ(s.GetProgramDef().fragmentShader, "shaders/opengl/sub/planet.frag");

	// texture0 gives no binding and takes 0, skybox asks for 4, and layers counts on from there to
	// 5.
	EXPECT_EQ(Bindings(s.GetTextureBindings()), (std::vector<int32_t> { 0, 4, 5 }));
	const TextureBindingInfo sky = s.GetTextureBindingInfo(HashName("sky"));
	// index is the position in the list, not the binding: this entry is second, so it has index 1
	// but binding 4.
	EXPECT_EQ(sky.index, 1u);
	// The entry is looked up by its name attribute, while uniformName keeps the identifier from
	// the statement.
	EXPECT_EQ(sky.uniformName, HashName("skybox"));
	EXPECT_EQ(sky.type, uint32_t(TEXTURE_CUBE_MAP));
	EXPECT_EQ(s.GetTextureBindingInfo(HashName("skybox")).binding, -1); // the key is the name attribute
	EXPECT_EQ(s.GetTextureBindingInfo(HashName("layers")).type, uint32_t(TEXTURE_2D_ARRAY));

	EXPECT_EQ(s.GetBufferBindingInfo(HashName("DrawData")).binding, 1);
	EXPECT_EQ(s.GetBufferBindingInfo(HashName("LightData")).binding, 2);
	// DrawData is declared in the text, so no default entry is added for it.
	EXPECT_EQ(s.GetBufferBindings().size(), 2u);

	// float, vec3, float, mat4 pack at 0, 16, 28, 32 in 96 bytes.
	const std::vector<PushConstantInfo> &pc = s.GetPushConstantBindings();
	ASSERT_EQ(pc.size(), 4u);
	// The first float ends at 4, and the vec3 moves up to the next multiple of 16 and ends at 28.
	// The second float fits right behind it, and the mat4 takes 64 bytes from 32 on, which makes
	// 96.
	const uint32_t offsets[] = { 0, 16, 28, 32 };
	for (size_t i = 0; i < 4; ++i)
		EXPECT_EQ(pc[i].offset, offsets[i]) << i;
	EXPECT_EQ(s.GetPushConstantSize(), 96u);
	EXPECT_EQ(Bindings(pc), (std::vector<int32_t> { 0, 1, 2, 7 }));
	EXPECT_EQ(s.GetPushConstantInfo(HashName("d")).type, PUSH_CONSTANT_MAT4);
	// An unknown name does not throw here: it gives an entry with binding -1 and name 0, which
	// callers have to check for.
	const PushConstantInfo none = s.GetPushConstantInfo(HashName("nothing"));
	EXPECT_EQ(none.binding, -1);
	EXPECT_EQ(none.name, 0u);
}

TEST(ShaderDef, DefaultsWithWarnings)
{
	GameData data;
	LogCapture log;
	// No Shader statement first, no sources, no DrawData: the requested name and defaults.
	const Shader s = LoadDef(data, "lines", "Texture sampler2D t\nBuffer A\nBuffer B\n");
	EXPECT_EQ(log.Count("shaders/opengl/lines.shaderdef:1:1 Expected Shader \"<name>\" directive as first statement in file."), 1);
	EXPECT_EQ(log.Count("Shaderdef file lines.shaderdef is missing shader name declaration! Defaulting to lines."), 1);
	EXPECT_EQ(log.Count("Shaderdef file lines.shaderdef is missing vertex shader path! Defaulting to lines.vert."), 1);
	EXPECT_EQ(log.Count("Shaderdef file lines.shaderdef is missing fragment shader path! Defaulting to lines.frag."), 1);
	// A and B take 0 and 1, so DrawData is added as a third entry with binding 2 and index 2.
	EXPECT_EQ(log.Count("Shaderdef file lines.shaderdef is missing DrawData buffer assignment! Defaulting to 2."), 1);
	EXPECT_EQ(s.GetProgramDef().name, "lines");
	EXPECT_EQ(s.GetProgramDef().vertexShader, "shaders/opengl/lines.vert");
	EXPECT_EQ(s.GetTextureBindings().size(), 1u);
	EXPECT_EQ(s.GetBufferBindingInfo(HashName("DrawData")).binding, 2);
	EXPECT_EQ(s.GetBufferBindingInfo(HashName("DrawData")).index, 2u);

	// No buffer at all: DrawData goes to 0. A DrawData without a usable binding gets one
	// instead of a second entry.
	EXPECT_EQ(LoadDef(data, "bare", "Shader bare\n").GetBufferBindingInfo(HashName("DrawData")).binding, 0);
	const Shader neg = LoadDef(data, "neg", "Shader neg\nBuffer X binding = 3\nBuffer DrawData binding = -1\n");
	EXPECT_EQ(neg.GetBufferBindings().size(), 2u);
	// DrawData was declared with -1 after X had taken 3, and it gets 0, not 4.
	EXPECT_EQ(neg.GetBufferBindingInfo(HashName("DrawData")).binding, 0);
}

TEST(ShaderDef, RecoverableStatementsWarnWithTheirLine)
{
	GameData data;
	LogCapture log;
	const Shader s = LoadDef(data, "quoted",
		"Shader \"quoted\"\n"
		"Vertex x.vert\n"
		"Sampler foo\n"
		"Vertex \"v.vert\"\n"
		"Fragment \"f.frag\"\n");
	// The quoted name is refused and its line skipped; the next statement is then the first.
	EXPECT_EQ(log.Count("quoted.shaderdef:1:1 Unknown token '\"quoted\"', expected a Identifier"), 1);
	EXPECT_EQ(log.Count("quoted.shaderdef:2:1 Expected Shader"), 1);
	EXPECT_EQ(log.Count("quoted.shaderdef:2:1 Unknown token 'x', expected a String"), 1);
	EXPECT_EQ(log.Count("quoted.shaderdef:3:1 Expected one of 'Shader', 'Texture', 'Buffer', 'PushConstant', 'Fragment', 'Vertex'; got 'Sampler'"), 1);
	// The refused name was never stored, so this is the requested name. The later Vertex line is
	// read normally in spite of the three bad lines before it.
	EXPECT_EQ(s.GetProgramDef().name, "quoted");
	EXPECT_EQ(s.GetProgramDef().vertexShader, "shaders/opengl/v.vert");
}

TEST(ShaderDef, PushConstantBindingsNeverRepeat)
{
	struct Case {
		const char *text;
		std::vector<int32_t> bindings;
		const char *warning; // empty: none
		int line = 6; // of the warning
	};
	// A requested index below the next free one is raised to it: b asks for 0 after a took 0 and
	// gets 1. Index -1 is accepted until another constant holds it. In the fifth case d asks for
	// -1, which a holds, moves on to 0, which b holds, and ends at 1. A fraction is cut off, so
	// 2.9 becomes 2.
	const Case cases[] = {
		{ "PushConstant float a\nPushConstant float b binding = 0\n", { 0, 1 }, "PushConstant binding 'b' index 0 is before next-free index 1. Assigning that index." },
		{ "PushConstant int a binding = -1\nPushConstant int b binding = -1\n", { -1, 0 }, "PushConstant binding 'b' index -1 is already taken by constant 'a'. Assigning index 0." },
		{ "PushConstant int a binding = 3\nPushConstant int b binding = 3\n", { 3, 4 }, "PushConstant binding 'b' index 3 is before next-free index 4. Assigning that index." },
		{ "PushConstant int a binding = 2.9\nPushConstant int b\n", { 2, 3 }, "" },
		// -2 moves the counter to -1, which the first constant already has: the index after it.
		{ "PushConstant int a binding = -1\nPushConstant int b binding = -1\nPushConstant int c binding = -2\nPushConstant int d binding = -1\n",
			{ -1, 0, -2, 1 }, "PushConstant binding 'd' index -1 is already taken by constant 'a'. Assigning index 0.", 8 },
		// The same with a counted index: -2 leaves the counter at -1.
		{ "PushConstant int a binding = -1\nPushConstant int b binding = -1\nPushConstant int c binding = -2\nPushConstant int d\n",
			{ -1, 0, -2, 1 }, "PushConstant binding 'd' index -1 is already taken by constant 'a'. Assigning index 0.", 8 },
	};
	GameData data;
	int n = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		LogCapture log;
		const std::string name = "pc" + std::to_string(n++);
		// The sources and DrawData are given so that no warning about defaults is logged.
		// Otherwise the check for an empty log would fail in the case without a warning.
		const Shader s = LoadDef(data, name, "Shader " + name + "\nVertex \"a\"\nFragment \"b\"\nBuffer DrawData\n" + c.text);
		EXPECT_EQ(Bindings(s.GetPushConstantBindings()), c.bindings);
		if (*c.warning) {
			ASSERT_EQ(log.Count(c.warning), 1);
			for (const std::string &line : log.lines) {
				if (line.find(c.warning) != std::string::npos) {
					// rfind with position 0 can match only at the start, so this tests that the
					// line begins with the file and line number.
					EXPECT_EQ(line.rfind("shaders/opengl/" + name + ".shaderdef:" + std::to_string(c.line) + ":", 0), 0u) << line;
				}
			}
		} else {
			EXPECT_TRUE(log.lines.empty());
		}
	}
}

TEST(ShaderDef, TextureBindingsCountOnFromTheLastGiven)
{
	struct Case {
		const char *second;
		std::vector<int32_t> bindings;
	};
	// a takes 0 in each case. With b at 5, c gets 6; with b back at 0, c gets 1. Unlike push
	// constants, textures may share a binding, so { 0, 0, 1 } stands as it is.
	const Case cases[] = {
		{ "Texture sampler2D b", { 0, 1, 2 } },
		{ "Texture sampler2D b binding = 5", { 0, 5, 6 } },
		{ "Texture sampler2D b binding = 5 binding = 0", { 0, 0, 1 } }, // the last attribute wins
	};
	GameData data;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.second);
		const Shader s = LoadDef(data, "tex", std::string("Shader tex\nTexture sampler2D a\n") + c.second + "\nTexture sampler2D c\n");
		EXPECT_EQ(Bindings(s.GetTextureBindings()), c.bindings);
	}
}

TEST(ShaderDef, LastLineWithoutLineFeedReadsLikeAnyOther)
{
	GameData data;
	LogCapture log;
	for (const char *last : { "Buffer DrawData", "Texture sampler2D t", "PushConstant vec4 p", "Buffer DrawData binding = 3" }) {
		SCOPED_TRACE(last);
		const Shader s = LoadDef(data, "eof", std::string("Shader eof\nVertex \"v\"\nFragment \"f\"\n") + last);
		// A text without DrawData gets a default buffer entry, so the texture and push constant
		// cases hold two entries in total. The two Buffer cases hold only DrawData itself.
		EXPECT_EQ(s.GetBufferBindings().size() + s.GetTextureBindings().size() + s.GetPushConstantBindings().size(),
			std::string(last).rfind("Buffer", 0) == 0 ? 1u : 2u);
	}
	// The log covers all four loads and may contain warnings about the default buffer, so only
	// token errors are counted.
	EXPECT_EQ(log.Count("Unknown token"), 0);
}

TEST(ShaderDef, FatalStatementsFailTheLoad)
{
	// An error inside a Texture, Buffer or PushConstant statement ends the load instead of
	// skipping the line. The entries cover unknown types and attributes, a missing equals sign or
	// name, a value that is no number, and 1e20, which does not fit a 32-bit binding.
	const char *const bad[] = {
		"Texture sampler3D t\n",
		"Texture sampler2D t size = 3\n",
		"Texture sampler2D t binding 3\n",
		"Texture sampler2D\n",
		"Buffer B bind = 2\n",
		"Buffer B binding = x\n",
		"PushConstant double d\n",
		"PushConstant int i binding = 1e20\n",
		"PushConstant int\n",
	};
	GameData data;
	for (const char *text : bad) {
		SCOPED_TRACE(text);
		LogCapture log;
		data.Write("shaders/opengl/bad.shaderdef", std::string("Shader bad\n") + text);
		EXPECT_THROW(Shader("bad"), ShaderException);
		EXPECT_EQ(log.Count("Failed to parse shaderdef file shaders/opengl/bad.shaderdef!"), 1);
	}
}

TEST(ShaderDef, FindingTheFile)
{
	GameData data;
	LogCapture log;
	EXPECT_THROW(Shader("absent"), ShaderException);
	EXPECT_EQ(log.Count("Cannot find shaderdef file absent.shaderdef"), 1);
	// A missing file gives exactly one message, and it is an error rather than a warning.
	ASSERT_EQ(log.severities.size(), 1u);
	EXPECT_EQ(log.severities[0], Log::Severity::Error);
	EXPECT_THROW(Shader("../escape"), ShaderException);

	// "shaders" is the second place looked in; "shaders/opengl" wins when both have it.
	data.Write("shaders/fallback.shaderdef", "Shader fromShaders\n");
	EXPECT_EQ(Shader("fallback").GetProgramDef().name, "fromShaders");
	data.Write("shaders/opengl/fallback.shaderdef", "Shader fromOpengl\n");
	EXPECT_EQ(Shader("fallback").GetProgramDef().name, "fromOpengl");

	// Sources must stay inside the shader folder: a path that climbs out or is absolute is refused.
	for (const char *statement : { "Vertex \"../../secret\"", "Fragment \"a/../../b.frag\"", "Vertex \"/etc/passwd\"" }) {
		SCOPED_TRACE(statement);
		LogCapture refused;
		data.Write("shaders/opengl/out.shaderdef", std::string("Shader out\n") + statement + "\n");
		// This case throws std::invalid_argument, not the ShaderException of a failed parse, so a
		// caller that handles both has to catch both. The path a/../../b.frag goes down one folder
		// and up two, so looking only at its start would not be enough.
		EXPECT_THROW(Shader("out"), std::invalid_argument);
		EXPECT_EQ(refused.Count("Shaderdef file shaders/opengl/out.shaderdef names a source outside shaders/opengl"), 1);
	}
	// Going down and back up inside the folder is fine.
	data.Write("shaders/opengl/in.shaderdef", "Shader in\nVertex \"sub/../in.vert\"\n");
	// The path is stored in its shortened form, with sub/.. taken out.
	EXPECT_EQ(Shader("in").GetProgramDef().vertexShader, "shaders/opengl/in.vert");
}

TEST(ShaderDefines, BlocksOfMaterialDescriptors)
{
	MaterialDescriptor lit;
	lit.lighting = true;
	lit.normalMap = true;
	lit.lightCount = 4;
	// The inverse of 4 lights is written with six decimals as 0.250000.
	EXPECT_EQ(Shader::MakeDefines(lit), "#define PI 3.141592653589793\n#define NUM_LIGHTS 4\n#define INV_NUM_LIGHTS 0.250000\n#define MAP_NORMAL\n");
	lit.lightCount = 0;
	// lighting and normalMap are still set, but with no lights both the inverse and MAP_NORMAL are
	// left out.
	EXPECT_EQ(Shader::MakeDefines(lit), "#define PI 3.141592653589793\n#define NUM_LIGHTS 0\n");

	MaterialDescriptor all;
	all.effect = EFFECT_SPRITE_ATLAS;
	all.textures = 2;
	all.vertexColors = all.alphaTest = all.specularMap = all.emissiveMap = all.ambientMap = all.colorMap = all.instanced = true;
	// The octave count is stored from bit 16 upwards next to the flags, so 6u << 16 yields
	// FBM_OCTAVES 6.
	all.quality = HAS_ATMOSPHERE | HAS_ECLIPSES | HAS_HEAT_GRADIENT | HAS_OCTAVES | (6u << 16);
	EXPECT_EQ(Shader::MakeDefines(all),
		"#define PI 3.141592653589793\n#define NUM_LIGHTS 0\n#define USE_SPRITE_ATLAS\n#define TEXTURE0\n"
		"#define VERTEXCOLOR\n#define ALPHA_TEST\n#define MAP_SPECULAR\n#define MAP_EMISSIVE\n#define MAP_AMBIENT\n"
		"#define MAP_COLOR\n#define ATMOSPHERE\n#define HEAT_COLOURING\n#define ECLIPSE\n#define FBM_OCTAVES 6\n"
		"#define USE_INSTANCING\n");

	// Descriptors differing only in the octave count are different programs.
	MaterialDescriptor other = all;
	other.quality = HAS_ATMOSPHERE | HAS_ECLIPSES | HAS_HEAT_GRADIENT | HAS_OCTAVES | (5u << 16);
	EXPECT_NE(other, all);
}

TEST(ShaderSource, IncludesExpandOncePerStage)
{
	GameData data;
	// The directive stands in the middle of a line. Only the directive is replaced and the text
	// around it stays, which gives A(B).
	data.Write("shaders/opengl/lib/a.glsl", "A(#include \"lib/b.glsl\")");
	data.Write("shaders/opengl/lib/b.glsl", "B");
	data.Write("shaders/opengl/lib/loop1.glsl", "#include \"lib/loop2.glsl\"");
	data.Write("shaders/opengl/lib/loop2.glsl", "#include \"lib/loop1.glsl\"");

	std::set<std::string> includes;
	std::string error;
	std::string text = "x\n#include \"lib/a.glsl\"\ny";
	ASSERT_TRUE(ExpandIncludes(text, "s.frag", includes, error)) << error;
	EXPECT_EQ(text, "x\nA(B)\ny");
	// The set holds the names as written in the directives, nested ones included, without the
	// shader folder in front.
	EXPECT_EQ(includes, (std::set<std::string> { "lib/a.glsl", "lib/b.glsl" }));

	struct Case {
		std::string text;
		std::string error;
	};
	// A name already in the set is refused. That stops loop1, which includes loop2, which includes
	// loop1 again, and it also refuses a plain second include of the same file. The quoted name
	// must be non-empty, closed and on the line of the directive.
	const Case cases[] = {
		{ "#include \"lib/loop1.glsl\"", "Circular, or multiple, include of lib/loop1.glsl\n" },
		{ "#include \"lib/b.glsl\"\n#include \"lib/b.glsl\"", "Circular, or multiple, include of lib/b.glsl\n" },
		{ "#include \"lib/none.glsl\"", "Could not load shader #include shaders/opengl/lib/none.glsl for shader s.frag\n" },
		{ "#include \"../../x\"", "Could not load shader #include shaders/opengl/../../x for shader s.frag\n" },
		{ "#include <lib/b.glsl>", "Shader #include without a quoted name in s.frag\n" },
		{ "#include\n\"lib/b.glsl\"", "Shader #include without a quoted name in s.frag\n" },
		{ "#include \"\"", "Shader #include without a quoted name in s.frag\n" },
		{ "#include \"open", "Shader #include without a quoted name in s.frag\n" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		// Each case needs an empty set, or lib/b.glsl from one case would count as a repeated
		// include in the next.
		std::set<std::string> inc;
		// ExpandIncludes changes its text in place, so it works on a copy of the constant case.
		std::string t = c.text, err;
		EXPECT_FALSE(ExpandIncludes(t, "s.frag", inc, err));
		EXPECT_EQ(err, c.error);
	}
}

TEST(ShaderSource, StageBlocks)
{
	// The version line comes first because GLSL allows only comments and white space before it.
	// The three-byte UTF-8 mark at the start of the source is removed.
	const std::vector<std::string> v = MakeStageBlocks(true, "#define X\n", "\xEF\xBB\xBFvoid main() {}");
	EXPECT_EQ(v, (std::vector<std::string> { "#version 140\n", "#define X\n", "#define VERTEX_SHADER\n", "void main() {}" }));
	const std::vector<std::string> f = MakeStageBlocks(false, "", "\xEF\xBB");
	// Empty defines still take up a block, so the stage define stays at index 2 and the source at
	// index 3.
	EXPECT_EQ(f[2], "#define FRAGMENT_SHADER\n");
	// Two bytes are not a complete mark, so they are kept, and a source shorter than the mark is
	// handled too.
	EXPECT_EQ(f[3], "\xEF\xBB");
}
