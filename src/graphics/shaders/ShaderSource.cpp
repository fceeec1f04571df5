/*
 * Prepares the GLSL text of one shader stage. ExpandIncludes splices included files into the text
 * in place, and MakeStageBlocks wraps the result with the version, defines and stage macro.
 * Expansion has to come first, since the blocks take the text as it stands.
 */
#include "graphics/shaders/ShaderSource.h"

#include "filesystem/FileSystem.h"

#include <fmt/core.h>

#include <stdexcept>

namespace Graphics::OGL {

	bool ExpandIncludes(std::string &text, const std::string &stagePath, std::set<std::string> &includes, std::string &error)
	{
		static const std::string directive = "#include";
		// Each round searches again from the start of text, so directives inside a file just
		// spliced in are found as well. The loop ends because a round either fails or adds a name
		// that includes did not hold.
		for (;;) {
			const size_t at = text.find(directive);
			if (at == std::string::npos) return true;

			// The name is quoted on the directive's own line, after blanks only; anything else
			// would leave the directive in the text to be found again for ever.
			size_t open = at + directive.size();
			while (open < text.size() && (text[open] == ' ' || text[open] == '\t'))
				++open;
			const size_t close = open < text.size() && text[open] == '"' ? text.find('"', open + 1) : std::string::npos;
			const size_t lineEnd = text.find('\n', open);
			if (close == std::string::npos || close == open + 1 || (lineEnd != std::string::npos && close > lineEnd)) {
				error = fmt::format("Shader #include without a quoted name in {}\n", stagePath);
				return false;
			}

			const std::string name = text.substr(open + 1, close - open - 1);
			if (!includes.insert(name).second) {
				error = fmt::format("Circular, or multiple, include of {}\n", name);
				return false;
			}
			const std::string shown = "shaders/opengl/" + name;
			RefCountedPtr<FileSystem::FileData> data;
			try {
				data = FileSystem::gameDataFiles.ReadFile(FileSystem::JoinPathBelow("shaders/opengl", name));
			} catch (const std::invalid_argument &) {
				data.Reset(); // a name that leaves the shader folder is not there
			}
			if (!data) {
				error = fmt::format("Could not load shader #include {} for shader {}\n", shown, stagePath);
				return false;
			}
			// Replaces from the # through the closing quote; whatever follows on that line stays,
			// after the included bytes.
			text.replace(at, close + 1 - at, data->AsStringView());
		}
	}

	std::vector<std::string> MakeStageBlocks(bool vertexStage, const std::string &defines, const std::string &text)
	{
		std::vector<std::string> blocks;
		// GLSL allows nothing but comments and blanks before #version, so this block must stay
		// first.
		blocks.push_back("#version 140\n");
		blocks.push_back(defines);
		blocks.push_back(vertexStage ? "#define VERTEX_SHADER\n" : "#define FRAGMENT_SHADER\n");
		const bool bom = text.size() >= 3 && uint8_t(text[0]) == 0xEF && uint8_t(text[1]) == 0xBB && uint8_t(text[2]) == 0xBF;
		blocks.push_back(bom ? text.substr(3) : text);
		return blocks;
	}

} // namespace Graphics::OGL
