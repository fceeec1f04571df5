// Load shapes where several threads sleep on the graph at once, each waiting for something of its
// own. A wake-up meant for one of them must never be swallowed by another: when one is lost the
// round never ends, so every test runs under a watchdog that fails the program instead of letting
// it hang.

#include "core/Job.h"
#include "core/JobHandle.h"
#include "core/Task.h"
#include "core/TaskGraph.h"
#include "core/TaskGraphJobQueueImpl.h"
#include "core/TaskSet.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
	using namespace std::chrono_literals;

	// Ends the whole test program with a message when the guarded scope outlives its limit: a
	// thread asleep for ever cannot be woken from outside, and a hung test must fail, not stall.
	class Watchdog {
	public:
		Watchdog(std::string what, std::chrono::seconds limit) :
			m_what(std::move(what)),
			m_thread([this, limit] {
				std::unique_lock lock(m_mutex);
				if (!m_cv.wait_for(lock, limit, [this] { return m_done; })) {
					std::fprintf(stderr, "HANG: %s did not finish within %lld s\n", m_what.c_str(),
						static_cast<long long>(limit.count()));
					std::fflush(stderr);
					_exit(3);
				}
			})
		{
		}
		~Watchdog()
		{
			{
				std::lock_guard lock(m_mutex);
				m_done = true;
			}
			m_cv.notify_all();
			m_thread.join();
		}

	private:
		std::string m_what;
		std::mutex m_mutex;
		std::condition_variable m_cv;
		bool m_done = false;
		std::thread m_thread;
	};

	int AllWorkers()
	{
		return std::max(1, int(std::thread::hardware_concurrency()) - 1);
	}

	// Sanitizers slow every atomic down a lot; fewer rounds still cross the racy windows often.
	constexpr int Rounds(int plain)
	{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
		return plain / 8;
#else
		return plain;
#endif
	}

	// Queues a set of `fanOut` tasks of the next level and waits for it inside OnExecute, so that
	// workers sleep in the graph's progress wait with different sets in mind.
	class NestingTask : public Task {
	public:
		NestingTask(TaskGraph &graph, int depth, int fanOut, std::atomic<int> &leaves) :
			m_graph(graph),
			m_depth(depth),
			m_fanOut(fanOut),
			m_leaves(leaves) {}

		void OnExecute(TaskRange) override
		{
			if (m_depth == 0) {
				m_leaves.fetch_add(1);
				return;
			}
			TaskSet *set = new TaskSet();
			for (int i = 0; i < m_fanOut; ++i)
				set->AddTask(new NestingTask(m_graph, m_depth - 1, m_fanOut, m_leaves));
			m_graph.QueueTaskSet(set);
			m_graph.WaitForTaskSet(set);
		}

	private:
		TaskGraph &m_graph;
		int m_depth;
		int m_fanOut;
		std::atomic<int> &m_leaves;
	};

	class CountTask : public Task {
	public:
		explicit CountTask(std::atomic<int> &count) :
			m_count(count) {}
		void OnExecute(TaskRange) override { m_count.fetch_add(1); }

	private:
		std::atomic<int> &m_count;
	};

	// Queues more main-thread tasks than the main-thread ring holds, so that it waits for the
	// main thread to make room while the main thread itself waits for this task's set.
	class FloodMainThreadTask : public Task {
	public:
		FloodMainThreadTask(TaskGraph &graph, int count, std::atomic<int> &ran) :
			m_graph(graph),
			m_count(count),
			m_ran(ran) {}
		void OnExecute(TaskRange) override
		{
			for (int i = 0; i < m_count; ++i)
				m_graph.QueueTaskMainThread(new CountTask(m_ran));
		}

	private:
		TaskGraph &m_graph;
		int m_count;
		std::atomic<int> &m_ran;
	};

	// Holds its thread until `count` threads have arrived, so a round only ends when that many
	// threads run at once: every worker the round needs must have been woken.
	struct Barrier {
		explicit Barrier(int count) :
			count(count) {}
		void Arrive()
		{
			arrived.fetch_add(1);
			while (arrived.load() < count)
				std::this_thread::yield();
		}
		const int count;
		std::atomic<int> arrived { 0 };
	};

	class BarrierTask : public Task {
	public:
		explicit BarrierTask(Barrier &barrier) :
			m_barrier(barrier) {}
		void OnExecute(TaskRange) override { m_barrier.Arrive(); }

	private:
		Barrier &m_barrier;
	};

	class BarrierJob : public Job {
	public:
		BarrierJob(Barrier &barrier, int &finished) :
			m_barrier(barrier),
			m_finished(finished) {}
		void OnRun() override { m_barrier.Arrive(); }
		void OnFinish() override { ++m_finished; }

	private:
		Barrier &m_barrier;
		int &m_finished;
	};

	// Counts how each job ended; cancelled ones may stop early.
	class CountedJob : public Job {
	public:
		CountedJob(std::atomic<int> &runs, int &finished, int &cancelled) :
			m_runs(runs),
			m_finished(finished),
			m_cancelled(cancelled) {}
		void OnRun() override
		{
			for (int i = 0; i < 20 && !IsCancelled(); ++i)
				std::this_thread::yield();
			m_runs.fetch_add(1);
		}
		void OnFinish() override { ++m_finished; }
		void OnCancel() override { ++m_cancelled; }

	private:
		std::atomic<int> &m_runs;
		int &m_finished;
		int &m_cancelled;
	};

	class TaskGraphWakeUp : public ::testing::TestWithParam<int> {
	protected:
		int Workers() const { return GetParam() > 0 ? GetParam() : AllWorkers(); }
	};
} // namespace

