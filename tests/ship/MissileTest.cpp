// Missiles and the combat commands: launch, the kamikaze run, the fuze, blast damage by covered
// fraction, ECM, a launcher that goes, the saved form; the kill command's approach and fire.

#include "PlayerTestSupport.h"
#include "ShipTestSupport.h"

#include "collider/CollisionContact.h"
#include "core/Random.h"
#include "core/SavedGameCorruptException.h"
#include "lang/Lang.h"
#include "ship/AICommand.h"
#include "ship/Missile.h"
#include "ship/ShipAICmd.h"
#include "world/Sfx.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace ShipTest;

namespace {

	constexpr double kFullDamage = 100.0 * 4.184 * 16.18033; // default warhead, whole sphere covered

	// A body that records the damage it takes.
	class DamageProbe : public Body {
	public:
		explicit DamageProbe(double radius) { SetPhysRadius(radius); }
		PhysicsObjectType GetType() const override { return PhysicsObjectType::MODELBODY; }
		bool OnDamage(Body *attacker, float kgDamage, const CollisionContact &) override
		{
			damage.push_back(kgDamage);
			this->attacker = attacker;
			return true;
		}
		vector3d GetVelocity() const override { return vel; }
		void Render(Graphics::Renderer *, const Camera *, const vector3d &, const matrix4x4d &) override {}
		vector3d vel;
		std::vector<float> damage;
		Body *attacker = nullptr;
	};

	class MissileTests : public ShipFixture {
	protected:
		void SetUp() override
		{
			ShipFixture::SetUp();
			Missile::RegisterLoader();
		}
		void TearDown() override
		{
			ShipFixture::TearDown();
			Body::UnregisterLoader(PhysicsObjectType::MISSILE);
		}
		Missile *AddMissile(Body *owner, const vector3d &pos, const MissileParameters &params = Dart())
		{
			auto *m = new Missile(owner, params);
			m->SetFrame(space->GetRootFrame());
			m->SetPosition(pos);
			space->AddBody(m);
			return m;
		}
		DamageProbe *AddProbe(double radius, const vector3d &pos)
		{
			auto *p = new DamageProbe(radius);
			p->SetFrame(space->GetRootFrame());
			p->SetPosition(pos);
			space->AddBody(p);
			return p;
		}
		static MissileParameters Dart()
		{
			MissileParameters p;
			p.shipType = "dart";
			return p;
		}
		bool Alive(const Body *b) const
		{
			for (const Body *x : space->GetBodies())
				if (x == b)
					return !b->IsDead();
			return false;
		}
	};

} // namespace

TEST_F(MissileTests, AMissileIsBuiltFromItsDefinitionUnarmedAndFullyFuelled)
{
	ASSERT_EQ(ShipType::types.at("dart").tag, ShipTypeTag::MISSILE);
	Ship *ship = AddShip();
	Missile *m = AddMissile(ship, vector3d(0.0, 0.0, -100.0));
	EXPECT_EQ(m->GetType(), PhysicsObjectType::MISSILE);
	EXPECT_TRUE(m->IsType(PhysicsObjectType::DYNAMICBODY));
	EXPECT_DOUBLE_EQ(m->GetMass(), 1000.0);
	EXPECT_EQ(m->GetLabel(), std::string(Lang::MISSILE));
	EXPECT_FALSE(m->IsArmed());
	EXPECT_EQ(m->GetPropulsion()->GetFuel(), 1.0);
	EXPECT_EQ(m->GetPropulsion()->GetFuelReserve(), 0.0);
	EXPECT_GT(m->GetPropulsion()->GetThrust(THRUSTER_FORWARD), 0.0f);
	m->Arm();
	EXPECT_TRUE(m->IsArmed());
	EXPECT_TRUE(std::get<bool>(m->Properties().Get("isArmed").value));
}

