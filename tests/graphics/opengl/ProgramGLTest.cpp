// GLSL program building from the game data: includes, reloading, uniforms.

#include "support/GLFixture.h"

#include "graphics/RenderStateDesc.h"
#include "graphics/opengl/Material.h"
#include "graphics/opengl/Program.h"
#include "graphics/opengl/Uniform.h"
#include "graphics/shaders/Shader.h"
#include "support/ChildScenario.h"
#include "support/LogCapture.h"

#include <GL/glew.h>

using namespace Graphics;

namespace {

	// Writes small shader sources into the game data, lets the renderer build a material from them
	// and looks at the resulting program in GL. The plain shader made of these three strings
	// serves the tests for reloading and for passing values to uniforms; its sources must be
	// written before the material is created. The include loop ends the process that meets it, so
	// it is a named scenario run through RunScenario() and judged by exit code and output.
	const char *const s_def = "Shader plain\nVertex \"plain.vert\"\nFragment \"plain.frag\"\nBuffer DrawData binding = 0\nPushConstant vec3 tint\n";
	const char *const s_vert = "#include \"attributes.glsl\"\nvoid main(void) { gl_Position = uViewProjectionMatrix * a_vertex; }\n";
	// The output depends on tint, because GLSL compilers may drop an unused uniform and its
	// location would then be -1.
	const char *const s_frag = "#include \"attributes.glsl\"\nuniform vec3 tint;\nout vec4 frag_color;\nvoid main(void) { frag_color = vec4(tint, 1.0); }\n";

	RefCountedPtr<Material> PlainMaterial(RendererOGL *r)
	{
		return RefCountedPtr<Material>(r->CreateMaterial("plain", MaterialDescriptor(), RenderStateDesc(), VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX)));
	}

	// Builds a program whose fragment stage includes a.glsl, which includes b.glsl, which
	// includes a.glsl again.
	const TestSupport::Scenario s_circular("opengl-circular-include", [] {
		Graphics::RendererOGL *r = GLTest::GetRenderer();
		GraphicsTest::GameData data;
		data.Write("shaders/opengl/loop.shaderdef", "Shader loop\nVertex \"vtxColor.vert\"\nFragment \"loop.frag\"\n");
		data.Write("shaders/opengl/loop.frag", "#include \"a.glsl\"\nvoid main(void) {}\n");
		data.Write("shaders/opengl/a.glsl", "#include \"b.glsl\"\n");
		data.Write("shaders/opengl/b.glsl", "#include \"a.glsl\"\n");
		// The program is built during this call, which is expected to end the process. Reaching
		// the return below would give exit code 0, and the test asks for 1.
		r->CreateMaterial("loop", MaterialDescriptor(), RenderStateDesc(), VertexFormatDesc::FromAttribSet(VertexAttrib::VERTEX));
		return 0;
	});

} // namespace

TEST(ProgramGL, ReloadReplacesProgramsInPlaceAndKeepsTheOldOneOnFailure)
{
	RendererOGL *r = GLTest::GetRenderer();
	GraphicsTest::GameData data;
	data.Write("shaders/opengl/plain.shaderdef", s_def);
	data.Write("shaders/opengl/plain.vert", s_vert);
	data.Write("shaders/opengl/plain.frag", s_frag);
	RefCountedPtr<Material> mat = PlainMaterial(r);
	auto *m = static_cast<OGL::Material *>(mat.Get());
	OGL::Program *program = m->GetActiveProgram();
	ASSERT_TRUE(program->Loaded());
	const uint32_t first = program->GetProgramName();
	// The definition declares one push constant, hence one location; -1 is GL's answer for a name
	// that is not an active uniform.
	ASSERT_EQ(program->GetPushConstantLocations().size(), 1u);
	EXPECT_NE(program->GetPushConstantLocations()[0], -1);

	TestSupport::LogCapture log;
	// The name broken is declared nowhere, so the fragment stage fails to compile.
	data.Write("shaders/opengl/plain.frag", "out vec4 frag_color;\nvoid main(void) { frag_color = broken; }\n");
	// True is returned even though the program failed to build, so the result does not tell
	// whether a shader compiled.
	EXPECT_TRUE(r->ReloadShaders());
	EXPECT_EQ(log.Count("Reloading"), 1);
	EXPECT_EQ(m->GetActiveProgram(), program); // the same object the material holds
	// Loaded() reflects the latest build, not whether there is a program to draw with.
	EXPECT_FALSE(program->Loaded());
	EXPECT_EQ(program->GetProgramName(), first); // still drawing with the old one
	EXPECT_TRUE(glIsProgram(first));

	data.Write("shaders/opengl/plain.frag", s_frag);
	r->ReloadShaders();
	EXPECT_TRUE(program->Loaded());
	// GL may reuse a freed name, so a different one implies that the new program was made before
	// the old was deleted.
	EXPECT_NE(program->GetProgramName(), first);
	EXPECT_FALSE(glIsProgram(first));
	// One for each reload, the failed one included.
	EXPECT_EQ(log.Count("Done."), 2);
}

