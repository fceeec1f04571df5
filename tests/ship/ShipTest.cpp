// Ships: construction, statistics, relations, the type change, aerodynamics, flight states,
// landing, damage and alerts, and the saved form.

#include "ShipTestSupport.h"

#include "collider/CollisionContact.h"
#include "core/SavedGameCorruptException.h"
#include "galaxy/SystemBody.h"
#include "scenegraph/Model.h"
#include "scenegraph/NavLights.h"
#include "ship/Shields.h"
#include "ship/ShipController.h"
#include "world/Sfx.h"

#include <nlohmann/json.hpp>

#include <cmath>

using namespace ShipTest;

namespace {

	// A planet with a flat sphere of terrain, living in its own frame under the root.
	class FlatPlanet : public Body, public TerrainSurface {
	public:
		explicit FlatPlanet(double radius) :
			m_radius(radius) {}
		PhysicsObjectType GetType() const override { return PhysicsObjectType::PLANET; }
		bool IsType(PhysicsObjectType t) const override
		{
			return t == PhysicsObjectType::PLANET || t == PhysicsObjectType::TERRAINBODY;
		}
		double GetTerrainHeight(const vector3d &) const override { return m_radius; }
		double GetMaxFeatureRadius() const override { return m_radius; }
		void Render(Graphics::Renderer *, const Camera *, const vector3d &, const matrix4x4d &) override {}

	private:
		double m_radius;
	};

	// A gas giant's frame body with a still atmosphere of one density everywhere and no pressure.
	class GasGiant : public FlatPlanet, public PlanetAtmosphere {
	public:
		GasGiant(double radius, double density) :
			FlatPlanet(radius),
			m_density(density),
			m_sbody(new SystemBody(SystemPath(1, 2, 3, 0, 4), nullptr))
		{
			m_sbody->type = SystemBody::TYPE_PLANET_GAS_GIANT;
		}
		SystemBody *GetSystemBody() const override { return m_sbody.Get(); }
		void GetAtmosphericState(double, double *outPressure, double *outDensity) const override
		{
			*outPressure = 0.0;
			*outDensity = m_density;
		}

	private:
		double m_density;
		RefCountedPtr<SystemBody> m_sbody;
	};

	class ShipTests : public ShipFixture {
	protected:
		// A planet of radius r in a frame of its own; the ship is moved into that frame.
		template <typename P = FlatPlanet, typename... Args>
		P *AddPlanet(double r, Args... args)
		{
			const FrameId f = Frame::CreateFrame(space->GetRootFrame(), "planet", Frame::FLAG_DEFAULT, r * 10.0);
			auto *planet = new P(r, args...);
			planet->SetFrame(f);
			Frame::GetFrame(f)->SetBodies(nullptr, planet);
			space->AddBody(planet);
			return planet;
		}
	};

	CollisionContact ContactAt(const vector3d &pos)
	{
		CollisionContact c;
		c.pos = pos;
		return c;
	}

} // namespace

