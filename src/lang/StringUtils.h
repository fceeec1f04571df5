#pragma once
// Small text helpers: case-insensitive search, joining, and integer/text conversions.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The first place in text where needle matches, comparing letters without case (ASCII); an empty
// needle matches at the start. Null when there is no match.
const char *CaseInsensitiveFind(const char *text, const char *needle);

// The strings in order with separator between neighbours.
std::string StringJoin(const std::vector<std::string> &strings, std::string_view separator);

// Decimal texts of integers.
std::string IntToStr(int value);
std::string Int64ToStr(int64_t value);
std::string UIntToStr(uint32_t value);
std::string UInt64ToStr(uint64_t value);

// Reads a decimal integer at the start of text (leading white space and a sign allowed; no sign
// for the unsigned forms). Returns 1 and sets out on success; returns 0 and leaves out unchanged
// when text does not begin with a number or the number does not fit.
int StrToInt(const std::string &text, int &out);
int StrToInt64(const std::string &text, int64_t &out);
int StrToUInt(const std::string &text, uint32_t &out);
int StrToUInt64(const std::string &text, uint64_t &out);

// The same, returning the value directly: 0 for text that does not begin with a number that fits.
int StrToInt(const std::string &text);
int64_t StrToInt64(const std::string &text);
uint32_t StrToUInt(const std::string &text);
uint64_t StrToUInt64(const std::string &text);
