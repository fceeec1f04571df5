/*
 * Passes each job from the queued list through m_running to the finished list, where FinishJobs
 * delivers and deletes it. The queue owns a job from Order until that deletion, and where the job
 * currently sits decides how Cancel treats it.
 */
#include "core/SyncJobQueue.h"

#include "core/Assert.h"
#include "core/Job.h"
#include "core/MainThread.h"

#include <algorithm>

SyncJobQueue::~SyncJobQueue()
{
	// Deleting may reach back into the queue through a client: take the lists first.
	std::deque<Job *> queued = std::move(m_queued);
	std::deque<Job *> finished = std::move(m_finished);
	for (Job *job : queued)
		delete job;
	for (Job *job : finished)
		delete job;
}

JobHandle SyncJobQueue::Order(Job *job, JobClient *client)
{
	JobHandle handle = MakeHandle(job, client);
	m_queued.push_back(job);
	return handle;
}

void SyncJobQueue::Cancel(Job *job)
{
	for (std::deque<Job *> *list : { &m_queued, &m_finished }) {
		auto found = std::find(list->begin(), list->end(), job);
		if (found != list->end()) {
			list->erase(found);
			delete job;
			return;
		}
	}
	if (job != m_running)
		return; // not ours (already delivered): nothing to cancel
	// OnRun is still on the stack here, so the job can only be marked; FinishJobs later sees the
	// mark and skips OnFinish.
	job->MarkCancelled();
	job->DetachHandle();
	job->OnCancel();
}

uint32_t SyncJobQueue::RunJobs(uint32_t n)
{
	KX_ASSERT(MainThread::IsCurrent(), "run the synchronous queue's jobs from the main thread's job pump only");
	uint32_t ran = 0;
	// Jobs ordered by a running job count too: with n = 3 and two queued, one of which orders
	// another, all three run.
	while (ran < n && !m_queued.empty()) {
		Job *job = m_queued.front();
		m_queued.pop_front();
		m_running = job;
		job->OnRun();
		m_running = nullptr;
		m_finished.push_back(job);
		++ran;
	}
	return ran;
}

uint32_t SyncJobQueue::FinishJobs()
{
	KX_ASSERT(MainThread::IsCurrent(), "finish jobs from the main thread's job pump only");
	uint32_t finished = 0;
	while (!m_finished.empty()) {
		Job *job = m_finished.front();
		// Popped before the callback, so a Cancel from OnFinish no longer finds this job and
		// cannot delete it twice.
		m_finished.pop_front();
		if (!job->IsCancelled()) {
			job->DetachHandle();
			job->OnFinish();
			++finished;
		}
		delete job;
	}
	return finished;
}
