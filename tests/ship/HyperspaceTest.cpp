// The hyperjump and hyperspace clouds: a departure cloud leaves with the ship, an arrival cloud
// releases its ship one step after its due date, the countdown's rules on the gear, clouds in the
// saved game, and the cargo release and ECM timings.

#include "ShipTestSupport.h"

#include "core/SavedGameCorruptException.h"
#include "lang/Lang.h"
#include "world/Beam.h"

#include <nlohmann/json.hpp>

using namespace ShipTest;

namespace {

	class HyperspaceTests : public ShipFixture {
	protected:
		HyperspaceCloud *FindCloud() const
		{
			for (Body *b : space->GetBodies()) {
				if (b->IsType(PhysicsObjectType::HYPERSPACECLOUD))
					return static_cast<HyperspaceCloud *>(b);
			}
			return nullptr;
		}
		bool InSpace(const Body *body) const
		{
			for (Body *b : space->GetBodies()) {
				if (b == body)
					return true;
			}
			return false;
		}
	};

	const SystemPath kElsewhere(1, 2, 3, 0);

} // namespace

TEST_F(HyperspaceTests, AJumpLeavesADepartureCloudCarryingTheShip)
{
	Ship *ship = AddShip("kestrel", vector3d(100.0, 0.0, 0.0));
	ship->SetVelocity(vector3d(0.0, 50.0, 0.0));
	EXPECT_EQ(ship->InitiateHyperjumpTo(SystemPath(1, 2, 3), 2, 600.0, "", "", "", LuaRef()), ShipJumpStatus::SAFETY_LOCKOUT);
	EXPECT_EQ(ship->InitiateHyperjumpTo(kElsewhere, 0, 600.0, "", "", "", LuaRef()), ShipJumpStatus::SAFETY_LOCKOUT);
	ASSERT_EQ(ship->InitiateHyperjumpTo(kElsewhere, 2, 600.0, "", "", "", LuaRef()), ShipJumpStatus::OK);
	int steps = 0;
	while (InSpace(ship) && steps < 200) {
		Step();
		steps++;
	}
	// Two seconds of countdown, then JUMPING, and the jump itself one step later.
	EXPECT_EQ(steps, 122);
	EXPECT_EQ(ship->GetFlightState(), ShipFlightState::HYPERSPACE);
	EXPECT_EQ(CountEvents("onShipLeaveSystem"), 1);
	HyperspaceCloud *cloud = FindCloud();
	ASSERT_NE(cloud, nullptr);
	EXPECT_FALSE(cloud->IsArrival());
	EXPECT_EQ(cloud->GetShip(), ship);
	EXPECT_EQ(ship->GetHyperspaceCloud(), cloud);
	// Entering hyperspace stops the ship's motion before the cloud takes its velocity: the cloud
	// stays where the ship left, at its position.
	EXPECT_EQ(cloud->GetVelocity(), vector3d(0.0));
	EXPECT_EQ(cloud->GetFrame(), space->GetRootFrame());
	EXPECT_GT(cloud->GetPosition().y, 90.0); // it flew for two seconds first
	EXPECT_DOUBLE_EQ(cloud->GetDueDate(), cloud->GetBirthDate() + 600.0);
	// A departure cloud never lets its ship go by itself.
	context.time += 1000.0;
	Step();
	EXPECT_EQ(cloud->GetShip(), ship);
	EXPECT_FALSE(InSpace(ship));
}

TEST_F(HyperspaceTests, GearNotFullyUpKeepsANonPlayerShipFromJumping)
{
	Ship *ship = AddShip("kestrel");
	ASSERT_TRUE(ship->SetWheelState(true));
	Step();
	ASSERT_EQ(ship->InitiateHyperjumpTo(kElsewhere, 1, 10.0, "", "", "", LuaRef()), ShipJumpStatus::OK);
	for (int i = 0; i < 120; i++)
		Step();
	// The countdown ran out with the gear moving: no jump and no abort.
	EXPECT_EQ(ship->GetFlightState(), ShipFlightState::FLYING);
	EXPECT_LE(ship->GetHyperspaceCountdown(), 0.0f);
	EXPECT_EQ(FindCloud(), nullptr);
	// Leaving FLYING while a countdown runs aborts it.
	ship->SetFlightState(ShipFlightState::FLYING);
	Ship *other = AddShip("skiff");
	ASSERT_EQ(other->InitiateHyperjumpTo(kElsewhere, 5, 10.0, "", "", "", LuaRef()), ShipJumpStatus::OK);
	other->SetFlightState(ShipFlightState::DOCKED);
	EXPECT_EQ(other->GetHyperspaceCountdown(), 0.0f);
	EXPECT_EQ(other->InitiateHyperjumpTo(kElsewhere, 5, 10.0, "", "", "", LuaRef()), ShipJumpStatus::SAFETY_LOCKOUT);
}

