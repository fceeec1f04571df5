#pragma once
// Numbers as the player reads them: money, dates, durations, distances and angles. The words and
// separators are the current core language's texts (Lang::MONTH_JAN, Lang::NUMBER_GROUP_SEP,
// Lang::UNIT_HOURS...), used unchanged, so they read right only after Lang::MakeCore.

#include <string>

// amount in hundredths. With cents: "$1,234,567.89"; without, rounded half away from zero to
// whole units: "$1,234,568". Negative amounts start with "-$". Digits are grouped by
// NUMBER_GROUP_NUM (0: never) from NUMBER_GROUP_MIN units upwards.
std::string FormatMoney(double amount, bool showCents);

// Game time in seconds since 3200-01-01 00:00:00 (fractions dropped): "hh:mm:ss D Mon YYYY".
std::string FormatDate(double gameTime);
// "D Mon YYYY".
std::string FormatDateOnly(double gameTime);

// Whole seconds (toward zero) as weeks, days, hours, minutes and seconds, each number followed
// directly by its unit text: 90 s gives 1m30s in English. Seconds are left out once the
// duration reaches hours.
std::string FormatDuration(double seconds);

// Whole metres below 1 km; then km, Mm (from 1 Mm), AU (from 1.49598e9 m, a hundredth of an AU)
// and light years (from a tenth of a light year), with precision decimals.
std::string FormatDistance(int precision, double distance);

// 12° 30' 15" from a decimal angle.
std::string FormatDegMinSec(float angle);
