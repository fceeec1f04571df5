// The fly-around command: an orbit of a body at an altitude and speed, or (as a fly-to's detour) a
// path round it to an aim point. Far from the orbit sphere it flies a tangent leg onto it; on it it
// holds the altitude and goes round along the great circle towards its aim.

#include "ship/ShipAICmd.h"
#include "ship/ShipAICmdSupport.h"

#include "core/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

using namespace AICmdSupport;

AICmdFlyAround::AICmdFlyAround(DynamicBody *ship, Body *obstructor, double altFactor, int32_t mode) :
	AICommand(ship, ShipAICmdName::CMD_FLYAROUND)
{
	Configure(obstructor, altFactor * (obstructor ? obstructor->GetPhysRadius() : 0.0), 0.0, mode);
}

AICmdFlyAround::AICmdFlyAround(DynamicBody *ship, Body *obstructor, double alt, double vel, int32_t mode) :
	AICommand(ship, ShipAICmdName::CMD_FLYAROUND)
{
	Configure(obstructor, alt, vel, mode);
}

AICmdFlyAround::AICmdFlyAround(const Json &aiObj, int depth) :
	AICommand(aiObj, ShipAICmdName::CMD_FLYAROUND, depth)
{
	m_obstructorIndex = AISaved::Index(aiObj, "index_for_obstructor");
	m_vel = AISaved::Number(aiObj, "vel");
	m_alt = AISaved::Number(aiObj, "alt");
	m_targmode = int32_t(AISaved::Integer(aiObj, "targ_mode"));
}

void AICmdFlyAround::Configure(Body *obstructor, double alt, double vel, int32_t mode)
{
	// The altitude is at least the effective radius and stays inside the obstructor's frame.
	// Without a speed the ship goes round at the one where the turn takes gravity and, but for an
	// ordered orbit, 0.8 of the weakest thruster.
	m_obstructor = obstructor;
	m_vel = vel;
	m_targmode = mode;
	m_alt = std::max(alt, AIGetEffectiveRadius(obstructor, m_prop));
	if (obstructor) {
		const Frame *f = Frame::GetFrame(NonRotOf(obstructor->GetFrame()));
		if (f)
			m_alt = std::min(m_alt, 0.95 * f->GetRadius());
	}
	const double a = mode != 2 && m_prop && m_dBody ? MinAccel(m_prop, m_dBody) : 0.0;
	const double gm = kG * GravMass(obstructor);
	if (vel < 1e-30 && m_alt > 0.0)
		m_vel = std::sqrt(gm / m_alt + m_alt * 0.8 * a);
}

void AICmdFlyAround::SaveMembersToJson(Json &aiObj, Space *space)
{
	aiObj["index_for_obstructor"] = space ? space->GetIndexForBody(m_obstructor) : 0u;
	aiObj["vel"] = m_vel;
	aiObj["alt"] = m_alt;
	aiObj["targ_mode"] = m_targmode;
}

void AICmdFlyAround::PostLoadFixup(Space *space)
{
	AICommand::PostLoadFixup(space);
	m_obstructor = BodyAt(space, m_obstructorIndex);
	if (m_obstructor && !m_obstructor->IsType(PhysicsObjectType::TERRAINBODY) &&
		!m_obstructor->IsType(PhysicsObjectType::SPACESTATION)) {
		Log::LogPrintf(Log::Severity::Info,
			"fly-around: \"index_for_obstructor\" %u names no star, planet or station: none taken", m_obstructorIndex);
		m_obstructor = nullptr;
	}
	LookUpPropulsion();
}

void AICmdFlyAround::OnDeleted(const Body *removedBody)
{
	AICommand::OnDeleted(removedBody);
	if (m_obstructor == removedBody)
		m_obstructor = nullptr;
}

std::string AICmdFlyAround::GetStatusText() const
{
	if (m_child)
		return m_child->GetStatusText();
	return StatusText("FlyAround: alt %.1fkm, vel %.1fkm/s, mode %i", m_alt / 1000.0, m_vel / 1000.0, int(m_targmode));
}

double AICmdFlyAround::LimitSpeed(double dist, double targRadius) const
{
	// Towards an aim below the orbit: slow enough to brake for it within dist, and to drop to it
	// in no less than a step.
	if (targRadius > m_alt)
		return m_vel;
	const double dt = StepTime();
	const double reverse = m_prop && m_dBody ? Accel(m_prop, m_dBody, THRUSTER_REVERSE) : 0.0;
	double v = std::min(m_vel, std::sqrt(2.0 * reverse * dist));
	if (dt > 0.0)
		v = std::min(v, std::max(m_alt - targRadius, 0.05 * m_alt) / dt);
	return v;
}

