/*
 * Checks the texts made for money, durations, distances, dates and angles. Separators, unit words
 * and month names come from the core language, which is state of the whole process, so UseCore
 * builds a resource in memory and installs it through Lang::MakeCore before anything is formatted.
 * The fixture does this ahead of each of its tests, and the test of other languages does it for
 * each case.
 */
#include "lang/TextFormat.h"

#include "lang/Lang.h"

#include <gtest/gtest.h>
#include <map>

namespace {

	// Makes a core language whose number and unit words are English-like, with some overridden.
	void UseCore(const std::map<std::string, std::string> &overrides = {})
	{
		// Filled in three layers where the later one wins: each token's own name, the English
		// words, then the overrides. The first layer leaves no token missing, and a word not set
		// below shows up in a result as its token name.
		LanguageResource res("core", "test");
		res.loaded = true;
		for (const auto &[token, buffer] : Lang::GetCoreTable())
			res.strings[token] = token;
		const std::map<std::string, std::string> english = {
			{ "NUMBER_DECIMAL_POINT", "." }, { "NUMBER_GROUP_MIN", "10000" }, { "NUMBER_GROUP_NUM", "3" },
			{ "NUMBER_GROUP_SEP", "," }, { "UNIT_WEEKS", "w" }, { "UNIT_DAYS", "d" }, { "UNIT_HOURS", "h" },
			{ "UNIT_MINUTES", "m" }, { "UNIT_SECONDS", "s" }, { "UNIT_AU", "AU" }, { "UNIT_LY", "ly" },
			{ "MONTH_JAN", "Jan" }, { "MONTH_FEB", "Feb" }, { "MONTH_DEC", "Dec" }
		};
		for (const auto &[token, text] : english)
			res.strings[token] = text;
		for (const auto &[token, text] : overrides)
			res.strings[token] = text;
		Lang::MakeCore(res);
	}

	class TextFormat : public ::testing::Test {
	protected:
		// Also undoes what an earlier test overrode, such as the long January in Dates.
		void SetUp() override { UseCore(); }
	};

} // namespace

TEST_F(TextFormat, Money)
{
	struct Case {
		// 123456789 stands for 1234567.89, which rounds to 1234568 when cents are off.
		double hundredths;
		bool cents;
		const char *text;
	};
	const Case cases[] = {
		{ 123456789, true, "$1,234,567.89" },
		{ 123456789, false, "$1,234,568" },
		{ 999999, true, "$9999.99" }, // below the grouping minimum of 10000
		{ 1000000, true, "$10,000.00" },
		{ 100000000000, false, "$1,000,000,000" },
		{ -123456789, true, "-$1,234,567.89" },
		{ -50, false, "-$1" }, // halves round away from zero
		{ 50, false, "$1" },
		{ -49, false, "$0" }, // a rounded -0 is not negative
		{ 0, true, "$0.00" },
		{ 5, true, "$0.05" },
	};
	for (const Case &c : cases)
		EXPECT_EQ(FormatMoney(c.hundredths, c.cents), c.text) << c.hundredths << (c.cents ? " with cents" : "");
}

TEST(TextFormatLanguage, MoneyFollowsTheLanguage)
{
	struct Case {
		std::map<std::string, std::string> tokens;
		const char *text; // of 123456789 hundredths with cents
	};
	// A group size of 0 turns grouping off, and a plain space comes out as a no-break space, the
	// bytes C2 A0. Its literal is split because a hex escape takes in every hex digit after it, so
	// "\xA0" must not be followed directly by "234".
	const Case cases[] = {
		{ { { "NUMBER_GROUP_NUM", "0" } }, "$1234567.89" },
		{ { { "NUMBER_GROUP_NUM", "4" } }, "$123,4567.89" },
		{ { { "NUMBER_GROUP_MIN", "2000000" } }, "$1234567.89" },
		{ { { "NUMBER_GROUP_SEP", " " }, { "NUMBER_DECIMAL_POINT", "," } }, "$1\xC2\xA0"
																			"234\xC2\xA0"
																			"567,89" },
		{ { { "NUMBER_GROUP_SEP", "'" } }, "$1'234'567.89" },
	};
	for (const Case &c : cases) {
		UseCore(c.tokens);
		EXPECT_EQ(FormatMoney(123456789, true), c.text);
	}
}

