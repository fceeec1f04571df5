// Scripts driving the player's ship through the class "Player": its targets, the hyperspace target
// on the galaxy map (star, planet, in hyperspace), alert names, the controller's settings with the
// speed limiter, delta-v figures against hand-computed values, and the missile launch that calls
// the script's "FireMissileAt".

#include "ship/PlayerTestSupport.h"

#include "core/EnumNameTable.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyCache.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "lua/LuaInit.h"
#include "lua/LuaManager.h"
#include "lua/LuaVector.h"
#include "lua/bindings/LuaBody.h"
#include "lua/bindings/LuaGalaxyBindings.h"
#include "lua/bindings/LuaPlayer.h"
#include "lua/bindings/LuaSystemPath.h"
#include "lua/bindings/LuaWorldBindings.h"
#include "ship/HyperspaceCloud.h"
#include "support/LogCapture.h"
#include "support/LuaTestState.h"
#include "support/ScopedLuaHooks.h"
#include "views/SectorMap.h"
#include "views/SectorView.h"

#include <fmt/format.h>

#include <cmath>
#include <functional>

namespace {

	bool EndsWith(const std::string &text, const std::string &tail)
	{
		return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
	}

	class LuaPlayerTest : public PlayerTest::PlayerFixture {
	protected:
		void SetUp() override
		{
			PlayerFixture::SetUp();
			EnumNameTable::Init();
			Lua::manager = manager.get();
			l = manager->GetLuaState();
			LuaVector::Register(l);
			LuaGalaxyBindings::Register();
			LuaBody::RegisterClasses();
			LuaPlayer::Register();
			lua_getfield(l, LUA_REGISTRYINDEX, "CoreImports");
			for (const char *name : { "SystemPath", "Player" }) {
				lua_getfield(l, -1, name);
				lua_setglobal(l, name);
			}
			lua_settop(l, 0);
		}
		void TearDown() override
		{
			LuaPlayer::GetViews().Clear();
			view.reset();
			// Lua goes before the bodies its objects watch.
			lua_settop(l, 0);
			manager->CollectGarbage();
			manager.reset();
			Lua::manager = nullptr;
			PlayerFixture::TearDown();
		}

		void Global(const char *name, Body *b)
		{
			LuaObject<Body>::PushToLua(b);
			lua_setglobal(l, name);
		}
		void GlobalPath(const char *name, const SystemPath &path)
		{
			LuaObject<SystemPath>::PushToLua(path);
			lua_setglobal(l, name);
		}
		void Expect(std::initializer_list<LuaCase> cases) { ExpectCases(l, cases); }

		// The galaxy map over a generated system with a star and a body that is no star, made the
		// running game's sector view.
		void MakeSectorView()
		{
			for (uint32_t i = 0; i < 20 && !system; ++i) {
				RefCountedPtr<StarSystem> s = context.galaxy->GetStarSystemCache()->GetCached(SystemPath(5, 5, 0, i));
				if (!s || s->GetStars().empty())
					continue;
				for (const RefCountedPtr<SystemBody> &b : s->GetBodies())
					if (b->GetSuperType() != SystemBody::SUPERTYPE_STAR) {
						system = s;
						planetPath = b->GetPath();
						break;
					}
			}
			ASSERT_TRUE(system);
			starPath = system->GetStars()[0]->GetPath();
			SectorViewContext sv;
			sv.game = &context;
			sv.config = &config;
			const SystemPath here = system->GetPath();
			sv.worldSystem = [here] { return here; };
			view = std::make_unique<SectorView>(std::move(sv));
			LuaPlayer::GetViews().sectorView.Fill("LuaPlayerTest", [this] { return view.get(); });
			GlobalPath("star", starPath);
			GlobalPath("planet", planetPath);
			GlobalPath("system", system->GetPath());
		}

		std::unique_ptr<LuaManager> manager = std::make_unique<LuaManager>(nullptr);
		lua_State *l = nullptr;
		std::unique_ptr<SectorView> view;
		RefCountedPtr<StarSystem> system;
		SystemPath starPath, planetPath;
	};

