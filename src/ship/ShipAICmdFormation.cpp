// The formation command: a wingman keeps its place at an offset in its leader's axes, catching up
// with a fly-to first when far behind, and ends when the leader goes.

#include "ship/ShipAICmd.h"
#include "ship/ShipAICmdSupport.h"

#include "core/JsonForms.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using namespace AICmdSupport;

AICmdFormation::AICmdFormation(DynamicBody *ship, DynamicBody *leader, const vector3d &offset) :
	AICommand(ship, ShipAICmdName::CMD_FORMATION),
	m_target(leader),
	m_posOff(offset)
{
}

AICmdFormation::AICmdFormation(const Json &aiObj, int depth) :
	AICommand(aiObj, ShipAICmdName::CMD_FORMATION, depth)
{
	m_targetIndex = AISaved::Index(aiObj, "index_for_target");
	m_posOff = AISaved::Vector(aiObj, "pos_off");
}

void AICmdFormation::SaveMembersToJson(Json &aiObj, Space *space)
{
	aiObj["index_for_target"] = space ? space->GetIndexForBody(m_target) : 0u;
	JsonUtils::VectorToJson(aiObj["pos_off"], m_posOff);
}

void AICmdFormation::PostLoadFixup(Space *space)
{
	AICommand::PostLoadFixup(space);
	// A formation is flown on a ship (Ship::AIFlyTo makes one for a ship alone).
	m_target = static_cast<DynamicBody *>(BodyAt(space, m_targetIndex, PhysicsObjectType::SHIP));
	LookUpPropulsion();
}

void AICmdFormation::OnDeleted(const Body *removedBody)
{
	AICommand::OnDeleted(removedBody);
	if (m_target == removedBody)
		m_target = nullptr;
}

std::string AICmdFormation::GetStatusText() const
{
	if (m_child)
		return m_child->GetStatusText();
	return StatusText("Formation: %s, dist %.1fkm", m_target ? m_target->GetLabel().c_str() : "", m_posOff.Length() / 1000.0);
}

bool AICmdFormation::TimeStepUpdate()
{
	DynamicBody *ship = m_dBody;
	if (!ship || !m_prop)
		return false;
	if (!ReadyToFly(ship))
		return false;
	if (!m_target)
		return true; // the leader is gone
	if (!ProcessChild())
		return false;
	// Far from the leader a fly-to child catches up first.
	if (m_target->GetPositionRelTo(ship).LengthSqr() > kCatchUpRange * kCatchUpRange) {
		m_child.reset(new AICmdFlyTo(ship, m_target));
		ProcessChild();
		return false;
	}
	KeepPlace();
	return false;
}

vector3d AICmdFormation::LeaderAcceleration() const
{
	// From the last force on the leader, turned into the ship's frame.
	const double tmass = m_target->GetMass();
	const Frame *leaderFrame = Frame::GetFrame(m_target->GetFrame());
	return tmass > 0.0 && leaderFrame ? leaderFrame->GetOrientRelTo(m_dBody->GetFrame()) * m_target->GetLastForce() / tmass : vector3d(0.0);
}

void AICmdFormation::KeepPlace()
{
	DynamicBody *ship = m_dBody;
	const double dt = StepTime();
	const FrameId shipFrameId = ship->GetFrame();
	const vector3d leaderRel = m_target->GetPositionRelTo(ship);
	// The place in the leader's axes, and the ideal closing speed to it for what the main engine
	// can brake beside the leader's own acceleration; the leader's velocity and acceleration
	// are matched on top.
	const matrix3x3d leaderOrient = m_target->GetOrientRelTo(shipFrameId);
	const vector3d p = leaderOrient * m_posOff + leaderRel;
	const double d = p.Length();
	const vector3d dir = d < 1e-16 ? vector3d(1.0, 0.0, 0.0) : p / d;
	const vector3d rv = m_target->GetVelocityRelTo(ship);
	const vector3d a = LeaderAcceleration();
	const double decel = std::max(0.0, Accel(m_prop, ship, THRUSTER_FORWARD) + a.Dot(dir));
	const double ivel = Propulsion::CalcIdealSpeed(d, 0.0, decel);
	const vector3d change = dir * ivel + rv + a * dt;
	m_prop->ChangeVelocityAlongDirection(ship->GetOrient().Transpose() * change);
	// A braking leader shows its wingman braking too.
	if (m_target->IsType(PhysicsObjectType::SHIP) && m_target->IsDecelerating())
		ship->SetDecelerating(true);
	// Facing the way the leader faces.
	m_prop->TurnToDirection(-leaderOrient.VectorZ(), 0.0);
}
