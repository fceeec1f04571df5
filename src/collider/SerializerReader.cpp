/*
 * Decodes fixed-width values, length-prefixed text and raw byte runs from a borrowed range by
 * moving one cursor forward. Every read passes through Take, which checks the remaining bytes
 * before it advances. String needs two such steps, so it restores the cursor itself when the
 * second would fail.
 */
#include "collider/SerializerReader.h"

#include <cstring>
#include <stdexcept>

namespace Serializer {

	namespace {
		template <typename T>
		T GetLittleEndian(const char *p)
		{
			T v = 0;
			// The first byte is the least significant, whatever the host's byte order: 34 12 (hex)
			// gives 0x1234.
			for (size_t i = 0; i < sizeof(T); ++i)
				v |= T(uint8_t(p[i])) << (8 * i);
			return v;
		}
	} // namespace

	const char *Reader::Take(size_t size)
	{
		if (size > Remaining())
			throw std::out_of_range("Serializer::Reader encountered truncated stream.");
		const char *p = m_cursor;
		m_cursor += size;
		return p;
	}

	uint32_t Reader::Int32() { return GetLittleEndian<uint32_t>(Take(4)); }
	uint16_t Reader::Int16() { return GetLittleEndian<uint16_t>(Take(2)); }
	uint8_t Reader::Byte() { return uint8_t(*Take(1)); }
	bool Reader::Bool() { return (Byte() & 1) != 0; }

	float Reader::Float()
	{
		const uint32_t bits = GetLittleEndian<uint32_t>(Take(4));
		float v;
		std::memcpy(&v, &bits, sizeof v);
		return v;
	}

	double Reader::Double()
	{
		const uint64_t bits = GetLittleEndian<uint64_t>(Take(8));
		double v;
		std::memcpy(&v, &bits, sizeof v);
		return v;
	}

	std::string Reader::String()
	{
		const char *start = m_cursor;
		const uint32_t n = Int32();
		// Checked before Take, whose own throw would leave the cursor just past the length already
		// read.
		if (n > Remaining()) {
			m_cursor = start;
			throw std::out_of_range("Serializer::Reader encountered truncated stream.");
		}
		const char *p = Take(n);
		size_t len = n;
		if (len > 0 && p[len - 1] == '\0')
			--len;
		return std::string(p, len);
	}

	void Reader::Blob(void *out, size_t size)
	{
		const char *p = Take(size);
		// memcpy must not be given a null pointer even for zero bytes, which an empty destination
		// may have.
		if (size)
			std::memcpy(out, p, size);
	}

	void Reader::Skip(size_t size) { Take(size); }

} // namespace Serializer