	// A path's fields as one text, for comparing paths read back from scripts.
	constexpr const char *kFields = "function fields(p) return p.sectorX .. ' ' .. p.sectorY .. ' ' .. p.sectorZ .. ' ' .. "
									"p.systemIndex .. ' ' .. tostring(p.bodyIndex) end";

	std::string Fields(const SystemPath &p)
	{
		return fmt::format("{} {} {} {} {}", p.sectorX, p.sectorY, p.sectorZ, p.systemIndex,
			p.bodyIndex == SystemPath::NONE ? std::string("nil") : std::to_string(p.bodyIndex));
	}

} // namespace

// Every program registers the world's classes through the start-up hook; the player's class comes
// with them, under "Ship".
TEST(LuaPlayer, TheStartUpHookRegistersTheClass)
{
	EnumNameTable::Init();
	TestSupport::ScopedLuaHooks hooks; // outlives the state
	LuaManager manager(nullptr);
	Lua::manager = &manager;
	lua_State *l = manager.GetLuaState();
	LuaWorldBindings::InstallHooks();
	LuaModuleHooks::Get().registerWorldClasses();
	lua_getfield(l, LUA_REGISTRYINDEX, "CoreImports");
	lua_setglobal(l, "CoreImports");
	EXPECT_EQ(LuaEval(l, "local P = CoreImports.Player return type(P), type(P.GetHyperspaceTarget), type(P.SetSpeedLimit)"),
		"table function function");
	lua_settop(l, 0);
	Lua::manager = nullptr;
}

TEST_F(LuaPlayerTest, ThePlayerIsAPlayerWithItsTargets)
{
	Player *p = AddPlayer();
	Ship *other = AddShip("kestrel", vector3d(0.0, 0.0, -1000.0));
	auto *cargo = new CargoBody(LuaRef());
	cargo->SetFrame(space->GetRootFrame());
	cargo->SetPosition(vector3d(0.0, 100.0, 0.0));
	space->AddBody(cargo);
	Global("player", p);
	Global("other", other);
	Global("cargo", cargo);
	// Through a plain body pointer the player is a "Player", the same userdata as before.
	LuaObject<Body>::PushToLua(p);
	lua_setglobal(l, "again");
	Expect({
		{ "return player:isa('Player'), player:isa('Ship'), player:IsPlayer(), rawequal(player, again)", "true true true true" },
		{ "return other:isa('Player'), other:IsPlayer(), player:IsPlayer()", "false false true" },
		// A receiver that is not a player is refused.
		{ "return Player.GetNavTarget(other)", "error: which can not be used as type Player\n" },
		{ "player:SetNavTarget(cargo) return rawequal(player:GetNavTarget(), cargo)", "true" },
		// Nil, or anything that is no body, clears a target.
		{ "player:SetNavTarget('x') return player:GetNavTarget()", "nil" },
		{ "player:SetNavTarget(cargo) player:SetNavTarget(nil) return player:GetNavTarget()", "nil" },
		// The combat target leaves the follow target as it was.
		{ "player:SetFollowTarget(cargo) player:SetCombatTarget(other) return rawequal(player:GetCombatTarget(), other)", "true" },
	});
	EXPECT_EQ(p->GetFollowTarget(), cargo);
	EXPECT_EQ(p->GetCombatTarget(), other);
	EXPECT_EQ(LuaEval(l, "player:SetCombatTarget({}) return player:GetCombatTarget()"), "nil");
	// A target that leaves the world is gone from the targets, and so from scripts.
	ASSERT_EQ(LuaEval(l, "player:SetNavTarget(cargo)"), "");
	space->KillBody(cargo);
	Step();
	EXPECT_EQ(LuaEval(l, "return player:GetNavTarget(), player:GetHyperspaceTarget()"), "nil nil");
}

