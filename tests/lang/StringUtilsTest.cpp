/*
 * Checks case-insensitive search, joining, splitting and the conversions between integers and text
 * against fixed inputs. The tests share no state and need no set order.
 */
#include "lang/StringSplitter.h"
#include "lang/StringUtils.h"

#include <climits>
#include <gtest/gtest.h>

TEST(StringUtils, CaseInsensitiveFind)
{
	// Results are compared by address, as in text + 6 for "WORLD", so the search must get this
	// very pointer; equal literals need not share one.
	const char *text = "hello world";
	EXPECT_EQ(CaseInsensitiveFind(text, "WORLD"), text + 6);
	EXPECT_EQ(CaseInsensitiveFind(text, "Lo W"), text + 3);
	EXPECT_EQ(CaseInsensitiveFind(text, ""), text);
	const char *empty = "";
	EXPECT_EQ(CaseInsensitiveFind(empty, ""), empty);
	EXPECT_EQ(CaseInsensitiveFind(text, "worlds"), nullptr);
	EXPECT_EQ(CaseInsensitiveFind(text, "xyz"), nullptr);
	EXPECT_EQ(CaseInsensitiveFind("", "a"), nullptr);
}

TEST(StringUtils, StringJoin)
{
	EXPECT_EQ(StringJoin({}, ", "), "");
	EXPECT_EQ(StringJoin({ "a" }, ", "), "a");
	EXPECT_EQ(StringJoin({ "a", "", "c" }, ", "), "a, , c");
}

TEST(StringUtils, Splitter)
{
	struct Case {
		const char *text;
		const char *delimiters;
		std::vector<std::string_view> tokens;
	};
	// A run of delimiters separates once and a trailing one adds nothing, so "1,,2," gives two
	// tokens. A leading delimiter does yield one empty token, which is why ",,," gives a single
	// empty one while empty text gives none.
	const Case cases[] = {
		{ "1,,2,", ",", { "1", "2" } },
		{ ",a", ",", { "", "a" } },
		{ "", ",", {} },
		{ ",,,", ",", { "" } },
		{ "a b;c", " ;", { "a", "b", "c" } },
		{ "page.group..item", ".", { "page", "group", "item" } },
		{ "no delimiter", ",", { "no delimiter" } },
	};
	for (const Case &c : cases)
		EXPECT_EQ(StringSplitter(c.delimiters).Split(c.text), c.tokens) << c.text;
}

TEST(StringUtils, IntegerConversions)
{
	EXPECT_EQ(IntToStr(-42), "-42");
	EXPECT_EQ(Int64ToStr(INT64_MIN), "-9223372036854775808");
	EXPECT_EQ(UIntToStr(4294967295u), "4294967295");
	EXPECT_EQ(UInt64ToStr(UINT64_MAX), "18446744073709551615");

	struct Case {
		const char *text;
		int count;
		int value; // what the output holds afterwards; it starts at 7
	};
	const Case cases[] = {
		{ "42", 1, 42 },
		{ "  -17 apples", 1, -17 },
		{ "+5", 1, 5 },
		{ "x12", 0, 7 },
		{ "", 0, 7 },
		{ "2147483647", 1, INT_MAX },
		{ "2147483648", 0, 7 },
		{ "-2147483649", 0, 7 },
	};
	for (const Case &c : cases) {
		int out = 7;
		EXPECT_EQ(StrToInt(c.text, out), c.count) << c.text;
		EXPECT_EQ(out, c.value) << c.text;
		// This form returns 0 on failure, so only the count from the other form tells a failure
		// from a real zero.
		EXPECT_EQ(StrToInt(c.text), c.count ? c.value : 0) << c.text;
	}

	int64_t i64 = 0;
	EXPECT_EQ(StrToInt64("-9223372036854775808", i64), 1);
	EXPECT_EQ(i64, INT64_MIN);
	uint32_t u32 = 3;
	// A minus sign is refused, not wrapped to 4294967295, and 4294967296 is one past the largest
	// value. Both failures leave u32 at 3.
	EXPECT_EQ(StrToUInt("-1", u32), 0);
	EXPECT_EQ(StrToUInt("4294967296", u32), 0);
	EXPECT_EQ(u32, 3u);
	EXPECT_EQ(StrToUInt(" 4294967295", u32), 1);
	EXPECT_EQ(u32, 4294967295u);
	EXPECT_EQ(StrToUInt64("18446744073709551615"), UINT64_MAX);
	EXPECT_EQ(StrToUInt64("not a number"), 0u);
}
