/*
 * Builds a text report of the SDL, SDL_image, Assimp, FreeType and GLEW versions and writes it to
 * the log. SDL is called directly, while the functions of the other four are looked up by name at
 * run time, so a library that is absent costs a "not loaded" line and not a failed start. Report
 * only returns the lines and takes the lookup as a parameter; PrintLibraryVersions supplies the
 * real one and does the logging.
 */
#include "app/LibraryVersions.h"

#include "core/Log.h"

#include <SDL.h>
#include <SDL_image.h>
#include <dlfcn.h>
#include <fmt/core.h>

namespace {

	// C signatures of the looked-up functions, declared here so that their headers (and the
	// include paths they need) stay out of this library.
	using ImgLinkedVersionFn = const SDL_version *(*)();
	using AiVersionFn = unsigned (*)();
	using FtInitFn = int (*)(void **library);
	using FtVersionFn = void (*)(void *library, int *major, int *minor, int *patch);
	using FtDoneFn = int (*)(void *library);
	using GlewGetStringFn = const unsigned char *(*)(unsigned name);
	constexpr unsigned kGlewVersion = 1; // GLEW_VERSION, the selector of glewGetString

	template <typename Fn>
	Fn Find(const LibraryVersions::SymbolLookup &lookup, const char *name)
	{
		// A failed lookup gives a null function pointer, which callers test before the call.
		// Nothing checks the signature: Fn must match the library's own C declaration.
		return reinterpret_cast<Fn>(lookup(name));
	}

	std::string Version(const SDL_version &v)
	{
		return fmt::format("{}.{}.{}", v.major, v.minor, v.patch);
	}

	bool SameVersion(const SDL_version &a, const SDL_version &b)
	{
		// Exact match only: a difference in the patch number alone already yields the warning
		// line.
		return a.major == b.major && a.minor == b.minor && a.patch == b.patch;
	}

} // namespace

namespace LibraryVersions {

	void *FindLoadedSymbol(const char *name)
	{
		// Searches what the process has already loaded and loads nothing itself; null when the
		// name is not found.
		return dlsym(RTLD_DEFAULT, name);
	}

	std::vector<std::string> Report(const SymbolLookup &lookup)
	{
		std::vector<std::string> lines;
		const std::string rule = "--------------------\n";
		lines.push_back(rule);

		SDL_version built, linked;
		// The macro records the headers compiled against, while SDL_GetVersion asks the library in
		// use, so the two can differ.
		SDL_VERSION(&built);
		SDL_GetVersion(&linked);
		lines.push_back("SDL Version (build) " + Version(built) + "\n");
		lines.push_back("SDL Version (dynamic) " + Version(linked) + "\n");
		lines.push_back(SameVersion(built, linked) ? "SDL Versions match\n" : "WARNING: SDL Versions differ\n");

		SDL_version imgBuilt;
		SDL_IMAGE_VERSION(&imgBuilt);
		lines.push_back("SDL_image Version (build): " + Version(imgBuilt) + "\n");
		if (auto imgLinked = Find<ImgLinkedVersionFn>(lookup, "IMG_Linked_Version")) {
			const SDL_version &v = *imgLinked();
			lines.push_back("SDL_image Version (dynamic): " + Version(v) + "\n");
			lines.push_back(SameVersion(imgBuilt, v) ? "SDL_image Versions match\n" : "WARNING: SDL_image Versions differ\n");
		} else {
			lines.push_back("SDL_image Version (dynamic): not loaded\n");
		}

		auto aiMajor = Find<AiVersionFn>(lookup, "aiGetVersionMajor");
		auto aiMinor = Find<AiVersionFn>(lookup, "aiGetVersionMinor");
		auto aiRevision = Find<AiVersionFn>(lookup, "aiGetVersionRevision");
		// All three parts are needed; if one is missing, the whole version counts as not loaded.
		if (aiMajor && aiMinor && aiRevision)
			lines.push_back(fmt::format("Assimp Version: {}.{}.{}\n", aiMajor(), aiMinor(), aiRevision()));
		else
			lines.push_back("Assimp Version: not loaded\n");

		// FreeType reports its version only through a library instance.
		auto ftInit = Find<FtInitFn>(lookup, "FT_Init_FreeType");
		auto ftVersion = Find<FtVersionFn>(lookup, "FT_Library_Version");
		auto ftDone = Find<FtDoneFn>(lookup, "FT_Done_FreeType");
		void *ft = nullptr;
		// Init runs only once all three functions are found, so no instance is created that could
		// not be released. A nonzero result from it is also reported as not loaded.
		if (ftInit && ftVersion && ftDone && ftInit(&ft) == 0) {
			int major = 0, minor = 0, patch = 0;
			ftVersion(ft, &major, &minor, &patch);
			ftDone(ft);
			lines.push_back(fmt::format("FreeType Version: {}.{}.{}\n", major, minor, patch));
		} else {
			lines.push_back("FreeType Version: not loaded\n");
		}

		// Stays null if the function is missing, and a null result from it reads the same in the
		// report.
		const unsigned char *glew = nullptr;
		if (auto glewGetString = Find<GlewGetStringFn>(lookup, "glewGetString"))
			glew = glewGetString(kGlewVersion);
		lines.push_back(fmt::format("GLEW dynamic version: {}\n", glew ? reinterpret_cast<const char *>(glew) : "not loaded"));

		lines.push_back(rule);
		lines.push_back("\n");
		return lines;
	}

} // namespace LibraryVersions

void PrintLibraryVersions()
{
	// Each line becomes its own Info entry, the mismatch warnings included.
	for (const std::string &line : LibraryVersions::Report(LibraryVersions::FindLoadedSymbol))
		Log::LogPrintf(Log::Severity::Info, "%s", line);
}
