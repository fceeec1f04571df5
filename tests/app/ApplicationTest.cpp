#include "app/Application.h"

#include "core/Job.h"
#include "core/Log.h"
#include "core/SyncJobQueue.h"
#include "core/Task.h"
#include "core/TaskGraph.h"
#include "core/TaskGraphJobQueueImpl.h"
#include "core/JobHandle.h"
#include "support/ChildScenario.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

	using Trace = std::vector<std::string>;

	// A headless application: the job queues of a real start-up, no file system, SDL or window.
	class TestApp : public Application {
	public:
		explicit TestApp(Trace &trace) :
			m_trace(trace) { CreateJobQueues(); }
		void Stop() { m_running = false; }
		using Application::StartLifecycle;

	protected:
		void HandleJobs() override
		{
			m_trace.push_back("jobs");
			Application::HandleJobs();
		}
		void BeginFrame() override { m_trace.push_back("begin"); }
		void PreUpdate() override { m_trace.push_back("pre"); }
		void PostUpdate() override { m_trace.push_back("post"); }
		void EndFrame() override { m_trace.push_back("endframe"); }

	private:
		Trace &m_trace;
	};

	// Records its calls; ends itself after `frames` updates, running `onUpdate` in each.
	class TestLifecycle : public Application::Lifecycle {
	public:
		TestLifecycle(Trace &trace, std::string name, int frames = 1) :
			m_trace(trace), m_name(std::move(name)), m_frames(frames) {}

		std::function<void(TestLifecycle &)> onStart;
		std::function<void(TestLifecycle &)> onUpdate;
		std::vector<float> frameTimes;

		using Lifecycle::GetApplication;
		using Lifecycle::RequestEndLifecycle;
		using Lifecycle::SetNextLifecycle;
		TestApp &App() { return *static_cast<TestApp *>(GetApplication()); }

	protected:
		void Start() override
		{
			m_trace.push_back(m_name + ".start");
			if (onStart) onStart(*this);
		}
		void Update(float dt) override
		{
			m_trace.push_back(m_name + ".update");
			frameTimes.push_back(dt);
			if (onUpdate) onUpdate(*this);
			if (--m_frames <= 0) RequestEndLifecycle();
		}
		void End() override { m_trace.push_back(m_name + ".end"); }

	private:
		Trace &m_trace;
		std::string m_name;
		int m_frames;
	};

	class TraceJob : public Job {
	public:
		TraceJob(Trace &trace, std::string name, std::chrono::milliseconds runTime = {}) :
			m_trace(trace), m_name(std::move(name)), m_runTime(runTime) {}
		void OnRun() override
		{
			std::this_thread::sleep_for(m_runTime);
			m_ran = true;
		}
		void OnFinish() override
		{
			m_trace.push_back(m_name + (m_ran ? ".finish" : ".finish-without-run"));
			if (onFinish)
				onFinish();
		}
		void OnCancel() override { m_trace.push_back(m_name + ".cancel"); }

		std::function<void()> onFinish;

	private:
		Trace &m_trace;
		std::string m_name;
		std::chrono::milliseconds m_runTime;
		bool m_ran = false;
	};

	class TraceTask : public Task {
	public:
		TraceTask(Trace &trace, std::string name) :
			m_trace(trace), m_name(std::move(name)) {}
		void OnExecute(TaskRange) override { m_trace.push_back(m_name); }

	private:
		Trace &m_trace;
		std::string m_name;
	};

	const Trace FRAME = { "begin", "pre" }; // what precedes every update

	Trace Frame(const std::string &update, Trace inJobs = {})
	{
		Trace t = FRAME;
		t.push_back(update);
		t.push_back("jobs");
		t.insert(t.end(), inJobs.begin(), inJobs.end());
		t.push_back("post");
		t.push_back("endframe");
		return t;
	}

	Trace Concat(std::initializer_list<Trace> parts)
	{
		Trace out;
		for (const Trace &p : parts)
			out.insert(out.end(), p.begin(), p.end());
		return out;
	}

} // namespace

