// The player's radar: contacts classed by relation and by attack, the nearest hostile ship in
// both modes and the hostile cycling built on it, trails of at most 100 points that empty on a
// frame change, and contacts that go the moment their body leaves the world.

#include "PlayerTestSupport.h"

#include "ship/AICommand.h"
#include "ship/RadarContacts.h"
#include "world/Frame.h"

#include <gtest/gtest.h>

using PlayerTest::PlayerFixture;

namespace {
	// A command that attacks its target and never ends.
	class AttackCommand : public AICommand {
	public:
		AttackCommand(DynamicBody *ship, const Body *target) :
			AICommand(ship, ShipAICmdName::CMD_KILL), m_target(target) {}
		bool TimeStepUpdate() override { return false; }
		const Body *GetAttackTarget() const override { return m_target; }

	private:
		const Body *m_target;
	};

	const RadarContact *ContactOf(const RadarContacts &radar, const Body *b)
	{
		for (const RadarContact &c : radar.GetContacts()) {
			if (c.body == b)
				return &c;
		}
		return nullptr;
	}

	// Kills a body in its own step, after the bodies before it (the player's radar) have updated.
	class Assassin : public WorldTest::BareBody {
	public:
		void TimeStepUpdate(const float) override
		{
			if (victim && GameContext::Get().GetSpace())
				GameContext::Get().GetSpace()->KillBody(victim);
			victim = nullptr;
		}
		Body *victim = nullptr;
	};

