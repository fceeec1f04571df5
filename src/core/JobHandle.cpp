#include "core/JobHandle.h"

#include "core/Job.h"
#include "core/JobQueue.h"

JobHandle::JobHandle(uint64_t id, Job *job, JobQueue *queue, JobClient *client) :
	m_id(id),
	m_job(job),
	m_queue(queue),
	m_client(client)
{
	if (m_job)
		m_job->m_handle.store(this);
}

JobHandle::JobHandle(JobHandle &&other) noexcept
{
	TakeFrom(other);
}

JobHandle &JobHandle::operator=(JobHandle &&other) noexcept
{
	if (this != &other) {
		Cancel();
		TakeFrom(other);
	}
	return *this;
}

JobHandle::~JobHandle()
{
	Cancel();
}

void JobHandle::TakeFrom(JobHandle &other)
{
	m_id = other.m_id;
	m_job = other.m_job;
	m_queue = other.m_queue;
	m_client = other.m_client;
	other.m_id = 0;
	other.m_job = nullptr;
	other.m_queue = nullptr;
	other.m_client = nullptr;
	if (m_job)
		m_job->m_handle.store(this);
}

void JobHandle::Cancel()
{
	if (!m_job)
		return;
	// The client is not told: it is the one dropping the handle, or it no longer cares.
	m_client = nullptr;
	Job *job = m_job;
	JobQueue *queue = m_queue;
	queue->Cancel(job); // may delete the job, which empties this handle
	m_job = nullptr;
	m_queue = nullptr;
}
