// The docking command: from anywhere in the system into a bay of a station.

#include "ship/ShipAICmd.h"
#include "ship/ShipAICmdSupport.h"

#include "core/JsonForms.h"
#include "core/SavedGameCorruptException.h"
#include "station/SpaceStation.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

using namespace AICmdSupport;

namespace {

	// The mass that pulls at the station: the body owning its frame, unless that is a station
	// (an orbital station's own frame) or there is none.
	double FrameBodyMass(const Body *station)
	{
		const Frame *f = Frame::GetFrame(station->GetFrame());
		const Body *body = f ? f->GetBody() : nullptr;
		return body && !body->IsType(PhysicsObjectType::SPACESTATION) ? body->GetMass() : 0.0;
	}

	// Gravity at a position of the station's frame, m/s².
	double GravityAt(const Body *station, const vector3d &pos)
	{
		const double r2 = pos.LengthSqr();
		return r2 > 0.0 ? kG * FrameBodyMass(station) / r2 : 0.0;
	}

	// A right-handed turn by angle about a unit axis.
	matrix3x3d RotationAbout(const vector3d &a, double angle)
	{
		const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
		matrix3x3d m;
		m[0] = t * a.x * a.x + c, m[1] = t * a.x * a.y - s * a.z, m[2] = t * a.x * a.z + s * a.y;
		m[3] = t * a.x * a.y + s * a.z, m[4] = t * a.y * a.y + c, m[5] = t * a.y * a.z - s * a.x;
		m[6] = t * a.x * a.z - s * a.y, m[7] = t * a.y * a.z + s * a.x, m[8] = t * a.z * a.z + c;
		return m;
	}

} // namespace

AICmdDock::AICmdDock(DynamicBody *ship, SpaceStation *target) :
	AICommand(ship, ShipAICmdName::CMD_DOCK),
	m_target(target)
{
	if (!ship || !target || !ship->IsType(PhysicsObjectType::SHIP) || !m_prop)
		return;
	// Refuse a station the ship could never reach: air it cannot stand, or gravity its upward
	// thrust cannot beat.
	const Frame *f = Frame::GetFrame(target->GetFrame());
	const Body *owner = f ? f->GetBody() : nullptr;
	if (target->IsGroundStation() && owner && owner->IsType(PhysicsObjectType::PLANET)) {
		if (const auto *air = dynamic_cast<const PlanetAtmosphere *>(owner)) {
			double pressure = 0.0, density = 0.0;
			air->GetAtmosphericState(target->GetPosition().Length(), &pressure, &density);
			if (pressure > static_cast<Ship *>(ship)->GetAtmosphericPressureLimit()) {
				ship->SetAIMessage(int32_t(ShipAIError::PRESS_TOO_HIGH));
				m_target = nullptr;
				return;
			}
		}
	}
	if (GravityAt(target, target->GetPosition()) > Accel(m_prop, ship, THRUSTER_UP)) {
		ship->SetAIMessage(int32_t(ShipAIError::GRAV_TOO_HIGH));
		m_target = nullptr;
	}
}

AICmdDock::AICmdDock(const Json &aiObj, int depth) :
	AICommand(aiObj, ShipAICmdName::CMD_DOCK, depth)
{
	m_targetIndex = AISaved::Index(aiObj, "index_for_target");
	m_dockPos = AISaved::Vector(aiObj, "dock_pos");
	m_dockDir = AISaved::Vector(aiObj, "dock_dir");
	m_dockUpDir = AISaved::Vector(aiObj, "dock_up_dir");
	const int64_t state = AISaved::Integer(aiObj, "state");
	// A state the approach does not have would steer to a point never read.
	if (state < kReadFirstPoint || state > kSteerIn)
		throw SavedGameCorruptException("ai_command: docking \"state\" " + std::to_string(state) + " is out of range");
	m_state = int32_t(state);
}

void AICmdDock::SaveMembersToJson(Json &aiObj, Space *space)
{
	aiObj["index_for_target"] = space ? space->GetIndexForBody(m_target) : 0u;
	JsonUtils::VectorToJson(aiObj["dock_pos"], m_dockPos);
	JsonUtils::VectorToJson(aiObj["dock_dir"], m_dockDir);
	JsonUtils::VectorToJson(aiObj["dock_up_dir"], m_dockUpDir);
	aiObj["state"] = uint32_t(m_state);
}

void AICmdDock::PostLoadFixup(Space *space)
{
	AICommand::PostLoadFixup(space);
	m_target = static_cast<SpaceStation *>(BodyAt(space, m_targetIndex, PhysicsObjectType::SPACESTATION));
	LookUpPropulsion();
}

void AICmdDock::OnDeleted(const Body *removedBody)
{
	AICommand::OnDeleted(removedBody);
	if (m_target == removedBody) {
		// Its approach flight aims at a point of the station's frame: the order ends with it.
		m_target = nullptr;
		m_child.reset();
	}
}

std::string AICmdDock::GetStatusText() const
{
	if (m_child)
		return m_child->GetStatusText();
	return StatusText("Dock: target %s, state %i", m_target ? m_target->GetLabel().c_str() : "", int(m_state));
}

