#pragma once
// The program's own printf-like formatter, for patterns that come from data and translations.
//
// A pattern refers to its arguments as %0, %1 (by position), %name or %{name} (by name),
// optionally followed at once by a spec in braces: "%0{x}", "%value{f:08.3}". "%%" is a literal
// percent. A malformed pattern never fails: the offending spot becomes an inline marker and
// formatting goes on:
//   "%(err: blank reference)"      %{}
//   "%(err: unfinished reference)" %{name without its brace, a lone % or % before a non-name
//   "%(err: unknown arg '<ref>')"  no argument at that index or of that name
//   "%(err: unfinished format)"    a spec brace that never closes
//   "%(err: bad format)"           a spec that the argument's type cannot use
//
// A spec is "type:part0|part1|part2": the type is the leading letters, part 0 holds printf-style
// flags, width and precision for numbers ("-+ 0#", "8", ".3"); a backslash escapes "|" and "}".
//   integers  none, d, i            (no precision, no space flag)
//   unsigned  none, u; x; X; o
//   floats    none, f; g; G; e; E  (no space flag)
//   strings   the empty spec only
// An empty spec uses the stream's defaults (floats: 6 significant digits); a non-empty spec
// without a type means the first type of the row (floats: fixed notation).

#include <cstddef>
#include <cstdint>
#include <string>

// A view of one spec text, parsed at construction; it does not own the text.
class FormatSpec {
public:
	FormatSpec(); // the empty spec
	explicit FormatSpec(const char *spec);
	FormatSpec(const char *spec, size_t length); // longer than 65535 bytes: the rest is ignored

	bool IsEmpty() const { return m_length == 0; }
	// True when the type equals name exactly; an empty type matches every name.
	bool TypeIs(const char *name) const;
	int NumParts() const; // 0 when nothing follows the type, else 1 to 3
	std::string GetPart(int index) const; // index 0-2, escaping backslashes removed
	void GetPartRange(int index, const char *&begin, const char *&end) const; // raw text

private:
	const char *m_spec;
	uint16_t m_typeEnd; // after the type and its optional ":"
	uint16_t m_part1; // start of part 1 (just past its "|"), or m_length + 1 when absent
	uint16_t m_part2; // start of part 2, likewise
	uint16_t m_part2End; // end of part 2 (before a third "|"), or m_length
	uint16_t m_length;
};

// An argument: a name (may be null) and a default spec (may be null, meaning the empty spec).
class FormatArg {
public:
	FormatArg(const char *name, const char *defaultFormat) :
		name(name), defaultformat(defaultFormat) {}
	virtual std::string format(const FormatSpec &spec) const = 0;

	const char *name;
	const char *defaultformat;

protected:
	~FormatArg() = default; // held by pointer, never deleted through the base
};

std::string FormatInteger(int64_t value, const FormatSpec &spec);
std::string FormatUnsigned(uint64_t value, const FormatSpec &spec);
std::string FormatFloat(double value, const FormatSpec &spec);
std::string FormatCString(const char *value, const FormatSpec &spec); // null formats as ""
std::string FormatStdString(const std::string &value, const FormatSpec &spec);

namespace FormatDetail {
	inline std::string Format(int v, const FormatSpec &s) { return FormatInteger(v, s); }
	inline std::string Format(long v, const FormatSpec &s) { return FormatInteger(v, s); }
	inline std::string Format(long long v, const FormatSpec &s) { return FormatInteger(v, s); }
	inline std::string Format(unsigned int v, const FormatSpec &s) { return FormatUnsigned(v, s); }
	inline std::string Format(unsigned long v, const FormatSpec &s) { return FormatUnsigned(v, s); }
	inline std::string Format(unsigned long long v, const FormatSpec &s) { return FormatUnsigned(v, s); }
	inline std::string Format(float v, const FormatSpec &s) { return FormatFloat(v, s); }
	inline std::string Format(double v, const FormatSpec &s) { return FormatFloat(v, s); }
	inline std::string Format(const char *v, const FormatSpec &s) { return FormatCString(v, s); }
	inline std::string Format(const std::string &v, const FormatSpec &s) { return FormatStdString(v, s); }
} // namespace FormatDetail

template <typename T>
class FormatArgT : public FormatArg {
public:
	FormatArgT(const char *name, const T &value, const char *defaultFormat = nullptr) :
		FormatArg(name, defaultFormat), value(value) {}
	std::string format(const FormatSpec &spec) const override { return FormatDetail::Format(value, spec); }

	T value;
};

// Formats pattern with argc arguments (args may hold nulls only when argc is 0).
std::string FormatString(const char *pattern, int argc, const FormatArg *const *args);
