#pragma once
// The text side of building a GLSL stage: "#include" expansion and the blocks handed to the
// compiler. The OpenGL backend compiles what these produce.

#include <set>
#include <string>
#include <vector>

namespace Graphics::OGL {

	// Replaces every `#include "name"` of text, nested ones too, with the bytes of
	// "shaders/opengl/<name>" from the game data. A name may be included once per stage
	// (includes holds those already expanded). On failure returns false with the reason in
	// error and leaves text partly expanded:
	//   "Circular, or multiple, include of <name>\n"
	//   "Could not load shader #include shaders/opengl/<name> for shader <stagePath>\n"
	//   "Shader #include without a quoted name in <stagePath>\n"
	bool ExpandIncludes(std::string &text, const std::string &stagePath, std::set<std::string> &includes, std::string &error);

	// The source blocks of one stage, in order: "#version 140\n", the defines,
	// "#define VERTEX_SHADER\n" or "#define FRAGMENT_SHADER\n", and text without a leading UTF-8
	// byte-order mark.
	std::vector<std::string> MakeStageBlocks(bool vertexStage, const std::string &defines, const std::string &text);

} // namespace Graphics::OGL
