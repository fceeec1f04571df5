#include "core/JobHandle.h"

#include "core/Assert.h"
#include "core/Job.h"
#include "core/JobClient.h"
#include "core/JobQueue.h"
#include "core/MainThread.h"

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
		CancelAndTellClient();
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
	KX_ASSERT(!other.m_job || MainThread::IsCurrent(),
		"move a handle that holds a job on the main thread only; a job that orders another hands it back in OnFinish");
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
	KX_ASSERT(MainThread::IsCurrent(),
		"cancel or drop a handle that holds a job on the main thread only; a job stops early by polling IsCancelled");
	// The client is not told: it is the one dropping the handle, or it no longer cares.
	m_client = nullptr;
	Job *job = m_job;
	JobQueue *queue = m_queue;
	queue->Cancel(job); // may delete the job, which empties this handle
	m_job = nullptr;
	m_queue = nullptr;
}

void JobHandle::CancelAndTellClient()
{
	if (!m_job)
		return;
	KX_ASSERT(MainThread::IsCurrent(),
		"assign over a handle that holds a job on the main thread only; a job stops early by polling IsCancelled");
	// A queue that deletes the job at once empties this handle and tells the client through the
	// job; one that only marks it leaves both to us.
	m_queue->Cancel(m_job);
	if (!m_job)
		return;
	JobClient *client = m_client;
	m_job = nullptr;
	m_queue = nullptr;
	m_client = nullptr;
	if (client)
		client->RemoveJob(*this);
}
