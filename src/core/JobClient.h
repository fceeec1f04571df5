#pragma once
// Something that orders jobs and keeps their handles (JobSet): the queue tells it when a job is
// done with, so that it can drop the handle.

class Job;
class JobHandle;

class JobClient {
public:
	virtual void Order(Job *job) = 0;
	// The job of this handle has finished or gone; the handle is already empty. Returns whether
	// the client held it.
	virtual bool RemoveJob(JobHandle &handle) = 0;
	virtual ~JobClient() = default;
};
