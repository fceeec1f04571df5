#include "core/JsonUtils.h"

#include "core/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

namespace {

	// The library's document builder with a bound on nesting: an array or object past the limit
	// stops the parse before the decoder recurses any deeper.
	//
	// Upgrade risk: json_sax_dom_parser and input_format_t (below) are the library's internals
	// (namespace nlohmann::detail), not its documented interface. They are stable across the 3.11
	// releases Debian 12 ships; a newer library may rename them or change the builder's
	// constructor, which breaks this file at compile time (the JSON tests then show the effect).
	class DepthLimitedBuilder {
	public:
		using Builder = nlohmann::detail::json_sax_dom_parser<Json>;

		explicit DepthLimitedBuilder(Json &result) :
			m_builder(result, true) {}

		bool TooDeep() const { return m_tooDeep; }

		bool null() { return m_builder.null(); }
		bool boolean(bool v) { return m_builder.boolean(v); }
		bool number_integer(Json::number_integer_t v) { return m_builder.number_integer(v); }
		bool number_unsigned(Json::number_unsigned_t v) { return m_builder.number_unsigned(v); }
		bool number_float(Json::number_float_t v, const std::string &s) { return m_builder.number_float(v, s); }
		bool string(std::string &v) { return m_builder.string(v); }
		bool binary(Json::binary_t &v) { return m_builder.binary(v); }
		bool key(std::string &v) { return m_builder.key(v); }
		bool start_object(size_t n) { return Enter() && m_builder.start_object(n); }
		bool end_object()
		{
			m_depth--;
			return m_builder.end_object();
		}
		bool start_array(size_t n) { return Enter() && m_builder.start_array(n); }
		bool end_array()
		{
			m_depth--;
			return m_builder.end_array();
		}
		template <class Exception>
		bool parse_error(size_t position, const std::string &token, const Exception &ex)
		{
			return m_builder.parse_error(position, token, ex);
		}

	private:
		bool Enter()
		{
			if (++m_depth <= JsonUtils::kMaxJsonDepth) return true;
			m_tooDeep = true;
			return false;
		}

		Builder m_builder;
		size_t m_depth = 0;
		bool m_tooDeep = false;
	};

	void LogUnreadable(const std::string &name, const std::string &reason)
	{
		Log::LogPrintf(Log::Severity::Info, "error in JSON file '%s': %s\n", name, reason);
	}

	// Strict decoding of one document from [first, last): no trailing bytes, CBOR tags refused.
	// Every error of the library (malformed input, numbers out of range, absurd sizes) is bad
	// input here, logged with the name, and gives null.
	template <typename Iterator>
	Json Decode(Iterator first, Iterator last, nlohmann::detail::input_format_t format, const std::string &name)
	{
		Json result;
		DepthLimitedBuilder builder(result);
		try {
			Json::sax_parse(first, last, &builder, format, true, false);
		} catch (const nlohmann::json::exception &e) {
			LogUnreadable(name, e.what());
			return Json();
		}
		if (builder.TooDeep()) {
			LogUnreadable(name, fmt::format("nested deeper than {} levels", JsonUtils::kMaxJsonDepth));
			return Json();
		}
		// The text parser takes a zero byte for the end of its input, and a zero byte cannot
		// stand inside a document that parsed (not even in a string), so one here means bytes
		// after the document: nothing but white space may follow it.
		if (format == nlohmann::detail::input_format_t::json) {
			const Iterator zero = std::find(first, last, '\0');
			if (zero != last) {
				LogUnreadable(name, fmt::format("a zero byte follows the document at byte {}", std::distance(first, zero) + 1));
				return Json();
			}
		}
		return result;
	}

} // namespace

namespace JsonUtils {

	Json ParseJson(std::string_view text, const std::string &name)
	{
		return Decode(text.begin(), text.end(), nlohmann::detail::input_format_t::json, name);
	}

	Json LoadJsonSaveData(const unsigned char *data, size_t size, const std::string &name, size_t maxSize)
	{
		std::string inflated;
		if (gzip::IsGZipped(data, size)) {
			try {
				inflated = gzip::DecompressDeflateOrGZip(data, size, maxSize);
			} catch (const gzip::DecompressionTooLargeException &) {
				LogUnreadable(name, fmt::format("compressed data expands past {} bytes", maxSize));
				return Json();
			} catch (const gzip::DecompressionFailedException &) {
				return Json();
			}
			data = reinterpret_cast<const unsigned char *>(inflated.data());
			size = inflated.size();
		}
		// Only a document that starts with "{" is text; white space or a byte-order mark in front
		// of it, or a top-level array, goes to the binary decoder and fails there.
		const auto format = size > 0 && data[0] == '{' ? nlohmann::detail::input_format_t::json : nlohmann::detail::input_format_t::cbor;
		return Decode(data, data + size, format, name);
	}

} // namespace JsonUtils
