/*
 * Checks how a command line becomes a dump address and an output name, without starting the
 * editor. Rows of arguments go through DumpRequest::Parse and every field is compared, whether or
 * not a dump was asked for. A second test tries IsNumberToken on tokens such as -2 and -o, which
 * start alike.
 */
#include "editor/app/DumpRequest.h"

#include <gtest/gtest.h>

using Editor::DumpRequest;

TEST(DumpRequest, ReadsAddressAndOutputFromTheCommandLine)
{
	struct Case {
		std::vector<std::string> args;
		bool dump;
		int32_t x, y, z;
		uint32_t index;
		std::string output;
	};
	// Numbers fill x, y, z and index in order and missing ones stay 0: "9", "abc", "7x" give 9, 0,
	// 7, 0. The first of two -o wins, and -o wins over an earlier --output.
	const Case cases[] = {
		{ { "editor" }, false, 0, 0, 0, 0, "dump.json" },
		{ { "editor", "--dump" }, true, 0, 0, 0, 0, "dump.json" },
		// A negative number is positional, not an option.
		{ { "editor", "--dump", "1", "-2", "3", "4" }, true, 1, -2, 3, 4, "dump.json" },
		{ { "editor", "--dump", "1", "2", "3" }, true, 1, 2, 3, 0, "dump.json" },
		{ { "editor", "-dump", "5", "6", "7", "8", "--output=out.json" }, true, 5, 6, 7, 8, "out.json" },
		// A flag never takes the next token as its value: "x.json" is an ignored positional.
		{ { "editor", "--dump", "1", "2", "3", "4", "-o", "x.json" }, true, 1, 2, 3, 4, "dump.json" },
		{ { "editor", "--output=b.json", "-o=a.json", "--dump" }, true, 0, 0, 0, 0, "a.json" },
		{ { "editor", "--dump", "-o=first.json", "-o=second.json" }, true, 0, 0, 0, 0, "first.json" },
		{ { "editor", "--dump", "-o=two words" }, true, 0, 0, 0, 0, "two" },
		{ { "editor", "--dump", "-o=" }, true, 0, 0, 0, 0, "" },
		// Positionals before the flag count; text that is not a number reads as 0.
		{ { "editor", "9", "--dump", "abc", "7x" }, true, 9, 0, 7, 0, "dump.json" },
		{ { "editor", "--dump=1", "1", "1", "1", "1" }, false, 1, 1, 1, 1, "dump.json" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(::testing::PrintToString(c.args));
		const DumpRequest r = DumpRequest::Parse(c.args);
		EXPECT_EQ(r.dump, c.dump);
		EXPECT_EQ(r.sectorX, c.x);
		EXPECT_EQ(r.sectorY, c.y);
		EXPECT_EQ(r.sectorZ, c.z);
		EXPECT_EQ(r.systemIndex, c.index);
		EXPECT_EQ(r.output, c.output);
	}
}

TEST(DumpRequest, NumberTokens)
{
	// Only the start has to read as a number, so "-5abc" passes and a lone "-" does not.
	for (const char *yes : { "0", "-2", " 3", "1e3", "-5abc", ".5" })
		EXPECT_TRUE(Editor::IsNumberToken(yes)) << yes;
	for (const char *no : { "", "-", "--dump", "-o", "abc" })
		EXPECT_FALSE(Editor::IsNumberToken(no)) << no;
}
