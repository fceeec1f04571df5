// Scripts reaching ships' guns, hyperspace clouds and stations: the GunManager class as a table of
// calls and results, a cloud's ship and due date, and a station's docks and ground position.

#include "ship/ShipTestSupport.h"
#include "station/StationTestSupport.h"

#include "lua/LuaColor.h"
#include "lua/LuaManager.h"
#include "lua/LuaMetaType.h"
#include "lua/LuaVector.h"
#include "lua/LuaVector2.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaGunManager.h"
#include "lua/bindings/LuaModel.h"
#include "station/SpaceStation.h"
#include "support/FinaliserRun.h"
#include "support/LuaTestState.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

	// A Lua state with the world's classes, as the game registers them.
	struct LuaWorld {
		LuaWorld()
		{
			Lua::manager = &manager;
			l = manager.GetLuaState();
			LuaVector::Register(l);
			LuaVector2::Register(l);
			LuaColor::Register(l);
			LuaBody::RegisterClasses();
			LuaModel::Register();
			lua_settop(l, 0);
		}
		~LuaWorld()
		{
			lua_settop(l, 0);
			manager.CollectGarbage();
			Lua::manager = nullptr;
		}
		void Global(const char *name, Body *b)
		{
			LuaObject<Body>::PushToLua(b);
			lua_setglobal(l, name);
		}
		void Expect(std::initializer_list<LuaCase> cases) { ExpectCases(l, cases); }
		LuaManager manager { nullptr };
		lua_State *l = nullptr;
	};

	class LuaShipClassesTest : public ShipTest::ShipFixture {
	protected:
		void TearDown() override
		{
			lua.reset();
			ShipFixture::TearDown();
		}
		std::unique_ptr<LuaWorld> lua = std::make_unique<LuaWorld>();
	};

	class LuaStationTest : public StationTest::StationFixture {
	protected:
		void SetUp() override
		{
			StationFixture::SetUp();
			SpaceStation::Init();
		}
		void TearDown() override
		{
			lua.reset();
			StationFixture::TearDown();
		}
		std::unique_ptr<LuaWorld> lua = std::make_unique<LuaWorld>();
	};

} // namespace

// A script's gun target out of the world (a ship gone through hyperspace, frameless) would be
// aimed at by its frame every step: the group takes it as no target.
TEST_F(LuaShipClassesTest, AGunGroupTakesABodyOutOfTheWorldAsNoTarget)
{
	Ship *ship = AddShip();
	Ship *live = AddShip("kestrel", vector3d(0.0, 0.0, -500.0));
	Ship *departed = AddShip("kestrel", vector3d(0.0, 0.0, -1000.0));
	lua->Global("ship", ship);
	lua->Global("live", live);
	lua->Global("departed", departed);
	ASSERT_EQ(departed->DoHyperjump(), ShipFlightState::HYPERSPACE);
	Step();
	ASSERT_EQ(LuaEval(lua->l, "guns = ship:GetComponent('GunManager') guns:AddWeaponMount('m', '', Vector2(5, 5)) "
							  "return guns:MountWeapon('m', { rpm = 60, heatPerShot = 0, cooling = 0, overheat = 1, "
							  "projectile = { damage = 1, lifespan = 1, speed = 1, length = 1, width = 1, color = Color(1, 2, 3) } })"),
		"true");
	const GunManager *guns = ship->GetGunManager();
	ASSERT_EQ(LuaEval(lua->l, "guns:SetGroupTarget(0, live)"), "");
	ASSERT_EQ(guns->GetGroupTarget(0), live);
	EXPECT_EQ(LuaEval(lua->l, "guns:SetGroupTarget(0, departed)"), "");
	EXPECT_EQ(guns->GetGroupTarget(0), nullptr);
	Step();
}

