#include "WorldTestSupport.h"

#include "support/LogCapture.h"

using namespace WorldTest;

namespace {

	class SpaceTest : public WorldFixture {
	protected:
		// n bodies in the root frame, added in order.
		std::vector<BareBody *> AddBodies(Space &s, int n)
		{
			std::vector<BareBody *> out;
			for (int i = 0; i < n; ++i) {
				BareBody *b = new BareBody();
				b->SetFrame(s.GetRootFrame());
				b->SetPosition(vector3d(100.0 * i, 0, 0));
				s.AddBody(b);
				out.push_back(b);
			}
			return out;
		}
	};

} // namespace

TEST_F(SpaceTest, HyperspaceHasARootFrameAndNoBodies)
{
	Space &s = MakeSpace();
	EXPECT_EQ(s.GetRootFrame(), 0u);
	EXPECT_EQ(Frame::GetFrameCount(), 1u);
	EXPECT_FALSE(s.GetStarSystem());
	EXPECT_TRUE(s.GetBodies().empty());
	TestSupport::LogCapture log;
	s.DebugDumpFrames();
	ASSERT_GE(log.lines.size(), 3u);
	EXPECT_EQ(log.lines[0], "Frame structure while in hyperspace:");
	EXPECT_NE(log.lines[1].find(" 1) 0x"), std::string::npos);
	EXPECT_NE(log.lines[1].find("[non rotating]"), std::string::npos);
	EXPECT_NE(log.lines.back().find("children: 0"), std::string::npos);
}

TEST_F(SpaceTest, KillingTwiceQueuesOnceAndRemovalSwapsInTheLastBody)
{
	Space &s = MakeSpace();
	const int live = LiveBodies();
	std::vector<BareBody *> b = AddBodies(s, 4);
	s.KillBody(b[1]);
	s.KillBody(b[1]);
	EXPECT_TRUE(b[1]->IsDead());
	s.UpdateBodies();
	EXPECT_EQ(LiveBodies(), live + 3);
	EXPECT_EQ(s.GetBodies(), (std::vector<Body *> { b[0], b[3], b[2] }));
	// Every other body heard of it once.
	for (BareBody *other : { b[0], b[2], b[3] })
		EXPECT_EQ(other->notified.size(), 1u);
	s.UpdateBodies(); // the list was emptied: nothing more happens
	EXPECT_EQ(LiveBodies(), live + 3);
}

TEST_F(SpaceTest, ThePlayerStaysDead)
{
	Space &s = MakeSpace();
	std::vector<BareBody *> b = AddBodies(s, 2);
	context.player = b[0];
	s.KillBody(b[0]);
	s.UpdateBodies();
	EXPECT_TRUE(b[0]->IsDead());
	EXPECT_EQ(s.GetBodies(), (std::vector<Body *> { b[0], b[1] }));
	// The game takes the player out before the world goes.
	s.RemoveBody(b[0]);
	s.UpdateBodies();
	context.player = nullptr;
	std::unique_ptr<BareBody> player(b[0]);
	EXPECT_EQ(player->GetFrame(), kNoFrame);
}

TEST_F(SpaceTest, RemovedBodyLeavesAliveAndOutOfItsFrame)
{
	Space &s = MakeSpace();
	std::vector<BareBody *> b = AddBodies(s, 3);
	s.RemoveBody(b[0]);
	s.UpdateBodies();
	std::unique_ptr<BareBody> removed(b[0]);
	EXPECT_FALSE(removed->IsDead());
	EXPECT_EQ(removed->GetFrame(), kNoFrame);
	EXPECT_EQ(s.GetBodies(), (std::vector<Body *> { b[2], b[1] }));
	EXPECT_EQ(b[1]->notified, (std::vector<const Body *> { b[0] }));
	EXPECT_EQ(b[2]->notified, (std::vector<const Body *> { b[0] }));
}

// Several going in one pass: each body hears of every one, in the order they were asked for; one
// that goes itself hears only of those asked for before it; the list is left as taking them out
// one by one would leave it.
TEST_F(SpaceTest, SeveralGoingAtOnce)
{
	Space &s = MakeSpace();
	const int live = LiveBodies();
	std::vector<BareBody *> b = AddBodies(s, 6);
	s.KillBody(b[1]);
	s.RemoveBody(b[3]);
	s.RemoveBody(b[3]); // asked twice: the others hear of it twice
	s.KillBody(b[4]);
	s.UpdateBodies();
	std::unique_ptr<BareBody> removed(b[3]);
	EXPECT_EQ(LiveBodies(), live + 4);
	EXPECT_EQ(s.GetBodies(), (std::vector<Body *> { b[0], b[5], b[2] }));
	const std::vector<const Body *> all { b[1], b[3], b[3], b[4] };
	for (BareBody *other : { b[0], b[2], b[5] })
		EXPECT_EQ(other->notified, all);
	EXPECT_EQ(b[3]->notified, (std::vector<const Body *> { b[1] }));
}

