#include "core/Job.h"
#include "core/JobHandle.h"
#include "core/LockFreeRing.h"
#include "core/Task.h"
#include "core/TaskGraph.h"
#include "core/TaskGraphJobQueueImpl.h"
#include "core/TaskSet.h"

#include "support/Process.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

namespace {
	using namespace std::chrono_literals;

	// What a batch of test tasks saw; `runs` counts executions per task id.
	struct Record {
		explicit Record(int n) :
			runs(n) {}
		std::vector<std::atomic<int>> runs;
		std::atomic<int> executed { 0 };
		std::atomic<int> destroyed { 0 };
		std::atomic<int> onMainThread { 0 };
		std::vector<int> completed; // ids, in OnComplete order
		std::vector<std::thread::id> completedOn;
	};

	class RecordingTask : public Task {
	public:
		RecordingTask(Record &record, int id, std::thread::id mainThread = {}) :
			Task({ id, id + 1 }),
			m_record(record),
			m_id(id),
			m_mainThread(mainThread) {}
		~RecordingTask() override { m_record.destroyed.fetch_add(1); }
		void OnExecute(TaskRange range) override
		{
			EXPECT_EQ(range.first, m_id);
			m_record.runs[m_id].fetch_add(1);
			if (std::this_thread::get_id() == m_mainThread)
				m_record.onMainThread.fetch_add(1);
			m_record.executed.fetch_add(1);
		}
		void OnComplete() override
		{
			m_record.completed.push_back(m_id);
			m_record.completedOn.push_back(std::this_thread::get_id());
		}

	private:
		Record &m_record;
		int m_id;
		std::thread::id m_mainThread;
	};

	TaskSet *MakeSet(Record &record, int first, int count)
	{
		auto *set = new TaskSet();
		for (int i = first; i < first + count; ++i)
			EXPECT_TRUE(set->AddTask(new RecordingTask(record, i)));
		return set;
	}

	void ExpectEachRanOnce(const Record &record, int count)
	{
		for (int i = 0; i < count; ++i)
			ASSERT_EQ(record.runs[i].load(), 1) << "task " << i;
	}

	// Polls until the condition holds or a generous deadline passes.
	template <typename Fn>
	bool Eventually(Fn condition, std::chrono::milliseconds limit = 10s)
	{
		const auto deadline = std::chrono::steady_clock::now() + limit;
		while (!condition()) {
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			std::this_thread::sleep_for(100us);
		}
		return true;
	}

	class TaskGraphWorkers : public ::testing::TestWithParam<int> {
	protected:
		void SetUp() override { m_graph.SetWorkerThreads(GetParam()); }
		TaskGraph m_graph;
	};
} // namespace

TEST_P(TaskGraphWorkers, SetCompletesInOrderOnTheWaitingThread)
{
	Record record(200);
	TaskSet *set = MakeSet(record, 0, 200);
	m_graph.QueueTaskSet(set);
	m_graph.WaitForTaskSet(set);
	EXPECT_EQ(set, nullptr);
	ExpectEachRanOnce(record, 200);
	ASSERT_EQ(record.completed.size(), 200u);
	for (int i = 0; i < 200; ++i) {
		EXPECT_EQ(record.completed[i], i);
		EXPECT_EQ(record.completedOn[i], std::this_thread::get_id());
	}
	EXPECT_EQ(record.destroyed.load(), 200);
}

TEST_P(TaskGraphWorkers, SetsInFlightTogetherEachCompleteWhole)
{
	// Sizes on both sides of the one-item-per-task limit, all queued before any is waited for and
	// waited for last first: the threads take the sets' tasks in runs from several sets at once,
	// and the waiter of one set runs the others' tickets it finds in the ring.
	const int threads = m_graph.GetNumWorkerThreads() + 1;
	const int alone = threads * TaskGraph::kTasksPerThreadQueuedAlone;
	const std::vector<int> sizes = { 1, alone, alone + 1, 3 * threads + 50, 1000 };
	std::vector<std::unique_ptr<Record>> records;
	std::vector<TaskSet *> sets;
	for (int size : sizes) {
		records.push_back(std::make_unique<Record>(size));
		sets.push_back(MakeSet(*records.back(), 0, size));
		m_graph.QueueTaskSet(sets.back());
	}
	for (size_t k = sets.size(); k-- > 0;) {
		SCOPED_TRACE(fmt::format("set of {}", sizes[k]));
		m_graph.WaitForTaskSet(sets[k]);
		EXPECT_EQ(sets[k], nullptr);
		ExpectEachRanOnce(*records[k], sizes[k]);
		std::vector<int> inOrder(size_t(sizes[k]));
		for (int i = 0; i < sizes[k]; ++i)
			inOrder[size_t(i)] = i;
		EXPECT_EQ(records[k]->completed, inOrder);
		EXPECT_EQ(records[k]->destroyed.load(), sizes[k]);
	}
}

