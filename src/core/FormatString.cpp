/*
 * Expands patterns in which % starts a reference to an argument by index or name, with an optional
 * format in braces. FormatString copies plain text, finds each argument and calls its format
 * function with a FormatSpec, which splits the format into a type and up to three parts separated
 * by bars. The numeric formatters check the type, then WriteNumber reads part 0 as printf-like
 * flags, width and precision and applies them to a stream. Broken references and rejected formats
 * come out as %(err: ...) markers in the text.
 */
#include "core/FormatString.h"

#include <cstring>
#include <locale>
#include <sstream>

namespace {

	constexpr uint16_t kMaxSpecLength = 65534; // offsets are 16-bit and "absent" is length + 1

	// Widths and precisions from data are bounded so that a pattern cannot ask for gigabytes.
	constexpr int kMaxWidth = 1024;

	const char *const kBadFormat = "%(err: bad format)";

	bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
	bool IsDigit(char c) { return c >= '0' && c <= '9'; }

	// Parsed part 0 of a numeric spec.
	struct PrintfSpec {
		enum Flag {
			Minus = 1,
			Plus = 2,
			Space = 4,
			Zero = 8,
			Hash = 16,
		};
		// -1 means not given, which differs from 0: a lone "." asks for precision 0.
		int width = -1;
		int precision = -1;
		int flags = 0;
		bool tooWide = false; // width or precision beyond kMaxWidth
	};

	int FlagBit(char c)
	{
		switch (c) {
		case '-': return PrintfSpec::Minus;
		case '+': return PrintfSpec::Plus;
		case ' ': return PrintfSpec::Space;
		case '0': return PrintfSpec::Zero;
		case '#': return PrintfSpec::Hash;
		default: return 0;
		}
	}

	int ReadNumber(const char *&p, const char *end, bool &tooWide)
	{
		int value = 0;
		while (p < end && IsDigit(*p)) {
			// Stops growing once past the limit, so value stays at or below 10249 and cannot
			// overflow, while the remaining digits are still consumed.
			if (value <= kMaxWidth)
				value = value * 10 + (*p - '0');
			++p;
		}
		if (value > kMaxWidth)
			tooWide = true;
		return value;
	}

	// Flags, then width, then precision; whatever cannot continue the sequence ends the parse
	// quietly (a repeated flag, "*", any other character).
	PrintfSpec ParsePrintfSpec(const char *p, const char *end)
	{
		PrintfSpec spec;
		while (p < end) {
			// The range comes straight from the spec with its escapes still in it, so a backslash
			// is stepped over here.
			if (*p == '\\' && p + 1 < end)
				++p;
			const char c = *p;
			if (c == '\0')
				break;
			const int bit = FlagBit(c);
			if (bit) {
				if (spec.flags & bit)
					return spec;
				spec.flags |= bit;
				++p;
				continue;
			}
			// A zero was taken as a flag above, so a width starts with 1 to 9: "05.2" gives Zero,
			// width 5 and precision 2.
			if ((c >= '1' && c <= '9') || c == '*' || c == '.')
				break;
			return spec;
		}
		if (p < end && *p >= '1' && *p <= '9')
			spec.width = ReadNumber(p, end, spec.tooWide);
		else if (p < end && *p == '*')
			return spec;
		if (p < end && *p == '.') {
			++p;
			if (p < end && *p == '*')
				return spec;
			spec.precision = ReadNumber(p, end, spec.tooWide);
		}
		return spec;
	}

	PrintfSpec ParsePart0(const FormatSpec &fmt)
	{
		const char *begin, *end;
		fmt.GetPartRange(0, begin, end);
		if (begin == end)
			return PrintfSpec();
		return ParsePrintfSpec(begin, end);
	}

	void Apply(const PrintfSpec &spec, std::ostringstream &os)
	{
		if (spec.width != -1)
			os.width(spec.width);
		if (spec.precision != -1)
			os.precision(spec.precision);
		// Minus wins over Zero for alignment. internal puts the fill after the sign, so -42 with
		// "05" becomes "-0042".
		if (spec.flags & PrintfSpec::Minus)
			os << std::left;
		else if (spec.flags & PrintfSpec::Zero)
			os << std::internal;
		else
			os << std::right;
		if (spec.flags & PrintfSpec::Zero)
			os.fill('0');
		if (spec.flags & PrintfSpec::Plus)
			os << std::showpos;
		if (spec.flags & PrintfSpec::Hash)
			os << std::showbase << std::showpoint;
	}

	std::ostringstream MakeStream()
	{
		std::ostringstream os;
		// The classic locale keeps the decimal point a dot and adds no digit grouping, whatever
		// the global locale is.
		os.imbue(std::locale::classic());
		return os;
	}

