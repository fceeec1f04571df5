/*
 * Runs cargo containers through damage, scooping, a self-destruct timer, saving and loading, and
 * movement. The fixture puts its own game context in place and records queued events in a list, so
 * a test can check a container's state together with what was announced about it. The space is
 * made with the first container and shared by later ones.
 */
#include "WorldTestSupport.h"

#include "collider/CollisionObject.h"
#include "core/SavedGameCorruptException.h"
#include "world/CargoBody.h"

using namespace WorldTest;

namespace {

	class CargoBodyTest : public WorldFixture {
	protected:
		void SetUp() override
		{
			WorldFixture::SetUp();
			// The galaxy comes from the context the base has just set up, so the base must run
			// first.
			models.galaxy = context.galaxy;
			GameContext::Set(&models);
			Body::SetEventQueue([this](const char *name, Body *b, Body *other) { events.push_back({ name, b, other }); });
		}
		void TearDown() override
		{
			// The queue's lambda holds this fixture, so it is removed before the base takes the
			// world down.
			Body::SetEventQueue(nullptr);
			WorldFixture::TearDown();
		}
		// A container living in a hyperspace world, as scripts make them.
		CargoBody *AddCargo(float timer = 0.0f)
		{
			if (!space) {
				MakeSpace();
				models.space = space.get();
			}
			auto *c = new CargoBody(LuaRef(), 1, timer);
			c->SetFrame(space->GetRootFrame());
			space->AddBody(c);
			return c;
		}
		struct Event {
			std::string name;
			Body *body;
			Body *other;
		};
		std::vector<Event> events;
		ModelContext models;
	};

} // namespace

TEST_F(CargoBodyTest, DamageDestroysBelowZeroHitPoints)
{
	CargoBody *c = AddCargo();
	EXPECT_EQ(c->GetModelName(), "cargo");
	ASSERT_TRUE(c->GetModel());
	EXPECT_EQ(c->GetMass(), 1.0);
	CollisionContact none;
	BareBody attacker(PhysicsObjectType::SHIP);
	EXPECT_TRUE(c->OnDamage(&attacker, 500.0f, none));
	// Damage counts in thousandths of a hit point: 500 takes 1.0 down to 0.5, and the next 600
	// takes it to -0.1, which is below zero and kills.
	EXPECT_FLOAT_EQ(c->GetHitPoints(), 0.5f);
	EXPECT_TRUE(events.empty());
	EXPECT_TRUE(c->OnDamage(&attacker, 600.0f, none));
	EXPECT_TRUE(c->IsDead());
	ASSERT_EQ(events.size(), 1u);
	EXPECT_EQ(events[0].name, "onCargoDestroyed");
	EXPECT_EQ(events[0].body, c);
	EXPECT_EQ(events[0].other, &attacker);
	// Dead: no more damage, no second announcement.
	EXPECT_TRUE(c->OnDamage(nullptr, 600.0f, none));
	EXPECT_TRUE(c->OnCollision(&attacker, 0, 100.0));
	EXPECT_FLOAT_EQ(c->GetHitPoints(), 0.5f - 0.6f);
	EXPECT_EQ(events.size(), 1u);
	// A dead container stays listed in the space until this pass removes it.
	space->UpdateBodies();
	EXPECT_TRUE(space->GetBodies().empty());

	CargoBody *whole = AddCargo();
	// 1.0 - 1.0 leaves exactly 0, which is not below zero, so the container lives.
	whole->OnDamage(nullptr, 1000.0f, none);
	EXPECT_FLOAT_EQ(whole->GetHitPoints(), 0.0f);
	EXPECT_FALSE(whole->IsDead());
	EXPECT_EQ(events.size(), 1u);
}

TEST_F(CargoBodyTest, AScoopingShipTakesItWithoutDamage)
{
	CargoBody *c = AddCargo();
	BareBody ship(PhysicsObjectType::SHIP);
	struct Case {
		PropertyValue value;
		bool scooped;
	};
	const Case cases[] = {
		{ 1.7, true },
		{ 0.7, false },
		{ int64_t(2), true },
		{ int64_t(0x100000000LL), false }, // 0 as a 32-bit number
		{ true, false }, // not a number
	};
	// A number is cut to a whole one first: 1.7 gives 1 and scoops, 0.7 gives 0 and does not. One
	// container serves all cases, since a scoop announces the event without marking it dead.
	for (const Case &k : cases) {
		events.clear();
		ship.Properties().SetProperty(InternedString(CargoBody::kCargoScoopProperty), k.value);
		const float hp = c->GetHitPoints();
		EXPECT_TRUE(c->OnCollision(&ship, 0, 100.0));
		if (k.scooped) {
			ASSERT_EQ(events.size(), 1u);
			EXPECT_EQ(events[0].name, "onCargoDestroyed");
			EXPECT_EQ(events[0].other, nullptr);
			EXPECT_EQ(c->GetHitPoints(), hp);
		} else {
			EXPECT_TRUE(events.empty());
			EXPECT_LT(c->GetHitPoints(), hp); // a cargo body is damaged by any collision
		}
		EXPECT_FALSE(c->IsDead());
	}
}

