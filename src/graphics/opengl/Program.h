#pragma once
// A linked GLSL program of a shader for one material descriptor: both stages built from the
// game data with their includes and the descriptor's defines, fixed attribute and output
// locations, and the shader's samplers, uniform blocks and push constants connected.

#include "graphics/shaders/ProgramDef.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Graphics::OGL {

	class Shader;

	// A freshly created GL name that is not a program / not a shader.
	class ProgramException {};
	class ShaderCompileException {};

	// One stage's compile state during a build; deletes its GL shader object.
	class ShaderStage {
	public:
		ShaderStage() = default;
		~ShaderStage();
		ShaderStage(const ShaderStage &) = delete;
		ShaderStage &operator=(const ShaderStage &) = delete;

		void AddBlock(const std::string &text);
		void AddBlock(const char *begin, const char *end);

		uint32_t shader = 0; // 0 after a failed compile
		std::vector<std::string> blocks;
		std::set<std::string> includes;
	};

	// Reads, expands, assembles and compiles one stage (type GL_VERTEX_SHADER or
	// GL_FRAGMENT_SHADER). A missing source or include, or an include used twice, is fatal.
	void LoadShaderSource(ShaderStage &stage, uint32_t type, const std::string &path, const std::string &defines);
	// Compile status of a shader, or link status of a program; an Error naming the object and
	// carrying the driver's log on failure.
	bool CheckShaderLog(const std::string &name, uint32_t object);

	class Program {
	public:
		Program(Shader *shader, const ProgramDef &def);
		~Program();
		Program(const Program &) = delete;
		Program &operator=(const Program &) = delete;

		// Builds both stages and links; 0 (and not loaded) on failure.
		uint32_t Build(const ProgramDef &def);
		void InitUniforms(Shader *shader);
		// Builds again; the old program stays in use when the new build fails.
		void Reload(Shader *shader, const ProgramDef &def);

		uint32_t GetProgramName() const { return m_program; }
		Shader *GetShader() const { return m_shader; }
		bool Loaded() const { return m_loaded; }
		const std::vector<int32_t> &GetPushConstantLocations() const { return m_pushConstantLocations; }

	private:
		Shader *m_shader;
		uint32_t m_program = 0;
		bool m_loaded = false;
		std::vector<int32_t> m_pushConstantLocations;
	};

} // namespace Graphics::OGL