TEST(Application, RunsQueuedLifecyclesWithTheSuccessorFirst)
{
	Trace trace;
	TestApp app(trace);
	RefCountedPtr<TestLifecycle> a(new TestLifecycle(trace, "a"));
	RefCountedPtr<TestLifecycle> b(new TestLifecycle(trace, "b"));
	RefCountedPtr<TestLifecycle> s(new TestLifecycle(trace, "s", 2));
	a->SetNextLifecycle(s);
	a->onStart = [](TestLifecycle &l) { EXPECT_NE(l.GetApplication(), nullptr); };
	app.QueueLifecycle(a);
	app.QueueLifecycle(b);

	app.Run();

	// a ends at the end of its first frame; its successor s starts at the top of the next one,
	// ahead of b; after b the queue is empty and the loop ends without another BeginFrame.
	EXPECT_EQ(trace, Concat({ { "a.start" }, Frame("a.update"), { "a.end", "s.start" }, Frame("s.update"), Frame("s.update"), { "s.end", "b.start" }, Frame("b.update"), { "b.end" } }));
	EXPECT_EQ(a->GetApplication(), nullptr);
	EXPECT_FALSE(a->IsEndRequested());
	EXPECT_EQ(app.GetActiveLifecycle(), nullptr);
	// Only the application's references are gone; ours remain.
	EXPECT_EQ(a->GetRefCount(), 1);
	EXPECT_EQ(b->GetRefCount(), 1);
}

TEST(Application, JobPumpRunsAfterEachUpdate)
{
	Trace trace;
	TestApp app(trace);
	app.GetTaskGraph()->SetWorkerThreads(1);
	// The worker may be kept off a loaded machine's cores for a while: the frames wait for its job
	// (a millisecond each once the first two are done) for two minutes at least, not a count of
	// frames that a fast loop runs through first.
	RefCountedPtr<TestLifecycle> l(new TestLifecycle(trace, "l", 120000));
	std::vector<JobHandle> handles;
	int frame = 0;
	bool asyncDone = false;
	l->onUpdate = [&](TestLifecycle &self) {
		++frame;
		if (frame == 1) {
			// Synchronous jobs: one runs per frame, each finishing in the pump that ran it.
			handles.push_back(self.App().GetSyncJobQueue()->Order(new TraceJob(trace, "sync1")));
			handles.push_back(self.App().GetSyncJobQueue()->Order(new TraceJob(trace, "sync2")));
			self.App().GetTaskGraph()->QueueTaskMainThread(new TraceTask(trace, "mainTask"));
			handles.push_back(self.App().GetAsyncJobQueue()->Order(new TraceJob(trace, "async")));
		}
		asyncDone = std::find(trace.begin(), trace.end(), "async.finish") != trace.end();
		if (frame >= 2 && asyncDone)
			self.RequestEndLifecycle();
		else if (frame >= 2)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
	};
	app.QueueLifecycle(l);
	app.Run();

	ASSERT_TRUE(asyncDone);
	// The worker's job finishes in whichever pump comes after it ran: always inside a pump.
	auto async = std::find(trace.begin(), trace.end(), "async.finish");
	ASSERT_NE(async, trace.end());
	auto before = std::find_if(std::make_reverse_iterator(async), trace.rend(),
		[](const std::string &e) { return e == "jobs" || e == "post" || e == "l.update"; });
	ASSERT_NE(before, trace.rend());
	EXPECT_EQ(*before, "jobs");
	trace.erase(async);

	// The first two frames exactly: each pump runs one synchronous job and finishes it.
	const Trace expected = Concat({ { "l.start" }, Frame("l.update", { "mainTask", "sync1.finish" }), Frame("l.update", { "sync2.finish" }) });
	ASSERT_GE(trace.size(), expected.size());
	EXPECT_EQ(Trace(trace.begin(), trace.begin() + expected.size()), expected);
}

TEST(Application, StoppingFinishesTheFrameAndEndsWithoutTheSuccessor)
{
	Trace trace;
	TestApp app(trace);
	RefCountedPtr<TestLifecycle> a(new TestLifecycle(trace, "a", 1000));
	RefCountedPtr<TestLifecycle> next(new TestLifecycle(trace, "next"));
	RefCountedPtr<TestLifecycle> queued(new TestLifecycle(trace, "queued"));
	a->SetNextLifecycle(next);
	a->onUpdate = [](TestLifecycle &l) {
		if (l.frameTimes.size() == 2) l.App().Stop();
	};
	app.QueueLifecycle(a);
	app.QueueLifecycle(queued);
	app.Run();

	EXPECT_EQ(trace, Concat({ { "a.start" }, Frame("a.update"), Frame("a.update"), { "a.end" } }));
	EXPECT_FALSE(app.IsRunning());
	// The successor and the queue stay until the application goes.
	EXPECT_EQ(next->GetRefCount(), 3); // ours, a's, the application's priority slot
	EXPECT_EQ(queued->GetRefCount(), 2); // ours and the queue's
}

