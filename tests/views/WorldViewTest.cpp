// The world view without a display and without a real ship: indicators, the interface switch,
// projections, heading/pitch/roll, the active weapon and the saved "world_view" object.

#include "../world/WorldTestSupport.h"

#include "core/IniConfig.h"
#include "core/SavedGameCorruptException.h"
#include "input/InputBindings.h"
#include "input/InputManager.h"
#include "views/BodyProjection.h"
#include "views/ViewCamera.h"
#include "views/ViewController.h"
#include "views/WorldView.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace WorldTest;

namespace {

	constexpr double kPi = 3.14159265358979323846;

	// Stands in for the ship's camera controller: the camera sits on the ship and looks down its
	// −z axis; the camera type is saved as "cam_type".
	class TestController : public PlayerViewController {
	public:
		TestController(WorldView *view, const Body *ship) :
			m_view(view), m_ship(ship) {}
		void Init() override { ++inits; }
		bool IsExteriorView() const override { return exterior; }
		int GetInternalCameraMode() const override { return mode; }
		void SaveToJson(Json &obj) override { obj["cam_type"] = camType; }
		void LoadFromJson(const Json &obj) override
		{
			if (!obj.contains("cam_type") || !obj["cam_type"].is_number_integer())
				throw SavedGameCorruptException("no cam_type");
			camType = obj["cam_type"].get<int>();
		}
		void Update() override
		{
			CameraContext *c = m_view->GetCameraContext();
			c->SetCameraFrame(m_ship->GetFrame());
			c->SetCameraPosition(m_ship->GetInterpPosition());
			c->SetCameraOrient(m_ship->GetInterpOrient());
		}
		int inits = 0;
		bool exterior = false;
		int mode = 0;
		int camType = 0;

	private:
		WorldView *m_view;
		const Body *m_ship;
	};

	class WorldViewTest : public WorldFixture {
	protected:
		void SetUp() override
		{
			WorldFixture::SetUp();
			MakeSpace();
			context.space = space.get();
			ship = AddBody(PhysicsObjectType::SHIP, vector3d(0.0), 10.0);
			context.player = ship;
			hooks.makeController = [this](WorldView *view) {
				auto c = std::make_unique<TestController>(view, ship);
				controller = c.get();
				++made;
				return c;
			};
			hooks.isCurrent = [this] { return current; };
			hooks.drawGUI = &drawGUI;
			WorldView::combatTarget.Fill("WorldViewTest", [this] { return combatTarget; });
			WorldView::groupLead.Fill("WorldViewTest", [this](int group, vector3d &out) {
				leadGroup = group;
				if (!hasLead)
					return false;
				out = lead;
				return true;
			});
		}
		void TearDown() override
		{
			WorldView::combatTarget.Clear();
			WorldView::groupLead.Clear();
			// The stand-in player is one of the world's bodies: the world deletes it with the rest
			// (a world keeps its player for the game, which owns it, and there is no game here).
			context.player = nullptr;
			WorldFixture::TearDown();
		}
		BareBody *AddBody(PhysicsObjectType type, const vector3d &pos, double radius)
		{
			BareBody *b = new BareBody(type);
			b->SetFrame(space->GetRootFrame());
			b->SetPosition(pos);
			b->SetClipRadius(radius);
			b->SetPhysRadius(radius);
			b->UpdateInterpTransform(1.0);
			space->AddBody(b);
			return b;
		}
		std::unique_ptr<WorldView> MakeView() { return std::make_unique<WorldView>(nullptr, nullptr, 60.0f, hooks); }

		BareBody *ship = nullptr;
		WorldView::Hooks hooks;
		TestController *controller = nullptr;
		int made = 0;
		bool current = true;
		bool drawGUI = true;
		Body *combatTarget = nullptr;
		bool hasLead = false;
		vector3d lead;
		int leadGroup = -1;
	};

	using Side = WorldView::IndicatorSide;

