#include "core/InternedStringTable.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
	thread_local std::unique_ptr<InternedStringTable> t_table;

	// Set in an entry's count when its table is torn down: the value that drops the last
	// reference then frees the entry. Far above any real count of references.
	constexpr int32_t kOrphaned = 1 << 30;

	InternedString::Entry *NewEntry(const char *text, uint32_t length)
	{
		void *memory = std::malloc(offsetof(InternedString::Entry, text) + length + 1);
		if (!memory)
			throw std::bad_alloc();
		auto *entry = static_cast<InternedString::Entry *>(memory);
		new (&entry->refs) std::atomic<int32_t>(0);
		entry->length = length;
		std::memcpy(entry->text, text, length);
		entry->text[length] = '\0';
		return entry;
	}

	void FreeEntry(InternedString::Entry *entry)
	{
		entry->refs.~atomic();
		std::free(entry);
	}

	bool Matches(const InternedString::Entry *entry, const char *text, uint32_t length)
	{
		return entry->length == length && std::memcmp(entry->text, text, length) == 0;
	}
} // namespace

InternedStringTable &InternedStringTable::Get()
{
	if (!t_table)
		t_table.reset(new InternedStringTable());
	return *t_table;
}

uint32_t InternedStringTable::PurgeIfDue(bool force)
{
	return t_table ? t_table->Purge(force, Clock::now()) : 0;
}

InternedStringTable::InternedStringTable() :
	m_lastPurge(Clock::now())
{
	Allocate(kInitialCapacity);
}

InternedStringTable::~InternedStringTable()
{
	for (uint32_t slot = 0; slot < m_capacity; ++slot) {
		if (m_keys[slot] && m_entries[slot]->refs.fetch_add(kOrphaned, std::memory_order_acq_rel) == 0)
			FreeEntry(m_entries[slot]);
	}
}

void InternedStringTable::ReleaseEntry(Entry *entry) noexcept
{
	if (entry->refs.fetch_sub(1, std::memory_order_acq_rel) == kOrphaned + 1)
		FreeEntry(entry);
}

int32_t InternedStringTable::GetUseCount(const Entry *entry)
{
	return entry->refs.load(std::memory_order_acquire) & (kOrphaned - 1);
}

void InternedStringTable::Allocate(uint32_t capacity)
{
	m_capacity = capacity;
	m_count = 0;
	m_keys = std::make_unique<uint32_t[]>(capacity);
	m_distances = std::make_unique<uint32_t[]>(capacity);
	m_entries = std::make_unique<Entry *[]>(capacity);
}

InternedStringTable::Entry *InternedStringTable::Find(const char *text, uint32_t length, uint32_t hash) const
{
	const uint32_t key = KeyOf(hash);
	const uint32_t mask = m_capacity - 1;
	// Texts with equal hashes sit next to each other in one probe run: keep probing past a key
	// whose text differs.
	for (uint32_t slot = key & mask, distance = 0;; slot = (slot + 1) & mask, ++distance) {
		if (m_keys[slot] == 0 || m_distances[slot] < distance)
			return nullptr;
		if (m_keys[slot] == key && Matches(m_entries[slot], text, length))
			return m_entries[slot];
	}
}

InternedStringTable::Entry *InternedStringTable::Intern(const char *text, uint32_t length, uint32_t hash)
{
	Entry *entry = Find(text, length, hash);
	if (!entry) {
		// Keep at most 90% of the slots used so that probe runs stay short.
		if (m_count > uint32_t(uint64_t(m_capacity) * 9 / 10))
			Grow();
		entry = NewEntry(text, length);
		InsertNew(KeyOf(hash), entry);
	}
	// A count at 0 (not yet purged) may be revived: only this thread purges, so no race.
	entry->refs.fetch_add(1, std::memory_order_relaxed);
	return entry;
}

void InternedStringTable::InsertNew(uint32_t key, Entry *entry)
{
	const uint32_t mask = m_capacity - 1;
	uint32_t distance = 0;
	for (uint32_t slot = key & mask;; slot = (slot + 1) & mask, ++distance) {
		if (m_keys[slot] == 0) {
			m_keys[slot] = key;
			m_distances[slot] = distance;
			m_entries[slot] = entry;
			++m_count;
			return;
		}
		// Robin Hood: the item further from home keeps the slot, the other moves on.
		if (m_distances[slot] < distance) {
			std::swap(m_keys[slot], key);
			std::swap(m_distances[slot], distance);
			std::swap(m_entries[slot], entry);
		}
	}
}

void InternedStringTable::Grow()
{
	const uint32_t oldCapacity = m_capacity;
	std::unique_ptr<uint32_t[]> keys = std::move(m_keys);
	std::unique_ptr<Entry *[]> entries = std::move(m_entries);
	Allocate(oldCapacity * 2);
	for (uint32_t slot = 0; slot < oldCapacity; ++slot) {
		if (keys[slot])
			InsertNew(keys[slot], entries[slot]);
	}
}

void InternedStringTable::EraseSlot(uint32_t slot)
{
	const uint32_t mask = m_capacity - 1;
	--m_count;
	// Backward shift: pull the rest of the probe run one slot closer to home.
	for (uint32_t next = (slot + 1) & mask; m_keys[next] != 0 && m_distances[next] != 0; next = (next + 1) & mask) {
		m_keys[slot] = m_keys[next];
		m_distances[slot] = m_distances[next] - 1;
		m_entries[slot] = m_entries[next];
		slot = next;
	}
	m_keys[slot] = 0;
	m_distances[slot] = 0;
	m_entries[slot] = nullptr;
}

uint32_t InternedStringTable::Purge(bool force, Clock::time_point now)
{
	if (!force && now - m_lastPurge < kPurgeInterval)
		return 0;
	m_lastPurge = now;
	uint32_t removed = 0;
	for (uint32_t slot = 0; slot < m_capacity && m_count > 0;) {
		if (m_keys[slot] && m_entries[slot]->refs.load(std::memory_order_acquire) == 0) {
			FreeEntry(m_entries[slot]);
			EraseSlot(slot);
			++removed;
			continue; // the erase pulled the next entry of the run into this slot
		}
		++slot;
	}
	return removed;
}
