// Scripts driving ships: the error texts, the range warnings of hull and fuel, cargo and missile
// launches by flight state, missiles armed and disarmed, hyperjump results in a generated system,
// the life of a ship made by Ship.Create, and the AI's end reaching the event queue.

#include "ship/ShipTestSupport.h"
#include "station/StationTestSupport.h"

#include "core/EnumNameTable.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "lua/LuaManager.h"
#include "lua/LuaModelSkin.h"
#include "lua/LuaVector.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaGalaxyBindings.h"
#include "lua/bindings/LuaModel.h"
#include "lua/bindings/LuaShip.h"
#include "scenegraph/Model.h"
#include "ship/AICommand.h"
#include "ship/Missile.h"
#include "world/CargoBody.h"
#include "world/Projectile.h"
#include "support/FinaliserRun.h"
#include "support/LogCapture.h"
#include "support/LuaTestState.h"
#include "terrain/BaseSphere.h"
#include "terrain/Terrain.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

namespace {

	// An order that ends at its first step, leaving its ship's AI message as it is.
	class EndsAtOnce : public AICommand {
	public:
		explicit EndsAtOnce(Ship *ship) :
			AICommand(ship, ShipAICmdName::CMD_HOLDPOSITION) {}
		bool TimeStepUpdate() override { return true; }
	};

	class LuaShipTest : public ShipTest::ShipFixture {
	protected:
		void SetUp() override
		{
			ShipFixture::SetUp();
			EnumNameTable::Init();
			BaseSphere::Init(&context.renderer);
			Lua::manager = manager.get();
			l = manager->GetLuaState();
			LuaVector::Register(l);
			LuaObject<SceneGraph::ModelSkin>::RegisterClass();
			LuaGalaxyBindings::Register();
			LuaBody::RegisterClasses();
			LuaModel::Register();
			for (const char *name : { "Ship", "SystemPath" }) {
				lua_getfield(l, LUA_REGISTRYINDEX, "CoreImports");
				lua_getfield(l, -1, name);
				lua_setglobal(l, name);
				lua_settop(l, 0);
			}
		}
		void TearDown() override
		{
			// The world goes first (its containers hold references into the state), then the
			// state with the ships its scripts made.
			lua_settop(l, 0);
			space.reset();
			context.space = nullptr;
			manager.reset();
			Lua::manager = nullptr;
			BaseSphere::Uninit();
			ShipFixture::TearDown();
		}

		// A generated system with at least one other system in its sector, as the running world;
		// the other system's path.
		SystemPath BuildSystem()
		{
			for (uint32_t i = 0; i < 20; ++i) {
				const SystemPath sector(5, 5, int32_t(i));
				if (WorldTest::GetGalaxy()->GetSectorCache()->GetCached(sector)->m_systems.size() < 2)
					continue;
				space = std::make_unique<Space>(&context, WorldTest::GetGalaxy(), SystemPath(5, 5, int32_t(i), 0));
				context.space = space.get();
				return SystemPath(5, 5, int32_t(i), 1);
			}
			ADD_FAILURE() << "no sector with two systems";
			return SystemPath();
		}

		void Global(const char *name, Body *b)
		{
			LuaObject<Body>::PushToLua(b);
			lua_setglobal(l, name);
		}

		void Expect(std::initializer_list<LuaCase> cases) { ExpectCases(l, cases); }

		std::unique_ptr<LuaManager> manager = std::make_unique<LuaManager>(nullptr);
		lua_State *l = nullptr;
	};

} // namespace