TEST_F(ShipTests, ANewShipFliesFullyFuelledWithAWholeHull)
{
	Ship *ship = AddShip("kestrel");
	const ShipType &t = ShipType::types.at("kestrel");
	EXPECT_EQ(ship->GetFlightState(), ShipFlightState::FLYING);
	EXPECT_EQ(std::get<InternedString>(ship->Properties().Get("flightState").value).ToString(), "FLYING");
	EXPECT_EQ(std::get<InternedString>(ship->Properties().Get("alertStatus").value).ToString(), "NONE");
	EXPECT_EQ(ship->GetPropulsion()->GetFuel(), 1.0);
	EXPECT_EQ(ship->GetPercentHull(), 100.0f);
	EXPECT_EQ(ship->GetShieldMassLeft(), 0.0f);
	EXPECT_EQ(ship->GetPercentShields(), 100.0f); // no generators
	EXPECT_EQ(ship->GetLabel(), "UNLABELED_SHIP");
	EXPECT_EQ(ship->GetSkin().GetLabel(), "UNLABELED_SHIP");
	EXPECT_EQ(ship->GetShipType(), &t);
	// Mass in kilograms: hull and a full tank.
	EXPECT_DOUBLE_EQ(ship->GetMass(), (t.hullMass + t.fuelTankMass) * 1000.0);
	EXPECT_EQ(std::get<double>(ship->Properties().Get("hullPercent").value), 100.0);
	// From the model: the gear animation and the shield model; no landing tag, so height 0.
	EXPECT_NE(ship->GetGearAnimation(), nullptr);
	EXPECT_DOUBLE_EQ(ship->GetLandingHeight(), 0.0);
	EXPECT_NE(ship->GetShieldModel(), nullptr);
	EXPECT_FALSE(ship->GetShields()->GetShields().empty());
	ASSERT_NE(ship->GetGunManager(), nullptr);
	EXPECT_EQ(ship->GetGunManager()->GetNumGroups(), 1u);
	// The controller is a base one bound to the ship.
	ASSERT_NE(ship->GetController(), nullptr);
	EXPECT_EQ(ship->GetController()->GetShip(), ship);
	// A type without a shield model, without gear and with the landing tag.
	Ship *skiff = AddShip("skiff");
	EXPECT_EQ(skiff->GetShieldModel(), nullptr);
	EXPECT_EQ(skiff->GetGearAnimation(), nullptr);
	EXPECT_DOUBLE_EQ(skiff->GetLandingHeight(), -0.75);
}

TEST_F(ShipTests, HullShieldsAndUpgradesByTheirRules)
{
	Ship *ship = AddShip("kestrel");
	const ShipType &t = ShipType::types.at("kestrel");
	const struct {
		float set;
		float percent;
	} hull[] = { { 150.0f, 100.0f }, { -5.0f, 0.0f }, { 40.0f, 40.0f } };
	for (const auto &c : hull) {
		ship->SetPercentHull(c.set);
		EXPECT_FLOAT_EQ(ship->GetPercentHull(), c.percent) << c.set;
	}
	// Thruster upgrades: levels beyond 0..2 (7, -1) take the multiplier of level 3.
	const struct {
		double level;
		double mult;
	} upgrades[] = { { 0, 1.0 }, { 2, t.thrusterUpgrades[2] }, { 7, t.thrusterUpgrades[3] }, { -1, t.thrusterUpgrades[3] } };
	for (const auto &u : upgrades) {
		ship->Properties().SetProperty(InternedString(Ship::kThrusterUpgradeProperty), u.level);
		ship->UpdateStats();
		EXPECT_FLOAT_EQ(ship->GetPropulsion()->GetThrustUncapped(THRUSTER_FORWARD),
			float(double(t.linearThrust[THRUSTER_FORWARD]) * u.mult))
			<< u.level;
	}
	// Two generators: 20 t of shield; loaded mass and capacity from the scripts' properties.
	ship->Properties().SetProperty(InternedString(Ship::kShieldGeneratorsProperty), int64_t(2));
	ship->Properties().SetProperty(InternedString(Ship::kLoadedMassProperty), 5.0);
	ship->Properties().Set(Ship::kTotalCapacityProperty, "thirty"); // no number: 0
	ship->UpdateStats();
	EXPECT_EQ(ship->GetShieldMass(), 20.0f);
	EXPECT_EQ(ship->GetStaticMass(), float(t.hullMass) + 5.0f);
	EXPECT_EQ(ship->GetFreeCapacity(), 0);
	EXPECT_DOUBLE_EQ(ship->GetMass(), (t.hullMass + 5.0 + t.fuelTankMass) * 1000.0);
}

TEST_F(ShipTests, RelationsDefaultToFiftyAndDropARemovedBody)
{
	Ship *ship = AddShip("kestrel");
	auto *other = new WorldTest::BareBody();
	other->SetFrame(space->GetRootFrame());
	space->AddBody(other);
	EXPECT_EQ(ship->GetRelationWith(other), 50);
	EXPECT_EQ(ship->GetRelationCount(), 0u); // asking adds nothing
	ship->SetRelation(other, 0);
	EXPECT_EQ(ship->GetRelationWith(other), 0);
	const Body *gone = other;
	space->KillBody(other);
	Step();
	// A later body may be made at the same address: it must start at 50.
	EXPECT_EQ(ship->GetRelationWith(gone), 50);
	EXPECT_EQ(ship->GetRelationCount(), 0u);
}

