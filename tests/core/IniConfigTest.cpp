#include "core/IniConfig.h"
#include "core/Log.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using TestSupport::LogCapture;

TEST(IniConfig, ParsesSectionsCommentsAndWarnsOnInvalidLines)
{
	IniConfig cfg;
	LogCapture log;
	// Byte-order mark, CR LF, bare CR and bare LF line ends, blanks around "=" and the line.
	cfg.ReadFromText("\xEF\xBB\xBF"
					 "a=1\r\n"
					 "[S]\r"
					 "  b = two words  \n"
					 "#c=3\r\n"
					 "\tbad line \r\n"
					 "d=x # not a comment\n"
					 "[]\n"
					 "e=empty section again");
	EXPECT_EQ(cfg.String("", "a"), "1");
	EXPECT_EQ(cfg.String("S", "b"), "two words");
	EXPECT_EQ(cfg.String("S", "d"), "x # not a comment");
	EXPECT_EQ(cfg.String("", "e"), "empty section again");
	EXPECT_EQ(cfg.String("S", "#c", "none"), "none");
	EXPECT_EQ(cfg.String("", "#c", "none"), "none");
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0], "WARNING: ignoring invalid line in config file:\n   'bad line'");
	EXPECT_EQ(log.severities[0], Log::Severity::Info);
	EXPECT_EQ(cfg.GetSections().size(), 2u);
	EXPECT_FALSE(cfg.IsDirty());
}

// The warning shows the bytes of the line itself; read as a C string it would run on to the next
// NUL, which a file buffer need not have.
TEST(IniConfig, InvalidLineWarningShowsExactlyTheLine)
{
	IniConfig cfg;
	LogCapture log;
	const char text[] = { 'a', '\0', 'b', '\n', 'c', 'd', 'e', 'f' };
	cfg.ReadFromText(std::string_view(text, 6)); // "cd" is the last line; "ef" lies beyond the data
	ASSERT_EQ(log.lines.size(), 2u);
	using namespace std::string_literals;
	EXPECT_EQ(log.lines[0], "WARNING: ignoring invalid line in config file:\n   'a\0b'"s);
	EXPECT_EQ(log.lines[1], "WARNING: ignoring invalid line in config file:\n   'cd'");
}

TEST(IniConfig, SplitsAtFirstEqualsAndKeepsEmptyParts)
{
	IniConfig cfg;
	cfg.ReadFromText("a=b=c\n=x\nempty=\n[Lonely]\n");
	EXPECT_EQ(cfg.String("", "a"), "b=c");
	EXPECT_EQ(cfg.String("", ""), "x");
	EXPECT_EQ(cfg.String("", "empty", "default"), "");
	// A header with no key after it makes no section.
	EXPECT_EQ(cfg.GetSections().count("Lonely"), 0u);
	EXPECT_EQ(cfg.ToText(), "=x\na=b=c\n");
}

TEST(IniConfig, ShortDataThatLooksLikeAPartialBomIsText)
{
	IniConfig cfg;
	cfg.ReadFromText("\xEF\xBB"); // too short to be a mark: one invalid line
	EXPECT_TRUE(cfg.GetSections().empty());
	cfg.ReadFromText("\xEF\xBB\xBFk=v");
	EXPECT_EQ(cfg.String("", "k"), "v");
}

TEST(IniConfig, TypedGettersAcceptOnlyWholeNumbers)
{
	IniConfig cfg;
	cfg.ReadFromText("i1 =  42  \ni2=42x\ni3=1.5\ni4=\ni5=-7\ni6=+8\ni7=99999999999\n"
					 "f1=0.25\nf2=1e-3\nf3=0.5.1\nf4= -2 \n");
	struct IntCase {
		const char *key;
		int expected;
	};
	for (const IntCase &c : { IntCase { "i1", 42 }, { "i2", -1 }, { "i3", -1 }, { "i4", -1 }, { "i5", -7 },
			 { "i6", 8 }, { "i7", -1 }, { "missing", -1 } })
		EXPECT_EQ(cfg.Int("", c.key, -1), c.expected) << c.key;
	EXPECT_EQ(cfg.Int("NoSection", "i1", 3), 3);
	EXPECT_FLOAT_EQ(cfg.Float("", "f1", 9.f), 0.25f);
	EXPECT_FLOAT_EQ(cfg.Float("", "f2", 9.f), 0.001f);
	EXPECT_FLOAT_EQ(cfg.Float("", "f3", 9.f), 9.f);
	EXPECT_FLOAT_EQ(cfg.Float("", "f4", 9.f), -2.f);
	EXPECT_FLOAT_EQ(cfg.Float("", "i1", 9.f), 42.f);
}

