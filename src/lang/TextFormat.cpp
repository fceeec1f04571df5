#include "lang/TextFormat.h"

#include "core/DateTime.h"
#include "lang/Lang.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

	const char *const MonthNames[12] = {
		Lang::MONTH_JAN, Lang::MONTH_FEB, Lang::MONTH_MAR, Lang::MONTH_APR, Lang::MONTH_MAY, Lang::MONTH_JUN,
		Lang::MONTH_JUL, Lang::MONTH_AUG, Lang::MONTH_SEP, Lang::MONTH_OCT, Lang::MONTH_NOV, Lang::MONTH_DEC
	};

	const char *MonthName(int month) { return month >= 1 && month <= 12 ? MonthNames[month - 1] : ""; }

	// The grouping texts hold plain decimal numbers; anything else counts as 0.
	long TokenNumber(const char *text) { return std::strtol(text, nullptr, 10); }

	// Inserts sep between groups of groupSize digits of the run of digits starting at begin,
	// counted from the right.
	std::string GroupDigits(const std::string &text, size_t begin, size_t groupSize, const std::string &sep)
	{
		size_t end = begin;
		while (end < text.size() && text[end] >= '0' && text[end] <= '9')
			++end;
		std::string out = text.substr(0, begin);
		const size_t digits = end - begin;
		for (size_t i = 0; i < digits; ++i) {
			if (i > 0 && (digits - i) % groupSize == 0) out += sep;
			out += text[begin + i];
		}
		out += text.substr(end);
		return out;
	}

	// Whole seconds that fit a 32-bit count; a duration beyond that range shows its limit.
	int32_t ToWholeSeconds(double seconds)
	{
		if (std::isnan(seconds)) return 0;
		if (seconds >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
		if (seconds <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
		return int32_t(seconds);
	}

} // namespace

std::string FormatMoney(double amount, bool showCents)
{
	double x = amount * 0.01;
	if (!showCents) x = std::round(x); // halves away from zero
	const bool negative = x < 0.0; // a rounded -0 is not negative
	std::string text = fmt::format("{}${:.2f}", negative ? "-" : "", std::fabs(x));

	const size_t point = text.find('.');
	if (point != std::string::npos) {
		if (showCents) {
			// Before the language is set the token is empty: a lost point would turn 12.34 into 1234.
			const char *decimal = Lang::NUMBER_DECIMAL_POINT[0] ? Lang::NUMBER_DECIMAL_POINT : ".";
			text.replace(point, 1, decimal);
		} else {
			text.resize(point);
		}
	}

	const long groupSize = TokenNumber(Lang::NUMBER_GROUP_NUM);
	const long groupMin = TokenNumber(Lang::NUMBER_GROUP_MIN);
	if (groupSize > 0 && std::fabs(x) >= double(groupMin)) {
		std::string sep = Lang::NUMBER_GROUP_SEP;
		if (sep == " ") sep = "\xC2\xA0"; // a no-break space keeps the number on one line
		text = GroupDigits(text, text.find('$') + 1, size_t(groupSize), sep);
	}
	return text;
}

std::string FormatDate(double gameTime)
{
	const DateTime t = DateTime::FromGameTime(gameTime);
	int year, month, day, hour, minute, second;
	t.GetDateParts(&year, &month, &day);
	t.GetTimeParts(&hour, &minute, &second);
	return fmt::format("{:02}:{:02}:{:02} {} {} {}", hour, minute, second, day, MonthName(month), year);
}

std::string FormatDateOnly(double gameTime)
{
	const DateTime t = DateTime::FromGameTime(gameTime);
	int year, month, day;
	t.GetDateParts(&year, &month, &day);
	return fmt::format("{} {} {}", day, MonthName(month), year);
}

std::string FormatDuration(double seconds)
{
	const int32_t s = ToWholeSeconds(seconds);
	const int32_t weeks = s / 604800;
	const int32_t days = (s / 86400) % 7;
	const int32_t hours = s / 3600 - 24 * (s / 86400);
	const int32_t minutes = s / 60 - 60 * (s / 3600);
	const int32_t secs = s % 60;
	// |s| >= 604800, written so that INT32_MIN needs no negation.
	const bool hasWeeks = s >= 604800 || s <= -604800;

	std::string out;
	if (hasWeeks) out += fmt::format("{}{}", weeks, Lang::UNIT_WEEKS);
	if (days != 0) out += fmt::format("{}{}", days, Lang::UNIT_DAYS);
	if (hours != 0) out += fmt::format("{}{}", hours, Lang::UNIT_HOURS);
	if (minutes != 0) out += fmt::format("{}{}", minutes, Lang::UNIT_MINUTES);
	if (!hasWeeks && hours == 0 && days == 0 && (secs != 0 || minutes == 0))
		out += fmt::format("{}{}", secs, Lang::UNIT_SECONDS);
	return out;
}

std::string FormatDistance(int precision, double distance)
{
	constexpr double kAu = 1.49598e11;
	constexpr double LightYear = 9460699482816512.0;
	const int p = precision < 0 ? 0 : precision;
	if (distance < 1000.0) return fmt::format("{:.0f} m", distance);
	if (distance < 1000000.0) return fmt::format("{:.{}f} km", distance * 0.001, p);
	if (distance < 1.49598e9) return fmt::format("{:.{}f} Mm", distance * 0.000001, p);
	if (distance < 946069948281651.2) return fmt::format("{:.{}f} {}", distance / kAu, p, Lang::UNIT_AU); // below 0.1 ly
	return fmt::format("{:.{}f} {}", distance / LightYear, p, Lang::UNIT_LY);
}

std::string FormatDegMinSec(float angle)
{
	// Past the range of an int the angle means nothing as a bearing; keep the conversion defined.
	if (!std::isfinite(angle) || std::fabs(angle) > 2.0e9f) angle = 0.0f;
	const int degrees = int(angle);
	const float f = angle - float(degrees);
	const float minutesExact = std::trunc(60.0f * f);
	const int minutes = std::abs(int(minutesExact));
	const int seconds = std::abs(int((f - minutesExact / 60.0f) * 3600.0f));
	return fmt::format("{}° {}' {}\"", degrees, minutes, seconds);
}
