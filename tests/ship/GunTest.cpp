// Guns and shots: fire rates at 1x and 10x, heat, barrels, groups and mounts, aiming within the
// gimbal cone, a shot's damage with age, a beam's single hit, and the guns' saved form.

#include "ShipTestSupport.h"

#include "../sound/SoundFixture.h"

#include "core/SavedGameCorruptException.h"
#include "world/Beam.h"

#include <nlohmann/json.hpp>

using namespace ShipTest;

namespace {

	const float kWide[2] = { 30.0f, 30.0f };

	GunManager::WeaponData Gun(float rpm, float lifespan = 0.05f)
	{
		GunManager::WeaponData d;
		d.rpm = rpm;
		d.projectile.lifespan = lifespan;
		d.projectile.speed = 1000.0f;
		d.projectile.damage = 100.0f;
		d.projectile.length = 10.0f;
		d.projectile.width = 1.0f;
		return d;
	}

	class GunTests : public ShipFixture {
	protected:
		// A ship with one weapon on a mount without a tag, its group firing without a target.
		GunManager *ArmedShip(const GunManager::WeaponData &data, Ship **outShip = nullptr)
		{
			Ship *ship = AddShip("skiff");
			GunManager *guns = ship->GetGunManager();
			EXPECT_TRUE(guns->AddWeaponMount("m", "", kWide));
			EXPECT_TRUE(guns->MountWeapon("m", data));
			guns->SetGroupFireWithoutTargeting(0, true);
			if (outShip)
				*outShip = ship;
			return guns;
		}
		int CountShots() const
		{
			int n = 0;
			for (Body *b : space->GetBodies())
				n += b->IsType(PhysicsObjectType::PROJECTILE) && !b->IsDead();
			return n;
		}
	};

} // namespace

TEST_F(GunTests, SixHundredRpmFiresEveryTenthOfASecondAtOneX)
{
	GunManager *guns = ArmedShip(Gun(600.0f));
	guns->SetGroupFiring(0, true);
	std::vector<int> firedAt;
	for (int i = 0; i < 60; i++) {
		guns->StaticUpdate(1.0f / 60.0f);
		if (guns->FiredThisStep(0))
			firedAt.push_back(i);
		context.time += 1.0f / 60.0f;
	}
	EXPECT_EQ(firedAt, (std::vector<int> { 0, 6, 12, 18, 24, 30, 36, 42, 48, 54 }));
	EXPECT_NEAR(guns->GetWeapon(0).nextFireTime, 1.0, 1e-6); // the grid of 0.1 s
	EXPECT_EQ(CountShots(), 10);
}

TEST_F(GunTests, TenXFiresTwiceInTheFirstStepAndKeepsTheGrid)
{
	GunManager *guns = ArmedShip(Gun(600.0f));
	guns->SetGroupFiring(0, true);
	guns->StaticUpdate(1.0f / 6.0f);
	EXPECT_EQ(CountShots(), 2);
	EXPECT_DOUBLE_EQ(guns->GetWeapon(0).nextFireTime, 0.2);
	context.time += 1.0f / 6.0f;
	guns->StaticUpdate(1.0f / 6.0f); // due at 0.2, now 0.1667: nothing yet
	EXPECT_EQ(CountShots(), 2);
	EXPECT_DOUBLE_EQ(guns->GetWeapon(0).nextFireTime, 0.2);
}

TEST_F(GunTests, OverheatStopsTheWeaponWithoutABurstOfMissedShots)
{
	GunManager::WeaponData d = Gun(600.0f);
	d.heatPerShot = 0.6f;
	d.overheat = 1.0f;
	d.cooling = 0.6f;
	GunManager *guns = ArmedShip(d);
	guns->SetGroupFiring(0, true);
	int shots = 0;
	std::vector<int> firedAt;
	for (int i = 0; i < 120; i++) {
		guns->StaticUpdate(1.0f / 60.0f);
		if (guns->FiredThisStep(0))
			firedAt.push_back(i);
		context.time += 1.0f / 60.0f;
	}
	shots = int(firedAt.size());
	// Two shots pass the overheat (1.14); cooling 0.01 a step brings it below 1 fourteen steps
	// after the second, and each later shot comes alone, never as a burst making up for the
	// held-back ones.
	ASSERT_GE(shots, 3);
	EXPECT_EQ(firedAt[0], 0);
	EXPECT_EQ(firedAt[1], 6);
	EXPECT_EQ(firedAt[2], 21);
	EXPECT_EQ(CountShots(), shots);
}

