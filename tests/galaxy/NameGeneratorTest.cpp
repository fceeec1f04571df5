/*
 * Pins how many random draws a name takes and what it looks like, since whatever draws next from
 * the same generator depends on that count. Both tests replay the draws with a second Random of
 * the same seed and predict the result from them.
 */
#include "galaxy/NameGenerator.h"

#include "core/Random.h"

#include <cctype>
#include <gtest/gtest.h>

// Advances a copy of the generator until its next output matches; the number of draws taken.
namespace {
	int DrawsTaken(uint32_t seed, Random &after)
	{
		Random probe(seed);
		Random next = after;
		const uint32_t target = next.Int32();
		for (int n = 0; n < 16; ++n) {
			Random copy = probe;
			if (copy.Int32() == target)
				return n;
			probe.Int32();
		}
		// No expected count is negative, so a name that takes more than 15 draws fails the
		// comparison.
		return -1;
	}
} // namespace

TEST(NameGenerator, DrawCountsFollowThePattern)
{
	int seenPatterns[4] = { 0, 0, 0, 0 };
	for (uint32_t seed = 1; seed <= 400; ++seed) {
		Random rng(seed);
		const std::string name = NameGenerator::GetName(rng);
		const int draws = DrawsTaken(seed, rng);

		Random peek(seed);
		const uint32_t pattern = peek.Int32() & 3;
		++seenPatterns[pattern];
		const uint32_t second = peek.Int32();
		int expected;
		// Patterns 0 and 1 take the pattern draw, a length draw and 2 or 3 more, so 4 or 5.
		// Pattern 3 takes 4 to 6, decided by the third draw.
		if (pattern <= 1)
			expected = 2 + int((second & 1) | 2);
		else if (pattern == 2)
			expected = 4;
		else
			expected = 4 + int(peek.Int32() % 3);
		EXPECT_EQ(draws, expected) << "seed " << seed << " pattern " << pattern;

		ASSERT_GE(name.size(), 2u);
		EXPECT_TRUE(std::isupper(static_cast<unsigned char>(name[0]))) << name;
		for (size_t i = 1; i < name.size(); ++i)
			EXPECT_TRUE(std::islower(static_cast<unsigned char>(name[i]))) << name;

		Random same(seed);
		EXPECT_EQ(NameGenerator::GetName(same), name);
	}
	// An even spread would give about 100 names for each pattern, so 50 leaves room for chance.
	for (int count : seenPatterns)
		EXPECT_GT(count, 50);
}

TEST(NameGenerator, KnownNames)
{
	// Pattern 2 with its three tables: a start, a middle and an end syllable.
	const std::string starts[] = { "Img", "Dol", "Lor", "Ush", "Mor", "Tal", "Car", "Ulf", "As", "Tor", "Ob", "F", "Gl",
		"S", "Th", "Gan", "Mal", "Im", "Var", "Hag", "Zar", "Anv", "Ber", "Kah", "Ash", "Du" };
	for (uint32_t seed = 1; seed < 200; ++seed) {
		Random peek(seed);
		if ((peek.Int32() & 3) != 2)
			continue;
		const uint32_t s = peek.Int32() % 26;
		Random rng(seed);
		// Searching backwards from position 0 can match just at the start, which makes this a
		// prefix test.
		EXPECT_EQ(NameGenerator::GetName(rng).rfind(starts[s], 0), 0u) << seed;
	}
}
