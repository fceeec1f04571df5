/*
 * Wraps the LZ4 frame library for whole buffers held in memory. Compression is a single call into
 * a buffer of worst-case size, while decompression reads the frame header and then loops over a
 * fixed chunk, so the content size need not be known beforehand. Library error codes become
 * exceptions.
 */
#include "scenegraph/loader/Lz4Frame.h"

#include <lz4frame.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace lz4 {

	bool IsFrame(const void *data, size_t size)
	{
		if (!data || size < 4) return false;
		const uint8_t *b = static_cast<const uint8_t *>(data);
		// Built byte by byte, least significant first, so the result depends on neither alignment
		// nor host byte order: 04 22 4D 18 gives 0x184D2204.
		const uint32_t magic = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
		return magic == 0x184D2204u;
	}

	std::string CompressFrame(const void *data, size_t size, int level)
	{
		LZ4F_preferences_t prefs;
		std::memset(&prefs, 0, sizeof(prefs));
		prefs.compressionLevel = level;
		std::string out(LZ4F_compressFrameBound(size, &prefs), '\0');
		const size_t written = LZ4F_compressFrame(out.data(), out.size(), data, size, &prefs);
		if (LZ4F_isError(written)) throw CompressionFailedException(LZ4F_getErrorName(written));
		out.resize(written);
		return out;
	}

	std::string DecompressFrame(const void *data, size_t size, size_t maxSize)
	{
		LZ4F_dctx *raw = nullptr;
		const size_t created = LZ4F_createDecompressionContext(&raw, LZ4F_VERSION);
		if (LZ4F_isError(created)) throw DecompressionFailedException(LZ4F_getErrorName(created));
		std::unique_ptr<LZ4F_dctx, decltype(&LZ4F_freeDecompressionContext)> ctx(raw, &LZ4F_freeDecompressionContext);

		const char *in = static_cast<const char *>(data);
		size_t consumed = size;
		LZ4F_frameInfo_t info;
		size_t hint = LZ4F_getFrameInfo(ctx.get(), &info, in, &consumed);
		if (LZ4F_isError(hint)) throw DecompressionFailedException(LZ4F_getErrorName(hint));

		std::string result;
		char chunk[65536];
		size_t offset = consumed;
		while (hint != 0) {
			// Both sizes go in as room available and come back as bytes used, so they must be set
			// again on each pass.
			size_t inSize = size - offset;
			size_t outSize = sizeof(chunk);
			hint = LZ4F_decompress(ctx.get(), chunk, &outSize, in + offset, &inSize, nullptr);
			if (LZ4F_isError(hint)) throw DecompressionFailedException(LZ4F_getErrorName(hint));
			// Input that ends before the frame does: nothing consumed, nothing produced.
			if (hint != 0 && inSize == 0 && outSize == 0) throw DecompressionFailedException("truncated frame");
			offset += inSize;
			// result never grows past maxSize, so the subtraction cannot wrap: with a limit of
			// 100000 and 65536 bytes held, 34464 more are accepted.
			if (outSize > maxSize - result.size())
				throw DecompressionFailedException("content larger than " + std::to_string(maxSize) + " bytes");
			result.append(chunk, outSize);
		}
		return result;
	}

} // namespace lz4
