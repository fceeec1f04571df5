#pragma once
// A slice of a queued set's tasks that travels through the task ring as one item: the thread that
// takes it runs the slice's tasks in order and counts the set down once for all of them, so a set
// costs the shared ring and its counter a few operations per thread rather than one per task.
// The batches live in their set (TaskSet owns them); only the graph makes and runs them.

#include "core/Task.h"

#include <cstdint>

class TaskBatch final : public Task {
public:
	TaskBatch() { m_batch = true; }

	// Never called: the graph runs the slice itself (TaskGraph::RunBatch).
	void OnExecute(TaskRange) override {}

	TaskSet *owner = nullptr;
	int32_t first = 0; // the slice [first, last) of the owner's tasks, in the order added
	int32_t last = 0;
};
