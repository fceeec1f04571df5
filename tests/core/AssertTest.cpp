#include "core/Assert.h"
#include "core/JobHandle.h"
#include "core/MainThread.h"
#include "core/Random.h"
#include "core/SyncJobQueue.h"
#include "core/Job.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace {

	struct Nop : Job {
		void OnRun() override {}
		void OnFinish() override {}
	};

	// Runs fn on a thread of its own and waits for it.
	void OnAnotherThread(const std::function<void()> &fn)
	{
		std::thread thread(fn);
		thread.join();
	}

	class KxAssert : public testing::Test {
	protected:
		// Each death test starts this program again for just that test, so the child's main
		// thread is a real main thread and no worker of an earlier test is forked half-way.
		void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
	};

} // namespace

TEST_F(KxAssert, AHoldingConditionIsEvaluatedOnceAndPasses)
{
	int evaluated = 0;
	KX_ASSERT(++evaluated == 1, "never shown");
	EXPECT_EQ(evaluated, 1);
}

TEST_F(KxAssert, AFailingConditionExitsThroughTheFatalLogWithWhereWhatAndHowToFix)
{
	const int sum = 1 + 1;
	EXPECT_EXIT(KX_ASSERT(sum == 3, "add the numbers again"), testing::ExitedWithCode(1),
		"Fatal: .*AssertTest\\.cpp:[0-9]+: sum == 3 does not hold: add the numbers again");
}

TEST_F(KxAssert, MainThreadIsTheOneRunningTheTestsAndNoOther)
{
	EXPECT_TRUE(MainThread::IsCurrent());
	bool elsewhere = true;
	OnAnotherThread([&] { elsewhere = MainThread::IsCurrent(); });
	EXPECT_FALSE(elsewhere);
}

TEST_F(KxAssert, MainThreadOnlyCallsFromAnotherThreadExitWithHowToFix)
{
	struct Case {
		const char *what;
		std::function<void()> call;
		const char *message;
	};
	static SyncJobQueue queue; // outlives the child's exit
	const Case cases[] = {
		{ "process generator", [] { Random::Process(); }, "use Random::Process\\(\\) on the main thread only" },
		{ "ordering a job", [] { JobHandle handle = queue.Order(new Nop()); }, "order jobs on the main thread only" },
		{ "finishing jobs", [] { queue.FinishJobs(); }, "finish jobs from the main thread's job pump only" },
		{ "running queued jobs", [] { queue.RunJobs(1); }, "run the synchronous queue's jobs from the main thread" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_EXIT(OnAnotherThread(c.call), testing::ExitedWithCode(1), c.message);
		// The same call on the main thread is fine.
		c.call();
	}
}

TEST_F(KxAssert, DroppingAHandleThatHoldsAJobOnAnotherThreadExits)
{
	SyncJobQueue queue;
	JobHandle handle = queue.Order(new Nop());
	EXPECT_EXIT(OnAnotherThread([&] { JobHandle gone = std::move(handle); }), testing::ExitedWithCode(1),
		"move a handle that holds a job on the main thread only");
	// An empty handle may be dropped anywhere.
	OnAnotherThread([] { JobHandle empty; });
}

TEST_F(KxAssert, ReversedRandomBoundsExit)
{
	Random r;
	EXPECT_EXIT(r.Int32(5, 4), testing::ExitedWithCode(1), "pass the smaller bound first");
}
