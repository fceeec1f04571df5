// The kill command: beyond kDogfightRange a fly-to child brings the ship in; inside, it aims ahead
// of the target the way its shots need, fires when the aim is good and the target in reach, dodges
// and keeps a stand-off distance, each on a plan of its own that lasts a random while.

#include "ship/ShipAICmd.h"
#include "ship/ShipAICmdSupport.h"

#include "core/Random.h"
#include "ship/GunManager.h"
#include "world/BodyComponent.h"
#include "world/Projectile.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

using namespace AICmdSupport;

AICmdKill::AICmdKill(DynamicBody *ship, Ship *target) :
	AICommand(ship, ShipAICmdName::CMD_KILL),
	m_target(target)
{
	LookUpComponents();
	if (m_target)
		m_lastVel = m_target->GetVelocity();
}

AICmdKill::AICmdKill(const Json &aiObj, int depth) :
	AICommand(aiObj, ShipAICmdName::CMD_KILL, depth)
{
	m_targetIndex = AISaved::Index(aiObj, "index_for_target");
}

AICmdKill::~AICmdKill()
{
	if (m_guns)
		m_guns->SetAllGroupsFiring(false);
}

const Body *AICmdKill::GetAttackTarget() const
{
	return m_target;
}

void AICmdKill::LookUpComponents()
{
	LookUpPropulsion();
	m_guns = m_dBody ? BodyComponentDB::GetComponent<GunManager>(m_dBody) : nullptr;
}

void AICmdKill::SaveMembersToJson(Json &aiObj, Space *space)
{
	aiObj["index_for_target"] = space ? space->GetIndexForBody(m_target) : 0u;
}

void AICmdKill::PostLoadFixup(Space *space)
{
	AICommand::PostLoadFixup(space);
	m_target = static_cast<Ship *>(BodyAt(space, m_targetIndex, PhysicsObjectType::SHIP));
	// The plans are not saved: they start afresh.
	m_leadTime = m_evadeTime = m_closeTime = 0.0;
	if (m_target)
		m_lastVel = m_target->GetVelocity();
	LookUpComponents();
}

void AICmdKill::OnDeleted(const Body *removedBody)
{
	if (m_target == removedBody)
		m_target = nullptr;
	AICommand::OnDeleted(removedBody);
}

// What one step of the dogfight reads, in the ship's frame.
struct AICmdKill::Engagement {
	double dt = 0.0;
	double now = 0.0;
	vector3d targpos, targvel, targdir, targaccel;
	double dist = 0.0;
	vector3d heading; // the ship's nose
	vector3d leaddir; // where to aim for the first gun's shots to meet the target
	double range = 0.0; // how far the first gun's shots reach
};

bool AICmdKill::TimeStepUpdate()
{
	DynamicBody *ship = m_dBody;
	if (!ship || !ship->IsType(PhysicsObjectType::SHIP) || !m_prop)
		return false;
	if (!ReadyToFly(ship))
		return false;
	if (!m_target || m_target->IsDead())
		return true;

	Engagement e;
	e.dt = StepTime();
	e.now = GameContext::Get().GetTime();
	e.targpos = m_target->GetPositionRelTo(ship);
	e.dist = e.targpos.Length();
	// An approach flight gives way as soon as the target is in dogfight range.
	if (m_child) {
		if (e.dist < kDogfightRange)
			m_child.reset();
		else if (!ProcessChild())
			return false;
	}
	ReadTarget(e);
	if (e.dist >= kDogfightRange) {
		m_child.reset(new AICmdFlyTo(ship, m_target));
		ProcessChild();
		return false;
	}
	AimAndFire(e);
	Manoeuvre(e);
	return false;
}

void AICmdKill::ReadTarget(Engagement &e)
{
	const DynamicBody *ship = m_dBody;
	e.targvel = m_target->GetVelocityRelTo(ship);
	e.targdir = SafeNormalise(e.targpos);
	e.heading = -ship->GetOrient().VectorZ();
	// The target's acceleration, from its velocity a step ago.
	const vector3d tvel = m_target->GetVelocity();
	e.targaccel = e.dt > 0.0 ? (tvel - m_lastVel) / e.dt : vector3d(0.0);
	m_lastVel = tvel;

	double shotSpeed = 0.0;
	if (m_guns && m_guns->GetNumWeapons() > 0) {
		const ProjectileData &p = m_guns->GetWeapon(0).data.projectile;
		shotSpeed = double(p.speed);
		e.range = double(p.lifespan) * double(p.speed);
	}
	e.leaddir = m_prop->GetLeadDirection(m_target, e.targaccel, shotSpeed);
}

void AICmdKill::AimAndFire(const Engagement &e)
{
	if (e.now > m_leadTime)
		PlanAim(e);
	// The aim wanders from the nose towards the lead (and a little about it) over the plan's time,
	// as a pilot's would.
	m_leadOffset += m_leadDrift * e.dt;
	const vector3d aim = m_leadOffset + e.leaddir;
	m_prop->TurnToDirection(aim.LengthSqr() > 0.0 ? aim.Normalized() : e.leaddir,
		(e.leaddir - e.targdir).Dot(SafeNormalise(e.leaddir - e.heading)));
}

