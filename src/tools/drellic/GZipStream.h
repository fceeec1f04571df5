#pragma once
// Inflates one gzip member piece by piece into a small reused buffer, with the checks of
// gzip::DecompressGZip: the same header rules, the trailer taken as the input's last eight bytes,
// the same size limit. A saved game of tens of megabytes inflated whole costs as much in fresh
// memory (page faults, zero-filling, regrowth copies) as in inflating; streamed, the decoder reads
// the bytes while they are still in the cache.

#include "core/GZip.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

class GZipStream {
public:
	// data (length bytes, gzip::IsGZipped holds) must outlive the stream. Throws
	// gzip::DecompressionFailedException for a header that gzip::DecompressGZip refuses.
	GZipStream(const unsigned char *data, size_t length);
	~GZipStream();
	GZipStream(const GZipStream &) = delete;
	GZipStream &operator=(const GZipStream &) = delete;

	// The first inflated byte, or -1 when there is none.
	int Peek();
	// Inflates the rest, so that a damaged stream is noticed even when its reader stopped early.
	void Drain(); // throws gzip::DecompressionFailedException
	// The offset of the first zero byte inflated so far; SIZE_MAX while there is none. JSON text
	// cannot hold one, and the text parser takes one for the end of its input.
	size_t FirstZero() const { return m_firstZero; }

	// An input iterator over the inflated bytes, for nlohmann json's parsers. Reading throws
	// gzip::DecompressionFailedException when the stream turns out damaged or too large; the
	// last bytes are handed out only after the trailer's checks passed.
	class Iterator {
	public:
		using iterator_category = std::input_iterator_tag;
		using value_type = char;
		using difference_type = std::ptrdiff_t;
		using pointer = const char *;
		using reference = const char &;

		Iterator() = default; // the end
		explicit Iterator(GZipStream *stream) : m_stream(stream) {}
		reference operator*() const { return *m_stream->m_pos; }
		Iterator &operator++()
		{
			++m_stream->m_pos;
			return *this;
		}
		bool operator==(const Iterator &other) const { return AtEnd() == other.AtEnd(); }
		bool operator!=(const Iterator &other) const { return !(*this == other); }

	private:
		bool AtEnd() const { return !m_stream || (m_stream->m_pos == m_stream->m_end && !m_stream->Refill()); }
		GZipStream *m_stream = nullptr;
	};
	Iterator begin() { return Iterator(this); }
	Iterator end() { return Iterator(); }

private:
	// Inflates the next piece; false at the end of the stream (after its checks).
	bool Refill();

	z_stream m_zs{};
	bool m_zsReady = false;
	bool m_finished = false;
	const unsigned char *m_trailer; // the last eight bytes: CRC-32 and length of the output
	uint32_t m_crc = 0;
	size_t m_produced = 0;
	size_t m_firstZero = SIZE_MAX;
	std::vector<char> m_buffer;
	const char *m_pos = nullptr;
	const char *m_end = nullptr;
};