TEST(IniConfig, SettersMarkDirtyOnlyOnChangeAndUseStreamText)
{
	IniConfig cfg;
	cfg.ReadFromText("k=5\n");
	cfg.SetString("", "k", "5");
	EXPECT_FALSE(cfg.IsDirty());
	cfg.SetInt("", "k", 5);
	EXPECT_FALSE(cfg.IsDirty());
	cfg.SetInt("", "k", -12);
	EXPECT_TRUE(cfg.IsDirty());
	EXPECT_EQ(cfg.String("", "k"), "-12");

	cfg.SetFloat("S", "a", 0.8f);
	cfg.SetFloat("S", "b", 1e-7f);
	cfg.SetFloat("S", "c", 1234567.f);
	EXPECT_EQ(cfg.String("S", "a"), "0.8");
	EXPECT_EQ(cfg.String("S", "b"), "1e-07");
	EXPECT_EQ(cfg.String("S", "c"), "1.23457e+06");
}

TEST(IniConfig, TextSkipsEmptyValuesAndSortsSectionsAndKeys)
{
	IniConfig cfg;
	cfg.SetString("Zed", "z", "1");
	cfg.SetString("Alpha", "b", "2");
	cfg.SetString("Alpha", "a", "3");
	cfg.SetString("Alpha", "gone", "");
	EXPECT_EQ(cfg.ToText(), "\n[Alpha]\na=3\nb=2\n\n[Zed]\nz=1\n");

	IniConfig back;
	back.ReadFromText(cfg.ToText());
	EXPECT_EQ(back.GetSections(), (IniConfig::SectionMap { { "Alpha", { { "a", "3" }, { "b", "2" } } }, { "Zed", { { "z", "1" } } } }));
	EXPECT_EQ(back.String("Alpha", "gone", "def"), "def");
}

TEST(IniConfig, LineBreaksInsideValuesCannotForgeEntries)
{
	IniConfig cfg;
	LogCapture log;
	cfg.SetString("", "name", "x\n[ModLoader]\nevil=1");
	cfg.SetString("", "ok", "1");
	cfg.SetString("Bad\rName", "k", "v");
	EXPECT_EQ(cfg.ToText(), "ok=1\n");
	EXPECT_EQ(log.lines.size(), 2u);
}

TEST(IniConfig, KeysAndSectionsThatWouldNotReadBackAreRefused)
{
	// Each would read back as another key, a comment or a section header; the value stays the
	// same harmless one so that only the name decides.
	const std::pair<std::string, std::string> refused[] = {
		{ "", " mod" }, // leading blank
		{ "", "mod\t" }, // trailing blank
		{ "", "#mod" }, // comment
		{ "", "a=b" }, // "=" splits it
		{ "", "[Other" }, // with the value ending "]" the line is a header
		{ "Sec]tion", "k" }, // "]" in a section name
	};
	for (const auto &[section, key] : refused) {
		SCOPED_TRACE("[" + section + "] '" + key + "'");
		IniConfig cfg;
		EXPECT_TRUE(cfg.SetString("", "ok", "1"));
		LogCapture log;
		EXPECT_FALSE(cfg.SetString(section, key, "x] \t")); // the reader trims the blanks first
		const std::string text = cfg.ToText();
		EXPECT_EQ(text, "ok=1\n");
		ASSERT_EQ(log.lines.size(), 1u);
		EXPECT_NE(log.lines[0].find(section.empty() ? key : section), std::string::npos) << log.lines[0];
		EXPECT_EQ(log.severities[0], Log::Severity::Warning);
	}

	// Names that merely look odd still read back and are kept.
	IniConfig cfg;
	cfg.SetString("", "a#b", "1");
	cfg.SetString("", "a[b]", "2");
	cfg.SetString("", "[not a header", "as the value does not end the line with ]: x");
	cfg.SetString("", "", "empty key");
	cfg.SetString(" spaced [section ", "in ner", "3");
	LogCapture log;
	IniConfig back;
	back.ReadFromText(cfg.ToText());
	EXPECT_EQ(back.GetSections(), cfg.GetSections());
	EXPECT_TRUE(log.lines.empty());

	// A key beginning with the bytes of a byte-order mark, first in the text: the reader skips
	// such a mark at the very start, so the key must not stand there.
	IniConfig bom;
	bom.SetString("", "\xEF\xBB\xBFmod", "disabled");
	IniConfig bomBack;
	bomBack.ReadFromText(bom.ToText());
	EXPECT_EQ(bomBack.GetSections(), bom.GetSections());
}

