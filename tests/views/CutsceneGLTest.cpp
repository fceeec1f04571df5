// The intro and the tombstone through the OpenGL renderer: the intro's ship rests one third of the
// window from the left and is absent while far away; without player ships only the background is
// drawn; the tombstone grows as it nears over four seconds and then keeps its size.

#include "support/GLFixture.h"

#include "support/GalaxyTestEnv.h"

#include "galaxy/background/Container.h"
#include "scenegraph/Model.h"
#include "scenegraph/loader/ModelCache.h"
#include "ship/ShipType.h"
#include "views/Cutscene.h"
#include "world/GameContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

	// The models of the checkout's data, the placeholder for a missing one, and a clock set by
	// the test.
	class CutsceneContext : public GameContext {
	public:
		explicit CutsceneContext(ModelCache &cache) :
			m_cache(cache) {}
		SceneGraph::Model *FindModel(const std::string &name, bool allowPlaceholder) override
		{
			try {
				return m_cache.FindModel(name);
			} catch (const ModelCache::ModelNotFoundException &) {
				return allowPlaceholder ? m_cache.FindModel("error") : nullptr;
			}
		}

	private:
		ModelCache &m_cache;
	};

	struct Extent {
		int count = 0;
		int minX = GLTest::WIDTH, maxX = -1;
		int minY = GLTest::HEIGHT, maxY = -1;
		int Height() const { return count ? maxY - minY + 1 : 0; }
		double CentreX() const { return (minX + maxX + 1) / 2.0; }
	};

	// Where the pixels that pass the test lie.
	Extent Find(const Graphics::ScreendumpState &sd, const std::function<bool(const std::array<int, 3> &)> &match)
	{
		Extent e;
		for (int y = 0; y < GLTest::HEIGHT; ++y) {
			for (int x = 0; x < GLTest::WIDTH; ++x) {
				if (!match(GLTest::PixelAt(sd, x, y)))
					continue;
				++e.count;
				e.minX = std::min(e.minX, x);
				e.maxX = std::max(e.maxX, x);
				e.minY = std::min(e.minY, y);
				e.maxY = std::max(e.maxY, y);
			}
		}
		return e;
	}

	// The placeholder's magenta, lit or not: red and blue well above green.
	bool Magenta(const std::array<int, 3> &c)
	{
		return c[0] > 60 && c[2] > 60 && c[1] * 2 < c[0] && c[1] * 2 < c[2];
	}

	bool Lit(const std::array<int, 3> &c) { return c != GLTest::RGB(0, 0, 0); }

	// A magenta ball of radius 1 (a UV sphere): whichever way it turns, its outline is symmetric
	// about its centre, so the outline's middle is where the centre is drawn.
	std::string BallObj()
	{
		const int segments = 32, rings = 16;
		std::string out = "o ball\nusemtl ball\nv 0 1 0\n";
		auto f = [&out](int a, int b, int c) {
			out += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + "\n";
		};
		for (int r = 1; r < rings; ++r) {
			const double phi = M_PI * r / rings;
			for (int s = 0; s < segments; ++s) {
				const double theta = 2.0 * M_PI * s / segments;
				out += "v " + std::to_string(std::sin(phi) * std::cos(theta)) + " " + std::to_string(std::cos(phi)) +
					" " + std::to_string(std::sin(phi) * std::sin(theta)) + "\n";
			}
		}
		out += "v 0 -1 0\n";
		const int bottom = 2 + (rings - 1) * segments;
		auto at = [segments](int ring, int s) { return 2 + (ring - 1) * segments + (s % segments); };
		for (int s = 0; s < segments; ++s) {
			f(1, at(1, s + 1), at(1, s));
			for (int r = 1; r + 1 < rings; ++r) {
				f(at(r, s), at(r, s + 1), at(r + 1, s + 1));
				f(at(r, s), at(r + 1, s + 1), at(r + 1, s));
			}
			f(bottom, at(rings - 1, s), at(rings - 1, s + 1));
		}
		return out;
	}

	class CutsceneGL : public ::testing::Test {
	protected:
		void SetUp() override
		{
			r = GLTest::GetRenderer();
			GalaxyTest::EnsureEnv(); // the intro's stars come from a generated galaxy
			dir.MakeDir("models/probe_ball");
			dir.Write("models/probe_ball/probe_ball.model", "material ball\ndiffuse 1 0 1\nlod 10\nmesh ball.obj\n");
			dir.Write("models/probe_ball/ball.obj", BallObj());
			FileSystem::gameDataFiles.PrependSource(&source);
			cache = std::make_unique<ModelCache>(r);
			context = std::make_unique<CutsceneContext>(*cache);
			GameContext::Set(context.get());
			savedTypes = ShipType::types;
			savedPlayerShips = ShipType::playerShips;
		}
		void TearDown() override
		{
			ShipType::types = savedTypes;
			ShipType::playerShips = savedPlayerShips;
			GameContext::Set(nullptr);
			context.reset();
			cache.reset();
			FileSystem::gameDataFiles.RemoveSource(&source);
		}

		// One player ship type of the model (the placeholder box for a missing one).
		void OnePlayerShip(const std::string &model)
		{
			ShipType t;
			t.id = "probe";
			t.tag = ShipTypeTag::SHIP;
			t.modelName = model;
			t.isGlobalThrusterColorDefined = true;
			ShipType::types = { { "probe", t } };
			ShipType::playerShips = { "probe" };
		}

		Graphics::ScreendumpState Frame(Cutscene &scene, float time)
		{
			r->SetRenderTarget(nullptr);
			r->SetViewport(Graphics::ViewportExtents(0, 0, GLTest::WIDTH, GLTest::HEIGHT));
			r->BeginFrame();
			r->ClearScreen(Color::BLACK, true);
			scene.Draw(time);
			Graphics::ScreendumpState sd;
			EXPECT_TRUE(r->Screendump(sd));
			GLTest::FinishFrame(r);
			return sd;
		}

		Graphics::RendererOGL *r = nullptr;
		TestSupport::TempDir dir;
		FileSystem::FileSourceFS source { dir.Path() };
		std::unique_ptr<ModelCache> cache;
		std::unique_ptr<CutsceneContext> context;
		std::map<std::string, ShipType> savedTypes;
		std::vector<std::string> savedPlayerShips;
	};

} // namespace

