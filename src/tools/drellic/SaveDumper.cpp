#include "tools/drellic/SaveDumper.h"

#include "tools/drellic/GZipStream.h"
#include "core/GZip.h"
#include "core/JsonUtils.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

	using Json = nlohmann::json;

	// Strict in both forms: nothing may follow the document, comments are not JSON, and a CBOR
	// tag is an error (the parser's default for tags).
	void Parse(const char *first, const char *last, bool isText, SortedJsonWriter &writer)
	{
		Json::sax_parse(first, last, &writer, isText ? Json::input_format_t::json : Json::input_format_t::cbor, true, false);
	}

	// The same over a stream, through the parsers the public sax_parse builds for its own input
	// adapters (nlohmann's detail namespace: it takes no adapter of ours). Upgrade risk, as with
	// the writer's number forms.
	void Parse(GZipStream &stream, bool isText, SortedJsonWriter &writer)
	{
		GZipStream::Adapter input(stream);
		if (isText)
			nlohmann::detail::parser<Json, GZipStream::Adapter>(std::move(input), nullptr, true, false).sax_parse(&writer, true);
		else
			nlohmann::detail::binary_reader<Json, GZipStream::Adapter, SortedJsonWriter>(std::move(input), Json::input_format_t::cbor)
				.sax_parse(Json::input_format_t::cbor, &writer, true);
	}

	// zeroAt: where JSON text holds a zero byte (SIZE_MAX: nowhere, or CBOR).
	SaveDumper::Result Finish(SortedJsonWriter &writer, size_t zeroAt)
	{
		using Status = SaveDumper::Status;
		if (writer.GetParseError())
			return { Status::ParseFailed, *writer.GetParseError() };
		// The parser took the zero byte for the end of its input, and one cannot stand inside a
		// document that parsed: bytes follow the document, and only white space may.
		if (zeroAt != SIZE_MAX)
			return { Status::ParseFailed, "a zero byte follows the document at byte " + std::to_string(zeroAt + 1) };
		if (writer.GetRootKind() != SortedJsonWriter::RootKind::Object)
			return { Status::NotObject, {} };
		if (writer.GetTextError())
			return { Status::InvalidText, *writer.GetTextError() };
		if (!writer.Finish())
			return { Status::OutputFailed, {} };
		return {};
	}

	// One attempt; streaming lets the writer hand text on before the end. Sets restart when the
	// writer needs another attempt without that.
	SaveDumper::Result Attempt(const char *data, size_t size, int indent, SaveDumper::Output &output, bool streaming, bool &restart)
	{
		// Without streaming the writer keeps the whole text and hands it over at the end. JSON
		// text is rarely more than twice its CBOR, three times when indented; a gzip member's
		// last four bytes give its inflated length (modulo 2^32, which is fine for a guess).
		const auto *bytes = reinterpret_cast<const unsigned char *>(data);
		const bool gzipped = gzip::IsGZipped(bytes, size);
		const size_t inflated = gzipped ? size_t(bytes[size - 4]) | size_t(bytes[size - 3]) << 8 |
				size_t(bytes[size - 2]) << 16 | size_t(bytes[size - 1]) << 24
										: size;
		SortedJsonWriter writer(indent, &output, streaming ? SortedJsonWriter::kPieceSize : SIZE_MAX,
			inflated * (indent < 0 ? 2 : 3));

		size_t zeroAt = SIZE_MAX;
		try {
			if (gzipped) {
				GZipStream stream(bytes, size);
				const bool isText = stream.Peek() == '{';
				Parse(stream, isText, writer);
				// The parser may stop early; the data must still inflate whole and check out,
				// as it would have had to before the parser saw any of it.
				stream.Drain();
				if (isText)
					zeroAt = stream.FirstZero();
			} else {
				const bool isText = size > 0 && data[0] == '{';
				Parse(data, data + size, isText, writer);
				if (const void *zero = isText ? std::memchr(data, 0, size) : nullptr)
					zeroAt = size_t(static_cast<const char *>(zero) - data);
			}
		} catch (const gzip::DecompressionFailedException &) {
			return { SaveDumper::Status::DecompressFailed, {} };
		} catch (const Json::exception &e) {
			return { SaveDumper::Status::ParseFailed, e.what() };
		}
		restart = writer.NeedsRestart();
		return Finish(writer, zeroAt);
	}

	// The writer refuses a text that is not UTF-8 as soon as it meets it, but a later equal key
	// can still drop the value that held it, as parsing drops it from the document. Rare enough
	// to be settled the slow way: the whole document parsed, then dumped by the library.
	SaveDumper::Result DumpParsed(const char *data, size_t size, int indent, SaveDumper::Output &output, SaveDumper::Result streamed)
	{
		const Json doc = JsonUtils::LoadJsonSaveData(reinterpret_cast<const unsigned char *>(data), size, "saved game");
		if (!doc.is_object())
			return streamed; // not reached: the streamed run decoded the same bytes
		std::string text;
		try {
			text = doc.dump(indent, ' ', false, Json::error_handler_t::strict);
		} catch (const Json::type_error &e) {
			return { SaveDumper::Status::InvalidText, e.what() };
		}
		output.Discard();
		if (!output.Write(text))
			return { SaveDumper::Status::OutputFailed, {} };
		return {};
	}

} // namespace

SaveDumper::Result SaveDumper::Dump(const char *data, size_t size, int indent, Output &output)
{
	bool restart = false;
	Result result = Attempt(data, size, indent, output, true, restart);
	if (restart) {
		output.Discard();
		result = Attempt(data, size, indent, output, false, restart);
	}
	if (result.status == Status::InvalidText)
		result = DumpParsed(data, size, indent, output, result);
	return result;
}
