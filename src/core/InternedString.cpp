/*
 * Keeps short texts inside the object and longer ones as counted references to entries of a shared
 * table. The inline bytes and the entry pointer share storage, so copying m_inline carries either
 * form. Copies add a reference, moves hand theirs over, and Release gives it back.
 */
#include "core/InternedString.h"

#include "core/InternedStringTable.h"

#include <cstring>

uint32_t InternedString::Hash(const char *text, size_t length)
{
	uint32_t hash = 2166136261u; // FNV offset basis
	for (size_t i = 0; i < length; ++i) {
		// Without the cast, a signed char such as 0xC3 would extend to 0xFFFFFFC3 and change the
		// hash.
		hash ^= uint8_t(text[i]);
		hash *= 16777619u; // FNV prime
	}
	return hash;
}

InternedString::InternedString() noexcept
{
	Clear();
}

void InternedString::Clear() noexcept
{
	// Empty text has hash 0, not the offset basis Hash gives for no bytes; the constructor comes
	// here too, so empty strings compare equal.
	m_hash = 0;
	m_length = 0;
	std::memset(m_inline, 0, sizeof(m_inline));
}

InternedString::InternedString(const char *text, uint32_t length, uint32_t hash) :
	m_hash(0),
	m_length(length)
{
	if (length == 0) {
		Clear();
		return;
	}
	// A hash of 0 means not computed yet; any other value is taken unchecked and must match Hash,
	// since operator== compares hashes first.
	m_hash = hash ? hash : Hash(text, length);
	std::memset(m_inline, 0, sizeof(m_inline));
	if (IsInline())
		std::memcpy(m_inline, text, length);
	else
		m_entry = InternedStringTable::Get().Intern(text, length, m_hash);
}

InternedString::InternedString(const InternedString &other) noexcept
{
	CopyFrom(other);
}

InternedString::InternedString(InternedString &&other) noexcept :
	m_hash(other.m_hash),
	m_length(other.m_length)
{
	std::memcpy(m_inline, other.m_inline, sizeof(m_inline));
	// Clears without Release, because the reference now belongs to this object.
	other.Clear();
}

InternedString &InternedString::operator=(const InternedString &other) noexcept
{
	if (this != &other) {
		// Take the new reference before dropping the old one: both may be the same entry.
		InternedString copy(other);
		*this = std::move(copy);
	}
	return *this;
}

InternedString &InternedString::operator=(InternedString &&other) noexcept
{
	if (this != &other) {
		Release();
		m_hash = other.m_hash;
		m_length = other.m_length;
		std::memcpy(m_inline, other.m_inline, sizeof(m_inline));
		other.Clear();
	}
	return *this;
}

InternedString::~InternedString()
{
	Release();
}

void InternedString::CopyFrom(const InternedString &other) noexcept
{
	m_hash = other.m_hash;
	m_length = other.m_length;
	std::memcpy(m_inline, other.m_inline, sizeof(m_inline));
	if (!IsInline())
		m_entry->refs.fetch_add(1, std::memory_order_relaxed);
}

void InternedString::Release() noexcept
{
	if (!IsInline())
		InternedStringTable::ReleaseEntry(m_entry);
}

int32_t InternedString::GetShareCount() const
{
	return IsInline() ? 0 : InternedStringTable::GetUseCount(m_entry);
}

bool InternedString::operator==(const InternedString &other) const
{
	if (m_hash != other.m_hash || m_length != other.m_length)
		return false;
	if (!IsInline() && m_entry == other.m_entry)
		return true;
	return std::memcmp(GetText(), other.GetText(), m_length) == 0;
}
