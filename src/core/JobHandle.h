#pragma once
// The orderer's reference to a queued job: movable, not copyable. Destroying (or overwriting) a
// handle that still refers to a job cancels that job; the queue empties the handle when the job
// finishes. Handles that hold a job move and drop on the main thread only (checked).

#include <cstdint>

class Job;
class JobClient;
class JobQueue;

class JobHandle {
public:
	JobHandle() = default;
	JobHandle(JobHandle &&other) noexcept;
	// Cancels the job this handle held and tells its client (JobClient::RemoveJob), which must not
	// destroy the handle being assigned to; then takes over other's job.
	JobHandle &operator=(JobHandle &&other) noexcept;
	~JobHandle(); // cancels the job still held; the client is not told (it is the one dropping it)
	JobHandle(const JobHandle &) = delete;
	JobHandle &operator=(const JobHandle &) = delete;

	// Cancels the job now (as destruction would) and empties the handle.
	void Cancel();

	uint64_t GetId() const { return m_id; } // unique per process, from 1; kept after the job is gone
	Job *GetJob() const { return m_job; }
	JobQueue *GetQueue() const { return m_queue; }
	JobClient *GetClient() const { return m_client; }
	bool HasJob() const { return m_job != nullptr; }

private:
	friend class Job;
	friend class JobQueue;

	JobHandle(uint64_t id, Job *job, JobQueue *queue, JobClient *client);
	void TakeFrom(JobHandle &other);
	void CancelAndTellClient();

	uint64_t m_id = 0;
	Job *m_job = nullptr;
	JobQueue *m_queue = nullptr;
	JobClient *m_client = nullptr;
};
