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
	int32_t next = m_nextTask.load(std::memory_order_relaxed);
	while (next < count) {
		const int32_t run = std::max<int32_t>(1, (count - next) / m_claimParts);
		if (m_nextTask.compare_exchange_weak(next, next + run)) {
			first = next;
			last = next + run;
			return true;
		}
	}
	return false;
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