bool AICmdDock::TimeStepUpdate()
{
	if (!ProcessChild())
		return false;
	if (!m_target)
		return true;
	if (!m_dBody || !m_dBody->IsType(PhysicsObjectType::SHIP) || !m_prop)
		return false;
	Ship *ship = static_cast<Ship *>(m_dBody);
	// The fly-to child has brought the ship to the first point.
	if (m_state == kFlyToFirstPoint)
		m_state = kAtFirstPoint;

	if (ship->GetFlightState() == ShipFlightState::DOCKED && ship->GetDockedWith() == m_target) {
		m_prop->RestoreThrusterStates(vector3d(0.0), vector3d(0.0));
		return true;
	}
	switch (ship->GetFlightState()) {
	case ShipFlightState::FLYING: break;
	case ShipFlightState::DOCKED: ship->Undock(); return false;
	case ShipFlightState::LANDED: ship->BlastOff(); return false;
	default: return false; // docking, undocking, jumping, in hyperspace
	}

	if (ship->GetPositionRelTo(m_target).LengthSqr() > kFlyToRange * kFlyToRange) {
		SetChild(new AICmdFlyTo(ship, m_target));
		ProcessChild();
		return false;
	}
	const int port = HoldClearance(ship);
	if (port == -1) {
		ship->SetAIMessage(int32_t(ShipAIError::REFUSED_PERM));
		return true;
	}
	if (m_state == kReadFirstPoint || m_state == kAtFirstPoint || m_state == kReadSecondPoint) {
		if (!ReadApproachPoint(ship, port)) {
			ship->SetAIMessage(int32_t(ShipAIError::REFUSED_PERM));
			return true;
		}
	}
	if (m_state == kFlyToFirstPoint) {
		SetChild(new AICmdFlyTo(ship, m_target->GetFrame(), m_dockPos, 0.0, false));
		ProcessChild();
		return false;
	}
	SteerToPort(ship);
	return false;
}

int AICmdDock::HoldClearance(Ship *ship)
{
	int port = m_target->GetMyDockingPort(ship);
	if (port != -1)
		return port;
	const bool granted = m_target->GetDockingClearance(ship);
	port = m_target->GetMyDockingPort(ship);
	return granted ? port : -1;
}

bool AICmdDock::ReadApproachPoint(Ship *ship, int port)
{
	const bool orbital = !m_target->IsGroundStation();
	SpaceStationType::PositionOrient dockpos;
	const DockStage stage = m_state == kReadFirstPoint ? DockStage::APPROACH1 : DockStage::APPROACH2;
	// A bay without approach points (possible only in a hand-made saved game) cannot be flown
	// into: steering to an unread point would fly anywhere.
	if (!m_target->GetStationType()->GetApproachWaypoint(port, stage, dockpos))
		return false;
	if (m_state != kAtFirstPoint)
		m_dockPos = dockpos.pos;
	// From here on the whole tank may be used.
	m_prop->SetFuelReserve(0.0);
	m_dockDir = dockpos.zaxis.NormalizedSafe();
	m_dockUpDir = dockpos.yaxis.NormalizedSafe() * (orbital ? -1.0 : 1.0);
	if (m_state == kAtFirstPoint) {
		m_state = kLineUp;
		return true;
	}
	// On a pad the ship's gear is to touch it: aim its origin its landing height back.
	if (!orbital && m_state == kReadSecondPoint)
		m_dockPos -= m_dockDir * (ship->GetLandingHeight() + 0.1);
	m_dockPos = m_target->GetOrient() * m_dockPos + m_target->GetPosition();
	++m_state;
	return true;
}

void AICmdDock::SteerToPort(Ship *ship)
{
	// Lining up and steering in, gear down.
	ship->SetWheelState(true);
	const double dt = StepTime();
	const FrameId shipFrameId = ship->GetFrame();
	const Frame *stationFrame = Frame::GetFrame(m_target->GetFrame());
	if (!stationFrame)
		return;
	const vector3d aim = stationFrame->GetOrientRelTo(shipFrameId) * m_dockPos + stationFrame->GetPositionRelTo(shipFrameId);
	const vector3d rel = aim - ship->GetPosition();
	const double relLen2 = rel.LengthSqr();
	const vector3d reldir = relLen2 < 1e-18 ? vector3d(1.0, 0.0, 0.0) : rel / std::sqrt(relLen2);
	const double reldist = std::sqrt(relLen2);
	const vector3d svel = m_target->GetVelocityRelTo(shipFrameId) - ship->GetVelocity();

	// Gravity beyond the upward thrust was refused at the start; near the station it can only be
	// a little stronger, and a negative acceleration has no ideal speed.
	const double a = std::max(0.0, Accel(m_prop, ship, THRUSTER_UP) - GravityAt(m_target, m_dockPos));
	const double ivel = Propulsion::CalcIdealSpeed(reldist, 0.0, a);
	const vector3d change = reldir * ivel + svel;
	m_prop->ChangeVelocityAlongDirection(ship->GetOrient().Transpose() * change);
	if (reldir.Dot(change) < 0.0)
		ship->SetDecelerating(true);

	// The station's orientation one step ahead, so that the ship keeps up with its spin.
	matrix3x3d R = m_target->GetOrientRelTo(shipFrameId);
	const vector3d w = m_target->GetAngVelocity();
	const double wLen = w.Length();
	const double stepAngle = dt * wLen;
	if (stepAngle > 1e-16)
		R = R * RotationAbout(w / wLen, stepAngle);

	double e;
	if (!m_target->IsGroundStation())
		e = m_prop->TurnToDirection(R * m_dockDir, 0.0);
	else // nose level: at right angles to the way up from the planet's centre
		e = m_prop->TurnToDirection(ship->GetPosition().Cross(ship->GetOrient().VectorX()), 0.0);
	// Lined up with the gear fully down, the ship goes on to the second point.
	if (e < 0.01)
		e = m_prop->RollToUpDirection(R * m_dockUpDir, wLen) - stepAngle;
	if (m_state < kSteerIn && e < 0.01 && float(ship->GetWheelState()) == 1.0f)
		++m_state;
}
