// The background without drawing (over the renderer that draws nothing): star counts and the
// sampling radius, the star colour table, the colour configuration, intensities, and the fill of
// the starfield from random stars and from the galaxy through the task graph.

#include "support/GalaxyTestEnv.h"
#include "core/Random.h"
#include "core/TaskGraph.h"
#include "galaxy/background/Container.h"
#include "galaxy/background/GameServices.h"
#include "galaxy/background/SampleStarsTask.h"
#include "galaxy/background/SortStarsTask.h"
#include "graphics/Material.h"
#include "graphics/VertexList.h"
#include "graphics/dummy/RendererDummy.h"
#include "graphics/drawables/PointSprites.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using BT = SystemBodyType;

namespace {
	class BackgroundTest : public ::testing::Test {
	protected:
		void SetUp() override { GalaxyTest::EnsureEnv(); }
		void TearDown() override { Background::GameServices::Get().Clear(); }

		// The number in the log line that begins with prefix, or -1.
		static int Logged(const TestSupport::LogCapture &log, const std::string &prefix)
		{
			for (const std::string &line : log.lines)
				if (line.rfind(prefix, 0) == 0) return std::atoi(line.c_str() + prefix.size());
			return -1;
		}

		Graphics::RendererDummy renderer;
	};
} // namespace

TEST_F(BackgroundTest, StarCountAndSamplingRadiusFollowTheAmount)
{
	const struct {
		float amount;
		int stars;
	} counts[] = { { 1.0f, 500000 }, { 0.5f, 250000 }, { 0.0f, 1 }, { 0.25f, 125000 } };
	for (const auto &c : counts)
		EXPECT_EQ(Background::Starfield::StarCount(c.amount), c.stars) << c.amount;
	// 500000 stars: min(500, (int)(8 × 19894.37^(1/3))) = 216 light years, 27 sectors each way.
	EXPECT_EQ(Background::Starfield::SamplingRadius(500000), 216);
	EXPECT_EQ(Background::Starfield::SamplingRadius(500000) / 8, 27);
	EXPECT_EQ(Background::Starfield::SamplingRadius(100000000), 500);
}

TEST_F(BackgroundTest, StarColoursAndLuminosities)
{
	const struct {
		BT::BodyType type;
		Color color;
		double luminosity;
	} cases[] = {
		{ BT::TYPE_GRAVPOINT, Color(0, 0, 0), 0.0 },
		{ BT::TYPE_STAR_G, Color(255, 255, 242), 1.2 },
		{ BT::TYPE_STAR_M_GIANT, Color(255, 128, 51), 1000.0 },
		{ BT::TYPE_STAR_O_SUPER_GIANT, Color(255, 204, 255), 100000.0 },
		{ BT::TYPE_STAR_K_HYPER_GIANT, Color(255, 255, 102), 150000.0 },
		{ BT::TYPE_STAR_B_WF, Color(204, 204, 255), 100000.0 },
		{ BT::TYPE_STAR_SM_BH, Color(10, 0, 16), 0.000003 },
		{ BT::TYPE_PLANET_GAS_GIANT, Color(0, 0, 0), 0.0 }, // not a star: no light
	};
	for (const auto &c : cases) {
		const Background::StarTypeData &d = Background::GetStarTypeData(c.type);
		EXPECT_EQ(d.color, c.color) << int(c.type);
		EXPECT_EQ(d.luminosity, c.luminosity) << int(c.type);
	}
}

TEST_F(BackgroundTest, StarfieldConfigurationIsClampedAndDefaulted)
{
	TestSupport::TempDir dir;
	dir.Write("configs/Starfield.ini", "rMin=0\nrMax=2\ngMin=0.3\n");
	FileSystem::FileSourceFS source(dir.Path());
	FileSystem::gameDataFiles.PrependSource(&source);
	Background::Starfield field(&renderer);
	FileSystem::gameDataFiles.RemoveSource(&source);
	EXPECT_FLOAT_EQ(field.rMin, 0.2f);
	EXPECT_FLOAT_EQ(field.rMax, 1.0f);
	EXPECT_FLOAT_EQ(field.gMin, 0.3f);
	EXPECT_FLOAT_EQ(field.gMax, 1.0f);
	EXPECT_FLOAT_EQ(field.bMin, 0.6f);
	EXPECT_FLOAT_EQ(field.bMax, 1.0f);
}