TEST_F(LuaShipTest, EachMisuseRaisesItsOwnTextAndChangesNothing)
{
	Ship *ship = AddShip();
	Ship *other = AddShip("kestrel", vector3d(0.0, 0.0, -2000.0));
	Ship *jumper = AddShip("kestrel", vector3d(0.0, 0.0, 2000.0));
	jumper->SetFlightState(ShipFlightState::HYPERSPACE);
	Global("ship", ship);
	Global("other", other);
	Global("jumper", jumper);
	const SceneGraph::Model *model = ship->GetModel();
	ASSERT_TRUE(model && model->SupportsPatterns());
	const std::string patterns = std::to_string(model->GetNumPatterns());
	const std::string pattern = "error: This pattern does not exist for this ship";
	const std::string inHyperspace = " cannot be called on a ship in hyperspace";
	Expect({
		{ "path = SystemPath.New(1, 2, 3); return ship:GetShipType(), ship:GetShipClass(), ship:IsPlayer()",
			"Kestrel light_fighter false" },
		{ "ship:SetShipType('nope')", "error: Unknown ship type 'nope'" },
		{ "return ship:GetShipType()", "Kestrel" },
		{ "ship:SetPattern(" + patterns + ")", pattern },
		{ "ship:SetPattern(-1)", pattern },
		{ "ship:SetPattern(0)", "" },
		{ "ship:SpawnMissile({})", "error: Ship:SpawnMissile() is missing a shipType value in the passed missile table!" },
		{ "ship:SpawnMissile({ shipType = 'kestrel' })", "error: Ship type 'kestrel' is not a valid missile type" },
		{ "ship:SpawnMissile({ shipType = 'dart', fuzeRadius = 0/0 })",
			"error: Ship:SpawnMissile(): 'fuzeRadius' must be a finite number" },
		{ "ship:Undock()", "error: Can't undock if not already docked" },
		{ "ship:BlastOff()", "error: Can't blast off if not already landed" },
		{ "ship:InitiateHyperjumpTo(path, 5, 10)", "error: Ship:InitiateHyperjumpTo() requires a sound table in argument 5." },
		{ "ship:InitiateHyperjumpTo(path, 5, 10, 'Hyperdrive_Jump')",
			"error: Ship:InitiateHyperjumpTo() requires a sound table in argument 5." },
		{ "ship:InitiateHyperjumpTo(path, 5, 10, { jump = 7 })",
			"error: Ship:InitiateHyperjumpTo(): sound 'jump' must be a string, got number" },
		// Directions and states from scripts are checked by name or range, never used as indices.
		{ "return ship:GetThrusterAcceleration(6)",
			"error: Ship:GetThrusterAcceleration(): 6 is not a thruster direction (0 to 5)" },
		{ "return ship:GetThrusterAcceleration(-1)",
			"error: Ship:GetThrusterAcceleration(): -1 is not a thruster direction (0 to 5)" },
		{ "return ship:GetThrusterAcceleration(0/0)", "error: is not a thruster direction (0 to 5)" },
		{ "return ship:GetThrusterAcceleration(1.5)",
			"error: Ship:GetThrusterAcceleration(): 1.5 is not a thruster direction (0 to 5)" },
		{ "ship:SetFlightControlState('CONTROL_WARP')",
			"error: Ship:SetFlightControlState(): unknown flight control state 'CONTROL_WARP'" },
		// An AI-flown ship has no settings of its own to change.
		{ "ship:SetFlightControlState('CONTROL_FIXSPEED'); return ship:GetFlightControlState(), ship:GetCruiseSpeed()",
			"CONTROL_MANUAL nil" },
		{ "return select('#', ship:GetHyperspaceDestination()), ship:GetHyperspaceDestination()", "1 nil" },
		{ "return select('#', ship:GetDockedWith()), ship:GetFlightState()", "0 FLYING" },
		{ "return ship:GetShieldsPercent(), ship:UseECM()", "nil false nil" },
		{ "return ship:GetGunTemperature(-1), ship:GetGunTemperature(1e300), ship:GetGunTemperature(3)", "0 0 0" },
		{ "ship:AIEnterLowOrbit(other)", "error: (expected a Planet or a Star)" },
		// Every order needs a ship in normal space.
		{ "jumper:SpawnMissile({ shipType = 'dart' })", "error: Ship:SpawnMissile()" + inHyperspace },
		{ "jumper:UseECM()", "error: Ship:UseECM()" + inHyperspace },
		{ "jumper:Explode()", "error: Ship:Explode()" + inHyperspace },
		{ "jumper:AIKill(ship)", "error: Ship:AIKill()" + inHyperspace },
		{ "jumper:AIKamikaze(ship)", "error: Ship:AIKamikaze()" + inHyperspace },
		{ "jumper:AIFlyTo(ship)", "error: Ship:AIFlyTo()" + inHyperspace },
		{ "jumper:AIDockWith(ship)", "error: Ship:AIDockWith()" + inHyperspace },
		{ "jumper:AIEnterLowOrbit(ship)", "error: Ship:AIEnterLowOrbit()" + inHyperspace },
		{ "jumper:AIEnterMediumOrbit(ship)", "error: Ship:AIEnterMediumOrbit()" + inHyperspace },
		{ "jumper:AIEnterHighOrbit(ship)", "error: Ship:AIEnterHighOrbit()" + inHyperspace },
		{ "return jumper:GetCurrentAICommand(), ship:GetCurrentAICommand()", "nil nil" },
	});
	EXPECT_EQ(model->GetPattern(), 0u);
	EXPECT_FALSE(jumper->IsDead());
	EXPECT_EQ(space->GetNumBodies(), 3u);
	// The accelerations are the capped thrusts over the mass.
	EXPECT_EQ(std::stod(LuaEval(l, "return ship:GetThrusterAcceleration(1)")),
		double(ship->GetPropulsion()->GetThrust(THRUSTER_FORWARD)) / ship->GetMass());
	// The orders that do go through name their kind.
	Expect({
		{ "return ship:AIKill(other), ship:GetCurrentAICommand()", "true CMD_KILL" },
		{ "return ship:AIKill(nil), ship:AIKamikaze(path), ship:GetCurrentAICommand()", "false false CMD_KILL" },
		{ "ship:CancelAI(); return ship:GetCurrentAICommand()", "nil" },
	});
}

