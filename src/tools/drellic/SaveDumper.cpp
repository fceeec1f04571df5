#include "SaveDumper.h"

#include "SortedJsonWriter.h"
#include "core/GZip.h"

#include <nlohmann/json.hpp>

SaveDumper::Result SaveDumper::ToJson(const char *data, size_t size, int indent, std::string &out)
{
	std::string inflated;
	const auto *bytes = reinterpret_cast<const unsigned char *>(data);
	if (gzip::IsGZipped(bytes, size)) {
		try {
			inflated = gzip::DecompressDeflateOrGZip(bytes, size);
		} catch (const gzip::DecompressionFailedException &) {
			return { Status::DecompressFailed, {} };
		}
		data = inflated.data();
		size = inflated.size();
	}

	// JSON text grows a little over CBOR; one reservation spares most of the regrowth copies.
	out.reserve(out.size() + size + size / 2);
	SortedJsonWriter writer(out, indent);
	const bool isText = size > 0 && data[0] == '{';
	try {
		// Strict in both forms: nothing may follow the document, comments are not JSON, and a
		// CBOR tag is an error (the parser's default for tags).
		nlohmann::json::sax_parse(data, data + size, &writer,
			isText ? nlohmann::json::input_format_t::json : nlohmann::json::input_format_t::cbor,
			true, false);
	} catch (const nlohmann::json::exception &e) {
		return { Status::ParseFailed, e.what() };
	}

	if (writer.GetParseError())
		return { Status::ParseFailed, *writer.GetParseError() };
	if (writer.GetRootKind() != SortedJsonWriter::RootKind::Object)
		return { Status::NotObject, {} };
	if (writer.GetTextError())
		return { Status::InvalidText, *writer.GetTextError() };
	return {};
}
