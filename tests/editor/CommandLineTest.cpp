#include "editor/CommandLine.h"
#include "editor/StartOptions.h"

#include <gtest/gtest.h>

#include <sstream>

using Editor::StartOptions;
using Mode = StartOptions::Mode;

namespace {

	CommandLine Parse(std::vector<std::string> tokens)
	{
		tokens.insert(tokens.begin(), "/usr/bin/editor");
		return CommandLine(std::move(tokens));
	}

} // namespace

TEST(CommandLine, IsNumber)
{
	struct Case {
		const char *token;
		bool number;
	} cases[] = {
		{ "4", true }, { "-2", true }, { "-2abc", true }, { " 3.5", true }, { "1e3", true }, { "+7", true },
		{ "-", false }, { "", false }, { "--dump", false }, { "-o", false }, { "abc", false }, { "--5", false },
	};
	for (const Case &c : cases)
		EXPECT_EQ(CommandLine::IsNumber(c.token), c.number) << '"' << c.token << '"';
}

TEST(CommandLine, ClassifiesTokens)
{
	CommandLine cmd = Parse({ "--dump", "1", "-2", "", "---x=a=b", "-o", "file", "--=v", "--", "-mv=ship", "-mv=boat" });
	EXPECT_EQ(cmd.GetArguments().size(), 12u);
	EXPECT_EQ(cmd.GetPositionals(), std::vector<std::string>({ "/usr/bin/editor", "1", "-2", "", "file" }));
	EXPECT_EQ(cmd.GetFlags(), std::multiset<std::string>({ "dump", "o", "--" }));
	EXPECT_EQ(cmd.GetParams().size(), 4u);
	EXPECT_EQ(cmd.Param({ "x" }, "").str(), "a=b");       // split at the first "="
	EXPECT_EQ(cmd.Param({ "-" }, "none").str(), "none");
	EXPECT_EQ(cmd.Param({ "" }, "").str(), "v");           // empty name allowed
	EXPECT_EQ(cmd.Param({ "---mv" }, "").str(), "ship");   // first value on the command line wins
	EXPECT_EQ(cmd.Param({ "missing", "mv" }, "").str(), "ship");
	EXPECT_TRUE(cmd.HasFlag("dump"));
	EXPECT_TRUE(cmd.HasFlag("---dump"));
	EXPECT_TRUE(cmd.HasFlag("--"));
	EXPECT_FALSE(cmd.HasFlag("mv"));
	EXPECT_EQ(cmd.GetPositional(9), "");
	int v = -1;
	cmd.Positional(9, 42) >> v;
	EXPECT_EQ(v, 42);
	cmd.Positional(2, 0) >> v;
	EXPECT_EQ(v, -2);
}

TEST(StartOptions, ChoosesTheModeAndItsArguments)
{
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
