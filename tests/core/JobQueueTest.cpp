/*
 * Runs logging jobs through the task-graph queue and the synchronous queue and checks which
 * callbacks each job gets, on which thread and how often. Order returns a handle, and destroying
 * or overwriting that handle cancels the job. OnRun happens on a worker or inside RunJobs;
 * FinishJobs then delivers the result on the calling thread. A cancelled job gets OnCancel from
 * the task-graph queue, but the synchronous queue deletes it silently unless it is inside OnRun.
 * Jobs write into a JobLog they don't own, so a log must last until its job is deleted.
 */
#include "core/Job.h"
#include "core/JobHandle.h"
#include "core/JobSet.h"
#include "core/SyncJobQueue.h"
#include "core/TaskGraph.h"
#include "core/TaskGraphJobQueueImpl.h"

#include "support/ChildScenario.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {
	using namespace std::chrono_literals;

	// What happened to one job; shared with the test, which outlives the job.
	struct JobLog {
		// These three are atomic because a worker writes them while the main thread may be
		// polling. runThread is written on the worker too, but the tests read it only after the
		// job has been finished.
		std::atomic<int> runs { 0 };
		std::atomic<bool> runStarted { false };
		std::atomic<bool> sawCancelInRun { false };
		int finishes = 0;
		int cancels = 0;
		bool destroyed = false;
		// Starts as true so that a check for false passes only if OnFinish really ran and found no
		// handle.
		bool hadHandleAtFinish = true;
		std::thread::id runThread, finishThread;
	};

	class LoggingJob : public Job {
	public:
		// While the gate is false, OnRun spins, which lets a test hold a job in the running state.
		// The log and the gate are kept by address and must outlive the job.
		explicit LoggingJob(JobLog &log, std::atomic<bool> *gate = nullptr, std::function<void()> inRun = {}) :
			m_log(log), m_gate(gate), m_inRun(std::move(inRun)) {}
		~LoggingJob() override { m_log.destroyed = true; }
		void OnRun() override
		{
			m_log.runThread = std::this_thread::get_id();
			// Set before waiting at the gate, so a test can wait for this flag and know the job is
			// running and can no longer be cancelled while queued.
			m_log.runStarted.store(true);
			while (m_gate && !m_gate->load())
				std::this_thread::yield();
			if (m_inRun)
				m_inRun();
			// Read after the gate and the callback, so a cancel arriving during either one is
			// seen.
			m_log.sawCancelInRun.store(IsCancelled());
			m_log.runs.fetch_add(1);
		}
		void OnFinish() override
		{
			++m_log.finishes;
			m_log.finishThread = std::this_thread::get_id();
			m_log.hadHandleAtFinish = HasHandle();
		}
		void OnCancel() override { ++m_log.cancels; }

	private:
		JobLog &m_log;
		std::atomic<bool> *m_gate;
		std::function<void()> m_inRun;
	};

	// Pumps the finished jobs of a task-graph queue until the condition holds (or 10 s pass);
	// adds what FinishJobs returned to `finished` when given.
	template <typename Fn>
	bool PumpUntil(TaskGraph &graph, Fn condition, uint32_t *finished = nullptr)
	{
		// A job that never completes makes the test fail after ten seconds instead of hanging.
		const auto deadline = std::chrono::steady_clock::now() + 10s;
		while (!condition()) {
			if (std::chrono::steady_clock::now() > deadline)
				return false;
			// The count is added before the condition is tested again, so the call that makes the
			// condition true is included in the total.
			const uint32_t count = graph.GetJobQueue()->FinishJobs();
			if (finished)
				*finished += count;
			std::this_thread::sleep_for(50us);
		}
		return true;
	}
} // namespace

TEST(TaskGraphJobQueueImpl, RunsOnAWorkerAndFinishesOnTheMainThread)
{
	TaskGraph graph;
	graph.SetWorkerThreads(2);
	JobLog log;
	JobHandle handle = graph.GetJobQueue()->Order(new LoggingJob(log));
	EXPECT_TRUE(handle.HasJob());
	uint32_t finished = 0;
	ASSERT_TRUE(PumpUntil(
		graph, [&] { return log.destroyed; }, &finished));
	EXPECT_EQ(finished, 1u);
	EXPECT_EQ(log.runs.load(), 1);
	EXPECT_NE(log.runThread, std::this_thread::get_id());
	EXPECT_EQ(log.finishThread, std::this_thread::get_id());
	EXPECT_FALSE(log.hadHandleAtFinish) << "the handle is detached before OnFinish";
	EXPECT_TRUE(log.destroyed);
	EXPECT_FALSE(handle.HasJob());
}