TEST_F(GunTests, StaggeredBarrelsAlternateAndUnstaggeredFireTogether)
{
	GunManager::WeaponData d = Gun(600.0f);
	d.numBarrels = 2;
	d.heatPerShot = 0.01f;
	d.staggerBarrels = true;
	GunManager *guns = ArmedShip(d);
	guns->SetGroupFiring(0, true);
	std::vector<int> barrels;
	for (int i = 0; i < 3; i++) {
		guns->StaticUpdate(1.0f / 60.0f);
		barrels.push_back(guns->GetWeapon(0).lastBarrel);
		context.time += 0.1;
	}
	EXPECT_EQ(barrels, (std::vector<int> { 1, 0, 1 }));
	EXPECT_FLOAT_EQ(guns->GetWeapon(0).temperature, 0.03f);
	EXPECT_EQ(CountShots(), 3);

	d.staggerBarrels = false;
	Ship *ship = nullptr;
	GunManager *pair = ArmedShip(d, &ship);
	pair->SetGroupFiring(0, true);
	pair->StaticUpdate(1.0f / 60.0f);
	EXPECT_FLOAT_EQ(pair->GetWeapon(0).temperature, 0.02f); // both barrels: twice the heat
	EXPECT_EQ(CountShots(), 5);
}

TEST_F(GunTests, AimingWithinTheGimbalCone)
{
	Ship *ship = nullptr;
	GunManager *guns = ArmedShip(Gun(600.0f, 10.0f), &ship);
	guns->SetGroupFireWithoutTargeting(0, false);
	auto *target = new WorldTest::BareBody();
	target->SetFrame(space->GetRootFrame());
	space->AddBody(target);
	guns->SetGroupTarget(0, target);
	guns->SetGroupFiring(0, true);
	// Straight ahead (the nose is -z): within any positive limit; behind: never.
	target->SetPosition(vector3d(0.0, 0.0, -500.0));
	guns->StaticUpdate(1.0f / 60.0f);
	EXPECT_TRUE(guns->GetWeapon(0).withinGimbalLimit);
	EXPECT_TRUE(guns->FiredThisStep(0));
	context.time += 1.0;
	target->SetPosition(vector3d(0.0, 0.0, 500.0));
	guns->StaticUpdate(1.0f / 60.0f);
	EXPECT_FALSE(guns->GetWeapon(0).withinGimbalLimit);
	EXPECT_FALSE(guns->FiredThisStep(0));
	// Out of reach within the life span: aims at where it is now.
	target->SetPosition(vector3d(0.0, 0.0, -1e6));
	guns->StaticUpdate(1.0f / 60.0f);
	EXPECT_EQ(guns->GetWeapon(0).currentLead, vector3d(0.0, 0.0, -1e6));
	// The target's deletion clears the group's target.
	space->KillBody(target);
	space->UpdateBodies();
	EXPECT_EQ(guns->GetGroupTarget(0), nullptr);
}

// A target that leaves through hyperspace is not deleted (its cloud carries it, frameless): the
// group forgets it when the ship hears of its going, and the guns aim at nothing after.
TEST_F(GunTests, ATargetGoneThroughHyperspaceIsForgotten)
{
	GunManager *guns = ArmedShip(Gun(600.0f, 10.0f));
	Ship *target = AddShip("kestrel", vector3d(0.0, 0.0, -500.0));
	guns->SetGroupTarget(0, target);
	guns->StaticUpdate(1.0f / 60.0f);
	ASSERT_EQ(guns->GetGroupTarget(0), target);
	ASSERT_GT(guns->GetWeapon(0).currentLead.Length(), 400.0); // aimed at it
	ASSERT_EQ(target->DoHyperjump(), ShipFlightState::HYPERSPACE);
	Step();
	EXPECT_EQ(guns->GetGroupTarget(0), nullptr);
	guns->StaticUpdate(1.0f / 60.0f);
	EXPECT_EQ(guns->GetWeapon(0).currentLead, vector3d(0.0));
}