TEST_F(MissileTests, ALaunchedArmedMissileRunsIntoItsTargetAndHitsIt)
{
	Ship *launcher = AddShip("kestrel", vector3d(0.0));
	Ship *target = AddShip("kestrel", vector3d(0.0, 0.0, -3000.0));
	const float hull = target->GetHullMassLeft();
	launcher->SetFlightState(ShipFlightState::DOCKED);
	EXPECT_EQ(launcher->SpawnMissile(Dart(), target), nullptr); // only while flying
	launcher->SetFlightState(ShipFlightState::FLYING);
	Missile *m = launcher->SpawnMissile(Dart(), target);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->GetOwner(), launcher);
	ASSERT_NE(m->GetAICommand(), nullptr);
	EXPECT_EQ(m->GetAICommand()->GetType(), ShipAICmdName::CMD_KAMIKAZE);
	EXPECT_NEAR((m->GetVelocity() - launcher->GetVelocity()).Dot(-launcher->GetOrient().VectorZ()), 40.0, 1e-9);
	m->Arm();
	int steps = 0;
	while (Alive(m) && steps < 60 * 120) {
		Step();
		++steps;
	}
	EXPECT_FALSE(Alive(m));
	EXPECT_LT(target->GetHullMassLeft() + target->GetShieldMassLeft(), hull);
	int hits = 0;
	for (const Event &e : events)
		hits += e.name == "onShipHit" && e.body == target && e.other == launcher;
	EXPECT_EQ(hits, 1);
}

TEST_F(MissileTests, TheBlastDamagesByCoveredFractionAndFourTimesOnTheTarget)
{
	Ship *launcher = AddShip("kestrel", vector3d(0.0, 0.0, 100000.0));
	Missile *m = AddMissile(launcher, vector3d(0.0));
	DamageProbe *atCentre = AddProbe(0.0, vector3d(0.0));
	DamageProbe *near = AddProbe(10.0, vector3d(110.0, 0.0, 0.0));
	DamageProbe *target = AddProbe(10.0, vector3d(-110.0, 0.0, 0.0));
	DamageProbe *far = AddProbe(1.0, vector3d(0.0, 1500.0, 0.0));
	DamageProbe *outside = AddProbe(100.0, vector3d(0.0, 2500.0, 0.0));
	Step(); // the near-body index learns where everyone is
	m->AIKamikaze(target);
	m->ECMAttack(1); // not above the resistance of 1
	EXPECT_TRUE(Alive(m));
	m->ECMAttack(2);
	EXPECT_TRUE(m->IsDead());
	ASSERT_EQ(atCentre->damage.size(), 1u);
	EXPECT_NEAR(atCentre->damage[0], kFullDamage, 0.01); // radius 0 at the centre: all of it
	EXPECT_TRUE(std::isfinite(atCentre->damage[0]));
	EXPECT_EQ(atCentre->attacker, launcher);
	const double fraction = (10.0 * 10.0) / (4.0 * 100.0 * 100.0);
	ASSERT_EQ(near->damage.size(), 1u);
	EXPECT_NEAR(near->damage[0], kFullDamage * fraction, 0.01);
	ASSERT_EQ(target->damage.size(), 1u);
	EXPECT_NEAR(target->damage[0], 4.0 * kFullDamage * fraction, 0.01);
	EXPECT_TRUE(far->damage.empty()); // below 5 kg
	EXPECT_TRUE(outside->damage.empty()); // beyond the effective radius
}

TEST_F(MissileTests, AMissileWhoseLauncherGoesExplodes)
{
	Ship *launcher = AddShip("kestrel", vector3d(0.0));
	Missile *m = AddMissile(launcher, vector3d(0.0, 0.0, -500.0));
	Step();
	ASSERT_TRUE(Alive(m));
	space->KillBody(launcher);
	Step();
	Step();
	EXPECT_FALSE(Alive(m));
}