// A body a script still holds after it left the world is no target, for each of the three: a ship
// gone through hyperspace (its departure cloud carries it, frameless), one not yet out of its
// arrival cloud, one destroyed and waiting to be taken out, and one deleted. The views read a
// target's frame every step, and only bodies in the world tell the player when they go.
TEST_F(LuaPlayerTest, ABodyOutOfTheWorldIsNoTarget)
{
	Player *p = AddPlayer();
	Ship *live = AddShip("kestrel", vector3d(0.0, 0.0, -500.0));
	Ship *departed = AddShip("kestrel", vector3d(0.0, 0.0, -1000.0));
	Ship *wrecked = AddShip("kestrel", vector3d(0.0, 0.0, -1500.0));
	Ship *deleted = AddShip("kestrel", vector3d(0.0, 0.0, -2000.0));
	auto *arriving = new Ship("skiff");
	arriving->SetFlightState(ShipFlightState::HYPERSPACE);
	auto *arrival = new HyperspaceCloud(arriving, 1000.0, true);
	arrival->SetFrame(space->GetRootFrame());
	space->AddBody(arrival);
	Global("player", p);
	Global("live", live);
	Global("departed", departed);
	Global("arriving", arriving);
	Global("wrecked", wrecked);
	Global("deleted", deleted);
	ASSERT_EQ(departed->DoHyperjump(), ShipFlightState::HYPERSPACE);
	space->KillBody(deleted);
	Step();
	ASSERT_EQ(departed->GetFrame(), kNoFrame);
	ASSERT_EQ(LuaEval(l, "return deleted:exists()"), "false");
	space->KillBody(wrecked);

	struct Target {
		const char *set;
		std::function<Body *()> get;
	};
	const Target targets[] = {
		{ "SetNavTarget", [p] { return p->GetNavTarget(); } },
		{ "SetCombatTarget", [p] { return p->GetCombatTarget(); } },
		{ "SetFollowTarget", [p] { return p->GetFollowTarget(); } },
	};
	for (const Target &t : targets) {
		for (const char *gone : { "departed", "arriving", "wrecked", "deleted" }) {
			ASSERT_EQ(LuaEval(l, fmt::format("player:{}(live)", t.set)), "");
			ASSERT_EQ(t.get(), live) << t.set;
			EXPECT_EQ(LuaEval(l, fmt::format("player:{}({})", t.set, gone)), "") << t.set << " " << gone;
			EXPECT_EQ(t.get(), nullptr) << t.set << " " << gone;
		}
	}
	Step();
}

