#include "core/TaskGraph.h"

#include "core/InternedStringTable.h"
#include "core/Job.h"
#include "core/Task.h"
#include "core/TaskBatch.h"
#include "core/TaskGraphJobQueueImpl.h"
#include "core/TaskSet.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

// ---- Thread-local records

namespace {
	std::atomic<uint64_t> s_nextGraphSerial { 0 };

	// The record is only trusted when the serial matches the asking graph: a thread may outlive a
	// graph (tests build many, one after another) and must never follow a pointer into a dead one.
	thread_local uint64_t t_graphSerial = 0;
	thread_local TaskGraph::ThreadData *t_thread = nullptr;
	thread_local std::string t_threadName;

	// Hooks run by every worker at start and exit; the start hook names the thread for debuggers
	// and profilers (the kernel keeps 15 characters).
	void OnThreadStart(const std::string &name)
	{
		pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
	}

	void OnThreadExit() {}
} // namespace

void TaskGraph::MakeCurrent(ThreadData *thread) const
{
	t_graphSerial = m_serial;
	t_thread = thread;
}

TaskGraph::ThreadData *TaskGraph::GetCurrentThread() const
{
	return t_graphSerial == m_serial ? t_thread : nullptr;
}

int32_t TaskGraph::GetThreadIndex() const
{
	const ThreadData *thread = GetCurrentThread();
	return thread ? thread->index : -1;
}

const std::string &TaskGraph::GetThreadName()
{
	return t_threadName;
}

// ---- Construction and worker set-up

TaskGraph::TaskGraph() :
	m_serial(++s_nextGraphSerial),
	m_tasks(std::make_unique<LockFreeRing<Task>>()),
	m_mainTasks(std::make_unique<LockFreeRing<Task>>()),
	m_jobQueue(std::make_unique<TaskGraphJobQueueImpl>(this)),
	m_jobs(std::make_unique<LockFreeRing<Job>>()),
	m_finished(std::make_unique<LockFreeRing<Job>>())
{
	auto main = std::make_unique<ThreadData>();
	main->index = 0;
	main->graph = this;
	main->runsJobs = false;
	MakeCurrent(main.get());
	m_mainThreadEvent = &main->event;
	m_threads.push_back(std::move(main));
	m_liveThreads.fetch_add(1);
}

int TaskGraph::ResolveWorkerCount(int setting)
{
	if (setting > 0)
		return setting;
	const long online = sysconf(_SC_NPROCESSORS_ONLN);
	return std::max(1, int(online) - 1);
}

void TaskGraph::SetWorkerThreads(int count)
{
	bool grew = false;
	while (int(m_threads.size()) < count + 1) {
		auto record = std::make_unique<ThreadData>();
		record->index = int32_t(m_threads.size());
		record->graph = this;
		record->runsJobs = true;
		ThreadData *raw = record.get();
		// Kept before the thread starts, so that a failing push_back cannot free a running record.
		m_threads.push_back(std::move(record));
		m_liveThreads.fetch_add(1);
		try {
			raw->thread = std::thread([this, raw] { WorkerLoop(raw); });
		} catch (const std::system_error &error) {
			m_liveThreads.fetch_sub(1);
			m_threads.pop_back();
			throw std::system_error(error.code(), "thread constructor failed");
		} catch (...) {
			m_liveThreads.fetch_sub(1);
			m_threads.pop_back();
			throw;
		}
		m_numThreads.store(int32_t(m_threads.size()));
		grew = true;
	}
	if (grew)
		MakeCurrent(m_threads[0].get());
}

int TaskGraph::GetNumWorkerThreads() const
{
	return int(m_threads.size()) - 1;
}

// ---- Queuing

void TaskGraph::WakeWorker()
{
	// One is enough here, and cheap for the queuing thread: a woken worker that sees more work
	// than it takes wakes the others it needs.
	m_work.NotifyOne();
}

void TaskGraph::WakeMainThread()
{
	m_mainThreadEvent->NotifyAll();
}

void TaskGraph::PushTask(Task *task)
{
	// A full ring with every worker busy (or none at all) would never drain while we spin, so the
	// producer empties it a little itself.
	while (!m_tasks->TryPush(task)) {
		m_work.NotifyAll();
		if (!RunOneTask(GetCurrentThread(), false))
			std::this_thread::yield();
	}
}

