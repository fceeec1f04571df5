#pragma once
// A bounded multi-producer, multi-consumer queue of pointers with 1024 slots and no lock.
//
// Positions only grow; slot = position & 1023. Each slot carries the position it is ready for:
// p when it may be written for position p, p + 1 once the item of position p is in it, and
// p + 1024 once that item was taken (ready for the next lap). A producer claims position p on
// `head` only when its slot says p, a consumer only when it says p + 1, so each position is
// written once and read once, in order: a producer's pushes come out in the order it made them
// even when the ring runs full and producers of two laps meet on one slot.
//
// TryPush fails instead of waiting when the ring is full and Pop returns null when the next item
// is not there yet: callers decide what to do (help by running work, wait, or keep the item
// elsewhere) rather than spinning on a slot that nobody may ever empty. The counters are
// unsigned and compared by difference, so they may wrap.

#include <atomic>
#include <cstdint>

template <typename T>
class LockFreeRing {
public:
	static constexpr uint32_t kCapacity = 1024; // slots; a power of two
	static constexpr uint32_t kMask = kCapacity - 1;

	LockFreeRing()
	{
		for (uint32_t i = 0; i < kCapacity; ++i) {
			m_slots[i].sequence.store(i, std::memory_order_relaxed);
			m_slots[i].item = nullptr;
		}
	}
	LockFreeRing(const LockFreeRing &) = delete;
	LockFreeRing &operator=(const LockFreeRing &) = delete;

	// Appends an item; false (and nothing changed) when the ring is full.
	bool TryPush(T *item)
	{
		uint32_t pos = m_head.load();
		for (;;) {
			Slot &slot = m_slots[pos & kMask];
			const int32_t lag = int32_t(slot.sequence.load(std::memory_order_acquire) - pos);
			if (lag == 0) {
				if (m_head.compare_exchange_weak(pos, pos + 1))
					break;
			} else if (lag < 0)
				return false; // the slot still holds the item of the previous lap
			else
				pos = m_head.load();
		}
		Slot &slot = m_slots[pos & kMask];
		slot.item = item;
		slot.sequence.store(pos + 1, std::memory_order_release);
		return true;
	}

	// Takes the oldest item; null when the ring is empty or the oldest item is still being written.
	T *Pop()
	{
		uint32_t pos = m_tail.load();
		for (;;) {
			Slot &slot = m_slots[pos & kMask];
			const int32_t lag = int32_t(slot.sequence.load(std::memory_order_acquire) - (pos + 1));
			if (lag == 0) {
				if (m_tail.compare_exchange_weak(pos, pos + 1))
					break;
			} else if (lag < 0)
				return nullptr;
			else
				pos = m_tail.load();
		}
		Slot &slot = m_slots[pos & kMask];
		T *item = slot.item;
		slot.sequence.store(pos + kCapacity, std::memory_order_release);
		return item;
	}

	// Items claimed for writing and not yet claimed for reading.
	int32_t Size() const
	{
		const uint32_t tail = m_tail.load();
		return int32_t(m_head.load() - tail);
	}
	bool Empty() const { return Size() < 1; }
	bool Full() const { return Size() >= int32_t(kCapacity); }

private:
	// One cache line per slot: the producer of one position and the consumer of the previous one
	// must not fight over a line.
	struct alignas(64) Slot {
		std::atomic<uint32_t> sequence;
		T *item;
	};

	// Producers and consumers hammer different counters: keep each on its own cache line.
	alignas(64) std::atomic<uint32_t> m_head { 0 };
	alignas(64) std::atomic<uint32_t> m_tail { 0 };
	Slot m_slots[kCapacity];
};
