// Docking at a ground station: a ship granted a bay lands on its pad, levels, slides to the pad's
// centre and is held docked; it launches back out and the bay is free again. Events are queued at
// each end.

#include "ShipTestSupport.h"

#include "galaxy/SystemBody.h"
#include "station/SpaceStation.h"
#include "support/TempDir.h"

using namespace ShipTest;

namespace {

	// A barge: a box ship of 12 x 4 x 20 m, big enough for the ground port's pads (5 to 60 m).
	class DockingTests : public ShipFixture {
	protected:
		void SetUp() override
		{
			ShipFixture::SetUp();
			scratch.Write("ships/barge.json", R"({"name": "Barge", "model": "barge", "shield_model": "", "hull_mass": 50,
				"fuel_tank_mass": 10, "forward_thrust": 1000000, "up_thrust": 1000000, "angular_thrust": 100000})");
			scratch.Write("models/barge/barge.model", "material hull\ndiffuse 0.5 0.5 0.5\nlod 100\nmesh barge.obj\ncollision barge.obj\n");
			scratch.Write("models/barge/barge.obj",
				"o barge\nv -6 -2 -10\nv -6 -2 10\nv -6 2 -10\nv -6 2 10\nv 6 -2 -10\nv 6 -2 10\nv 6 2 -10\nv 6 2 10\n"
				"f 1 2 4 3\nf 5 7 8 6\nf 1 5 6 2\nf 3 4 8 7\nf 1 3 7 5\nf 2 6 8 4\n");
			FileSystem::gameDataFiles.PrependSource(&source);
			ASSERT_TRUE(ShipType::Load());
			SpaceStation::Init();
		}
		void TearDown() override
		{
			space.reset();
			SpaceStation::Uninit();
			ShipFixture::TearDown();
			FileSystem::gameDataFiles.RemoveSource(&source);
		}

		TestSupport::TempDir scratch;
		FileSystem::FileSourceFS source { scratch.Path() };
	};

} // namespace