TEST_F(GunTests, GroupsAndMountsKeepTheirWeapons)
{
	Ship *ship = AddShip("skiff");
	GunManager *guns = ship->GetGunManager();
	for (const char *id : { "a", "b", "c" }) {
		ASSERT_TRUE(guns->AddWeaponMount(id, "", kWide));
		ASSERT_TRUE(guns->MountWeapon(id, Gun(60.0f)));
	}
	EXPECT_FALSE(guns->AddWeaponMount("a", "", kWide));
	EXPECT_FALSE(guns->MountWeapon("a", Gun(60.0f)));
	EXPECT_FALSE(guns->RemoveWeaponMount("a"));
	guns->UnmountWeapon("b");
	EXPECT_EQ(guns->GetNumWeapons(), 2u);
	EXPECT_EQ(guns->GetGroup(0).weapons.to_ulong(), 0b11u);
	EXPECT_EQ(guns->GetWeaponIndexForHardpoint("c"), 1);
	EXPECT_TRUE(guns->RemoveWeaponMount("b"));
	// Weapon 0 to group 3 makes groups 1 to 3; removing group 0 does nothing.
	EXPECT_TRUE(guns->AssignWeaponToGroup(0, 3));
	EXPECT_EQ(guns->GetNumGroups(), 4u);
	EXPECT_EQ(guns->GetWeapon(0).group, 3);
	guns->RemoveGroup(0);
	EXPECT_EQ(guns->GetNumGroups(), 4u);
	// Moving it out empties group 3, which goes; the weapon lands in the group asked for.
	EXPECT_TRUE(guns->AssignWeaponToGroup(0, 1));
	EXPECT_EQ(guns->GetNumGroups(), 3u);
	EXPECT_EQ(guns->GetWeapon(0).group, 1);
	EXPECT_TRUE(guns->GetGroup(1).weapons[0]);
	// Beyond the limits: refused.
	EXPECT_FALSE(guns->AssignWeaponToGroup(0, 256));
	EXPECT_FALSE(guns->AssignWeaponToGroup(9, 1));
}

TEST_F(GunTests, TheTwoHundredAndFiftySeventhWeaponIsRefused)
{
	Ship *ship = AddShip("skiff");
	GunManager *guns = ship->GetGunManager();
	for (int i = 0; i < 257; i++)
		ASSERT_TRUE(guns->AddWeaponMount("m" + std::to_string(i), "", kWide));
	for (int i = 0; i < 256; i++)
		ASSERT_TRUE(guns->MountWeapon("m" + std::to_string(i), Gun(60.0f))) << i;
	EXPECT_FALSE(guns->MountWeapon("m256", Gun(60.0f)));
	EXPECT_EQ(guns->GetNumWeapons(), 256u);
	EXPECT_TRUE(guns->AssignWeaponToGroup(255, 255));
	EXPECT_EQ(guns->GetNumGroups(), 256u);
}