TEST_F(LuaShipTest, SettingsAndReadingsReachTheShip)
{
	Ship *ship = AddShip("kestrel", vector3d(1.0, 2.0, -3.0));
	Global("ship", ship);
	Expect({
		{ "local p = ship:GetPosition(); return p.x, p.y, p.z", "1 2 -3" },
		{ "ship:SetInvulnerable(1); return ship:GetInvulnerable()", "true" },
		{ "ship:SetInvulnerable(nil); return ship:GetInvulnerable()", "false" },
		{ "ship:SetInvulnerable()", "error: (value expected)" },
		{ "ship:SetShipName('Ada'); return ship.shipName", "Ada" },
		{ "ship:SetLabel('KX-2'); return ship:GetLabel(), ship:GetSkin():isa('SceneGraph.ModelSkin')", "KX-2 true" },
		{ "local skin = ship:GetSkin(); skin:SetLabel('other'); ship:SetSkin(skin)", "" },
		{ "return ship:IsECMReady(), ship:GetHyperspaceCountdown(), ship:IsDocked(), ship:IsLanded()", "true 0 false false" },
		// The longer trip takes longer; without fuel none ends.
		{ "return ship:GetDurationForDistance(1e6) > ship:GetDurationForDistance(1e3)", "true" },
		{ "ship:SetFuelPercent(0); return ship:GetDurationForDistance(1e3) == math.huge", "true" },
		{ "ship:SetShipType('skiff'); return ship:GetShipType(), ship:isa('Ship'), ship:GetHullPercent()", "Skiff true 100" },
	});
	EXPECT_EQ(ship->GetSkin().GetLabel(), "other");
	EXPECT_EQ(ship->GetShipType()->id, "skiff");
	EXPECT_EQ(ship->GetStaticMass(), float(ship->GetShipType()->hullMass));
	Expect({ { "ship:ToggleWheelState()", "" } });
	EXPECT_EQ(ship->GetWheelTransition(), 1);
}