TEST_F(BackgroundTest, IntensityIsClampedIntoGrey)
{
	Random rand(1);
	Background::Container bg(&renderer, rand);
	EXPECT_EQ(bg.GetDrawFlags(), 5u);
	const struct {
		float v;
		uint8_t grey;
	} cases[] = { { 1.5f, 255 }, { -1.0f, 0 }, { 0.6f, 153 }, { 1.0f, 255 } };
	for (const auto &c : cases) {
		bg.SetIntensity(c.v);
		for (Graphics::Material *m : { bg.GetSkybox().GetMaterial(), bg.GetStarfield().GetMaterial(), bg.GetGalaxyBand().GetMaterial() }) {
			ASSERT_NE(m, nullptr);
			EXPECT_EQ(m->emissive, Color(c.grey, c.grey, c.grey, 255)) << c.v;
		}
	}
	// One part alone is not clamped by its caller but stays a grey inside a byte.
	bg.GetSkybox().SetIntensity(2.0f);
	EXPECT_EQ(bg.GetSkybox().GetMaterial()->emissive, Color(255, 255, 255, 255));
}

TEST_F(BackgroundTest, RandomStarsFillTheAmountAndAnAmountOfZeroKeepsThem)
{
	Background::GameServices::Get().amountOfBackgroundStars.Fill("test", [] { return 0.001f; });
	Random rand(3);
	Background::Container bg(&renderer, rand);
	RefCountedPtr<Galaxy> none;
	TestSupport::LogCapture log;
	bg.GetStarfield().Fill(rand, nullptr, none);
	const int n = Background::Starfield::StarCount(0.001f);
	EXPECT_EQ(bg.GetStarfield().GetNumStars(), n);
	EXPECT_EQ(Logged(log, "Stars picked from galaxy: "), 0);
	EXPECT_EQ(Logged(log, "Generating "), n);
	EXPECT_EQ(Logged(log, "Final stars number: "), n);
	const Graphics::VertexList &list = bg.GetStarfield().GetPointSprites()->GetVertexList();
	ASSERT_EQ(list.GetNumVerts(), uint32_t(n));
	for (uint32_t i = 0; i < list.GetNumVerts(); ++i) {
		// A sphere of radius 1000 flattened to 0.4 along z; sizes are the brightness, 0.2 to 0.9.
		const vector3f &p = list.position[i];
		ASSERT_NEAR(p.x * p.x + p.y * p.y + (p.z / 0.4f) * (p.z / 0.4f), 1e6f, 1e2f);
		ASSERT_GE(list.normal[i].x, 0.2f);
		ASSERT_LT(list.normal[i].x, 0.9f);
		ASSERT_EQ(list.diffuse[i].a, 255);
	}
	EXPECT_NE(bg.GetStarfield().GetStreakMesh(), nullptr);

	Background::GameServices::Get().amountOfBackgroundStars.Fill("test", [] { return 0.0f; });
	bg.GetStarfield().Fill(rand, nullptr, none);
	EXPECT_EQ(bg.GetStarfield().GetNumStars(), n);
	EXPECT_EQ(bg.GetStarfield().GetStreakMesh(), nullptr);
}

