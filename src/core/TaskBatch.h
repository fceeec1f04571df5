#pragma once
// A ticket to a queued set's work, travelling through the task ring as one item: the thread that
// takes it claims runs of the set's unclaimed tasks from the set's cursor (TaskSet::ClaimTasks),
// runs them, and goes on until none is left; then it counts the set down once for all it ran. A set
// is queued with one ticket per thread, so it costs the shared ring and its counter a few
// operations per thread rather than one per task, and a thread that starts late, or is held up,
// leaves the unclaimed tasks to the others. The tickets live in their set (TaskSet owns them);
// only the graph makes and runs them.

#include "core/Task.h"

class TaskBatch final : public Task {
public:
	TaskBatch() { m_batch = true; }

	// Never called: the graph runs the set's tasks itself (TaskGraph::RunBatch).
	void OnExecute(TaskRange) override {}

	TaskSet *owner = nullptr;
};
