// The hold-position command: the ship keeps still in its frame until it is given another command.

#include "ship/ShipAICmd.h"
#include "ship/ShipAICmdSupport.h"

#include <nlohmann/json.hpp>

AICmdHoldPosition::AICmdHoldPosition(DynamicBody *ship) :
	AICommand(ship, ShipAICmdName::CMD_HOLDPOSITION)
{
}

AICmdHoldPosition::AICmdHoldPosition(const Json &aiObj, int depth) :
	AICommand(aiObj, ShipAICmdName::CMD_HOLDPOSITION, depth)
{
}

bool AICmdHoldPosition::TimeStepUpdate()
{
	if (m_prop)
		m_prop->MatchVelocity(vector3d(0.0), vector3d(1.0));
	return false;
}

void AICmdHoldPosition::PostLoadFixup(Space *space)
{
	AICommand::PostLoadFixup(space);
	LookUpPropulsion();
}