TEST_F(LuaShipTest, HullAndFuelOutsideTheirRangeAreLoggedAndClamped)
{
	Ship *ship = AddShip();
	ship->SetLabel("KX-1");
	Global("ship", ship);
	const float tank = float(ship->GetShipType()->fuelTankMass);
	struct Case {
		const char *chunk;
		float hull; // percent
		double fuel; // fraction of a tank
		const char *warning; // null: none
	};
	const Case cases[] = {
		{ "ship:SetHullPercent(40); ship:SetFuelPercent(25)", 40.0f, 0.25, nullptr },
		{ "ship:SetHullPercent(150)", 100.0f, 0.25, "argument out of range: Ship{KX-1}:SetHullPercent(150)" },
		{ "ship:SetHullPercent(-5)", 0.0f, 0.25, "argument out of range: Ship{KX-1}:SetHullPercent(-5)" },
		{ "ship:SetHullPercent()", 100.0f, 0.25, nullptr },
		{ "ship:SetFuelPercent(-5)", 100.0f, 0.0, "argument out of range: Ship{KX-1}:SetFuelPercent(-5)" },
		{ "ship:SetFuelPercent(250.5)", 100.0f, 1.0, "argument out of range: Ship{KX-1}:SetFuelPercent(250.5)" },
		{ "ship:SetFuelPercent(50)", 100.0f, 0.5, nullptr },
		{ "ship:SetFuelPercent('half')", 100.0f, 1.0, nullptr },
	};
	for (const Case &c : cases) {
		TestSupport::LogCapture log;
		EXPECT_EQ(LuaEval(l, c.chunk), "") << c.chunk;
		EXPECT_FLOAT_EQ(ship->GetPercentHull(), c.hull) << c.chunk;
		EXPECT_DOUBLE_EQ(ship->GetPropulsion()->GetFuel(), c.fuel) << c.chunk;
		// The mass and the published figure follow the tank at once.
		EXPECT_FLOAT_EQ(ship->GetFuelMassLeft(), tank * float(c.fuel)) << c.chunk;
		EXPECT_EQ(log.Count("argument out of range"), c.warning ? 1 : 0) << c.chunk;
		if (c.warning) {
			EXPECT_EQ(log.Count(std::string("Lua Warning: ") + c.warning), 1) << c.chunk;
		}
	}
	EXPECT_EQ(LuaEval(l, "return ship:GetHullPercent()"), "100");
}

TEST_F(LuaShipTest, CargoAndMissilesLeaveOnlyAFlyingShip)
{
	Ship *ship = AddShip();
	Ship *target = AddShip("kestrel", vector3d(0.0, 0.0, -5000.0));
	Global("ship", ship);
	Global("target", target);
	const size_t bodies = space->GetNumBodies();
	Expect({
		{ "return ship:SpawnCargo({ model_name = 'cargo' }, 60, 300)", "true" },
		{ "return ship:SpawnCargo('cargo')", "false" },
	});
	EXPECT_EQ(ship->GetCargoQueueSize(), 1u);
	for (ShipFlightState state : { ShipFlightState::DOCKED, ShipFlightState::LANDED }) {
		ship->SetFlightState(state);
		Expect({
			{ "return ship:SpawnCargo({}), ship:SpawnMissile({ shipType = 'dart' }, target)", "false nil" },
		});
		EXPECT_EQ(ship->GetCargoQueueSize(), 1u);
		EXPECT_EQ(space->GetNumBodies(), bodies);
	}
	ship->SetFlightState(ShipFlightState::FLYING);
	// The queued container leaves (a fifth of a second after the last) with the quantity's low byte.
	context.time = 1.0;
	Step();
	ASSERT_EQ(space->GetNumBodies(), bodies + 1);
	const auto *cargo = dynamic_cast<const CargoBody *>(space->GetBodies().back());
	ASSERT_NE(cargo, nullptr);
	EXPECT_EQ(cargo->GetQuantity(), 300 & 0xff);

	Expect({
		{ "m = ship:SpawnMissile({ shipType = 'dart', fuzeRadius = 10, ecmResist = 3 }, target)"
		  "; return m:isa('Missile'), m:IsMissile(), m.isArmed",
			"true true false" },
		{ "m:Arm(); return m.isArmed", "true" },
		{ "m:Disarm(); return m.isArmed", "false" },
		{ "return m:AIKamikaze(nil), m:AIKamikaze(ship:GetComponent('GunManager')), m:AIKamikaze(target)", "false false true" },
		{ "return Ship.Create('kestrel'):SpawnMissile({ shipType = 'dart' })", "nil" },
		{ "return m:AIKamikaze(Ship.Create('kestrel'))", "false" },
	});
	const auto *missile = dynamic_cast<const Missile *>(space->GetBodies().back());
	ASSERT_NE(missile, nullptr);
	EXPECT_EQ(missile->GetOwner(), ship);
	const MissileParameters &p = missile->GetParameters();
	EXPECT_EQ(p.shipType, "dart");
	EXPECT_EQ(p.fuzeRadius, 10.0f);
	EXPECT_EQ(p.ecmResist, 3.0f);
	EXPECT_EQ(p.warheadSize, MissileDef().warheadSize);
	EXPECT_EQ(p.effectiveRadius, 2000.0f);
	space->KillBody(space->GetBodies().back());
	Step();
	// (A method, not the attribute: an error inside an attribute getter ends the program.)
	Expect({ { "m:Arm()", "error: Object is no longer valid" } });
}

