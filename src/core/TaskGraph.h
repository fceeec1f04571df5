#pragma once
// The program's scheduler: a pool of worker threads fed through four lock-free rings (tasks,
// main-thread tasks, jobs, finished jobs). No mutex is used.
//
// Sleeping and waking (see TaskEvent.h): idle workers sleep on the work event, and a new task or
// job wakes one of them; a woken worker that sees more work than it takes wakes up to two more. A thread
// waiting for a task set sleeps on its own thread event, which only that set's completion (and,
// for the main thread, a main-thread task) wakes; threads waiting for room in the full
// main-thread ring sleep on the room event, which the main thread wakes as it takes tasks out.
// A big queued set enters the task ring as one ticket per thread (TaskBatch.h), not one item per
// task: the threads that take them, and the set's waiter, claim the set's tasks in runs that
// shrink as the set nears its end, so its threads finish together.
//
// Threads: index 0 is the main thread (the one that built the graph or last grew the pool); it
// runs tasks and main-thread tasks but never jobs. Workers are indices 1..n, named "Thread {n}".
//
// Sections of TaskGraph.cpp: thread-local records; construction and worker set-up; queuing;
// running tasks; waiting for and completing sets; the worker loop; shut-down.

#include "core/LockFreeRing.h"
#include "core/CpuPause.h"
#include "core/TaskEvent.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class Job;
class Task;
class TaskBatch;
class TaskSet;
class TaskGraphJobQueueImpl;

class TaskGraph {
public:
	struct ThreadData {
		std::thread thread; // not started for the main thread
		int32_t index = 0; // 0: main thread
		TaskGraph *graph = nullptr;
		bool runsJobs = false; // every thread except the main thread
		TaskEvent event; // this thread sleeps here while it waits for a set
	};

	static constexpr uint32_t kMainThreadTasksPerCall = 8; // RunMainThreadTasks runs at most this many
	static constexpr int kIdleSpins = 10000; // pause rounds before an idle thread sleeps
	static constexpr int32_t kWakesPassedOn = 2; // sleepers a woken worker wakes when work is left
	// A set of at most this many tasks per thread is queued one ring item per task (so that tasks
	// that wait for each other each get a thread); a bigger one with a ticket per thread
	// (TaskBatch.h), whose threads claim its tasks in runs of the unclaimed part / (threads ×
	// kClaimsPerThread).
	static constexpr int32_t kTasksPerThreadQueuedAlone = 4;
	static constexpr int32_t kClaimsPerThread = 2;

	TaskGraph(); // no worker yet; the calling thread becomes thread 0
	~TaskGraph(); // stops and joins the workers, then drains every queue (see the .cpp)
	TaskGraph(const TaskGraph &) = delete;
	TaskGraph &operator=(const TaskGraph &) = delete;

	// Grows the pool to `count` workers; never shrinks it. Growing makes the caller thread 0.
	// Throws std::system_error when a thread cannot be started.
	void SetWorkerThreads(int count);
	int GetNumWorkerThreads() const; // main thread only
	// The worker count for a "WorkerThreads" setting: the setting itself when positive, else the
	// number of online processors minus one, at least 1.
	static int ResolveWorkerCount(int setting);

	// Any thread. The graph owns a task queued alone and deletes it after OnExecute.
	void QueueTask(Task *task);
	// Any thread. When the main-thread ring is full the main thread runs main-thread tasks to
	// make room and other threads wait for it; a task queued while the graph shuts down is
	// deleted unexecuted.
	void QueueTaskMainThread(Task *task);
	// Marks the set queued (AddTask fails from then on) and queues its tasks in order.
	void QueueTaskSet(TaskSet *set);
	void QueueTaskSetMainThread(TaskSet *set);

	// Blocks until every task of the set has executed, running tasks meanwhile, then completes
	// the set (OnComplete of each task in order, on this thread), frees it and nulls the pointer.
	// A set not yet queued is queued first. Also completes (and frees) the set when the graph is
	// shutting down.
	void WaitForTaskSet(TaskSet *&set);
	// Non-blocking: false while tasks remain; otherwise completes and frees the set, nulls the
	// pointer and returns true (also true for a null pointer).
	bool TryCompleteTaskSet(TaskSet *&set);
	// Main thread: runs up to MAIN_THREAD_TASKS_PER_CALL main-thread tasks; returns how many ran.
	uint32_t RunMainThreadTasks();

	TaskGraphJobQueueImpl *GetJobQueue() const { return m_jobQueue.get(); }

	// The caller's record in this graph; null for threads that are not part of it.
	ThreadData *GetCurrentThread() const;
	int32_t GetThreadIndex() const; // -1 for threads that are not part of this graph
	bool IsRunning() const { return m_running.load(); }
	// The calling thread's name ("Thread {n}" on workers; empty elsewhere).
	static const std::string &GetThreadName();

private:
	friend class TaskGraphJobQueueImpl;

	bool RunOneTask(ThreadData *thread, bool allowJobs);
	void ExecuteTask(Task *task);
	void RunBatch(TaskBatch *batch);
	// Claims and runs the set's tasks until none is left unclaimed; returns how many of the set's
	// own tasks ran (the caller counts them down).
	static int32_t RunSetTasks(TaskSet *set);
	Task *PopMainThreadTask();
	void WorkerLoop(ThreadData *thread);
	void MakeCurrent(ThreadData *thread) const;

	void PushTask(Task *task);
	bool PushMainThreadTask(Task *task); // false when the graph stopped with the ring full
	void PushFinishedJob(Job *job);
	void WakeWorker(); // one idle worker, for new work
	void WakeMainThread(); // for a main-thread task, when it sleeps waiting for a set

	void DiscardTask(Task *task); // dropped unexecuted at shut-down (a batch: all of its tasks)
	static void CancelJob(Job *job); // dropped at shut-down: OnCancel, then deleted
	void DrainQueues();
	void CompleteTaskSet(TaskSet *&set);

	const uint64_t m_serial; // tells this graph's thread records from those of earlier graphs
	std::vector<std::unique_ptr<ThreadData>> m_threads;
	std::unique_ptr<LockFreeRing<Task>> m_tasks;
	std::unique_ptr<LockFreeRing<Task>> m_mainTasks;
	std::unique_ptr<TaskGraphJobQueueImpl> m_jobQueue;
	std::unique_ptr<LockFreeRing<Job>> m_jobs;
	std::unique_ptr<LockFreeRing<Job>> m_finished;
	// Every worker reads these on every round: keep them away from the counters that change.
	alignas(64) std::atomic<bool> m_running { true };
	std::atomic<int32_t> m_liveThreads { 0 }; // thread records whose loop has not ended
	std::atomic<int32_t> m_numThreads { 1 }; // thread records, readable from any thread
	TaskEvent *m_mainThreadEvent = nullptr; // thread 0's event; its record is never replaced
	TaskEvent m_work; // idle workers sleep here
	TaskEvent m_mainRoom; // threads waiting for room in the main-thread ring sleep here
	TaskEvent m_external; // threads outside the graph that wait for a set sleep here
};
