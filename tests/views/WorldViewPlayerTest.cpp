// The world view over the player's real ship, without a display: the combat target and the gun
// lead read from the Player and its GunManager, the radar
// contacts' trails following the camera or kept empty, the object viewer showing the player's
// navigation target, and a replaced view controller.

#include "../ship/PlayerTestSupport.h"

#include "ship/GunManager.h"
#include "ship/RadarContacts.h"
#include "views/ObjectViewerView.h"
#include "views/SpeedLines.h"
#include "views/ViewCamera.h"
#include "views/ViewController.h"
#include "views/WorldView.h"
#include "support/CockpitCamera.h"

#include <gtest/gtest.h>

namespace {

	using Side = WorldView::IndicatorSide;

	using Cockpit = TestSupport::CockpitCamera;

	// Another controller that only counts what it is handed.
	class Counter : public ViewController {
	public:
		void Activated() override { ++activations; }
		void Update() override { ++updates; }
		int activations = 0, updates = 0;
	};

	class WorldViewPlayer : public PlayerTest::PlayerFixture {
	protected:
		void TearDown() override
		{
			WorldView::combatTarget.Clear();
			WorldView::groupLead.Clear();
			PlayerTest::PlayerFixture::TearDown();
		}
		// The view over p, its target and gun lead read from p as the game reads them from its
		// player.
		std::unique_ptr<WorldView> MakeView(Player *p)
		{
			WorldView::combatTarget.Fill("WorldViewPlayer", [p] { return WorldView::CombatTargetOf(p); });
			WorldView::groupLead.Fill("WorldViewPlayer",
				[p](int group, vector3d &lead) { return WorldView::GroupLeadOf(p, group, lead); });
			hooks.makeController = [this, p](WorldView *view) {
				auto c = std::make_unique<Cockpit>(view, p);
				cockpit = c.get();
				return c;
			};
			hooks.hudTrailsDisplayed = &trailsShown;
			return std::make_unique<WorldView>(nullptr, nullptr, 60.0f, hooks);
		}

		WorldView::Hooks hooks;
		Cockpit *cockpit = nullptr;
		bool trailsShown = false;
	};

	GunManager::WeaponData Gun()
	{
		GunManager::WeaponData d;
		d.rpm = 60.0f;
		d.projectile.lifespan = 2.0f;
		d.projectile.speed = 1000.0f;
		d.projectile.damage = 10.0f;
		d.projectile.length = 10.0f;
		d.projectile.width = 1.0f;
		return d;
	}

} // namespace

TEST_F(WorldViewPlayer, CombatTargetAndGunLeadComeFromThePlayer)
{
	Player *p = AddPlayer();
	Ship *enemy = AddShip("kestrel", vector3d(0.0, 0.0, -500.0));
	auto view = MakeView(p);
	view->Update();
	EXPECT_EQ(view->GetCombatTargetIndicator().side, Side::HIDDEN); // no combat target yet

	p->SetCombatTarget(enemy);
	view->Update();
	const WorldView::Indicator &target = view->GetCombatTargetIndicator();
	EXPECT_EQ(target.side, Side::ONSCREEN);
	EXPECT_NEAR(target.pos.x, 400.0f, 1.0f);
	EXPECT_NEAR(target.pos.y, 300.0f, 1.0f);
	// Without a gun aimed at it there is no lead: the target alone, four strokes.
	EXPECT_EQ(view->GetTargetLeadIndicator().side, Side::HIDDEN);
	EXPECT_EQ(WorldView::IndicatorLines(target, view->GetTargetLeadIndicator(), 800.0f, 600.0f).size(), 8u);

	// A gun of the front group aimed at a target above the enemy: the lead shows where it aims.
	const float wide[2] = { 30.0f, 30.0f };
	GunManager *guns = p->GetGunManager();
	ASSERT_TRUE(guns->AddWeaponMount("nose", "", wide));
	ASSERT_TRUE(guns->MountWeapon("nose", Gun()));
	ASSERT_GE(guns->GetNumGroups(), 1u);
	Ship *above = AddShip("kestrel", vector3d(0.0, 60.0, -500.0));
	guns->SetGroupTarget(0, above);
	guns->StaticUpdate(1.0f / 60.0f);
	view->Update();
	const WorldView::Indicator &lead = view->GetTargetLeadIndicator();
	ASSERT_EQ(lead.side, Side::ONSCREEN);
	EXPECT_NEAR(lead.pos.x, 400.0f, 1.0f);
	EXPECT_LT(lead.pos.y, target.pos.y - 20.0f); // above the target on the screen
	EXPECT_EQ(WorldView::IndicatorLines(target, lead, 800.0f, 600.0f).size(), 14u);

	// The rear camera fires group 1, which the ship does not have: no lead.
	cockpit->mode = 1;
	EXPECT_EQ(view->GetActiveWeapon(), 1);
	view->Update();
	EXPECT_EQ(view->GetTargetLeadIndicator().side, Side::HIDDEN);
	EXPECT_EQ(view->GetTargetLeadIndicator().pos.x, 0.0f);
	view->Draw3D();

	// The player loses the target: both indicators go.
	cockpit->mode = 0;
	p->SetCombatTarget(nullptr);
	view->Update();
	view->Draw3D();
	EXPECT_EQ(view->GetCombatTargetIndicator().side, Side::HIDDEN);
	EXPECT_EQ(view->GetTargetLeadIndicator().side, Side::HIDDEN);
}