TEST_F(CutsceneGL, IntroShowsTheShipOneThirdFromTheLeftOnceItHasArrived)
{
	OnePlayerShip("probe_ball");
	Intro intro(r, GLTest::WIDTH, GLTest::HEIGHT);
	ASSERT_EQ(intro.GetNumModels(), 1u);
	EXPECT_EQ(intro.GetSpinnerLeft(), int32_t(-GLTest::WIDTH / 2.0 - GLTest::WIDTH / 6.0));
	EXPECT_EQ(intro.GetSpinnerWidth(), 2 * GLTest::WIDTH);

	ASSERT_EQ(intro.GetBackground() != nullptr, true);
	// Without the stars every lit pixel is the ship's.
	intro.GetBackground()->SetDrawFlags(0);
	context->realTime = 100.0;
	EXPECT_EQ(Find(Frame(intro, 0.0f), Lit).count, 0) << "the showcase begins 10000 units away";

	// The argument is not the intro's clock: the application's time is.
	context->realTime = 105.0;
	const Graphics::ScreendumpState sd = Frame(intro, 0.0f);
	EXPECT_FLOAT_EQ(intro.GetDist(), intro.GetZoomEnd());
	const Extent ship = Find(sd, Lit);
	ASSERT_GT(ship.count, 100) << "the ship is in view";
	EXPECT_NEAR(ship.CentreX(), GLTest::WIDTH / 3.0, 1.5);
	EXPECT_GT(Find(sd, Magenta).count, 50) << "lit by the front light";
	EXPECT_LT(ship.maxX, GLTest::WIDTH * 2 / 3) << "nothing of it in the right third";

	// Refreshing the background keeps the ship and its timing.
	SceneGraph::Model *shown = intro.GetModel();
	const double start = intro.GetStartTime();
	intro.RefreshBackground(r);
	context->realTime = 106.0;
	intro.GetBackground()->SetDrawFlags(0);
	EXPECT_NEAR(Find(Frame(intro, 0.0f), Lit).CentreX(), GLTest::WIDTH / 3.0, 1.5);
	EXPECT_EQ(intro.GetModel(), shown);
	EXPECT_EQ(intro.GetStartTime(), start);
}

TEST_F(CutsceneGL, IntroShowsThePlaceholderForAShipWithoutModel)
{
	OnePlayerShip("no_such_ship_model");
	Intro intro(r, GLTest::WIDTH, GLTest::HEIGHT);
	ASSERT_EQ(intro.GetNumModels(), 1u);
	context->realTime = 10.0;
	Frame(intro, 0.0f);
	ASSERT_NE(intro.GetModel(), nullptr);
	EXPECT_EQ(intro.GetModel()->GetName(), "error");
	context->realTime = 15.0;
	EXPECT_GT(Find(Frame(intro, 0.0f), Magenta).count, 50) << "shown like a ship";
}

TEST_F(CutsceneGL, IntroWithoutPlayerShipsDrawsItsBackgroundOnly)
{
	ShipType::types.clear();
	ShipType::playerShips.clear();
	Intro intro(r, GLTest::WIDTH, GLTest::HEIGHT);
	EXPECT_EQ(intro.GetNumModels(), 0u);
	for (double t : { 0.0, 5.0, 15.0, 30.0 }) {
		context->realTime = 200.0 + t;
		const Graphics::ScreendumpState sd = Frame(intro, 0.0f);
		EXPECT_EQ(intro.GetModel(), nullptr);
		EXPECT_EQ(Find(sd, Magenta).count, 0);
		EXPECT_GT(Find(sd, Lit).count, 0) << "the stars are drawn at " << t;
	}
}

TEST_F(CutsceneGL, TombstoneNearsForFourSecondsThenStays)
{
	Tombstone stone(r, GLTest::WIDTH, GLTest::HEIGHT);
	ASSERT_NE(stone.GetModel(), nullptr);
	EXPECT_EQ(stone.GetModel()->GetName(), "tombstone") << "its own model, not the placeholder";

	// The slab turns about its vertical axis, so its height on screen measures its distance.
	std::vector<int> heights;
	for (float t : { 0.0f, 2.0f, 4.0f, 6.0f }) {
		const Extent e = Find(Frame(stone, t), Lit);
		EXPECT_GT(e.count, 0) << "t = " << t;
		heights.push_back(e.Height());
	}
	EXPECT_LT(heights[0], heights[1]);
	EXPECT_LT(heights[1], heights[2]);
	EXPECT_NEAR(heights[2], heights[3], 1);
	// 150 units away at first, 30 at the end: five times the size.
	EXPECT_NEAR(double(heights[2]) / heights[0], 5.0, 1.6);
}
