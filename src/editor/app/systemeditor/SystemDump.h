#pragma once
// Writing a generated star system of the galaxy as custom-system JSON, for the editor's
// command-line dump (editor --dump x y z index [--output=file]). The document is the star-system
// editor's own (SystemEditor::DumpSystem), so the dump shows the system as the editor and the
// game make it: populated, with its starports, government and names.

#include "core/Json.h"

#include <string>

class SystemPath;

namespace Editor {

	class SystemEditor;

	// The text of a dumped document: indented with one tab per level, names as UTF-8 rather than
	// escaped, followed by a line feed. Empty (with an error naming path) when the document is
	// null or cannot be written as JSON.
	std::string DumpText(const Json &doc, const SystemPath &path);

	// The editor's document of the system at path, written to outputPath (relative to the working
	// directory). The file is replaced as a whole or left untouched. Returns false, after logging
	// an error naming the path or the file, when there is no system at path or the file cannot be
	// written.
	bool DumpSystemToFile(SystemEditor &editor, const SystemPath &path, const std::string &outputPath);

} // namespace Editor