bool TaskGraph::PushMainThreadTask(Task *task)
{
	const bool onMainThread = GetThreadIndex() == 0;
	while (!m_mainTasks->TryPush(task)) {
		if (!m_running.load())
			return false;
		if (onMainThread)
			RunMainThreadTasks();
		else {
			WakeMainThread();
			m_mainRoom.Wait([this] { return !m_mainTasks->Full() || !m_running.load(); });
		}
	}
	return true;
}

void TaskGraph::PushFinishedJob(Job *job)
{
	// Only the main thread empties this ring (once per frame); meanwhile make ourselves useful.
	while (!m_finished->TryPush(job)) {
		if (!RunOneTask(GetCurrentThread(), false))
			std::this_thread::yield();
	}
}

void TaskGraph::QueueTask(Task *task)
{
	PushTask(task);
	WakeWorker();
}

void TaskGraph::QueueTaskMainThread(Task *task)
{
	if (!PushMainThreadTask(task))
		DiscardTask(task);
	WakeMainThread();
}

void TaskGraph::QueueTaskSet(TaskSet *set)
{
	set->m_queued = true;
	// Nothing attached: done already (nobody else would ever count it down).
	if (set->m_counter.load() == 0)
		set->m_waiter.store(TaskSet::kDone);
	// Once the last item is pushed the set may complete and be freed: never look at it again.
	const int32_t count = int32_t(set->m_tasks.size());
	Task *const *tasks = set->m_tasks.data();
	const int32_t threads = m_numThreads.load();
	const int32_t individually = std::min(count, threads * kTasksPerThreadQueuedAlone);
	if (count <= individually) {
		for (int32_t i = 0; i < count; ++i)
			PushTask(tasks[i]);
	} else {
		// One ticket per thread: any thread may take one and join in. Each holds the set open
		// until its thread is done with the set (see RunBatch).
		set->m_tickets = std::make_unique<TaskBatch[]>(size_t(threads));
		set->m_numTickets = threads;
		set->m_claimParts = threads * kClaimsPerThread;
		TaskBatch *tickets = set->m_tickets.get();
		for (int32_t i = 0; i < threads; ++i)
			tickets[i].owner = set;
		set->m_counter.fetch_add(threads);
		for (int32_t i = 0; i < threads; ++i)
			PushTask(&tickets[i]);
	}
	if (count > 0)
		WakeWorker();
}

void TaskGraph::QueueTaskSetMainThread(TaskSet *set)
{
	set->m_queued = true;
	if (set->m_counter.load() == 0)
		set->m_waiter.store(TaskSet::kDone);
	const size_t count = set->m_tasks.size();
	Task *const *tasks = set->m_tasks.data();
	bool stopped = false;
	for (size_t i = 0; i < count; ++i) {
		// Tasks the stopping graph will not take still count in the set: drop them through the
		// set's counter so that its completion does not wait for ever.
		if (stopped || !PushMainThreadTask(tasks[i])) {
			stopped = true;
			DiscardTask(tasks[i]);
		}
	}
	WakeMainThread();
}

// ---- Running tasks

void TaskGraph::ExecuteTask(Task *task)
{
	if (task->m_batch) {
		RunBatch(static_cast<TaskBatch *>(task));
		return;
	}
	TaskSet *set = task->GetTaskSet();
	task->OnExecute(task->GetRange());
	if (set)
		set->CountDown(1); // after this the set (and the task) may be freed at any time
	else
		delete task;
}

int32_t TaskGraph::RunSetTasks(TaskSet *set)
{
	Task *const *tasks = set->m_tasks.data();
	int32_t own = 0;
	for (int32_t first, last; set->ClaimTasks(first, last);) {
		for (int32_t i = first; i < last; ++i) {
			if (i + 1 < last)
				__builtin_prefetch(tasks[i + 1]); // made on another thread
			Task *task = tasks[i];
			TaskSet *taskSet = task->GetTaskSet();
			task->OnExecute(task->GetRange());
			if (taskSet == set)
				++own;
			else if (taskSet)
				taskSet->CountDown(1); // moved to another set after it was added to this one
		}
	}
	return own;
}

