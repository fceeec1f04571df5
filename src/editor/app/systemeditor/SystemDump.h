#pragma once
// Writing a generated star system of the galaxy as custom-system JSON, for the editor's
// command-line dump (editor --dump x y z index [-o file]).

#include <string>

class Galaxy;
class SystemPath;

namespace Editor {

	// Exports the galaxy's system at path and writes it, indented with one tab per level and
	// followed by a line feed, to outputPath (relative to the working directory). The file is
	// replaced as a whole or left untouched. Returns false, after logging an error naming the
	// path or the file, when there is no system at path or the file cannot be written.
	bool DumpSystemToFile(Galaxy &galaxy, const SystemPath &path, const std::string &outputPath);

	// The text written by DumpSystemToFile; empty (with an error logged) when there is no system
	// at path or it cannot be written as JSON.
	std::string DumpSystemText(Galaxy &galaxy, const SystemPath &path);

} // namespace Editor
