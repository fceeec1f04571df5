#include "core/Task.h"

#include "core/TaskSet.h"

Task::~Task() = default;

void Task::SetTaskSet(TaskSet *set)
{
	if (m_set)
		m_set->m_counter.fetch_sub(1);
	m_set = set;
	if (m_set)
		m_set->m_counter.fetch_add(1);
}
