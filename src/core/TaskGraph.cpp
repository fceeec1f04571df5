#include "core/TaskGraph.h"

#include "core/InternedStringTable.h"
#include "core/Job.h"
#include "core/Task.h"
#include "core/TaskGraphJobQueueImpl.h"
#include "core/TaskSet.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <pthread.h>
#include <system_error>
#include <unistd.h>

// ---- Thread-local records ---------------------------------------------------------------------

namespace {
	std::atomic<uint64_t> s_nextGraphSerial{0};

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

// ---- Construction and worker set-up ---------------------------------------------------------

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
		grew = true;
	}
	if (grew)
		MakeCurrent(m_threads[0].get());
}

int TaskGraph::GetNumWorkerThreads() const
{
	return int(m_threads.size()) - 1;
}

// ---- Queuing ------------------------------------------------------------------------------------

void TaskGraph::WakeWorkers()
{
	m_work.Notify();
	SignalProgress();
}

void TaskGraph::SignalProgress()
{
	// Every thread in WaitForProgress wakes and re-checks its own condition: each waits for
	// something different (its set, room in a ring), so none may take a wake-up for another.
	m_progress.Notify();
}

template <typename Done>
void TaskGraph::WaitForProgress(Done done)
{
	m_progress.Wait(done);
}

void TaskGraph::PushTask(Task *task)
{
	// A full ring with every worker busy (or none at all) would never drain while we spin, so the
	// producer empties it a little itself.
	while (!m_tasks->TryPush(task)) {
		WakeWorkers();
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
		WakeWorkers();
		if (onMainThread)
			RunMainThreadTasks();
		else
			WaitForProgress([this] { return !m_mainTasks->Full() || !m_running.load(); });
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
	WakeWorkers();
}

void TaskGraph::QueueTaskMainThread(Task *task)
{
	if (!PushMainThreadTask(task))
		DiscardTask(task);
	SignalProgress();
}

void TaskGraph::QueueTaskSet(TaskSet *set)
{
	set->m_queued = true;
	// Once the last task is pushed the set may complete and be freed: never look at it again.
	const size_t count = set->m_tasks.size();
	Task *const *tasks = set->m_tasks.data();
	for (size_t i = 0; i < count; ++i) {
		PushTask(tasks[i]);
		WakeWorkers();
	}
}

void TaskGraph::QueueTaskSetMainThread(TaskSet *set)
{
	set->m_queued = true;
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
	WakeWorkers();
}

// ---- Running tasks --------------------------------------------------------------------------

void TaskGraph::ExecuteTask(Task *task)
{
	TaskSet *set = task->GetTaskSet();
	task->OnExecute(task->GetRange());
	if (set)
		set->m_counter.fetch_sub(1); // after this the set (and the task) may be freed at any time
	else
		delete task;
	SignalProgress();
}

bool TaskGraph::RunOneTask(ThreadData *thread, bool allowJobs)
{
	Task *task = nullptr;
	if (thread && thread->index == 0)
		task = m_mainTasks->Pop();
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
	while (ran < MAIN_THREAD_TASKS_PER_CALL) {
		Task *task = m_mainTasks->Pop();
		if (!task)
			break;
		ExecuteTask(task);
		++ran;
	}
	return ran;
}

// ---- Waiting for and completing sets --------------------------------------------------------

void TaskGraph::CompleteTaskSet(TaskSet *&set)
{
	if (!set->m_abandoned.load()) {
		for (Task *task : set->m_tasks)
			task->OnComplete();
	}
	delete set;
	set = nullptr;
}

bool TaskGraph::TryCompleteTaskSet(TaskSet *&set)
{
	if (!set)
		return true;
	if (set->m_counter.load() != 0)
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
	int idle = 0;
	while (set->m_counter.load() != 0) {
		if (RunOneTask(thread, false)) {
			idle = 0;
			continue;
		}
		if (!m_running.load()) {
			// Shutting down: nothing more will run on the main thread, so its queued tasks are
			// dropped; the set's other tasks are running somewhere and will count down.
			if (!onMainThread) {
				if (Task *task = m_mainTasks->Pop()) {
					DiscardTask(task);
					continue;
				}
			}
			std::this_thread::yield();
			continue;
		}
		if (idle < IDLE_SPINS) {
			++idle;
			CpuPause();
			continue;
		}
		// Work this thread could run also ends the wait: a task pushed between our last empty
		// attempt and the registration inside WaitForProgress found no waiter to signal, and if
		// the set waits for that task (a main-thread task a worker queued), nobody else will.
		WaitForProgress([&] {
			return set->m_counter.load() == 0 || !m_running.load() || !m_tasks->Empty() ||
				(onMainThread && !m_mainTasks->Empty());
		});
	}
	CompleteTaskSet(set);
}

// ---- The worker loop --------------------------------------------------------------------------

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
		if (idle < IDLE_SPINS) {
			++idle;
			CpuPause();
			continue;
		}
		// Past the spin budget every empty round sleeps: the counter is only reset by work.
		m_work.Wait([this] { return !m_running.load() || !m_tasks->Empty() || !m_jobs->Empty(); });
	}

	m_liveThreads.fetch_sub(1);
	OnThreadExit();
}

// ---- Shut-down --------------------------------------------------------------------------------

void TaskGraph::DiscardTask(Task *task)
{
	TaskSet *set = task->GetTaskSet();
	if (!set) {
		delete task;
		return;
	}
	// The set owns its tasks: count it down so that it completes (without OnComplete).
	set->m_abandoned.store(true);
	set->m_counter.fetch_sub(1);
	SignalProgress();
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
	while (Task *task = m_mainTasks->Pop())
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
		m_work.Notify();
		m_progress.Notify();
		DrainQueues();
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	for (auto &thread : m_threads) {
		if (thread->thread.joinable())
			thread->thread.join();
	}
	m_threads.clear();
	DrainQueues();
	if (t_graphSerial == m_serial) {
		t_graphSerial = 0;
		t_thread = nullptr;
	}
}
