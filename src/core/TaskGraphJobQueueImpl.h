#pragma once
// The job queue over the task graph: jobs run on worker threads and come back through the
// graph's finished ring to FinishJobs on the main thread.
//
// Jobs ordered while the job ring is full wait in a main-thread list and enter the ring at the
// next FinishJobs, so ordering never blocks (with no worker at all the ring would never drain).

#include "core/JobQueue.h"

#include <chrono>
#include <cstddef>
#include <deque>

class TaskGraph;

class TaskGraphJobQueueImpl : public JobQueue {
public:
	explicit TaskGraphJobQueueImpl(TaskGraph *graph) :
		m_graph(graph) {}
	~TaskGraphJobQueueImpl() override;

	JobHandle Order(Job *job, JobClient *client = nullptr) override;
	// Marks the job cancelled and forgets its handle; the job stays where it is: a queued job is
	// skipped, a running one completes OnRun, and either way it gets OnCancel in FinishJobs.
	void Cancel(Job *job) override;
	uint32_t FinishJobs() override;
	// FinishJobs until every job ordered (also by an OnFinish meanwhile) has been delivered, so
	// that what the jobs make arrives at the same frame however busy the workers are. Gives up
	// after limit, or at once with no worker to run them; returns the jobs finished.
	uint32_t FinishAllJobs(std::chrono::steady_clock::duration limit);

	size_t GetNumWaiting() const { return m_overflow.size(); } // ordered but not yet in the ring
	size_t GetNumInFlight() const { return m_inFlight; } // ordered and not yet delivered

private:
	friend class TaskGraph;

	void MoveOverflowToRing();
	void DrainOverflow(); // shut-down: cancels every job still waiting for the ring

	TaskGraph *m_graph;
	std::deque<Job *> m_overflow; // main thread only
	size_t m_inFlight = 0; // main thread only, as ordering is
};