TEST_F(ShipTests, ATypeChangeReplacesTheGunsAndResetsHullAndShields)
{
	Ship *ship = AddShip("kestrel", vector3d(10.0, 20.0, 30.0));
	GunManager *guns = ship->GetGunManager();
	const float limits[2] = { 10.0f, 10.0f };
	ASSERT_TRUE(guns->AddWeaponMount("nose", "", limits));
	ASSERT_TRUE(guns->MountWeapon("nose", GunManager::WeaponData()));
	ship->Properties().SetProperty(InternedString(Ship::kShieldGeneratorsProperty), int64_t(1));
	ship->UpdateStats();
	ship->SetShieldMassLeft(5.0f);
	ship->SetPercentHull(30.0f);
	const Color colour = ship->GetSkin().GetColors()[0];
	int signals = 0;
	ship->onShipTypeChangedSignal.connect([&] { signals++; });

	ship->SetShipType("kestrel_courier");
	EXPECT_EQ(ship->GetShipType(), &ShipType::types.at("kestrel_courier"));
	ASSERT_NE(ship->GetGunManager(), nullptr);
	EXPECT_EQ(ship->GetGunManager()->GetNumWeapons(), 0u);
	EXPECT_TRUE(ship->GetGunManager()->GetMounts().empty());
	EXPECT_EQ(BodyComponentDB::GetPool<GunManager>()->GetEntryCount(), 1u);
	EXPECT_EQ(ship->GetPercentHull(), 100.0f);
	EXPECT_EQ(ship->GetShieldMassLeft(), 0.0f);
	EXPECT_EQ(ship->GetFlightState(), ShipFlightState::FLYING);
	EXPECT_EQ(ship->GetPosition(), vector3d(10.0, 20.0, 30.0));
	EXPECT_EQ(ship->GetSkin().GetColors()[0], colour);
	EXPECT_EQ(signals, 1);
	EXPECT_EQ(CountEvents("onShipTypeChanged"), 1);
}

TEST_F(ShipTests, GearSetsDragAndNavigationLights)
{
	Ship *ship = AddShip("kestrel");
	Step();
	EXPECT_DOUBLE_EQ(ship->GetDragCoeff(), 0.1);
	EXPECT_FALSE(ship->GetNavLights()->IsEnabled());
	ASSERT_TRUE(ship->SetWheelState(true));
	EXPECT_FALSE(ship->SetWheelState(true)); // already moving down
	// 0.3 of its travel per second: down after a little over 3.3 s.
	for (int i = 0; i < 201; i++)
		Step();
	EXPECT_EQ(ship->GetWheelState(), 1.0f);
	EXPECT_EQ(ship->GetWheelTransition(), 0);
	Step();
	EXPECT_DOUBLE_EQ(ship->GetDragCoeff(), 0.125);
	EXPECT_TRUE(ship->GetNavLights()->IsEnabled());
	EXPECT_FALSE(ship->SetWheelState(true));
}

TEST_F(ShipTests, AerodynamicTorqueOnlyAbove100MetresASecondAndNotWhilePaused)
{
	Ship *ship = AddShip("kestrel");
	ship->SetVelocity(vector3d(99.0, 0.0, 0.0));
	EXPECT_EQ(ship->CalcAtmosphericTorque(), vector3d(0.0));
	ship->SetVelocity(vector3d(300.0, 0.0, 0.0));
	context.timeAccel = GameContext::TimeAccel::Paused;
	EXPECT_EQ(ship->CalcAtmosphericTorque(), vector3d(0.0));
	// Out of any air the force is zero too.
	EXPECT_EQ(ship->CalcAtmosphericForce(), vector3d(0.0));
}

