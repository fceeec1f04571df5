/*
 * Checks how CommandLine sorts its tokens into positionals, flags and parameters, and how it tells
 * a number from an option. Parse puts a program path in front of the tokens, so positional 0 is
 * that path and a test's own tokens start at 1.
 */
#include "editor/CommandLine.h"

#include <gtest/gtest.h>

#include <sstream>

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
		{ "4", true },
		{ "-2", true },
		{ "-2abc", true },
		{ " 3.5", true },
		{ "1e3", true },
		{ "+7", true },
		{ "-", false },
		{ "", false },
		{ "--dump", false },
		{ "-o", false },
		{ "abc", false },
		{ "--5", false },
	};
	for (const Case &c : cases)
		EXPECT_EQ(CommandLine::IsNumber(c.token), c.number) << '"' << c.token << '"';
}

TEST(CommandLine, ClassifiesTokens)
{
	// With the program path these make 12 arguments: 5 positionals, 3 flags and 4 parameters, so
	// each token lands in one group.
	CommandLine cmd = Parse({ "--dump", "1", "-2", "", "---x=a=b", "-o", "file", "--=v", "--", "-mv=ship", "-mv=boat" });
	EXPECT_EQ(cmd.GetArguments().size(), 12u);
	EXPECT_EQ(cmd.GetPositionals(), std::vector<std::string>({ "/usr/bin/editor", "1", "-2", "", "file" }));
	EXPECT_EQ(cmd.GetFlags(), std::multiset<std::string>({ "dump", "o", "--" }));
	EXPECT_EQ(cmd.GetParams().size(), 4u);
	EXPECT_EQ(cmd.Param({ "x" }, "").str(), "a=b"); // split at the first "="
	EXPECT_EQ(cmd.Param({ "-" }, "none").str(), "none");
	EXPECT_EQ(cmd.Param({ "" }, "").str(), "v"); // empty name allowed
	EXPECT_EQ(cmd.Param({ "---mv" }, "").str(), "ship"); // first value on the command line wins
	EXPECT_EQ(cmd.Param({ "missing", "mv" }, "").str(), "ship");
	EXPECT_TRUE(cmd.HasFlag("dump"));
	EXPECT_TRUE(cmd.HasFlag("---dump"));
	EXPECT_TRUE(cmd.HasFlag("--"));
	EXPECT_FALSE(cmd.HasFlag("mv"));
	EXPECT_EQ(cmd.GetPositional(9), "");
	// Starts at a value that neither read below yields, so a read that wrote nothing would show.
	int v = -1;
	cmd.Positional(9, 42) >> v;
	EXPECT_EQ(v, 42);
	cmd.Positional(2, 0) >> v;
	EXPECT_EQ(v, -2);
}