TEST(Application, FrameTimesAreNonNegativeAndAddUp)
{
	Trace trace;
	TestApp app(trace);
	RefCountedPtr<TestLifecycle> l(new TestLifecycle(trace, "l", 5));
	app.QueueLifecycle(l);
	app.Run();
	ASSERT_EQ(l->frameTimes.size(), 5u);
	double sum = 0;
	for (float dt : l->frameTimes) {
		EXPECT_GE(dt, 0.0f);
		sum += dt;
	}
	// The loop measures once more before it finds nothing left to run.
	EXPECT_LE(sum, app.GetTotalTime() + 1e-6);
	EXPECT_GE(app.GetFrameTime(), 0.0f);
}

// The test mode: a frame that took long (a loaded machine) still hands on the fixed time, and
// the clock is the count of frames times it.
TEST(Application, FixedFrameTimeIgnoresTheWallClock)
{
	Trace trace;
	TestApp app(trace);
	app.SetFixedFrameTime(0.02);
	RefCountedPtr<TestLifecycle> l(new TestLifecycle(trace, "l", 6));
	std::vector<double> totals;
	l->onUpdate = [&](TestLifecycle &self) {
		totals.push_back(self.App().GetTotalTime());
		std::this_thread::sleep_for(std::chrono::milliseconds(totals.size() % 2 ? 45 : 1));
	};
	app.QueueLifecycle(l);
	app.Run();
	ASSERT_EQ(l->frameTimes.size(), 6u);
	for (size_t i = 0; i < totals.size(); ++i) {
		EXPECT_EQ(l->frameTimes[i], 0.02f) << "frame " << i;
		EXPECT_DOUBLE_EQ(totals[i], 0.02 * double(i + 1)) << "frame " << i;
	}
	app.SetFixedFrameTime(-1.0); // refused: the wall clock again
	EXPECT_EQ(app.GetFixedFrameTime(), 0.0);
}

TEST(Application, MisuseThrowsWithItsMessage)
{
	Trace trace;
	TestApp app(trace);
	try {
		app.Run();
		FAIL() << "Run without a lifecycle returned";
	} catch (const std::runtime_error &e) {
		EXPECT_STREQ(e.what(), "Application::Run must have a queued lifecycle object (did you forget to queue one?)");
	}
	EXPECT_FALSE(app.IsRunning());
	EXPECT_TRUE(trace.empty());

	RefCountedPtr<TestLifecycle> a(new TestLifecycle(trace, "a"));
	app.QueueLifecycle(a);
	app.QueueLifecycle(a);
	EXPECT_TRUE(app.StartLifecycle());
	try {
		app.StartLifecycle();
		FAIL() << "a second lifecycle started while one was active";
	} catch (const std::runtime_error &e) {
		EXPECT_STREQ(e.what(), "Attempt to start a new lifecycle object while one is still active!");
	}
	EXPECT_EQ(app.GetActiveLifecycle(), a.Get());

	try {
		app.QueueLifecycle(nullptr);
		FAIL() << "a null lifecycle was queued";
	} catch (const std::runtime_error &e) {
		EXPECT_STREQ(e.what(), "Invalid Lifecycle object pushed to Application queue!");
	}
}

TEST(Application, ClearQueueReleasesEveryLifecycle)
{
	Trace trace;
	TestApp app(trace);
	RefCountedPtr<TestLifecycle> a(new TestLifecycle(trace, "a"));
	app.QueueLifecycle(a);
	app.QueueLifecycle(a);
	EXPECT_EQ(a->GetRefCount(), 3);
	app.ClearQueue();
	EXPECT_EQ(a->GetRefCount(), 1);
	EXPECT_THROW(app.Run(), std::runtime_error);
}

// The user folder is fixed before main, so start-up runs in a child process whose HOME is a fresh
// folder; the child reports its findings as "ok" or the first thing that went wrong.
const TestSupport::Scenario s_startup("startup-and-shutdown", [] {
	struct StartApp : public Application {
		Trace calls;
		bool queuesAtStartup = false;
		bool queuesAtShutdown = false;
		void OnStartup() override
		{
			calls.push_back("startup");
			queuesAtStartup = GetSyncJobQueue() && GetAsyncJobQueue();
		}
		void OnShutdown() override
		{
			calls.push_back("shutdown");
			queuesAtShutdown = GetSyncJobQueue() != nullptr; // still there for the subclass to drain
		}
	} app;
	app.Startup();
	app.Shutdown();
	const bool ok = app.calls == Trace { "startup", "shutdown" } && app.queuesAtStartup && app.queuesAtShutdown &&
		!app.GetSyncJobQueue() && !app.GetAsyncJobQueue();
	std::printf("%s\n", ok ? "ok" : "wrong calls or queues");
	return ok ? 0 : 1;
});

