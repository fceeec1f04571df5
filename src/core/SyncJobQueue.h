#pragma once
// A job queue that runs its jobs on the main thread, a few per frame (RunJobs), for work that
// must not run concurrently with the main thread but should not stall a frame either.

#include "core/JobQueue.h"

#include <cstddef>
#include <deque>

class SyncJobQueue : public JobQueue {
public:
	SyncJobQueue() = default;
	~SyncJobQueue() override; // pending jobs are deleted without callbacks

	JobHandle Order(Job *job, JobClient *client = nullptr) override;
	// A queued or finished job is removed and deleted at once, with no callback. A job cancelled
	// from inside its own OnRun gets OnCancel at once and is only deleted by FinishJobs.
	void Cancel(Job *job) override;
	uint32_t FinishJobs() override;
	// Runs up to n queued jobs in order; returns how many ran.
	uint32_t RunJobs(uint32_t n);

	size_t GetNumQueued() const { return m_queued.size(); }
	size_t GetNumFinished() const { return m_finished.size(); }

private:
	std::deque<Job *> m_queued;
	std::deque<Job *> m_finished;
	Job *m_running = nullptr;
};
