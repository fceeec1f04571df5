#pragma once
// A short unit of work for the TaskGraph: queued alone (the graph deletes it after it ran) or
// grouped in a TaskSet that the creator waits for (the set owns it and calls OnComplete).

#include <cstdint>

class TaskSet;

// The slice of items a task works on; how the pair is used is up to the task's creator.
struct TaskRange {
	int32_t first = 0;
	int32_t last = 0;
};

class Task {
public:
	explicit Task(TaskRange range = {}) :
		m_range(range) {}
	virtual ~Task();
	Task(const Task &) = delete;
	Task &operator=(const Task &) = delete;

	// The work, on whichever thread picks the task up.
	virtual void OnExecute(TaskRange range) = 0;
	// For tasks of a set only: runs on the thread that completes the set, in the order the tasks
	// were added, after every task of the set has executed.
	virtual void OnComplete() {}

	// Moves the task from its current set (if any) to `set` (may be null), keeping both sets'
	// counts of unexecuted tasks right.
	void SetTaskSet(TaskSet *set);
	TaskSet *GetTaskSet() const { return m_set; }
	const TaskRange &GetRange() const { return m_range; }

private:
	friend class TaskBatch;
	friend class TaskGraph;

	TaskSet *m_set = nullptr;
	TaskRange m_range;
	bool m_batch = false; // a TaskBatch: a ticket to run a queued set's unclaimed tasks
};
