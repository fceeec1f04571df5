/*
 * Compiles GLSL stages, links them into programs and keeps one program per material descriptor for
 * a shader. GetProgramForDesc is the way in: on a miss it constructs a Program, whose Build loads
 * both stages and links them, after which InitUniforms connects the shader's bindings. Failure
 * travels as a zero GL name and a cleared m_loaded flag, and decides which of the shader's two
 * lists holds the program. Reloading swaps the GL name inside an existing Program, so pointers
 * handed out earlier stay valid.
 */
#include "graphics/opengl/Program.h"

#include "core/Log.h"
#include "filesystem/FileSystem.h"
#include "graphics/shaders/Shader.h"
#include "graphics/VertexFormatDesc.h"
#include "graphics/shaders/ShaderSource.h"

#include <GL/glew.h>

namespace Graphics::OGL {

	ShaderStage::~ShaderStage()
	{
		if (shader) glDeleteShader(shader);
	}

	void ShaderStage::AddBlock(const std::string &text)
	{
		blocks.push_back(text);
	}

	void ShaderStage::AddBlock(const char *begin, const char *end)
	{
		blocks.emplace_back(begin, end);
	}

	bool CheckShaderLog(const std::string &name, uint32_t object)
	{
		char log[1024] = {};
		GLint status = 0;
		// Shaders and programs share one GL name space, so glIsShader is enough to pick the
		// matching log and status queries. A log longer than the array is cut to 1023 characters
		// and a terminator.
		if (glIsShader(object)) {
			glGetShaderInfoLog(object, sizeof(log), nullptr, log);
			glGetShaderiv(object, GL_COMPILE_STATUS, &status);
		} else {
			glGetProgramInfoLog(object, sizeof(log), nullptr, log);
			glGetProgramiv(object, GL_LINK_STATUS, &status);
		}
		if (status) return true;
		const char *vendor = reinterpret_cast<const char *>(glGetString(GL_VENDOR));
		const char *renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
		Log::Error("Error compiling shader: {}:\n {}\n OpenGL vendor: {}\nOpenGL renderer string: {}",
			name, log, vendor ? vendor : "", renderer ? renderer : "");
		return false;
	}

	void LoadShaderSource(ShaderStage &stage, uint32_t type, const std::string &path, const std::string &defines)
	{
		RefCountedPtr<FileSystem::FileData> data = FileSystem::gameDataFiles.ReadFile(path);
		if (!data) Log::FatalPrintf("Could not load %s", path);

		std::string text(data->AsStringView());
		std::string error;
		if (!ExpandIncludes(text, path, stage.includes, error)) Log::FatalPrintf("%s", error);

		for (std::string &block : MakeStageBlocks(type == GL_VERTEX_SHADER, defines, text))
			stage.AddBlock(block);

		stage.shader = glCreateShader(type);
		if (!glIsShader(stage.shader)) throw ShaderCompileException();
		std::vector<const GLchar *> texts;
		std::vector<GLint> lengths;
		// The pointers refer into stage.blocks, so no block may be added until glShaderSource has
		// copied the text. Explicit lengths mean that the blocks need no terminator.
		for (const std::string &block : stage.blocks) {
			texts.push_back(block.data());
			lengths.push_back(GLint(block.size()));
		}
		glShaderSource(stage.shader, GLsizei(texts.size()), texts.data(), lengths.data());
		glCompileShader(stage.shader);
		if (!CheckShaderLog(path, stage.shader)) {
			glDeleteShader(stage.shader);
			// Zero tells Build that the stage failed and keeps the destructor from deleting the
			// name a second time.
			stage.shader = 0;
		}
	}

	Program::Program(Shader *shader, const ProgramDef &def) :
		m_shader(shader)
	{
		m_program = Build(def);
		if (m_loaded) InitUniforms(shader);
	}

	Program::~Program()
	{
		if (m_program) glDeleteProgram(m_program);
	}