TEST_P(TaskGraphWorkers, LoneTasksAreDeletedAfterExecutingWithoutOnComplete)
{
	Record record(11);
	for (int i = 0; i < 10; ++i)
		m_graph.QueueTask(new RecordingTask(record, i));
	// Waiting for a set queued behind them runs them too when there is no worker.
	TaskSet *set = MakeSet(record, 10, 1);
	m_graph.WaitForTaskSet(set);
	ASSERT_TRUE(Eventually([&] { return record.destroyed.load() == 11; }));
	ExpectEachRanOnce(record, 11);
	EXPECT_EQ(record.completed, std::vector<int> { 10 });
}

TEST_P(TaskGraphWorkers, MainThreadTasksRunEightPerCall)
{
	Record record(10);
	for (int i = 0; i < 10; ++i)
		m_graph.QueueTaskMainThread(new RecordingTask(record, i, std::this_thread::get_id()));
	std::this_thread::sleep_for(2ms); // workers must leave them alone
	EXPECT_EQ(record.executed.load(), 0);
	EXPECT_EQ(m_graph.RunMainThreadTasks(), 8u);
	EXPECT_EQ(record.executed.load(), 8);
	EXPECT_EQ(m_graph.RunMainThreadTasks(), 2u);
	EXPECT_EQ(m_graph.RunMainThreadTasks(), 0u);
	ExpectEachRanOnce(record, 10);
	EXPECT_EQ(record.onMainThread.load(), 10);
	EXPECT_EQ(record.destroyed.load(), 10);
}

TEST_P(TaskGraphWorkers, MainThreadSetCompletesThroughThePump)
{
	Record record(3);
	TaskSet *set = MakeSet(record, 0, 3);
	m_graph.QueueTaskSetMainThread(set);
	EXPECT_FALSE(m_graph.TryCompleteTaskSet(set));
	EXPECT_EQ(m_graph.RunMainThreadTasks(), 3u);
	EXPECT_TRUE(m_graph.TryCompleteTaskSet(set));
	EXPECT_EQ(set, nullptr);
	EXPECT_EQ(record.completed, (std::vector<int> { 0, 1, 2 }));
	EXPECT_TRUE(m_graph.TryCompleteTaskSet(set)) << "null counts as complete";
}

TEST_P(TaskGraphWorkers, FullRingsNeverStallTheProducer)
{
	// More than a ring holds, queued from the main thread: with no worker nobody else could make
	// room, so queuing has to.
	const int n = 3000;
	Record lone(n), mainSet(n), mainLone(n), plainSet(n);
	for (int i = 0; i < n; ++i)
		m_graph.QueueTaskMainThread(new RecordingTask(mainLone, i));
	while (m_graph.RunMainThreadTasks() > 0) {}
	ExpectEachRanOnce(mainLone, n);

	TaskSet *set = MakeSet(plainSet, 0, n);
	m_graph.QueueTaskSet(set);
	m_graph.WaitForTaskSet(set);
	ExpectEachRanOnce(plainSet, n);

	set = MakeSet(mainSet, 0, n);
	m_graph.QueueTaskSetMainThread(set);
	m_graph.WaitForTaskSet(set);
	ExpectEachRanOnce(mainSet, n);
	EXPECT_EQ(mainSet.completed.size(), size_t(n));
}

INSTANTIATE_TEST_SUITE_P(, TaskGraphWorkers, ::testing::Values(0, 3), [](const auto &info) { return std::to_string(info.param) + "Workers"; });

