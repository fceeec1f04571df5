#include "tools/drellic/GZipStream.h"

#include <cstring>
#include <limits>

namespace {

	// Large enough that zlib runs at full speed, small enough to stay in the cache.
	constexpr size_t kPieceSize = 256 * 1024;
	constexpr size_t kTrailerSize = 8;

	[[noreturn]] void Fail() { throw gzip::DecompressionFailedException(); }

	uint32_t ReadLE32(const unsigned char *p)
	{
		return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
	}

} // namespace

GZipStream::GZipStream(const unsigned char *data, size_t length) :
	m_trailer(data + length - kTrailerSize)
{
	// The whole decoder's header checks, so both accept and refuse exactly the same files.
	const size_t pos = gzip::SkipHeader(data, length);
	const size_t trailer = length - kTrailerSize;

	// Raw deflate (negative window bits): the member's own framing was checked above.
	if (inflateInit2(&m_zs, -15) != Z_OK)
		Fail();
	m_zsReady = true;
	// Saved games stay far below 4 GiB compressed, the most zlib takes in one piece.
	if (trailer - pos > std::numeric_limits<uInt>::max()) {
		inflateEnd(&m_zs);
		m_zsReady = false;
		Fail();
	}
	m_zs.next_in = const_cast<Bytef *>(data + pos);
	m_zs.avail_in = uInt(trailer - pos);
	for (std::vector<char> &buffer : m_buffers)
		buffer.resize(kPieceSize);
	m_thread = std::thread([this] { Inflate(); });
}

GZipStream::~GZipStream()
{
	{
		std::lock_guard lock(m_lock);
		m_stop = true;
	}
	m_changed.notify_all();
	if (m_thread.joinable())
		m_thread.join();
	if (m_zsReady)
		inflateEnd(&m_zs);
}

bool GZipStream::InflatePiece(std::vector<char> &buffer, size_t &got)
{
	m_zs.next_out = reinterpret_cast<Bytef *>(buffer.data());
	m_zs.avail_out = uInt(buffer.size());
	const int rc = inflate(&m_zs, Z_NO_FLUSH);
	got = buffer.size() - m_zs.avail_out;
	if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && got > 0))
		Fail(); // damaged data, or the input ended inside the stream
	m_produced += got;
	if (m_produced > gzip::kMaxDecompressedSize)
		throw gzip::DecompressionTooLargeException();
	m_crc = uint32_t(crc32_z(m_crc, reinterpret_cast<const Bytef *>(buffer.data()), got));
	if (rc != Z_STREAM_END)
		return true;
	// The stream must end right at the trailer: bytes between them (junk, or a second member
	// whose trailer was taken for this one's) make the member corrupt, as gzip -t says.
	if (m_zs.avail_in != 0)
		Fail();
	if (m_crc != ReadLE32(m_trailer) || uint32_t(m_produced) != ReadLE32(m_trailer + 4))
		Fail();
	return false;
}

void GZipStream::Inflate()
{
	std::exception_ptr error;
	for (uint64_t piece = 0;; ++piece) {
		{
			std::unique_lock lock(m_lock);
			m_changed.wait(lock, [&] { return m_stop || piece - m_released < kPieces; });
			if (m_stop)
				return;
		}
		// The slot is the reader's no longer: fill it without the lock.
		std::vector<char> &buffer = m_buffers[piece % kPieces];
		size_t got = 0;
		bool more = false;
		try {
			more = InflatePiece(buffer, got);
		} catch (...) {
			error = std::current_exception();
		}
		std::lock_guard lock(m_lock);
		if (error) {
			m_error = error;
			m_ended = true;
		} else {
			m_sizes[piece % kPieces] = got;
			m_filled = piece + 1;
			m_ended = !more;
		}
		m_changed.notify_all();
		if (m_ended)
			return;
	}
}

bool GZipStream::Refill()
{
	for (;;) {
		if (m_finished)
			return false;
		std::unique_lock lock(m_lock);
		if (m_holding) {
			++m_released;
			m_holding = false;
			m_changed.notify_all();
		}
		m_changed.wait(lock, [&] { return m_filled > m_taken || m_ended; });
		if (m_filled == m_taken) {
			// Every piece before the end was read: now its failure, if any, is due.
			m_finished = true;
			if (m_error)
				std::rethrow_exception(m_error);
			return false;
		}
		const size_t slot = size_t(m_taken % kPieces);
		const size_t got = m_sizes[slot];
		++m_taken;
		m_holding = true;
		lock.unlock();

		m_pos = m_buffers[slot].data();
		m_end = m_pos + got;
		if (m_firstZero == SIZE_MAX) {
			if (const void *zero = std::memchr(m_pos, 0, got))
				m_firstZero = m_delivered + size_t(static_cast<const char *>(zero) - m_pos);
		}
		m_delivered += got;
		if (got > 0)
			return true;
	}
}

int GZipStream::Peek()
{
	if (m_pos == m_end && !Refill())
		return -1;
	return static_cast<unsigned char>(*m_pos);
}

void GZipStream::Drain()
{
	while (Refill()) {
	}
}
