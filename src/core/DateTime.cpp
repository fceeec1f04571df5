#include "core/DateTime.h"

#include <fmt/core.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

	constexpr int64_t DaysPer400Years = 146097;
	constexpr int64_t DaysPer100Years = 36524;
	constexpr int64_t DaysPer4Years = 1461;

	int64_t FloorDiv(int64_t a, int64_t b)
	{
		int64_t q = a / b;
		if ((a % b != 0) && ((a < 0) != (b < 0)))
			--q;
		return q;
	}

	bool IsLeapYear(int64_t year)
	{
		return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
	}

	int MonthLength(int64_t year, int month)
	{
		static const int lengths[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
		if (month == 2 && IsLeapYear(year))
			return 29;
		return lengths[month - 1];
	}

	// Days from 2001-01-01 to January 1 of the year. Floor division makes the same formula count
	// backwards for years before 2001.
	int64_t DaysToYear(int64_t year)
	{
		const int64_t y = year - 2001;
		return 365 * y + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400);
	}

} // namespace

DateTime::DateTime(int year, int month, int day, int hour, int minute, int second, int microsecond)
{
	int64_t days = DaysToYear(year);
	// Months outside 1-12 are the caller's fault; clamping only keeps the table lookup in bounds.
	for (int m = 1; m < month && m <= 12; ++m)
		days += MonthLength(year, m);
	days += day - 1;
	// Scripts can pass any year; beyond about 292000 years from 2001 the value wraps instead of
	// being undefined.
	m_timestamp = int64_t(uint64_t(days) * uint64_t(MicrosecondsPerDay) + uint64_t(int64_t(hour) * 3600000000LL) +
		uint64_t(int64_t(minute) * 60000000LL) + uint64_t(int64_t(second) * 1000000LL) + uint64_t(int64_t(microsecond)));
}

DateTime DateTime::Now()
{
	const auto sinceUnix = std::chrono::duration_cast<std::chrono::microseconds>(
		std::chrono::system_clock::now().time_since_epoch());
	return DateTime(1970, 1, 1).AddMicroseconds(sinceUnix.count());
}

DateTime DateTime::FromGameTime(double seconds)
{
	// Keep the product inside 64 bits: NaN counts as the epoch, and anything beyond about
	// +-292000 years is held at that limit instead of overflowing.
	constexpr double limit = 9.0e12;
	if (std::isnan(seconds))
		seconds = 0.0;
	else if (seconds > limit)
		seconds = limit;
	else if (seconds < -limit)
		seconds = -limit;
	const int64_t whole = static_cast<int64_t>(std::trunc(seconds));
	return DateTime(whole * 1000000 + GameEpochOffset, 0);
}

double DateTime::ToGameTime() const
{
	return static_cast<double>(FloorDiv(m_timestamp - GameEpochOffset, 1000000));
}

void DateTime::GetDateParts(int *year, int *month, int *day) const
{
	if (!year && !month && !day)
		return;

	const int64_t d = FloorDiv(m_timestamp, MicrosecondsPerDay);
	const int64_t q = FloorDiv(d, DaysPer400Years);
	int64_t r = d - q * DaysPer400Years;

	// The last day of a 400-year period and of a 4-year period is day 366 of the year before the
	// one that plain division gives; capping the counts puts it there.
	int64_t centuries = r / DaysPer100Years;
	if (centuries > 3) centuries = 3;
	r -= centuries * DaysPer100Years;
	const int64_t quads = r / DaysPer4Years;
	r -= quads * DaysPer4Years;
	int64_t years = r / 365;
	if (years > 3) years = 3;
	r -= years * 365;

	const int64_t y = 2001 + 400 * q + 100 * centuries + 4 * quads + years;
	int m = 1;
	while (m < 12 && r >= MonthLength(y, m)) {
		r -= MonthLength(y, m);
		++m;
	}
	if (year) *year = static_cast<int>(y);
	if (month) *month = m;
	if (day) *day = static_cast<int>(r) + 1;
}

void DateTime::GetTimeParts(int *hour, int *minute, int *second, int *microsecond) const
{
	int64_t t = m_timestamp % MicrosecondsPerDay;
	if (t < 0)
		t += MicrosecondsPerDay;
	const int64_t s = t / 1000000;
	if (microsecond) *microsecond = static_cast<int>(t % 1000000);
	if (hour) *hour = static_cast<int>(s / 3600);
	if (minute) *minute = static_cast<int>((s / 60) % 60);
	if (second) *second = static_cast<int>(s % 60);
}

std::string DateTime::ToDateString() const
{
	int y, m, d;
	GetDateParts(&y, &m, &d);
	return fmt::format("{:04d}-{:02d}-{:02d}", y, m, d);
}

std::string DateTime::ToTimeString() const
{
	int h, mi, s, us;
	GetTimeParts(&h, &mi, &s, &us);
	return fmt::format("{:02d}:{:02d}:{:02d}.{:06d}", h, mi, s, us);
}

std::string DateTime::ToStringISO() const
{
	int y, m, d, h, mi, s;
	GetDateParts(&y, &m, &d);
	GetTimeParts(&h, &mi, &s);
	return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", y, m, d, h, mi, s);
}