TEST(TaskGraphTest, AddTaskFailsOnceQueued)
{
	TaskGraph graph;
	Record record(3);
	TaskSet *set = MakeSet(record, 0, 2);
	graph.QueueTaskSet(set);
	auto *late = new RecordingTask(record, 2);
	EXPECT_FALSE(set->AddTask(late));
	EXPECT_EQ(set->GetPending(), 2);
	EXPECT_FALSE(graph.TryCompleteTaskSet(set)) << "no worker: nothing ran yet";
	delete late;
	graph.WaitForTaskSet(set);
	EXPECT_EQ(record.completed, (std::vector<int> { 0, 1 }));
}

TEST(TaskGraphTest, ATaskLeavingAQueuedSetCountsAsDoneForIt)
{
	// The set's only task is owned here and never queued; once it leaves, nothing is left to wait for.
	Record record(1);
	TaskGraph graph;
	auto *set = new TaskSet();
	RecordingTask stray(record, 0);
	stray.SetTaskSet(set);
	graph.QueueTaskSet(set);
	EXPECT_EQ(set->GetPending(), 1);
	EXPECT_FALSE(graph.TryCompleteTaskSet(set));
	stray.SetTaskSet(nullptr);
	EXPECT_EQ(set->GetPending(), 0);
	EXPECT_TRUE(graph.TryCompleteTaskSet(set));
	EXPECT_EQ(set, nullptr);
	EXPECT_EQ(record.executed.load(), 0);
}

TEST(TaskGraphTest, WorkerPoolOnlyGrowsAndNamesItsThreads)
{
	struct NameJob : Job {
		NameJob(TaskGraph &graph, std::vector<std::string> &names) :
			graph(graph), names(names) {}
		void OnRun() override
		{
			char buffer[16] = {};
			pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
			name = buffer;
			index = graph.GetThreadIndex();
			EXPECT_EQ(TaskGraph::GetThreadName(), name);
		}
		void OnFinish() override { names.push_back(fmt::format("{} {}", index, name)); }
		TaskGraph &graph;
		std::vector<std::string> &names;
		std::string name;
		int index = -1;
	};

	TaskGraph graph;
	EXPECT_EQ(graph.GetThreadIndex(), 0);
	graph.SetWorkerThreads(4);
	graph.SetWorkerThreads(2);
	EXPECT_EQ(graph.GetNumWorkerThreads(), 4);

	std::vector<std::string> names;
	std::vector<JobHandle> handles;
	for (int i = 0; i < 20; ++i)
		handles.push_back(graph.GetJobQueue()->Order(new NameJob(graph, names)));
	ASSERT_TRUE(Eventually([&] { graph.GetJobQueue()->FinishJobs(); return names.size() == 20; }));
	for (const std::string &name : names) {
		const int index = std::stoi(name);
		EXPECT_TRUE(index >= 1 && index <= 4) << name;
		EXPECT_EQ(name, fmt::format("{} Thread {}", index, index));
	}
	std::thread foreign([&] { EXPECT_EQ(graph.GetThreadIndex(), -1); });
	foreign.join();
}

TEST(TaskGraphTest, ResolveWorkerCount)
{
	const int automatic = std::max(1, int(std::thread::hardware_concurrency()) - 1);
	struct Case {
		int setting, expected;
	};
	for (const Case &c : { Case { 3, 3 }, Case { 1, 1 }, Case { 0, automatic }, Case { -2, automatic } })
		EXPECT_EQ(TaskGraph::ResolveWorkerCount(c.setting), c.expected) << c.setting;
}