// A hostile or damaged file can hold one line of megabytes, or a great many bad lines: the log
// gets the start of each of a few, cut where no character is split, and a count of the rest.
TEST(IniConfig, InvalidLinesAreLoggedAsShortExcerpts)
{
	IniConfig cfg;
	LogCapture log;
	// 79 ASCII bytes, then a three-byte character across the 80-byte mark.
	const std::string longLine = std::string(79, 'x') + "\xE2\x82\xAC" + std::string(1 << 20, 'y');
	cfg.ReadFromText(longLine + "\nkept=1\n");
	ASSERT_EQ(log.lines.size(), 1u);
	EXPECT_EQ(log.lines[0], "WARNING: ignoring invalid line in config file:\n   '" + std::string(79, 'x') + "...' (" + std::to_string(longLine.size()) + " bytes)");
	EXPECT_EQ(cfg.String("", "kept"), "1");

	log.lines.clear();
	std::string many;
	for (int i = 0; i < 1000; ++i)
		many += "bad" + std::to_string(i) + "\n";
	cfg.ReadFromText(many);
	ASSERT_EQ(log.lines.size(), 11u);
	EXPECT_EQ(log.lines[0], "WARNING: ignoring invalid line in config file:\n   'bad0'");
	EXPECT_EQ(log.lines[9], "WARNING: ignoring invalid line in config file:\n   'bad9'");
	EXPECT_EQ(log.lines[10], "WARNING: ignoring 990 more invalid lines in config file");
}

TEST(IniConfig, ClampedIntHoldsASettingToItsRangeWithOneWarningNamingTheKey)
{
	IniConfig cfg;
	cfg.ReadFromText("inside=7\nlow=-1\nhigh=100000\nhuge=999999999999999999999999999999\nword=many\n"
					 "[Video]\nsamples=1000\n");
	const struct {
		const char *section, *key;
		int expected;
		const char *warning; // empty: none
	} cases[] = {
		{ "", "inside", 7, "" },
		{ "", "missing", 3, "" },
		{ "", "word", 3, "" }, // not a number: the default, as Int gives it
		{ "", "low", 0, "Setting low = -1 is out of range (0 to 16); using 0" },
		{ "", "high", 16, "Setting high = 100000 is out of range (0 to 16); using 16" },
		{ "", "huge", 16, "Setting huge = 999999999999999999999999... is out of range (0 to 16); using 16" },
		{ "Video", "samples", 16, "Setting Video/samples = 1000 is out of range (0 to 16); using 16" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.key);
		LogCapture log;
		EXPECT_EQ(cfg.ClampedInt(c.section, c.key, 3, 0, 16), c.expected);
		if (*c.warning) {
			ASSERT_EQ(log.lines.size(), 1u);
			EXPECT_EQ(log.lines[0], c.warning);
			EXPECT_EQ(log.severities[0], Log::Severity::Warning);
		} else {
			EXPECT_TRUE(log.lines.empty());
		}
	}
	EXPECT_EQ(cfg.String("", "high"), "100000"); // the stored text stays as the user wrote it
}