	// The common tail of the numeric formatters, once the type has set the stream's base or
	// notation: part 0's flags, width and precision, then the value. An empty spec leaves the
	// stream's defaults.
	template <typename V>
	std::string WriteNumber(std::ostringstream &os, V value, const FormatSpec &fmt, bool precisionAllowed)
	{
		if (!fmt.IsEmpty()) {
			const PrintfSpec spec = ParsePart0(fmt);
			if (spec.tooWide || (spec.flags & PrintfSpec::Space))
				return kBadFormat;
			if (!precisionAllowed && spec.precision != -1)
				return kBadFormat;
			Apply(spec, os);
		}
		os << value;
		return os.str();
	}

	void AppendMarkerUnknown(std::string &out, const char *ref, size_t length)
	{
		out += "%(err: unknown arg '";
		out.append(ref, length);
		out += "')";
	}

} // namespace

FormatSpec::FormatSpec() :
	FormatSpec("", 0) {}

FormatSpec::FormatSpec(const char *spec) :
	FormatSpec(spec, spec ? std::strlen(spec) : 0) {}

// Keeps a pointer to the caller's text, not a copy, so that text must outlive the object. For
// "f:.2|x" of length 6, m_typeEnd is 2, m_part1 is 5 and m_part2 stays 7, which marks it absent.
FormatSpec::FormatSpec(const char *spec, size_t length) :
	m_spec(spec ? spec : "")
{
	const uint16_t len = static_cast<uint16_t>(spec ? std::min<size_t>(length, kMaxSpecLength) : 0);
	m_length = len;
	uint16_t i = 0;
	while (i < len && IsAlpha(m_spec[i]))
		++i;
	if (i < len && m_spec[i] == ':')
		++i;
	m_typeEnd = i;
	m_part1 = m_part2 = uint16_t(len + 1);
	m_part2End = len;
	int bars = 0;
	while (i < len) {
		if (m_spec[i] == '\\') {
			// Skips the escaped character too, so "\|" does not split; the clamp keeps a trailing
			// backslash from running past len.
			i = uint16_t(i + 2 > len ? len : i + 2);
			continue;
		}
		if (m_spec[i] == '|') {
			++bars;
			if (bars == 1) {
				m_part1 = uint16_t(i + 1);
			} else if (bars == 2) {
				m_part2 = uint16_t(i + 1);
			} else {
				// A third bar ends part 2, and whatever follows is ignored.
				m_part2End = i;
				break;
			}
		}
		++i;
	}
}

bool FormatSpec::TypeIs(const char *name) const
{
	size_t typeLength = m_typeEnd;
	if (typeLength > 0 && m_spec[typeLength - 1] == ':')
		--typeLength;
	if (typeLength == 0)
		return true;
	return std::strlen(name) == typeLength && std::memcmp(name, m_spec, typeLength) == 0;
}

int FormatSpec::NumParts() const
{
	// A type alone, such as "d:", has no parts; otherwise part 0 counts even when empty, as in
	// "d:|x", which has two.
	if (m_typeEnd == m_length)
		return 0;
	return 1 + (m_part1 <= m_length ? 1 : 0) + (m_part2 <= m_length ? 1 : 0);
}

void FormatSpec::GetPartRange(int index, const char *&begin, const char *&end) const
{
	const bool has1 = m_part1 <= m_length, has2 = m_part2 <= m_length;
	// An absent part or an index outside 0 to 2 stays empty at the end of the spec.
	size_t b = m_length, e = m_length;
	if (index == 0) {
		b = m_typeEnd;
		e = has1 ? m_part1 - 1u : m_length;
	} else if (index == 1 && has1) {
		b = m_part1;
		e = has2 ? m_part2 - 1u : m_part2End;
	} else if (index == 2 && has2) {
		b = m_part2;
		e = m_part2End;
	}
	begin = m_spec + b;
	end = m_spec + e;
}

std::string FormatSpec::GetPart(int index) const
{
	const char *begin, *end;
	GetPartRange(index, begin, end);
	std::string out;
	out.reserve(size_t(end - begin));
	for (const char *p = begin; p < end; ++p) {
		if (*p == '\\' && p + 1 < end)
			++p;
		out += *p;
	}
	return out;
}

std::string FormatInteger(int64_t value, const FormatSpec &fmt)
{
	std::ostringstream os = MakeStream();
	if (!fmt.IsEmpty() && !(fmt.TypeIs("d") || fmt.TypeIs("i")))
		return kBadFormat;
	// Integers refuse a precision, so "d:.2" gives the bad format marker.
	return WriteNumber(os, value, fmt, false);
}

