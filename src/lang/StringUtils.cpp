/*
 * Searches and joins strings and converts integers to and from decimal text. Every text-to-integer
 * function ends in the ParseInteger template, which picks signed or unsigned parsing from the
 * target type. The overloads that return the value go through ParseOrZero, so their callers cannot
 * tell a failure from a real 0.
 */
#include "lang/StringUtils.h"

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace {

	// Independent of the locale; bytes of UTF-8 sequences pass through unchanged.
	char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

	// strtoll/strtoull with the checks sscanf leaves undefined: a number must start the text
	// (after white space) and fit the target.
	template <typename T>
	int ParseInteger(const std::string &text, T &out)
	{
		const char *begin = text.c_str();
		// White space is skipped here, not left to strtoull, so that the unsigned branch can see a
		// leading minus sign.
		while (std::isspace(static_cast<unsigned char>(*begin)))
			++begin;
		char *end = nullptr;
		// The strto functions set errno on overflow but never clear it, so an old ERANGE would
		// reject a good number.
		errno = 0;
		if constexpr (std::numeric_limits<T>::is_signed) {
			const long long v = std::strtoll(begin, &end, 10);
			// For a 32-bit int, "3000000000" parses as long long but exceeds 2147483647 and fails.
			// Text after the digits is ignored: "12abc" gives 12.
			if (end == begin || errno == ERANGE || v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return 0;
			out = T(v);
		} else {
			// strtoull would wrap a minus sign around to a huge value.
			if (*begin == '-') return 0;
			const unsigned long long v = std::strtoull(begin, &end, 10);
			if (end == begin || errno == ERANGE || v > std::numeric_limits<T>::max()) return 0;
			out = T(v);
		}
		return 1;
	}

	template <typename T>
	T ParseOrZero(const std::string &text)
	{
		T value = 0;
		ParseInteger(text, value);
		return value;
	}

} // namespace

const char *CaseInsensitiveFind(const char *text, const char *needle)
{
	for (const char *start = text;; ++start) {
		const char *t = start;
		const char *n = needle;
		// Cannot run past the end of text, whose NUL never equals a remaining needle character.
		while (*n && LowerAscii(*t) == LowerAscii(*n)) {
			++t;
			++n;
		}
		if (!*n) return start;
		// Tested after the match, so an empty needle is found even in an empty text.
		if (!*start) return nullptr;
	}
}

std::string StringJoin(const std::vector<std::string> &strings, std::string_view separator)
{
	std::string out;
	for (size_t i = 0; i < strings.size(); ++i) {
		if (i > 0) out += separator;
		out += strings[i];
	}
	return out;
}

std::string IntToStr(int value) { return fmt::format("{}", value); }
std::string Int64ToStr(int64_t value) { return fmt::format("{}", value); }
std::string UIntToStr(uint32_t value) { return fmt::format("{}", value); }
std::string UInt64ToStr(uint64_t value) { return fmt::format("{}", value); }

int StrToInt(const std::string &text, int &out) { return ParseInteger(text, out); }
int StrToInt64(const std::string &text, int64_t &out) { return ParseInteger(text, out); }
int StrToUInt(const std::string &text, uint32_t &out) { return ParseInteger(text, out); }
int StrToUInt64(const std::string &text, uint64_t &out) { return ParseInteger(text, out); }

int StrToInt(const std::string &text) { return ParseOrZero<int>(text); }
int64_t StrToInt64(const std::string &text) { return ParseOrZero<int64_t>(text); }
uint32_t StrToUInt(const std::string &text) { return ParseOrZero<uint32_t>(text); }
uint64_t StrToUInt64(const std::string &text) { return ParseOrZero<uint64_t>(text); }