TEST_F(LuaShipTest, HyperjumpAnswersLockoutCurrentSystemOrOk)
{
	const SystemPath there = BuildSystem();
	ASSERT_TRUE(space);
	const SystemPath here = space->GetStarSystem()->GetPath();
	Ship *ship = AddShip();
	Ship *docked = AddShip("kestrel", vector3d(0.0, 0.0, 5000.0));
	docked->SetFlightState(ShipFlightState::DOCKED);
	Global("ship", ship);
	Global("docked", docked);
	LuaObject<SystemPath>::PushToLua(here);
	lua_setglobal(l, "here");
	LuaObject<SystemPath>::PushToLua(there);
	lua_setglobal(l, "there");
	Body *star = nullptr;
	for (Body *b : space->GetBodies())
		if (!star && b->IsType(PhysicsObjectType::STAR))
			star = b;
	ASSERT_NE(star, nullptr);
	Global("star", star);
	const std::string name = WorldTest::GetGalaxy()->GetSectorCache()->GetCached(there)->m_systems[there.systemIndex].name;
	Expect({
		{ "return ship:InitiateHyperjumpTo(there:SectorOnly(), 5, 10, {})", "SAFETY_LOCKOUT" },
		{ "return ship:InitiateHyperjumpTo(there, 0, 10, {})", "SAFETY_LOCKOUT" },
		{ "return docked:InitiateHyperjumpTo(there, 5, 10, {})", "SAFETY_LOCKOUT" },
		{ "return ship:InitiateHyperjumpTo(here, 5, 10, {})", "CURRENT_SYSTEM" },
		{ "return ship:IsHyperspaceActive(), ship:GetHyperspaceDestination()", "false nil" },
		{ "return ship:InitiateHyperjumpTo(there, 5, 10, { jump = 'Bang' }, function() return true end)", "OK" },
		{ "local path, name = ship:GetHyperspaceDestination(); return path == there, name",
			"true " + name },
		{ "return ship:IsHyperspaceActive(), ship:GetHyperspaceCountdown()", "true 5" },
		{ "docked:AIEnterHighOrbit(star); return docked:GetCurrentAICommand()", "CMD_FLYAROUND" },
		{ "docked:AIFlyTo(ship); return docked:GetCurrentAICommand()", "CMD_FORMATION" },
		{ "docked:AIFlyTo(star); return docked:GetCurrentAICommand()", "CMD_FLYTO" },
		// An engine component the body lacks is no value to show.
		{ "return star:GetComponent('GunManager'), ship:GetComponent('GunManager'):isa('GunManager')", "nil true" },
	});
	Json saved;
	ship->SaveToJson(saved, space.get());
	EXPECT_EQ(saved["ship"]["hyperspace_jump_sound"], "Bang");
	EXPECT_EQ(saved["ship"]["hyperspace_warmup_sound"], HyperdriveSoundSet().warmup);
	EXPECT_EQ(saved["ship"]["hyperspace_abort_sound"], "Hyperdrive_Abort");
	EXPECT_EQ(ship->GetHyperspaceDuration(), 10.0);
	Expect({ { "ship:AbortHyperjump(); return ship:IsHyperspaceActive()", "false" } });
}

