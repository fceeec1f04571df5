// The docking flow of a station, as far as it needs nothing of ships: a clearance that has run
// out lapses, and the doors move. Granting clearances, the docking contact, the stages that move
// a ship and launching come with the ships that take part in them.

#include "scenegraph/Animation.h"
#include "station/SpaceStation.h"

#include <algorithm>

bool SpaceStation::OnCollision(Body *, uint32_t, double)
{
	// An ordinary contact: Space applies its response.
	return true;
}

void SpaceStation::DockingUpdate(float timeStep)
{
	for (ShipDocking &sd : m_shipDocking) {
		if (!sd.ship)
			continue;
		if (sd.stage == DockStage::CLEARANCE_GRANTED && sd.stagePos >= 1.0) {
			QueueEvent("onDockingClearanceExpired", this, sd.ship);
			sd.ship = nullptr;
			m_doorAnimationStep = -0.3;
			sd.stage = DockStage::NONE;
		}
	}
	m_doorAnimationState = std::clamp(m_doorAnimationState + double(timeStep) * m_doorAnimationStep, 0.0, 1.0);
	if (m_doorAnimation) {
		m_doorAnimation->SetProgress(m_doorAnimationState);
		m_doorAnimation->Interpolate();
	}
}

void SpaceStation::PlaceDockingShips()
{
}