TEST_F(SpaceTest, KillsDuringTheWalkAreNotLost)
{
	Space &s = MakeSpace();
	const int live = LiveBodies();
	std::vector<BareBody *> b = AddBodies(s, 5);
	// When b0 goes, b1 kills b3 and removes b4; the same pass takes them. The handler holds copies:
	// b1 lives on to the space's end, after this test's locals are gone.
	b[1]->onRemoved = [&s, b0 = b[0], b3 = b[3], b4 = b[4], fired = false](const Body *gone) mutable {
		if (gone == b0 && !fired) {
			fired = true;
			s.KillBody(b3);
			s.RemoveBody(b4);
			s.UpdateBodies(); // a nested call must not disturb the walk
		}
	};
	BareBody *keep4 = b[4];
	s.KillBody(b[0]);
	s.UpdateBodies();
	std::unique_ptr<BareBody> removed(keep4);
	EXPECT_EQ(LiveBodies(), live + 3); // b1, b2 and the removed b4
	EXPECT_EQ(s.GetBodies().size(), 2u);
	EXPECT_NE(std::find(s.GetBodies().begin(), s.GetBodies().end(), b[1]), s.GetBodies().end());
	EXPECT_NE(std::find(s.GetBodies().begin(), s.GetBodies().end(), b[2]), s.GetBodies().end());
}

TEST_F(SpaceTest, NumberingAndLookups)
{
	Space &s = MakeSpace();
	std::vector<BareBody *> b = AddBodies(s, 2);
	BareBody *cloud = new BareBody(PhysicsObjectType::HYPERSPACECLOUD);
	BareBody *carried = new BareBody(PhysicsObjectType::SHIP);
	cloud->carried = carried;
	carried->inSpace = false;
	s.AddBody(cloud);
	s.RebuildBodyIndex();
	EXPECT_TRUE(context.TakeBackgroundRefreshRequest());
	EXPECT_EQ(s.GetBodyIndexSize(), 5u);
	EXPECT_EQ(s.GetIndexForBody(cloud), 3u);
	EXPECT_EQ(s.GetIndexForBody(carried), 4u);
	EXPECT_EQ(s.GetIndexForBody(nullptr), 0u);
	TestSupport::LogCapture log;
	EXPECT_EQ(s.GetBodyByIndex(0), nullptr);
	EXPECT_TRUE(log.lines.empty());
	EXPECT_EQ(s.GetBodyByIndex(2), b[1]);
	EXPECT_EQ(s.GetBodyByIndex(5), nullptr);
	EXPECT_EQ(s.GetBodyByIndex(0xFFFFFFFFu), nullptr);
	EXPECT_EQ(log.Count("GetBodyByIndex passed bad index"), 2);
	BareBody stranger;
	EXPECT_EQ(s.GetIndexForBody(&stranger), 0xFFFFFFFFu);
	EXPECT_EQ(log.Count("GetIndexForBody passed unknown body"), 1);
	cloud->carried = nullptr;
	delete carried;
}

TEST_F(SpaceTest, NearestAndCone)
{
	Space &s = MakeSpace();
	std::vector<BareBody *> b = AddBodies(s, 4); // at x = 0, 100, 200, 300
	BareBody *ship = new BareBody(PhysicsObjectType::SHIP);
	ship->SetFrame(s.GetRootFrame());
	ship->SetPosition(vector3d(260, 0, 0));
	s.AddBody(ship);
	EXPECT_EQ(s.FindNearestTo(b[0], PhysicsObjectType::CARGOBODY), b[0]); // itself
	EXPECT_EQ(s.FindNearestTo(ship, PhysicsObjectType::CARGOBODY), b[3]);
	b[3]->SetDead(true);
	EXPECT_EQ(s.FindNearestTo(ship, PhysicsObjectType::CARGOBODY), b[2]);
	EXPECT_EQ(s.FindNearestTo(ship, PhysicsObjectType::MISSILE), nullptr);
	b[3]->SetDead(false);
	// Looking along -x from the ship: b0, b1 and b2, not b3 behind it.
	std::vector<Space::BodyDist> cone = s.GetBodiesInCone(ship, vector3d(), vector3d(-1, 0, 0), 0.9);
	ASSERT_EQ(cone.size(), 3u);
	EXPECT_EQ(cone[2].body, b[2]);
	EXPECT_DOUBLE_EQ(cone[2].dist, 60.0);
}

TEST_F(SpaceTest, NearBodyIndexIsACandidateFilter)
{
	Space &s = MakeSpace();
	std::vector<BareBody *> b = AddBodies(s, 3); // at x = 0, 100, 200
	BareBody *farSide = new BareBody();
	farSide->SetFrame(s.GetRootFrame());
	farSide->SetPosition(vector3d(-105, 0, 0)); // 205 m from b1, but as far from the origin
	s.AddBody(farSide);
	EXPECT_TRUE(s.GetBodiesMaybeNear(b[1], 10.0).empty()) << "nothing before the first Prepare";
	s.GetNearBodyIndex().Prepare();
	const std::vector<Body *> near = s.GetBodiesMaybeNear(b[1], 10.0);
	EXPECT_EQ(near, (std::vector<Body *> { b[1], farSide }));
	EXPECT_EQ(s.GetBodiesMaybeNear(b[1], 100.0).size(), 4u);
	EXPECT_EQ(s.GetBodiesMaybeNear(b[0], 99.0), (std::vector<Body *> { b[0] }));
}