TEST_F(LuaShipTest, ACreatedShipGoesWithItsLastReference)
{
	Ship *ship = AddShip();
	Global("ship", ship);
	Expect({
		{ "return Ship.Create('nope')", "error: Unknown ship type 'nope'" },
		{ "free = Ship.Create('skiff'); return free:isa('Ship'), free:GetShipType(), free:IsDocked()", "true Skiff false" },
		// Orders and docking ports keep pointers: a ship the collector may delete is not in them.
		{ "return ship:AIKill(free), ship:AIKamikaze(free)", "false false" },
		{ "ship:AIFlyTo(free)", "error: Ship:AIFlyTo(): the target is not in space" },
		{ "ship:SpawnMissile({ shipType = 'dart' }, free)", "error: Ship:SpawnMissile(): the target is not in space" },
		{ "return ship:GetCurrentAICommand()", "nil" },
	});
	lua_getglobal(l, "free");
	Ship *made = LuaObject<Ship>::GetFromLua(-1);
	lua_pop(l, 1);
	ASSERT_NE(made, nullptr);
	bool deleted = false;
	made->onDelete.connect([&deleted] { deleted = true; });
	Expect({ { "local again = free; free = nil; collectgarbage(); return again:GetShipType()", "Skiff" } });
	EXPECT_FALSE(deleted);
	Expect({ { "collectgarbage(); collectgarbage()", "" } });
	EXPECT_TRUE(deleted);
	Step();
	EXPECT_EQ(space->GetNumBodies(), 1u);
}

TEST_F(LuaShipTest, AnEndedOrderReachesTheEventQueueWithItsMessage)
{
	Ship *ship = AddShip();
	Global("ship", ship);
	ship->SetAICommand(new EndsAtOnce(ship));
	Expect({ { "return ship:GetCurrentAICommand()", "CMD_HOLDPOSITION" } });
	Step();
	Expect({ { "return ship:GetCurrentAICommand()", "nil" } });
	const std::vector<Body::EventArg> args = EventArgs("onAICompleted");
	ASSERT_EQ(args.size(), 1u);
	EXPECT_EQ(std::get<std::string>(args[0]), "NONE");
	for (const ShipTest::Event &e : events)
		if (e.name == "onAICompleted") {
			EXPECT_EQ(e.body, ship);
		}
}

TEST_F(LuaShipTest, DockingNeedsAFreePortAndAShipInSpace)
{
	SpaceStation::Init();
	Ship *ship = AddShip();
	RefCountedPtr<SystemBody> port = StationTest::MakePort(SystemBody::TYPE_STARPORT_ORBITAL, 3);
	auto *station = new SpaceStation(port.Get());
	station->SetFrame(space->GetRootFrame());
	station->SetPosition(vector3d(0.0, 0.0, -5000.0));
	space->AddBody(station);
	Global("ship", ship);
	Global("station", station);
	// Every bay held by another ship: no port takes this one.
	Ship *other = AddShip();
	for (SpaceStation::ShipDocking &sd : station->GetShipDockingForEdit()) {
		sd.ship = other;
		sd.stage = DockStage::CLEARANCE_GRANTED;
	}
	Expect({
		{ "return ship:SetDockedWith(station), ship:GetFlightState(), select('#', ship:GetDockedWith())", "false FLYING 0" },
		{ "return Ship.Create('kestrel'):SetDockedWith(station)", "error: Ship:SetDockedWith(): the ship is not in space" },
		{ "return ship:SetDockedWith(ship)", "error: which can not be used as type SpaceStation\n" },
		// Docking by autopilot is an order like the others; it needs a station in space.
		{ "ship:AIDockWith(station); return ship:GetCurrentAICommand()", "CMD_DOCK" },
		{ "ship:AIDockWith(ship)", "error: which can not be used as type SpaceStation\n" },
		{ "ship:CancelAI(); return ship:GetCurrentAICommand()", "nil" },
	});
	EXPECT_EQ(ship->GetFrame(), space->GetRootFrame());
	EXPECT_EQ(station->GetMyDockingPort(ship), -1);
	space.reset();
	context.space = nullptr;
	SpaceStation::Uninit();
}