	TEST_F(WorldViewTest, IndicatorsOnScreenOrOnTheBorderOnTheirSide)
	{
		auto view = MakeView(); // 800 × 600, 60°
		// y of a point 100 m ahead that projects to screen row 550, inside the bottom band.
		const double lowY = -(1.0 - 2.0 * 50.0 / 600.0) * 100.0 * std::tan(kPi / 6.0);
		struct Case {
			vector3d p;
			Side side;
			float x, y; // expected pos; NAN: not checked
		};
		const Case cases[] = {
			{ vector3d(0.0, 0.0, -100.0), Side::ONSCREEN, 400.0f, 300.0f },
			{ vector3d(0.0, 0.0, 0.0001), Side::ONSCREEN, 400.0f, 300.0f }, // at the camera
			{ vector3d(0.0, lowY, -100.0), Side::BOTTOM, 400.0f, 510.0f },
			{ vector3d(0.0, 0.0, 100.0), Side::TOP, 400.0f, 10.0f }, // straight behind
			{ vector3d(50.0, 0.0, 100.0), Side::RIGHT, 790.0f, 300.0f }, // behind, to the right
			{ vector3d(-50.0, 0.0, 100.0), Side::LEFT, 10.0f, 300.0f },
			{ vector3d(0.0, -50.0, 100.0), Side::BOTTOM, 400.0f, 510.0f },
			{ vector3d(0.0, 50.0, 100.0), Side::TOP, 400.0f, 10.0f },
			{ vector3d(1000.0, 0.0, -100.0), Side::RIGHT, 790.0f, 300.0f }, // in front, far right
		};
		for (const Case &c : cases) {
			WorldView::Indicator ind;
			view->UpdateIndicator(ind, c.p);
			EXPECT_EQ(ind.side, c.side) << c.p.x << " " << c.p.y << " " << c.p.z;
			EXPECT_NEAR(ind.pos.x, c.x, 0.51f) << c.p.x << " " << c.p.y << " " << c.p.z;
			EXPECT_NEAR(ind.pos.y, c.y, 0.51f) << c.p.x << " " << c.p.y << " " << c.p.z;
		}
		// Behind, up and to the right: on the right edge above the centre, never on the left.
		WorldView::Indicator ind;
		view->UpdateIndicator(ind, vector3d(100.0, 20.0, 100.0));
		EXPECT_EQ(ind.side, Side::RIGHT);
		EXPECT_LT(ind.pos.y, 300.0f);
	}

	TEST_F(WorldViewTest, IndicatorLinesForTargetAndLead)
	{
		WorldView::Indicator hidden, t, l, edge;
		t.side = Side::ONSCREEN;
		t.pos = vector2f(400.0f, 300.0f);
		l.side = Side::ONSCREEN;
		l.pos = vector2f(400.0f, 200.0f);
		edge.side = Side::LEFT;
		edge.pos = vector2f(10.0f, 300.0f);
		EXPECT_TRUE(WorldView::IndicatorLines(hidden, l, 800.0f, 600.0f).empty());
		EXPECT_EQ(WorldView::IndicatorLines(t, hidden, 800.0f, 600.0f).size(), 8u);
		const std::vector<vector3f> both = WorldView::IndicatorLines(t, l, 800.0f, 600.0f);
		ASSERT_EQ(both.size(), 14u);
		// The crosshair turns towards the lead point, and the last stroke joins them.
		EXPECT_NEAR(both[0].y, 290.0f, 1e-4f);
		EXPECT_NEAR(both[1].y, 280.0f, 1e-4f);
		EXPECT_NEAR(both[12].y, 280.0f, 1e-4f);
		EXPECT_NEAR(both[13].y, 210.0f, 1e-4f);
		const std::vector<vector3f> marker = WorldView::IndicatorLines(edge, hidden, 800.0f, 600.0f);
		ASSERT_EQ(marker.size(), 2u);
		EXPECT_NEAR(marker[1].x, 18.0f, 1e-4f); // 8 px towards the centre
		EXPECT_NEAR(marker[1].y, 300.0f, 1e-4f);
	}

