#pragma once
// Decodes a large CBOR document on several threads: one quick pass finds the byte ranges of the
// members and elements of the large maps and arrays, the JSON library decodes pieces of about
// equal size at once, and the pieces are moved into place. The result is what decoding the whole
// document with the library gives.
//
// Anything the pass does not take for certain (indefinite lengths, tags, keys that are not
// texts, nesting deeper than the loaders accept, bytes after the document) and any piece the
// library refuses make Decode answer false, so that the caller falls back to the loader that
// reports the fault.

#include "core/Json.h"

#include <cstddef>
#include <cstdint>

class ParallelCborDecoder {
public:
	ParallelCborDecoder() = delete;

	// True with the document in out; false (out unspecified) for anything it does not decode.
	// threads 0: as many as the machine has, at most 8.
	static bool Decode(const unsigned char *data, size_t size, Json &out, unsigned threads = 0);

	// How many bytes of memory the library's document of the CBOR item at data takes at most while
	// it is decoded, here or by the library's own loader (its values, containers, members and
	// texts as the library allocates them), counted in one pass without decoding; the count stops
	// once it passes stopAbove. Malformed input counts up to the fault. Lets a loader refuse a
	// few compressed bytes that would decode into gigabytes.
	static size_t EstimateDecodedBytes(const unsigned char *data, size_t size, size_t stopAbove = SIZE_MAX);
};