TEST_F(CargoBodyTest, SelfDestructAndQuantity)
{
	CargoBody *never = AddCargo(0.0f);
	CargoBody *soon = AddCargo(5.0f);
	// Four steps of 1 s leave 1 s of the 5 s timer; the fifth uses it up. A timer of 0 never runs
	// out.
	for (int i = 0; i < 4; ++i)
		space->TimeStep(1.0f);
	EXPECT_FALSE(soon->IsDead());
	EXPECT_EQ(space->GetNumBodies(), 2u);
	space->TimeStep(1.0f);
	EXPECT_EQ(space->GetNumBodies(), 1u);
	EXPECT_EQ(space->GetBodies()[0], never);
	ASSERT_EQ(events.size(), 1u);
	EXPECT_EQ(events[0].body, soon);

	CargoBody big(LuaRef(), 300);
	// Only the low 8 bits of the quantity are kept: 300 - 256 = 44.
	EXPECT_EQ(big.GetQuantity(), 44);
}

TEST_F(CargoBodyTest, SavedFormKeepsHitPoints)
{
	CargoBody *c = AddCargo(3.0f);
	c->OnDamage(nullptr, 250.0f, CollisionContact());
	Json saved = Json::object();
	c->SaveToJson(saved, space.get());
	ASSERT_TRUE(saved.contains("cargo_body"));
	// Differs from the 1 that AddCargo passes and that a missing entry gives, so reading back 7
	// shows the entry was used.
	saved["cargo_body"]["quantity"] = 7;
	CargoBody loaded(saved, space.get());
	EXPECT_FLOAT_EQ(loaded.GetHitPoints(), 0.75f);
	EXPECT_FLOAT_EQ(loaded.GetSelfDestructTimer(), 3.0f);
	EXPECT_EQ(loaded.GetQuantity(), 7);
	saved["cargo_body"].erase("quantity");
	EXPECT_EQ(CargoBody(saved, space.get()).GetQuantity(), 1);
	// Unlike the quantity, hit points have no fallback value.
	saved["cargo_body"].erase("hit_points");
	EXPECT_THROW(CargoBody(saved, space.get()), SavedGameCorruptException);
}

// A step that turns and moves a container places its collision object once, at the end: the
// object's transform and inverse are the body's new orientation and place.
TEST_F(CargoBodyTest, ASpinningContainersCollisionObjectFollowsItsTurnAndPlace)
{
	CargoBody *c = AddCargo();
	c->SetPosition(vector3d(10, 20, 30));
	c->SetVelocity(vector3d(6, 0, -3));
	c->SetAngVelocity(vector3d(0.4, 1.3, -0.7));
	for (int step = 0; step < 3; ++step)
		c->TimeStepUpdate(0.5f);
	// Without a real turn and move, a stale transform could pass the checks below.
	ASSERT_NE(c->GetOrient(), matrix3x3d::Identity());
	ASSERT_NE(c->GetPosition(), vector3d(10, 20, 30));
	const CollisionObject &geom = *c->GetGeom();
	matrix4x4d placed(c->GetOrient());
	placed.SetTranslate(c->GetPosition());
	for (int k = 0; k < 16; ++k)
		EXPECT_EQ(geom.GetTransform()[k], placed[k]) << k;
	EXPECT_EQ(geom.GetPosition(), c->GetPosition());
	// The inverse involves rounding, so it is checked by undoing the transform to within 1e-12,
	// not by equality.
	EXPECT_NEAR((geom.GetInvTransform() * c->GetPosition()).Length(), 0.0, 1e-12);
	const vector3d corner(0.5, -0.5, 0.5);
	EXPECT_NEAR((geom.GetInvTransform() * (geom.GetTransform() * corner) - corner).Length(), 0.0, 1e-12);
}