	TEST_F(WorldViewTest, LeadOffScreenIsHiddenAndTheTargetKeepsItsFourStrokes)
	{
		auto view = MakeView();
		BareBody *enemy = AddBody(PhysicsObjectType::SHIP, vector3d(0.0, 0.0, -500.0), 10.0);
		view->Update();
		EXPECT_EQ(view->GetCombatTargetIndicator().side, Side::HIDDEN); // no combat target

		combatTarget = enemy;
		hasLead = true;
		lead = vector3d(0.0, 30.0, -500.0); // on screen, above the target
		view->Update();
		view->Draw3D();
		EXPECT_EQ(leadGroup, 0);
		EXPECT_EQ(view->GetCombatTargetIndicator().side, Side::ONSCREEN);
		EXPECT_EQ(view->GetTargetLeadIndicator().side, Side::ONSCREEN);
		EXPECT_EQ(WorldView::IndicatorLines(view->GetCombatTargetIndicator(), view->GetTargetLeadIndicator(), 800.0f,
					  600.0f)
					  .size(),
			14u);

		lead = vector3d(0.0, 0.0, 500.0); // behind the camera
		view->Update();
		view->Draw3D();
		EXPECT_EQ(view->GetCombatTargetIndicator().side, Side::ONSCREEN);
		EXPECT_EQ(view->GetTargetLeadIndicator().side, Side::HIDDEN);
		EXPECT_EQ(view->GetTargetLeadIndicator().pos.x, 0.0f);
		EXPECT_EQ(WorldView::IndicatorLines(view->GetCombatTargetIndicator(), view->GetTargetLeadIndicator(), 800.0f,
					  600.0f)
					  .size(),
			8u);

		// Only the front and rear cockpit cameras have a gun group.
		controller->mode = 2;
		leadGroup = -1;
		lead = vector3d(0.0, 30.0, -500.0);
		view->Update();
		view->Draw3D();
		EXPECT_EQ(leadGroup, -1);
		EXPECT_EQ(view->GetTargetLeadIndicator().side, Side::HIDDEN);
	}

	TEST_F(WorldViewTest, HudModeCyclesOnlyWhileCurrent)
	{
		IniConfig config;
		Input::Manager input(config, nullptr);
		WorldView::RegisterInputBindings(&input);
		// The page "General", group "Miscellaneous", with the default keys.
		const Input::BindingGroup &group = input.bindingPages["General"]["Miscellaneous"];
		EXPECT_EQ(group.size(), 8u);
		EXPECT_TRUE(input.HasActionBinding("BindToggleHudMode"));
		EXPECT_TRUE(input.HasAxisBinding("BindRadialVerticalSelection"));
		// The selection axes: Down and Right at the positive ends, Up and Left at the negative.
		EXPECT_EQ(input.GetAxisBinding("BindRadialVerticalSelection")->positive.activator.keycode, SDLK_DOWN);
		EXPECT_EQ(input.GetAxisBinding("BindRadialVerticalSelection")->negative.activator.keycode, SDLK_UP);
		EXPECT_EQ(input.GetAxisBinding("BindRadialHorizontalSelection")->positive.activator.keycode, SDLK_RIGHT);
		EXPECT_EQ(input.GetAxisBinding("BindRadialHorizontalSelection")->negative.activator.keycode, SDLK_LEFT);

		int faster = 0, slower = 0;
		hooks.requestTimeAccelInc = [&faster] { ++faster; };
		hooks.requestTimeAccelDec = [&slower] { ++slower; };
		WorldView view(nullptr, &input, 60.0f, hooks);
		// Page Up and Page Down ask the game for another time acceleration.
		view.GetInputFrame()->increaseTimeAcceleration->onPressed.emit();
		view.GetInputFrame()->decreaseTimeAcceleration->onPressed.emit();
		view.GetInputFrame()->decreaseTimeAcceleration->onPressed.emit();
		EXPECT_EQ(faster, 1);
		EXPECT_EQ(slower, 2);

		auto press = [&view] { view.GetInputFrame()->toggleHudMode->onPressed.emit(); };
		current = false;
		press();
		EXPECT_TRUE(drawGUI);
		EXPECT_TRUE(view.AreLabelsOn());

		current = true;
		press();
		EXPECT_TRUE(drawGUI);
		EXPECT_FALSE(view.AreLabelsOn());
		press();
		EXPECT_FALSE(drawGUI);
		press();
		EXPECT_TRUE(drawGUI);
		EXPECT_TRUE(view.AreLabelsOn());

		// Leaving the view always turns the interface back on.
		press();
		press();
		EXPECT_FALSE(drawGUI);
		view.Activate();
		EXPECT_TRUE(input.HasInputFrame(view.GetInputFrame()));
		view.Deactivate();
		EXPECT_TRUE(drawGUI);
		EXPECT_FALSE(input.HasInputFrame(view.GetInputFrame()));
	}

