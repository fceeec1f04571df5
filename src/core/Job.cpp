/*
 * Cuts the link between a job and its handle, emptying the handle before its client hears of it.
 */
#include "core/Job.h"

#include "core/JobClient.h"
#include "core/JobHandle.h"

Job::~Job()
{
	DetachHandle();
}

void Job::DetachHandle()
{
	JobHandle *handle = m_handle.exchange(nullptr);
	if (!handle)
		return;
	JobClient *client = handle->m_client;
	handle->m_job = nullptr;
	handle->m_queue = nullptr;
	handle->m_client = nullptr;
	if (client)
		client->RemoveJob(*handle);
}
