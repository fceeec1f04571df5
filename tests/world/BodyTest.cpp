#include "WorldTestSupport.h"

#include "core/SavedGameCorruptException.h"
#include "support/LogCapture.h"
#include "world/BodySoundPlacement.h"

#include <cmath>
#include <memory>

using namespace WorldTest;

namespace {

	class BodyTest : public WorldFixture {
	protected:
		void SetUp() override
		{
			WorldFixture::SetUp();
			Body::SetEventQueue([this](const char *name, Body *b, Body *) { events.emplace_back(name, b); });
		}
		void TearDown() override
		{
			Body::SetEventQueue(nullptr);
			WorldFixture::TearDown();
		}
		std::vector<std::pair<std::string, Body *>> events;
	};

	// A terrain body with a bumpy surface: radius 1000 + 10 x the direction's x.
	class TestTerrain : public BareBody, public TerrainSurface {
	public:
		TestTerrain() :
			BareBody(PhysicsObjectType::PLANET) {}
		bool IsType(PhysicsObjectType t) const override { return t == PhysicsObjectType::TERRAINBODY || t == GetType(); }
		double GetTerrainHeight(const vector3d &dir) const override { return 1000.0 + 10.0 * dir.x; }
		double GetMaxFeatureRadius() const override { return 1010.0; }
	};

} // namespace

TEST_F(BodyTest, IsTypeAnswersForTheClassAndItsBases)
{
	TestModelBody model;
	TestTerrain planet;
	EXPECT_TRUE(model.IsType(PhysicsObjectType::MODELBODY));
	EXPECT_FALSE(model.IsType(PhysicsObjectType::BODY));
	EXPECT_TRUE(planet.IsType(PhysicsObjectType::TERRAINBODY));
	EXPECT_TRUE(planet.IsType(PhysicsObjectType::PLANET));
	EXPECT_FALSE(planet.IsType(PhysicsObjectType::BODY));
	EXPECT_FALSE(planet.IsType(PhysicsObjectType::STAR));
}

TEST_F(BodyTest, LabelPropertyFollowsEverySetLabel)
{
	BareBody b;
	EXPECT_EQ(std::get<InternedString>(b.Properties().Get("label").value).ToString(), "");
	for (const char *label : { "Vega Runner", "", "Quay Station" }) {
		b.SetLabel(label);
		EXPECT_EQ(std::get<InternedString>(b.Properties().Get("label").value).ToString(), label);
	}
}

TEST_F(BodyTest, VelocityInARotatingFrame)
{
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
	const FrameId spin = Frame::CreateFrame(root, "spin", Frame::FLAG_ROTATING, 1e6);
	Frame::GetFrame(spin)->SetAngSpeed(0.5);
	Frame::GetFrame(spin)->SetPosition(vector3d(1000, 0, 0));
	Frame::GetFrame(spin)->UpdateRootRelativeVars();
	BareBody b;
	b.SetFrame(spin);
	b.SetPosition(vector3d(10, 0, 4));
	b.SetVelocity(vector3d(1, 2, 3));
	// Towards its own frame: its own velocity, no spin term.
	EXPECT_EQ(b.GetVelocityRelTo(spin), vector3d(1, 2, 3));
	// Towards the parent: plus what the frame's turn gives the point (w z, 0, -w x).
	EXPECT_EQ(b.GetVelocityRelTo(root), vector3d(1 + 0.5 * 4, 2, 3 - 0.5 * 10));
	EXPECT_EQ(b.GetPositionRelTo(root), vector3d(1010, 0, 4));
}

TEST_F(BodyTest, UpdateFrameLeavesBeforeItEntersOncePerCall)
{
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 100.0);
	const FrameId outer = Frame::CreateFrame(root, "outer", 0, 50.0);
	const FrameId inner = Frame::CreateFrame(outer, "inner", 0, 20.0);
	Frame::GetFrame(inner)->SetPosition(vector3d(60, 0, 0)); // reaches beyond outer's radius
	for (FrameId f : { root, outer, inner })
		Frame::GetFrame(f)->UpdateRootRelativeVars();

	BareBody b;
	b.SetLabel("probe");
	b.SetFrame(outer);
	b.SetPosition(vector3d(55, 0, 0)); // outside outer, inside inner
	b.UpdateFrame();
	EXPECT_EQ(b.GetFrame(), outer) << "without the flag nothing moves";
	b.SetFlag(Body::FLAG_MAY_CHANGE_FRAME, true);

	b.UpdateFrame();
	EXPECT_EQ(b.GetFrame(), root);
	EXPECT_EQ(b.GetPosition(), vector3d(55, 0, 0));
	ASSERT_EQ(events.size(), 1u);
	EXPECT_EQ(events[0].first, "onFrameChanged");
	EXPECT_EQ(events[0].second, &b);

	b.UpdateFrame(); // in the root and outside outer: stays
	EXPECT_EQ(b.GetFrame(), root);
	EXPECT_EQ(events.size(), 1u);
	b.SetPosition(vector3d(45, 0, 0)); // inside outer and, through it, inside inner
	b.UpdateFrame();
	EXPECT_EQ(b.GetFrame(), outer) << "one step per call";
	EXPECT_EQ(events.size(), 2u);
	b.UpdateFrame();
	EXPECT_EQ(b.GetFrame(), inner);
	EXPECT_EQ(b.GetPosition(), vector3d(-15, 0, 0));
}

