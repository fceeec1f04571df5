// The game program's command line and its start function.

#include "game/KxDriver.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Checks the command line at two levels: the parser as a plain function call, then the built
// program as a child process. The table pairs a list of tokens with the fields the parser must
// return, or with part of its error message, and one loop runs every row. The second test sees
// only exit codes and printed text: 0 with the usage on standard output, 2 with the reason and the
// usage on standard error.
TEST(KxDriver, ParsesOverridesAndSwitches)
{
	struct Case {
		std::vector<std::string> args;
		std::map<std::string, std::string> options;
		bool startupOnly;
		bool help;
		std::string error; // a part of it; empty: accepted
		// Rows that leave this out expect 0.0, the value returned when no frame time is given.
		double fixedFrameTime = 0.0;
	};
	const Case cases[] = {
		{ {}, {}, false, false, "" },
		{ { "ScrWidth=800", "EnableCockpit=1" }, { { "ScrWidth", "800" }, { "EnableCockpit", "1" } }, false, false, "" },
		{ { "Lang=" }, { { "Lang", "" } }, false, false, "" }, // an empty value is a value
		{ { "A=1", "A=2" }, { { "A", "2" } }, false, false, "" }, // the last one holds
		{ { "Key=a=b" }, { { "Key", "a=b" } }, false, false, "" }, // the value runs to the end
		{ { "--startup-only", "VSync=0" }, { { "VSync", "0" } }, true, false, "" },
		{ { "-startup-only" }, {}, true, false, "" },
		{ { "--help" }, {}, false, true, "" },
		{ { "-h" }, {}, false, true, "" },
		{ { "ScrWidth" }, {}, false, false, "unknown argument \"ScrWidth\"" },
		{ { "=1" }, {}, false, false, "unknown argument \"=1\"" },
		{ { "Scr Width=1" }, {}, false, false, "unknown argument \"Scr Width=1\"" },
		{ { "../x=1" }, {}, false, false, "unknown argument \"../x=1\"" },
		{ { "--fullscreen" }, {}, false, false, "unknown argument \"--fullscreen\"" },
		{ { "--fixed-frame-time=0.02", "VSync=0" }, { { "VSync", "0" } }, false, false, "", 0.02 },
		{ { "--fixed-frame-time", "0.5" }, {}, false, false, "", 0.5 }, // its value as the next token
		{ { "-fixed-frame-time=1" }, {}, false, false, "", 1.0 },
		{ { "--fixed-frame-time" }, {}, false, false, "wants the seconds of a frame" },
		{ { "--fixed-frame-time=" }, {}, false, false, "\"\" is no frame time" },
		{ { "--fixed-frame-time=0" }, {}, false, false, "\"0\" is no frame time" },
		{ { "--fixed-frame-time=-0.02" }, {}, false, false, "is no frame time" },
		{ { "--fixed-frame-time=nan" }, {}, false, false, "is no frame time" },
		{ { "--fixed-frame-time=inf" }, {}, false, false, "is no frame time" },
		{ { "--fixed-frame-time=2" }, {}, false, false, "is no frame time" },
		{ { "--fixed-frame-time=0.02s" }, {}, false, false, "is no frame time" },
	};
	for (const Case &c : cases) {
		const KxDriver::Arguments a = KxDriver::ParseArguments(c.args);
		// An empty list has no front(), so the row without arguments needs a label of its own. The
		// two rows that start with a bare "--fixed-frame-time" share one label.
		const std::string what = c.args.empty() ? "(none)" : c.args.front();
		// A refused row is checked for its message alone, so its {} and false entries say nothing
		// about what the parser leaves in the other fields.
		if (c.error.empty()) {
			EXPECT_EQ(a.error, "") << what;
			EXPECT_EQ(a.options, c.options) << what;
			EXPECT_EQ(a.startupOnly, c.startupOnly) << what;
			EXPECT_EQ(a.help, c.help) << what;
			// Compared exactly: the text "0.02" must become the same double as the literal 0.02.
			EXPECT_EQ(a.fixedFrameTime, c.fixedFrameTime) << what;
		} else {
			EXPECT_NE(a.error.find(c.error), std::string::npos) << what << ": " << a.error;
		}
	}
}

// The program itself, as a developer runs it: the usage, and a refused command line that starts
// nothing.
TEST(KxDriver, ProgramAnswersHelpAndRefusesUnknownArguments)
{
	TestSupport::TempDir home;
	TestSupport::ProcessOptions options;
	options.env["HOME"] = home.Path();
	options.env["XDG_DATA_HOME"] = home.Path() + "/share";
	options.workingDir = KX_SOURCE_DIR;

	const TestSupport::ProcessResult help = TestSupport::RunProcess({ KESTRIX_PATH, "--help" }, options);
	EXPECT_EQ(help.exitCode, 0) << help.err;
	EXPECT_NE(help.out.find("[--startup-only] [--fixed-frame-time=SECONDS] [Key=Value]..."), std::string::npos) << help.out;

	// A valid override comes first, so one bad token later in the line must still refuse the whole
	// of it.
	const TestSupport::ProcessResult bad = TestSupport::RunProcess({ KESTRIX_PATH, "EnableCockpit=1", "--windowed" }, options);
	EXPECT_EQ(bad.exitCode, 2);
	EXPECT_NE(bad.err.find("unknown argument \"--windowed\""), std::string::npos) << bad.err;
	EXPECT_NE(bad.err.find("usage: "), std::string::npos) << bad.err;
	EXPECT_EQ(bad.out.find("Loading"), std::string::npos) << "nothing was started";
}
