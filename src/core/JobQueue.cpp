#include "core/JobQueue.h"

#include "core/Assert.h"
#include "core/MainThread.h"

#include <atomic>

namespace {
	// Atomic although jobs are ordered on the main thread: ids must stay unique even if that
	// rule is broken.
	std::atomic<uint64_t> s_lastJobId { 0 };
} // namespace

JobHandle JobQueue::MakeHandle(Job *job, JobClient *client)
{
	KX_ASSERT(MainThread::IsCurrent(),
		"order jobs on the main thread only; a job that needs more work hands it back in OnFinish");
	return JobHandle(++s_lastJobId, job, this, client);
}