	bool SameColor(const Color &a, const Color &b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
} // namespace

TEST_F(PlayerFixture, ContactsAreColouredByRelationAndByAttack)
{
	Player *p = AddPlayer();
	Ship *hostile = AddShip("kestrel", vector3d(0.0, 0.0, -1000.0));
	Ship *ally = AddShip("kestrel", vector3d(0.0, 0.0, -2000.0));
	Ship *neutral = AddShip("kestrel", vector3d(0.0, 0.0, -3000.0));
	Ship *attacker = AddShip("kestrel", vector3d(0.0, 0.0, -4000.0));
	Ship *attackingAlly = AddShip("kestrel", vector3d(0.0, 0.0, -5000.0));
	Ship *thirdPartyAttacker = AddShip("kestrel", vector3d(0.0, 0.0, -6000.0));
	Ship *allyFightingOthers = AddShip("kestrel", vector3d(0.0, 0.0, -7000.0));
	p->SetRelation(hostile, 0);
	p->SetRelation(ally, 100);
	p->SetRelation(attackingAlly, 100);
	p->SetRelation(allyFightingOthers, 100);
	// Attacks on the player make a ship hostile whatever its relation; attacks on a third ship
	// leave the relation's class.
	attacker->SetAICommand(new AttackCommand(attacker, p));
	attackingAlly->SetAICommand(new AttackCommand(attackingAlly, p));
	thirdPartyAttacker->SetAICommand(new AttackCommand(thirdPartyAttacker, neutral));
	allyFightingOthers->SetAICommand(new AttackCommand(allyFightingOthers, neutral));
	// The near-body index is built at the end of a step: the radar sees it in the next.
	Step();
	Step();
	const RadarContacts &radar = *p->GetRadarContacts();
	struct Case {
		const Body *body;
		IFF iff;
		Color color;
	};
	const Case cases[] = {
		{ hostile, IFF_HOSTILE, Color(255, 0, 0, 255) },
		{ ally, IFF_ALLY, Color(0, 255, 0, 255) },
		{ neutral, IFF_NEUTRAL, Color(0, 0, 255, 255) },
		{ attacker, IFF_HOSTILE, Color(255, 0, 0, 255) },
		{ attackingAlly, IFF_HOSTILE, Color(255, 0, 0, 255) },
		{ thirdPartyAttacker, IFF_NEUTRAL, Color(0, 0, 255, 255) },
		{ allyFightingOthers, IFF_ALLY, Color(0, 255, 0, 255) },
	};
	ASSERT_EQ(radar.GetContacts().size(), 7u);
	for (const Case &c : cases) {
		const RadarContact *contact = ContactOf(radar, c.body);
		ASSERT_NE(contact, nullptr);
		EXPECT_EQ(contact->iff, c.iff);
		ASSERT_NE(contact->trail, nullptr);
		EXPECT_TRUE(SameColor(contact->trail->GetColor(), c.color)) << int(c.iff);
		EXPECT_NEAR(contact->distance, -c.body->GetPosition().z, 1e-6);
	}
	// A new relation recolours at once; a body that is not a ship is grey.
	p->SetRelation(neutral, 0);
	EXPECT_EQ(ContactOf(radar, neutral)->iff, IFF_HOSTILE);
	EXPECT_TRUE(SameColor(ContactOf(radar, neutral)->trail->GetColor(), Color(255, 0, 0, 255)));
	HyperspaceCloud cloud(nullptr, 10.0, true);
	EXPECT_EQ(radar.GetIFF(&cloud), IFF_UNKNOWN);
	EXPECT_TRUE(SameColor(RadarContacts::GetIFFColor(IFF(7)), Color(128, 128, 128, 255)));
	// Another ship's radar stays empty.
	EXPECT_TRUE(hostile->GetRadarContacts()->GetContacts().empty());
}

TEST_F(PlayerFixture, TheNearestHostileInBothModesAndHostileCycling)
{
	Player *p = AddPlayer();
	Ship *far = AddShip("kestrel", vector3d(0.0, 0.0, -3000.0));
	Ship *friendly = AddShip("kestrel", vector3d(0.0, 0.0, -500.0));
	Ship *near = AddShip("kestrel", vector3d(0.0, 0.0, -1000.0));
	Ship *out = AddShip("kestrel", vector3d(0.0, 0.0, -200000.0)); // beyond 100 km
	for (Ship *s : { far, near, out })
		p->SetRelation(s, 0);
	Step();
	Step();
	RadarContacts &radar = *p->GetRadarContacts();
	EXPECT_EQ(ContactOf(radar, out), nullptr);
	EXPECT_NE(ContactOf(radar, friendly), nullptr);
	EXPECT_EQ(radar.GetNearestHostile(0, nullptr), near);
	EXPECT_EQ(radar.GetNearestHostile(0, far), near); // mode 0 ignores current
	EXPECT_EQ(radar.GetNearestHostile(1, nullptr), near);
	EXPECT_EQ(radar.GetNearestHostile(1, near), far);
	EXPECT_EQ(radar.GetNearestHostile(1, far), nullptr); // after the last one
	EXPECT_EQ(radar.GetNearestHostile(1, p), nullptr); // current is no contact
	// Sorted by distance, the friendly ship first.
	EXPECT_EQ(radar.GetContacts().front().body, friendly);

	// Cycling through the key: near, far, none, near again.
	PlayerShipController *c = p->GetPlayerController();
	const Body *expected[] = { near, far, nullptr, near };
	for (const Body *e : expected) {
		Tap(SDLK_t);
		EXPECT_EQ(c->GetCombatTarget(), e);
	}
	// A ship's radar that is not the player's finds nothing.
	far->SetRelation(near, 0);
	EXPECT_EQ(far->GetRadarContacts()->GetNearestHostile(0, nullptr), nullptr);
}

TEST_F(PlayerFixture, TrailsKeepAHundredPointsAndEmptyOnAFrameChange)
{
	// A step, then the bodies' drawn places as the game's loop sets them.
	auto StepAndPlace = [this] {
		Step();
		for (Body *b : space->GetBodies())
			b->UpdateInterpTransform(1.0);
	};
	Player *p = AddPlayer();
	Ship *other = AddShip("kestrel", vector3d(0.0, 0.0, -1000.0));
	other->SetVelocity(vector3d(10.0, 0.0, 0.0));
	for (int i = 0; i < 60 * 15; ++i) // 15 s: 150 samples at most
		StepAndPlace();
	const RadarContacts &radar = *p->GetRadarContacts();
	const RadarContact *c = ContactOf(radar, other);
	ASSERT_NE(c, nullptr);
	const std::deque<vector3d> &points = c->trail->GetPoints();
	EXPECT_EQ(points.size(), 100u);
	// Oldest first, the newest near the ship's place.
	EXPECT_LT(points.front().x, points.back().x);
	EXPECT_NEAR(points.back().x, other->GetPosition().x, 2.0);

	// The player changes frame: every trail is empty and bound to the new frame.
	const FrameId f = Frame::CreateFrame(space->GetRootFrame(), "f", Frame::FLAG_DEFAULT, 1e9);
	p->SetFrame(f);
	EXPECT_TRUE(c->trail->GetPoints().empty());
	EXPECT_EQ(c->trail->GetTrailFrame(), f);

	// A docked ship in range stays a contact with an empty trail and its last distance.
	p->SetFrame(space->GetRootFrame());
	for (int i = 0; i < 30; ++i)
		StepAndPlace();
	ASSERT_FALSE(ContactOf(radar, other)->trail->GetPoints().empty());
	const double distance = ContactOf(radar, other)->distance;
	other->SetFlightState(ShipFlightState::DOCKED);
	other->SetVelocity(vector3d(0.0));
	Step();
	ASSERT_NE(ContactOf(radar, other), nullptr);
	EXPECT_TRUE(ContactOf(radar, other)->trail->GetPoints().empty());
	EXPECT_NEAR(ContactOf(radar, other)->distance, distance, 1.0);
}

TEST_F(PlayerFixture, AContactGoesTheMomentItsBodyLeavesTheWorld)
{
	Player *p = AddPlayer();
	Ship *a = AddShip("kestrel", vector3d(0.0, 0.0, -1000.0));
	Ship *b = AddShip("kestrel", vector3d(0.0, 0.0, -2000.0));
	Step();
	Step();
	const RadarContacts &radar = *p->GetRadarContacts();
	ASSERT_EQ(radar.GetContacts().size(), 2u);
	// Killed after the player's radar has updated in the same step, and deleted at the step's
	// end: the contact must go with it, before the world view draws the trail.
	auto *assassin = new Assassin();
	assassin->SetFrame(space->GetRootFrame());
	space->AddBody(assassin);
	assassin->victim = a;
	Step();
	EXPECT_EQ(ContactOf(radar, a), nullptr);
	EXPECT_NE(ContactOf(radar, b), nullptr);
	// Told directly, the contact goes at once.
	p->NotifyRemoved(b);
	EXPECT_TRUE(radar.GetContacts().empty());
	// The static list holds no ships; without stations, planets or stars it is empty.
	EXPECT_TRUE(radar.GetStaticBodies().empty());
}