void TaskGraph::RunBatch(TaskBatch *batch)
{
	// The ticket lives in its set, and its hold on the set's counter keeps both alive until the
	// count-down below.
	TaskSet *const set = batch->owner;
	const int32_t own = RunSetTasks(set);
	set->CountDown(own + 1);
}

Task *TaskGraph::PopMainThreadTask()
{
	Task *task = m_mainTasks->Pop();
	if (task)
		m_mainRoom.NotifyAll(); // one load unless a thread waits for room
	return task;
}

bool TaskGraph::RunOneTask(ThreadData *thread, bool allowJobs)
{
	Task *task = nullptr;
	if (thread && thread->index == 0)
		task = PopMainThreadTask();
	if (!task)
		task = m_tasks->Pop();
	if (task) {
		ExecuteTask(task);
		return true;
	}
	if (allowJobs && thread && thread->runsJobs) {
		if (Job *job = m_jobs->Pop()) {
			if (!job->IsCancelled())
				job->OnRun();
			PushFinishedJob(job);
			return true;
		}
	}
	return false;
}

uint32_t TaskGraph::RunMainThreadTasks()
{
	uint32_t ran = 0;
	while (ran < kMainThreadTasksPerCall) {
		Task *task = PopMainThreadTask();
		if (!task)
			break;
		ExecuteTask(task);
		++ran;
	}
	return ran;
}

// ---- Waiting for and completing sets

namespace {
	constexpr size_t kCompletePrefetch = 8;
}

void TaskGraph::CompleteTaskSet(TaskSet *&set)
{
	if (!set->m_abandoned.load()) {
		// Most tasks were last written on other threads: ask for a few ahead while completing
		// this one, rather than waiting for each line in turn.
		Task *const *tasks = set->m_tasks.data();
		const size_t count = set->m_tasks.size();
		for (size_t i = 0; i < count; ++i) {
			if (i + kCompletePrefetch < count)
				__builtin_prefetch(tasks[i + kCompletePrefetch]);
			tasks[i]->OnComplete();
		}
	}
	delete set;
	set = nullptr;
}

bool TaskGraph::TryCompleteTaskSet(TaskSet *&set)
{
	if (!set)
		return true;
	// A queued set whose counter is 0 but not yet marked done is still being counted down.
	if (!set->IsDone() && (set->m_queued || set->m_counter.load() != 0))
		return false;
	CompleteTaskSet(set);
	return true;
}

void TaskGraph::WaitForTaskSet(TaskSet *&set)
{
	if (!set)
		return;
	if (!set->m_queued)
		QueueTaskSet(set);
	ThreadData *thread = GetCurrentThread();
	const bool onMainThread = thread && thread->index == 0;
	TaskEvent &event = thread ? thread->event : m_external;
	int idle = 0;
	while (!set->IsDone()) {
		if (RunOneTask(thread, false)) {
			idle = 0;
			continue;
		}
		// The ring is empty, but the set may still have unclaimed tasks (its tickets taken by
		// threads that are busy elsewhere): the waiter owns the set, so it claims them without a
		// ticket of its own.
		if (set->m_numTickets > 0) {
			if (const int32_t ran = RunSetTasks(set); ran > 0) {
				set->CountDown(ran);
				idle = 0;
				continue;
			}
		}
		if (!m_running.load()) {
			// Shutting down: nothing more will run on the main thread, so its queued tasks are
			// dropped; the set's other tasks are running somewhere and will count down.
			if (!onMainThread) {
				if (Task *task = PopMainThreadTask()) {
					DiscardTask(task);
					continue;
				}
			}
			std::this_thread::yield();
			continue;
		}
		if (idle < kIdleSpins) {
			++idle;
			CpuPause();
			continue;
		}
		// Whoever counts the set down to 0 wakes the event registered here (the exchange fails
		// only when the set is done already, or this thread registered before).
		uintptr_t none = 0;
		set->m_waiter.compare_exchange_strong(none, reinterpret_cast<uintptr_t>(&event));
		// Work this thread could run also ends the wait: a task pushed between our last empty
		// attempt and the registration found no waiter to wake, and if the set waits for that
		// task (a main-thread task a worker queued), nobody else will run it. The main thread's
		// event is woken by every main-thread task queued.
		event.Wait([&] {
			return set->IsDone() || !m_running.load() || !m_tasks->Empty() ||
				(onMainThread && !m_mainTasks->Empty());
		});
	}
	CompleteTaskSet(set);
}