TEST(Application, StartupCreatesTheUserFolderAndShutdownStops)
{
	TestSupport::TempDir home;
	TestSupport::ProcessOptions options;
	options.env = { { "HOME", home.Path() }, { "XDG_DATA_HOME", std::nullopt } };
	const TestSupport::ProcessResult r = TestSupport::RunScenario("startup-and-shutdown", options);
	EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
	EXPECT_EQ(r.out, "ok\n") << r.err;
	EXPECT_TRUE(std::filesystem::is_directory(home.Path() + "/.local/share/kestrix"));
}

// The test mode also waits for the workers: a job ordered in a frame (and one its result orders)
// comes back in that frame's pump, however long the workers take.
TEST(Application, FixedFrameTimeDeliversEveryJobInTheFrameThatOrderedIt)
{
	using namespace std::chrono_literals;
	Trace trace;
	TestApp app(trace);
	app.GetTaskGraph()->SetWorkerThreads(2);
	app.SetFixedFrameTime(0.02);
	RefCountedPtr<TestLifecycle> l(new TestLifecycle(trace, "l", 2));
	std::vector<JobHandle> handles;
	l->onUpdate = [&](TestLifecycle &self) {
		if (self.frameTimes.size() != 1)
			return;
		JobQueue *queue = self.App().GetAsyncJobQueue();
		auto *first = new TraceJob(trace, "slow", 40ms);
		first->onFinish = [&, queue] { handles.push_back(queue->Order(new TraceJob(trace, "chained", 20ms))); };
		handles.push_back(queue->Order(first));
		handles.push_back(queue->Order(new TraceJob(trace, "quick")));
	};
	app.QueueLifecycle(l);
	app.Run();

	// The first frame, up to its end: the three results between its pump and its post-update.
	const auto end = std::find(trace.begin(), trace.end(), "endframe");
	ASSERT_NE(end, trace.end());
	Trace first(trace.begin(), end + 1);
	ASSERT_EQ(first.size(), 10u) << ::testing::PrintToString(trace);
	std::sort(first.begin() + 5, first.begin() + 8);
	EXPECT_EQ(first, Concat({ { "l.start" }, Frame("l.update", { "chained.finish", "quick.finish", "slow.finish" }) }));
	EXPECT_EQ(app.GetTaskGraph()->GetJobQueue()->GetNumInFlight(), 0u);
}

// In the test mode a wait for the jobs that runs out ends the run, at the first frame, with a
// fatal error that names the wait: a job that never ends, or one whose result orders another
// without end, would otherwise cost the whole wait on every frame. Neither ever comes back, so
// the outcome does not depend on how long the wait is.
TEST(Application, FixedFrameTimeEndsTheRunWhenTheWaitForJobsRunsOut)
{
	using namespace std::chrono_literals;
	struct Case {
		const char *what;
		bool chain;
	};
	for (const Case &c : { Case { "a job that never ends", false }, Case { "jobs that order jobs without end", true } }) {
		SCOPED_TRACE(c.what);
		EXPECT_EXIT(
			{
				Trace trace;
				TestApp app(trace);
				app.GetTaskGraph()->SetWorkerThreads(1);
				app.SetFixedFrameTime(0.02);
				app.SetFixedFrameJobLimit(10ms);
				RefCountedPtr<TestLifecycle> l(new TestLifecycle(trace, "l", 3));
				std::vector<JobHandle> handles;
				std::function<void()> orderLink;
				orderLink = [&] {
					auto *link = new TraceJob(trace, "link");
					link->onFinish = orderLink;
					handles.push_back(app.GetAsyncJobQueue()->Order(link));
				};
				l->onUpdate = [&](TestLifecycle &self) {
					if (self.frameTimes.size() != 1)
						return;
					if (c.chain)
						orderLink();
					else
						handles.push_back(app.GetAsyncJobQueue()->Order(new TraceJob(trace, "stuck", 1000h)));
				};
				app.QueueLifecycle(l);
				app.Run();
				// The run went on: leave without waiting for the stuck worker.
				std::fprintf(stderr, "the run ended after %zu updates\n", l->frameTimes.size());
				std::_Exit(0);
			},
			testing::ExitedWithCode(1), "1 background jobs still not delivered after waiting 10 ms for them");
	}
}