TEST(TaskGraphJobQueueImpl, DestroyedHandleCancelsAQueuedJob)
{
	TaskGraph graph; // no worker: the job stays queued
	JobLog log;
	{
		JobHandle handle = graph.GetJobQueue()->Order(new LoggingJob(log));
	}
	// The handle died at the brace above, before any worker existed, so the cancel surely reaches
	// a job that is still queued.
	graph.SetWorkerThreads(1);
	ASSERT_TRUE(PumpUntil(graph, [&] { return log.destroyed; }));
	EXPECT_EQ(log.runs.load(), 0);
	EXPECT_EQ(log.cancels, 1);
	EXPECT_EQ(log.finishes, 0);
}

TEST(TaskGraphJobQueueImpl, DestroyedHandleOfARunningJobLetsItRunThenCancels)
{
	TaskGraph graph;
	graph.SetWorkerThreads(1);
	JobLog log;
	std::atomic<bool> gate { false };
	std::optional<JobHandle> handle = graph.GetJobQueue()->Order(new LoggingJob(log, &gate));
	ASSERT_TRUE(PumpUntil(graph, [&] { return log.runStarted.load(); }));
	// The handle must go before the gate opens. In the other order the job could complete with its
	// handle still attached and get OnFinish instead of OnCancel.
	handle.reset();
	gate.store(true);
	ASSERT_TRUE(PumpUntil(graph, [&] { return log.destroyed; }));
	EXPECT_EQ(log.runs.load(), 1);
	EXPECT_TRUE(log.sawCancelInRun.load());
	EXPECT_EQ(log.cancels, 1);
	EXPECT_EQ(log.finishes, 0);
}

TEST(TaskGraphJobQueueImpl, MoveAssignCancelsTheHeldJob)
{
	TaskGraph graph;
	JobLog first, second;
	JobHandle held = graph.GetJobQueue()->Order(new LoggingJob(first));
	JobHandle other = graph.GetJobQueue()->Order(new LoggingJob(second));
	// Taken before the move, which leaves `other` without a job; the id must travel with the job.
	const uint64_t secondId = other.GetId();
	EXPECT_GT(secondId, held.GetId());
	held = std::move(other);
	EXPECT_FALSE(other.HasJob());
	EXPECT_EQ(held.GetId(), secondId);
	// The worker starts only after the assignment, so the first job is still queued when it is
	// cancelled.
	graph.SetWorkerThreads(1);
	ASSERT_TRUE(PumpUntil(graph, [&] { return first.destroyed && second.destroyed; }));
	EXPECT_EQ(first.runs.load(), 0);
	EXPECT_EQ(first.cancels, 1);
	EXPECT_EQ(second.finishes, 1);
	EXPECT_FALSE(held.HasJob());
}

namespace {
	// A client that only records which handles it was told about.
	struct RecordingClient : JobClient {
		void Order(Job *) override {}
		bool RemoveJob(JobHandle &handle) override
		{
			// When the client is told, the handle has already lost its job but still carries the
			// id that identifies it.
			EXPECT_FALSE(handle.HasJob());
			removed.push_back(handle.GetId());
			return true;
		}
		std::vector<uint64_t> removed;
	};
} // namespace

TEST(JobHandle, AssigningOverAHandleTellsItsClientOnceOnEitherQueue)
{
	// The task-graph queue only marks a cancelled job, the synchronous one deletes a queued job at
	// once: either way the client of the handle assigned over must hear of it, exactly once.
	JobLog logs[2][2]; // outlive the queues, which delete what is left
	TaskGraph graph;
	SyncJobQueue sync;
	JobQueue *queues[] = { graph.GetJobQueue(), &sync };
	for (int q = 0; q < 2; ++q) {
		JobQueue *queue = queues[q];
		JobLog &first = logs[q][0], &second = logs[q][1];
		RecordingClient client;
		JobHandle held = queue->Order(new LoggingJob(first), &client);
		const uint64_t firstId = held.GetId();
		// The new job has no client, so the client on record can only be told about the first job,
		// and `held` must end up with no client at all.
		held = queue->Order(new LoggingJob(second));
		EXPECT_EQ(client.removed, std::vector<uint64_t> { firstId });
		EXPECT_TRUE(held.HasJob());
		EXPECT_EQ(held.GetClient(), nullptr);
		held.Cancel();
		// Gives the queue a chance to process the cancelled jobs, which must not lead to a second
		// message.
		queue->FinishJobs();
		EXPECT_EQ(client.removed, std::vector<uint64_t> { firstId }) << "told again when the job was deleted";
		EXPECT_EQ(first.finishes + second.finishes, 0);
	}
}

