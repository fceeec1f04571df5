#include "tools/drellic/SortedJsonWriter.h"

#include "core/JsonUtils.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <new>
#include <stdexcept>

namespace {

	// How a byte of a text is written: as it is, as an ASCII escape, or (any byte of a multi-byte
	// UTF-8 sequence) by the library, which also checks the sequence.
	enum class ByteClass : unsigned char {
		Plain,
		Escape,
		NonAscii,
	};

	constexpr std::array<ByteClass, 256> MakeByteClasses()
	{
		std::array<ByteClass, 256> classes {};
		for (int c = 0; c < 256; ++c) {
			if (c < 0x20 || c == '"' || c == '\\')
				classes[c] = ByteClass::Escape;
			else if (c >= 0x80)
				classes[c] = ByteClass::NonAscii;
			else
				classes[c] = ByteClass::Plain; // 0x7f included: the library escapes it only for ASCII-only output
		}
		return classes;
	}
	constexpr std::array<ByteClass, 256> kByteClasses = MakeByteClasses();

	// The library's digits are lower-case ("\u001f").
	constexpr char kHexDigits[] = "0123456789abcdef";

	// The library's own float buffer is 64 bytes; the longest double it writes is 24 characters.
	constexpr size_t kNumberBuffer = 64;

	// Room ahead is only a speed-up, and the hint comes from the file: a size the allocator will
	// not give is left to ordinary growth.
	void ReserveOrNot(HugeText &text, size_t bytes)
	{
		if (text.capacity() >= bytes)
			return;
		try {
			text.reserve(bytes);
		} catch (const std::bad_alloc &) {
		} catch (const std::length_error &) {
		}
	}

} // namespace

SortedJsonWriter::SortedJsonWriter(int indent, Sink *sink, size_t pieceSize, size_t sizeHint) :
	m_indent(indent),
	m_sink(sink),
	m_pieceSize(pieceSize),
	m_sizeHint(sizeHint),
	m_stringValue(Json::value_t::string)
{
	// Reserving costs address space only: pages are touched as the text reaches them.
	m_out.reserve(std::max(std::min(m_pieceSize, sizeHint), std::min(m_pieceSize, kPieceSize)) + kPieceSize / 4);
}

void SortedJsonWriter::MaybeHandOn()
{
	if (!m_sink || !m_keysInOrder || m_out.size() < m_pieceSize)
		return;
	HandOn();
}

bool SortedJsonWriter::HandOn()
{
	const size_t size = m_out.size();
	if (!m_sink->Take(m_out)) {
		m_sinkFailed = true;
		return false;
	}
	m_handedOn += size;
	m_out.clear();
	return true;
}

bool SortedJsonWriter::Finish()
{
	if (m_sink && Writing() && !m_out.empty())
		HandOn();
	return !m_sinkFailed;
}

void SortedJsonWriter::NoteRoot(RootKind kind)
{
	if (m_rootKind == RootKind::None)
		m_rootKind = kind;
}

void SortedJsonWriter::WriteIndent(size_t levels)
{
	const size_t blanks = levels * size_t(m_indent);
	if (m_indentText.size() < blanks)
		m_indentText.resize(std::max(blanks, 2 * m_indentText.size()), ' ');
	m_out.append(m_indentText.data(), blanks);
}

void SortedJsonWriter::BeginElement(Container &c)
{
	if (c.count > 0)
		m_out.push_back(',');
	if (m_indent >= 0) {
		m_out.push_back('\n');
		WriteIndent(m_stack.size());
	}
	++c.count;
}

void SortedJsonWriter::BeginValue(RootKind kind)
{
	MaybeHandOn();
	if (m_stack.empty())
		NoteRoot(kind);
	else if (!m_stack.back().isObject)
		BeginElement(m_stack.back()); // an object's key has already placed its value
}

void SortedJsonWriter::WriteUnsigned(uint64_t value)
{
	char buffer[24];
	const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
	m_out.append(buffer, result.ptr);
}

