#pragma once
// gzip (RFC 1952) containers and raw deflate (RFC 1951) streams.
//
// Saved games are single gzip members: a header with the file name and a header checksum, a raw
// deflate stream and a CRC-32/length trailer. zlib does the deflate coding; the container bytes
// are written and checked here.

#include <cstddef>
#include <cstdint>
#include <string>

namespace gzip {

	// The exceptions carry no message and do not derive from std::exception: they are thrown by
	// value and told apart by type only.
	class GZipException {};
	class CompressionFailedException : public GZipException {};
	class DecompressionFailedException : public GZipException {};
	// The stream would inflate past the caller's size limit; a hostile member can otherwise expand
	// a few kilobytes into gigabytes.
	class DecompressionTooLargeException : public DecompressionFailedException {};

	// Far above any real saved game or blob, low enough that a decompression bomb cannot exhaust
	// the memory of a 24 GiB machine.
	inline constexpr size_t kMaxDecompressedSize = size_t(1) << 30; // bytes (1 GiB)

	// At least 18 bytes (10-byte header + 8-byte trailer) starting 0x1F 0x8B. Nothing else is
	// examined.
	bool IsGZipped(const unsigned char *data, size_t length);

	// A gzip member when IsGZipped holds, otherwise a raw deflate stream (no zlib header).
	std::string DecompressDeflateOrGZip(const unsigned char *data, size_t length,
		size_t maxSize = kMaxDecompressedSize); // throws DecompressionFailedException
	// One gzip member; FEXTRA, FNAME, FCOMMENT and FHCRC are honoured, the trailer is the last
	// eight bytes of the input and the deflate stream must end right before it (so a second
	// member, or anything else between the two, is refused).
	std::string DecompressGZip(const unsigned char *data, size_t length,
		size_t maxSize = kMaxDecompressedSize); // throws DecompressionFailedException
	// Checks the header of the member (method, reserved flags, the optional fields within the
	// bytes before the trailer, the header checksum when present) and returns the offset of its
	// deflate stream; the trailer is the last eight bytes. For decoders that inflate the stream
	// themselves, piece by piece.
	size_t SkipHeader(const unsigned char *data, size_t length); // throws DecompressionFailedException
	// A raw deflate stream; bytes after its end are ignored.
	std::string DecompressDeflate(const unsigned char *data, size_t length,
		size_t maxSize = kMaxDecompressedSize); // throws DecompressionFailedException

	// One gzip member holding data, with fileName (no 0 bytes) in its header.
	std::string CompressGZip(const std::string &data, const std::string &fileName); // throws CompressionFailedException
	// A raw deflate stream of data, level 6; appended to out.
	void CompressDeflate(const unsigned char *data, size_t length, std::string &out); // throws CompressionFailedException

	// CRC-32 of RFC 1952 (the same as zlib's); 0 for no bytes.
	uint32_t Crc32(const unsigned char *data, size_t length);

} // namespace gzip