TEST(TaskGraphJobQueueImpl, JobSetCancelsWhatIsPendingWhenDropped)
{
	TaskGraph graph;
	graph.SetWorkerThreads(1);
	JobLog done, pending[3];
	std::atomic<bool> gate { false };
	auto set = std::make_unique<JobSet>(graph.GetJobQueue());
	set->Order(new LoggingJob(done));
	EXPECT_EQ(set->GetNumJobs(), 1u);
	ASSERT_TRUE(PumpUntil(graph, [&] { return done.destroyed; }));
	EXPECT_TRUE(set->IsEmpty()) << "a finished job leaves the set";

	for (JobLog &log : pending)
		set->Order(new LoggingJob(log, &gate));
	EXPECT_EQ(set->GetNumJobs(), 3u);
	// With one worker and a closed gate, at most one of the three jobs is running here and the
	// others are queued.
	set.reset();
	gate.store(true);
	ASSERT_TRUE(PumpUntil(graph, [&] { return pending[0].destroyed && pending[1].destroyed && pending[2].destroyed; }));
	for (JobLog &log : pending) {
		EXPECT_EQ(log.cancels, 1);
		EXPECT_EQ(log.finishes, 0);
		// Whether a job had started when the set was dropped depends on timing. One that had
		// started runs to its end and one still queued never runs, but both get OnCancel once.
		EXPECT_LE(log.runs.load(), 1);
	}
}

TEST(TaskGraphJobQueueImpl, MoreJobsThanTheRingHoldsWithNoWorker)
{
	// Ordering never blocks: with no worker the ring fills and later jobs wait on the main thread.
	JobLog logs[1100];
	{
		TaskGraph graph;
		// Declared after the graph, so the handles are destroyed first and cancel their jobs; the
		// graph's destructor then deletes those jobs while the logs outside the block still exist.
		std::vector<JobHandle> handles;
		for (JobLog &log : logs)
			handles.push_back(graph.GetJobQueue()->Order(new LoggingJob(log)));
		// The ring takes 1024 jobs, so 76 of the 1100 are left waiting.
		EXPECT_EQ(graph.GetJobQueue()->GetNumWaiting(), 1100u - 1024u);
		EXPECT_EQ(graph.GetJobQueue()->FinishJobs(), 0u);
	}
	for (JobLog &log : logs) {
		ASSERT_TRUE(log.destroyed);
		ASSERT_EQ(log.cancels, 1);
		ASSERT_EQ(log.runs.load(), 0);
	}
}

TEST(SyncJobQueue, RunsOneJobPerFrameInOrder)
{
	SyncJobQueue queue;
	JobLog logs[3];
	std::vector<JobHandle> handles;
	for (JobLog &log : logs)
		handles.push_back(queue.Order(new LoggingJob(log)));
	// Each round runs and finishes one job, so after round 1 jobs 0 and 1 are finished and job 2
	// is not.
	for (int frame = 0; frame < 3; ++frame) {
		EXPECT_EQ(queue.RunJobs(1), 1u);
		EXPECT_EQ(queue.FinishJobs(), 1u);
		for (int i = 0; i < 3; ++i)
			EXPECT_EQ(logs[i].finishes, i <= frame ? 1 : 0) << "frame " << frame << " job " << i;
	}
	EXPECT_EQ(queue.RunJobs(1), 0u);
	EXPECT_EQ(logs[2].runThread, std::this_thread::get_id());
	for (const JobHandle &handle : handles)
		EXPECT_FALSE(handle.HasJob());
}

TEST(SyncJobQueue, CancellingAQueuedOrRanJobDeletesItSilently)
{
	SyncJobQueue queue;
	JobLog queued, ran;
	{
		JobHandle a = queue.Order(new LoggingJob(queued));
	}
	std::optional<JobHandle> b = queue.Order(new LoggingJob(ran));
	// Up to five jobs may run, but the cancelled one has already left the queue, so only one does.
	EXPECT_EQ(queue.RunJobs(5), 1u);
	b.reset(); // ran, not yet finished
	EXPECT_EQ(queue.FinishJobs(), 0u);
	for (JobLog *log : { &queued, &ran }) {
		EXPECT_TRUE(log->destroyed);
		EXPECT_EQ(log->finishes + log->cancels, 0);
	}
	EXPECT_EQ(queued.runs.load(), 0);
}

TEST(SyncJobQueue, CancelFromInsideOnRunCallsOnCancelAtOnce)
{
	SyncJobQueue queue;
	JobLog log;
	std::optional<JobHandle> handle;
	// The callback captures the handle by reference. Order doesn't run the job, so the handle has
	// been assigned by the time RunJobs gets here.
	handle = queue.Order(new LoggingJob(log, nullptr, [&] {
		handle.reset();
		EXPECT_EQ(log.cancels, 1);
	}));
	EXPECT_EQ(queue.RunJobs(1), 1u);
	EXPECT_TRUE(log.sawCancelInRun.load());
	// The job was inside its own OnRun when cancelled, so it can't be deleted there. FinishJobs
	// deletes it later and doesn't count it as finished.
	EXPECT_FALSE(log.destroyed);
	EXPECT_EQ(queue.FinishJobs(), 0u);
	EXPECT_TRUE(log.destroyed);
	EXPECT_EQ(log.cancels, 1);
	EXPECT_EQ(log.finishes, 0);
}