	uint32_t Program::Build(const ProgramDef &def)
	{
		ShaderStage vertex;
		ShaderStage fragment;
		LoadShaderSource(vertex, GL_VERTEX_SHADER, def.vertexShader, def.defines);
		LoadShaderSource(fragment, GL_FRAGMENT_SHADER, def.fragmentShader, def.defines);
		// Both stages are compiled before either is checked, so one attempt logs the errors of
		// both.
		if (!vertex.shader || !fragment.shader) {
			Log::Warning("Error loading GLSL shaders for program {}\n", def.name);
			m_loaded = false;
			return 0;
		}

		GLuint program = glCreateProgram();
		if (!glIsProgram(program)) throw ProgramException();
		glAttachShader(program, vertex.shader);
		glAttachShader(program, fragment.shader);
		// Attribute and output locations take effect only at link time, so they must be set before
		// glLinkProgram.
		for (GLuint location = 0; location < 7; ++location)
			glBindAttribLocation(program, location, Graphics::VertexAttribLocationNames[location]);
		glBindFragDataLocation(program, 0, "frag_color");
		glLinkProgram(program);
		m_loaded = CheckShaderLog(def.name, program);
		if (!m_loaded) {
			glDeleteProgram(program);
			program = 0;
		}
		// The stage objects go with their ShaderStage (fragment first, declared last); a linked
		// program keeps its attached shaders alive until it goes itself.
		return program;
	}

	void Program::InitUniforms(Shader *shader)
	{
		// glUniform1i writes to the program in use, so this one has to be made current first.
		glUseProgram(m_program);
		for (const TextureBindingInfo &info : shader->GetTextureBindings()) {
			const GLint location = glGetUniformLocation(m_program, shader->GetString(info.uniformName).c_str());
			// A location of -1 means the linked program has no such active uniform, for example
			// because a variant's defines leave it out.
			if (location != -1) glUniform1i(location, info.binding);
		}
		for (const BufferBindingInfo &info : shader->GetBufferBindings()) {
			const GLuint index = glGetUniformBlockIndex(m_program, shader->GetString(info.name).c_str());
			if (index != GL_INVALID_INDEX) glUniformBlockBinding(m_program, index, GLuint(info.binding));
		}
		const std::vector<PushConstantInfo> &constants = shader->GetPushConstantBindings();
		// Slots are addressed by info.index, not by list order, so each index must be below
		// constants.size(). A constant missing from this variant keeps -1.
		m_pushConstantLocations.assign(constants.size(), -1);
		for (const PushConstantInfo &info : constants)
			m_pushConstantLocations[info.index] = glGetUniformLocation(m_program, shader->GetString(info.name).c_str());
		glUseProgram(0);
	}

	void Program::Reload(Shader *shader, const ProgramDef &def)
	{
		const GLuint program = Build(def);
		if (!program) return;
		// The old program goes only once its replacement has linked. Uniform locations belong to
		// one linked program, so InitUniforms looks them up again.
		if (m_program) glDeleteProgram(m_program);
		m_program = program;
		InitUniforms(shader);
	}

	// The program cache of Shader lives here, where programs can be built.
	Program *Shader::GetProgramForDesc(const MaterialDescriptor &desc)
	{
		for (auto &entry : m_programs)
			if (entry.first == desc) return entry.second.get();
		ProgramDef def = m_programDef;
		def.defines = MakeDefines(desc);
		// A variant that failed before is built again in place, so that asking for it at every
		// draw neither piles up objects nor leaves a holder of the old pointer dangling.
		for (auto it = m_failedPrograms.begin(); it != m_failedPrograms.end(); ++it) {
			if (it->first != desc) continue;
			std::shared_ptr<Program> program = it->second;
			program->Reload(this, def);
			if (program->Loaded()) {
				// The local shared_ptr keeps the program alive while its entry moves between the
				// lists. Erasing invalidates the iterator, which is harmless only because the
				// function returns without another loop step.
				m_failedPrograms.erase(it);
				m_programs.emplace_back(desc, program);
			}
			return program.get();
		}
		std::shared_ptr<Program> program = std::make_shared<Program>(this, def);
		if (program->Loaded())
			m_programs.emplace_back(desc, program);
		else
			m_failedPrograms.emplace_back(desc, program);
		return program.get();
	}

	// Rebuilds each loaded variant with the defines of its own descriptor. Failed variants are not
	// visited here; GetProgramForDesc tries them again when they are next requested.
	void Shader::Reload()
	{
		for (auto &entry : m_programs) {
			ProgramDef def = m_programDef;
			def.defines = MakeDefines(entry.first);
			entry.second->Reload(this, def);
		}
	}

} // namespace Graphics::OGL