TEST_F(LuaPlayerTest, HyperspaceTargetRules)
{
	Player *p = AddPlayer();
	MakeSectorView();
	Global("player", p);
	ASSERT_EQ(LuaEval(l, kFields), "");
	const std::string outside = fmt::format("SystemPath.New({}, {}, {}, {}, {})", starPath.sectorX, starPath.sectorY,
		starPath.sectorZ, starPath.systemIndex, system->GetNumBodies());
	const std::string noSystem = fmt::format("SystemPath.New({}, {}, {}, 4000)", starPath.sectorX, starPath.sectorY, starPath.sectorZ);
	const std::string notAStar = "error: Player:SetHyperspaceTarget() -- second parameter is not a system path or the path of a star";
	Expect({
		// A star is taken, so is a whole system; the target reads back as it was set.
		{ "player:SetHyperspaceTarget(star) return fields(player:GetHyperspaceTarget())", Fields(starPath) },
		{ "player:SetHyperspaceTarget(system) return fields(player:GetHyperspaceTarget())", Fields(system->GetPath()) },
		// A planet, a sector or a body index outside the system is refused, and the target kept.
		{ "player:SetHyperspaceTarget(planet)", notAStar },
		{ "player:SetHyperspaceTarget(SystemPath.New(5, 5, 0))", notAStar },
		{ "player:SetHyperspaceTarget(" + outside + ")",
			fmt::format("error: Player:SetHyperspaceTarget(): body index {0} is outside its system ({0} bodies)", system->GetNumBodies()) },
		{ "player:SetHyperspaceTarget(" + noSystem + ")", "error: Player:SetHyperspaceTarget(): the path names no system of its sector" },
		{ "player:SetHyperspaceTarget('star')", "error: bad argument #1 to 'SetHyperspaceTarget' (userdata expected, got string)" },
		{ "return fields(player:GetHyperspaceTarget())", Fields(system->GetPath()) },
	});
	EXPECT_EQ(view->GetHyperspaceTarget(), system->GetPath());
	// The sector view hears of a change, and only of a change.
	int changes = 0;
	view->onHyperspaceTargetChanged.connect([&] { ++changes; });
	ASSERT_EQ(LuaEval(l, "player:SetHyperspaceTarget(star) player:SetHyperspaceTarget(star)"), "");
	EXPECT_EQ(changes, 1);

	// In hyperspace: the ship's destination, not the map's target; setting is refused even for a
	// star, before the argument is looked at.
	SystemPath elsewhere;
	for (uint32_t i = 0; i < 20 && !elsewhere.IsSystemPath(); ++i)
		if (context.galaxy->GetStarSystemCache()->GetCached(SystemPath(5, 5, 0, i)) && SystemPath(5, 5, 0, i) != system->GetPath())
			elsewhere = SystemPath(5, 5, 0, i);
	ASSERT_TRUE(elsewhere.IsSystemPath());
	ASSERT_EQ(p->InitiateHyperjumpTo(elsewhere, 5, 600.0, "", "", "", LuaRef()), ShipJumpStatus::OK);
	EXPECT_EQ(LuaEval(l, "return player:IsHyperspaceActive(), player:GetHyperspaceCountdown()"), "true 5");
	context.hyperspace = true;
	Expect({
		{ "return fields(player:GetHyperspaceTarget())", Fields(elsewhere) },
		{ "player:SetHyperspaceTarget(star)", "error: Player:SetHyperspaceTarget() cannot be used while in hyperspace" },
		{ "player:SetHyperspaceTarget(nil)", "error: Player:SetHyperspaceTarget() cannot be used while in hyperspace" },
	});
	EXPECT_EQ(view->GetHyperspaceTarget(), starPath);
	context.hyperspace = false;
	// Without a galaxy map (no game) nothing can be set.
	LuaPlayer::GetViews().sectorView.Clear();
	Expect({
		{ "return player:GetHyperspaceTarget()", "nil" },
		{ "player:SetHyperspaceTarget(star)", "error: Player:SetHyperspaceTarget(): there is no sector view (no game runs)" },
	});
}

TEST_F(LuaPlayerTest, AlertNames)
{
	Player *p = AddPlayer();
	Global("player", p);
	const std::pair<ShipAlertStatus, const char *> cases[] = {
		{ ShipAlertStatus::NONE, "nil" },
		{ ShipAlertStatus::SHIP_NEARBY, "ship-nearby" },
		{ ShipAlertStatus::SHIP_FIRING, "ship-firing" },
		{ ShipAlertStatus::MISSILE_DETECTED, "ship-firing" },
	};
	for (const auto &[status, name] : cases) {
		p->SetAlertState(status);
		EXPECT_EQ(LuaEval(l, "return player:GetAlertState()"), name) << int(status);
	}
}

