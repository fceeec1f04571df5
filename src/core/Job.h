#pragma once
// A unit of background work whose result is handed back on the main thread: OnRun does the work
// (on a worker, or on the main thread for the synchronous queue), then OnFinish delivers the
// result on the main thread, or OnCancel discards it when the job was cancelled. At most one of
// them is called: the synchronous queue deletes a job cancelled while queued or after its run
// with neither (SyncJobQueue::Cancel). A job is given to a JobQueue, which owns and deletes it,
// and refers back to the JobHandle the orderer holds.

#include <atomic>

class JobHandle;

class Job {
public:
	Job() = default;
	// A handle still attached is emptied and its client told (JobClient::RemoveJob).
	virtual ~Job();
	Job(const Job &) = delete;
	Job &operator=(const Job &) = delete;

	virtual void OnRun() = 0;
	virtual void OnFinish() = 0;
	virtual void OnCancel() {}

	// May be polled from OnRun to stop early; set on the main thread when the job is cancelled.
	bool IsCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
	bool HasHandle() const { return m_handle.load() != nullptr; }

private:
	friend class JobHandle;
	friend class SyncJobQueue;
	friend class TaskGraph;
	friend class TaskGraphJobQueueImpl;

	void MarkCancelled() { m_cancelled.store(true, std::memory_order_release); }
	// Empties the handle that refers to this job and tells its client. The handle may be
	// destroyed by the client, so nothing touches it afterwards.
	void DetachHandle();

	std::atomic<bool> m_cancelled { false };
	std::atomic<JobHandle *> m_handle { nullptr };
};
