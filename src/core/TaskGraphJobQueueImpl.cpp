/*
 * Carries jobs from ordering to delivery. Order puts a job in the graph's ring or, behind a full
 * one, in the overflow list; a worker runs it, and FinishJobs later delivers and deletes it. The
 * list and the in-flight count have no lock, so these calls belong on one thread.
 */
#include "core/TaskGraphJobQueueImpl.h"

#include "core/Assert.h"
#include "core/Job.h"
#include "core/MainThread.h"
#include "core/TaskGraph.h"

#include <thread>

TaskGraphJobQueueImpl::~TaskGraphJobQueueImpl()
{
	// Touches no ring: the graph's job rings are destroyed before this member.
	DrainOverflow();
}

JobHandle TaskGraphJobQueueImpl::Order(Job *job, JobClient *client)
{
	JobHandle handle = MakeHandle(job, client);
	++m_inFlight;
	// Behind earlier overflow, so that jobs start in the order they were ordered.
	if (m_overflow.empty() && m_graph->m_jobs->TryPush(job))
		m_graph->WakeWorker();
	else
		m_overflow.push_back(job);
	return handle;
}

void TaskGraphJobQueueImpl::Cancel(Job *job)
{
	job->MarkCancelled();
	job->m_handle.exchange(nullptr);
}

void TaskGraphJobQueueImpl::MoveOverflowToRing()
{
	bool moved = false;
	// Popped only after a successful push, so a full ring loses no job and keeps the order.
	while (!m_overflow.empty() && m_graph->m_jobs->TryPush(m_overflow.front())) {
		m_overflow.pop_front();
		moved = true;
	}
	if (moved)
		m_graph->WakeWorker();
}

uint32_t TaskGraphJobQueueImpl::FinishJobs()
{
	KX_ASSERT(MainThread::IsCurrent(), "finish jobs from the main thread's job pump only");
	MoveOverflowToRing();
	uint32_t finished = 0;
	while (Job *job = m_graph->m_finished->Pop()) {
		--m_inFlight;
		job->DetachHandle();
		if (job->IsCancelled())
			job->OnCancel();
		else {
			job->OnFinish();
			// Cancelled jobs are not counted: three popped with one cancelled return 2.
			++finished;
		}
		delete job;
	}
	return finished;
}

uint32_t TaskGraphJobQueueImpl::FinishAllJobs(std::chrono::steady_clock::duration limit)
{
	const auto deadline = std::chrono::steady_clock::now() + limit;
	uint32_t finished = FinishJobs();
	while (m_inFlight > 0 && m_graph->GetNumWorkerThreads() > 0 && std::chrono::steady_clock::now() < deadline) {
		std::this_thread::sleep_for(std::chrono::microseconds(100));
		finished += FinishJobs();
	}
	return finished;
}

void TaskGraphJobQueueImpl::DrainOverflow()
{
	while (!m_overflow.empty()) {
		Job *job = m_overflow.front();
		m_overflow.pop_front();
		// These jobs never reach FinishJobs, so they leave the count here.
		--m_inFlight;
		TaskGraph::CancelJob(job);
	}
}