TEST_F(LuaPlayerTest, ControllerSettingsAndTheSpeedLimiter)
{
	Player *p = AddPlayer();
	PlayerShipController *c = p->GetPlayerController();
	Global("player", p);
	Expect({
		// The limiter: a limit set does not switch it on; only the flag does, and off hides it again.
		{ "player:SetSpeedLimit(300) return player:GetSpeedLimit()", "nil" },
		{ "player:SetSpeedLimiterActive(true) return player:GetSpeedLimit()", "300" },
		{ "player:SetSpeedLimit(250.9) return player:GetSpeedLimit()", "250" },
		{ "player:SetSpeedLimit(1/0)", "error: Player:SetSpeedLimit(): the number is not finite" },
		{ "player:SetSpeedLimit('fast')", "error: bad argument #1 to 'SetSpeedLimit' (number expected, got string)" },
		{ "return player:GetSpeedLimit()", "250" },
		{ "player:SetSpeedLimiterActive(nil) return player:GetSpeedLimit()", "nil" },
		// Cruise direction and follow mode by their names, with the methods' errors.
		{ "return player:GetCruiseDirection(), player:GetFollowMode()", "CRUISE_FWD FOLLOW_POS" },
		{ "player:SetCruiseDirection('CRUISE_UP') player:SetFollowMode('FOLLOW_ORI') "
		  "return player:GetCruiseDirection(), player:GetFollowMode()",
			"CRUISE_UP FOLLOW_ORI" },
		{ "player:SetCruiseDirection('CRUISE_SIDEWAYS')", "error: Player:SetCruiseDirection(): invalid cruise direction 'CRUISE_SIDEWAYS' specified\n" },
		{ "player:SetFollowMode('FOLLOW_NOSE')", "error: Player:SetFollowMode(): invalid follow mode 'FOLLOW_NOSE' specified\n" },
		{ "return player:GetMaxFollowDistance('FOLLOW_ORI'), player:GetMaxFollowDistance('FOLLOW_POS')", "10000 1000000" },
		{ "return player:GetMaxFollowDistance('x')", "error: Player:GetMaxFollowDistance(): invalid follow mode 'x' specified\n" },
		{ "return player:GetCruiseDirection(), player:GetFollowMode()", "CRUISE_UP FOLLOW_ORI" },
		// Rotation damping by truth value, and its toggle.
		{ "player:SetRotationDamping(0) return player:GetRotationDamping()", "true" },
		{ "player:SetRotationDamping(false) return player:GetRotationDamping()", "false" },
		{ "player:ToggleRotationDamping() return player:GetRotationDamping()", "true" },
		// Low-thrust power and cruise speed: a number that is not finite is refused.
		{ "player:SetLowThrustPower(0.5) return player:GetLowThrustPower()", "0.5" },
		{ "player:SetLowThrustPower(0/0)", "error: Player:SetLowThrustPower(): the number is not finite" },
		{ "player:ChangeCruiseSpeed(-1/0)", "error: Player:ChangeCruiseSpeed(): the number is not finite" },
		{ "return player:IsMouseActive(), player:IsShipDrifting(), player:IsHyperspaceActive()", "false false false" },
		// At rest against a set 100 m/s the ship drifts.
		{ "player:ChangeCruiseSpeed(120) player:ChangeCruiseSpeed(-20) return player:IsShipDrifting()", "true" },
	});
	// Heading, pitch and roll only for the two kinds: anything else gives no value, and one line.
	{
		TestSupport::LogCapture log;
		EXPECT_EQ(LuaEval(l, "return select('#', player:GetHeadingPitchRoll('planet')), "
							 "select('#', player:GetHeadingPitchRoll('system-wide')), select('#', player:GetHeadingPitchRoll('galactic'))"),
			"3 3 0");
		EXPECT_EQ(log.Count("l_get_heading_pitch_roll called with unknown type galactic"), 1);
	}
	EXPECT_FALSE(c->IsSpeedLimiterActive());
	EXPECT_EQ(c->GetSpeedLimit(), 250.0);
	EXPECT_EQ(c->GetCruiseDirection(), PlayerShipController::CRUISE_UP);
	EXPECT_EQ(c->GetFollowMode(), PlayerShipController::FOLLOW_ORI);
	EXPECT_EQ(c->GetLowThrustPower(), 0.5f);
	EXPECT_EQ(c->GetCruiseSpeed(), 100.0);
	// The mouse direction straight ahead, 1.5 radii long, seen from a camera on the ship's axes.
	const double r = p->GetPhysRadius();
	EXPECT_EQ(LuaEval(l, fmt::format("local d = player:GetMouseDirection() return d.x, d.y, math.abs(d.z + {}) < 1e-9", 1.5 * r)),
		"0 0 true");
}