TEST_F(LuaShipClassesTest, GunManagerCallsAndResults)
{
	Ship *ship = AddShip();
	lua->Global("ship", ship);
	const std::string weapon = "{ rpm = 600, heatPerShot = 0.01, cooling = 0.1, overheat = 1, projectile = "
							   "{ damage = 10, lifespan = 2, speed = 1000, length = 10, width = 1, color = Color(255, 0, 0) } }";
	ASSERT_EQ(LuaEval(lua->l, "guns = ship:GetComponent('GunManager'); return guns:isa('GunManager')"), "true");
	lua->Expect({
		{ "return guns:AddWeaponMount('left', 'tag_none')", "error: Invalid number of arguments for function GunManager.AddWeaponMount" },
		{ "return guns:AddWeaponMount('left', '', Vector2(5, 5)), guns:AddWeaponMount('left', '', Vector2(5, 5))", "true false" },
		{ "return guns:AddWeaponMount('right', '', Vector2(5, 5))", "true" },
		{ "return guns:GetWeaponIndexForHardpoint('left')", "4294967295" },
		{ "return guns:MountWeapon('left', " + weapon + ")", "true" },
		{ "return guns:MountWeapon('left', " + weapon + "), guns:GetNumWeapons()", "false 1" },
		{ "return guns:MountWeapon('nowhere', " + weapon + ")", "false" },
		{ "return guns:IsWeaponMounted('left'), guns:IsWeaponMounted('right'), guns:GetWeaponIndexForHardpoint('left')",
			"true false 0" },
		{ "return guns:RemoveWeaponMount('left'), guns:RemoveWeaponMount('nowhere')", "false false" },
		// A projectile without a colour mounts nothing.
		{ "return guns:MountWeapon('right', { rpm = 1, heatPerShot = 0, cooling = 0, overheat = 1, projectile = "
		  "{ damage = 1, lifespan = 1, speed = 1, length = 1, width = 1 } })",
			"error: bad argument #2 to '?' ('projectile.color': Color expected, got nil)" },
		{ "return guns:GetNumWeapons()", "1" },
		// An endless rate of fire from a script: refused, not ten thousand shots a step.
		{ "return guns:MountWeapon('right', { rpm = 1e300, heatPerShot = 0, cooling = 0, overheat = 1, projectile = {} })",
			"error: weapon definition: 'rpm' must be a finite number" },
		{ "return guns:MountWeapon('right', { rpm = 0/0, heatPerShot = 0, cooling = 0, overheat = 1, projectile = {} })",
			"error: weapon definition: 'rpm' must be a finite number" },
		// Groups: a weapon or group number out of range is refused by name.
		{ "guns:AssignWeaponToGroup(5, 0)", "error: GunManager.AssignWeaponToGroup: no weapon 5 (the ship has 1)" },
		{ "guns:AssignWeaponToGroup(0, 256)", "error: GunManager.AssignWeaponToGroup: group 256 is above 255" },
		{ "guns:AssignWeaponToGroup(0, 1); guns:SetGroupFiring(1, true); return guns:IsGroupFiring(1), guns:IsFiring()", "true true" },
		{ "return guns:IsGroupFiring(9)", "false" },
		{ "guns:SetGroupTarget(1, nil)", "error: (userdata expected, got nil)" },
		{ "guns:RemoveGroup(0); return guns:IsGroupFiring(1)", "true" },
		{ "guns:UnmountWeapon('left'); return guns:GetNumWeapons(), guns:RemoveWeaponMount('left')", "0 true" },
	});
	const GunManager *guns = ship->GetGunManager();
	ASSERT_EQ(guns->GetNumWeapons(), 0u);
	// A missing or mistyped value of a definition: Lua's argument error on the definition, naming
	// the value; nothing is mounted.
	const std::string base = "rpm = 1, heatPerShot = 0, cooling = 0, overheat = 1, ";
	const std::string projectile = "projectile = { damage = 1, lifespan = 1, speed = 1, length = 1, width = 1, color = "
								   "Color(1, 2, 3) }";
	lua->Expect({
		{ "return guns:MountWeapon('right', 5)", "error: bad argument #2 to '?' (table expected, got number)" },
		{ "return guns:MountWeapon('right', { rpm = 1 })", "error: bad argument #2 to '?' ('heatPerShot': number expected, got nil)" },
		{ "return guns:MountWeapon('right', { rpm = 'fast', heatPerShot = 0, cooling = 0, overheat = 1 })",
			"error: bad argument #2 to '?' ('rpm': number expected, got string)" },
		{ "return guns:MountWeapon('right', { " + base + "model = {}, " + projectile + " })",
			"error: bad argument #2 to '?' ('model': string expected, got table)" },
		{ "return guns:MountWeapon('right', { " + base + "projectile = 5 })",
			"error: bad argument #2 to '?' ('projectile': table expected, got number)" },
		{ "return guns:MountWeapon('right', { " + base + "projectile = { damage = 1, lifespan = true } })",
			"error: bad argument #2 to '?' ('projectile.lifespan': number expected, got boolean)" },
		{ "return guns:MountWeapon('right', { " + base + projectile + ", numBarrels = 2.5 })",
			"error: bad argument #2 to '?' ('numBarrels': integer expected, got number)" },
		{ "return guns:MountWeapon('right', { " + base + projectile + ", numBarrels = '2' })",
			"error: bad argument #2 to '?' ('numBarrels': integer expected, got string)" },
		{ "return guns:MountWeapon('right', { " + base + projectile + ", numBarrels = 1e300 })",
			"error: bad argument #2 to '?' ('numBarrels': integer expected, got number)" },
		{ "return guns:GetNumWeapons()", "0" },
	});
	// A whole count keeps its low eight bits.
	ASSERT_EQ(LuaEval(lua->l, "return guns:MountWeapon('right', { " + base + projectile + ", numBarrels = 258 })"), "true");
	EXPECT_EQ(guns->GetWeapon(0).data.numBarrels, 2);
	ASSERT_EQ(LuaEval(lua->l, "guns:UnmountWeapon('right'); return guns:GetNumWeapons()"), "0");
	// The weapon read from the table keeps its values and defaults.
	ASSERT_EQ(LuaEval(lua->l, "return guns:MountWeapon('right', " + weapon + ")"), "true");
	const GunManager::WeaponData &data = guns->GetWeapon(0).data;
	EXPECT_EQ(data.rpm, 600.0f);
	EXPECT_EQ(data.numBarrels, 1);
	EXPECT_TRUE(data.staggerBarrels);
	EXPECT_FALSE(data.projectile.beam);
	EXPECT_EQ(data.projectile.damage, 10.0f);
	EXPECT_EQ(data.projectile.color, Color(255, 0, 0, 255));
	// The component goes with its ship.
	space->KillBody(ship);
	Step();
	lua->Expect({ { "return guns:GetNumWeapons()", "error: Object is no longer valid" } });
}