TEST_F(MissileTests, TheFuzeFiresCloseByOrOnClosingCourses)
{
	Ship *launcher = AddShip("kestrel", vector3d(0.0, 0.0, 100000.0));
	struct Case {
		const char *what;
		double dist;
		double bodySpeed; // along +x, away from the missile at the origin side
		bool explodes;
	};
	const Case cases[] = {
		{ "9 m, moving away", 9.0, 20.0, true },
		{ "30 m, moving away", 30.0, 20.0, false },
		{ "30 m, closing", 30.0, -20.0, true },
		{ "80 m, closing", 80.0, -20.0, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Missile *m = AddMissile(launcher, vector3d(0.0));
		m->SetVelocity(vector3d(1.0, 0.0, 0.0));
		DamageProbe *other = AddProbe(1.0, vector3d(c.dist, 0.0, 0.0));
		other->vel = vector3d(c.bodySpeed, 0.0, 0.0);
		Step(); // indexed, not yet armed
		ASSERT_TRUE(Alive(m));
		m->Arm();
		Step();
		EXPECT_EQ(!Alive(m), c.explodes);
		if (Alive(m))
			space->KillBody(m);
		space->KillBody(other);
		Step();
	}
}

TEST_F(MissileTests, AMissileInFlightSavesAndLoadsByteIdentically)
{
	Ship *launcher = AddShip("kestrel", vector3d(0.0));
	Ship *target = AddShip("kestrel", vector3d(0.0, 0.0, -50000.0));
	launcher->SetFlightState(ShipFlightState::FLYING);
	Missile *m = launcher->SpawnMissile(Dart(), target);
	ASSERT_NE(m, nullptr);
	for (int i = 0; i < 30; ++i)
		Step();
	const std::string first = Reload();
	EXPECT_NE(first.find("\"missile\""), std::string::npos);
	EXPECT_EQ(SaveText(), first);
	Missile *loaded = nullptr;
	for (Body *b : space->GetBodies())
		if (b->IsType(PhysicsObjectType::MISSILE))
			loaded = static_cast<Missile *>(b);
	ASSERT_NE(loaded, nullptr);
	ASSERT_NE(loaded->GetOwner(), nullptr);
	ASSERT_NE(loaded->GetAICommand(), nullptr);
	EXPECT_NE(loaded->GetAICommand()->GetAttackTarget(), nullptr);
	EXPECT_NE(loaded->GetPropulsion()->GetLinThrusterState(), vector3d(0.0));

	// A missile of an unknown type, or without its own object, is corrupt.
	const std::string text = first;
	for (const char *bad : { "unknown type", "no missile object" }) {
		SCOPED_TRACE(bad);
		Json broken = Json::parse(text);
		std::function<bool(Json &)> edit = [&](Json &j) {
			if (j.is_object()) {
				if (j.contains("missile")) {
					if (std::string(bad) == "unknown type")
						j["missile"]["ship_type_id"] = "no_such_missile";
					else
						j.erase("missile");
					return true;
				}
				for (auto &[k, v] : j.items())
					if (edit(v))
						return true;
			} else if (j.is_array()) {
				for (Json &v : j)
					if (edit(v))
						return true;
			}
			return false;
		};
		ASSERT_TRUE(edit(broken));
		EXPECT_THROW(Load(broken), SavedGameCorruptException);
	}
}

TEST_F(MissileTests, TheKillCommandClosesInFromAfarAndStopsFiringWhenReplaced)
{
	Ship *attacker = AddShip("kestrel", vector3d(0.0));
	Ship *target = AddShip("kestrel", vector3d(0.0, 0.0, -20000.0));
	attacker->AIKill(target);
	EXPECT_TRUE(attacker->AIIsAttacking(target));
	EXPECT_FALSE(attacker->AIIsAttacking(attacker));
	auto *kill = dynamic_cast<AICmdKill *>(attacker->GetAICommand());
	ASSERT_NE(kill, nullptr);
	Step();
	ASSERT_NE(kill->GetChild(), nullptr); // beyond 16 km: a fly-to child
	EXPECT_EQ(kill->GetChild()->GetType(), ShipAICmdName::CMD_FLYTO);
	EXPECT_FALSE(attacker->GetGunManager()->IsFiring()); // no weapons: never fires

	// Inside 16 km the child goes in that step and the dogfight starts.
	attacker->SetPosition(vector3d(0.0, 0.0, -9000.0));
	Step();
	EXPECT_EQ(kill->GetChild(), nullptr);

	// Replacing the command silences the guns.
	attacker->GetGunManager()->SetAllGroupsFiring(true);
	attacker->AIHoldPosition();
	EXPECT_FALSE(attacker->AIIsAttacking(target));
	for (unsigned g = 0; g < 4; ++g)
		EXPECT_FALSE(attacker->GetGunManager()->IsGroupFiring(g));

	// A kill whose target goes ends with "NONE".
	std::vector<std::string> completed;
	Ship::GetHooks().aiCompleted.Fill("MissileTest", [&](Ship *, const char *message) { completed.push_back(message); });
	attacker->AIKill(target);
	space->KillBody(target);
	Step();
	Step();
	EXPECT_EQ(attacker->GetAICommand(), nullptr);
	ASSERT_EQ(completed.size(), 1u);
	EXPECT_EQ(completed[0], "NONE");
}

TEST_F(MissileTests, AnArmedKillerFiresOnlyInRangeAndFallsSilentWhenReplaced)
{
	// A gun whose shots reach 2 km (1 km/s for 2 s), too weak to kill the target in the run.
	Ship *attacker = AddShip("skiff", vector3d(0.0));
	GunManager *guns = attacker->GetGunManager();
	const float wide[2] = { 30.0f, 30.0f };
	ASSERT_TRUE(guns->AddWeaponMount("m", "", wide));
	GunManager::WeaponData gun;
	gun.rpm = 600.0f;
	gun.projectile.speed = 1000.0f;
	gun.projectile.lifespan = 2.0f;
	gun.projectile.damage = 0.01f;
	gun.projectile.length = 10.0f;
	gun.projectile.width = 1.0f;
	ASSERT_TRUE(guns->MountWeapon("m", gun));
	guns->SetGroupFireWithoutTargeting(0, true);
	constexpr double kRange = 2000.0;
	// Straight ahead, beyond the guns' reach but inside the dogfight's 16 km.
	Ship *target = AddShip("kestrel", vector3d(0.0, 0.0, -6000.0));
	target->AIHoldPosition();
	attacker->AIKill(target);

	double nearestBeforeFirst = 1e30;
	double farthestOnTurningOn = 0.0;
	int turnedOn = 0, shotSteps = 0, shotsOutOfRange = 0;
	bool wasFiring = false;
	for (int i = 0; i < 60 * 60 && turnedOn < 3; ++i) {
		const double dist = target->GetPositionRelTo(attacker).Length();
		Step();
		const bool firing = guns->IsGroupFiring(0);
		if (firing && !wasFiring) {
			++turnedOn;
			farthestOnTurningOn = std::max(farthestOnTurningOn, dist);
		}
		if (!turnedOn)
			nearestBeforeFirst = std::min(nearestBeforeFirst, dist);
		if (guns->FiredThisStep(0)) {
			++shotSteps;
			// A decision to fire holds until the next aim (at most about a second), so a shot may
			// leave a little beyond the range while closing in, never from afar.
			shotsOutOfRange += dist > kRange + 500.0;
		}
		wasFiring = firing;
	}
	EXPECT_LT(nearestBeforeFirst, kRange + 500.0); // it closed in before it fired
	ASSERT_GT(turnedOn, 0);
	EXPECT_LE(farthestOnTurningOn, kRange); // only ever decided to fire in range
	EXPECT_GT(shotSteps, 0);
	EXPECT_EQ(shotsOutOfRange, 0);

	// Replaced while firing: every group stops at once, and no shot leaves afterwards.
	for (int i = 0; i < 60 * 30 && !guns->IsGroupFiring(0); ++i)
		Step();
	ASSERT_TRUE(guns->IsGroupFiring(0));
	attacker->AIHoldPosition();
	EXPECT_FALSE(guns->IsFiring());
	EXPECT_FALSE(guns->IsGroupFiring(0));
	for (int i = 0; i < 120; ++i) {
		Step();
		EXPECT_FALSE(guns->FiredThisStep(0)) << i;
	}
	EXPECT_FALSE(attacker->AIIsAttacking(target));
}

TEST_F(MissileTests, AKamikazeAgainstADeadTargetEndsAtOnce)
{
	Ship *ship = AddShip("kestrel", vector3d(0.0));
	Ship *target = AddShip("kestrel", vector3d(0.0, 0.0, -5000.0));
	target->SetDead(true);
	ship->AIKamikaze(target);
	EXPECT_TRUE(ship->AIIsAttacking(target));
	ship->AITimeStep(1.0f / 60.0f);
	EXPECT_EQ(ship->GetAICommand(), nullptr);
	target->SetDead(false);
}

TEST_F(MissileTests, ASeededScenarioRunTwiceSavesTheSame)
{
	auto run = [this]() {
		space.reset();
		context.space = nullptr;
		Frame::DeleteFrames();
		context.time = 0.0;
		context.GetRandom().Seed(1234u);
		MakeSpace();
		Ship *hunter = AddShip("kestrel", vector3d(0.0));
		Ship *prey = AddShip("kestrel", vector3d(2000.0, 500.0, -6000.0));
		Ship *launcher = AddShip("kestrel", vector3d(-3000.0, 0.0, 0.0));
		hunter->AIKill(prey);
		prey->AIFlyTo(launcher);
		launcher->SpawnMissile(Dart(), prey);
		for (int i = 0; i < 600; ++i)
			Step();
		return SaveText();
	};
	const std::string first = run();
	const std::string second = run();
	EXPECT_EQ(first, second);
	EXPECT_NE(first.find("\"command_name\":4"), std::string::npos); // the kill still runs
}

// A missile under thrust leaves smoke in its frame (a puff at least every 4 s, at most 100 in
// size); one coasting without thrust leaves none.
TEST_F(MissileTests, AThrustingMissileLeavesSmokeAndACoastingOneNone)
{
	Ship *launcher = AddShip("kestrel", vector3d(0.0));
	Ship *target = AddShip("kestrel", vector3d(0.0, 0.0, -200000.0));
	Missile *coasting = AddMissile(launcher, vector3d(5000.0, 0.0, 0.0));
	coasting->SetVelocity(vector3d(0.0, 0.0, -100.0));
	for (int i = 0; i < 60 * 5; ++i)
		Step();
	SfxManager *sfx = Frame::GetFrame(space->GetRootFrame())->GetSfxIfAny();
	EXPECT_TRUE(!sfx || sfx->GetNumberInstances(SfxType::SMOKE) == 0);

	launcher->SetFlightState(ShipFlightState::FLYING);
	Missile *m = launcher->SpawnMissile(Dart(), target);
	ASSERT_NE(m, nullptr);
	for (int i = 0; i < 60 * 5; ++i)
		Step();
	ASSERT_TRUE(Alive(m));
	ASSERT_NE(m->GetPropulsion()->GetLinThrusterState(), vector3d(0.0));
	sfx = Frame::GetFrame(space->GetRootFrame())->GetSfxIfAny();
	ASSERT_NE(sfx, nullptr);
	ASSERT_GE(sfx->GetNumberInstances(SfxType::SMOKE), 1u);
	for (size_t i = 0; i < sfx->GetNumberInstances(SfxType::SMOKE); ++i) {
		const Sfx &smoke = sfx->GetInstanceByIndex(SfxType::SMOKE, i);
		EXPECT_GT(smoke.size, 0.0f);
		EXPECT_LE(smoke.size, 100.0f);
	}
}

namespace {

	// The raider types of the traffic, read from its script's `raiders` list so that a new raider
	// type is tried too; empty when the list can't be found.
	std::vector<std::string> TrafficRaiders()
	{
		std::ifstream in(std::string(KX_SOURCE_DIR) + "/data/modules/Traffic.lua");
		std::stringstream text;
		text << in.rdbuf();
		const std::string script = text.str();
		std::smatch list;
		std::vector<std::string> types;
		if (!std::regex_search(script, list, std::regex(R"(\braiders\s*=\s*\{([^}]*)\})")))
			return types;
		const std::string names = list[1].str();
		const std::regex quoted(R"(['"]([^'"]+)['"])");
		for (auto it = std::sregex_iterator(names.begin(), names.end(), quoted); it != std::sregex_iterator(); ++it)
			types.push_back((*it)[1].str());
		return types;
	}

	// The player's ship of a new game, attacked by the traffic's raiders.
	class MissileAtRaiderTests : public PlayerTest::PlayerFixture {
	protected:
		void SetUp() override
		{
			PlayerTest::PlayerFixture::SetUp();
			Missile::RegisterLoader();
		}
		void TearDown() override
		{
			PlayerTest::PlayerFixture::TearDown();
			Body::UnregisterLoader(PhysicsObjectType::MISSILE);
		}
		bool Alive(const Body *b) const
		{
			for (const Body *x : space->GetBodies())
				if (x == b)
					return !b->IsDead();
			return false;
		}

		struct Run {
			bool fired = false;
			double launch = 0.0; // the raider's distance from the player at the launch
			bool hit = false; // the raider took the blast
			int steps = 0; // from launch to the blast
			double closest = 1e30; // the missile's closest approach to the raider
			double last = 1e30; // its distance at the last step before the blast
			double fuel = 1.0; // the missile's fuel left then
		};
		// The player (the start ship, at rest, facing -z) fires a dart as the game's missile key
		// does (armed two seconds later) at a raider of the type that flies its attack orders on
		// the player; the raider starts at `start` and is given `lead` steps of its orders before
		// the launch.
		Run FireAtRaider(const std::string &raiderType, const vector3d &start, int lead, int maxSteps)
		{
			Run run;
			Player *player = AddPlayer();
			player->SetShipType("kanara");
			player->SetFlightState(ShipFlightState::FLYING);
			Ship *raider = AddShip(raiderType, start);
			raider->AIKill(player);
			for (int i = 0; i < lead; ++i)
				Step();
			MissileParameters dart;
			dart.shipType = "dart";
			Missile *m = player->SpawnMissile(dart, raider);
			if (!m)
				return run;
			run.fired = true;
			run.launch = raider->GetPositionRelTo(player).Length();
			const size_t eventsBefore = events.size();
			constexpr int kArmDelay = 2 * 60;
			while (run.steps < maxSteps && Alive(m) && Alive(raider)) {
				if (run.steps == kArmDelay)
					m->Arm();
				run.last = raider->GetPositionRelTo(m).Length();
				run.closest = std::min(run.closest, run.last);
				run.fuel = m->GetPropulsion()->GetFuel();
				Step();
				++run.steps;
			}
			for (size_t i = eventsBefore; i < events.size(); ++i)
				run.hit = run.hit || (events[i].name == "onShipHit" && events[i].body == raider && events[i].other == player);
			return run;
		}
	};

} // namespace

// Fired from 1–2 km, a missile hits every raider type of the traffic flying its attack orders on
// the player, whatever side it comes from: it out-accelerates each, forward and sideways, and
// closes its run inside the fuze distance.
TEST_F(MissileAtRaiderTests, AMissileHitsEachRaiderTypeAttackingThePlayer)
{
	const std::vector<std::string> raiders = TrafficRaiders();
	ASSERT_FALSE(raiders.empty()) << "no raiders list in data/modules/Traffic.lua";
	struct Geometry {
		const char *what;
		vector3d dir;
		int lead; // steps of the raider's orders before the launch
	};
	const Geometry geometries[] = {
		{ "ahead, fired at once", vector3d(0.0, 0.0, -1.0), 0 },
		{ "ahead, after three seconds of its orders", vector3d(0.0, 0.0, -1.0), 3 * 60 },
		{ "to the side", vector3d(0.8, 0.0, -0.6), 60 },
		{ "above and behind", vector3d(0.0, 0.6, 0.8), 60 },
	};
	const double fuze = double(MissileParameters().fuzeRadius);
	constexpr int kMaxSteps = 60 * 20;
	for (const std::string &type : raiders) {
		for (const Geometry &g : geometries) {
			for (double dist : { 1000.0, 1500.0, 2000.0 }) {
				SCOPED_TRACE(type + ", " + g.what + ", " + std::to_string(int(dist)) + " m");
				const Run run = FireAtRaider(type, g.dir * dist, g.lead, kMaxSteps);
				ASSERT_TRUE(run.fired);
				EXPECT_NEAR(run.launch, dist, 150.0);
				EXPECT_TRUE(run.hit) << "closest approach " << run.closest << " m";
				EXPECT_LT(run.last, fuze + 10.0) << "closest approach " << run.closest << " m";
				EXPECT_LT(run.steps, kMaxSteps);
				EXPECT_GT(run.fuel, 0.5); // a run from 2 km takes at most half the tank
				context.player = nullptr;
				space.reset();
				::Frame::DeleteFrames();
				events.clear();
			}
		}
	}
}
