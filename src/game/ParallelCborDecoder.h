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

	// What the library's document takes at its peak while it is built, as measured with the
	// system's allocator (which roughly doubles what each small block asks for, once the freed
	// buffers of the growing vectors are counted): an element of an array (a 16-byte value in a
	// vector that grows by doubling, old and new buffer both alive while it moves), a member of
	// an object (the map's node, holding the key's string and the value), an array's vector, an
	// object's map, a text's string, a byte string's vector, and the bytes of a text or a key past
	// what fits in place, with their block's overhead. The estimate of JSON text counts the same.
	struct DecodedCost {
		static constexpr size_t kRoot = 16;
		static constexpr size_t kElement = 48;
		static constexpr size_t kMember = 208;
		static constexpr size_t kArray = 64;
		static constexpr size_t kObject = 128;
		static constexpr size_t kText = 96;
		static constexpr size_t kBinary = 160;
		static constexpr size_t kInPlace = 15; // bytes of a text kept inside its string
		static constexpr size_t kBlock = 40;
	};
};
