#pragma once
// How tests start the editor: the game data is "data" below the working folder, and the user's
// folder is the test's own, so the machine's own data and settings are neither read nor written.

#include "support/Process.h"
#include "support/TempDir.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

inline TestSupport::ProcessOptions EditorProcessOptions(const std::string &home, const std::string &workingDir = KX_SOURCE_DIR)
{
	TestSupport::ProcessOptions options;
	options.workingDir = workingDir;
	options.env["HOME"] = home;
	options.env["XDG_DATA_HOME"] = home;
	options.env["KESTRIX_LOCAL_DATA_ONLY"] = "1";
	return options;
}

// The child's side of a test: one "key=value" line the parent reads back with ParseReport.
inline void Report(const std::string &key, const std::string &value)
{
	std::printf("%s=%s\n", key.c_str(), value.c_str());
	std::fflush(stdout);
}

// The "key=value" lines of a child's output (the last of a key wins).
inline std::map<std::string, std::string> ParseReport(const std::string &out)
{
	std::map<std::string, std::string> values;
	std::istringstream in(out);
	std::string line;
	while (std::getline(in, line)) {
		const size_t eq = line.find('=');
		if (eq != std::string::npos)
			values[line.substr(0, eq)] = line.substr(eq + 1);
	}
	return values;
}

// The working folder's "data": the project's entries by link, and a "systems" folder of its own
// holding one system file (a test edits and saves it without touching the project's).
inline void MakeDataWithSystem(const TestSupport::TempDir &work, const std::string &file, const std::string &text)
{
	const std::string data = std::string(KX_SOURCE_DIR) + "/data";
	::mkdir((work.Path() + "/data").c_str(), 0755);
	for (const auto &entry : std::filesystem::directory_iterator(data))
		if (entry.path().filename() != "systems")
			std::filesystem::create_symlink(entry.path(), work.Path() + "/data/" + entry.path().filename().string());
	work.Write("data/systems/" + file, text);
}

// The same with a copy of one of the project's own systems.
inline void MakeDataWithShippedSystem(const TestSupport::TempDir &work, const std::string &file)
{
	std::ifstream source(std::string(KX_SOURCE_DIR) + "/data/systems/" + file);
	std::stringstream text;
	text << source.rdbuf();
	MakeDataWithSystem(work, file, text.str());
}