TEST_F(ShipTests, LaunchLockByMassOnEnteringFlight)
{
	Ship *ship = AddShip("kestrel");
	const struct {
		double mass;
		float lock;
	} cases[] = { { 10000.0, 2.0f }, { 300000.0, 15.0f }, { 1000000.0, 20.0f } };
	for (const auto &c : cases) {
		ship->SetFlightState(ShipFlightState::DOCKED);
		EXPECT_EQ(ship->GetLaunchLockTimeout(), 0.0f);
		ship->SetMass(c.mass);
		ship->SetFlightState(ShipFlightState::FLYING);
		EXPECT_FLOAT_EQ(ship->GetLaunchLockTimeout(), c.lock) << c.mass;
	}
	// The state's switches on the body.
	ship->SetFlightState(ShipFlightState::LANDED);
	EXPECT_TRUE(ship->IsStatic());
	EXPECT_TRUE(ship->IsColliding());
	EXPECT_FALSE(ship->IsMoving());
	ship->SetFlightState(ShipFlightState::DOCKED);
	EXPECT_FALSE(ship->IsStatic());
	EXPECT_FALSE(ship->IsColliding());
}

TEST_F(ShipTests, LandingUprightBelow30MetresASecond)
{
	MakeSpace();
	const double radius = 100000.0;
	FlatPlanet *planet = AddPlanet(radius);
	struct Case {
		const char *what;
		double speed;
		bool gearDown;
		double tilt; // radians off upright, about the ship's x axis
		bool lands;
		bool collides; // an ordinary collision with damage
	};
	// Upright means the ship's up axis within acos(0.99) = 8.1 degrees of the local vertical.
	const Case cases[] = {
		{ "upright, gear down, slow", 29.0, true, 0.0, true, false },
		{ "too fast", 31.0, true, 0.0, false, true },
		{ "gear up", 29.0, false, 0.0, false, false },
		{ "tilted 10 degrees", 29.0, true, 10.0 * M_PI / 180.0, false, false },
		{ "tilted 5 degrees", 29.0, true, 5.0 * M_PI / 180.0, true, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		events.clear();
		Ship *ship = AddShip("kestrel");
		ship->SetFrame(planet->GetFrame());
		ship->SetPosition(vector3d(0.0, radius + 10.0, 0.0));
		ship->SetFlightState(ShipFlightState::DOCKED);
		ship->SetFlightState(ShipFlightState::FLYING); // launch lock
		if (c.gearDown) {
			ASSERT_TRUE(ship->SetWheelState(true));
		}
		for (int i = 0; i < 60 * 21; i++)
			ship->StaticUpdate(1.0f / 60.0f);
		ASSERT_EQ(ship->GetLaunchLockTimeout(), 0.0f);
		ASSERT_EQ(ship->GetWheelState(), c.gearDown ? 1.0f : 0.0f);
		ship->SetOrient(matrix3x3d::RotateX(c.tilt));
		ship->SetVelocity(vector3d(0.0, -c.speed, 0.0));
		ship->OnCollision(planet, 0, c.speed);
		ship->StaticUpdate(1.0f / 60.0f);
		if (c.lands) {
			EXPECT_EQ(ship->GetFlightState(), ShipFlightState::LANDED);
			EXPECT_EQ(ship->GetVelocity(), vector3d(0.0));
			// Set upright, the bottom of the collision box resting on the ground.
			EXPECT_NEAR(ship->GetOrient().VectorY().y, 1.0, 1e-12);
			EXPECT_NEAR(ship->GetPosition().y + ship->GetCollMesh()->GetAabb().min.y, radius, 1e-6);
			EXPECT_EQ(CountEvents("onShipLanded"), 1);
			EXPECT_EQ(CountEvents("onShipCollided"), 0);
		} else {
			EXPECT_EQ(ship->GetFlightState(), ShipFlightState::FLYING);
			EXPECT_EQ(CountEvents("onShipLanded"), 0);
			EXPECT_FALSE(ship->IsTestLanded()); // asked once; the next touch asks again
		}
		if (c.collides) {
			EXPECT_LT(ship->GetPercentHull(), 100.0f);
			EXPECT_EQ(CountEvents("onShipCollided"), 1);
		}
	}
}

TEST_F(ShipTests, LandingOnTheEquatorAtLongitudeZeroOrPiHasAnUpright)
{
	MakeSpace();
	FlatPlanet *planet = AddPlanet(5000.0);
	for (float lon : { 0.0f, float(M_PI), 1.0f }) {
		SCOPED_TRACE(lon);
		Ship *ship = AddShip("kestrel");
		ship->SetLandedOn(planet, 0.0f, lon);
		const matrix3x3d &o = ship->GetOrient();
		for (int c = 0; c < 3; c++) {
			const vector3d axis = c == 0 ? o.VectorX() : c == 1 ? o.VectorY()
																: o.VectorZ();
			EXPECT_FALSE(std::isnan(axis.x) || std::isnan(axis.y) || std::isnan(axis.z));
			EXPECT_NEAR(axis.Length(), 1.0, 1e-9);
		}
		EXPECT_NEAR(o.VectorY().Dot(ship->GetPosition().Normalized()), 1.0, 1e-9);
		EXPECT_NEAR(o.VectorX().Dot(o.VectorY()), 0.0, 1e-9);
		EXPECT_EQ(ship->GetFlightState(), ShipFlightState::LANDED);
	}
}

TEST_F(ShipTests, DamagePassesShieldsToTheHullAndDestructionIsAnnouncedOnce)
{
	Ship *ship = AddShip("kestrel");
	Ship *attacker = AddShip("skiff", vector3d(100.0, 0.0, 0.0));
	ship->Properties().SetProperty(InternedString(Ship::kShieldGeneratorsProperty), int64_t(1));
	ship->UpdateStats();
	ship->SetShieldMassLeft(1.5f);
	const float hull = ship->GetHullMassLeft();
	ship->OnDamage(attacker, 2000.0f, ContactAt(vector3d(0.0, 0.0, -3.0)));
	EXPECT_EQ(ship->GetShieldMassLeft(), 0.0f);
	EXPECT_FLOAT_EQ(ship->GetHullMassLeft(), hull - 0.5f);
	EXPECT_EQ(ship->GetShieldCooldown(), 1.0f);
	EXPECT_EQ(ship->GetShields()->GetHits().size(), 1u);
	// Exactly to 0 does not destroy it; the next hit on the hull does, announced once.
	ship->OnDamage(attacker, (hull - 0.5f) * 1000.0f, ContactAt(vector3d(0.0)));
	EXPECT_FLOAT_EQ(ship->GetHullMassLeft(), 0.0f);
	EXPECT_FALSE(ship->IsDead());
	EXPECT_EQ(CountEvents("onShipDestroyed"), 0);
	ship->OnDamage(attacker, 100.0f, ContactAt(vector3d(0.0)));
	ship->OnDamage(attacker, 100.0f, ContactAt(vector3d(0.0)));
	EXPECT_TRUE(ship->IsDead());
	EXPECT_EQ(CountEvents("onShipDestroyed"), 1);

	// Environmental damage destroys without the announcement.
	events.clear();
	Ship *hot = AddShip("skiff", vector3d(0.0, 500.0, 0.0));
	hot->ApplyEnvironmentalDamage(float(hot->GetHullMassLeft()) * 100.0f + 10.0f);
	EXPECT_TRUE(hot->IsDead());
	EXPECT_EQ(CountEvents("onShipDestroyed"), 0);

	// Invulnerable ships take nothing.
	Ship *tough = AddShip("skiff", vector3d(0.0, -500.0, 0.0));
	tough->SetInvulnerable(true);
	tough->OnDamage(attacker, 1e9f, ContactAt(vector3d(0.0)));
	tough->Explode();
	EXPECT_EQ(tough->GetPercentHull(), 100.0f);
	EXPECT_FALSE(tough->IsDead());
}

TEST_F(ShipTests, AlertTransitions)
{
	Ship *ship = AddShip("kestrel");
	ship->Properties().SetProperty(InternedString(Ship::kRadarProperty), int64_t(1));
	ship->UpdateStats();
	Ship *other = AddShip("skiff", vector3d(5000.0, 0.0, 0.0));
	GunManager *guns = other->GetGunManager();
	const float limits[2] = { 45.0f, 45.0f };
	ASSERT_TRUE(guns->AddWeaponMount("m", "", limits));
	GunManager::WeaponData data;
	data.rpm = 60.0f;
	ASSERT_TRUE(guns->MountWeapon("m", data));
	Step(); // the near-body index
	auto alerts = [&] { return CountEvents("onShipAlertChanged"); };

	// From NONE a firing ship sets SHIP_NEARBY then SHIP_FIRING in one update, one event.
	guns->SetGroupFiring(0, true);
	context.time = 10.0;
	ship->UpdateAlertState();
	EXPECT_EQ(ship->GetAlertState(), ShipAlertStatus::SHIP_FIRING);
	EXPECT_EQ(alerts(), 1);
	// The ship stops firing but stays near: SHIP_FIRING for 60 s after the last shot.
	guns->SetGroupFiring(0, false);
	guns->StaticUpdate(1.0f / 60.0f);
	context.time = 50.0;
	ship->UpdateAlertState();
	EXPECT_EQ(ship->GetAlertState(), ShipAlertStatus::SHIP_FIRING);
	context.time = 71.0;
	ship->UpdateAlertState();
	EXPECT_EQ(ship->GetAlertState(), ShipAlertStatus::SHIP_NEARBY);
	EXPECT_EQ(alerts(), 2);
	// Without radar: NONE at the next update, announced once.
	ship->Properties().SetProperty(InternedString(Ship::kRadarProperty), int64_t(0));
	ship->UpdateStats();
	ship->UpdateAlertState();
	ship->UpdateAlertState();
	EXPECT_EQ(ship->GetAlertState(), ShipAlertStatus::NONE);
	EXPECT_EQ(alerts(), 3);
	// Each event names the status the ship went to.
	using Arg = Body::EventArg;
	EXPECT_EQ(EventArgs("onShipAlertChanged"),
		(std::vector<Arg> { Arg(std::string("SHIP_FIRING")), Arg(std::string("SHIP_NEARBY")), Arg(std::string("NONE")) }));
}

TEST_F(ShipTests, AFuelStateChangeNamesTheNewState)
{
	Ship *ship = AddShip("kestrel");
	Propulsion *p = ship->GetPropulsion();
	p->SetLinThrusterState(vector3d(0.0, 0.0, -1.0));
	// Burning on full tanks changes no state and says nothing.
	ship->UpdateFuel(1.0f);
	EXPECT_EQ(CountEvents("onShipFuelChanged"), 0);
	// Just above the warning line, then just above empty: each crossing is announced by name.
	p->SetFuel(0.05 + 1e-9);
	ship->UpdateFuel(1.0f);
	p->SetFuel(1e-9);
	ship->UpdateFuel(1.0f);
	using Arg = Body::EventArg;
	EXPECT_EQ(EventArgs("onShipFuelChanged"), (std::vector<Arg> { Arg(std::string("WARNING")), Arg(std::string("EMPTY")) }));
	for (const Event &e : events) {
		if (e.name == "onShipFuelChanged") {
			EXPECT_EQ(e.body, ship);
		}
	}
}

TEST_F(ShipTests, FuelScoopingQueuesTheWholeUnitsGathered)
{
	MakeSpace();
	const double radius = 100000.0;
	GasGiant *planet = AddPlanet<GasGiant>(radius, 1.0);
	Ship *ship = AddShip("kestrel");
	ship->SetFrame(planet->GetFrame());
	ship->SetPosition(vector3d(0.0, radius + 5000.0, 0.0));
	ship->Properties().SetProperty(InternedString(Ship::kFuelScoopProperty), int64_t(2));
	ship->Properties().SetProperty(InternedString(Ship::kTotalCapacityProperty), int64_t(10));
	ship->UpdateStats();
	// Nose first (-z) at 1000 m/s through air of 1 kg/m³: 2 x 0.2 units a second, so six seconds
	// gather 2.4; the fraction left over carries into the next six (2.8, then 3.2).
	ship->SetVelocity(vector3d(0.0, 0.0, -1000.0));
	for (int i = 0; i < 3; i++)
		ship->StaticUpdate(6.0f);
	using Arg = Body::EventArg;
	EXPECT_EQ(EventArgs("onShipScoopFuel"), (std::vector<Arg> { Arg(2.0), Arg(2.0), Arg(3.0) }));
	for (const Event &e : events) {
		if (e.name == "onShipScoopFuel") {
			EXPECT_EQ(e.other, planet);
		}
	}
	// Flying sideways gathers nothing.
	events.clear();
	ship->SetVelocity(vector3d(1000.0, 0.0, 0.0));
	ship->StaticUpdate(6.0f);
	EXPECT_EQ(CountEvents("onShipScoopFuel"), 0);
}

TEST_F(ShipTests, SavedShipLoadsAndSavesAlike)
{
	Ship *ship = AddShip("kestrel", vector3d(1.0, 2.0, 3.0));
	ship->SetShipName("Wayfarer");
	ship->SetPercentHull(60.0f);
	ship->GetPropulsion()->SetFuel(0.4);
	ship->SetVelocity(vector3d(5.0, 0.0, 0.0));
	ship->SetWheelState(true);
	Step();
	// Under thrust, capped (the state stored is scaled): it comes back unchanged.
	ship->GetPropulsion()->SetLinThrusterState(vector3d(0.5, 0.0, -1.0));
	ship->GetPropulsion()->SetAngThrusterState(vector3d(0.0, 0.25, 0.0));
	const vector3d lin = ship->GetPropulsion()->GetLinThrusterState();
	const std::string first = Reload();
	EXPECT_EQ(SaveText(), first);
	ASSERT_EQ(space->GetNumBodies(), 1u);
	auto *back = static_cast<Ship *>(space->GetBodies()[0]);
	ASSERT_TRUE(back->IsType(PhysicsObjectType::SHIP));
	EXPECT_EQ(back->GetShipName(), "Wayfarer");
	EXPECT_FLOAT_EQ(back->GetPercentHull(), 60.0f);
	EXPECT_EQ(back->GetWheelTransition(), 1);
	EXPECT_EQ(back->GetPropulsion()->GetLinThrusterState(), lin);
	EXPECT_EQ(back->GetPropulsion()->GetAngThrusterState(), vector3d(0.0, 0.25, 0.0));
}

TEST_F(ShipTests, ASavedShipOfNoKnownTypeIsCorruptAndAddsNoType)
{
	AddShip("kestrel");
	Json saved = Json::parse(SaveText());
	const size_t types = ShipType::types.size();
	Json &ship = saved["space"]["bodies"][0]["ship"];
	const struct {
		const char *key;
		Json value;
	} cases[] = {
		{ "ship_type_id", "no_such_ship" },
		{ "ship_type_id", 7 },
		{ "flight_state", 99 },
		{ "hull_mass_left", "lots" },
		{ "wheel_transition", 5 },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.key);
		Json bad = saved;
		bad["space"]["bodies"][0]["ship"][c.key] = c.value;
		space.reset();
		context.space = nullptr;
		Frame::DeleteFrames();
		EXPECT_THROW(Load(bad), SavedGameCorruptException);
		EXPECT_EQ(ShipType::types.size(), types);
		EXPECT_FALSE(ShipType::types.count("no_such_ship"));
	}
	(void)ship;
}

TEST_F(ShipTests, ADockingContactWithAStationIsNoCollision)
{
	Ship *ship = AddShip("kestrel");
	auto *station = new WorldTest::BareBody(PhysicsObjectType::SPACESTATION);
	station->SetFrame(space->GetRootFrame());
	space->AddBody(station);
	// Flag bit 1 or 2: the station's docking surfaces; handled, no damage, no event.
	for (uint32_t flags : { 1u, 2u, 3u }) {
		EXPECT_TRUE(ship->OnCollision(station, flags, 50.0));
		EXPECT_EQ(ship->GetPercentHull(), 100.0f);
	}
	EXPECT_EQ(CountEvents("onShipCollided"), 0);
	// Any other contact with it is an ordinary collision.
	EXPECT_TRUE(ship->OnCollision(station, 0, 50.0));
	EXPECT_LT(ship->GetPercentHull(), 100.0f);
	EXPECT_EQ(CountEvents("onShipCollided"), 1);
}
