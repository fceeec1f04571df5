#pragma once
// An event count: where threads of the task graph sleep until the condition they wait for may
// have become true, without a lock and without losing a wake-up.
//
// A waiter announces itself (PrepareWait), checks its condition, and then either leaves
// (CancelWait: the condition holds) or sleeps (CommitWait) until a notification that came after
// its announcement. A notifier first makes its change, then calls NotifyOne, NotifySome or
// NotifyAll.
//
// Why no wake-up is lost: PrepareWait counts the waiter in and reads the epoch; a notification
// reads the count after its change and, if it saw a waiter, moves the epoch on before waking.
// Either the notifier saw no waiter (then the announcement came after the change, and the
// condition check sees it), or it moves the epoch: a waiter that read the old epoch never goes to
// sleep on it (the sleep compares it atomically), and one already asleep is among those woken.
// This holds when the change and the condition use sequentially consistent atomics, as the
// graph's counters and rings do.
//
// NotifyOne wakes one sleeper: announced waiters that are not asleep yet see the new epoch and
// re-check as well, so a notification is never taken by a thread that cannot see it. Use it where
// every waiter waits for the same thing (work for an idle worker), so that whichever wakes can use
// it; the others keep sleeping instead of crowding onto one ring. NotifyAll is for events whose
// waiters wait for different things.

#include <atomic>
#include <cstdint>

class TaskEvent {
public:
	// Returns the key for CommitWait; check the condition after this, never before.
	uint32_t PrepareWait()
	{
		m_waiters.fetch_add(1);
		return m_epoch.load();
	}
	// The condition held after PrepareWait: leave without sleeping.
	void CancelWait() { m_waiters.fetch_sub(1); }
	// Sleeps until a notification after the PrepareWait that gave `key`.
	void CommitWait(uint32_t key)
	{
		while (m_epoch.load() == key)
			m_epoch.wait(key);
		m_waiters.fetch_sub(1);
	}

	// One atomic load when nobody waits.
	void NotifyOne()
	{
		if (m_waiters.load() > 0) {
			m_epoch.fetch_add(1);
			m_epoch.notify_one();
		}
	}
	// Wakes up to `count` sleepers (none for count < 1).
	void NotifySome(int32_t count)
	{
		if (count < 1)
			return;
		const int32_t waiters = m_waiters.load();
		if (waiters < 1)
			return;
		m_epoch.fetch_add(1);
		if (count >= waiters)
			m_epoch.notify_all();
		else {
			for (int32_t i = 0; i < count; ++i)
				m_epoch.notify_one();
		}
	}
	void NotifyAll()
	{
		if (m_waiters.load() > 0) {
			m_epoch.fetch_add(1);
			m_epoch.notify_all();
		}
	}

	// Returns once done() is true, sleeping between checks.
	template <typename Done>
	void Wait(Done done)
	{
		for (;;) {
			const uint32_t key = PrepareWait();
			if (done()) {
				CancelWait();
				return;
			}
			CommitWait(key);
		}
	}

	// Threads between PrepareWait and the end of their wait.
	int32_t GetWaiters() const { return m_waiters.load(); }

private:
	alignas(64) std::atomic<uint32_t> m_epoch { 0 };
	alignas(64) std::atomic<int32_t> m_waiters { 0 };
};
