/*
 * Checks the formatter that replaces percent references with arguments, and FormatSpec, which
 * splits a format into a type and its parts. A reference picks an argument by index or name and
 * may add a format in braces; otherwise the argument's default format applies, if it has one. A
 * faulty reference leaves an error marker in the text and does not throw, so good and bad patterns
 * alike are tested as pairs of pattern and expected output, run through Format with one shared
 * argument list.
 */
#include "core/FormatString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

	struct Case {
		const char *pattern;
		std::string expected;
	};

	// Arguments every pattern below can refer to: %0 to %5 by position, or by name.
	const FormatArgT<int> kFive("five", 5);
	const FormatArgT<int> kSeven("seven", 7);
	const FormatArgT<double> kValue("value", 3.14159);
	const FormatArgT<unsigned int> kHex("hex", 255);
	const FormatArgT<const char *> kName("name", "Kay");
	// With a null name this argument is reached by its index, %5.
	const FormatArgT<std::string> kText(nullptr, std::string("unnamed"));
	const FormatArg *const kArgs[] = { &kFive, &kSeven, &kValue, &kHex, &kName, &kText };

	std::string Format(const char *pattern)
	{
		return FormatString(pattern, int(std::size(kArgs)), kArgs);
	}

} // namespace

TEST(FormatString, References)
{
	const Case cases[] = {
		{ "100%%", "100%" },
		{ "%0 and %1", "5 and 7" },
		{ "%five+%seven=12", "5+7=12" },
		{ "%{five}x", "5x" },
		{ "<%name>", "<Kay>" },
		{ "%5", "unnamed" },
		{ "%00", "5" }, // leading zeros still read as a decimal index
		{ "%1%0", "75" },
		{ "no references", "no references" },
		{ "%value", "3.14159" },
		{ "%value{}", "3.14159" },
		{ "%value{f:.2}", "3.14" },
		{ "%value{.2}", "3.14" }, // no type: fixed notation
		{ "%value{:}", "3.141590" },
		{ "%value{e}", "3.141590e+00" },
		{ "%value{E:.1}", "3.1E+00" },
		{ "%value{g:.3}", "3.14" },
		{ "%value{f:08.3}", "0003.142" },
		{ "%value{f:+.1}", "+3.1" },
		{ "%0{d:+}", "+5" },
		{ "%0{i:3}", "  5" },
		{ "[%0{d:-5}]", "[5    ]" },
		{ "[%0{d:--5}]", "[5]" }, // a repeated flag ends the parse: no width
		{ "[%0{d:-*5}]", "[5]" },
		{ "%0{d:\\+}", "+5" },
		{ "%hex{x:#}", "0xff" },
		{ "%hex{X}", "FF" },
		{ "%hex{o}", "377" },
		{ "%hex{u:05}", "00255" },
		{ "%hex{x:5|ignored|parts}", "   ff" },
	};
	for (const Case &c : cases)
		EXPECT_EQ(Format(c.pattern), c.expected) << c.pattern;

	// The leading 0x0 is literal text and only %0{x} is the reference. 1282 is 502 in hexadecimal,
	// hence 0x0502.
	const FormatArgT<unsigned int> code("code", 1282);
	const FormatArg *one[] = { &code };
	EXPECT_EQ(FormatString("Unknown error 0x0%0{x}", 1, one), "Unknown error 0x0502");
}

