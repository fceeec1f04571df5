#include "core/GZip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace {

	constexpr unsigned char kId1 = 0x1F;
	constexpr unsigned char kId2 = 0x8B;
	constexpr unsigned char kMethodDeflate = 8;
	constexpr size_t kHeaderSize = 10;
	constexpr size_t kTrailerSize = 8;

	enum Flags : unsigned char {
		FTEXT = 0x01,
		FHCRC = 0x02,
		FEXTRA = 0x04,
		FNAME = 0x08,
		FCOMMENT = 0x10,
		FRESERVED = 0xE0,
	};

	// Negative window bits select a raw deflate stream: no zlib header, no Adler-32.
	constexpr int kRawDeflateWindowBits = -15;
	constexpr int kCompressionLevel = 6;
	constexpr int kMemLevel = 8;

	// zlib counts in 32-bit units; larger buffers are fed in pieces.
	constexpr size_t kMaxChunk = std::numeric_limits<uInt>::max();

	uint32_t ReadLE32(const unsigned char *p)
	{
		return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
	}

	uint16_t ReadLE16(const unsigned char *p)
	{
		return uint16_t(p[0] | p[1] << 8);
	}

	void AppendLE(std::string &out, uint32_t value, int bytes)
	{
		for (int i = 0; i < bytes; i++)
			out.push_back(char((value >> (8 * i)) & 0xFF));
	}

	// Hands zlib the next piece of the input once it has used up the last one.
	void FeedInput(z_stream &zs, const unsigned char *data, size_t length, size_t &consumed)
	{
		if (zs.avail_in != 0 || consumed == length) return;
		const size_t chunk = std::min(length - consumed, kMaxChunk);
		zs.next_in = const_cast<Bytef *>(data + consumed);
		zs.avail_in = uInt(chunk);
		consumed += chunk;
	}

	struct Inflater {
		z_stream zs {};
		bool ready = false;
		Inflater() { ready = inflateInit2(&zs, kRawDeflateWindowBits) == Z_OK; }
		~Inflater()
		{
			if (ready) inflateEnd(&zs);
		}
	};

	struct Deflater {
		z_stream zs {};
		bool ready = false;
		Deflater()
		{
			ready = deflateInit2(&zs, kCompressionLevel, Z_DEFLATED, kRawDeflateWindowBits, kMemLevel,
						Z_DEFAULT_STRATEGY) == Z_OK;
		}
		~Deflater()
		{
			if (ready) deflateEnd(&zs);
		}
	};

	// Inflates the raw deflate stream at data; the stream must end within length bytes. Its
	// output may not exceed maxSize bytes. used (when given) receives the bytes the stream took.
	std::string Inflate(const unsigned char *data, size_t length, size_t maxSize, size_t *used = nullptr)
	{
		Inflater inf;
		if (!inf.ready) throw gzip::DecompressionFailedException();
		z_stream &zs = inf.zs;

		std::string out;
		size_t produced = 0;
		size_t consumed = 0;
		for (;;) {
			FeedInput(zs, data, length, consumed);
			if (produced == out.size()) {
				// One byte beyond the limit tells a stream that ends exactly at it from one that
				// goes on.
				if (out.size() > maxSize) throw gzip::DecompressionTooLargeException();
				const size_t grown = std::max<size_t>(out.size() * 2, std::max<size_t>(length * 4, 1024));
				const size_t cap = maxSize < SIZE_MAX ? maxSize + 1 : SIZE_MAX; // SIZE_MAX: no limit
				out.resize(std::min(grown, cap));
			}
			const size_t room = std::min(out.size() - produced, kMaxChunk);
			zs.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
			zs.avail_out = uInt(room);
			const int rc = inflate(&zs, Z_NO_FLUSH);
			produced += room - zs.avail_out;
			if (rc == Z_STREAM_END) break;
			if (rc == Z_OK) continue;
			// No progress possible: either the output is full (grown above) or the input ran out
			// before the end of the stream.
			if (rc == Z_BUF_ERROR && zs.avail_out == 0) continue;
			if (rc == Z_BUF_ERROR && consumed < length) continue;
			throw gzip::DecompressionFailedException();
		}
		if (produced > maxSize) throw gzip::DecompressionTooLargeException();
		out.resize(produced);
		if (used) *used = consumed - zs.avail_in;
		return out;
	}

	// Skips a zero-terminated field at pos; the terminator must lie before the trailer.
	size_t SkipZeroTerminated(const unsigned char *data, size_t pos, size_t trailer)
	{
		const unsigned char *end = data + trailer;
		const unsigned char *zero = std::find(data + pos, end, 0);
		if (zero == end) throw gzip::DecompressionFailedException();
		return size_t(zero - data) + 1;
	}

} // namespace

