#pragma once
// A counting semaphore with a user-space count in front of the OS semaphore: the OS object is
// posted only as often as there are sleepers, so signalling busy threads costs one atomic load.
//
// The count is (units banked) when positive and -(threads asleep) when negative. Units are
// wake-up hints only: every waiter re-checks its own condition after waking. That is why the
// bank is capped (a signal never raises the count above the largest n it was given): units
// pushed while every thread is busy would otherwise pile up without bound and later make idle
// threads spin through them.

#include "core/CpuPause.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <semaphore>

class TaskSemaphore {
public:
	static constexpr int SPIN_ROUNDS = 500; // rounds of (attempt, pause) before sleeping

	// Wakes up to n sleepers, or banks units for threads about to sleep.
	void Signal(int32_t n)
	{
		if (n < 1)
			return;
		int32_t old = m_count.load();
		for (;;) {
			const int32_t next = std::min(old + n, std::max(old, n));
			if (next == old)
				return;
			if (m_count.compare_exchange_weak(old, next))
				break;
		}
		if (old < 0)
			m_os.release(std::min(-old, n));
	}

	// Takes a banked unit if there is one; never sleeps.
	bool TryTake()
	{
		int32_t old = m_count.load();
		while (old > 0) {
			if (m_count.compare_exchange_weak(old, old - 1))
				return true;
		}
		return false;
	}

	// One attempt, then sleep until signalled.
	void WaitOnce()
	{
		if (TryTake())
			return;
		Sleep();
	}

	// Spins a little for a unit before going to sleep: waits are usually short.
	void Wait()
	{
		if (TryTake())
			return;
		for (int i = 0; i < SPIN_ROUNDS; ++i) {
			if (TryTake())
				return;
			CpuPause();
			if (TryTake())
				return;
			CpuPause();
		}
		Sleep();
	}

	int32_t GetCount() const { return m_count.load(); }

private:
	void Sleep()
	{
		if (m_count.fetch_sub(1) < 1)
			m_os.acquire();
	}

	std::atomic<int32_t> m_count{0};
	std::counting_semaphore<> m_os{0};
};
