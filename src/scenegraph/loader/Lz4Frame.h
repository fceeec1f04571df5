#pragma once
// One whole byte range in one LZ4 frame, and back. Errors carry the library's error name.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace lz4 {

	struct CompressionFailedException : public std::runtime_error {
		explicit CompressionFailedException(const std::string &msg) :
			std::runtime_error(msg) {}
	};

	struct DecompressionFailedException : public std::runtime_error {
		explicit DecompressionFailedException(const std::string &msg) :
			std::runtime_error(msg) {}
	};

	// True when the data begins with the LZ4 frame magic; size guards short files.
	bool IsFrame(const void *data, size_t size);

	std::string CompressFrame(const void *data, size_t size, int level);

	// The content of the frame at the start of data; bytes after the frame are ignored.
	// A frame cut short, or content longer than maxSize bytes, throws
	// DecompressionFailedException (a frame a few megabytes long can ask for gigabytes).
	std::string DecompressFrame(const void *data, size_t size, size_t maxSize = SIZE_MAX);

} // namespace lz4
