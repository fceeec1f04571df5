#include "GameShellFixture.h"

#include "game/GameLoop.h"
#include "game/KxApp.h"
#include "graphics/dummy/RendererDummy.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/ModelCache.h"
#include "support/LogCapture.h"

#include <cmath>
#include <vector>

namespace {

	// The application without video: lifecycles started by hand.
	class HeadlessApp : public Kx::App {
	public:
		using Application::StartLifecycle;
	};

	class Probe : public KxLifecycle {
	protected:
		void Update(float) override {}
	};

	struct StepRun {
		std::vector<int> counts; // per frame, as the statistics count them
		std::vector<int> ran; // steps run per frame
		std::vector<float> alphas;
	};

	StepRun RunFrames(PhysicsStepper &stepper, float rate, float delta, int frames, bool docked = false)
	{
		StepRun out;
		for (int f = 0; f < frames; ++f) {
			int ran = 0;
			out.counts.push_back(stepper.Advance(rate, delta, docked, [&ran](float) { ++ran; }));
			out.ran.push_back(ran);
			out.alphas.push_back(stepper.GetAlpha());
		}
		return out;
	}

} // namespace

TEST(PhysicsStepper, FixedStepsPerFrameRate)
{
	// 30 frames a second at 1x: the first frame runs three steps (a game starts with one step
	// accumulated), every later one two, and nothing is left over.
	PhysicsStepper s30;
	s30.Reset(1.0f, 4);
	const StepRun r30 = RunFrames(s30, 1.0f, 1.0f / 30.0f, 4);
	EXPECT_EQ(r30.ran, (std::vector<int> { 3, 2, 2, 2 }));
	EXPECT_EQ(r30.counts, r30.ran);
	for (float a : r30.alphas)
		EXPECT_NEAR(a, 0.0f, 1e-3f);

	// 120 frames a second: after the first frame's step, every second frame runs one and the
	// fraction alternates between one half and nothing.
	PhysicsStepper s120;
	s120.Reset(1.0f, 4);
	const StepRun r120 = RunFrames(s120, 1.0f, 1.0f / 120.0f, 5);
	EXPECT_EQ(r120.ran, (std::vector<int> { 1, 1, 0, 1, 0 }));
	const float expectedAlpha[] = { 0.5f, 0.0f, 0.5f, 0.0f, 0.5f };
	for (size_t i = 0; i < 5; ++i)
		EXPECT_NEAR(r120.alphas[i], expectedAlpha[i], 1e-3f) << i;
}

TEST(PhysicsStepper, CycleLimitPausedAndDocked)
{
	struct Case {
		const char *what;
		int limit;
		float rate, delta;
		bool docked;
		int ran, counted;
		double accumulatorAfter;
		float alpha;
	};
	const float step = 1.0f / 60.0f;
	const Case cases[] = {
		// 12 steps' worth at the default limit: 3 run, the rest is dropped, 4 are counted.
		{ "limit 4", 4, 1.0f, 0.2f, false, 3, 4, 0.0, 0.0f },
		{ "limit 0 means 4", 0, 1.0f, 0.2f, false, 3, 4, 0.0, 0.0f },
		// The limit is tested before the first step: none ever runs.
		{ "limit 1", 1, 1.0f, 0.2f, false, 0, 1, 0.0, 0.0f },
		// Docked at 10x: the fraction is 1 whatever is left over.
		{ "docked 10x", 4, 10.0f, 1.5f * step / 10.0f, true, 1, 1, -1.0, 1.0f },
	};
	for (const Case &c : cases) {
		PhysicsStepper s;
		s.Reset(c.rate, c.limit);
		const StepRun r = RunFrames(s, c.rate, c.delta, 1, c.docked);
		EXPECT_EQ(r.ran[0], c.ran) << c.what;
		EXPECT_EQ(r.counts[0], c.counted) << c.what;
		if (c.accumulatorAfter >= 0.0) {
			EXPECT_DOUBLE_EQ(s.GetAccumulator(), c.accumulatorAfter) << c.what;
		}
		EXPECT_FLOAT_EQ(r.alphas[0], c.alpha) << c.what;
	}

	// Paused: nothing runs and the fraction keeps its last value.
	PhysicsStepper s;
	s.Reset(1.0f, 4);
	RunFrames(s, 1.0f, 1.0f / 120.0f, 1);
	ASSERT_NEAR(s.GetAlpha(), 0.5f, 1e-3f);
	const double before = s.GetAccumulator();
	const StepRun paused = RunFrames(s, 0.0f, 0.5f, 3);
	EXPECT_EQ(paused.ran, (std::vector<int> { 0, 0, 0 }));
	EXPECT_NEAR(s.GetAlpha(), 0.5f, 1e-3f);
	EXPECT_DOUBLE_EQ(s.GetAccumulator(), before);
}

TEST_F(GameShell, RequestsQuitThenEndGameInOneFrame)
{
	HeadlessApp app;
	Kx::app = &app;
	RefCountedPtr<Probe> probe(new Probe);
	app.QueueLifecycle(probe);
	ASSERT_TRUE(app.StartLifecycle());
	app.SetRunning(true);

	// No game runs: the end request leaves the game loop alone.
	Kx::RequestEndGame();
	Kx::HandleRequests();
	EXPECT_FALSE(app.GetGameLoop()->IsEndRequested());
	EXPECT_FALSE(probe->IsEndRequested());
	EXPECT_TRUE(app.GetRequests().empty());

	// A running game (only its presence is looked at), then quit and end in one frame.
	alignas(16) static unsigned char gameSentinel[1];
	Kx::game = reinterpret_cast<Game *>(gameSentinel);
	TestSupport::LogCapture log;
	Kx::RequestQuit();
	Kx::RequestEndGame();
	app.AddRawRequest(7);
	ASSERT_EQ(app.GetRequests(), (std::vector<uint32_t> { 1, 0, 7 }));
	Kx::HandleRequests();
	Kx::game = nullptr;
	EXPECT_TRUE(probe->IsEndRequested());
	EXPECT_FALSE(app.IsRunning());
	EXPECT_TRUE(app.GetGameLoop()->IsEndRequested());
	EXPECT_TRUE(app.GetRequests().empty());
	EXPECT_EQ(log.Count("Kx::HandleRequests, unhandled request type 7 processed."), 1);
	app.SetRunning(false);
}

TEST_F(GameShell, FindModelFallsBackToThePlaceholder)
{
	Graphics::RendererDummy renderer;
	ModelCache cache(&renderer);
	Kx::modelCache = &cache;
	TestSupport::LogCapture log;

	SceneGraph::Model *placeholder = Kx::FindModel("no_such_model_here", true);
	ASSERT_NE(placeholder, nullptr);
	EXPECT_EQ(placeholder, cache.FindModel("error"));
	EXPECT_EQ(log.Count("Could not find model: no_such_model_here"), 1);

	EXPECT_EQ(Kx::FindModel("no_such_model_here", false), nullptr);
	EXPECT_EQ(log.Count("Could not find model: no_such_model_here"), 2);
	// A model that exists is the cache's own.
	EXPECT_EQ(Kx::FindModel("beacon", true), cache.FindModel("beacon"));
	Kx::modelCache = nullptr;
}