std::string FormatUnsigned(uint64_t value, const FormatSpec &fmt)
{
	std::ostringstream os = MakeStream();
	if (!fmt.IsEmpty()) {
		// An empty type matches every name, so it lands on the first row: decimal.
		if (fmt.TypeIs("u"))
			os << std::dec;
		else if (fmt.TypeIs("x"))
			os << std::hex;
		else if (fmt.TypeIs("X"))
			os << std::hex << std::uppercase;
		else if (fmt.TypeIs("o"))
			os << std::oct;
		else
			return kBadFormat;
	}
	// 255 with "x:04" gives "00ff".
	return WriteNumber(os, value, fmt, false);
}

std::string FormatFloat(double value, const FormatSpec &fmt)
{
	std::ostringstream os = MakeStream();
	if (!fmt.IsEmpty()) {
		// With no type the first test matches, so 2.5 with ".2" is written in fixed notation as
		// "2.50".
		if (fmt.TypeIs("f"))
			os << std::fixed;
		else if (fmt.TypeIs("g"))
			os.unsetf(std::ios::floatfield);
		else if (fmt.TypeIs("G"))
			os << std::uppercase;
		else if (fmt.TypeIs("e"))
			os << std::scientific;
		else if (fmt.TypeIs("E"))
			os << std::scientific << std::uppercase;
		else
			return kBadFormat;
	}
	return WriteNumber(os, value, fmt, true);
}

std::string FormatCString(const char *value, const FormatSpec &fmt)
{
	if (!fmt.IsEmpty())
		return kBadFormat;
	return value ? value : "";
}

std::string FormatStdString(const std::string &value, const FormatSpec &fmt)
{
	if (!fmt.IsEmpty())
		return kBadFormat;
	return value;
}

std::string FormatString(const char *pattern, int argc, const FormatArg *const *args)
{
	std::string out;
	if (!pattern)
		return out;
	const char *p = pattern;
	while (*p) {
		if (*p != '%') {
			const char *next = std::strchr(p, '%');
			if (!next) {
				out += p;
				break;
			}
			out.append(p, size_t(next - p));
			p = next;
			continue;
		}
		++p; // past "%"
		const char c = *p;
		const FormatArg *arg = nullptr;
		const char *ref = p;
		size_t refLength = 0;

		if (c == '%') {
			out += '%';
			++p;
			continue;
		} else if (IsDigit(c)) {
			long long index = 0;
			while (IsDigit(*p)) {
				// Stops growing above argc, so a long run of digits cannot overflow; the index is
				// already out of range by then.
				if (index <= argc)
					index = index * 10 + (*p - '0');
				++p;
			}
			refLength = size_t(p - ref);
			if (index < argc)
				arg = args[index];
		} else if (c == '{') {
			// Braces always mean a name, so %{0} looks for an argument named "0", while %0 takes
			// args[0].
			const char *close = std::strchr(p + 1, '}');
			if (!close) {
				out += "%(err: unfinished reference)";
				return out;
			}
			ref = p + 1;
			refLength = size_t(close - ref);
			p = close + 1;
			if (refLength == 0) {
				out += "%(err: blank reference)";
				continue;
			}
		} else if (IsAlpha(c) || c == '_') {
			while (IsAlpha(*p) || IsDigit(*p) || *p == '_')
				++p;
			refLength = size_t(p - ref);
		} else {
			// c is copied as ordinary text by the next round.
			out += "%(err: unfinished reference)";
			continue;
		}

		if (!IsDigit(c)) {
			// The first argument with the name wins; null entries and unnamed arguments are
			// skipped.
			for (int i = 0; i < argc; ++i) {
				const char *name = args[i] ? args[i]->name : nullptr;
				if (name && std::strlen(name) == refLength && std::memcmp(name, ref, refLength) == 0) {
					arg = args[i];
					break;
				}
			}
		}
		if (!arg) {
			AppendMarkerUnknown(out, ref, refLength);
			continue;
		}

		const char *specBegin = nullptr;
		size_t specLength = 0;
		if (*p == '{') {
			const char *q = p + 1;
			while (*q && *q != '}') {
				// An escaped "}" does not close the format, and the backslash stays in the spec
				// for FormatSpec to handle.
				if (*q == '\\' && q[1])
					++q;
				++q;
			}
			if (!*q) {
				out += "%(err: unfinished format)";
				return out;
			}
			specBegin = p + 1;
			specLength = size_t(q - specBegin);
			p = q + 1;
		}
		// Without a format, or with empty braces, the argument's own default applies.
		if (specLength == 0)
			out += arg->format(FormatSpec(arg->defaultformat));
		else
			out += arg->format(FormatSpec(specBegin, specLength));
	}
	return out;
}