// Relative positions read both bodies' frames: a free ship (Ship.Create) has none, and each
// method used to follow its null frame. Each call is a Lua error naming the body instead.
TEST_F(LuaShipTest, AShipWithoutAPlaceHasNoRelativePositions)
{
	Ship *ship = AddShip();
	Global("ship", ship);
	Expect({ { "free = Ship.Create('kestrel'); free:SetLabel('Drifter'); return free:GetLabel()", "Drifter" } });
	const char *const methods[] = { "DistanceTo", "GetPositionRelTo", "GetVelocityRelTo", "GetAltitudeRelTo" };
	for (const char *method : methods) {
		const std::string name(method);
		Expect({
			{ "return free:" + name + "(ship)", "error: Body:" + name + "() arg #1 is not in space (probably a ship in hyperspace)" },
			{ "return ship:" + name + "(free)", "error: Body:" + name + "() arg #2 is not in space (probably a ship in hyperspace)" },
			{ "return free:" + name + "(free)", "error: Body:" + name + "() arg #1 is not in space (probably a ship in hyperspace)" },
		});
	}
	Expect({
		{ "return free:FindNearestTo('SHIP')", "error: Body:FindNearestTo() arg #1 is not in space (probably a ship in hyperspace)" },
		// A ship in space still measures against itself.
		{ "return ship:DistanceTo(ship), ship:GetPositionRelTo(ship):length()", "0 0" },
	});
}

// A definition the start-up check never saw (or any other engine failure) throws from inside
// "Ship.Create": the exception became a status the script's caller aborts on. It is a Lua error
// naming the entry, which a script may catch.
TEST_F(LuaShipTest, AnEngineExceptionIsALuaErrorOfTheEntry)
{
	ShipType hollow = ShipType::types.at("kestrel");
	hollow.id = "hollow";
	hollow.modelName = "error"; // the placeholder: no thrusters to colour
	hollow.isGlobalThrusterColorDefined = true;
	ShipType::types["hollow"] = hollow;
	Expect({
		{ "return Ship.Create('hollow')", "error: Ship.Create: the model 'error' has no thrusters" },
		{ "return pcall(Ship.Create, 'hollow')", "false Ship.Create: the model 'error' has no thrusters" },
		{ "return Ship.Create('kestrel'):GetShipType()", "Kestrel" },
	});
	ShipType::types.erase("hollow");
}

// The equipment's figures are not saved: a ship loaded from a save, whoever flies it, asks its
// script for its hyperspace range again and has it from the load on.
TEST_F(LuaShipTest, ALoadedShipHasTheRangeItsScriptGives)
{
	Ship *ship = AddShip("kestrel", vector3d(0.0, 0.0, -3000.0));
	Global("ship", ship);
	Expect({ { "Ship.GetHyperspaceRange = function(self) return 7, 9 end ship:setprop('hyperdrive', 2) "
			   "ship:UpdateEquipStats() return ship.hyperspaceRange, ship.maxHyperspaceRange",
		"7 9" } });
	Reload();
	Ship *loaded = nullptr;
	for (Body *b : space->GetBodies())
		if (b->GetType() == PhysicsObjectType::SHIP)
			loaded = static_cast<Ship *>(b);
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(loaded->GetHyperspaceRange(), 7.0f);
	Global("loaded", loaded);
	Expect({ { "return loaded.hyperspaceRange, loaded.maxHyperspaceRange", "7 9" } });
}

