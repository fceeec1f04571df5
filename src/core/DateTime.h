#pragma once
// The one date-time value of the system: microseconds since 2001-01-01 00:00:00 in the proleptic
// Gregorian calendar, without time zones or leap seconds. Log stamps, file times, the in-game
// calendar and the date texts all use it.

#include <cstdint>
#include <string>

class DateTime {
public:
	DateTime() :
		m_timestamp(0) {} // 2001-01-01 00:00:00
	// Month 1-12 and day 1-31 are not validated: callers pass real dates.
	DateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int microsecond = 0);

	static DateTime FromTimestamp(int64_t microsecondsSince2001) { return DateTime(microsecondsSince2001, 0); }
	// The current UTC time from the system clock (the log's time stamps).
	static DateTime Now();

	// Game time counts seconds from 3200-01-01 00:00:00.
	static DateTime FromGameTime(double seconds); // truncated toward zero to whole seconds
	double ToGameTime() const; // whole seconds, rounded toward minus infinity

	// Every output may be null; nothing is computed when all are null.
	void GetDateParts(int *year, int *month, int *day) const;
	void GetTimeParts(int *hour, int *minute, int *second, int *microsecond = nullptr) const;

	std::string ToDateString() const; // "2001-01-31"
	std::string ToTimeString() const; // "13:04:05.000123"
	std::string ToStringISO() const; // "2001-01-31T13:04:05Z"

	int64_t GetTimestamp() const { return m_timestamp; } // microseconds since 2001-01-01
	DateTime AddMicroseconds(int64_t us) const { return DateTime(m_timestamp + us, 0); }
	int64_t MicrosecondsSince(const DateTime &earlier) const { return m_timestamp - earlier.m_timestamp; }

	friend bool operator==(const DateTime &a, const DateTime &b) { return a.m_timestamp == b.m_timestamp; }
	friend bool operator!=(const DateTime &a, const DateTime &b) { return a.m_timestamp != b.m_timestamp; }
	friend bool operator<(const DateTime &a, const DateTime &b) { return a.m_timestamp < b.m_timestamp; }
	friend bool operator<=(const DateTime &a, const DateTime &b) { return a.m_timestamp <= b.m_timestamp; }
	friend bool operator>(const DateTime &a, const DateTime &b) { return a.m_timestamp > b.m_timestamp; }
	friend bool operator>=(const DateTime &a, const DateTime &b) { return a.m_timestamp >= b.m_timestamp; }

	static constexpr int64_t MicrosecondsPerDay = 86400000000LL;
	// 3200-01-01 minus 2001-01-01: 37836720000 s.
	static constexpr int64_t GameEpochOffset = 37836720000000000LL;

private:
	DateTime(int64_t timestamp, int) :
		m_timestamp(timestamp) {}

	int64_t m_timestamp;
};
