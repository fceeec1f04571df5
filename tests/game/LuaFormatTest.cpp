// The Lua module "Format" in English: money by whole cents, distances, the texts of the core
// tokens NUMBER_G and NUMBER_TONNES, dates and durations; and numbers a formatter cannot write as
// figures, which never make it fail.

#include "GameLuaFixture.h"

#include <gtest/gtest.h>

TEST_F(GameLua, FormatTexts)
{
	ExpectCases(l, {
					   { "return Format.Money(12.345)", "$12.34" },
					   { "return Format.Money(-1.005)", "-$1.00" },
					   { "return Format.Money(12.99, false)", "$13" },
					   { "return Format.Money(1234567.5, true)", "$1,234,567.50" },
					   { "return Format.Money(1.5, nil), Format.Money(1.5, 0), Format.Money(1.5, 'no')", "$1.50 $1.50 $1.50" },
					   { "return Format.Distance(999)", "999 m" },
					   { "return Format.Distance(1000)", "1.00 km" },
					   { "return Format.AccelG(9.816)", "9.82 g" },
					   { "return Format.MassTonnes(12.4)", "12 t" },
					   { "return Format.Date(0)", "00:00:00 1 Jan 3200" },
					   { "return Format.DateOnly(86400 * 31)", "1 Feb 3200" },
					   { "return Format.Duration(90)", "1m30s" },
					   { "return Format.Date('soon')", "error: bad argument #1 to '?' (number expected, got string)" },
					   { "return Format.Money()", "error: bad argument #1 to '?' (number expected, got no value)" },
				   });
}

// Every function gives the word "Unknown" for a number that is not finite, whatever its sign, and
// a text of figures (never an error) for a huge finite one: a ship a script flings away has an
// infinite distance a frame later, and the HUD and the menus draw it every frame.
TEST_F(GameLua, FormatNumbersThatAreNotFinite)
{
	const char *const functions[] = { "Date", "DateOnly", "Distance", "Money", "AccelG", "MassTonnes", "Duration" };
	for (const char *f : functions) {
		const std::string call = std::string("return Format.") + f;
		ExpectCases(l, {
						   { call + "(0/0)", "Unknown" },
						   { call + "(1/0)", "Unknown" },
						   { call + "(-1/0)", "Unknown" },
						   { call + "(-(0/0))", "Unknown" },
					   });
	}
	// 1e300 in each: dates and durations held at their limits, the others in full figures.
	ExpectCases(l, {
					   { "return Format.Date(1e300) == Format.Date(9e12), Format.Date(-1e300) == Format.Date(-9e12)", "true true" },
					   { "return Format.Date(1e300)", "16:00:00 24 Aug 288398" },
					   { "return Format.DateOnly(-1e300)", "9 May -281999" },
					   { "return Format.Duration(1e300), Format.Duration(-1e300)", "3550w5d3h14m -3550w-5d-3h-14m" },
					   { "return Format.Distance(1e300):match('^1057%d+%.%d%d ly$') ~= nil, #Format.Distance(1e300)", "true 291" },
					   { "return Format.Distance(-1e300):match('^%-1%d+ m$') ~= nil, #Format.Distance(-1e300)", "true 304" },
					   { "return Format.Money(1e300):match('^%$1,000,[%d,]+%.%d%d$') ~= nil, #Format.Money(1e300)", "true 405" },
					   { "return Format.Money(-1e300, false):match('^%-%$1,000,[%d,]+%d$') ~= nil", "true" },
					   { "return Format.Money(1e307)", "Unknown" },
					   { "return Format.AccelG(1e300):match('^1%d+%.%d%d g$') ~= nil, #Format.AccelG(1e300)", "true 306" },
					   { "return Format.MassTonnes(-1e300):match('^%-1%d+ t$') ~= nil, #Format.MassTonnes(-1e300)", "true 304" },
				   });
}