TEST_F(GunTests, SavedGunsLoadAndBadIndicesAreCorrupt)
{
	Ship *ship = AddShip("skiff");
	GunManager *guns = ship->GetGunManager();
	ASSERT_TRUE(guns->AddWeaponMount("left", "tag_gun_left", kWide));
	ASSERT_TRUE(guns->AddWeaponMount("right", "tag_gun_right", kWide));
	ASSERT_TRUE(guns->MountWeapon("left", Gun(120.0f)));
	ASSERT_TRUE(guns->MountWeapon("right", Gun(240.0f)));
	ASSERT_TRUE(guns->AssignWeaponToGroup(1, 1));
	Json obj = Json::object();
	guns->SaveToJson(obj, space.get());

	GunManager copy;
	copy.Init(ship);
	copy.LoadFromJson(obj, space.get());
	Json again = Json::object();
	copy.SaveToJson(again, space.get());
	EXPECT_EQ(again.dump(), obj.dump());
	ASSERT_EQ(copy.GetNumWeapons(), 2u);
	EXPECT_NE(copy.GetMounts().at("left").tag, nullptr);
	EXPECT_EQ(copy.GetWeapon(1).data.rpm, 240.0f);

	const struct {
		const char *what;
		std::function<void(Json &)> spoil;
	} cases[] = {
		{ "a group names a weapon beyond the list", [](Json &j) { j["groups"][0]["weapons"].push_back(2); } },
		{ "a group names weapon 256", [](Json &j) { j["groups"][0]["weapons"].push_back(256); } },
		{ "a weapon's group beyond 255", [](Json &j) { j["weapons"][0]["group"] = 256; } },
		{ "a weapon in no group", [](Json &j) { j["groups"][0]["weapons"] = Json::array(); } },
		{ "257 groups", [](Json &j) {
			 for (int i = 0; i < 256; i++)
				 j["groups"].push_back(Json { { "weapons", Json::array() }, { "firing", false } });
		 } },
		{ "a temperature that is no number", [](Json &j) { j["weapons"][0]["temperature"] = "hot"; } },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		Json bad = obj;
		c.spoil(bad);
		GunManager g;
		g.Init(ship);
		EXPECT_THROW(g.LoadFromJson(bad, space.get()), SavedGameCorruptException);
	}
}

TEST_F(GunTests, AShotsDamageFallsWithAgeAndItDiesOnAHit)
{
	Ship *target = AddShip("kestrel", vector3d(0.0, 0.0, -200.0));
	Ship *firer = AddShip("skiff");
	ProjectileData d;
	d.lifespan = 4.0f;
	d.damage = 1000.0f;
	d.length = 5.0f;
	d.width = 1.0f;
	Projectile young(firer, d, vector3d(0.0), vector3d(0.0), vector3d(0.0, 0.0, -6000.0));
	EXPECT_FLOAT_EQ(young.GetDamage(), 1000.0f);
	young.TimeStepUpdate(3.0f);
	EXPECT_FLOAT_EQ(young.GetDamage(), 500.0f); // three quarters through its life: half
	young.SetFrame(kNoFrame);

	// Spawned 100 m out of the firer, 6000 m/s: the first step's ray reaches the target.
	const float hull = target->GetHullMassLeft();
	// (Rays exactly along an axis through the origin of that axis are avoided: the collider's
	// ray test misses them.)
	Projectile::SpawnProjectile(firer, d, vector3d(0.3, 0.2, -20.0), vector3d(0.0), vector3d(0.0, 0.0, -12000.0));
	Step();
	EXPECT_FLOAT_EQ(target->GetHullMassLeft(), hull - 1.0f);
	EXPECT_EQ(CountShots(), 0);
	ASSERT_EQ(CountEvents("onShipHit"), 1);
	for (const Event &e : events) {
		if (e.name == "onShipHit") {
			EXPECT_EQ(e.body, target);
			EXPECT_EQ(e.other, firer);
		}
	}
	// A shot whose ray meets its own firer first passes on without damage.
	const float firerHull = firer->GetHullMassLeft();
	Projectile::SpawnProjectile(firer, d, vector3d(0.3, 0.2, 30.0), vector3d(0.0), vector3d(0.0, 0.0, -1200.0));
	Step();
	EXPECT_EQ(firer->GetHullMassLeft(), firerHull);
}