TEST_F(HyperspaceTests, AnArrivalCloudReleasesItsShipOneStepAfterItsDueDate)
{
	MakeSpace();
	auto *ship = new Ship("skiff");
	ship->SetFlightState(ShipFlightState::HYPERSPACE);
	ship->SetVelocity(vector3d(0.0, 0.0, -30.0));
	context.time = 100.0;
	auto *cloud = new HyperspaceCloud(ship, 100.0, true);
	cloud->SetFrame(space->GetRootFrame());
	cloud->SetPosition(vector3d(5.0, 6.0, 7.0));
	space->AddBody(cloud);
	EXPECT_EQ(cloud->GetLabel(), Lang::HYPERSPACE_ARRIVAL_CLOUD);

	// Due now: not yet.
	space->TimeStep(1.0f / 60.0f);
	EXPECT_EQ(cloud->GetShip(), ship);
	EXPECT_FALSE(InSpace(ship));
	context.time += 1.0f / 60.0f;
	space->TimeStep(1.0f / 60.0f);
	EXPECT_EQ(cloud->GetShip(), nullptr);
	EXPECT_TRUE(InSpace(ship));
	EXPECT_EQ(ship->GetFlightState(), ShipFlightState::FLYING);
	EXPECT_EQ(ship->GetOrient(), matrix3x3d::Identity());
	EXPECT_EQ(ship->GetVelocity(), cloud->GetVelocity());
	EXPECT_EQ(ship->GetFrame(), cloud->GetFrame());
	EXPECT_EQ(CountEvents("onShipEnterSystem"), 1);
	EXPECT_EQ(cloud->GetLabel(), Lang::HYPERSPACE_ARRIVAL_CLOUD_REMNANT);

	// A cloud made without a ship: the remnant, standing still; gone after two days.
	auto *empty = new HyperspaceCloud(nullptr, 0.0, true);
	empty->SetFrame(space->GetRootFrame());
	space->AddBody(empty);
	EXPECT_EQ(empty->GetLabel(), Lang::HYPERSPACE_ARRIVAL_CLOUD_REMNANT);
	EXPECT_EQ(empty->GetVelocity(), vector3d(0.0));
	EXPECT_EQ(empty->GetClipRadius(), 1200.0);
	context.time += HyperspaceCloud::kLifetime;
	Step();
	EXPECT_FALSE(InSpace(empty));
	// The flicker keeps the disc between 800 and 1200 m.
	EXPECT_FLOAT_EQ(HyperspaceCloud::FlickerScale(-1.0) * HyperspaceCloud::kRadius, 800.0f);
	EXPECT_FLOAT_EQ(HyperspaceCloud::FlickerScale(1.0) * HyperspaceCloud::kRadius, 1200.0f);
}

TEST_F(HyperspaceTests, ACloudsShipMustBeAShipRecord)
{
	MakeSpace();
	auto *ship = new Ship("skiff");
	ship->SetFlightState(ShipFlightState::HYPERSPACE);
	auto *cloud = new HyperspaceCloud(ship, 50.0, true);
	cloud->SetFrame(space->GetRootFrame());
	space->AddBody(cloud);
	const std::string first = Reload();
	EXPECT_EQ(SaveText(), first);
	ASSERT_EQ(space->GetNumBodies(), 1u);
	auto *loaded = static_cast<HyperspaceCloud *>(space->GetBodies()[0]);
	ASSERT_TRUE(loaded->IsType(PhysicsObjectType::HYPERSPACECLOUD));
	ASSERT_NE(loaded->GetShip(), nullptr);
	EXPECT_EQ(loaded->GetShip()->GetShipType()->id, "skiff");

	Json saved = Json::parse(first);
	Json &record = saved["space"]["bodies"][0];
	// A cloud in a cloud (which would nest without end) and a body of another type are refused.
	Json nested = saved;
	nested["space"]["bodies"][0]["hyperspace_cloud"]["ship"] = record;
	Json cargo = saved;
	cargo["space"]["bodies"][0]["hyperspace_cloud"]["ship"]["body_type"] = int(PhysicsObjectType::CARGOBODY);
	for (const Json *bad : { &nested, &cargo })
		EXPECT_THROW(Load(*bad), SavedGameCorruptException);
}

