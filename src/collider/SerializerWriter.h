#pragma once
// Appends little-endian values, packed with no alignment, to an in-memory byte string: the
// primitives every record of a compiled model is written in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Serializer {

	class Writer {
	public:
		Writer() = default;

		void Int32(uint32_t v);
		void Int16(uint16_t v);
		void Byte(uint8_t v);
		void Bool(bool v); // 1 or 0
		void Float(float v);
		void Double(double v);
		void String(std::string_view s); // u32 byte count, then the bytes, no terminator
		void String(const char *s); // a null text is written as the empty one
		void Blob(const void *data, size_t size); // the raw bytes; the count is the record's business

		const std::string &GetData() const { return m_data; }
		std::string &GetData() { return m_data; }

	private:
		std::string m_data;
	};

} // namespace Serializer