TEST(TaskGraphTest, ShutDownDrainsEveryQueue)
{
	struct PendingJob : Job {
		explicit PendingJob(std::atomic<int> &cancels, std::atomic<int> &runs) :
			cancels(cancels), runs(runs) {}
		void OnRun() override { runs.fetch_add(1); }
		void OnFinish() override { ADD_FAILURE() << "a job left at shut-down must not finish"; }
		void OnCancel() override { cancels.fetch_add(1); }
		std::atomic<int> &cancels, &runs;
	};

	// The big set is queued with tickets rather than one item per task.
	Record lone(8), inSet(4), inBigSet(100);
	std::atomic<int> cancels { 0 }, runs { 0 };
	std::vector<JobHandle> handles;
	TaskSet *set = MakeSet(inSet, 0, 4);
	TaskSet *bigSet = MakeSet(inBigSet, 0, 100);
	{
		TaskGraph graph; // no worker: nothing runs before the shut-down
		for (int i = 0; i < 5; ++i)
			graph.QueueTask(new RecordingTask(lone, i));
		for (int i = 5; i < 8; ++i)
			graph.QueueTaskMainThread(new RecordingTask(lone, i));
		graph.QueueTaskSet(set);
		graph.QueueTaskSet(bigSet);
		for (int i = 0; i < 3; ++i)
			handles.push_back(graph.GetJobQueue()->Order(new PendingJob(cancels, runs)));
	}
	EXPECT_EQ(lone.executed.load(), 0);
	EXPECT_EQ(lone.destroyed.load(), 8);
	EXPECT_EQ(cancels.load(), 3);
	EXPECT_EQ(runs.load(), 0);
	for (const JobHandle &handle : handles)
		EXPECT_FALSE(handle.HasJob());
	// The set still owns its tasks: they were dropped, not deleted, and it no longer waits for them.
	for (auto [dropped, record, count] : { std::tuple(set, &inSet, 4), std::tuple(bigSet, &inBigSet, 100) }) {
		EXPECT_TRUE(dropped->IsAbandoned());
		EXPECT_EQ(dropped->GetPending(), 0);
		EXPECT_EQ(record->executed.load(), 0);
		EXPECT_EQ(record->destroyed.load(), 0);
		delete dropped;
		EXPECT_EQ(record->destroyed.load(), count);
		EXPECT_TRUE(record->completed.empty());
	}
}

TEST(TaskGraphTest, WaitingForASetDuringShutDownFreesIt)
{
	// A task on a worker that waits for sets of its own while the graph is being destroyed: the
	// sets must complete (or be dropped) and be freed, not leaked.
	Record plain(20), onMain(5);
	std::atomic<bool> started { false };
	std::atomic<bool> bothFreed { false };

	struct WaitingTask : Task {
		WaitingTask(TaskGraph *graph, Record &plain, Record &onMain, std::atomic<bool> &started, std::atomic<bool> &freed) :
			graph(graph), plain(plain), onMain(onMain), started(started), freed(freed) {}
		void OnExecute(TaskRange) override
		{
			started.store(true);
			while (graph->IsRunning())
				std::this_thread::yield();
			TaskSet *a = MakeSet(plain, 0, 20);
			TaskSet *b = MakeSet(onMain, 0, 5);
			graph->QueueTaskSet(a);
			graph->QueueTaskSetMainThread(b);
			graph->WaitForTaskSet(a);
			graph->WaitForTaskSet(b);
			freed.store(a == nullptr && b == nullptr);
		}
		TaskGraph *graph;
		Record &plain, &onMain;
		std::atomic<bool> &started, &freed;
	};

	auto *graph = new TaskGraph();
	graph->SetWorkerThreads(2);
	graph->QueueTask(new WaitingTask(graph, plain, onMain, started, bothFreed));
	ASSERT_TRUE(Eventually([&] { return started.load(); }));
	delete graph;

	EXPECT_TRUE(bothFreed.load());
	// The shut-down may drop some of the plain set's tasks before the waiting worker runs them;
	// OnComplete is then skipped for the whole set.
	for (int i = 0; i < 20; ++i)
		EXPECT_LE(plain.runs[i].load(), 1);
	EXPECT_EQ(plain.completed.size(), plain.executed.load() == 20 ? 20u : 0u);
	EXPECT_EQ(plain.destroyed.load(), 20);
	EXPECT_EQ(onMain.executed.load(), 0) << "main-thread tasks cannot run once the main thread is shutting down";
	EXPECT_TRUE(onMain.completed.empty());
	EXPECT_EQ(onMain.destroyed.load(), 5);
}