void SortedJsonWriter::WriteString(Json::string_t &value)
{
	const size_t quote = m_out.size();
	m_out.push_back('"');
	const auto *p = reinterpret_cast<const unsigned char *>(value.data());
	const auto *end = p + value.size();
	while (p < end) {
		const auto *run = p;
		while (p < end && kByteClasses[*p] == ByteClass::Plain)
			++p;
		m_out.append(reinterpret_cast<const char *>(run), size_t(p - run));
		if (p == end)
			break;
		const unsigned char c = *p++;
		if (kByteClasses[c] == ByteClass::NonAscii) {
			// Multi-byte sequences are rare in saved games: let the library validate and write the
			// whole text, so that what counts as invalid UTF-8 is exactly what it refuses.
			m_out.resize(quote);
			m_stringValue.get_ref<Json::string_t &>().swap(value);
			try {
				const std::string escaped = m_stringValue.dump(-1, ' ', false, Json::error_handler_t::strict);
				m_out.append(escaped.data(), escaped.size());
			} catch (const Json::type_error &e) {
				m_textError = e.what();
			}
			m_stringValue.get_ref<Json::string_t &>().swap(value);
			return;
		}
		m_out.push_back('\\');
		switch (c) {
		case '"': m_out.push_back('"'); break;
		case '\\': m_out.push_back('\\'); break;
		case '\b': m_out.push_back('b'); break;
		case '\t': m_out.push_back('t'); break;
		case '\n': m_out.push_back('n'); break;
		case '\f': m_out.push_back('f'); break;
		case '\r': m_out.push_back('r'); break;
		default: {
			const char escape[5] = { 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xf] };
			m_out.append(escape, sizeof(escape));
		}
		}
	}
	m_out.push_back('"');
}

void SortedJsonWriter::WriteBinary(const Json::binary_t &value)
{
	const bool pretty = m_indent >= 0;
	const size_t level = m_stack.size();
	if (pretty) {
		m_out.append("{\n");
		WriteIndent(level + 1);
		m_out.append("\"bytes\": [");
	} else {
		m_out.append("{\"bytes\":[");
	}
	for (size_t i = 0; i < value.size(); ++i) {
		if (i > 0)
			m_out.append(pretty ? ", " : ",");
		WriteUnsigned(value[i]);
	}
	if (pretty) {
		m_out.append("],\n");
		WriteIndent(level + 1);
		m_out.append("\"subtype\": ");
	} else {
		m_out.append("],\"subtype\":");
	}
	if (value.has_subtype())
		WriteUnsigned(value.subtype());
	else
		m_out.append("null");
	if (pretty) {
		m_out.push_back('\n');
		WriteIndent(level);
	}
	m_out.push_back('}');
}

bool SortedJsonWriter::null()
{
	if (Writing()) {
		BeginValue(RootKind::Other);
		m_out.append("null");
	}
	return true;
}

bool SortedJsonWriter::boolean(bool value)
{
	if (Writing()) {
		BeginValue(RootKind::Other);
		m_out.append(value ? "true" : "false");
	}
	return true;
}

bool SortedJsonWriter::number_integer(Json::number_integer_t value)
{
	if (Writing()) {
		BeginValue(RootKind::Other);
		char buffer[24];
		const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
		m_out.append(buffer, result.ptr);
	}
	return true;
}

bool SortedJsonWriter::number_unsigned(Json::number_unsigned_t value)
{
	if (Writing()) {
		BeginValue(RootKind::Other);
		WriteUnsigned(value);
	}
	return true;
}

bool SortedJsonWriter::number_float(Json::number_float_t value, const Json::string_t &)
{
	if (!Writing())
		return true;
	BeginValue(RootKind::Other);
	if (!std::isfinite(value)) {
		m_out.append("null");
		return true;
	}
	// The shortest form that reads back to the same double, as the library's serializer writes it
	// ("1.0", "1e+20", "-0.0"); the same function, so the digits cannot drift apart. Upgrade risk:
	// nlohmann::detail::to_chars is the library's internal, not its documented interface.
	char buffer[kNumberBuffer];
	char *end = nlohmann::detail::to_chars(buffer, buffer + sizeof(buffer), value);
	m_out.append(buffer, end);
	return true;
}

bool SortedJsonWriter::string(Json::string_t &value)
{
	if (Writing()) {
		BeginValue(RootKind::Other);
		WriteString(value);
	}
	return true;
}

bool SortedJsonWriter::binary(Json::binary_t &value)
{
	if (Writing()) {
		BeginValue(RootKind::Other);
		WriteBinary(value);
	}
	return true;
}

bool SortedJsonWriter::Enter()
{
	if (++m_depth <= JsonUtils::kMaxJsonDepth)
		return true;
	if (!m_parseError)
		m_parseError = fmt::format("nested deeper than {} levels", JsonUtils::kMaxJsonDepth);
	return false;
}

bool SortedJsonWriter::StartContainer(bool isObject)
{
	if (!Enter())
		return false;
	if (Writing()) {
		BeginValue(isObject ? RootKind::Object : RootKind::Other);
		m_out.push_back(isObject ? '{' : '[');
		m_stack.push_back({ isObject, true, 0, m_entries.size(), m_keys.size() });
	}
	return true;
}

