#pragma once
// A group of tasks queued together and completed together: the creator fills it, queues it on a
// TaskGraph and later waits for it (TaskGraph::WaitForTaskSet) or polls it
// (TaskGraph::TryCompleteTaskSet); completion calls every task's OnComplete in the order added
// and frees the set with its tasks.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

class Task;

class TaskSet {
public:
	TaskSet() = default;
	~TaskSet(); // deletes the tasks it owns
	TaskSet(const TaskSet &) = delete;
	TaskSet &operator=(const TaskSet &) = delete;

	// Takes ownership of the task; false (task not added, not owned) once the set is queued.
	bool AddTask(Task *task);

	bool IsQueued() const { return m_queued; }
	int32_t GetPending() const { return m_counter.load(); } // attached tasks not yet executed
	size_t GetNumTasks() const { return m_tasks.size(); }
	// True when some of the tasks were dropped unexecuted because the graph shut down: their
	// OnComplete is then not called.
	bool IsAbandoned() const { return m_abandoned.load(); }

private:
	friend class Task;
	friend class TaskGraph;

	std::atomic<int32_t> m_counter{0};
	std::vector<Task *> m_tasks; // touched by the creator before queuing, the completer after
	bool m_queued = false;
	std::atomic<bool> m_abandoned{false};
};
