// Throughput of the task graph against a plain mutex + condition-variable pool doing the same
// work: sets of tiny tasks, sets of small tasks (a few microseconds of arithmetic each, the size
// of a terrain row or a sector's star), and round trips of empty jobs (ordered on the main thread,
// run on a worker, finished back on the main thread). After the runs a table gives each case's rate and
// its ratio to the baseline with the same number of workers.

#include "RateReporter.h"
#include "core/CpuPause.h"
#include "core/Job.h"
#include "core/JobHandle.h"
#include "core/Task.h"
#include "core/TaskGraph.h"
#include "core/TaskGraphJobQueueImpl.h"
#include "core/TaskSet.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
	constexpr int TASKS_PER_SET = 1000;
	constexpr int JOBS_PER_ROUND = 256;

	class TinyTask : public Task {
	public:
		explicit TinyTask(int i) :
			Task({ i, i + 1 }) {}
		void OnExecute(TaskRange range) override { m_value = range.first * 2 + range.last; }
		void OnComplete() override { benchmark::DoNotOptimize(m_value); }

	private:
		int m_value = 0;
	};

	// A task with some real work: a chain of xorshift steps that no compiler can fold away. Tiny
	// tasks measure the scheduler alone, and their rate is capped by what only the main thread
	// can do (see BM_TaskSetsMainThreadOnly); these show how the work spreads over the workers.
	constexpr int kWorkSteps = 1000;

	class WorkTask : public Task {
	public:
		explicit WorkTask(int i) :
			Task({ i, i + 1 }) {}
		void OnExecute(TaskRange range) override
		{
			uint32_t x = uint32_t(range.first) * 2654435761u + 1;
			for (int step = 0; step < kWorkSteps; ++step) {
				x ^= x << 13;
				x ^= x >> 17;
				x ^= x << 5;
			}
			m_value = x;
		}
		void OnComplete() override { benchmark::DoNotOptimize(m_value); }

	private:
		uint32_t m_value = 0;
	};

	class EmptyJob : public Job {
	public:
		explicit EmptyJob(int &finished) :
			m_finished(finished) {}
		void OnRun() override {}
		void OnFinish() override { ++m_finished; }

	private:
		int &m_finished;
	};

	// The baseline: one deque under one mutex, workers sleeping on a condition variable, finished
	// jobs handed back through a second locked list.
	class MutexPool {
	public:
		explicit MutexPool(int workers)
		{
			for (int i = 0; i < workers; ++i)
				m_threads.emplace_back([this] { WorkerLoop(); });
		}
		~MutexPool()
		{
			{
				std::lock_guard lock(m_mutex);
				m_stop = true;
			}
			m_wake.notify_all();
			for (std::thread &thread : m_threads)
				thread.join();
		}

		void PushTask(Task *task)
		{
			{
				std::lock_guard lock(m_mutex);
				m_tasks.push_back(task);
			}
			m_wake.notify_one();
		}

		void PushJob(Job *job)
		{
			{
				std::lock_guard lock(m_mutex);
				m_jobs.push_back(job);
			}
			m_wake.notify_one();
		}

		// Runs tasks on the caller too until `pending` tasks have executed.
		void WaitForTasks()
		{
			for (;;) {
				Task *task = nullptr;
				{
					std::unique_lock lock(m_mutex);
					if (!m_tasks.empty()) {
						task = m_tasks.front();
						m_tasks.pop_front();
					} else {
						m_done.wait(lock, [this] { return m_pending.load() == 0 || !m_tasks.empty(); });
						if (m_pending.load() == 0)
							return;
						continue;
					}
				}
				Execute(task);
			}
		}

		void SetPending(int n) { m_pending.store(n); }

		int FinishJobs()
		{
			std::vector<Job *> finished;
			{
				std::lock_guard lock(m_finishedMutex);
				finished.swap(m_finished);
			}
			for (Job *job : finished) {
				job->OnFinish();
				delete job;
			}
			return int(finished.size());
		}

	private:
		void Execute(Task *task)
		{
			task->OnExecute(task->GetRange());
			if (m_pending.fetch_sub(1) == 1) {
				std::lock_guard lock(m_mutex);
				m_done.notify_all();
			}
		}

		void WorkerLoop()
		{
			for (;;) {
				Task *task = nullptr;
				Job *job = nullptr;
				{
					std::unique_lock lock(m_mutex);
					m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty() || !m_jobs.empty(); });
					if (m_stop)
						return;
					if (!m_tasks.empty()) {
						task = m_tasks.front();
						m_tasks.pop_front();
					} else {
						job = m_jobs.front();
						m_jobs.pop_front();
					}
				}
				if (task)
					Execute(task);
				else {
					job->OnRun();
					std::lock_guard lock(m_finishedMutex);
					m_finished.push_back(job);
				}
			}
		}

		std::mutex m_mutex;
		std::condition_variable m_wake, m_done;
		std::deque<Task *> m_tasks;
		std::deque<Job *> m_jobs;
		std::atomic<int> m_pending { 0 };
		bool m_stop = false;
		std::mutex m_finishedMutex;
		std::vector<Job *> m_finished;
		std::vector<std::thread> m_threads;
	};

	template <class T>
	void RunTaskSets(benchmark::State &state)
	{
		TaskGraph graph;
		graph.SetWorkerThreads(int(state.range(0)));
		for (auto _ : state) {
			TaskSet *set = new TaskSet();
			for (int i = 0; i < TASKS_PER_SET; ++i)
				set->AddTask(new T(i));
			graph.QueueTaskSet(set);
			graph.WaitForTaskSet(set);
		}
		state.SetItemsProcessed(state.iterations() * TASKS_PER_SET);
	}

	void BM_TaskSets(benchmark::State &state) { RunTaskSets<TinyTask>(state); }
	void BM_TaskSetsWork(benchmark::State &state) { RunTaskSets<WorkTask>(state); }

	// The part of BM_TaskSets that only its main thread can do, with no graph at all: making the
	// tasks, adding them to the set, OnComplete and freeing them. No scheduler spreads it, so its
	// rate bounds BM_TaskSets at any worker count (from above: on the real run, OnComplete also
	// fetches back the cache lines that workers wrote).
	void BM_TaskSetsMainThreadOnly(benchmark::State &state)
	{
		std::vector<Task *> tasks(TASKS_PER_SET);
		for (auto _ : state) {
			TaskSet *set = new TaskSet();
			for (int i = 0; i < TASKS_PER_SET; ++i) {
				tasks[i] = new TinyTask(i);
				set->AddTask(tasks[i]);
			}
			for (Task *task : tasks)
				task->OnComplete();
			delete set;
		}
		state.SetItemsProcessed(state.iterations() * TASKS_PER_SET);
	}

	// The floor any scheduler meets on the tiny-task workload: the same tasks made, executed and
	// completed, but split statically over threads that spin between rounds, with no queue, no
	// counter per slice and no sleeping. What it loses with more threads is the workload's own
	// cost (each task's cache line travels to the thread that runs it and back to the main thread
	// for OnComplete), so BM_TaskSets is judged against this at the same thread count.
	template <class T>
	void RunTaskSetsStaticSplit(benchmark::State &state)
	{
		const int workers = int(state.range(0));
		std::vector<Task *> tasks(TASKS_PER_SET);
		std::atomic<uint32_t> round { 0 };
		std::atomic<int> finished { 0 };
		std::atomic<bool> stop { false };
		auto runShare = [&](int share) {
			const int parts = workers + 1;
			const int first = TASKS_PER_SET * share / parts, last = TASKS_PER_SET * (share + 1) / parts;
			for (int i = first; i < last; ++i)
				tasks[i]->OnExecute(tasks[i]->GetRange());
		};
		std::vector<std::thread> threads;
		for (int w = 1; w <= workers; ++w) {
			threads.emplace_back([&, w] {
				uint32_t seen = 0;
				for (;;) {
					uint32_t now;
					while ((now = round.load()) == seen && !stop.load())
						CpuPause();
					if (stop.load())
						return;
					seen = now;
					runShare(w);
					finished.fetch_add(1);
				}
			});
		}
		for (auto _ : state) {
			for (int i = 0; i < TASKS_PER_SET; ++i)
				tasks[i] = new T(i);
			finished.store(0);
			round.fetch_add(1);
			runShare(0);
			while (finished.load() < workers)
				CpuPause();
			for (Task *task : tasks) {
				task->OnComplete();
				delete task;
			}
		}
		stop.store(true);
		for (std::thread &thread : threads)
			thread.join();
		state.SetItemsProcessed(state.iterations() * TASKS_PER_SET);
	}

	void BM_TaskSetsStaticSplit(benchmark::State &state) { RunTaskSetsStaticSplit<TinyTask>(state); }

	template <class T>
	void RunTaskSetsMutex(benchmark::State &state)
	{
		MutexPool pool(int(state.range(0)));
		std::vector<Task *> tasks(TASKS_PER_SET);
		for (auto _ : state) {
			for (int i = 0; i < TASKS_PER_SET; ++i)
				tasks[i] = new T(i);
			pool.SetPending(TASKS_PER_SET);
			for (Task *task : tasks)
				pool.PushTask(task);
			pool.WaitForTasks();
			for (Task *task : tasks) {
				task->OnComplete();
				delete task;
			}
		}
		state.SetItemsProcessed(state.iterations() * TASKS_PER_SET);
	}

	void BM_TaskSetsMutex(benchmark::State &state) { RunTaskSetsMutex<TinyTask>(state); }
	void BM_TaskSetsWorkMutex(benchmark::State &state) { RunTaskSetsMutex<WorkTask>(state); }

	void BM_JobRoundTrip(benchmark::State &state)
	{
		TaskGraph graph;
		graph.SetWorkerThreads(int(state.range(0)));
		std::vector<JobHandle> handles;
		handles.reserve(JOBS_PER_ROUND);
		for (auto _ : state) {
			int finished = 0;
			for (int i = 0; i < JOBS_PER_ROUND; ++i)
				handles.push_back(graph.GetJobQueue()->Order(new EmptyJob(finished)));
			while (finished < JOBS_PER_ROUND)
				graph.GetJobQueue()->FinishJobs();
			handles.clear();
		}
		state.SetItemsProcessed(state.iterations() * JOBS_PER_ROUND);
	}

	void BM_JobRoundTripMutex(benchmark::State &state)
	{
		MutexPool pool(int(state.range(0)));
		for (auto _ : state) {
			int finished = 0;
			for (int i = 0; i < JOBS_PER_ROUND; ++i)
				pool.PushJob(new EmptyJob(finished));
			while (finished < JOBS_PER_ROUND)
				pool.FinishJobs();
		}
		state.SetItemsProcessed(state.iterations() * JOBS_PER_ROUND);
	}

	void WorkerCounts(benchmark::internal::Benchmark *b)
	{
		std::vector<int> counts = { 1, 2, 4, TaskGraph::ResolveWorkerCount(0) };
		std::sort(counts.begin(), counts.end());
		counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
		for (int count : counts)
			b->Arg(count);
		b->UseRealTime();
	}

	// Task sets also run with no worker at all: the waiting thread then runs every task itself,
	// the single-thread rate that w workers (w + 1 threads, with the waiter) are measured against.
	void TaskSetWorkerCounts(benchmark::internal::Benchmark *b)
	{
		b->Arg(0);
		WorkerCounts(b);
	}

	BENCHMARK(BM_TaskSets)->Apply(TaskSetWorkerCounts);
	BENCHMARK(BM_TaskSetsMutex)->Apply(TaskSetWorkerCounts);
	BENCHMARK(BM_TaskSetsMainThreadOnly)->UseRealTime();
	BENCHMARK(BM_TaskSetsStaticSplit)->Apply(WorkerCounts);
	BENCHMARK(BM_TaskSetsWork)->Apply(TaskSetWorkerCounts);
	BENCHMARK(BM_TaskSetsWorkMutex)->Apply(TaskSetWorkerCounts);
	BENCHMARK(BM_JobRoundTrip)->Apply(WorkerCounts);
	BENCHMARK(BM_JobRoundTripMutex)->Apply(WorkerCounts);

} // namespace

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	RateReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();

	fmt::print("\n{:<36} {:>16} {:>16} {:>8}\n", "case", "per second", "mutex baseline", "ratio");
	for (const auto &[name, rate] : reporter.rates) {
		std::string baseline = name;
		const size_t slash = baseline.find('/');
		baseline.insert(slash == std::string::npos ? baseline.size() : slash, "Mutex");
		auto found = reporter.rates.find(baseline);
		if (found == reporter.rates.end())
			continue; // a baseline itself, or its partner was filtered out
		fmt::print("{:<36} {:>16.0f} {:>16.0f} {:>7.2f}x\n", name, rate, found->second, rate / found->second);
	}
	return 0;
}