bool SortedJsonWriter::start_object(std::size_t)
{
	return StartContainer(true);
}

bool SortedJsonWriter::key(Json::string_t &value)
{
	if (!Writing())
		return true;
	MaybeHandOn();
	if (!Writing())
		return true;
	Container &c = m_stack.back();
	BeginElement(c);
	if (c.sorted && c.count > 1 && !(KeyOf(m_entries.back()) < std::string_view(value))) {
		c.sorted = false;
		if (m_entries[c.entriesBegin].textBegin < m_handedOn) {
			m_keysInOrder = false;
			m_needsRestart = true;
			return false;
		}
		if (m_keysInOrder) {
			m_keysInOrder = false;
			// From now on the whole text stays: room for all of it at once, rather than regrowing
			// (each time a copy into fresh pages) from a piece's size.
			ReserveOrNot(m_out, m_sizeHint);
		}
	}
	m_entries.push_back({ m_keys.size(), value.size(), Position() });
	m_keys.append(value);
	WriteString(value);
	m_out.append(m_indent >= 0 ? ": " : ":");
	return true;
}

void SortedJsonWriter::SortEntries(const Container &c)
{
	const Entry *entries = m_entries.data() + c.entriesBegin;
	const size_t n = m_entries.size() - c.entriesBegin;
	// Entries are separated by the same text throughout the object: "," and, when indenting, a
	// line break and the entries' indentation. Out of order means at least two entries.
	const size_t separatorLength = m_indent >= 0 ? 2 + m_stack.size() * size_t(m_indent) : 1;
	// Offsets into m_out; the object's text is all still there (see key()).
	const auto textBegin = [&](size_t i) { return entries[i].textBegin - m_handedOn; };
	const auto textEnd = [&](size_t i) {
		return i + 1 < n ? textBegin(i + 1) - separatorLength : m_out.size();
	};

	m_order.resize(n);
	for (size_t i = 0; i < n; ++i)
		m_order[i] = i;
	std::sort(m_order.begin(), m_order.end(), [&](size_t a, size_t b) {
		const std::string_view ka = KeyOf(entries[a]), kb = KeyOf(entries[b]);
		return ka < kb || (ka == kb && a < b);
	});

	// Of equal keys a parsed document keeps the value that came last.
	const auto dropped = [&](size_t i) { return i + 1 < n && KeyOf(entries[m_order[i + 1]]) == KeyOf(entries[m_order[i]]); };
	// Entries that already stand where they belong, from the first on, stay where they are: only
	// the text from the first one that moves is copied (twice), which matters for large objects.
	size_t kept = 0;
	while (kept < n && m_order[kept] == kept && !dropped(kept))
		++kept;
	if (kept == n)
		return;

	m_scratch.clear();
	// Sorts of ever larger objects would otherwise regrow it step by step into fresh pages.
	const size_t needed = m_out.size() - textBegin(kept);
	if (m_scratch.capacity() < needed)
		ReserveOrNot(m_scratch, std::max(needed, std::max(m_sizeHint, m_out.capacity())));
	bool first = true;
	for (size_t i = kept; i < n; ++i) {
		if (dropped(i))
			continue;
		// The text up to textBegin(kept) keeps the separator in front of entry kept.
		if (!first)
			m_scratch.append(m_out, textBegin(1) - separatorLength, separatorLength);
		first = false;
		const size_t e = m_order[i];
		m_scratch.append(m_out, textBegin(e), textEnd(e) - textBegin(e));
	}
	m_out.resize(textBegin(kept));
	m_out += m_scratch;
}

void SortedJsonWriter::EndContainer(char close)
{
	const Container &c = m_stack.back();
	if (c.count > 0 && m_indent >= 0) {
		m_out.push_back('\n');
		WriteIndent(m_stack.size() - 1);
	}
	m_out.push_back(close);
	m_stack.pop_back();
}

bool SortedJsonWriter::end_object()
{
	--m_depth;
	if (!Writing())
		return true;
	const Container &c = m_stack.back();
	if (!c.sorted)
		SortEntries(c);
	m_entries.resize(c.entriesBegin);
	m_keys.resize(c.keysBegin);
	EndContainer('}');
	return true;
}

bool SortedJsonWriter::start_array(std::size_t)
{
	return StartContainer(false);
}

bool SortedJsonWriter::end_array()
{
	--m_depth;
	if (Writing())
		EndContainer(']');
	return true;
}

bool SortedJsonWriter::parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &ex)
{
	m_parseError = ex.what();
	return false;
}
