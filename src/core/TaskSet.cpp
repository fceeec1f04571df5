#include "core/TaskSet.h"

#include "core/Task.h"
#include "core/TaskBatch.h"
#include "core/TaskEvent.h"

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

void TaskSet::CountDown(int32_t n)
{
	if (n == 0 || m_counter.fetch_sub(n) != n)
		return;
	// The waiter may free the set as soon as it sees kDone: take its event out in the same step.
	const uintptr_t waiter = m_waiter.exchange(kDone);
	if (waiter > kDone)
		reinterpret_cast<TaskEvent *>(waiter)->NotifyAll();
}
