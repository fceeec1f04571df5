#pragma once
// What one GLSL program is built from: the shader's name, its two stage sources (full data
// paths) and the block of defines of the material descriptor it is built for.

#include <string>

namespace Graphics::OGL {

	struct ProgramDef {
		std::string name;
		std::string vertexShader;
		std::string fragmentShader;
		std::string defines;
	};

} // namespace Graphics::OGL