TEST_P(TaskGraphWakeUp, NestedSetsWaitedForInsideTasksAllFinish)
{
	constexpr int depth = 3, fanOut = 4, perRound = 3;
	int leavesPerTask = 1;
	for (int i = 0; i < depth; ++i)
		leavesPerTask *= fanOut;

	const int rounds = Rounds(2000);
	Watchdog watchdog("nested task sets at " + std::to_string(Workers()) + " workers", 60s);
	TaskGraph graph;
	graph.SetWorkerThreads(Workers());
	std::atomic<int> leaves { 0 };
	for (int round = 0; round < rounds; ++round) {
		TaskSet *set = new TaskSet();
		for (int i = 0; i < perRound; ++i)
			set->AddTask(new NestingTask(graph, depth, fanOut, leaves));
		graph.QueueTaskSet(set);
		graph.WaitForTaskSet(set);
		ASSERT_EQ(set, nullptr);
	}
	EXPECT_EQ(leaves.load(), rounds * perRound * leavesPerTask);
}

TEST_P(TaskGraphWakeUp, WorkersOverfillingTheMainThreadRingAllFinish)
{
	// Two flooders of 1500 tasks each: well past the ring's 1024 slots, so both block on it.
	constexpr int flooders = 2, perFlooder = 1500;
	const int rounds = Rounds(400);
	Watchdog watchdog("main-thread ring flood at " + std::to_string(Workers()) + " workers", 60s);
	TaskGraph graph;
	graph.SetWorkerThreads(Workers());
	std::atomic<int> ran { 0 };
	for (int round = 0; round < rounds; ++round) {
		TaskSet *set = new TaskSet();
		for (int i = 0; i < flooders; ++i)
			set->AddTask(new FloodMainThreadTask(graph, perFlooder, ran));
		graph.QueueTaskSet(set);
		graph.WaitForTaskSet(set);
		while (graph.RunMainThreadTasks() > 0) {
		}
	}
	EXPECT_EQ(ran.load(), rounds * flooders * perFlooder);
}