TEST(TaskGraphTest, WaitingMainThreadRunsMainThreadTasksQueuedMeanwhile)
{
	// The awaited set's last task is a main-thread task that another thread queues while the main
	// thread waits. The delays sweep the moment at which the main thread stops spinning and goes
	// to sleep; a watchdog rescues a main thread that slept through the queuing (its own task
	// wakes it) and counts the rescue as a failure.
	struct FlagTask : Task {
		explicit FlagTask(std::atomic<bool> &flag) :
			flag(flag) {}
		void OnExecute(TaskRange) override { flag.store(true); }
		std::atomic<bool> &flag;
	};

	TaskGraph graph;
	graph.SetWorkerThreads(2);
	std::atomic<int> round { 0 }, rescues { 0 };
	std::atomic<bool> done { false };
	static std::atomic<bool> s_rescued { false };
	std::thread watchdog([&] {
		int seen = -1;
		auto since = std::chrono::steady_clock::now();
		while (!done.load()) {
			std::this_thread::sleep_for(10ms);
			const int now = round.load();
			if (now != seen) {
				seen = now;
				since = std::chrono::steady_clock::now();
			} else if (std::chrono::steady_clock::now() - since > 1s) {
				rescues.fetch_add(1);
				graph.QueueTaskMainThread(new FlagTask(s_rescued));
				since = std::chrono::steady_clock::now();
			}
		}
	});
	for (int i = 0; i < 300; ++i) {
		std::atomic<bool> ran { false };
		auto *set = new TaskSet();
		// Attached to the set but owned here, so that it can be queued apart from the set.
		FlagTask late(ran);
		late.SetTaskSet(set);
		graph.QueueTaskSet(set); // nothing of its own to queue: the set now waits for `late`
		std::thread producer([&] {
			std::this_thread::sleep_for(std::chrono::microseconds((i % 50) * 20));
			graph.QueueTaskMainThread(&late);
		});
		graph.WaitForTaskSet(set);
		producer.join();
		EXPECT_TRUE(ran.load());
		round.fetch_add(1);
	}
	done.store(true);
	watchdog.join();
	graph.RunMainThreadTasks(); // a late rescue task, if any
	EXPECT_EQ(rescues.load(), 0) << "the waiting main thread slept through a main-thread task";
}

TEST(TaskGraphTest, FailingToStartAWorkerThrowsSystemError)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
	GTEST_SKIP() << "the sanitizers start threads with stacks of their own choosing";
#else
	const TestSupport::ProcessResult result = TestSupport::RunInChild([] {
		TaskGraph graph;
		graph.SetWorkerThreads(1);
		// Every thread started from here on asks for a stack larger than any address space, so
		// starting one fails on every kernel, whatever its memory limits or overcommit policy.
		pthread_attr_t attr;
		if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, size_t(1) << 62) != 0 ||
			pthread_setattr_default_np(&attr) != 0)
			return 2;
		pthread_attr_destroy(&attr);
		try {
			graph.SetWorkerThreads(64);
		} catch (const std::system_error &error) {
			std::printf("%s\n", error.what());
			if (graph.GetNumWorkerThreads() != 1)
				return 3;
			// The pool that is left still runs work.
			std::atomic<int> ran { 0 };
			struct CountTask : Task {
				explicit CountTask(std::atomic<int> &ran) :
					ran(ran) {}
				void OnExecute(TaskRange) override { ran.fetch_add(1); }
				std::atomic<int> &ran;
			};
			auto *set = new TaskSet();
			for (int i = 0; i < 8; ++i)
				set->AddTask(new CountTask(ran));
			graph.QueueTaskSet(set);
			graph.WaitForTaskSet(set);
			return ran.load() == 8 ? 0 : 4;
		}
		return 1;
	});
	ASSERT_EQ(result.exitCode, 0) << "1: nothing thrown, 2: no default set, 3: pool count wrong, 4: pool broken\n"
								  << result.out << result.err;
	EXPECT_EQ(result.out.rfind("thread constructor failed", 0), 0u) << result.out;
#endif
}

