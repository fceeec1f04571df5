// The readiness check every flying command makes first.

#include "ship/ShipAICmdSupport.h"

namespace AICmdSupport {

	bool ReadyToFly(DynamicBody *body)
	{
		if (!body->IsType(PhysicsObjectType::SHIP))
			return true;
		Ship *ship = static_cast<Ship *>(body);
		switch (ship->GetFlightState()) {
		case ShipFlightState::FLYING: ship->SetWheelState(false); return true;
		case ShipFlightState::DOCKED: ship->Undock(); return false;
		case ShipFlightState::LANDED: ship->BlastOff(); return false;
		default: return false;
		}
	}

} // namespace AICmdSupport