TEST_F(LuaShipClassesTest, HyperspaceCloudsShowTheirShipAndDueDate)
{
	MakeSpace();
	auto *carried = new Ship("kestrel");
	auto *cloud = new HyperspaceCloud(carried, 1234.5, true);
	cloud->SetFrame(space->GetRootFrame());
	space->AddBody(cloud);
	auto *empty = new HyperspaceCloud(nullptr, 10.0, false);
	empty->SetFrame(space->GetRootFrame());
	space->AddBody(empty);
	lua->Global("cloud", cloud);
	lua->Global("empty", empty);
	lua->Expect({
		{ "return cloud:isa('HyperspaceCloud'), cloud:IsArrival(), cloud:GetDueDate(), cloud:IsHyperspaceCloud()", "true true 1234.5 true" },
		{ "return empty:IsArrival(), empty:GetShip()", "false nil" },
		{ "return cloud:GetShip():isa('ModelBody')", "true" },
	});
}

TEST_F(LuaStationTest, StationsShowTheirDocksAndGroundPosition)
{
	Space s(&models, WorldTest::GetGalaxy());
	models.space = &s;
	RefCountedPtr<SystemBody> orbitalBody = StationTest::MakePort(SystemBody::TYPE_STARPORT_ORBITAL, 3);
	RefCountedPtr<SystemBody> groundBody = StationTest::MakePort(SystemBody::TYPE_STARPORT_SURFACE, 3);
	auto *orbital = new SpaceStation(orbitalBody.Get());
	auto *ground = new SpaceStation(groundBody.Get());
	for (SpaceStation *st : { orbital, ground }) {
		st->SetFrame(s.GetRootFrame());
		s.AddBody(st);
	}
	ground->SetPosition(vector3d(0.0, 1.0, 1.0));
	lua->Global("orbital", orbital);
	lua->Global("ground", ground);
	lua->Expect({
		{ "return orbital:isa('SpaceStation'), orbital:isa('ModelBody'), orbital:IsStation()", "true true true" },
		{ "return orbital.numDocks == " + std::to_string(orbital->GetNumDocks()) + ", orbital.isGroundStation, ground.isGroundStation",
			"true false true" },
		{ "return orbital.numShipsDocked, orbital:GetAssignedBayNumber(ground)", "0 -1" },
		{ "return select('#', orbital:GetGroundPosition())", "0" },
		{ "local lat, lon = ground:GetGroundPosition(); return math.abs(lat - math.pi / 4) < 1e-12, lon", "true 0" },
		{ "return orbital:GetNearbyTraffic(1e6)", std::to_string(orbital->GetNearbyTraffic(1e6)) },
	});
	lua.reset();
	models.space = nullptr;
}