TEST(FormatString, ErrorMarkersReplaceTheFaultAndGoOn)
{
	// The kind of fault decides where output resumes. An unknown name takes only the reference, so
	// a following {d} stays as text, while a bad format takes its braces along. An unclosed brace
	// uses up the rest of the pattern, and an escaped closing brace does not count as closing.
	const Case cases[] = {
		{ "%9 left", "%(err: unknown arg '9') left" },
		{ "%6", "%(err: unknown arg '6')" },
		{ "%99999999999999999999", "%(err: unknown arg '99999999999999999999')" },
		{ "%nosuch{d} more", "%(err: unknown arg 'nosuch'){d} more" },
		{ "%{nosuch}", "%(err: unknown arg 'nosuch')" },
		{ "a%{} b", "a%(err: blank reference) b" },
		{ "a%{five b", "a%(err: unfinished reference)" },
		{ "end%", "end%(err: unfinished reference)" },
		{ "%-x", "%(err: unfinished reference)-x" },
		{ "%0{", "%(err: unfinished format)" },
		{ "%0{d\\}", "%(err: unfinished format)" },
		{ "%0{d:.2}", "%(err: bad format)" },
		{ "%0{d: }", "%(err: bad format)" },
		{ "%0{x}", "%(err: bad format)" },
		{ "%0{dd}", "%(err: bad format)" },
		{ "%hex{d}", "%(err: bad format)" },
		{ "%hex{x:.1}", "%(err: bad format)" },
		{ "%value{d}", "%(err: bad format)" },
		{ "%value{f: }", "%(err: bad format)" },
		{ "%name{d}", "%(err: bad format)" },
		{ "%5{s}", "%(err: bad format)" },
		{ "%0{99999}", "%(err: bad format)" }, // a width that would allocate without bound
		{ "%0{d} %{} %9 ok", "5 %(err: blank reference) %(err: unknown arg '9') ok" },
	};
	for (const Case &c : cases)
		EXPECT_EQ(Format(c.pattern), c.expected) << c.pattern;
}

TEST(FormatString, DefaultFormatAppliesWhenTheReferenceGivesNone)
{
	const FormatArgT<double> money("money", 2.5, "f:.2");
	const FormatArgT<unsigned long> id("id", 48879ul, "X");
	const FormatArg *args[] = { &money, &id };
	// Empty braces count as no format and keep the default, while {e:.0} replaces it entirely.
	EXPECT_EQ(FormatString("%money %money{} %money{e:.0} %id", 2, args), "2.50 2.50 2e+00 BEEF");
	// Names match the first argument that has them.
	const FormatArgT<int> a("same", 1), b("same", 2);
	const FormatArg *dup[] = { &a, &b };
	EXPECT_EQ(FormatString("%same", 2, dup), "1");
	// With a count of zero the list may be null, and every index is unknown.
	EXPECT_EQ(FormatString("%0", 0, nullptr), "%(err: unknown arg '0')");
}

TEST(FormatSpec, TypeAndParts)
{
	const FormatSpec empty("");
	EXPECT_TRUE(empty.IsEmpty());
	EXPECT_EQ(empty.NumParts(), 0);
	// A spec without a type accepts whichever type is asked for.
	EXPECT_TRUE(empty.TypeIs("anything"));

	// The colon ends the type and bars separate the parts. An escaped bar belongs to its part, and
	// a fourth part is dropped.
	const FormatSpec typed("plural:one|few\\|still few|many|ignored");
	EXPECT_FALSE(typed.IsEmpty());
	EXPECT_TRUE(typed.TypeIs("plural"));
	EXPECT_FALSE(typed.TypeIs("plura"));
	EXPECT_EQ(typed.NumParts(), 3);
	EXPECT_EQ(typed.GetPart(0), "one");
	EXPECT_EQ(typed.GetPart(1), "few|still few");
	EXPECT_EQ(typed.GetPart(2), "many");
	const char *b, *e;
	typed.GetPartRange(1, b, e);
	// The range points at the raw text, so the backslash that GetPart removes is still there.
	EXPECT_EQ(std::string(b, e), "few\\|still few");

	const FormatSpec bare("x");
	EXPECT_EQ(bare.NumParts(), 0);
	EXPECT_EQ(bare.GetPart(0), "");
	// Asking for a part beyond the count gives an empty string.
	EXPECT_EQ(bare.GetPart(2), "");

	// Without a colon the first bar ends the type, which leaves part 0 empty and makes the text
	// after the bar part 1.
	const FormatSpec two("a|b\\");
	EXPECT_TRUE(two.TypeIs("a"));
	EXPECT_EQ(two.NumParts(), 2);
	EXPECT_EQ(two.GetPart(0), "");
	EXPECT_EQ(two.GetPart(1), "b\\"); // a backslash at the very end stays
}
