#pragma once
// Writes the events of nlohmann json's SAX parser (JSON text or CBOR) straight out as JSON text,
// byte for byte what parsing the whole document into a `nlohmann::json` and calling dump() would
// give: keys sorted byte-wise per object (the default object type is a std::map), the later of two
// equal keys winning, and the library's number forms and string escaping.
//
// Building the document first costs several times as much as this: every value becomes a heap
// node and every object a tree. Here an object's entries are written in the order they arrive;
// only when a key arrives out of order are the entries' finished texts permuted when the object
// closes. Saved games written through the default json type arrive sorted, so that is rare.
//
// With a sink, text that can no longer move is handed on in pieces of half a mebibyte while every
// key so far has been in order, so that the whole text is never held. A key out of order stops
// that; when it belongs to an object whose beginning was already handed on, the writer stops and
// asks to be run again without a sink (NeedsRestart).

#include "tools/drellic/HugePageAllocator.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SortedJsonWriter {
public:
	using Json = nlohmann::json;

	// Takes the text in order, piece by piece.
	class Sink {
	public:
		virtual ~Sink() = default;
		virtual bool Write(std::string_view text) = 0; // false: stop writing
		// Takes a piece in its buffer. A sink that writes on a thread of its own swaps it for a
		// buffer it is done with (its contents are cleared by the caller); by default the piece
		// is written and the buffer stays.
		virtual bool Take(HugeText &text) { return Write(text); }
	};

	// indent < 0 writes compact text, otherwise entries go on lines of their own, indented by that
	// many blanks per level. Without a sink the whole text stays in GetText().
	// sizeHint: the text's expected length, reserved up front when the text is kept whole.
	explicit SortedJsonWriter(int indent, Sink *sink = nullptr, size_t pieceSize = kPieceSize, size_t sizeHint = 0);

	static constexpr size_t kPieceSize = 1 << 19; // bytes handed to the sink at a time, about

	// The text not yet handed to the sink.
	std::string_view GetText() const { return m_out; }
	// Hands the rest of the text to the sink; false when it refused it.
	bool Finish();

	// What came first: decides whether the document is an object.
	enum class RootKind { None,
		Object,
		Other };
	RootKind GetRootKind() const { return m_rootKind; }

	// The parser's message when the input did not parse, or one of ours for a document nested
	// deeper than JsonUtils::kMaxJsonDepth (the CBOR decoder recurses per level, so a hostile file
	// would otherwise exhaust the stack); writing stops at the error.
	const std::optional<std::string> &GetParseError() const { return m_parseError; }
	// The library's message when a text was not valid UTF-8 (only CBOR can carry one); writing
	// stops there, but parsing goes on so that a later parse error still takes precedence.
	const std::optional<std::string> &GetTextError() const { return m_textError; }
	// Keys out of order in an object whose beginning the sink already has; parsing stopped.
	bool NeedsRestart() const { return m_needsRestart; }

	// The SAX interface of nlohmann json.
	bool null();
	bool boolean(bool value);
	bool number_integer(Json::number_integer_t value);
	bool number_unsigned(Json::number_unsigned_t value);
	bool number_float(Json::number_float_t value, const Json::string_t &text);
	bool string(Json::string_t &value);
	bool binary(Json::binary_t &value);
	bool start_object(std::size_t elements);
	bool key(Json::string_t &value);
	bool end_object();
	bool start_array(std::size_t elements);
	bool end_array();
	bool parse_error(std::size_t position, const std::string &lastToken, const nlohmann::detail::exception &ex);

private:
	// An open object or array.
	struct Container {
		bool isObject;
		bool sorted; // every key so far was greater than the one before
		size_t count; // entries or elements written
		size_t entriesBegin; // first of this object's records in m_entries
		size_t keysBegin; // where this object's keys begin in m_keys
	};
	// One object entry: its raw key in m_keys and where its text ("key": value) begins, counted
	// from the beginning of the whole text.
	struct Entry {
		size_t keyOffset;
		size_t keyLength;
		size_t textBegin;
	};

	// A root that is not an object is refused whatever follows, so nothing past its first byte is
	// written; parsing goes on so that a parse error still takes precedence.
	bool Writing() const
	{
		return !m_parseError && !m_textError && !m_sinkFailed && !m_needsRestart && m_rootKind != RootKind::Other;
	}
	size_t Position() const { return m_handedOn + m_out.size(); }
	void MaybeHandOn();
	bool HandOn(); // gives the sink the text so far; false (and writing stops) when it refuses
	void NoteRoot(RootKind kind);
	bool Enter(); // false (with the error) past the depth limit
	bool StartContainer(bool isObject);
	// Separator and indentation before an array element or an object key.
	void BeginElement(Container &c);
	void BeginValue(RootKind kind);
	void EndContainer(char close);
	void WriteIndent(size_t levels);
	void WriteString(Json::string_t &value);
	void WriteUnsigned(uint64_t value);
	void WriteBinary(const Json::binary_t &value);
	std::string_view KeyOf(const Entry &e) const { return std::string_view(m_keys).substr(e.keyOffset, e.keyLength); }
	// Rewrites the texts of an object whose keys came out of order, sorted and without the
	// earlier of equal keys.
	void SortEntries(const Container &c);

	HugeText m_out;
	const int m_indent;
	Sink *m_sink;
	const size_t m_pieceSize;
	const size_t m_sizeHint; // the text's expected length
	size_t m_handedOn = 0; // bytes of text already given to the sink
	bool m_keysInOrder = true; // no key so far came out of order: text may go to the sink
	bool m_sinkFailed = false; // writing stopped there, parsing went on
	bool m_needsRestart = false;
	RootKind m_rootKind = RootKind::None;
	std::optional<std::string> m_parseError;
	std::optional<std::string> m_textError;

	size_t m_depth = 0; // kept after writing stopped, while the parser goes on
	std::vector<Container> m_stack;
	std::vector<Entry> m_entries; // the open objects' entries, innermost last
	std::string m_keys; // the open objects' raw keys, innermost last
	std::string m_indentText; // blanks, grown on demand
	HugeText m_scratch; // reused by SortEntries
	std::vector<size_t> m_order; // reused by SortEntries
	Json m_stringValue; // reused to let the library escape texts that are not plain ASCII
};
