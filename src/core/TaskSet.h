#pragma once
// A group of tasks queued together and completed together: the creator fills it, queues it on a
// TaskGraph and later waits for it (TaskGraph::WaitForTaskSet) or polls it
// (TaskGraph::TryCompleteTaskSet); completion calls every task's OnComplete in the order added
// and frees the set with its tasks.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Task;
class TaskBatch;

class TaskSet {
public:
	TaskSet(); // out of line, like the destructor: the batches are not a type callers see
	~TaskSet(); // deletes the tasks it owns
	TaskSet(const TaskSet &) = delete;
	TaskSet &operator=(const TaskSet &) = delete;

	// Takes ownership of the task; false (task not added, not owned) once the set is queued.
	bool AddTask(Task *task);

	bool IsQueued() const { return m_queued; }
	// Attached tasks not yet executed; while the set is queued with tickets, also the tickets whose
	// thread has not finished with them yet.
	int32_t GetPending() const { return m_counter.load(); }
	size_t GetNumTasks() const { return m_tasks.size(); }
	// True when some of the tasks were dropped unexecuted because the graph shut down: their
	// OnComplete is then not called.
	bool IsAbandoned() const { return m_abandoned.load(); }

private:
	friend class Task;
	friend class TaskGraph;

	// Counts `n` executed (or dropped) tasks off the set; the call that reaches 0 marks the set
	// done and wakes its waiter, and touches nothing of the set afterwards.
	void CountDown(int32_t n);
	bool IsDone() const { return m_waiter.load() == kDone; }

	// m_waiter's value once the counter reached 0 and the thread that brought it there is done
	// with the set: only then may the waiting thread free it.
	static constexpr uintptr_t kDone = 1;

	std::atomic<int32_t> m_counter { 0 };
	std::vector<Task *> m_tasks; // touched by the creator before queuing, the completer after
	bool m_queued = false;
	std::atomic<bool> m_abandoned { false };
	// The event of the thread that sleeps until the set is done (0 while none does), or kDone.
	// The thread that counts the set down to 0 swaps in kDone and wakes the event it took out,
	// so it never touches the set after the waiter may have freed it.
	std::atomic<uintptr_t> m_waiter { 0 };
	// Queued with tickets (TaskBatch.h): the threads that run the set take its tasks in runs,
	// claimed from a cursor on a cache line of its own.
	//
	// Claims the next run [first, last) of unclaimed tasks; false once none is left. A run is the
	// unclaimed part divided by m_claimParts (at least one task): large while many are left, so a
	// thread touches the cursor rarely, and single tasks at the end, so that the threads finish
	// together.
	bool ClaimTasks(int32_t &first, int32_t &last);
	// Claims everything left at once (tickets dropped at shut-down); returns the first index.
	int32_t ClaimRest();
	std::unique_ptr<TaskBatch[]> m_tickets;
	int32_t m_numTickets = 0;
	int32_t m_claimParts = 1;
	alignas(64) std::atomic<int32_t> m_nextTask { 0 };
};
