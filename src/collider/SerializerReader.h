#pragma once
// Reads the little-endian primitives of Serializer::Writer from a byte range it does not own.
// Every read that would pass the end throws std::out_of_range "Serializer::Reader encountered
// truncated stream." and leaves the cursor where it was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Serializer {

	class Reader {
	public:
		Reader() = default;
		Reader(const char *begin, const char *end) :
			m_begin(begin), m_end(end), m_cursor(begin) {}
		explicit Reader(std::string_view data) :
			Reader(data.data(), data.data() + data.size()) {}

		uint32_t Int32();
		uint16_t Int16();
		uint8_t Byte();
		bool Bool(); // true when the lowest bit is set
		float Float();
		double Double();
		std::string String(); // drops one trailing NUL byte
		void Blob(void *out, size_t size);
		void Skip(size_t size);

		bool AtEnd() const { return m_cursor == m_end; }
		size_t Remaining() const { return size_t(m_end - m_cursor); }
		size_t Position() const { return size_t(m_cursor - m_begin); }

	private:
		const char *Take(size_t size);

		const char *m_begin = nullptr;
		const char *m_end = nullptr;
		const char *m_cursor = nullptr;
	};

} // namespace Serializer