void AICmdKill::PlanAim(const Engagement &e)
{
	Random &rng = GameContext::Get().GetRandom();
	// The farther the nose is off the lead, the longer the next plan lasts; the aim starts at the
	// nose and drifts to a point about the lead, scattered more the worse the shot.
	const double hd = (e.leaddir - e.heading).Length();
	const double ld = (e.leaddir - e.targdir).Length();
	m_leadTime = e.now + hd + 0.5 * rng.Double();
	m_leadOffset = e.heading - e.leaddir;
	const double skew = 2.0 * hd + 2.0 * ld + 0.02;
	const double r2 = rng.Double(), r3 = rng.Double(), r4 = rng.Double(), r5 = rng.Double();
	const double span = m_leadTime - e.now;
	auto drift = [&](double r, double offset) {
		return span > 0.0 ? ((r - 0.5) * skew * r5 * 0.5 - offset) / span : 0.0;
	};
	m_leadDrift = vector3d(drift(r2, m_leadOffset.x), drift(r3, m_leadOffset.y), drift(r4, m_leadOffset.z));
	// Fire while the nose is near enough the lead, for the whole plan; never beyond 4 km or
	// the guns' reach.
	const bool fire = 0.5 * rng.Double() * (0.5 * ld + 0.05) + 1.3 * m_dBody->GetPhysRadius() / e.dist > hd;
	if (m_guns) {
		m_guns->SetAllGroupsFiring(fire);
		if (e.dist > std::min(4000.0, e.range))
			m_guns->SetAllGroupsFiring(false);
	}
}

void AICmdKill::Manoeuvre(const Engagement &e)
{
	// The plans weigh the chances by this: 1 with the target off the nose, 0.5 with it well ahead.
	const double skill = e.heading.Dot(e.targdir) < 0.7 ? 1.0 : 0.5;
	vector3d T = m_prop->GetLinThrusterState();
	if (e.now > m_evadeTime)
		T = PlanDodge(e, skill);
	T.z = e.now > m_closeTime ? PlanRange(e, skill) : m_prop->GetLinThrusterState().z;
	m_prop->SetLinThrusterState(T);
}

vector3d AICmdKill::PlanDodge(const Engagement &e, double skill)
{
	Random &rng = GameContext::Get().GetRandom();
	const DynamicBody *ship = m_dBody;
	vector3d T(0.0);
	m_evadeTime = e.now + 0.5 * (7.0 * rng.Double() + 3.0);
	const double x = rng.Double() - 0.5 + skill;
	const matrix3x3d toModel = ship->GetOrient().Transpose();
	// The target's nose in the ship's axes.
	const vector3d tn = toModel * -m_target->GetOrientRelTo(ship->GetFrame()).VectorZ();
	if (x < 1.6 && tn.z < 0.0) {
		// Facing the same way as the target (behind it): follow its slow sideways drift.
		const vector3d tv = toModel * e.targvel;
		if (tv.x * tv.x + tv.y * tv.y < 10000.0) {
			T.x = tv.x > 0.0 ? 1.0 : -1.0;
			T.y = tv.y > 0.0 ? 1.0 : -1.0;
		}
		return T;
	}
	// Otherwise, the nearer the more surely: step out of a steady target's line of fire, or jink
	// at random on both axes or on one.
	const double y = e.dist / 2000.0 + x;
	if (y < 1.0 && m_target->GetAngVelocity().Length() < 0.05) {
		T.x = tn.x < 0.0 ? 1.0 : -1.0;
		T.y = tn.y < 0.0 ? 1.0 : -1.0;
	} else if (y < 1.3) {
		T.x = rng.Int32() & 8 ? 1.0 : -1.0;
		T.y = rng.Int32() & 4 ? 1.0 : -1.0;
	} else if (y < 1.6) {
		const bool xAxis = rng.Int32() & 8;
		const double value = rng.Int32() & 4 ? 1.0 : -1.0;
		(xAxis ? T.x : T.y) = value;
	}
	return T;
}

double AICmdKill::PlanRange(const Engagement &e, double skill)
{
	Random &rng = GameContext::Get().GetRandom();
	const DynamicBody *ship = m_dBody;
	const double mass = ship->GetMass();
	const double decel = mass > 0.0 ? double(m_prop->GetThrust(THRUSTER_REVERSE)) / mass : 0.0;
	m_closeTime = e.now + (4.0 * rng.Double() + 1.0) * skill;
	const double r2 = rng.Double();
	const double r3 = rng.Double();
	// Now and then coast; otherwise close to a stand-off distance (0 to 0.75 km, or 0.25 to
	// 0.625 km with the target well ahead) at the speed the reverse thrusters can stop from.
	if (r3 + skill > 1.5)
		return 0.0;
	const double standOff = 500.0 + skill * (750.0 * r2 - 500.0);
	const double q = (e.dist - standOff) * 2.0 * (decel + e.targaccel.Dot(e.targdir));
	const double ivel = (q < 0.0 ? -1.0 : 1.0) * std::sqrt(std::fabs(q));
	const double c = e.targvel.Dot(e.targdir) + ivel;
	if (c * c < 400.0)
		return 0.0;
	return c > 0.0 ? -1.0 : 1.0;
}