// The ships' questions to their scripts: the hyperspace range (two figures, the second defaulting
// to the first, a non-number ignored), the type change, a scooped container (taken only when the
// script says so) and the player's mined container. A ship without the method goes on without.
TEST_F(LuaShipTest, ShipsAskTheirScriptsAndGoOnWithoutThem)
{
	Ship *ship = AddShip("kestrel");
	Global("ship", ship);
	Expect({ { "ship:setprop('hyperdrive', 2) ship:UpdateEquipStats() return ship.hyperspaceRange", "0" } });
	Expect({
		{ "Ship.GetHyperspaceRange = function(self) return 8, 12 end ship:UpdateEquipStats() "
		  "return ship.hyperspaceRange, ship.maxHyperspaceRange",
			"8 12" },
		{ "Ship.GetHyperspaceRange = function(self) return 6 end ship:UpdateEquipStats() "
		  "return ship.hyperspaceRange, ship.maxHyperspaceRange",
			"6 6" },
		{ "changed = 0 Ship.OnShipTypeChanged = function(self) changed = changed + 1 end "
		  "ship:SetShipType('skiff') return changed",
			"1" },
	});
	{
		TestSupport::LogCapture log;
		Expect({ { "Ship.GetHyperspaceRange = function(self) return 'far' end ship:UpdateEquipStats() "
				   "return ship.hyperspaceRange",
			"0" } });
		EXPECT_EQ(log.Count("GetHyperspaceRange answered string"), 1);
	}

	// A scoop: the script sees the item and whether the container self-destructs (1 or 0),
	// whatever the quantity it holds.
	Expect({ { "ship:setprop('cargoScoop', 1) scooped = {} "
			   "Ship.OnScoopCargo = function(self, item, selfDestructs) "
			   "scooped[#scooped + 1] = item.name .. ':' .. selfDestructs return item.name == 'ore' end",
		"" } });
	auto container = [&](const char *name, int quantity, float timer) {
		luaL_dostring(l, (std::string("return { name = '") + name + "' }").c_str());
		LuaRef item(l, -1);
		lua_pop(l, 1);
		auto *cargo = new CargoBody(item, quantity, timer);
		cargo->SetFrame(space->GetRootFrame());
		space->AddBody(cargo);
		return cargo;
	};
	CargoBody *ore = container("ore", 3, 86400.0f);
	CargoBody *junk = container("junk", 1, 0.0f);
	EXPECT_TRUE(ship->OnCollision(ore, 0, 1.0));
	EXPECT_TRUE(ore->IsDead()) << "taken aboard";
	ship->OnCollision(junk, 0, 1.0);
	EXPECT_FALSE(junk->IsDead()) << "refused by the script";
	EXPECT_EQ(LuaEval(l, "return table.concat(scooped, ' ')"), "ore:1 junk:0");

	// The player's mined container: the script's item, nothing when it gives none or has no method.
	context.player = ship;
	ASSERT_TRUE(ShotHooks::miningContainer);
	EXPECT_FALSE(ShotHooks::miningContainer(nullptr).IsValid()) << "no method yet";
	Expect({ { "Ship.SpawnMiningContainer = function(self, body) return { name = 'ore' } end", "" } });
	const LuaRef mined = ShotHooks::miningContainer(nullptr);
	ASSERT_TRUE(mined.IsValid());
	mined.PushCopyToStack();
	lua_getfield(l, -1, "name");
	EXPECT_STREQ(lua_tostring(l, -1), "ore");
	lua_pop(l, 2);
	Expect({ { "Ship.SpawnMiningContainer = function(self, body) return nil end", "" } });
	EXPECT_FALSE(ShotHooks::miningContainer(nullptr).IsValid());
	context.player = nullptr;
}

// A text is pushed with an allocation, where Lua runs finalisers: one that gives the ship another
// label there must not leave the push reading the old label's freed text. At every step of the
// call (FinaliserRun) the label handed out is the old one or the new one, whole.
TEST_F(LuaShipTest, ALabelChangedByAFinaliserIsHandedOutWhole)
{
	Ship *ship = AddShip();
	Global("ship", ship);
	TestSupport::DefineFinaliserRun(l);
	const std::string before = "a label long enough to be kept apart from its string";
	const std::string after = "another label, longer still, so that its text moves elsewhere";
	int steps = 0;
	for (int k = 1;; ++k) {
		ASSERT_LT(k, 100) << "the call kept allocating";
		ship->SetLabel(before);
		const std::string got = LuaEval(l, "return FinaliserRun(" + std::to_string(k) + ", function() return ship:GetLabel() end, "
																						"function() ship:SetLabel('" +
				after + "') Spray() end)");
		if (got.rfind("none", 0) == 0)
			break;
		steps += got.rfind("during", 0) == 0;
		const std::string label = got.substr(got.find(' ', got.find(' ') + 1) + 1);
		EXPECT_TRUE(label == before || label == after) << "step " << k << ": " << got;
	}
	EXPECT_GE(steps, 1) << "the push of the text";
	ASSERT_EQ(LuaEval(l, "sprayed = nil"), "");
}
