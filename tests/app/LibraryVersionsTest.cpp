/*
 * Checks the text of the library version report against fake libraries whose versions are fixed.
 * The report is given a lookup from symbol name to address, and here that lookup reads a map of
 * fake functions, so a test decides which libraries seem loaded by choosing the entries. The fakes
 * share two pieces of global state, the run-time SDL_image version and a count of FreeType
 * releases, which a test sets before it asks for a report. The last test uses the real lookup
 * instead and compares the report with what reaches the log.
 */
#include "app/LibraryVersions.h"

#include "core/Log.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

	SDL_version g_imgVersion;
	const SDL_version *FakeImgLinkedVersion() { return &g_imgVersion; }
	unsigned FakeAiMajor() { return 5; }
	unsigned FakeAiMinor() { return 2; }
	unsigned FakeAiRevision() { return 5; }
	int g_ftLibrary;
	// Hands out the address of a dummy int as the library handle, so that FakeFtVersion can tell
	// whether the same handle comes back. Zero means success in FreeType.
	int FakeFtInit(void **library)
	{
		*library = &g_ftLibrary;
		return 0;
	}
	void FakeFtVersion(void *library, int *major, int *minor, int *patch)
	{
		EXPECT_EQ(library, &g_ftLibrary);
		*major = 2, *minor = 12, *patch = 1;
	}
	int g_ftDone = 0;
	int FakeFtDone(void *library)
	{
		++g_ftDone;
		return 0;
	}
	// A selector other than 1 gives a text that can not match the expected GLEW line, so asking
	// for the wrong string fails the comparison.
	const unsigned char *FakeGlewGetString(unsigned name)
	{
		return reinterpret_cast<const unsigned char *>(name == 1 ? "2.2.0" : "wrong selector");
	}

	std::map<std::string, void *> AllFakes()
	{
		return {
			{ "IMG_Linked_Version", reinterpret_cast<void *>(&FakeImgLinkedVersion) },
			{ "aiGetVersionMajor", reinterpret_cast<void *>(&FakeAiMajor) },
			{ "aiGetVersionMinor", reinterpret_cast<void *>(&FakeAiMinor) },
			{ "aiGetVersionRevision", reinterpret_cast<void *>(&FakeAiRevision) },
			{ "FT_Init_FreeType", reinterpret_cast<void *>(&FakeFtInit) },
			{ "FT_Library_Version", reinterpret_cast<void *>(&FakeFtVersion) },
			{ "FT_Done_FreeType", reinterpret_cast<void *>(&FakeFtDone) },
			{ "glewGetString", reinterpret_cast<void *>(&FakeGlewGetString) },
		};
	}

	// A name missing from the map yields null, which the report takes to mean that the function is
	// not loaded.
	std::vector<std::string> ReportWith(const std::map<std::string, void *> &symbols)
	{
		return LibraryVersions::Report([&](const char *name) -> void * {
			auto it = symbols.find(name);
			return it == symbols.end() ? nullptr : it->second;
		});
	}

	std::string SdlLine(const char *label, const SDL_version &v)
	{
		return std::string(label) + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch) + "\n";
	}

} // namespace

TEST(LibraryVersions, ReportsLoadedLibrariesAndComparesSdlImage)
{
	SDL_version built, linked, imgBuilt;
	SDL_VERSION(&built);
	SDL_GetVersion(&linked);
	SDL_IMAGE_VERSION(&imgBuilt);
	// The SDL in use may really differ from the headers, so the verdict is worked out here and the
	// test holds either way.
	const std::string sdlVerdict = (built.major == linked.major && built.minor == linked.minor && built.patch == linked.patch) ? "SDL Versions match\n" : "WARNING: SDL Versions differ\n";

	g_imgVersion = imgBuilt;
	g_ftDone = 0;
	const std::vector<std::string> expected = {
		"--------------------\n",
		SdlLine("SDL Version (build) ", built),
		SdlLine("SDL Version (dynamic) ", linked),
		sdlVerdict,
		SdlLine("SDL_image Version (build): ", imgBuilt),
		SdlLine("SDL_image Version (dynamic): ", imgBuilt),
		"SDL_image Versions match\n",
		"Assimp Version: 5.2.5\n",
		"FreeType Version: 2.12.1\n",
		"GLEW dynamic version: 2.2.0\n",
		"--------------------\n",
		"\n",
	};
	EXPECT_EQ(ReportWith(AllFakes()), expected);
	EXPECT_EQ(g_ftDone, 1); // the probing instance is released

	// A different run-time SDL_image is reported, never acted on.
	g_imgVersion.patch = Uint8(imgBuilt.patch + 1);
	// The cast wraps a patch of 255 round to 0, so the two versions differ whatever the build
	// version is.
	const std::vector<std::string> lines = ReportWith(AllFakes());
	ASSERT_EQ(lines.size(), expected.size());
	EXPECT_EQ(lines[5], SdlLine("SDL_image Version (dynamic): ", g_imgVersion));
	EXPECT_EQ(lines[6], "WARNING: SDL_image Versions differ\n");
}

TEST(LibraryVersions, LibrariesThatAreNotLoadedAreSaidSo)
{
	// Assimp is only half there: all three of its functions are needed.
	const std::vector<std::string> lines = ReportWith({ { "aiGetVersionMajor", reinterpret_cast<void *>(&FakeAiMajor) } });
	// The full report has 12 lines; without the verdict 11 remain and the later ones move up by
	// one, Assimp from index 7 to 6.
	ASSERT_EQ(lines.size(), 11u); // no SDL_image verdict without a run-time version
	EXPECT_EQ(lines[5], "SDL_image Version (dynamic): not loaded\n");
	EXPECT_EQ(lines[6], "Assimp Version: not loaded\n");
	EXPECT_EQ(lines[7], "FreeType Version: not loaded\n");
	EXPECT_EQ(lines[8], "GLEW dynamic version: not loaded\n");
}

TEST(LibraryVersions, PrintWritesTheReportToTheLogAtInfo)
{
	std::vector<std::string> logged;
	sigc::connection connection = Log::GetLog().listeners.connect([&](DateTime, Log::Severity severity, std::string_view text) {
		EXPECT_EQ(severity, Log::Severity::Info);
		logged.emplace_back(text);
	});
	PrintLibraryVersions();
	// The listener writes to a local vector, so it must be cut off before that vector goes away.
	connection.disconnect();

	const std::vector<std::string> report = LibraryVersions::Report(LibraryVersions::FindLoadedSymbol);
	ASSERT_EQ(logged.size(), report.size());
	EXPECT_EQ(logged.front(), "--------------------");
	// Log entries arrive without the line end that the report's strings carry, so the last
	// character is dropped before comparing.
	EXPECT_EQ(logged[1], report[1].substr(0, report[1].size() - 1));
}
