#pragma once
// Reader of model definitions in the line format: one statement per line, words separated by
// white space. A material is open from its "material" line until the next "lod", "mesh" or
// "collision" line (or the next "material"). Every error raises ParseError.

#include "core/RefCounted.h"
#include "scenegraph/loader/ModelDefinition.h"

#include <string>

namespace FileSystem {
	class FileData;
	class FileSource;
} // namespace FileSystem

namespace SceneGraph {

	class LineParser {
	public:
		// Reads the whole file; ParseError "Could not open" when the source has no such file.
		LineParser(FileSystem::FileSource &fs, const std::string &path, const std::string &dir);
		// Over text already in memory.
		LineParser(const std::string &text, const std::string &dir);

		void Parse(ModelDefinition &def);
		void ParseLine(const std::string &line);

	private:
		std::string ReadWord(std::istream &ss, const char *label);
		std::string ReadFileName(std::istream &ss);

		bool m_isMaterial = false;
		MaterialDefinition *m_curMat = nullptr;
		ModelDefinition *m_model = nullptr;
		std::string m_text;
		std::string m_path;
	};

} // namespace SceneGraph