TEST(SyncJobQueue, DestroyingTheQueueDeletesPendingJobsSilently)
{
	JobLog queued, ran;
	// Held by a plain pointer so that the set can outlive the queue; it is deleted only after the
	// queue's destructor has emptied it.
	JobSet *set;
	{
		SyncJobQueue queue;
		set = new JobSet(&queue);
		set->Order(new LoggingJob(ran));
		set->Order(new LoggingJob(queued));
		queue.RunJobs(1);
	}
	EXPECT_TRUE(queued.destroyed && ran.destroyed);
	EXPECT_EQ(queued.finishes + queued.cancels + ran.finishes + ran.cancels, 0);
	EXPECT_TRUE(set->IsEmpty()) << "the jobs' deletion told the set";
	delete set;
}

namespace {

	// Orders three jobs on two queues and prints their ids.
	std::string OrderThreeJobs()
	{
		struct Nop : Job {
			void OnRun() override {}
			void OnFinish() override {}
		};
		// The middle job goes to the other queue, so consecutive ids show that both queues draw
		// from one counter.
		SyncJobQueue sync;
		TaskGraph graph;
		JobHandle a = sync.Order(new Nop());
		JobHandle b = graph.GetJobQueue()->Order(new Nop());
		JobHandle c = sync.Order(new Nop());
		return fmt::format("{} {} {}", a.GetId(), b.GetId(), c.GetId());
	}

	// Ids count up for the whole process, and other tests may already have used some, so this runs
	// in a child process where the first id must be 1.
	const TestSupport::Scenario s_firstJobs("first-jobs", [] {
		std::printf("%s\n", OrderThreeJobs().c_str());
		return 0;
	});

} // namespace

TEST(JobHandle, IdsRiseByOneAcrossQueuesFromOneInAFreshProcess)
{
	const TestSupport::ProcessResult result = TestSupport::RunScenario("first-jobs");
	EXPECT_EQ(result.exitCode, 0) << result.err;
	EXPECT_EQ(result.out, "1 2 3\n");
}

// Waiting for every job: none left in flight afterwards; with no worker, or past the limit, the
// wait gives up and the jobs stay where they are.
TEST(TaskGraphJobQueueImpl, FinishAllJobsWaitsForEveryJobWithinItsLimit)
{
	{
		TaskGraph graph; // no worker: nothing could run them
		JobLog log;
		JobHandle handle = graph.GetJobQueue()->Order(new LoggingJob(log));
		// Returns 0 without a worker, since waiting out the ten seconds could not help; the job
		// stays in flight.
		EXPECT_EQ(graph.GetJobQueue()->FinishAllJobs(10s), 0u);
		EXPECT_EQ(graph.GetJobQueue()->GetNumInFlight(), 1u);
		EXPECT_EQ(log.runs.load(), 0);
	}
	TaskGraph graph;
	graph.SetWorkerThreads(2);
	std::vector<JobLog> logs(6);
	std::vector<JobHandle> handles;
	// The short sleep makes it likely that jobs are still running when the wait begins.
	for (JobLog &log : logs)
		handles.push_back(graph.GetJobQueue()->Order(new LoggingJob(log, nullptr, [] { std::this_thread::sleep_for(5ms); })));
	EXPECT_EQ(graph.GetJobQueue()->FinishAllJobs(10s), 6u);
	EXPECT_EQ(graph.GetJobQueue()->GetNumInFlight(), 0u);
	for (const JobLog &log : logs)
		EXPECT_TRUE(log.destroyed && log.finishes == 1);

	JobLog held;
	std::atomic<bool> gate { false };
	JobHandle handle = graph.GetJobQueue()->Order(new LoggingJob(held, &gate));
	// The closed gate outlasts the 20 ms limit. Giving up doesn't cancel the job: once the gate
	// opens, the next wait finishes it.
	EXPECT_EQ(graph.GetJobQueue()->FinishAllJobs(20ms), 0u);
	EXPECT_EQ(graph.GetJobQueue()->GetNumInFlight(), 1u);
	gate.store(true);
	EXPECT_EQ(graph.GetJobQueue()->FinishAllJobs(10s), 1u);
	EXPECT_EQ(graph.GetJobQueue()->GetNumInFlight(), 0u);
}
