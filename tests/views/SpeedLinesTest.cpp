// Speed lines without a renderer: visibility, segment length and the lattice's move at the speeds
// that pick each scale factor, the cap on one move, the wrap-around, the fading and the clamps of
// the settings file.

#include "../world/WorldTestSupport.h"

#include "core/IniConfig.h"
#include "filesystem/FileSourceFS.h"
#include "filesystem/FileSystem.h"
#include "support/TempDir.h"
#include "views/SpeedLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace WorldTest;
using namespace std::string_literals;

namespace {

	class SpeedLinesTest : public WorldFixture {
	protected:
		void SetUp() override
		{
			WorldFixture::SetUp();
			MakeSpace();
			ship.SetFrame(space->GetRootFrame());
		}
		void TearDown() override
		{
			SpeedLines::ApplySettings(IniConfig());
			WorldFixture::TearDown();
		}
		// Settings from an INI text, as the file would give them.
		static void Use(const std::string &text)
		{
			IniConfig cfg;
			cfg.ReadFromText(text);
			SpeedLines::ApplySettings(cfg);
		}

		BareBody ship { PhysicsObjectType::SHIP };
	};

	TEST_F(SpeedLinesTest, SpeedsPickLengthAndMove)
	{
		struct Case {
			double speed;
			float step;
			float move; // metres the lattice moves in one update
			float halfLength;
		};
		const Case cases[] = {
			{ 150.0, 1.0f / 60.0f, 2.5f, 15.0f },
			{ 2000.0, 1.0f / 60.0f, 33.333f, 100.0f },
			{ 6000.0, 1.0f / 60.0f, 10.0f, 100.0f },
			{ 12000.0, 1.0f / 60.0f, 2.0f, 100.0f },
			{ 200000.0, 1.0f / 60.0f, 3.333f, 100.0f },
			{ 300.0, 1.0f, 100.0f, 30.0f }, // 300 m would pass max_vel: shortened along the velocity
		};
		for (const Case &c : cases) {
			SCOPED_TRACE(c.speed);
			Use("");
			SpeedLines lines(&ship, nullptr);
			ASSERT_EQ(lines.GetPoints().size(), 512u);
			const vector3f before = lines.GetPoints()[292]; // the lattice centre
			ASSERT_EQ(before, vector3f(0.0f));
			// Along a diagonal, so each axis shares the move.
			const vector3d dir = vector3d(1.0, 2.0, -2.0) / 3.0;
			ship.SetVelocity(dir * c.speed);
			lines.Update(c.step);
			EXPECT_TRUE(lines.IsVisible());
			EXPECT_NEAR(lines.GetLineLength(), c.halfLength, 1e-3);
			EXPECT_NEAR((lines.GetDir() - vector3f(dir)).Length(), 0.0f, 1e-5f);
			const vector3f moved = before - lines.GetPoints()[292];
			EXPECT_NEAR(moved.Length(), c.move, 2e-3f);
			EXPECT_NEAR(moved.Normalized().Dot(vector3f(dir)), 1.0f, 1e-5f);
		}
	}

	TEST_F(SpeedLinesTest, SlowOrRotatingFrameShowsNothingAndStandsStill)
	{
		Use("");
		SpeedLines lines(&ship, nullptr);
		const std::vector<vector3f> start = lines.GetPoints();
		ship.SetVelocity(vector3d(99.0, 0.0, 0.0));
		lines.Update(1.0f);
		EXPECT_FALSE(lines.IsVisible());
		EXPECT_EQ(lines.GetPoints(), start);

		// Fast, but near a planet: its rotating frame.
		const FrameId rot = Frame::CreateFrame(space->GetRootFrame(), "rot", Frame::FLAG_ROTATING, 1e7);
		ship.SetFrame(rot);
		ship.SetVelocity(vector3d(5000.0, 0.0, 0.0));
		lines.Update(1.0f);
		EXPECT_FALSE(lines.IsVisible());
		EXPECT_EQ(lines.GetPoints(), start);
		ship.SetFrame(space->GetRootFrame());
		lines.Update(1.0f);
		EXPECT_TRUE(lines.IsVisible());
		EXPECT_NE(lines.GetPoints(), start);
	}

	TEST_F(SpeedLinesTest, PointsWrapAroundTheBounds)
	{
		Use("bounds=2000\n");
		SpeedLines lines(&ship, nullptr);
		std::vector<vector3f> &pts = lines.GetPointsForEdit();
		pts[0] = vector3f(1990.0f, 0.0f, -1990.0f);
		pts[1] = vector3f(-1990.0f, 5.0f, 0.0f);
		// 1200 m/s for 1/60 s: the lattice moves 20 m against the velocity.
		ship.SetVelocity(vector3d(-1200.0, 0.0, 0.0));
		lines.Update(1.0f / 60.0f);
		EXPECT_NEAR(pts[0].x, -1990.0f, 1e-3f); // 2010 re-enters on the other side
		EXPECT_NEAR(pts[0].z, -1990.0f, 1e-3f); // untouched axis
		EXPECT_NEAR(pts[1].x, -1970.0f, 1e-3f);
		ship.SetVelocity(vector3d(1200.0, 0.0, 1200.0));
		pts[1] = vector3f(-1990.0f, 5.0f, 1990.0f);
		lines.Update(1.0f / 60.0f); // 20 m along each axis
		EXPECT_NEAR(pts[1].x, 1990.0f, 1e-2f); // −2010 re-enters at +1990
		EXPECT_NEAR(pts[1].z, 1970.0f, 1e-2f);
	}

