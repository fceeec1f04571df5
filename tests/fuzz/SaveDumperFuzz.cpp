// libFuzzer target: arbitrary bytes as a saved game for the dumper, checked against the loader.
//
//   fuzz_save_dumper -max_len=4096 corpus/
//
// The dumper streams and sorts by itself; whatever it answers must be what inflating whole,
// decoding into a document and dumping that gives: the same status, and for a written document
// the same text, compact and indented. The sorting writer is also run with tiny pieces, so that
// handing text on and starting over happen on small inputs too.

#include "tools/drellic/SaveDumper.h"
#include "tools/drellic/SortedJsonWriter.h"
#include "core/GZip.h"
#include "core/JsonUtils.h"
#include "core/Log.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

namespace {

	using Status = SaveDumper::Status;

	class StringOutput : public SaveDumper::Output {
	public:
		bool Write(std::string_view text) override
		{
			m_text.append(text);
			return true;
		}
		void Discard() override { m_text.clear(); }
		std::string m_text;
	};

	class StringSink : public SortedJsonWriter::Sink {
	public:
		bool Write(std::string_view text) override
		{
			m_text.append(text);
			return true;
		}
		std::string m_text;
	};

	struct Expected {
		Status status;
		std::string text[2]; // compact, indented
	};

	[[noreturn]] void Mismatch(const char *what, int expected, int got)
	{
		std::fprintf(stderr, "%s: expected %d, got %d\n", what, expected, got);
		std::abort();
	}

	// The decoded document as the loader sees it; the status the dumper must give.
	Expected Reference(const unsigned char *data, size_t size, std::string &inflated, bool &decoded)
	{
		decoded = false;
		const unsigned char *bytes = data;
		size_t length = size;
		if (gzip::IsGZipped(data, size)) {
			try {
				inflated = gzip::DecompressDeflateOrGZip(data, size);
			} catch (const gzip::DecompressionFailedException &) {
				return { Status::DecompressFailed, {} };
			}
			bytes = reinterpret_cast<const unsigned char *>(inflated.data());
			length = inflated.size();
			// The loader would inflate a second time; as CBOR, 0x1F is no valid first byte.
			if (gzip::IsGZipped(bytes, length)) return { Status::ParseFailed, {} };
		} else {
			inflated.assign(reinterpret_cast<const char *>(data), size);
		}
		decoded = true;
		const Json doc = JsonUtils::LoadJsonSaveData(bytes, length, "fuzz-input");
		if (doc.is_null()) {
			// A CBOR null is a document that is not an object; every other null is a failure.
			const bool isNull = length == 1 && bytes[0] == 0xF6;
			return { isNull ? Status::NotObject : Status::ParseFailed, {} };
		}
		if (!doc.is_object()) return { Status::NotObject, {} };
		try {
			return { Status::Ok, { doc.dump(-1, ' ', false, Json::error_handler_t::strict), doc.dump(2, ' ', false, Json::error_handler_t::strict) } };
		} catch (const Json::type_error &) {
			return { Status::InvalidText, {} };
		}
	}

	// The sorting writer alone on decoded bytes, handing text on every few bytes.
	void CheckTinyPieces(const std::string &bytes, int indent, size_t pieceSize, const Expected &expected)
	{
		const bool isText = !bytes.empty() && bytes[0] == '{';
		const auto format = isText ? Json::input_format_t::json : Json::input_format_t::cbor;
		StringSink sink;
		std::string text;
		{
			SortedJsonWriter writer(indent, &sink, pieceSize);
			Json::sax_parse(bytes.begin(), bytes.end(), &writer, format, true, false);
			if (!writer.NeedsRestart()) {
				if (writer.GetParseError() || writer.GetRootKind() != SortedJsonWriter::RootKind::Object || writer.GetTextError())
					return; // statuses are compared through the dumper
				if (!writer.Finish()) Mismatch("tiny pieces: sink", 1, 0);
				text = sink.m_text;
			}
		}
		if (text.empty()) {
			SortedJsonWriter writer(indent);
			Json::sax_parse(bytes.begin(), bytes.end(), &writer, format, true, false);
			if (writer.NeedsRestart()) Mismatch("tiny pieces: restart without a sink", 0, 1);
			if (writer.GetParseError() || writer.GetRootKind() != SortedJsonWriter::RootKind::Object || writer.GetTextError())
				Mismatch("tiny pieces: second run disagrees", 0, 1);
			text = std::string(writer.GetText());
		}
		if (text != expected.text[indent < 0 ? 0 : 1]) {
			std::fprintf(stderr, "tiny pieces (%zu): text differs\n  got:      %s\n  expected: %s\n", pieceSize,
				text.c_str(), expected.text[indent < 0 ? 0 : 1].c_str());
			std::abort();
		}
	}

} // namespace

// Rejected inputs log at Info; a line per run would drown the fuzzer's own output.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	Log::GetLog().consoleThreshold = Log::Severity::Warning;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string inflated;
	bool decoded = false;
	const Expected expected = Reference(data, size, inflated, decoded);

	for (int indent : { -1, 2 }) {
		StringOutput output;
		const SaveDumper::Result result = SaveDumper::Dump(reinterpret_cast<const char *>(data), size, indent, output);
		if (result.status != expected.status) Mismatch("status", int(expected.status), int(result.status));
		if (result.status == Status::Ok && output.m_text != expected.text[indent < 0 ? 0 : 1]) {
			std::fprintf(stderr, "text differs\n  got:      %s\n  expected: %s\n", output.m_text.c_str(),
				expected.text[indent < 0 ? 0 : 1].c_str());
			std::abort();
		}
		if (result.status == Status::Ok && decoded)
			for (size_t piece : { size_t(1), size_t(7), size_t(64) })
				CheckTinyPieces(inflated, indent, piece, expected);
	}
	return 0;
}