TEST_F(BodyTest, APassOverManyBodiesSharesTheChildFramesOfOneFrameOnly)
{
	// Two frames with children in different places: a pass that kept one frame's children for a
	// body of the other would send the bodies into the wrong frames, or none.
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1000.0);
	const FrameId east = Frame::CreateFrame(root, "east", 0, 100.0);
	const FrameId west = Frame::CreateFrame(root, "west", 0, 100.0);
	const FrameId eastMoon = Frame::CreateFrame(east, "east moon", 0, 10.0);
	const FrameId westMoon = Frame::CreateFrame(west, "west moon", 0, 10.0);
	Frame::GetFrame(east)->SetPosition(vector3d(300, 0, 0));
	Frame::GetFrame(west)->SetPosition(vector3d(-300, 0, 0));
	Frame::GetFrame(eastMoon)->SetPosition(vector3d(0, 50, 0));
	Frame::GetFrame(westMoon)->SetPosition(vector3d(0, -50, 0));
	for (FrameId f : { root, east, west, eastMoon, westMoon })
		Frame::GetFrame(f)->UpdateRootRelativeVars();

	struct Case {
		FrameId frame;
		vector3d pos;
		FrameId expected;
	};
	const Case cases[] = {
		{ root, vector3d(305, 0, 0), east },
		{ root, vector3d(0, 0, 0), root },
		{ root, vector3d(-295, 0, 0), west }, // after a body that entered a frame: the same children
		{ east, vector3d(0, 52, 0), eastMoon },
		{ east, vector3d(0, -52, 0), east }, // where the other frame's moon would be
		{ west, vector3d(0, 52, 0), west },
		{ west, vector3d(0, -52, 0), westMoon },
		{ root, vector3d(-300, 0, 5), west }, // back in a frame seen before
	};
	std::vector<std::unique_ptr<BareBody>> bodies;
	for (const Case &c : cases) {
		bodies.push_back(std::make_unique<BareBody>());
		bodies.back()->SetFlag(Body::FLAG_MAY_CHANGE_FRAME, true);
		bodies.back()->SetFrame(c.frame);
		bodies.back()->SetPosition(c.pos);
	}
	Body::ChildFrames known;
	for (auto &b : bodies)
		b->UpdateFrame(known);
	for (size_t i = 0; i < bodies.size(); ++i)
		EXPECT_EQ(bodies[i]->GetFrame(), cases[i].expected) << "case " << i;
	EXPECT_EQ(bodies[0]->GetPosition(), vector3d(5, 0, 0));
	EXPECT_EQ(bodies[3]->GetPosition(), vector3d(0, 2, 0));
}

TEST_F(BodyTest, FrameBoundariesAreStrict)
{
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 100.0);
	const FrameId child = Frame::CreateFrame(root, "child", 0, 10.0);
	Frame::GetFrame(child)->SetPosition(vector3d(50, 0, 0));
	Frame::GetFrame(child)->UpdateRootRelativeVars();
	BareBody b;
	b.SetFlag(Body::FLAG_MAY_CHANGE_FRAME, true);
	struct Case {
		FrameId frame;
		vector3d pos;
		FrameId expected;
	};
	const Case cases[] = {
		{ child, vector3d(10, 0, 0), child }, // on the radius: stays
		{ root, vector3d(40, 0, 0), root }, // on the child's radius: does not enter
		{ root, vector3d(500, 0, 0), root }, // beyond the root: the root has no parent to leave to
		{ root, vector3d(45, 0, 0), child },
	};
	for (const Case &c : cases) {
		b.SetFrame(c.frame);
		b.SetPosition(c.pos);
		b.UpdateFrame();
		EXPECT_EQ(b.GetFrame(), c.expected) << c.pos.x;
	}
}

TEST_F(BodyTest, AltitudeAboveTerrainBodies)
{
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
	TestTerrain planet;
	planet.SetFrame(root);
	BareBody ship;
	ship.SetFrame(root);
	BareBody rock; // not a terrain body: the centre distance
	rock.SetFrame(root);
	rock.SetPosition(vector3d(0, 3, 4));
	struct Case {
		vector3d pos;
		AltitudeType type;
		double expected;
	};
	const Case cases[] = {
		{ vector3d(0, 0, 0), AltitudeType::DEFAULT, 0.0 }, // the centre: 0, not NaN
		{ vector3d(0, 0, 0), AltitudeType::ABOVE_TERRAIN, 0.0 },
		{ vector3d(1500, 0, 0), AltitudeType::ABOVE_TERRAIN, 490.0 },
		{ vector3d(1500, 0, 0), AltitudeType::DEFAULT, 490.0 }, // close in: the terrain
		{ vector3d(0, 500, 0), AltitudeType::ABOVE_TERRAIN, 0.0 }, // under the surface: never negative
		{ vector3d(5000, 0, 0), AltitudeType::DEFAULT, 5000.0 }, // far out: sea level (no system body: 0)
	};
	for (const Case &c : cases) {
		ship.SetPosition(c.pos);
		const double alt = ship.GetAltitudeRelTo(&planet, c.type);
		EXPECT_FALSE(std::isnan(alt));
		EXPECT_DOUBLE_EQ(alt, c.expected) << c.pos.x << "," << c.pos.y;
	}
	ship.SetPosition(vector3d());
	EXPECT_DOUBLE_EQ(ship.GetAltitudeRelTo(&rock), 5.0);
	EXPECT_EQ(ship.GetAltitudeRelTo(nullptr), 0.0);
}