TEST_F(BackgroundTest, StarsSampledFromTheGalaxyThroughTheTaskGraph)
{
	// A galaxy dense everywhere, sampled away from the origin's custom-only sectors.
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy({ 255 }, 1, 1);
	TaskGraph graph;
	graph.SetWorkerThreads(2);
	Background::GameServices::Get().taskGraph = &graph;
	Background::GameServices::Get().amountOfBackgroundStars.Fill("test", [] { return 0.002f; });
	const int n = Background::Starfield::StarCount(0.002f);
	const SystemPath here(20, 7, 0, 0);

	auto fill = [&](std::vector<vector3f> &positions, std::vector<Color> &colors) {
		Random rand(11);
		Background::Starfield field(&renderer);
		TestSupport::LogCapture log;
		field.Fill(rand, &here, galaxy);
		const Graphics::VertexList &list = field.GetPointSprites()->GetVertexList();
		positions = list.position;
		colors = list.diffuse;
		return Logged(log, "Stars picked from galaxy: ");
	};
	std::vector<vector3f> pos1, pos2;
	std::vector<Color> col1, col2;
	const int picked = fill(pos1, col1);
	ASSERT_GT(picked, 0);
	ASSERT_LE(picked, n);
	ASSERT_EQ(pos1.size(), size_t(n));
	// Sampled stars are directions at 1000, coloured inside the configured ranges.
	for (int i = 0; i < picked; ++i)
		ASSERT_NEAR(pos1[size_t(i)].Length(), 1000.0f, 0.1f);
	// The same path, galaxy and seed give the same sky.
	EXPECT_EQ(fill(pos2, col2), picked);
	for (size_t i = 0; i < pos1.size(); ++i) {
		ASSERT_EQ(pos1[i].x, pos2[i].x) << i;
		ASSERT_EQ(col1[i], col2[i]) << i;
	}
}

TEST_F(BackgroundTest, SampleTaskStopsAtItsQuotaAndSortTaskBrightens)
{
	RefCountedPtr<Galaxy> galaxy = GalaxyTest::MakeGalaxy({ 255 }, 1, 1);
	Background::SampleStarsTask::Params p;
	p.galaxy = galaxy;
	p.centre = SystemPath(20, 7, 0);
	p.radius = 2;
	p.cutoffSqr = 16.0 * 16.0;
	p.colorMin = Color(0, 0, 0);
	p.colorMax = Color(255, 255, 255);
	p.quota = 7;
	p.sliceBegin = 0;
	p.sliceEnd = 4;
	Background::StarRecord rec;
	double value70 = 0.0;
	Background::SampleStarsTask(p, &rec, &value70).OnExecute(TaskRange());
	ASSERT_EQ(rec.positions.size(), 7u);
	std::vector<double> sorted = rec.values;
	std::sort(sorted.rbegin(), sorted.rend());
	EXPECT_EQ(value70, sorted[4]); // (int)(0.7 × 7) = 4

	// A star at the reference value keeps its colour and gets the size factor; one at twice the
	// brightness factor has its channels doubled, each saturating at 255.
	EXPECT_DOUBLE_EQ(Background::SortStarsTask::Brightness(-10.0, -10.0), 1.0);
	EXPECT_NEAR(Background::SortStarsTask::Brightness(-20.0, -10.0), std::pow(2.0, 7.5), 1e-9);
	EXPECT_EQ(Background::SortStarsTask::Brightness(10.0, -10.0), 0.0); // no negative powers of a fraction
	Background::StarRecord two;
	two.positions = { vector3f(1, 0, 0), vector3f(0, 1, 0) };
	two.colors = { Color(100, 50, 20), Color(200, 100, 0) };
	const double ref = -10.0;
	two.values = { ref, ref * std::pow(2.0, 1.0 / 7.5) };
	Background::SortStarsTask(&two, ref, 0.5f).OnExecute(TaskRange());
	EXPECT_FLOAT_EQ(two.sizes[0], 0.5f);
	EXPECT_EQ(two.colors[0], Color(100, 50, 20));
	EXPECT_NEAR(two.sizes[1], 1.0f, 1e-5f);
	EXPECT_EQ(two.colors[1].r, 255);
	EXPECT_NEAR(two.colors[1].g, 200, 1);
	EXPECT_EQ(two.colors[1].b, 0);
}