TEST_F(HyperspaceTests, CargoLeavesATenthOfASecondApartAndECMRecharges)
{
	Ship *ship = AddShip("kestrel");
	ASSERT_TRUE(ship->SpawnCargo(new CargoBody(LuaRef())));
	ASSERT_TRUE(ship->SpawnCargo(new CargoBody(LuaRef())));
	auto cargoCount = [&] {
		int n = 0;
		for (Body *b : space->GetBodies())
			n += b->IsType(PhysicsObjectType::CARGOBODY);
		return n;
	};
	std::vector<int> releasedAt;
	for (int i = 0; i < 30; i++) {
		const int before = cargoCount();
		Step();
		if (cargoCount() > before)
			releasedAt.push_back(i);
	}
	ASSERT_EQ(releasedAt.size(), 2u);
	EXPECT_GE(releasedAt[1] - releasedAt[0], 12); // 0.2 s at 60 steps a second
	EXPECT_LE(releasedAt[1] - releasedAt[0], 13);
	// Not flying: refused and deleted.
	ship->SetFlightState(ShipFlightState::DOCKED);
	EXPECT_FALSE(ship->SpawnCargo(new CargoBody(LuaRef())));
	ship->SetFlightState(ShipFlightState::FLYING);

	EXPECT_EQ(ship->UseECM(), 0); // no ECM fitted
	ship->Properties().SetProperty(InternedString(Ship::kECMPowerProperty), int64_t(2));
	ship->Properties().SetProperty(InternedString(Ship::kECMRechargeProperty), 5.0);
	EXPECT_EQ(ship->UseECM(), 1);
	EXPECT_EQ(ship->UseECM(), 2);
	for (int i = 0; i < 5 * 60 + 1; i++)
		Step();
	EXPECT_EQ(ship->UseECM(), 1);
}

TEST_F(HyperspaceTests, AWorldWithArmedShipsShotsAndACloudSavesLoadsAndSavesAlike)
{
	Ship *hunter = AddShip("kestrel");
	Ship *prey = AddShip("skiff", vector3d(40.0, 0.0, -3000.0));
	for (Ship *s : { hunter, prey }) {
		GunManager *guns = s->GetGunManager();
		const float limits[2] = { 20.0f, 20.0f };
		ASSERT_TRUE(guns->AddWeaponMount("m", "", limits));
		GunManager::WeaponData data;
		data.rpm = 300.0f;
		data.projectile.lifespan = 5.0f;
		data.projectile.speed = 500.0f;
		data.projectile.length = 10.0f;
		data.projectile.width = 1.0f;
		data.projectile.damage = 10.0f;
		data.projectile.color = Color(255, 40, 40, 255);
		ASSERT_TRUE(guns->MountWeapon("m", data));
	}
	hunter->GetGunManager()->SetGroupTarget(0, prey);
	prey->SetRelation(hunter, 0);
	// A ship without an AI command has its guns silenced by the AI step; holding position keeps
	// it still and leaves the trigger to the test.
	hunter->AIHoldPosition();
	hunter->SetGunState(0, true);
	ProjectileData beam;
	beam.damage = 50.0f;
	beam.length = 100.0f;
	beam.beam = true;
	Beam::SpawnBeam(prey, beam, vector3d(40.0, 300.0, -3000.0), vector3d(0.0), vector3d(0.0, 1.0, 0.0));
	auto *rider = new Ship("skiff");
	rider->SetFlightState(ShipFlightState::HYPERSPACE);
	auto *cloud = new HyperspaceCloud(rider, 1000.0, true);
	cloud->SetFrame(space->GetRootFrame());
	space->AddBody(cloud);
	Step();
	Step();
	int shots = 0, beams = 0;
	for (Body *b : space->GetBodies()) {
		if (b->IsType(PhysicsObjectType::PROJECTILE)) {
			shots += dynamic_cast<Projectile *>(b) != nullptr;
			beams += dynamic_cast<Beam *>(b) != nullptr;
		}
	}
	ASSERT_GE(shots, 1);
	ASSERT_EQ(beams, 1);

	const std::string first = Reload();
	EXPECT_EQ(SaveText(), first);
	// What came back: the same bodies, the guns' target and the shots' firers.
	int loadedShots = 0, loadedBeams = 0;
	Ship *loadedHunter = nullptr;
	for (Body *b : space->GetBodies()) {
		if (auto *p = dynamic_cast<Projectile *>(b)) {
			loadedShots++;
			EXPECT_NE(p->GetParent(), nullptr);
		}
		if (auto *bm = dynamic_cast<Beam *>(b)) {
			loadedBeams++;
			EXPECT_NE(bm->GetParent(), nullptr);
		}
		if (b->IsType(PhysicsObjectType::SHIP) && static_cast<Ship *>(b)->GetShipType()->id == "kestrel")
			loadedHunter = static_cast<Ship *>(b);
	}
	EXPECT_EQ(loadedShots, shots);
	EXPECT_EQ(loadedBeams, 1);
	ASSERT_NE(loadedHunter, nullptr);
	ASSERT_NE(loadedHunter->GetGunManager()->GetGroupTarget(0), nullptr);
	EXPECT_TRUE(loadedHunter->GetGunManager()->IsGroupFiring(0));
	// And one more step runs on the loaded world.
	Step();
}
