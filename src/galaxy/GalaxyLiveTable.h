#pragma once
// The master cache's table of live objects: key → object, looked up by exact key only. Open
// addressing with linear probing in one array, so that entering a job's results takes no
// allocation per entry (the job pump enters tens of thousands of sectors a second, and a node
// per entry made the allocator the pump's biggest cost after the slave's own table).
//
// Slots with a null object are free; a null object is never stored. Erasing shifts the entries
// after it back, so lookups never meet a tombstone. The table grows at half full and never
// shrinks, as a node table's bucket array does not.

#include "galaxy/SystemPath.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename T, typename HashT, typename EqualT>
class GalaxyLiveTable {
public:
	size_t Size() const { return m_size; }
	bool Empty() const { return m_size == 0; }
	size_t Capacity() const { return m_slots.size(); }

	// The object entered under the key, or null.
	T *Find(const SystemPath &key) const { return m_size == 0 ? nullptr : m_slots[Locate(key)].object; }

	// Enters object under the key unless the key is entered already. Returns the slot's object
	// (to be replaced through the reference, never with null) and whether it was entered now.
	std::pair<T *&, bool> TryEmplace(const SystemPath &key, T *object)
	{
		if (2 * (m_size + 1) > m_slots.size())
			Grow();
		Slot &slot = m_slots[Locate(key)];
		if (slot.object)
			return { slot.object, false };
		slot = { key, object };
		++m_size;
		return { slot.object, true };
	}

	// Removes the key's entry when it holds this object; true when one was removed.
	bool Erase(const SystemPath &key, const T *object)
	{
		if (m_size == 0)
			return false;
		const size_t i = Locate(key);
		if (m_slots[i].object != object || !object)
			return false;
		// Backward shift: every later entry of the run that may move into the hole moves, so
		// each stays reachable from its home slot without crossing a free one.
		for (size_t hole = i, j = (i + 1) & m_mask;; j = (j + 1) & m_mask) {
			if (!m_slots[j].object) {
				m_slots[hole].object = nullptr;
				break;
			}
			const size_t home = Home(m_slots[j].key);
			// j's entry may fill the hole when its home is not in (hole, j], cyclically.
			const bool homeAfterHole = ((j - home) & m_mask) < ((j - hole) & m_mask);
			if (!homeAfterHole) {
				m_slots[hole] = m_slots[j];
				hole = j;
			}
		}
		--m_size;
		return true;
	}

private:
	struct Slot {
		SystemPath key;
		T *object = nullptr;
	};

	size_t Home(const SystemPath &key) const
	{
		// Fibonacci hashing: the high bits of the product mix every bit of the hash.
		return size_t((uint64_t(HashT()(key)) * 0x9E3779B97F4A7C15ull) >> m_shift);
	}

	// The key's slot, or the free slot that ends its probe run. Needs at least one free slot.
	size_t Locate(const SystemPath &key) const
	{
		size_t i = Home(key);
		while (m_slots[i].object && !EqualT()(m_slots[i].key, key))
			i = (i + 1) & m_mask;
		return i;
	}

	void Grow()
	{
		std::vector<Slot> old = std::move(m_slots);
		const size_t capacity = old.empty() ? 64 : old.size() * 2;
		m_slots.assign(capacity, Slot());
		m_mask = capacity - 1;
		m_shift = 64 - unsigned(__builtin_ctzll(capacity));
		for (const Slot &slot : old) {
			if (slot.object)
				m_slots[Locate(slot.key)] = slot;
		}
	}

	std::vector<Slot> m_slots;
	size_t m_size = 0;
	size_t m_mask = 0;
	unsigned m_shift = 64;
};