TEST_F(LuaShipClassesTest, StationsAnswerShipsAskingForClearance)
{
	SpaceStation::Init();
	Ship *ship = AddShip();
	RefCountedPtr<SystemBody> port = StationTest::MakePort(SystemBody::TYPE_STARPORT_ORBITAL, 3);
	auto *station = new SpaceStation(port.Get());
	station->SetFrame(space->GetRootFrame());
	station->SetPosition(vector3d(0.0, 0.0, -5000.0));
	space->AddBody(station);
	lua->Global("ship", ship);
	lua->Global("station", station);
	// Every bay held by another ship: no clearance, no bay.
	Ship *other = AddShip();
	for (SpaceStation::ShipDocking &sd : station->GetShipDockingForEdit()) {
		sd.ship = other;
		sd.stage = DockStage::CLEARANCE_GRANTED;
	}
	lua->Expect({
		{ "return ship:isa('Ship'), ship:isa('ModelBody'), station:GetAssignedBayNumber(ship)", "true true -1" },
		{ "return station:RequestDockingClearance(ship), station:GetAssignedBayNumber(ship)", "false -1" },
		{ "return station:RequestDockingClearance(station)", "error: which can not be used as type Ship\n" },
	});
	// The first bay freed, the shipped ship fits it.
	station->GetShipDockingForEdit()[0] = SpaceStation::ShipDocking();
	lua->Expect({ { "return station:RequestDockingClearance(ship), station:GetAssignedBayNumber(ship)", "true 0" } });
	lua.reset();
	space.reset();
	SpaceStation::Uninit();
}

// Reading a gun manager method's arguments can run script code: a weapon table's metamethods, or
// a finaliser at a collection step (a number given for a mount's name becomes text, which
// allocates). A new ship type there replaces the ship's gun manager: the call then raises "Object
// is no longer valid" rather than working on the one that went. The weapon table of the issue
// that found it, then every method of the class with the type changed at each step of its call
// (FinaliserRun) and each of a few argument lists.
TEST_F(LuaShipClassesTest, AGunManagerReplacedWhileItsArgumentsAreReadIsNoLongerValid)
{
	Ship *ship = AddShip();
	lua->Global("ship", ship);
	TestSupport::DefineFinaliserRun(lua->l);
	EXPECT_EQ(LuaEval(lua->l,
				  "wd = { rpm = 60, heatPerShot = 0.1, cooling = 1, overheat = 1, projectile = { damage = 1, lifespan = 1, "
				  "speed = 1000, length = 1, width = 1, color = Color(255, 0, 0) } } "
				  "guns = ship:GetComponent('GunManager') guns:AddWeaponMount('m1', '', Vector2(5, 5)) "
				  "w = setmetatable({}, { __index = function(t, k) if k == 'rpm' then ship:SetShipType('kestrel') end return wd[k] end }) "
				  "local ok, err = pcall(guns.MountWeapon, guns, 'm1', w) "
				  "return (ok and ship:GetComponent('GunManager'):IsWeaponMounted('m1')) or (not ok and err:find('Object is no longer valid') ~= nil)"),
		"true")
		<< "the weapon is on the ship's present gun manager, or the call raised";
	const GunManager *guns = ship->GetGunManager();
	ASSERT_NE(guns, nullptr);
	EXPECT_EQ(guns->GetNumWeapons(), 0u) << "nothing was mounted on the new gun manager";

	// The class's methods, from its metatable (hidden from scripts).
	ASSERT_TRUE(LuaMetaType::GetMetatableFromName(lua->l, "GunManager"));
	lua_setglobal(lua->l, "GunManagerMeta");
	const std::string names = LuaEval(lua->l, "local names = {} for name in pairs(GunManagerMeta.methods) do "
											  "names[#names + 1] = name end table.sort(names) return table.concat(names, ' ')");
	ASSERT_NE(names.find("MountWeapon"), std::string::npos) << names;
	// What reads only the wrapper, never the gun manager, may answer after it went.
	const std::vector<std::string> wrapperOnly = { "exists", "isa" };
	const std::vector<std::string> argumentLists = { "1", "1, 2", "1, 2, Vector2(5, 5)", "1, wd", "1, ship" };
	int checked = 0;
	std::istringstream in(names);
	for (std::string name; in >> name;) {
		for (const std::string &args : argumentLists) {
			for (int k = 1;; ++k) {
				ASSERT_LT(k, 100) << name << "(" << args << ") kept allocating";
				const std::string got = LuaEval(lua->l, "local g = ship:GetComponent('GunManager') g:AddWeaponMount('1', '', Vector2(5, 5)) "
														"return FinaliserRun(" +
						std::to_string(k) + ", function() return g:" + name + "(" + args + ") end, function() ship:SetShipType('kestrel') end)");
				if (got.rfind("none", 0) == 0)
					break;
				if (got.rfind("during", 0) != 0)
					continue; // the type changed before the call began
				++checked;
				const bool raised = got.rfind("during false", 0) == 0;
				if (std::find(wrapperOnly.begin(), wrapperOnly.end(), name) == wrapperOnly.end()) {
					EXPECT_TRUE(raised) << name << "(" << args << ") at step " << k << " answered after its gun manager went: " << got;
				}
			}
		}
	}
	EXPECT_GT(checked, 20);
}