// ---- The worker loop

void TaskGraph::WorkerLoop(ThreadData *thread)
{
	MakeCurrent(thread);
	t_threadName = fmt::format("Thread {}", thread->index);
	OnThreadStart(t_threadName);

	int idle = 0;
	while (m_running.load()) {
		if (RunOneTask(thread, true)) {
			InternedStringTable::PurgeIfDue(false);
			idle = 0;
			continue;
		}
		if (idle < kIdleSpins) {
			++idle;
			CpuPause();
			continue;
		}
		// Past the spin budget every empty round sleeps: the counter is only reset by work.
		m_work.Wait([this] { return !m_running.load() || !m_tasks->Empty() || !m_jobs->Empty(); });
		// Woken for work: if there is more than this thread takes, wake up to two more, each of
		// which does the same. Passed on one at a time, the wake-ups reached the last of n
		// sleeping workers only after n of them in a row, each as slow as a sleeping CPU is to
		// wake; all at once, they crowd onto the rings (and the scheduler stacks threads woken
		// together onto the same CPUs).
		m_work.NotifySome(std::min(kWakesPassedOn, m_tasks->Size() + m_jobs->Size() - 1));
	}

	m_liveThreads.fetch_sub(1);
	OnThreadExit();
}

// ---- Shut-down

void TaskGraph::DiscardTask(Task *task)
{
	if (task->m_batch) {
		// As in RunBatch: the count-down may free the set and this ticket with it. The set's
		// claimed tasks run (or ran) on the threads that claimed them; the rest are dropped.
		TaskBatch *batch = static_cast<TaskBatch *>(task);
		TaskSet *const set = batch->owner;
		Task *const *tasks = set->m_tasks.data();
		int32_t own = 0;
		const int32_t first = set->ClaimRest(), last = int32_t(set->m_tasks.size());
		for (int32_t i = first; i < last; ++i) {
			TaskSet *taskSet = tasks[i]->GetTaskSet();
			if (taskSet == set)
				++own;
			else if (taskSet) {
				taskSet->m_abandoned.store(true);
				taskSet->CountDown(1);
			}
		}
		if (own > 0)
			set->m_abandoned.store(true);
		set->CountDown(own + 1);
		return;
	}
	TaskSet *set = task->GetTaskSet();
	if (!set) {
		delete task;
		return;
	}
	// The set owns its tasks: count it down so that it completes (without OnComplete).
	set->m_abandoned.store(true);
	set->CountDown(1);
}

void TaskGraph::CancelJob(Job *job)
{
	job->MarkCancelled();
	job->DetachHandle();
	job->OnCancel();
	delete job;
}

void TaskGraph::DrainQueues()
{
	while (Task *task = m_tasks->Pop())
		DiscardTask(task);
	while (Task *task = PopMainThreadTask())
		DiscardTask(task);
	while (Job *job = m_jobs->Pop())
		CancelJob(job);
	while (Job *job = m_finished->Pop())
		CancelJob(job);
	m_jobQueue->DrainOverflow();
}

TaskGraph::~TaskGraph()
{
	m_running.store(false);
	m_liveThreads.fetch_sub(1); // the main thread's share

	// Workers leave their loop at the next wake-up. Threads still inside WaitForTaskSet may need
	// the queues emptied before their sets can complete, and a worker stuck on a full finished
	// ring needs room, so the queues are drained while waiting as well as after.
	while (m_liveThreads.load() > 0) {
		m_work.NotifyAll();
		m_mainRoom.NotifyAll();
		m_external.NotifyAll();
		for (auto &thread : m_threads)
			thread->event.NotifyAll();
		DrainQueues();
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	for (auto &thread : m_threads) {
		if (thread->thread.joinable())
			thread->thread.join();
	}
	// Before the records go: a set dropped here still wakes the event of whoever waits for it.
	DrainQueues();
	m_threads.clear();
	if (t_graphSerial == m_serial) {
		t_graphSerial = 0;
		t_thread = nullptr;
	}
}
