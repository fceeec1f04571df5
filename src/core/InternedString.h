#pragma once
// A string value with a precomputed 32-bit hash, cheap to copy and to use as a hash key.
// Texts of up to 15 bytes live inside the value and allocate nothing; longer texts are shared
// through the creating thread's InternedStringTable and reference-counted, so copying one is a
// single atomic increment. Values may be copied and destroyed on any thread.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

class InternedString {
public:
	static constexpr uint32_t kMaxInlineLength = 15; // bytes stored inside the value

	// The shared text of a long string: `refs` counts the values that point here (plus a flag
	// once the owning thread's table is gone, see InternedStringTable).
	struct Entry {
		std::atomic<int32_t> refs;
		uint32_t length;
		char text[1]; // length bytes and a NUL; allocated to size
	};

	InternedString() noexcept; // the empty value: hash 0, length 0
	// hash 0: computed here; a non-zero hash is trusted as the text's hash.
	InternedString(const char *text, uint32_t length, uint32_t hash = 0);
	explicit InternedString(std::string_view text) :
		InternedString(text.data(), uint32_t(text.size())) {}
	InternedString(const InternedString &other) noexcept;
	InternedString(InternedString &&other) noexcept;
	InternedString &operator=(const InternedString &other) noexcept;
	InternedString &operator=(InternedString &&other) noexcept;
	~InternedString();

	uint32_t GetHash() const { return m_hash; }
	uint32_t GetLength() const { return m_length; } // bytes
	const char *GetText() const { return IsInline() ? m_inline : m_entry->text; } // NUL-terminated
	std::string_view GetView() const { return { GetText(), m_length }; }
	std::string ToString() const { return std::string(GetView()); }
	bool IsEmpty() const { return m_length == 0; }
	bool IsInline() const { return m_length <= kMaxInlineLength; }
	// Values sharing this value's text; 0 for inline texts.
	int32_t GetShareCount() const;

	bool operator==(const InternedString &other) const;
	bool operator==(std::string_view text) const { return GetView() == text; }

	// 32-bit FNV-1a of the bytes (the offset basis for no bytes; the empty value uses 0).
	static uint32_t Hash(const char *text, size_t length);

	struct Hasher {
		size_t operator()(const InternedString &s) const { return s.GetHash(); }
	};

private:
	void Release() noexcept;
	void Clear() noexcept; // to the empty value, without releasing
	void CopyFrom(const InternedString &other) noexcept;

	uint32_t m_hash;
	uint32_t m_length;
	union {
		char m_inline[16];
		Entry *m_entry;
	};
};