	TEST_F(SpeedLinesTest, SegmentsFadeWithDistance)
	{
		Use("bounds=2000\n");
		SpeedLines lines(&ship, nullptr);
		ship.SetVelocity(vector3d(0.0, 0.0, -150.0));
		lines.Update(0.0f); // visible, nothing moves
		std::vector<vector3f> &pts = lines.GetPointsForEdit();
		pts[0] = vector3f(0.0f);
		pts[1] = vector3f(600.0f, 0.0f, 800.0f); // 1000 m
		pts[2] = vector3f(0.0f, 2000.0f, 0.0f);
		pts[3] = vector3f(1900.0f, 1900.0f, 0.0f); // beyond bounds on the diagonal
		lines.Render(nullptr);
		const Graphics::VertexList &v = lines.GetVertices();
		ASSERT_EQ(v.GetNumVerts(), 1024u);
		const uint8_t alphas[] = { 255, 127, 0, 0 };
		for (int n = 0; n < 4; ++n) {
			SCOPED_TRACE(n);
			EXPECT_EQ(v.diffuse[2 * n].a, alphas[n]);
			EXPECT_EQ(v.diffuse[2 * n + 1].a, alphas[n]);
			EXPECT_EQ(v.diffuse[2 * n].r, 128);
			// 15 m each way along the flight direction, centred on the point.
			EXPECT_NEAR((v.position[2 * n] - (pts[n] + vector3f(0.0f, 0.0f, 15.0f))).Length(), 0.0f, 1e-3f);
			EXPECT_NEAR((v.position[2 * n + 1] - (pts[n] - vector3f(0.0f, 0.0f, 15.0f))).Length(), 0.0f, 1e-3f);
		}
	}

	TEST_F(SpeedLinesTest, SettingsFileIsClamped)
	{
		struct Case {
			const char *text;
			SpeedLines::Settings expected;
			size_t points;
		};
		const Case cases[] = {
			{ "", { 2000.0f, 9, 750.0f, 100.0f }, 512 },
			{ "depth=40\nbounds=50\nmax_vel=500\nspacing=10\n", { 100.0f, 32, 250.0f, 200.0f }, 32768 },
			{ "depth=0\nbounds=9000\nmax_vel=1\nspacing=5000\n", { 4000.0f, 1, 2000.0f, 50.0f }, 0 },
			{ "depth=4\nbounds=nan\n", { 2000.0f, 4, 750.0f, 100.0f }, 64 },
			{ "[section]\ndepth=4\n", { 2000.0f, 9, 750.0f, 100.0f }, 512 }, // keys stand outside sections
		};
		for (const Case &c : cases) {
			SCOPED_TRACE(c.text);
			TestSupport::TempDir mod;
			mod.Write("configs/SpeedLines.ini", c.text);
			FileSystem::FileSourceFS source(mod.Path());
			FileSystem::gameDataFiles.PrependSource(&source);
			SpeedLines lines(&ship, nullptr);
			FileSystem::gameDataFiles.RemoveSource(&source);
			const SpeedLines::Settings &s = SpeedLines::GetSettings();
			EXPECT_EQ(s.bounds, c.expected.bounds);
			EXPECT_EQ(s.depth, c.expected.depth);
			EXPECT_EQ(s.spacing, c.expected.spacing);
			EXPECT_EQ(s.maxVel, c.expected.maxVel);
			EXPECT_EQ(lines.GetPoints().size(), c.points);
			ship.SetVelocity(vector3d(0.0, 0.0, 3000.0));
			lines.Update(1.0f);
			lines.Render(nullptr); // an empty lattice draws nothing and must not fail
			EXPECT_EQ(lines.GetVertices().GetNumVerts(), 2 * c.points);
		}
	}

	TEST_F(SpeedLinesTest, HostileSettingsFilesGiveDefaults)
	{
		// A folder, a dangling link, a FIFO, binary junk and a huge file in a mod's place: the
		// defaults (or what parses), never a hang or a crash.
		struct Case {
			const char *name;
			std::function<void(const TestSupport::TempDir &)> make;
		};
		const Case cases[] = {
			{ "folder", [](const TestSupport::TempDir &d) { d.MakeDir("configs/SpeedLines.ini"); } },
			{ "dangling link",
				[](const TestSupport::TempDir &d) {
					d.MakeDir("configs");
					ASSERT_EQ(symlink((d / "nowhere").c_str(), (d / "configs/SpeedLines.ini").c_str()), 0);
				} },
			{ "fifo",
				[](const TestSupport::TempDir &d) {
					d.MakeDir("configs");
					ASSERT_EQ(mkfifo((d / "configs/SpeedLines.ini").c_str(), 0600), 0);
				} },
			{ "junk", [](const TestSupport::TempDir &d) { d.Write("configs/SpeedLines.ini", "\0\xff=\n=\ndepth"s); } },
			{ "huge", [](const TestSupport::TempDir &d) { d.Write("configs/SpeedLines.ini", std::string(4 << 20, 'x') + "\ndepth=1e99\n"); } },
		};
		for (const Case &c : cases) {
			SCOPED_TRACE(c.name);
			TestSupport::TempDir mod;
			c.make(mod);
			FileSystem::FileSourceFS source(mod.Path());
			FileSystem::gameDataFiles.PrependSource(&source);
			SpeedLines lines(&ship, nullptr);
			FileSystem::gameDataFiles.RemoveSource(&source);
			const SpeedLines::Settings &s = SpeedLines::GetSettings();
			EXPECT_EQ(s.bounds, 2000.0f);
			EXPECT_GE(s.depth, 1);
			EXPECT_LE(s.depth, 32);
			EXPECT_EQ(s.spacing, 750.0f);
			EXPECT_EQ(s.maxVel, 100.0f);
		}
	}

} // namespace
