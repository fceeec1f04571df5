/*
 * Turns each value into bytes at the end of one growing string. Floating-point values are copied
 * bit for bit into an integer of the same width first, so they share the integers' byte order and
 * keep their exact bit pattern.
 */
#include "collider/SerializerWriter.h"

#include <cstring>

namespace Serializer {

	namespace {
		template <typename T>
		void PutLittleEndian(std::string &out, T bits)
		{
			for (size_t i = 0; i < sizeof(T); ++i)
				out.push_back(char(uint8_t(bits >> (8 * i))));
		}
	} // namespace

	void Writer::Int32(uint32_t v) { PutLittleEndian(m_data, v); }
	void Writer::Int16(uint16_t v) { PutLittleEndian(m_data, v); }
	void Writer::Byte(uint8_t v) { m_data.push_back(char(v)); }
	void Writer::Bool(bool v) { m_data.push_back(v ? 1 : 0); }

	void Writer::Float(float v)
	{
		uint32_t bits;
		std::memcpy(&bits, &v, sizeof bits);
		PutLittleEndian(m_data, bits);
	}

	void Writer::Double(double v)
	{
		uint64_t bits;
		std::memcpy(&bits, &v, sizeof bits);
		PutLittleEndian(m_data, bits);
	}

	void Writer::String(std::string_view s)
	{
		Int32(uint32_t(s.size()));
		m_data.append(s.data(), s.size());
	}

	void Writer::String(const char *s)
	{
		// A string_view cannot be built from a null pointer. The empty view writes just the count,
		// four zero bytes.
		String(s ? std::string_view(s) : std::string_view());
	}

	void Writer::Blob(const void *data, size_t size)
	{
		m_data.append(static_cast<const char *>(data), size);
	}

} // namespace Serializer
