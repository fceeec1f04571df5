// The kamikaze command: a ship or missile runs into its target, guns silent. It ends when the
// target goes or dies; a missile's fuze does the rest.

#include "ship/ShipAICmd.h"
#include "ship/ShipAICmdSupport.h"

#include <nlohmann/json.hpp>

#include <cmath>

using namespace AICmdSupport;

AICmdKamikaze::AICmdKamikaze(DynamicBody *body, Body *target) :
	AICommand(body, ShipAICmdName::CMD_KAMIKAZE),
	m_target(target)
{
}

AICmdKamikaze::AICmdKamikaze(const Json &aiObj, int depth) :
	AICommand(aiObj, ShipAICmdName::CMD_KAMIKAZE, depth)
{
	m_targetIndex = AISaved::Index(aiObj, "index_for_target");
}

void AICmdKamikaze::SaveMembersToJson(Json &aiObj, Space *space)
{
	aiObj["index_for_target"] = space ? space->GetIndexForBody(m_target) : 0u;
}

void AICmdKamikaze::PostLoadFixup(Space *space)
{
	AICommand::PostLoadFixup(space);
	m_target = BodyAt(space, m_targetIndex);
	LookUpPropulsion();
}

void AICmdKamikaze::OnDeleted(const Body *removedBody)
{
	AICommand::OnDeleted(removedBody);
	if (m_target == removedBody)
		m_target = nullptr;
}

bool AICmdKamikaze::TimeStepUpdate()
{
	DynamicBody *body = m_dBody;
	if (!m_target || m_target->IsDead())
		return true;
	if (!body || !m_prop)
		return false;
	if (body->IsType(PhysicsObjectType::SHIP)) {
		if (!ReadyToFly(body))
			return false;
		static_cast<Ship *>(body)->SetGunState(0, false);
	}
	// Head for the target, on top of its own velocity, at the speed a quarter of the main engine
	// could stop from within the distance (never below two seconds of full thrust), turned
	// towards the change that takes.
	const vector3d targpos = m_target->GetPositionRelTo(body);
	const double dist = targpos.Length();
	const vector3d dir = SafeNormalise(targpos);
	const double a = Accel(m_prop, body, THRUSTER_FORWARD);
	const double v = std::sqrt(4.0 * a * a + 2.0 * dist * 0.25 * a);
	const vector3d desired = dir * v + m_target->GetVelocityRelTo(body->GetFrame());
	const vector3d rel = desired - body->GetVelocity();
	m_prop->RestoreThrusterStates(vector3d(0.0), vector3d(0.0));
	m_prop->TurnToDirection(SafeNormalise(rel), 0.0);
	m_prop->MatchModelVelocity(body->GetOrient().Transpose() * desired);
	return false;
}
