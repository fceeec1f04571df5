#include "core/TaskSet.h"

#include "core/Task.h"
#include "core/TaskBatch.h"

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