namespace gzip {

	uint32_t Crc32(const unsigned char *data, size_t length)
	{
		return uint32_t(crc32_z(0, data, length));
	}

	bool IsGZipped(const unsigned char *data, size_t length)
	{
		return length >= kHeaderSize + kTrailerSize && data[0] == kId1 && data[1] == kId2;
	}

	std::string DecompressDeflateOrGZip(const unsigned char *data, size_t length, size_t maxSize)
	{
		if (IsGZipped(data, length)) return DecompressGZip(data, length, maxSize);
		return DecompressDeflate(data, length, maxSize);
	}

	size_t SkipHeader(const unsigned char *data, size_t length)
	{
		if (!IsGZipped(data, length)) throw DecompressionFailedException();
		const unsigned char flags = data[3];
		if (data[2] != kMethodDeflate || (flags & FRESERVED) != 0) throw DecompressionFailedException();

		const size_t trailer = length - kTrailerSize;
		size_t pos = kHeaderSize;
		if (flags & FEXTRA) {
			if (trailer - pos < 2) throw DecompressionFailedException();
			const size_t xlen = ReadLE16(data + pos);
			if (trailer - pos < xlen + 2) throw DecompressionFailedException();
			pos += xlen + 2;
		}
		if (flags & FNAME) pos = SkipZeroTerminated(data, pos, trailer);
		if (flags & FCOMMENT) pos = SkipZeroTerminated(data, pos, trailer);
		if (flags & FHCRC) {
			if (trailer - pos < 2) throw DecompressionFailedException();
			if ((Crc32(data, pos) & 0xFFFF) != ReadLE16(data + pos)) throw DecompressionFailedException();
			pos += 2;
		}
		return pos;
	}

	std::string DecompressGZip(const unsigned char *data, size_t length, size_t maxSize)
	{
		const size_t pos = SkipHeader(data, length);
		const size_t trailer = length - kTrailerSize;
		size_t used = 0;
		std::string out = Inflate(data + pos, trailer - pos, maxSize, &used);
		// Bytes between the deflate stream and the trailer (junk, or the start of a second member
		// whose trailer was taken for this one's) mean the member is not what it claims.
		if (used != trailer - pos) throw DecompressionFailedException();
		const auto *bytes = reinterpret_cast<const unsigned char *>(out.data());
		if (Crc32(bytes, out.size()) != ReadLE32(data + trailer)) throw DecompressionFailedException();
		if (uint32_t(out.size()) != ReadLE32(data + trailer + 4)) throw DecompressionFailedException();
		return out;
	}

	std::string DecompressDeflate(const unsigned char *data, size_t length, size_t maxSize)
	{
		return Inflate(data, length, maxSize);
	}

	void CompressDeflate(const unsigned char *data, size_t length, std::string &out)
	{
		Deflater def;
		if (!def.ready) throw CompressionFailedException();
		z_stream &zs = def.zs;

		const size_t start = out.size();
		size_t consumed = 0;
		size_t produced = start;
		// A single-call bound for inputs zlib can take at once; larger inputs grow as needed.
		out.resize(produced + deflateBound(&zs, uLong(std::min(length, kMaxChunk))) + 64);
		for (;;) {
			FeedInput(zs, data, length, consumed);
			if (produced == out.size()) out.resize(out.size() * 2);
			const size_t room = std::min(out.size() - produced, kMaxChunk);
			zs.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
			zs.avail_out = uInt(room);
			const int rc = deflate(&zs, consumed == length ? Z_FINISH : Z_NO_FLUSH);
			produced += room - zs.avail_out;
			if (rc == Z_STREAM_END) break;
			if (rc != Z_OK && rc != Z_BUF_ERROR) {
				out.resize(start);
				throw CompressionFailedException();
			}
		}
		out.resize(produced);
	}

	std::string CompressGZip(const std::string &data, const std::string &fileName)
	{
		std::string out;
		out.reserve(kHeaderSize + fileName.size() + 3 + kTrailerSize);
		// MTIME 0 and OS 0xFF (unknown) keep the output independent of when and where it was made.
		const unsigned char header[kHeaderSize] = { kId1, kId2, kMethodDeflate, FNAME | FHCRC, 0, 0, 0, 0, 0, 0xFF };
		out.append(reinterpret_cast<const char *>(header), kHeaderSize);
		out.append(fileName);
		out.push_back('\0');
		AppendLE(out, Crc32(reinterpret_cast<const unsigned char *>(out.data()), out.size()) & 0xFFFF, 2);

		const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
		CompressDeflate(bytes, data.size(), out);
		AppendLE(out, Crc32(bytes, data.size()), 4);
		AppendLE(out, uint32_t(data.size()), 4);
		return out;
	}

} // namespace gzip
