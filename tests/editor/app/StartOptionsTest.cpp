/*
 * Checks how StartOptions turns command lines into a start mode with its arguments. Both tests are
 * tables: each row's tokens go through Parse into a CommandLine, then through FromCommandLine, and
 * the result's fields are compared with the row. A failed expectation does not stop the loop, so
 * the messages carry the tokens to name the row.
 */
#include "editor/CommandLine.h"
#include "editor/app/StartOptions.h"

#include <gtest/gtest.h>

using Editor::StartOptions;
using Mode = StartOptions::Mode;

namespace {

	CommandLine Parse(std::vector<std::string> tokens)
	{
		// Stands for the program's own path, as in argv[0], so the rows list just the arguments
		// after it.
		tokens.insert(tokens.begin(), "/usr/bin/editor");
		return CommandLine(std::move(tokens));
	}

} // namespace

TEST(StartOptions, ChoosesTheModeAndItsArguments)
{
	// The bare flag picks the mode and "=" merely supplies a value: "-mv=cobra" alone stays on the
	// welcome screen. The system file is the first free-standing token, even one before
	// "--system".
	struct Case {
		std::vector<std::string> tokens;
		Mode mode;
		std::string model;
		std::string system;
	} cases[] = {
		{ {}, Mode::WelcomeScreen, "", "" },
		{ { "-mv" }, Mode::ModelViewer, "", "" },
		{ { "-mv=cobra" }, Mode::WelcomeScreen, "", "" },
		{ { "-mv", "-mv=cobra" }, Mode::ModelViewer, "cobra", "" },
		{ { "-mv", "cobra" }, Mode::ModelViewer, "", "" },
		{ { "---modelviewer", "--modelviewer=a b" }, Mode::ModelViewer, "a", "" },
		{ { "-mv", "--system", "x.json", "--dump" }, Mode::ModelViewer, "", "" },
		{ { "--system=x.json" }, Mode::WelcomeScreen, "", "" },
		{ { "--system", "custom/sol.json" }, Mode::SystemEditor, "", "custom/sol.json" },
		{ { "custom/a.json", "--system", "b.json" }, Mode::SystemEditor, "", "custom/a.json" },
		{ { "--system" }, Mode::SystemEditor, "", "" },
		{ { "--system", "--dump", "0", "0", "0", "0" }, Mode::SystemEditor, "", "0" },
		{ { "--dump" }, Mode::Dump, "", "" },
	};
	for (const Case &c : cases) {
		StartOptions o = StartOptions::FromCommandLine(Parse(c.tokens));
		std::string what = ::testing::PrintToString(c.tokens);
		EXPECT_EQ(o.mode, c.mode) << what;
		EXPECT_EQ(o.modelName, c.model) << what;
		EXPECT_EQ(o.systemFile, c.system) << what;
	}
}

TEST(StartOptions, DumpAddressAndOutput)
{
	// Missing or non-numeric address parts become 0 and trailing letters are dropped: "5 x 7abc 8"
	// gives (5, 0, 7, 8). The output name needs "=", and "-o=" wins over "--output=".
	struct Case {
		std::vector<std::string> tokens;
		SystemPath path;
		std::string output;
	} cases[] = {
		{ { "--dump", "1", "-2", "3", "4" }, SystemPath(1, -2, 3, 4), "dump.json" },
		{ { "--dump", "1", "-2", "3" }, SystemPath(1, -2, 3, 0), "dump.json" },
		{ { "--dump" }, SystemPath(0, 0, 0, 0), "dump.json" },
		{ { "--dump", "1", "2", "3", "4", "-o", "out.json" }, SystemPath(1, 2, 3, 4), "dump.json" },
		{ { "--dump", "1", "2", "3", "4", "--output=out.json" }, SystemPath(1, 2, 3, 4), "out.json" },
		{ { "-o=a.json", "--dump", "5", "x", "7abc", "8", "--output=b.json" }, SystemPath(5, 0, 7, 8), "a.json" },
	};
	for (const Case &c : cases) {
		StartOptions o = StartOptions::FromCommandLine(Parse(c.tokens));
		std::string what = ::testing::PrintToString(c.tokens);
		EXPECT_EQ(o.mode, Mode::Dump) << what;
		EXPECT_TRUE(o.dumpRun) << what;
		EXPECT_FALSE(o.NeedsWindowInDumpRun()) << what;
		EXPECT_EQ(o.dumpPath, c.path) << what << " got " << o.dumpPath.sectorX << "," << o.dumpPath.sectorY << ","
									  << o.dumpPath.sectorZ << "," << o.dumpPath.systemIndex;
		EXPECT_EQ(o.dumpOutput, c.output) << what;
	}
	// A dump run that chose a windowed mode is flagged for the caller to refuse.
	EXPECT_TRUE(StartOptions::FromCommandLine(Parse({ "--system", "--dump" })).NeedsWindowInDumpRun());
	EXPECT_FALSE(StartOptions::FromCommandLine(Parse({ "--system" })).NeedsWindowInDumpRun());
}
