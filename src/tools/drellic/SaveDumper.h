#pragma once
// Turns the bytes of a saved game into JSON text. A saved game is one JSON document in an envelope
// of two independent layers: optionally a gzip member around it, and either JSON text (when the
// first byte is "{") or CBOR inside. The game itself writes gzip-compressed CBOR.

#include <cstddef>
#include <string>

class SaveDumper {
public:
	enum class Status {
		Ok,
		DecompressFailed, // gzip data that does not inflate
		ParseFailed,      // text or CBOR that does not decode; message: the parser's
		NotObject,        // decoded, but the root is not an object
		InvalidText,      // a text is not valid UTF-8; message: the library's
	};
	struct Result {
		Status status = Status::Ok;
		std::string message;
	};

	// Appends the document to out as JSON text: compact when indent < 0, else indented by that
	// many blanks per level. On failure out holds a partial text to be discarded.
	static Result ToJson(const char *data, size_t size, int indent, std::string &out);
};
