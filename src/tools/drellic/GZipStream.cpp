#include "tools/drellic/GZipStream.h"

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
	if (trailer - pos > std::numeric_limits<uInt>::max())
		Fail();
	m_zs.next_in = const_cast<Bytef *>(data + pos);
	m_zs.avail_in = uInt(trailer - pos);
	m_buffer.resize(kPieceSize);
}

GZipStream::~GZipStream()
{
	if (m_zsReady)
		inflateEnd(&m_zs);
}

bool GZipStream::Refill()
{
	if (m_finished)
		return false;
	m_zs.next_out = reinterpret_cast<Bytef *>(m_buffer.data());
	m_zs.avail_out = uInt(m_buffer.size());
	const int rc = inflate(&m_zs, Z_NO_FLUSH);
	const size_t got = m_buffer.size() - m_zs.avail_out;
	if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && got > 0))
		Fail(); // damaged data, or the input ended inside the stream
	m_produced += got;
	if (m_produced > gzip::kMaxDecompressedSize)
		throw gzip::DecompressionTooLargeException();
	m_crc = uint32_t(crc32_z(m_crc, reinterpret_cast<const Bytef *>(m_buffer.data()), got));
	if (rc == Z_STREAM_END) {
		m_finished = true;
		if (m_crc != ReadLE32(m_trailer) || uint32_t(m_produced) != ReadLE32(m_trailer + 4))
			Fail();
	}
	m_pos = m_buffer.data();
	m_end = m_pos + got;
	return got > 0 || Refill();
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
