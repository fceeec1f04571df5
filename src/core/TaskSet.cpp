#include "core/TaskSet.h"

#include "core/Task.h"
#include "core/TaskBatch.h"
#include "core/TaskEvent.h"

#include <algorithm>

TaskSet::TaskSet() = default;

TaskSet::~TaskSet()
{
	for (Task *task : m_tasks)
		delete task;
}

bool TaskSet::AddTask(Task *task)
{
	if (m_queued || !task)
		return false;
	m_tasks.push_back(task);
	task->SetTaskSet(this);
	return true;
}

bool TaskSet::ClaimTasks(int32_t &first, int32_t &last)
{
	const int32_t count = int32_t(m_tasks.size());
	const int32_t seen = m_nextTask.load(std::memory_order_relaxed);
	if (seen >= count)
		return false;
	// One add, never a retry loop: with every thread claiming at once a compare-and-swap
	// mostly fails. The run is sized from a read that may be a little old, so near the end a
	// run can be a task or two longer than the rule says, and the cursor can pass the end.
	const int32_t run = std::max<int32_t>(1, (count - seen) / m_claimParts);
	first = m_nextTask.fetch_add(run);
	if (first >= count)
		return false;
	last = std::min(count, first + run);
	return true;
}

int32_t TaskSet::ClaimRest()
{
	const int32_t count = int32_t(m_tasks.size());
	return std::min(count, m_nextTask.exchange(count));
}

void TaskSet::CountDown(int32_t n)
{
	if (n == 0 || m_counter.fetch_sub(n) != n)
		return;
	// The waiter may free the set as soon as it sees kDone: take its event out in the same step.
	const uintptr_t waiter = m_waiter.exchange(kDone);
	if (waiter > kDone)
		reinterpret_cast<TaskEvent *>(waiter)->NotifyAll();
}