TEST_F(TextFormat, Durations)
{
	struct Case {
		double seconds;
		const char *text;
	};
	// Fractions are dropped, parts that are zero are left out, and in a negative duration each
	// part carries the sign. The last case is held at 2147483647 seconds: 3550 weeks, 5 days, 3
	// hours, 14 minutes and 7 seconds that are not shown.
	const Case cases[] = {
		{ 0, "0s" },
		{ 59.9, "59s" },
		{ 60, "1m" },
		{ 90, "1m30s" },
		{ 3600, "1h" },
		{ 3660, "1h1m" },
		{ 3661, "1h1m" }, // seconds go once there are hours
		{ 86400, "1d" },
		{ 90061, "1d1h1m" },
		{ 604800, "1w" },
		{ 694861, "1w1d1h1m" },
		{ -90, "-1m-30s" },
		{ 1e12, "3550w5d3h14m" }, // beyond 32 bits: the largest count that fits
	};
	for (const Case &c : cases)
		EXPECT_EQ(FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST_F(TextFormat, Distances)
{
	struct Case {
		int precision;
		double metres;
		const char *text;
	};
	// The unit is chosen before rounding, so 999.6 stays in metres as "1000 m" and 999999 becomes
	// "1000.0 km". A precision of -3 acts as no decimals: 1.6 km gives "2 km".
	const Case cases[] = {
		{ 2, 0, "0 m" },
		{ 2, 999.6, "1000 m" }, // metres never carry decimals
		{ 2, 1500, "1.50 km" },
		{ 1, 999999, "1000.0 km" },
		{ 2, 1e6, "1.00 Mm" },
		{ 2, 1.49598e9, "0.01 AU" },
		{ 3, 1.49598e11, "1.000 AU" },
		{ 1, 946069948281651.2, "0.1 ly" },
		{ 2, 9460699482816512.0, "1.00 ly" },
		{ -3, 1600, "2 km" },
	};
	for (const Case &c : cases)
		EXPECT_EQ(FormatDistance(c.precision, c.metres), c.text) << c.metres;
}

TEST_F(TextFormat, Dates)
{
	EXPECT_EQ(FormatDate(0), "00:00:00 1 Jan 3200");
	EXPECT_EQ(FormatDateOnly(0), "1 Jan 3200");
	// 31 days pass January, and 3723.9 seconds are 1 hour, 2 minutes and 3.9 seconds with the
	// fraction dropped.
	EXPECT_EQ(FormatDate(31 * 86400 + 3723.9), "01:02:03 1 Feb 3200");
	EXPECT_EQ(FormatDate(-1), "23:59:59 31 Dec 3199");

	// Long month names are kept whole.
	UseCore({ { "MONTH_JAN", "January-of-the-long-calendar-name" } });
	EXPECT_EQ(FormatDate(0), "00:00:00 1 January-of-the-long-calendar-name 3200");
	EXPECT_EQ(FormatDateOnly(0), "1 January-of-the-long-calendar-name 3200");
}

TEST_F(TextFormat, DegreesMinutesSeconds)
{
	EXPECT_EQ(FormatDegMinSec(12.5f), "12° 30' 0\"");
	EXPECT_EQ(FormatDegMinSec(-12.25f), "-12° 15' 0\"");
	EXPECT_EQ(FormatDegMinSec(0.0f), "0° 0' 0\"");
	// Seconds are truncated, so 1.5 gives 1; the extra half keeps float rounding from tipping the
	// result down to 0.
	EXPECT_EQ(FormatDegMinSec(1.0f + 1.0f / 60 + 1.5f / 3600), "1° 1' 1\"");
}
