/*
 * Checks a calendar type that counts signed microseconds from 2001-01-01, converting from parts to
 * timestamp and back. PartsOf joins the results of both part getters in one Parts value, so a
 * whole date and time compares in a single expectation. Game time counts seconds from 3200-01-01
 * instead, and the last test covers the text forms.
 */
#include "core/DateTime.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace {

	struct Parts {
		int year, month, day, hour, minute, second, microsecond;
		bool operator==(const Parts &) const = default;
	};

	Parts PartsOf(const DateTime &t)
	{
		Parts p {};
		t.GetDateParts(&p.year, &p.month, &p.day);
		t.GetTimeParts(&p.hour, &p.minute, &p.second, &p.microsecond);
		return p;
	}

	// GoogleTest finds this operator by argument-dependent lookup and prints readable dates when a
	// comparison fails.
	std::ostream &operator<<(std::ostream &os, const Parts &p)
	{
		return os << p.year << "-" << p.month << "-" << p.day << " " << p.hour << ":" << p.minute << ":" << p.second << "." << p.microsecond;
	}

} // namespace

TEST(DateTime, EpochAndNeighbours)
{
	EXPECT_EQ(DateTime(2001, 1, 1).GetTimestamp(), 0);
	EXPECT_EQ(DateTime(2000, 12, 31).GetTimestamp(), -86400000000LL);
	// 31 days of January and 28 of February make 59.
	EXPECT_EQ(DateTime(2001, 3, 1).GetTimestamp(), 59 * 86400000000LL);
	EXPECT_EQ(DateTime(1970, 1, 1).GetTimestamp(), -11323 * 86400000000LL);
	// 1:02:03 is 3600 + 120 + 3 = 3723 seconds, followed by the 4 microseconds.
	EXPECT_EQ(DateTime(2001, 1, 1, 1, 2, 3, 4).GetTimestamp(), 3723000004LL);
	EXPECT_EQ(DateTime(3200, 1, 1).GetTimestamp(), DateTime::GameEpochOffset);
}

TEST(DateTime, PartsRoundTripAcrossLeapRules)
{
	const Parts cases[] = {
		{ 2001, 1, 1, 0, 0, 0, 0 },
		{ 2004, 12, 31, 23, 59, 59, 999999 }, // last day of a 4-year period
		{ 2400, 12, 31, 12, 0, 0, 0 }, // last day of a 400-year period
		{ 2000, 2, 29, 0, 0, 0, 1 },
		{ 2100, 3, 1, 6, 30, 0, 0 }, // 2100 is no leap year
		{ 2100, 2, 28, 0, 0, 0, 0 },
		{ 1600, 2, 29, 0, 0, 0, 0 },
		{ 1601, 1, 1, 0, 0, 0, 0 },
		{ 1900, 12, 31, 0, 0, 0, 0 },
		{ 3200, 1, 1, 0, 0, 0, 0 },
		{ 2024, 7, 15, 8, 9, 10, 11 },
	};
	for (const Parts &p : cases) {
		const DateTime t(p.year, p.month, p.day, p.hour, p.minute, p.second, p.microsecond);
		EXPECT_EQ(PartsOf(t), p);
	}
	// Consecutive days stay consecutive through a 400-year span of both signs.
	int prevYear = 0, prevMonth = 0, prevDay = 0;
	// These 146100 days exceed the 146097 of a full Gregorian cycle, so every leap rule is met.
	for (int64_t d = -73000; d < 73100; ++d) {
		int y, m, day;
		DateTime::FromTimestamp(d * DateTime::MicrosecondsPerDay).GetDateParts(&y, &m, &day);
		ASSERT_EQ(DateTime(y, m, day).GetTimestamp(), d * DateTime::MicrosecondsPerDay) << y << "-" << m << "-" << day;
		// The first day has no predecessor to compare with.
		if (d > -73000) {
			ASSERT_TRUE((y == prevYear && m == prevMonth && day == prevDay + 1) || day == 1);
		}
		prevYear = y, prevMonth = m, prevDay = day;
	}
}

TEST(DateTime, TimePartsBeforeTheEpochAreNonNegative)
{
	EXPECT_EQ(PartsOf(DateTime::FromTimestamp(-1)), (Parts { 2000, 12, 31, 23, 59, 59, 999999 }));
	int onlyHour = -1;
	// Null pointers skip the parts that are not wanted.
	DateTime(2001, 1, 1, 17).GetTimeParts(&onlyHour, nullptr, nullptr);
	EXPECT_EQ(onlyHour, 17);
}

TEST(DateTime, GameTimeConversion)
{
	EXPECT_EQ(PartsOf(DateTime::FromGameTime(0)), (Parts { 3200, 1, 1, 0, 0, 0, 0 }));
	EXPECT_EQ(DateTime::FromGameTime(1.9), DateTime::FromGameTime(1));
	EXPECT_EQ(DateTime::FromGameTime(-1.9), DateTime::FromGameTime(-1));
	// Half a second before the epoch rounds down to -1, whereas FromGameTime cuts its fraction
	// toward zero.
	EXPECT_EQ(DateTime::FromGameTime(0).AddMicroseconds(-500000).ToGameTime(), -1.0);
	EXPECT_EQ(DateTime::FromGameTime(86400.0 * 366).ToDateString(), "3201-01-01"); // 3200 is a leap year
	EXPECT_EQ(DateTime::FromGameTime(12345).ToGameTime(), 12345.0);
	// Out-of-range input stays a valid value instead of overflowing.
	EXPECT_GT(DateTime::FromGameTime(1e300), DateTime::FromGameTime(1e9));
	EXPECT_EQ(DateTime::FromGameTime(std::nan("")), DateTime::FromGameTime(0));
}

TEST(DateTime, Texts)
{
	const DateTime t(2024, 3, 5, 7, 8, 9, 42);
	EXPECT_EQ(t.ToDateString(), "2024-03-05");
	EXPECT_EQ(t.ToTimeString(), "07:08:09.000042");
	// The ISO form leaves out the 42 microseconds.
	EXPECT_EQ(t.ToStringISO(), "2024-03-05T07:08:09Z");
}