	TEST_F(WorldViewTest, ProjectionsAndTheOwnShipInTheCockpit)
	{
		auto view = MakeView();
		BareBody *ahead = AddBody(PhysicsObjectType::SHIP, vector3d(0.0, 0.0, -200.0), 10.0);
		view->Update();
		view->Draw3D();

		EXPECT_EQ(view->GetBodyProjectedScreenPosition(ship), vector3d(0.0)); // cockpit
		EXPECT_EQ(view->GetTargetIndicatorScreenPosition(ship), vector3d(0.0));
		const vector3d p = view->GetBodyProjectedScreenPosition(ahead);
		EXPECT_NEAR(p.x, 400.0, 1e-3);
		EXPECT_NEAR(p.y, 300.0, 1e-3);
		EXPECT_EQ(p.z, -1.0);

		// From outside the player's ship is a body like any other.
		controller->exterior = true;
		view->GetCameraContext()->SetCameraPosition(vector3d(0.0, 0.0, 100.0));
		const vector3d own = view->GetBodyProjectedScreenPosition(ship);
		EXPECT_NEAR(own.x, 400.0, 1e-3);
		EXPECT_NEAR(own.y, 300.0, 1e-3);
		EXPECT_EQ(own.z, -1.0);
		// A point behind the camera gets depth +1; a direction keeps its camera-space depth.
		EXPECT_EQ(view->ProjectRelPosition(vector3d(0.0, 0.0, 300.0)).z, 1.0);
		const vector3d dir = view->ProjectRelDirection(vector3d(0.0, 50.0, -200.0));
		EXPECT_NEAR(dir.z, -200.0, 1e-3);
		EXPECT_LT(dir.y, 300.0); // above the centre
	}

	TEST_F(WorldViewTest, HeadingPitchRollOfTheShip)
	{
		// The ship stands on the +x side of its frame's centre, so "up" is +x and north +y.
		ship->SetPosition(vector3d(1000.0, 0.0, 0.0));
		auto orient = [](const vector3d &x, const vector3d &y, const vector3d &z) {
			return matrix3x3d::FromVectors(x, y, z);
		};
		struct Case {
			const char *what;
			matrix3x3d o;
			double heading, pitch, roll;
		};
		const Case cases[] = {
			{ "north, level", orient(vector3d(0, 0, -1), vector3d(1, 0, 0), vector3d(0, -1, 0)), 0.0, 0.0, 0.0 },
			{ "east, level", orient(vector3d(0, -1, 0), vector3d(1, 0, 0), vector3d(0, 0, 1)), kPi / 2, 0.0, 0.0 },
			{ "east, on its side", matrix3x3d::Identity(), kPi / 2, 0.0, kPi / 2 },
			// Nose straight up: pitch π/2, the heading from the fallback horizontal direction and no
			// roll (the wings have no horizon to lean against: NaN becomes 0).
			{ "nose up", orient(vector3d(0, 1, 0), vector3d(0, 0, -1), vector3d(-1, 0, 0)), 0.0, kPi / 2, 0.0 },
		};
		for (const Case &c : cases) {
			ship->SetOrient(c.o);
			const vector3d hpr = WorldView::HeadingPitchRoll(ship, 0);
			EXPECT_NEAR(hpr.x, c.heading, 1e-9) << c.what;
			EXPECT_NEAR(hpr.y, c.pitch, 1e-9) << c.what;
			EXPECT_NEAR(hpr.z, c.roll, 1e-9) << c.what;
		}
		// At the frame's centre "up" falls back to +x: no number is ever NaN.
		ship->SetPosition(vector3d(0.0));
		ship->SetOrient(matrix3x3d::Identity());
		const vector3d centre = WorldView::HeadingPitchRoll(ship, 2);
		EXPECT_FALSE(std::isnan(centre.x) || std::isnan(centre.y) || std::isnan(centre.z));
		EXPECT_EQ(WorldView::HeadingPitchRoll(nullptr, 0), vector3d(0.0));
	}