TEST_P(TaskGraphWakeUp, WorkWakesAsManySleepingWorkersAsItNeeds)
{
	// Every round needs every thread at once: a set of one task per thread (the main thread takes
	// one), then one job per worker. Workers have gone to sleep between rounds in most of them, so
	// the queuing's wake-up must reach one worker and each woken worker the next.
	const int rounds = Rounds(240);
	Watchdog watchdog("wake-ups that need every worker at " + std::to_string(Workers()) + " workers", 60s);
	TaskGraph graph;
	graph.SetWorkerThreads(Workers());
	for (int round = 0; round < rounds; ++round) {
		// Long enough for the workers to spin out and sleep in three rounds of four.
		std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
		Barrier tasks(Workers() + 1);
		TaskSet *set = new TaskSet();
		for (int i = 0; i < tasks.count; ++i)
			set->AddTask(new BarrierTask(tasks));
		graph.QueueTaskSet(set);
		graph.WaitForTaskSet(set);
		ASSERT_EQ(tasks.arrived.load(), tasks.count);

		std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
		Barrier jobs(Workers());
		int finished = 0;
		std::vector<JobHandle> handles;
		for (int i = 0; i < jobs.count; ++i)
			handles.push_back(graph.GetJobQueue()->Order(new BarrierJob(jobs, finished)));
		while (finished < jobs.count)
			graph.GetJobQueue()->FinishJobs();
		ASSERT_EQ(jobs.arrived.load(), jobs.count);
	}
}

TEST_P(TaskGraphWakeUp, ThreadsOutsideTheGraphWaitingForSetsAllFinish)
{
	// Threads that are not part of the graph share one place to sleep; each must wake for its own
	// set, whichever of the others' sets completes first.
	constexpr int threads = 3, perSet = 40;
	const int rounds = Rounds(400);
	Watchdog watchdog("sets waited for outside the graph at " + std::to_string(Workers()) + " workers", 60s);
	TaskGraph graph;
	graph.SetWorkerThreads(Workers());
	std::atomic<int> leaves { 0 };
	std::vector<std::thread> outside;
	for (int t = 0; t < threads; ++t) {
		outside.emplace_back([&] {
			for (int round = 0; round < rounds; ++round) {
				TaskSet *set = new TaskSet();
				for (int i = 0; i < perSet; ++i)
					set->AddTask(new NestingTask(graph, i % 2, 2, leaves));
				graph.WaitForTaskSet(set);
			}
		});
	}
	for (std::thread &thread : outside)
		thread.join();
	// Half the tasks are leaves, half queue a nested set of two leaves.
	EXPECT_EQ(leaves.load(), threads * rounds * (perSet / 2) * 3);
}

TEST_P(TaskGraphWakeUp, ShutDownAndCancellationNeverHang)
{
	// Jobs cancelled while queued or running still come back, each exactly once; then the graph
	// is destroyed while workers wait inside tasks for nested sets of their own.
	const int rounds = Rounds(24);
	Watchdog watchdog("cancellation and shut-down at " + std::to_string(Workers()) + " workers", 60s);
	for (int round = 0; round < rounds; ++round) {
		auto graph = std::make_unique<TaskGraph>();
		graph->SetWorkerThreads(Workers());
		constexpr int jobs = 64;
		std::atomic<int> runs { 0 };
		int finished = 0, cancelled = 0;
		std::vector<JobHandle> handles;
		for (int i = 0; i < jobs; ++i)
			handles.push_back(graph->GetJobQueue()->Order(new CountedJob(runs, finished, cancelled)));
		for (int i = round % 2; i < jobs; i += 2)
			handles[size_t(i)].Cancel();
		while (finished + cancelled < jobs)
			graph->GetJobQueue()->FinishJobs();
		EXPECT_EQ(finished, jobs / 2);
		EXPECT_EQ(cancelled, jobs / 2);
		EXPECT_LE(runs.load(), jobs);

		std::atomic<int> leaves { 0 };
		for (int i = 0; i < 2 * Workers(); ++i)
			graph->QueueTask(new NestingTask(*graph, 3, 4, leaves));
		std::this_thread::sleep_for(std::chrono::milliseconds(round % 3));
		graph.reset();
		EXPECT_LE(leaves.load(), 2 * Workers() * 64);
	}
}

// 0 stands for every processor but one.
INSTANTIATE_TEST_SUITE_P(, TaskGraphWakeUp, ::testing::Values(2, 3, 0),
	[](const auto &info) { return info.param > 0 ? std::to_string(info.param) + "Workers" : std::string("AllWorkers"); });