// A combat target out of the world (a ship gone through hyperspace, set by a caller after its
// going) has no frame to be placed by: the view shows no indicator rather than following it.
TEST_F(WorldViewPlayer, ACombatTargetOutOfTheWorldHasNoIndicator)
{
	Player *p = AddPlayer();
	Ship *enemy = AddShip("kestrel", vector3d(0.0, 0.0, -500.0));
	auto view = MakeView(p);
	p->SetCombatTarget(enemy);
	view->Update();
	ASSERT_EQ(view->GetCombatTargetIndicator().side, Side::ONSCREEN);
	ASSERT_EQ(enemy->DoHyperjump(), ShipFlightState::HYPERSPACE);
	Step();
	ASSERT_EQ(enemy->GetFrame(), kNoFrame);
	EXPECT_EQ(p->GetCombatTarget(), nullptr); // the player heard of its going
	p->SetCombatTarget(enemy);
	view->Update();
	view->Draw3D();
	EXPECT_EQ(view->GetCombatTargetIndicator().side, Side::HIDDEN);
	EXPECT_EQ(view->GetTargetLeadIndicator().side, Side::HIDDEN);
	p->SetCombatTarget(nullptr);
}

TEST_F(WorldViewPlayer, RadarTrailsFollowTheCameraOrStayEmpty)
{
	Player *p = AddPlayer(vector3d(100.0, 0.0, 0.0));
	AddShip("kestrel", vector3d(100.0, 0.0, -1000.0));
	auto view = MakeView(p);
	auto fly = [this] {
		for (int i = 0; i < 40; ++i)
			Step();
	};
	auto trails = [p] {
		std::vector<HudTrail *> out;
		for (RadarContact &c : p->GetRadarContacts()->GetContacts())
			if (c.trail)
				out.push_back(c.trail.get());
		return out;
	};
	fly();
	ASSERT_EQ(trails().size(), 1u);
	ASSERT_GT(trails()[0]->GetPoints().size(), 1u);

	// Off: every frame empties the trails and binds them to the player's frame.
	view->Update();
	view->Draw3D();
	EXPECT_TRUE(trails()[0]->GetPoints().empty());
	EXPECT_EQ(trails()[0]->GetTrailFrame(), p->GetFrame());

	// On: the points stay and the trail is drawn with the transform from the player's frame to
	// the camera, which sits on the ship 100 m out along x.
	trailsShown = true;
	fly();
	const size_t points = trails()[0]->GetPoints().size();
	ASSERT_GT(points, 1u);
	p->UpdateInterpTransform(1.0); // as the game loop does before drawing
	view->Update();
	view->Draw3D();
	EXPECT_EQ(trails()[0]->GetPoints().size(), points);
	const matrix4x4d &t = trails()[0]->GetTransform();
	EXPECT_NEAR(t[12], -100.0, 1e-6);
	EXPECT_NEAR(t[13], 0.0, 1e-6);
	EXPECT_NEAR(t[14], 0.0, 1e-6);
}

TEST_F(WorldViewPlayer, ObjectViewerShowsThePlayersNavigationTarget)
{
	Player *p = AddPlayer();
	Ship *station = AddShip("kestrel", vector3d(0.0, 0.0, -3000.0));
	ObjectViewerView viewer(nullptr, nullptr, 60.0f);
	viewer.Update();
	EXPECT_EQ(viewer.GetLastTarget(), nullptr);
	p->SetNavTarget(station);
	viewer.Update();
	EXPECT_EQ(viewer.GetLastTarget(), station);
	EXPECT_FLOAT_EQ(viewer.GetViewingDist(), float(2.0 * station->GetClipRadius()));
	// An empty source shows nothing.
	viewer.SetNavTargetSource({});
	viewer.Update();
	EXPECT_EQ(viewer.GetLastTarget(), nullptr);
}

TEST_F(WorldViewPlayer, ReplacedControllerGetsTheFramesAndTheShipViewIsStillSaved)
{
	Player *p = AddPlayer();
	auto view = MakeView(p);
	EXPECT_EQ(view->GetViewController(), view->GetShipViewController());
	Counter other;
	view->SetViewController(&other);
	view->Activate();
	view->Update();
	EXPECT_EQ(other.activations, 1);
	EXPECT_EQ(other.updates, 1);
	EXPECT_EQ(cockpit->activations, 0);
	EXPECT_EQ(cockpit->updates, 0);
	Json doc = Json::object();
	view->SaveToJson(doc);
	EXPECT_EQ(doc["world_view"]["cam_type"], 0);
	view->Deactivate();
}

// Shown, the speed lines move twice a frame: one frame of the view equals two updates of lines
// of their own.
TEST_F(WorldViewPlayer, SpeedLinesMoveTwoStepsAFrame)
{
	Player *p = AddPlayer();
	bool shown = true;
	hooks.speedLinesDisplayed = &shown;
	auto view = MakeView(p);
	ASSERT_NE(view->GetSpeedLines(), nullptr);
	p->SetVelocity(vector3d(0.0, 0.0, -150.0));
	Step();
	SpeedLines own(p, nullptr);
	const float step = GameContext::Get().GetTimeStep();
	ASSERT_GT(step, 0.0f);
	view->Update();
	own.Update(step);
	const vector3f once = own.GetPoints()[292];
	own.Update(step);
	const vector3f twice = own.GetPoints()[292];
	ASSERT_GT((twice - once).Length(), 1.0f);
	const vector3f seen = view->GetSpeedLines()->GetPoints()[292];
	EXPECT_NEAR((seen - twice).Length(), 0.0f, 1e-4f);

	// Hidden, they stand still.
	shown = false;
	view->Update();
	EXPECT_NEAR((view->GetSpeedLines()->GetPoints()[292] - twice).Length(), 0.0f, 1e-4f);
}