TEST_F(GunTests, ABeamHitsOnceAndLivesSevenSteps)
{
	Ship *target = AddShip("kestrel", vector3d(0.0, 0.0, -100.0));
	Ship *firer = AddShip("skiff");
	ProjectileData d;
	d.damage = 1000.0f;
	d.length = 500.0f;
	d.beam = true;
	// From inside the firer, through it, at the target behind.
	Beam::SpawnBeam(firer, d, vector3d(0.3, 0.2, 5.0), vector3d(0.0), vector3d(0.0, 0.0, -1.0));
	const float hull = target->GetHullMassLeft();
	const float firerHull = firer->GetHullMassLeft();
	int steps = 0;
	while (CountShots() > 0 && steps < 20) {
		Step();
		steps++;
	}
	EXPECT_EQ(steps, 7);
	EXPECT_FLOAT_EQ(target->GetHullMassLeft(), hull - 1.0f);
	EXPECT_EQ(firer->GetHullMassLeft(), firerHull);
	EXPECT_EQ(CountEvents("onShipHit"), 1);
}

namespace {

	// The guns' sounds heard through the mixer, driven by hand on SDL's dummy device: the beam's
	// loop and the pulse shot are constant samples of their own levels, so the output tells which
	// one plays.
	class GunSoundTests : public GunTests {
	public:
		static void SetUpTestSuite() { TestSupport::SoundFixture::SetUpTestSuite(); }

	protected:
		static constexpr int16_t kBeamLevel = 1000;
		static constexpr int16_t kPulseLevel = 10;

		void SetUp() override
		{
			GunTests::SetUp();
			Sound::Init(nullptr, true); // stops every sound
			Sound::SetMasterVolume(1.0f);
			Sound::SetSfxVolume(1.0f);
			std::map<std::string, Sound::Sample> table;
			for (const auto &[name, level] : { std::pair { "Beam_laser", kBeamLevel }, std::pair { "Pulse_Laser", kPulseLevel } }) {
				Sound::Sample sample;
				sample.length = 100000;
				sample.channels = 1;
				sample.data.reset(new int16_t[sample.length + 1]);
				std::fill_n(sample.data.get(), sample.length + 1, level);
				table.emplace(name, std::move(sample));
			}
			Sound::AddSamples(std::move(table));
		}
		void TearDown() override
		{
			Sound::DestroyAllEvents();
			GunTests::TearDown();
		}
		// The left output of the next mixed frame.
		static int16_t Heard() { return TestSupport::SoundFixture::Mix(1)[0]; }
		void ShipStep(Ship *ship)
		{
			// A ship without a command has its guns silenced by its AI step: it holds its place.
			if (!ship->GetAICommand())
				ship->AIHoldPosition();
			ship->StaticUpdate(1.0f / 60.0f);
			context.time += 1.0 / 60.0;
		}
	};

} // namespace

TEST_F(GunSoundTests, ABeamLoopsItsSoundWhileHeldAndStopsWhenLetGo)
{
	GunManager::WeaponData beam = Gun(60.0f);
	beam.projectile.beam = true;
	Ship *ship = nullptr;
	GunManager *guns = ArmedShip(beam, &ship);
	guns->SetGroupFiring(0, true);
	ShipStep(ship);
	ASSERT_TRUE(guns->FiredThisStep(0));
	EXPECT_EQ(Heard(), kBeamLevel);
	EXPECT_EQ(CountEvents("onShipFiring"), 1);
	// Held between shots: the loop goes on.
	ShipStep(ship);
	ASSERT_FALSE(guns->FiredThisStep(0));
	EXPECT_EQ(Heard(), kBeamLevel);
	EXPECT_EQ(Heard(), kBeamLevel);
	// Let go: silent from the next update on.
	guns->SetGroupFiring(0, false);
	ShipStep(ship);
	EXPECT_EQ(Heard(), 0);
	EXPECT_EQ(CountEvents("onShipFiring"), 1);
}

TEST_F(GunSoundTests, AProjectileGunPlaysThePulseOncePerShot)
{
	Ship *ship = nullptr;
	GunManager *guns = ArmedShip(Gun(60.0f), &ship);
	guns->SetGroupFiring(0, true);
	ShipStep(ship);
	ASSERT_TRUE(guns->FiredThisStep(0));
	EXPECT_EQ(Heard(), kPulseLevel);
	// Not looped: it stops with its sample, and no beam sound joins in.
	TestSupport::SoundFixture::Mix(100000);
	ShipStep(ship);
	EXPECT_EQ(Heard(), 0);
}
