#pragma once
// Inflates one gzip member piece by piece into a few small reused buffers, with the checks of
// gzip::DecompressGZip: the same header rules, the trailer taken as the input's last eight bytes,
// the same size limit. A saved game of tens of megabytes inflated whole costs as much in fresh
// memory (page faults, zero-filling, regrowth copies) as in inflating; streamed, the decoder reads
// the bytes while they are still in the cache.
//
// Inflating runs on a thread of its own, a few pieces ahead of the reader, so that it overlaps
// with decoding and writing instead of adding to them. Its failures reach the reader at the place
// in the stream where they were found, so the reader sees exactly what a single thread would.

#include "core/GZip.h"

#include <zlib.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <mutex>
#include <thread>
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

	// An input adapter of nlohmann json's parsers over the inflated bytes: they read a byte at a
	// time, so the place in the current piece is kept here, inside the parser, instead of behind
	// a pointer to the stream. Reading throws gzip::DecompressionFailedException when the stream
	// turns out damaged or too large; the last bytes are handed out only after the trailer's
	// checks passed. One adapter reads the stream at a time, from where Peek left it.
	class Adapter {
	public:
		using char_type = char;

		explicit Adapter(GZipStream &stream) :
			m_stream(&stream), m_pos(stream.m_pos), m_end(stream.m_end) {}
		std::char_traits<char>::int_type get_character()
		{
			if (m_pos == m_end) [[unlikely]] {
				if (!m_stream->Refill())
					return std::char_traits<char>::eof();
				m_pos = m_stream->m_pos;
				m_end = m_stream->m_end;
			}
			return std::char_traits<char>::to_int_type(*m_pos++);
		}

	private:
		GZipStream *m_stream;
		const char *m_pos;
		const char *m_end;
	};

private:
	static constexpr size_t kPieces = 4; // buffers in flight between the two threads

	// The reader's side: takes the next inflated piece; false at the end of the stream (after
	// its checks). Throws what the inflating thread found at this place.
	bool Refill();
	// The inflating thread.
	void Inflate();
	// Inflates into buffer; false once the stream ended (with its checks passed).
	bool InflatePiece(std::vector<char> &buffer, size_t &got);

	// Owned by the inflating thread once it runs.
	z_stream m_zs {};
	bool m_zsReady = false;
	const unsigned char *m_trailer; // the last eight bytes: CRC-32 and length of the output
	uint32_t m_crc = 0;
	size_t m_produced = 0;

	// Shared, under m_lock.
	std::mutex m_lock;
	std::condition_variable m_changed;
	std::vector<char> m_buffers[kPieces];
	size_t m_sizes[kPieces] = {};
	uint64_t m_filled = 0; // pieces inflated so far
	uint64_t m_released = 0; // pieces the reader is done with
	bool m_ended = false; // no piece will follow m_filled
	bool m_stop = false; // the reader is going away
	std::exception_ptr m_error; // what ended the stream, when it failed

	// The reader's.
	uint64_t m_taken = 0; // pieces handed to the reader
	bool m_holding = false;
	bool m_finished = false;
	size_t m_delivered = 0;
	size_t m_firstZero = SIZE_MAX;
	const char *m_pos = nullptr;
	const char *m_end = nullptr;

	std::thread m_thread; // last: started once everything above is ready
};
