// The Lua module "Format" in English: money by whole cents, distances, the texts of the core
// tokens NUMBER_G and NUMBER_TONNES, dates and durations.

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
					   { "return Format.Money(0/0)", "error: Format.Money: the number is not finite" },
					   { "return Format.Date(1/0)", "error: Format.Date: the number is not finite" },
					   { "return Format.Duration(-1/0)", "error: Format.Duration: the number is not finite" },
					   { "return Format.AccelG(0/0)", "error: Format.AccelG: the number is not finite" },
					   { "return Format.AccelG(-1/0)", "error: Format.AccelG: the number is not finite" },
					   { "return Format.MassTonnes(1/0)", "error: Format.MassTonnes: the number is not finite" },
					   { "return Format.MassTonnes(0/0)", "error: Format.MassTonnes: the number is not finite" },
				   });
}