TEST(ProgramGL, PushConstantsReachTheirUniforms)
{
	RendererOGL *r = GLTest::GetRenderer();
	GraphicsTest::GameData data;
	data.Write("shaders/opengl/plain.shaderdef", s_def);
	data.Write("shaders/opengl/plain.vert", s_vert);
	data.Write("shaders/opengl/plain.frag", s_frag);
	RefCountedPtr<Material> mat = PlainMaterial(r);
	auto *m = static_cast<OGL::Material *>(mat.Get());
	ASSERT_TRUE(mat->SetPushConstant(OGL::HashName("tint"), vector3f(0.25f, 0.5f, 0.75f)));
	// Clears out earlier recorded commands, since the draw data below is allocated and applied by
	// hand instead of through a draw.
	r->FlushCommandBuffers();
	OGL::CommandList *list = r->GetCommandList();
	uint8_t *block = list->AllocDrawData(m, 0);
	list->ApplyDrawData(m->GetActiveProgram(), block);
	const uint32_t program = m->GetActiveProgram()->GetProgramName();
	GLint current = 0;
	glGetIntegerv(GL_CURRENT_PROGRAM, &current);
	EXPECT_EQ(GLuint(current), program);
	float tint[3] = {};
	glGetUniformfv(program, m->GetActiveProgram()->GetPushConstantLocations()[0], tint);
	EXPECT_EQ(tint[0], 0.25f);
	EXPECT_EQ(tint[2], 0.75f);
	// The per-draw block went to the DrawData binding point.
	GLint bound = 0;
	// Index 0 is the binding that the definition gives to DrawData.
	glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 0, &bound);
	EXPECT_NE(bound, 0);

	// A wrapper without a location sets nothing; one with a location sets the value.
	OGL::Uniform absent;
	absent.Set(5.0f);
	absent.Set(static_cast<Texture *>(nullptr), 2);
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
	// Uniform setters act on the current program, so this part relies on ApplyDrawData() having
	// left it in use.
	OGL::Uniform tintUniform;
	tintUniform.Init(program, "tint");
	ASSERT_TRUE(tintUniform.IsValid());
	tintUniform.Set(Color(255, 0, 51, 255)); // wrong size for a vec3: the GL refuses
	// Reading the error also clears it, so the deliberate failure does not reach later checks.
	EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
	// Doubles are narrowed to floats to fit the vec3.
	tintUniform.Set(vector3d(1.0, 2.0, 3.0));
	glGetUniformfv(program, tintUniform.GetLocation(), tint);
	EXPECT_EQ(tint[1], 2.0f);
	list->Reset();
	GLTest::FinishFrame(r);
}

TEST(ProgramGL, CircularIncludeEndsTheProgram)
{
	const TestSupport::ProcessResult result = TestSupport::RunScenario("opengl-circular-include");
	EXPECT_EQ(result.exitCode, 1);
	// The chain is loop.frag, a.glsl, b.glsl and a.glsl again, so a.glsl is the file named. Both
	// streams are searched, whichever one carries the message.
	EXPECT_NE((result.out + result.err).find("Circular, or multiple, include of a.glsl"), std::string::npos) << result.out << result.err;
}