bool AICmdFlyAround::TimeStepUpdate()
{
	if (!m_obstructor)
		return true; // gone, or none taken from a save: nothing left to go round
	DynamicBody *ship = m_dBody;
	if (!ship || !m_prop)
		return false;
	if (ship->IsType(PhysicsObjectType::SHIP)) {
		if (static_cast<Ship *>(ship)->GetFlightState() == ShipFlightState::JUMPING)
			return false;
		if (!ProcessChild())
			return false;
		if (!ReadyToFly(ship))
			return false;
	}
	const FrameId shipFrameId = ship->GetFrame();
	const vector3d ppos = ship->GetPosition();
	const vector3d pvel = ship->GetVelocity();
	const vector3d targpos = AimPoint(ppos, pvel);
	const vector3d obspos = m_obstructor->GetPositionRelTo(shipFrameId) - ppos;
	const double od = obspos.Length();
	const vector3d rel = targpos - ppos;

	// Off the orbit sphere, or with the aim behind: a leg onto the sphere first.
	if (od > 1.1 * m_alt || rel.Dot(pvel) < 0.0) {
		FlyTangentLeg(targpos, rel, od);
		return false;
	}
	const vector3d obsdir = obspos / od;
	if (m_obstructor->GetPhysRadius() > od) {
		ClimbOut(obsdir);
		return false;
	}
	return GoRound(obspos, rel, targpos);
}

vector3d AICmdFlyAround::AimPoint(const vector3d &ppos, const vector3d &pvel) const
{
	// A detour aims at its point; an orbit at a point far ahead along the way the ship goes.
	return m_targmode == 0 ? m_targpos : SafeNormalise(pvel) * ppos.LengthSqr();
}

void AICmdFlyAround::FlyTangentLeg(const vector3d &targpos, const vector3d &rel, double od)
{
	// Fly a tangent leg to where the line of sight touches the orbit sphere, in the obstructor's
	// non-rotating frame; the ship's place is lifted onto a slightly larger sphere when it is
	// below it, so that a tangent point exists.
	DynamicBody *ship = m_dBody;
	const FrameId f = NonRotOf(m_obstructor->GetFrame());
	const Frame *shipFrame = Frame::GetFrame(ship->GetFrame());
	vector3d P = ship->GetPositionRelTo(f);
	if (P.Length() < 1.02 * m_alt)
		P = SafeNormalise(P) * (1.02 * m_alt);
	const vector3d T = shipFrame->GetOrientRelTo(f) * targpos + shipFrame->GetPositionRelTo(f);
	const vector3d D = SafeNormalise(P.Cross(T).Cross(P));
	const double P2 = P.LengthSqr();
	const double L = std::sqrt(std::max(0.0, P2 - m_alt * m_alt));
	const vector3d tpoint = P * (m_alt * m_alt / P2) + D * (m_alt * L / std::sqrt(P2));
	// A detour whose aim is nearer than the sphere stops at the tangent point.
	double speed = m_vel;
	if (m_targmode == 0)
		speed = od + T.LengthSqr() > rel.LengthSqr() ? 0.0 : LimitSpeed((T - tpoint).Length(), T.Length());
	m_child.reset(new AICmdFlyTo(ship, f, tpoint, speed, true));
	ProcessChild();
}

void AICmdFlyAround::ClimbOut(const vector3d &obsdir)
{
	// Inside the obstructor: face away from its centre, then climb at 1 km/s.
	const double ang = m_prop->TurnToDirection(-obsdir, 0.0);
	m_prop->MatchVelocity(ang < 0.05 ? -obsdir * 1000.0 : vector3d(0.0), vector3d(1.0));
}

bool AICmdFlyAround::GoRound(const vector3d &obspos, const vector3d &rel, const vector3d &targpos)
{
	DynamicBody *ship = m_dBody;
	const double dt = StepTime();
	const double od = obspos.Length();
	const vector3d obsdir = obspos / od;
	const double v = m_targmode == 0 ? LimitSpeed(rel.Length(), targpos.Length()) : m_vel;
	// Along the great circle towards the aim, at the ideal speed back to the orbit's altitude,
	// belly to the obstructor.
	const vector3d D = SafeNormalise(obsdir.Cross(rel).Cross(obsdir));
	const vector3d tv = D * v;
	const double err = (obspos + tv * dt).Length() - m_alt;
	const double ivel = Propulsion::CalcIdealSpeed(err, 0.0, MinAccel(m_prop, ship));
	m_prop->MatchVelocity(obsdir * ivel + tv, vector3d(1.0));
	m_prop->TurnToDirection(D, 0.0);
	m_prop->RollToUpDirection(-obsdir, 0.0);
	// An ordered orbit (modes 2 and 3) ends at the second step that needs hardly any thrust.
	if (m_targmode >= 2) {
		if (m_prop->GetLinThrusterState().LengthSqr() < 0.01)
			++m_targmode;
		if (m_targmode == 4) {
			m_prop->SetLinThrusterState(vector3d(0.0));
			return true;
		}
	}
	return false;
}
