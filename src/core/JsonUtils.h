#pragma once
// Parsing, patching and decoding of JSON documents that come from outside the program: data
// files, their ".patch" overlays and saved documents. The file-facing loaders over the virtual
// file system are in core/files/JsonFiles.h; the JSON forms of value types in core/JsonForms.h.
//
// Every parse logs a failure at Info as "error in JSON file '<name>': <reason>" and gives a null
// document.

#include "core/GZip.h"
#include "core/Json.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace JsonUtils {

	// Deeper documents are refused: the binary decoder and every recursive consumer (dumping,
	// merge patches) would otherwise run out of stack on a hostile file.
	inline constexpr size_t kMaxJsonDepth = 512; // nesting levels of arrays and objects
	// The "$" pointer keys of one overlay may add at most this many elements to arrays in all, so
	// a small patch cannot allocate gigabytes through its indexes.
	inline constexpr size_t kMaxPatchArrayGrowth = size_t(1) << 20; // elements

	// Strict JSON text (no comments, nothing but white space after the value; a UTF-8
	// byte-order mark is allowed). name identifies the text in the log.
	Json ParseJson(std::string_view text, const std::string &name);

	// Applies an overlay: each member (in key order) merge-patches (RFC 7386) the target's member
	// of that name, or, for a key "$<pointer>", the value the JSON pointer (RFC 6901) names,
	// created as needed. False, with the target unchanged, when either is not an object. Throws
	// the library's exceptions for a bad pointer key; the target is then unchanged as well.
	bool ApplyJsonPatch(Json &target, const Json &patch);

	// A saved document: an optional gzip member around JSON text (first byte "{") or CBOR. Null
	// when it cannot be read: a damaged gzip member silently (the caller reports the file),
	// anything else with the log line. name identifies the bytes in the log.
	Json LoadJsonSaveData(const unsigned char *data, size_t size, const std::string &name,
		size_t maxSize = gzip::kMaxDecompressedSize); // maxSize: bytes after decompression

} // namespace JsonUtils
