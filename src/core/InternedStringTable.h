#pragma once
// The per-thread table behind long InternedStrings: Robin Hood open addressing keyed by the
// 32-bit hash, with the text compared as well, so two texts that share a hash get two entries.
//
// Entries whose count dropped to 0 stay until the owning thread purges them (PurgeIfDue: workers
// after each task, the main thread once per frame), so a text that comes and goes every frame is
// not reallocated each time. When the thread exits, unreferenced entries are freed and the others
// are handed to their last value, which frees them on release.

#include "core/InternedString.h"

#include <chrono>
#include <cstdint>
#include <memory>

class InternedStringTable {
public:
	using Clock = std::chrono::steady_clock;
	using Entry = InternedString::Entry;

	static constexpr uint32_t kInitialCapacity = 16384; // slots; doubled on growth
	static constexpr std::chrono::microseconds kPurgeInterval { 15 }; // between unforced purges

	~InternedStringTable();
	InternedStringTable(const InternedStringTable &) = delete;
	InternedStringTable &operator=(const InternedStringTable &) = delete;

	// The calling thread's table, built on first use and torn down at thread exit.
	static InternedStringTable &Get();
	// Purges the calling thread's table when forced or when kPurgeInterval has passed since its
	// last purge; a thread that never built a table has nothing to do. Returns entries removed.
	static uint32_t PurgeIfDue(bool force);

	// The same with an explicit clock reading.
	uint32_t Purge(bool force, Clock::time_point now);
	// The entry of this text (with this hash), or null; never takes a reference.
	Entry *Find(const char *text, uint32_t length, uint32_t hash) const;
	// The entry of this text with one more reference, created when missing.
	Entry *Intern(const char *text, uint32_t length, uint32_t hash);

	uint32_t GetCount() const { return m_count; } // entries, referenced or not
	uint32_t GetCapacity() const { return m_capacity; } // slots

	// Value-side operations, safe on any thread.
	static void ReleaseEntry(Entry *entry) noexcept;
	static int32_t GetUseCount(const Entry *entry);

private:
	InternedStringTable();

	static uint32_t KeyOf(uint32_t hash) { return hash ? hash : 1; } // key 0 marks an empty slot
	void Allocate(uint32_t capacity);
	void Grow();
	void InsertNew(uint32_t key, Entry *entry);
	void EraseSlot(uint32_t slot);

	std::unique_ptr<uint32_t[]> m_keys;
	std::unique_ptr<uint32_t[]> m_distances; // from the home slot; wide enough for any probe run
	std::unique_ptr<Entry *[]> m_entries;
	uint32_t m_capacity = 0;
	uint32_t m_count = 0;
	Clock::time_point m_lastPurge;
};