	TEST_F(WorldViewTest, ActiveWeaponIsTheRearGroupOnlyInTheRearCockpitCamera)
	{
		auto view = MakeView();
		const std::pair<int, int> cases[] = { { 0, 0 }, { 1, 1 }, { 2, 0 }, { -1, 0 } };
		for (const auto &[mode, weapon] : cases) {
			controller->mode = mode;
			EXPECT_EQ(view->GetActiveWeapon(), weapon) << mode;
		}
	}

	TEST_F(WorldViewTest, SavedWorldViewRoundTripsAndItsAbsenceIsCorrupt)
	{
		Json doc = Json::object();
		doc["world_view"] = "old";
		{
			auto view = MakeView();
			EXPECT_EQ(controller->inits, 1);
			controller->camType = 3;
			view->SaveToJson(doc);
		}
		ASSERT_TRUE(doc["world_view"].is_object());
		EXPECT_EQ(doc["world_view"]["cam_type"], 3);

		WorldView loaded(doc, nullptr, nullptr, 60.0f, hooks);
		EXPECT_EQ(controller->camType, 3);
		EXPECT_EQ(controller->inits, 1);

		const Json bad[] = { Json::object(), Json { { "world_view", 5 } }, Json { { "world_view", Json::array() } },
			Json::array(), Json { { "world_view", Json::object() } } };
		for (const Json &b : bad) {
			made = 0;
			EXPECT_THROW(WorldView(b, nullptr, nullptr, 60.0f, hooks), SavedGameCorruptException) << b.dump();
		}
		// Only the last document got as far as the controller (whose own loader refused it).
		EXPECT_EQ(made, 1);
	}

} // namespace

namespace {

