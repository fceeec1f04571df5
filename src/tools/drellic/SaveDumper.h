#pragma once
// Turns the bytes of a saved game into JSON text. A saved game is one JSON document in an envelope
// of two independent layers: optionally a gzip member around it, and either JSON text (when the
// first byte is "{") or CBOR inside. The game itself writes gzip-compressed CBOR.

#include "tools/drellic/SortedJsonWriter.h"

#include <cstddef>
#include <string>

class SaveDumper {
public:
	enum class Status {
		Ok,
		DecompressFailed, // gzip data that does not inflate
		ParseFailed, // text or CBOR that does not decode; message: the parser's
		NotObject, // decoded, but the root is not an object
		InvalidText, // a text is not valid UTF-8; message: the library's
		OutputFailed, // the sink refused the text
	};
	struct Result {
		Status status = Status::Ok;
		std::string message;
	};

	// Output that can be taken back: a run that has to start over discards what it wrote.
	class Output : public SortedJsonWriter::Sink {
	public:
		virtual void Discard() = 0;
	};

	// Writes the document as JSON text to output: compact when indent < 0, else indented by that
	// many blanks per level. Failures are reported in the order of the steps that find them
	// (inflating, decoding, the root, the texts, the output), whatever order they happen in.
	// After a failure the output holds a partial text to be discarded.
	static Result Dump(const char *data, size_t size, int indent, Output &output);
};