TEST(TaskGraphTest, StressManyProducersThroughEveryRing)
{
	// Several threads push well over a ring's worth of tasks and main-thread tasks while workers
	// run them and the main thread pumps; jobs go through the job and finished rings.
	const int producers = 3, perProducer = 1500, total = producers * perProducer;
	const std::thread::id mainId = std::this_thread::get_id();
	Record anywhere(total), onMain(total);
	std::atomic<int> jobRuns { 0 }, jobFinishes { 0 };

	struct CountingJob : Job {
		CountingJob(std::atomic<int> &runs, std::atomic<int> &finishes, std::thread::id mainId) :
			runs(runs), finishes(finishes), mainId(mainId) {}
		void OnRun() override
		{
			EXPECT_NE(std::this_thread::get_id(), mainId);
			EXPECT_EQ(++ran, 1);
			runs.fetch_add(1);
		}
		void OnFinish() override
		{
			EXPECT_EQ(std::this_thread::get_id(), mainId);
			EXPECT_EQ(ran, 1);
			finishes.fetch_add(1);
		}
		std::atomic<int> &runs, &finishes;
		std::thread::id mainId;
		int ran = 0;
	};

	TaskGraph graph;
	graph.SetWorkerThreads(4);
	std::vector<std::thread> threads;
	for (int p = 0; p < producers; ++p) {
		threads.emplace_back([&, p] {
			for (int i = p * perProducer; i < (p + 1) * perProducer; ++i) {
				graph.QueueTask(new RecordingTask(anywhere, i));
				graph.QueueTaskMainThread(new RecordingTask(onMain, i, mainId));
			}
		});
	}
	std::vector<JobHandle> handles;
	for (int i = 0; i < 3000; ++i)
		handles.push_back(graph.GetJobQueue()->Order(new CountingJob(jobRuns, jobFinishes, mainId)));

	const auto deadline = std::chrono::steady_clock::now() + 20s;
	while (onMain.executed.load() < total || anywhere.executed.load() < total || jobFinishes.load() < 3000) {
		ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "lost work: " << onMain.executed.load() << " " << anywhere.executed.load() << " " << jobFinishes.load();
		graph.RunMainThreadTasks();
		graph.GetJobQueue()->FinishJobs();
	}
	for (std::thread &thread : threads)
		thread.join();
	ExpectEachRanOnce(anywhere, total);
	ExpectEachRanOnce(onMain, total);
	EXPECT_EQ(onMain.onMainThread.load(), total);
	EXPECT_EQ(jobRuns.load(), 3000);
	EXPECT_EQ(jobFinishes.load(), 3000);
	EXPECT_TRUE(Eventually([&] { return anywhere.destroyed.load() == total && onMain.destroyed.load() == total; }));
}

TEST(LockFreeRingTest, HoldsExactly1024)
{
	LockFreeRing<int> ring;
	std::vector<int> items(1025);
	for (int i = 0; i < 1024; ++i)
		ASSERT_TRUE(ring.TryPush(&items[i]));
	EXPECT_TRUE(ring.Full());
	EXPECT_FALSE(ring.TryPush(&items[1024]));
	EXPECT_EQ(ring.Pop(), &items[0]);
	EXPECT_TRUE(ring.TryPush(&items[1024]));
	for (int i = 1; i <= 1024; ++i)
		ASSERT_EQ(ring.Pop(), &items[i]);
	EXPECT_EQ(ring.Pop(), nullptr);
	EXPECT_TRUE(ring.Empty());
}

TEST(LockFreeRingTest, ManyProducersAndConsumersLoseNothing)
{
	// One consumer also checks that each producer's items come out in the order it pushed them.
	struct Item {
		int producer, sequence;
	};
	const int producers = 4, perProducer = 5000;
	for (int consumers : { 1, 3 }) {
		LockFreeRing<Item> ring;
		std::vector<Item> items;
		for (int p = 0; p < producers; ++p)
			for (int s = 0; s < perProducer; ++s)
				items.push_back({ p, s });
		std::vector<std::atomic<int>> seen(items.size());
		std::atomic<int> consumed { 0 };
		std::vector<std::thread> threads;
		for (int p = 0; p < producers; ++p) {
			threads.emplace_back([&, p] {
				for (int s = 0; s < perProducer; ++s) {
					while (!ring.TryPush(&items[p * perProducer + s]))
						std::this_thread::yield();
				}
			});
		}
		for (int c = 0; c < consumers; ++c) {
			threads.emplace_back([&] {
				std::vector<int> last(producers, -1);
				while (consumed.load() < producers * perProducer) {
					Item *item = ring.Pop();
					if (!item) {
						std::this_thread::yield();
						continue;
					}
					seen[item->producer * perProducer + item->sequence].fetch_add(1);
					if (consumers == 1) {
						EXPECT_GT(item->sequence, last[item->producer]);
						last[item->producer] = item->sequence;
					}
					consumed.fetch_add(1);
				}
			});
		}
		for (std::thread &thread : threads)
			thread.join();
		for (size_t i = 0; i < seen.size(); ++i)
			ASSERT_EQ(seen[i].load(), 1) << consumers << " consumers, item " << i;
	}
}
