#include "core/JobSet.h"

#include "core/JobQueue.h"

JobSet::~JobSet()
{
	// Destroying the handles cancels their jobs; take the map first so that nothing a job does
	// on cancellation can reach a half-destroyed one.
	std::map<uint64_t, JobHandle> jobs = std::move(m_jobs);
	jobs.clear();
}

void JobSet::Order(Job *job)
{
	JobHandle handle = m_queue->Order(job, this);
	const uint64_t id = handle.GetId();
	m_jobs.emplace(id, std::move(handle));
}

bool JobSet::RemoveJob(JobHandle &handle)
{
	// The handle may be the one stored in the map: read the id before erasing destroys it.
	const uint64_t id = handle.GetId();
	return m_jobs.erase(id) > 0;
}
