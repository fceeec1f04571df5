// The reader of the README's game section that the pilot and console scenarios play from: on a
// small fixture (steps, keys, quotes, table rows, console lines), on each fault it must name, and
// on the checkout's own README.

#include "ReadmeSteps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
	const std::string kFixture = R"md(# Title

## Building

1. Not a step: another section.

## Playing the game (developers)

Some words.

| key | what it does |
|---|---|
| F1, F2 | the views |
| Ctrl+I | the debug window |
| \` (back-quote) | the console |
| P | a row another change adds |

A first flight, as the test plays it:

1. New game: the HUD says "Docked at Home" and "Gear: down".
2. F5: "Undocking from Home" in the comms log;
   the HUD says "In flight near" a body.
3. PageUp three times, Ctrl+F10, F7, Down, F7 again: "Time: 1x (asked 10x)" and "(N)".

Console lines:

```lua
Game.CurrentView()
#Space.GetBodies()
```

## Next section

2. Not a step either.
)md";

	// Changes the first match in a copy. A text that is not found fails the test, since the case
	// would otherwise run on the unbroken fixture.
	std::string Replace(std::string text, const std::string &from, const std::string &to)
	{
		const size_t at = text.find(from);
		EXPECT_NE(at, std::string::npos) << from;
		if (at != std::string::npos)
			text.replace(at, from.size(), to);
		return text;
	}
} // namespace

TEST(ReadmeSteps, ReadsStepsKeysQuotesRowsAndConsoleLines)
{
	const Readme::GameSection s = Readme::ParseGameSection(kFixture, "FIX.md");
	ASSERT_EQ(s.error, "");
	ASSERT_EQ(s.steps.size(), 3u);
	EXPECT_EQ(s.steps[0].number, 1);
	EXPECT_EQ(s.steps[0].line, 20);
	EXPECT_EQ(s.steps[0].keys, std::vector<std::string>());
	EXPECT_EQ(s.steps[0].quotes, (std::vector<std::string> { "Docked at Home", "Gear: down" }));
	EXPECT_EQ(s.steps[1].keys, std::vector<std::string> { "F5" });
	EXPECT_EQ(s.steps[1].quotes, (std::vector<std::string> { "Undocking from Home", "In flight near" }));
	EXPECT_EQ(s.steps[1].text, "F5: \"Undocking from Home\" in the comms log; the HUD says \"In flight near\" a body.");
	// Keys in order, once each; the "(N)" inside a quote is no key.
	EXPECT_EQ(s.steps[2].keys, (std::vector<std::string> { "PageUp", "Ctrl+F10", "F7", "Down" }));
	EXPECT_EQ(s.steps[2].quotes, (std::vector<std::string> { "Time: 1x (asked 10x)", "(N)" }));

	// Six table lines give four rows: the header and the dashes are left out.
	ASSERT_EQ(s.keyRows.size(), 4u);
	EXPECT_EQ(s.keyRows[0].keys, (std::vector<std::string> { "F1", "F2" }));
	EXPECT_EQ(s.keyRows[0].what, "the views");
	EXPECT_EQ(s.keyRows[0].line, 13);
	// Kept here because table cells are split at commas, without the key pattern that the words of
	// a step must match.
	EXPECT_EQ(s.keyRows[1].keys, std::vector<std::string> { "Ctrl+I" });
	EXPECT_EQ(s.keyRows[2].keys, std::vector<std::string> { "`" });
	EXPECT_EQ(s.keyRows[3].keys, std::vector<std::string> { "P" });

	EXPECT_EQ(s.consoleLines, (std::vector<std::string> { "Game.CurrentView()", "#Space.GetBodies()" }));
}

TEST(ReadmeSteps, NamesTheLineOfEachFault)
{
	// Each case breaks the fixture in one place. With the open quote, the marks pair up wrongly
	// from the gap on, and the one after "In flight near" finds no partner. With the unclosed
	// block, the reader runs past "## Next section" to the end, and the error names the line of
	// the opening fence.
	const struct {
		std::string from, to, error;
	} cases[] = {
		{ "## Playing the game (developers)", "## Playing", "FIX.md: no section \"## Playing the game (developers)\"" },
		{ "A first flight", "The first flight", "FIX.md:7: the section has no \"A first flight\" list" },
		{ "2. F5", "4. F5", "FIX.md:21: step 4 of \"A first flight\" follows step 1" },
		{ "\"Undocking from Home\"", "\"Undocking from Home", "FIX.md:21: step 2 leaves a quote open" },
		{ "```lua", "```sh", "FIX.md:7: the section has no ```lua block of console lines" },
		{ "#Space.GetBodies()\n```", "#Space.GetBodies()", "FIX.md:27: the Lua console block is not closed" },
	};
	for (const auto &c : cases)
		EXPECT_EQ(Readme::ParseGameSection(Replace(kFixture, c.from, c.to), "FIX.md").error, c.error) << c.from;
	EXPECT_EQ(Readme::ReadGameSection("/nonexistent/README.md").error, "/nonexistent/README.md: cannot be read");
}

TEST(ReadmeSteps, ShowsTheQuoteOrItsBeginningBeforeANameOrAReading)
{
	// "Time: 10x" differs from the quote at its 0, while "Time: 1x (asked 100x)" begins with the
	// quote and fails on the bracket after it.
	const struct {
		std::string line, quote;
		bool shows;
	} cases[] = {
		{ "Gear: up", "Gear: up", true },
		{ "Gear: down", "Gear: up", false },
		{ "In flight near Quay Station", "In flight near", true },
		{ "Target: Quay Station, 12 km", "Target: Quay Station", true },
		{ "Time: 1x (asked 100x)", "Time: 1x", false },
		{ "Time: 10x", "Time: 1x", false },
		{ "Docked at Quay Station", "Docked at Quay Station", true },
		{ "", "", false },
	};
	for (const auto &c : cases)
		EXPECT_EQ(Readme::Shows(c.line, c.quote), c.shows) << c.line << " / " << c.quote;
}

// The checkout's README: a walk-through the pilot scenario can play and console lines to type.
TEST(ReadmeSteps, ReadsTheCheckoutsReadme)
{
	const Readme::GameSection s = Readme::ReadGameSection();
	ASSERT_EQ(s.error, "");
	// A lower bound, as for the rows below, so that the README can gain steps without a change
	// here.
	EXPECT_GE(s.steps.size(), 12u);
	EXPECT_FALSE(s.consoleLines.empty());
	EXPECT_GE(s.keyRows.size(), 9u);
	// Fails for a row whose first cell is never closed or holds only a bracketed remark, as both
	// are read without keys.
	for (const Readme::KeyRow &row : s.keyRows)
		EXPECT_FALSE(row.keys.empty()) << "README.md:" << row.line;
}