TEST_F(DockingTests, AShipGrantedABayDocksThroughTheStagesAndLaunchesBackToNone)
{
	MakeSpace();
	RefCountedPtr<SystemBody> sb(new SystemBody(SystemPath(3, 4, 5, 0, 1), nullptr));
	sb->name = "Port";
	sb->type = SystemBody::TYPE_STARPORT_SURFACE;
	sb->seed = 3;
	auto *station = new SpaceStation(sb.Get());
	station->SetFrame(space->GetRootFrame());
	space->AddBody(station);
	ASSERT_TRUE(station->IsGroundStation());

	Ship *ship = AddShip("barge", vector3d(0.0, 300.0, 0.0));
	ASSERT_TRUE(station->GetDockingClearance(ship));
	EXPECT_EQ(CountEvents("onDockingClearanceGranted"), 1);
	const int bay = station->GetMyDockingPort(ship);
	ASSERT_GE(bay, 0);
	EXPECT_EQ(station->GetShipDocking()[bay].stage, DockStage::CLEARANCE_GRANTED);
	// A second request: already granted, and it still holds.
	EXPECT_TRUE(station->GetDockingClearance(ship));
	EXPECT_EQ(CountEvents("onDockingClearanceDenied"), 1);
	EXPECT_EQ(EventArgs("onDockingClearanceDenied"), std::vector<Body::EventArg> { std::string("ClearanceAlreadyGranted") });

	// Gear down, then set down on the pad a little off its centre, upright and slow.
	ASSERT_TRUE(ship->SetWheelState(true));
	for (int i = 0; i < 60 * 4; i++)
		Step();
	ASSERT_EQ(ship->GetWheelState(), 1.0f);
	const matrix4x4d pad = station->GetBayTransform(bay);
	ship->SetOrient(pad.GetOrient());
	ship->SetPosition(pad.GetTranslate() + pad.GetOrient() * vector3d(1.5, 0.5, 0.0));
	ship->SetVelocity(vector3d(0.0, -2.0, 0.0));
	// Too fast first: an ordinary collision, no docking.
	ship->SetVelocity(vector3d(0.0, -31.0, 0.0));
	EXPECT_TRUE(station->OnCollision(ship, 1, 31.0));
	EXPECT_EQ(ship->GetFlightState(), ShipFlightState::FLYING);
	EXPECT_LT(ship->GetPercentHull(), 100.0f);
	ship->SetVelocity(vector3d(0.0, -2.0, 0.0));
	EXPECT_FALSE(station->OnCollision(ship, 1, 2.0));
	EXPECT_EQ(ship->GetFlightState(), ShipFlightState::DOCKING);
	EXPECT_EQ(station->GetShipDocking()[bay].stage, DockStage::LEVELING);

	std::vector<DockStage> seen;
	for (int i = 0; i < 600 && ship->GetFlightState() != ShipFlightState::DOCKED; i++) {
		Step();
		const DockStage s = station->GetShipDocking()[bay].stage;
		if (seen.empty() || seen.back() != s)
			seen.push_back(s);
	}
	EXPECT_EQ(seen, (std::vector<DockStage> { DockStage::LEVELING, DockStage::REPOSITION, DockStage::DOCKED }));
	ASSERT_EQ(ship->GetFlightState(), ShipFlightState::DOCKED);
	EXPECT_EQ(ship->GetDockedWith(), station);
	EXPECT_EQ(ship->GetDockingPort(), bay);
	EXPECT_EQ(CountEvents("onShipDocked"), 1);
	EXPECT_EQ(EventArgs("onShipDocked"), std::vector<Body::EventArg> { double(bay) });
	// Held on the pad, within the bay's allowed offset of its centre.
	const double off = (ship->GetPosition() - pad.GetTranslate()).Length();
	EXPECT_LE(off * off, station->GetShipDocking()[bay].maxOffset + 1e-6);
	EXPECT_NEAR(ship->GetOrient().VectorY().Dot(pad.GetOrient().VectorY()), 1.0, 1e-9);

	// Launch: the ground port's ships leave at once, flying, and the bay is free again.
	ASSERT_TRUE(ship->Undock());
	EXPECT_EQ(ship->GetFlightState(), ShipFlightState::FLYING);
	EXPECT_EQ(station->GetShipDocking()[bay].stage, DockStage::NONE);
	EXPECT_EQ(station->GetShipDocking()[bay].ship, nullptr);
	EXPECT_EQ(CountEvents("onShipUndocked"), 1);
	EXPECT_EQ(EventArgs("onShipUndocked"), std::vector<Body::EventArg> { double(bay) });
	EXPECT_EQ(ship->GetDockedWith(), nullptr);
	EXPECT_DOUBLE_EQ(ship->GetPropulsion()->GetLinThrusterState().y,
		ship->GetPropulsion()->ClampLinThrusterState(1, 1.0));
	Step();
	EXPECT_EQ(station->GetShipDocking()[bay].ship, nullptr);
}

TEST_F(DockingTests, ARefusalNamesItsReason)
{
	MakeSpace();
	RefCountedPtr<SystemBody> sb(new SystemBody(SystemPath(3, 4, 5, 0, 1), nullptr));
	sb->name = "Port";
	sb->type = SystemBody::TYPE_STARPORT_SURFACE;
	sb->seed = 3;
	auto *station = new SpaceStation(sb.Get());
	station->SetFrame(space->GetRootFrame());
	space->AddBody(station);
	const size_t bays = station->GetShipDocking().size();
	ASSERT_GT(bays, 0u);
	// Every bay taken: the next ship hears there are none left.
	for (size_t i = 0; i < bays; i++)
		ASSERT_TRUE(station->GetDockingClearance(AddShip("barge", vector3d(0.0, 300.0 + 50.0 * double(i), 0.0)))) << i;
	EXPECT_FALSE(station->GetDockingClearance(AddShip("barge", vector3d(100.0, 300.0, 0.0))));
	EXPECT_EQ(CountEvents("onDockingClearanceGranted"), int(bays));
	EXPECT_EQ(EventArgs("onDockingClearanceDenied"), std::vector<Body::EventArg> { std::string("NoBaysAvailable") });
}
