#include "core/JobQueue.h"

#include <atomic>

namespace {
	// Atomic although jobs are ordered on the main thread: ids must stay unique even if that
	// rule is broken.
	std::atomic<uint64_t> s_lastJobId{0};
} // namespace

JobHandle JobQueue::MakeHandle(Job *job, JobClient *client)
{
	return JobHandle(++s_lastJobId, job, this, client);
}