	// What the head-up display gets: bodies projected through the world view's camera.
	TEST_F(WorldViewTest, ProjectedBodiesAndTheirGroups)
	{
		auto view = MakeView(); // 800 × 600, 60°, looking down −z from the ship
		// 10 pixels apart at 1000 m: x = 10 px × 1000 / (400 × 1.732 × 600 / 800)
		const double tenPx = 10.0 * 1000.0 / (300.0 / std::tan(kPi / 6.0));
		BareBody *bravo = AddBody(PhysicsObjectType::SHIP, vector3d(0.0, 0.0, -1000.0), 10.0);
		bravo->SetLabel("Bravo");
		BareBody *alpha = AddBody(PhysicsObjectType::SHIP, vector3d(tenPx, 0.0, -1000.0), 10.0);
		alpha->SetLabel("Alpha");
		BareBody *behind = AddBody(PhysicsObjectType::SHIP, vector3d(0.0, 0.0, 1000.0), 10.0);
		behind->SetLabel("Behind");
		BareBody *shot = AddBody(PhysicsObjectType::PROJECTILE, vector3d(0.0, 50.0, -1000.0), 1.0);
		shot->SetLabel("Shot");
		BareBody *far = AddBody(PhysicsObjectType::CARGOBODY, vector3d(0.0, -2.0 * tenPx * 100.0, -100000.0), 10.0);
		far->SetLabel("Far cargo");
		view->Update();
		view->Draw3D();

		KxGui::ProjectedBody centre;
		KxGui::ProjectBody(centre, *view, bravo, 800, 600);
		EXPECT_TRUE(centre.onscreen);
		EXPECT_NEAR(centre.screenCoordinates.x, 400.0, 1e-3);
		EXPECT_NEAR(centre.direction.z, -1.0, 1e-6);
		KxGui::ProjectedBody back;
		KxGui::ProjectBody(back, *view, behind, 800, 600);
		EXPECT_FALSE(back.onscreen);
		EXPECT_EQ(back.screenCoordinates, vector2d(0.0, 0.0));
		KxGui::ProjectedBody own;
		KxGui::ProjectBody(own, *view, ship, 800, 600); // (0, 0, 0) from the cockpit: off screen
		EXPECT_FALSE(own.onscreen);

		std::vector<const Body *> shown;
		for (const KxGui::ProjectedBody &pb : KxGui::GetProjectedBodies(*view, *space, ship, 800, 600))
			shown.push_back(pb.body);
		const std::vector<const Body *> expected { bravo, alpha, far };
		EXPECT_EQ(shown, expected); // not the player, not behind, no projectile

		// Within 20 px the two ships share a group led by the label that sorts first; the far
		// cargo lies beyond the range.
		auto groups = KxGui::GetProjectedBodiesGrouped(*view, *space, ship, nullptr, nullptr, nullptr, 20.0, 5000.0, 800, 600);
		ASSERT_EQ(groups.size(), 1u);
		EXPECT_EQ(groups[0].mainBody, alpha);
		const std::vector<const Body *> both { alpha, bravo };
		EXPECT_EQ(groups[0].bodies, both);
		EXPECT_FALSE(groups[0].hasNavTarget);
		// ... unless the other is the navigation target; the follow target is flagged.
		groups = KxGui::GetProjectedBodiesGrouped(*view, *space, ship, bravo, nullptr, alpha, 20.0, 5000.0, 800, 600);
		ASSERT_EQ(groups.size(), 1u);
		EXPECT_EQ(groups[0].mainBody, bravo);
		EXPECT_TRUE(groups[0].hasNavTarget);
		EXPECT_TRUE(groups[0].hasFollowTarget);
		// The combat target starts a group of its own; with a range that reaches it, the cargo too.
		groups = KxGui::GetProjectedBodiesGrouped(*view, *space, ship, nullptr, alpha, nullptr, 5.0, 1e6, 800, 600);
		ASSERT_EQ(groups.size(), 3u);
		EXPECT_EQ(groups[1].mainBody, alpha);
		EXPECT_EQ(groups[2].mainBody, far);
	}

	TEST_F(WorldViewTest, TargetsNearbyInTheShipsOwnAxes)
	{
		// The ship turned 90° about y: its −z axis (ahead) points along −x of the frame.
		ship->SetOrient(matrix3x3d::RotateY(kPi / 2.0));
		BareBody *ahead = AddBody(PhysicsObjectType::SHIP, vector3d(-100.0, 0.0, 0.0), 10.0);
		ahead->SetLabel("Ahead");
		BareBody *above = AddBody(PhysicsObjectType::CARGOBODY, vector3d(0.0, 100.0, 0.0), 1.0);
		above->SetLabel("Above");
		AddBody(PhysicsObjectType::PROJECTILE, vector3d(0.0, 0.0, -10.0), 1.0);
		space->GetNearBodyIndex().Prepare();
		const std::vector<KxGui::NearbyTarget> near = KxGui::GetTargetsNearby(*space, ship, 500.9);
		ASSERT_EQ(near.size(), 2u);
		for (const KxGui::NearbyTarget &t : near) {
			EXPECT_NEAR(t.distance, 100.0f, 1e-3f) << t.label;
			if (t.body == ahead) {
				EXPECT_NEAR(t.relPosition.z, -100.0, 1e-9);
				EXPECT_NEAR(t.aep.x, 0.0, 1e-9);
				EXPECT_NEAR(t.aep.y, 0.0, 1e-9);
			} else {
				EXPECT_EQ(t.body, above);
				EXPECT_EQ(t.label, "Above");
				EXPECT_NEAR(t.aep.x, 0.0, 1e-9);
				EXPECT_NEAR(t.aep.y, -0.25, 1e-9);
			}
		}
	}

} // namespace
