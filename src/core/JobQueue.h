#pragma once
// Where jobs are ordered: the queue takes ownership of the job and returns the handle that
// refers to it. Order, Cancel and FinishJobs are called on the main thread (checked).

#include "core/JobHandle.h"

#include <cstdint>

class Job;
class JobClient;

class JobQueue {
public:
	virtual ~JobQueue() = default;
	virtual JobHandle Order(Job *job, JobClient *client = nullptr) = 0;
	virtual void Cancel(Job *job) = 0;
	// Delivers the results of finished jobs (OnFinish or OnCancel) and deletes the jobs; returns
	// how many got OnFinish.
	virtual uint32_t FinishJobs() = 0;

protected:
	// A handle with the next process-wide id (shared by every queue; the first is 1).
	JobHandle MakeHandle(Job *job, JobClient *client);
};
