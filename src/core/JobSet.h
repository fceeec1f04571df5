#pragma once
// Keeps the handles of the jobs it ordered, so that dropping the set cancels every job still
// pending. Finished jobs leave the set on their own.

#include "core/JobClient.h"
#include "core/JobHandle.h"

#include <cstdint>
#include <cstddef>
#include <map>

class JobQueue;

class JobSet : public JobClient {
public:
	explicit JobSet(JobQueue *queue) :
		m_queue(queue) {} // not owned
	~JobSet() override; // cancels the pending jobs
	JobSet(const JobSet &) = delete;
	JobSet &operator=(const JobSet &) = delete;

	void Order(Job *job) override;
	bool RemoveJob(JobHandle &handle) override;

	bool IsEmpty() const { return m_jobs.empty(); }
	size_t GetNumJobs() const { return m_jobs.size(); } // ordered and not yet finished or cancelled

private:
	JobQueue *m_queue;
	std::map<uint64_t, JobHandle> m_jobs; // by job id
};
