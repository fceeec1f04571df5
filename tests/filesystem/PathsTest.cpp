/*
 * Checks the path helpers of FileSystem, mostly through tables of argument pairs with the expected
 * text. CheckCases runs each row through the function under test, and a null expectation means the
 * call must throw std::invalid_argument. One-argument functions are wrapped in a lambda that
 * ignores the second column. Exception messages and boolean results are checked directly, as the
 * tables cover neither.
 */
#include "filesystem/Paths.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace FileSystem;

namespace {

	struct Case {
		const char *a;
		const char *b;
		const char *expected; // nullptr: std::invalid_argument
	};

	// Runs fn(a, b) and checks the result or that it threw std::invalid_argument.
	template <typename Fn>
	void CheckCases(Fn fn, std::initializer_list<Case> cases)
	{
		for (const Case &c : cases) {
			SCOPED_TRACE(std::string("'") + c.a + "', '" + c.b + "'");
			// An empty string is a non-null pointer, so "" expects an empty result, not a throw.
			if (c.expected)
				EXPECT_EQ(fn(c.a, c.b), c.expected);
			else
				EXPECT_THROW(fn(c.a, c.b), std::invalid_argument);
		}
	}

} // namespace

TEST(Paths, JoinPath)
{
	// An absolute second path replaces the first. Otherwise a slash goes between two non-empty
	// parts even if one is there already, hence "x//y".
	CheckCases(JoinPath, {
							 { "", "b", "b" },
							 { "a", "", "a" },
							 { "a", "/b", "/b" },
							 { "a", "b", "a/b" },
							 { "x/", "y", "x//y" },
							 { "", "", "" },
						 });
}

TEST(Paths, NormalisePath)
{
	const auto normalise = [](const std::string &path, const std::string &) { return NormalisePath(path); };
	// Only whole components "." and ".." are special, so "..y" stays. In "a/b/../../.." two steps
	// up use up b and a, and the third has nothing left to remove.
	CheckCases(normalise, {
							  { "a/./b//c/../d", "", "a/b/d" },
							  { "/a/../b", "", "/b" },
							  { "", "", "" },
							  { "/a/b/", "", "/a/b" },
							  { "//a", "", "/a" },
							  { "a/b/../..", "", "" },
							  { ".../.x/..y", "", ".../.x/..y" },
							  { "a\\..\\b", "", "a\\..\\b" },
							  { "../a", "", nullptr },
							  { "/..", "", nullptr },
							  { "a/b/../../..", "", nullptr },
						  });
}

TEST(Paths, NormalisePathErrorNamesTheWholePath)
{
	try {
		NormalisePath("a/b/../../..");
		FAIL() << "no exception";
	} catch (const std::invalid_argument &e) {
		EXPECT_STREQ(e.what(), "a/b/../../..");
	}
}

// Every way a ".." (or an absolute path) could leave the base must throw; everything that stays
// inside must resolve to a path that begins with the base.
TEST(Paths, JoinPathBelowNeverLeavesTheBase)
{
	// Climbing out is refused even when the path comes back: "../r/x" would end inside "/r" but
	// throws.
	CheckCases(JoinPathBelow, {
								  { "/r", "a/../b", "/r/b" },
								  { "/r", "a/..", "/r/" },
								  { "/r", ".", "/r/" },
								  { "/r", "a/", "/r/a" },
								  { "/r/", "a//b/./c", "/r/a/b/c" },
								  { "/r", "a/b/../../c", "/r/c" },
								  { "/r", "..x/...", "/r/..x/..." },
								  { "/", "/etc", "/etc" },
								  { "/", "etc/../..", nullptr },
								  { "", "/abs/../x", "/abs/../x" },
								  { "/r", "", "/r" },
								  { "/r", "..", nullptr },
								  { "/r", "../x", nullptr },
								  { "/r", "../r/x", nullptr },
								  { "/r", "a/../..", nullptr },
								  { "/r", "a/../../r", nullptr },
								  { "/r", "./../x", nullptr },
								  { "/r", "a//..//..//x", nullptr },
								  { "/r", "a/b/../../../x", nullptr },
								  { "/r", "/etc", nullptr },
								  { "/r", "/r/a", nullptr },
								  { "/r", "//etc", nullptr },
								  { "r", "../x", nullptr },
								  { "/r/s", "../s/x", nullptr },
							  });
}

TEST(Paths, JoinPathBelowErrorNamesThePath)
{
	try {
		JoinPathBelow("/r", "a/../../x");
		FAIL() << "no exception";
	} catch (const std::invalid_argument &e) {
		// The message holds the path argument alone, without the base "/r".
		EXPECT_STREQ(e.what(), "a/../../x");
	}
}

TEST(Paths, GetRelativePath)
{
	// The prefix must end at a component boundary, so "database" is not below "data".
	CheckCases(GetRelativePath, {
									{ "data", "data/x/y", "x/y" },
									{ "data", "data", "" },
									{ "data", "database", "database" },
									{ "data", "dat", "dat" },
									{ "", "a/b", "a/b" },
									{ "data", "other/data/x", "other/data/x" },
								});
}

TEST(Paths, SanitiseFileName)
{
	const auto sanitise = [](const std::string &text, const std::string &) { return SanitiseFileName(text); };
	// A negative char widens to int before the hex is written, so 0xe9 gives "ffffffe9" where char
	// is signed.
	CheckCases(sanitise, {
							 { "My System: 2", "", "My_System_3a_2" },
							 { "", "", "x" },
							 { "..", "", "x.." },
							 { ".hidden", "", "x.hidden" },
							 { "a\tb", "", "a_09b" },
							 { "\xe9", "", "_ffffffe9" },
							 { "a/b\\c", "", "a_2fb_5cc" },
							 { "'\"?<>|&*", "", "_27_22_3f_3c_3e_7c_26_2a" },
							 { "Sol-3 (b)!", "", "Sol-3_(b)!" },
						 });
}

TEST(Paths, IsValidFileName)
{
	EXPECT_TRUE(IsValidFileName(""));
	EXPECT_TRUE(IsValidFileName("save 1.sav"));
	EXPECT_TRUE(IsValidFileName(".."));
	EXPECT_FALSE(IsValidFileName("a/b"));
	// The explicit length keeps the NUL; without it the string would stop at "a".
	EXPECT_FALSE(IsValidFileName(std::string("a\0b", 3)));
}