TEST_F(LuaPlayerTest, DeltaVAgainstHandComputedValues)
{
	// The kestrel: 20 t of hull, a 15 t tank, exhaust at 12,000 km/s, 3 MN forward capped at
	// 60 m/s^2, 1.2 MN reverse and 1 MN up.
	Player *p = AddPlayer();
	Global("player", p);
	ASSERT_EQ(p->GetStaticMass(), 20.0f);
	ASSERT_EQ(p->GetMass(), 35000.0);
	const auto near = [&](const std::string &expr, double expected) {
		const std::string got = LuaEval(l, "return " + expr);
		EXPECT_NEAR(std::stod(got), expected, std::abs(expected) * 1e-9 + 1e-9) << expr << " gave " << got;
	};
	// 12e6 * ln(35 / 20), whatever fuel is on board.
	near("player:GetMaxDeltaV()", 6715389.45522507);
	near("player:GetRemainingDeltaV()", 6715389.45522507);
	// 3 MN on 35,000 kg would be 85.71 m/s^2, above the cap; braking from 100 m/s takes
	// 100^2 / (2 x 60) m forward and 100^2 / (2 x 1.2e6 / 35000) m in reverse.
	near("player:GetAcceleration('forward')", 60.0);
	near("player:GetAcceleration('reverse')", 34.285714285714285);
	near("player:GetAcceleration('up')", 28.571428571428573);
	near("player:GetDistanceToZeroV(100, 'forward')", 83.33333333333333);
	near("player:GetDistanceToZeroV(-100, 'reverse')", 145.83333333333334);
	EXPECT_EQ(LuaEval(l, "return player:GetDistanceToZeroV(0, 'forward')"), "0");
	EXPECT_EQ(LuaEval(l, "return player:GetAcceleration('down')"),
		"error: [string \"return player:GetAcceleration('down')\"]:1: Player:GetAcceleration(): unknown thruster direction 'down' (forward, reverse or up)");
	EXPECT_TRUE(EndsWith(LuaEval(l, "return player:GetDistanceToZeroV(1, 'sideways')"),
		"Player:GetDistanceToZeroV(): unknown thruster direction 'sideways' (forward, reverse or up)"));
	// Half a tank: 27.5 t, and 12e6 * ln(27.5 / 20) left; the uncapped acceleration grows with the
	// lighter ship.
	p->GetPropulsion()->SetFuel(0.5);
	p->UpdateFuelStats();
	ASSERT_EQ(p->GetMass(), 27500.0);
	near("player:GetRemainingDeltaV()", 3821444.7734224153);
	near("player:GetMaxDeltaV()", 6715389.45522507);
	near("player:GetAcceleration('reverse')", 43.63636363636363);
	near("player:GetAcceleration('forward')", 60.0);
	// The velocity relative to the ship's own frame.
	p->SetVelocity(vector3d(3.0, 4.0, 12.0));
	near("player:GetCurrentDeltaV()", 13.0);
	// No plan: no manoeuvre.
	EXPECT_EQ(LuaEval(l, "local v = player:GetManeuverVelocity() return v.x, v.y, v.z, player:GetManeuverTime()"), "0 0 0 0");
}

TEST_F(LuaPlayerTest, TheMissileKeyCallsTheScriptsFireMissileAt)
{
	Player *p = AddPlayer();
	Ship *enemy = AddShip("kestrel", vector3d(0.0, 0.0, -1000.0));
	auto *cargo = new CargoBody(LuaRef());
	cargo->SetFrame(space->GetRootFrame());
	space->AddBody(cargo);
	Global("player", p);
	Global("enemy", enemy);
	// Without the script's method the key fires nothing, and the game goes on.
	p->SetCombatTarget(enemy);
	{
		TestSupport::LogCapture log;
		Tap(SDLK_m);
		EXPECT_EQ(log.Count("no script method FireMissileAt"), 1);
	}
	ASSERT_EQ(LuaEval(l, "calls = {} function Player:FireMissileAt(kind, target) "
						 "calls[#calls + 1] = { self = self, kind = kind, target = target } return true end"),
		"");
	// No combat target: no call.
	p->SetCombatTarget(nullptr);
	Tap(SDLK_m);
	EXPECT_EQ(LuaEval(l, "return #calls"), "0");
	p->SetCombatTarget(enemy);
	Tap(SDLK_m);
	Expect({ { "local c = calls[1] return #calls, rawequal(c.self, player), c.kind, rawequal(c.target, enemy)", "1 true any true" } });
	// A target that is no ship reaches the script as nil.
	p->SetCombatTarget(cargo);
	Tap(SDLK_m);
	Expect({ { "local c = calls[2] return #calls, c.kind, c.target", "2 any nil" } });
}
