#pragma once
// The library version report written to the log when video starts.
//
// The application library links SDL only. The other reported libraries (SDL_image, Assimp,
// FreeType, GLEW) are linked by the graphics and model layers of the programs that use them, so
// their run-time versions are asked of the process by symbol name: a library that the program does
// not load is reported as "not loaded" instead of making every user of this library link it.

#include <functional>
#include <string>
#include <vector>

// Logs the report at Info, one line per entry, between two dashed rules.
void PrintLibraryVersions();

namespace LibraryVersions {

	// Address of a C function of an already loaded library, or null when none is loaded.
	using SymbolLookup = std::function<void *(const char *name)>;

	// Looks in everything the process has loaded (dlsym on the default scope).
	void *FindLoadedSymbol(const char *name);

	// The report's lines in log order, each ending in a line feed.
	std::vector<std::string> Report(const SymbolLookup &lookup);

} // namespace LibraryVersions