TEST_F(BodyTest, OrientOnSurfacePlacesAndTurnsTheBody)
{
	BareBody b;
	b.OrientOnSurface(100.0, 0.0, 0.0);
	EXPECT_EQ(b.GetPosition(), vector3d(100, 0, 0));
	// Columns right, up, forward: up is the position's direction, right = up x (0, 0, 1).
	EXPECT_EQ(b.GetOrient(), matrix3x3d::FromVectors(vector3d(0, -1, 0), vector3d(1, 0, 0), vector3d(0, 0, 1)));
	b.OrientOnSurface(10.0, std::acos(-1.0) / 2, 0.0); // a quarter turn: up is y
	EXPECT_NEAR(b.GetPosition().y, 10.0, 1e-12);
	EXPECT_NEAR(b.GetPosition().x, 0.0, 1e-12);
}

TEST_F(BodyTest, SoundPlacementReadsTheFrameTree)
{
	const FrameId root = Frame::CreateFrame(kNoFrame, "root", 0, 1e30);
	const FrameId spin = Frame::CreateFrame(root, "spin", Frame::FLAG_ROTATING, 1e6);
	Frame::GetFrame(spin)->SetPosition(vector3d(100, 0, 0));
	Frame::GetFrame(spin)->SetOrient(matrix3x3d::RotateY(0.5));
	Frame::GetFrame(spin)->UpdateRootRelativeVars();
	BareBody player, noise;
	player.SetFrame(root);
	player.SetPosition(vector3d(0, 0, 50));
	player.SetOrient(matrix3x3d::RotateX(0.25));
	noise.SetFrame(spin);
	noise.SetPosition(vector3d(0, 10, 0));
	BodySoundPlacement placement;
	EXPECT_EQ(placement.GetListener(), nullptr);
	context.player = &player;
	EXPECT_EQ(placement.GetListener(), &player);
	EXPECT_EQ(placement.GetPositionRelTo(&noise, &player), vector3d(100, 10, -50));
	EXPECT_EQ(placement.GetOrientation(&player), matrix3x3d::RotateX(0.25));
	// A body out of the world (in a hyperspace cloud, never added) has no frame: heard at the
	// listener, as the listener is when it has none.
	BareBody away;
	away.SetPosition(vector3d(7, 0, 0));
	EXPECT_EQ(placement.GetPositionRelTo(&away, &player), vector3d(0.0));
	EXPECT_EQ(placement.GetPositionRelTo(&noise, &away), vector3d(0.0));
	context.player = nullptr;
}

// Events may close with a name or a number: a queue that takes it gets it as given (nothing when
// the event has none), a queue of bodies alone still hears the event, and no queue hears nothing.
TEST_F(BodyTest, AnEventsClosingArgumentReachesTheQueuesThatTakeIt)
{
	BareBody a, b;
	std::vector<std::tuple<std::string, Body *, Body *, Body::EventArg>> full;
	Body::SetEventQueue([&full](const char *name, Body *body, Body *other, const Body::EventArg &arg) {
		full.emplace_back(name, body, other, arg);
	});
	Body::QueueEvent("plain", &a);
	Body::QueueEvent("named", &a, nullptr, std::string("WARNING"));
	Body::QueueEvent("counted", &a, &b, 3.0);
	ASSERT_EQ(full.size(), 3u);
	EXPECT_EQ(full[0], std::make_tuple(std::string("plain"), &a, nullptr, Body::EventArg()));
	EXPECT_EQ(full[1], std::make_tuple(std::string("named"), &a, nullptr, Body::EventArg(std::string("WARNING"))));
	EXPECT_EQ(full[2], std::make_tuple(std::string("counted"), &a, &b, Body::EventArg(3.0)));

	Body::SetEventQueue([this](const char *name, Body *body, Body *) { events.emplace_back(name, body); });
	Body::QueueEvent("counted", &a, &b, 3.0);
	ASSERT_EQ(events.size(), 1u);
	EXPECT_EQ(events[0], std::make_pair(std::string("counted"), static_cast<Body *>(&a)));

	Body::SetEventQueue(nullptr);
	Body::QueueEvent("counted", &a, &b, 3.0);
	EXPECT_EQ(events.size(), 1u);
	EXPECT_EQ(full.size(), 3u);
}
