#pragma once
// How tests start the editor: the game data is "data" below the working folder, and the user's
// folder is the test's own, so the machine's own data and settings are neither read nor written.

#include "support/Process.h"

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
