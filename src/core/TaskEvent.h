#pragma once
// Where threads of the task graph sleep until something they wait for may have happened.
//
// Every sleeper has a condition of its own (its set is done, the ring has room, there is work),
// so a wake-up is never a unit that one thread takes for another: Notify wakes every thread
// inside Wait, and each re-checks its own condition. A thread whose condition became true
// therefore always wakes, whatever order the wake-ups come in.
//
// Why it cannot miss a change: Wait registers, reads the epoch, then checks its condition, and
// sleeps only while the epoch is still the one it read. Notify comes after the change it reports
// and reads the number of registered waiters: if it saw none, the registration came later, so the
// condition check sees the change; if it saw some, it moves the epoch on, and a waiter either
// read the new epoch (so its check came after the change) or sleeps on the old one and is woken.
// This holds when the change and the condition use sequentially consistent atomics, as the
// graph's counters and rings do.

#include <atomic>
#include <cstdint>

class TaskEvent {
public:
	// Wakes every waiting thread; one atomic load when nobody waits.
	void Notify()
	{
		if (m_waiters.load() > 0) {
			m_epoch.fetch_add(1);
			m_epoch.notify_all();
		}
	}

	// Returns once done() is true; sleeps between checks until the next Notify.
	template <typename Done>
	void Wait(Done done)
	{
		m_waiters.fetch_add(1);
		for (;;) {
			const uint32_t seen = m_epoch.load();
			if (done())
				break;
			m_epoch.wait(seen);
		}
		m_waiters.fetch_sub(1);
	}

	int32_t GetWaiters() const { return m_waiters.load(); }

private:
	alignas(64) std::atomic<uint32_t> m_epoch{0};
	alignas(64) std::atomic<int32_t> m_waiters{0};
};
