#include "core/Task.h"

#include "core/TaskSet.h"

Task::~Task() = default;

void Task::SetTaskSet(TaskSet *set)
{
	// Leaving a queued set counts as done for it, so that its waiter is not left waiting for us.
	if (m_set && m_set->m_queued)
		m_set->CountDown(1);
	else if (m_set)
		m_set->m_counter.fetch_sub(1);
	m_set = set;
	if (!m_set)
		return;
	// A set being filled belongs to its creator alone: no other thread counts it yet, and a
	// locked increment per task showed in the time it takes to fill a big set.
	if (m_set->m_queued)
		m_set->m_counter.fetch_add(1);
	else
		m_set->m_counter.store(m_set->m_counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
