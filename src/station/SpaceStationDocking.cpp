// The docking flow of a station: granting a bay, catching a ship that reaches its pad, carrying
// it through the stages until it is held docked, and carrying it out again when it launches.

#include "collider/CollMesh.h"
#include "scenegraph/Animation.h"
#include "ship/Propulsion.h"
#include "ship/Ship.h"
#include "station/SpaceStation.h"
#include "world/GameContext.h"
#include "world/Space.h"

#include <algorithm>
#include <cmath>

namespace {

	// A null body gives null, so callers can pass the ship of an empty bay straight in.
	Ship *AsShip(Body *body) { return body && body->IsType(PhysicsObjectType::SHIP) ? static_cast<Ship *>(body) : nullptr; }

	// The ship a bay may take: one of the running world. Only the world's bodies hear when another
	// leaves it, so a bay holding a ship made and never added, or one a hyperspace cloud carries,
	// would keep it after it is deleted.
	Ship *ShipOfTheWorld(Body *body)
	{
		const Space *space = GameContext::Get().GetSpace();
		return space && space->HasBody(body) ? AsShip(body) : nullptr;
	}

	// A ship flown by hand: the player's ship without an AI command.
	bool IsHandFlown(const Ship *ship) { return ship && ship->IsManuallyFlown(); }

	// The size is the distance in the x-z plane from the model origin to the box's max corner:
	// max.x 30 and max.z 40 give 50. Height does not count. A ship without a mesh has size 0.
	float ShipSize(const Ship *ship)
	{
		RefCountedPtr<CollMesh> mesh = ship->GetCollMesh();
		if (!mesh)
			return 0.0f;
		const float x = float(mesh->GetAabb().max.x), z = float(mesh->GetAabb().max.z);
		return std::sqrt(x * x + z * z);
	}

	// The result is squared so that DockingUpdate can compare it with LengthSqr. With a port
	// maximum of 100, a ship of size 20 may keep 30 (stored as 900), while one of size 45 gets the
	// floor of a fifth, 20 (stored as 400).
	float MaxOffset(int32_t maxShipSize, float size)
	{
		const float m = std::max(float(maxShipSize) / 5.0f, float(maxShipSize) * 0.5f - size);
		return m * m;
	}

	void StopThrusters(Ship *ship)
	{
		ship->GetPropulsion()->SetLinThrusterState(vector3d(0.0));
		ship->GetPropulsion()->SetAngThrusterState(vector3d(0.0));
	}

	bool IsUndockStage(DockStage s) { return int32_t(s) >= 16 && int32_t(s) <= 23; }

} // namespace

matrix4x4d SpaceStation::GetBayTransform(int bay) const
{
	matrix4x4d m(GetOrient());
	m.SetTranslate(GetPosition());
	// Every bay of a loaded station has its pad (checked at load); the station's own place
	// stands in for one that a script's bay number lacks, so that a step never throws.
	const matrix4x4f *pad = m_type->FindStageTransform(bay, DockStage::DOCKED);
	return pad ? m * matrix4x4d(*pad) : m;
}

// The shift is multiplied on the right, so it runs along the pad's own y axis, whichever way the
// station has turned. A body that is no ship has no landing height and gets the pad pose itself.
matrix4x4d SpaceStation::GetLandingPose(int bay, const Body *ship) const
{
	const auto *s = AsShip(const_cast<Body *>(ship));
	const double h = s ? s->GetLandingHeight() : 0.0;
	return GetBayTransform(bay) * matrix4x4d::Translation(0.0, -h, 0.0);
}

// Stores the pose in the station's frame, so it stays right while the station turns. The record
// must already hold its ship. The animation stages read fromPos and fromRot in this frame, but
// from TOUCHDOWN on the same fields are relative to the landing pose; mixing the two would throw
// the ship across the station.
void SpaceStation::SetFromShipPose(ShipDocking &sd)
{
	const matrix3x3d rt = GetOrient().Transpose();
	sd.fromPos = rt * (sd.ship->GetPosition() - GetPosition());
	sd.fromRot = Quaterniond::FromMatrix3x3(rt * sd.ship->GetOrient());
}

bool SpaceStation::GetDockingClearance(Body *body)
{
	// Like a body that is no ship, a ship out of the world is refused without a word: an event
	// would hand the scripts' handlers a ship whose readings raise.
	Ship *ship = ShipOfTheWorld(body);
	if (!ship)
		return false;
	// This pass over all bays comes first, so that a ship already holding one is never given a
	// second.
	for (const ShipDocking &sd : m_shipDocking) {
		if (sd.ship == ship) {
			QueueEvent("onDockingClearanceDenied", this, ship, std::string("ClearanceAlreadyGranted"));
			return sd.stage != DockStage::NONE;
		}
	}
	const float size = ShipSize(ship);
	const char *reason = "NoBaysAvailable";
	for (uint32_t bay = 0; bay < m_shipDocking.size(); ++bay) {
		ShipDocking &sd = m_shipDocking[bay];
		const SpaceStationType::Port *port = FindPortByBay(int(bay));
		if (sd.ship || !port)
			continue;
		// Distance is looked at only once a free bay turns up, so a distant player asking a full
		// station hears NoBaysAvailable, not TooFarFromStation.
		if (ship->IsType(PhysicsObjectType::PLAYER) && ship->GetPositionRelTo(this).Length() > 100000.0) {
			reason = "TooFarFromStation";
			break;
		}
		if (float(port->minShipSize) < size && size < float(port->maxShipSize)) {
			sd.ship = ship;
			sd.stagePos = 0.0;
			sd.maxOffset = MaxOffset(port->maxShipSize, size);
			QueueEvent("onDockingClearanceGranted", this, ship);
			m_doorAnimationStep = 0.3;
			sd.stage = DockStage::CLEARANCE_GRANTED;
			return true;
		}
	}
	QueueEvent("onDockingClearanceDenied", this, ship, std::string(reason));
	return false;
}

bool SpaceStation::OnCollision(Body *other, uint32_t flags, double relVel)
{
	Ship *ship = AsShip(other);
	if (!ship || !(flags & 3u))
		return true;
	if ((flags & 2u) && IsHandFlown(ship))
		return false;
	const bool padContact = (flags & 1u) && !IsGroundStation();
	const int bay = GetMyDockingPort(ship);
	bool accept = bay >= 0;
	const SpaceStationType::Port *port = accept ? FindPortByBay(bay) : nullptr;
	// The order of the tests matters: port is null when the ship holds no bay, so the record is
	// never indexed with -1. A port in use, as during a launch, takes no arrival.
	if (!port || port->inUse || m_shipDocking[bay].stage == DockStage::NONE)
		accept = false;
	// The pose checks run for any contact at a ground station, but at an orbital one only for a
	// pad contact. Its other accepted contacts need just a bay in a stage other than NONE.
	if (accept && !(!IsGroundStation() && !padContact)) {
		const matrix4x4d pad = GetBayTransform(bay);
		const vector3d padUp(pad[4], pad[5], pad[6]);
		const double dist = (ship->GetPosition() - pad.GetTranslate()).LengthSqr();
		const float reach = 1.7f * float(port->maxShipSize / 2);
		// A dot product of 0.99 allows about 8 degrees of tilt. The reach is compared squared: a
		// port maximum of 100 gives 85, so dist may be up to 7225.
		if (ship->GetOrient().VectorY().Dot(padUp) < 0.99 || ship->GetWheelState() < 1.0f ||
			ship->GetVelocity().Length() > 30.0 || dist > double(reach * reach))
			accept = false;
	}
	if (!accept) {
		// A bad touch (tilted, gear up, too fast, off the pad) is an ordinary collision.
		ship->DynamicBody::OnCollision(this, flags, relVel);
		return true;
	}
	// Contacts repeat while the ship is being docked; leaving here keeps them from restarting the
	// stage.
	if (ship->GetFlightState() == ShipFlightState::DOCKING)
		return false;
	ShipDocking &sd = m_shipDocking[bay];
	sd.ship = ship;
	sd.stagePos = 0.0;
	SetFromShipPose(sd);
	ship->SetFlightState(ShipFlightState::DOCKING);
	ship->SetVelocity(vector3d(0.0));
	ship->SetAngVelocity(vector3d(0.0));
	StopThrusters(ship);
	// Without docking animations to play, or already on the pad, the ship goes straight to
	// levelling. TOUCHDOWN then replaces the station-frame pose stored above with one relative to
	// the pad.
	const bool touchdown = padContact || m_type->lastUndockStage == int32_t(DockStage::UNDOCK_ANIMATION_NONE);
	SetDockingStage(bay, touchdown ? DockStage::TOUCHDOWN : DockStage::DOCK_ANIMATION_1);
	return false;
}

bool SpaceStation::LaunchShip(Body *body, int bay)
{
	Ship *ship = ShipOfTheWorld(body);
	SpaceStationType::Port *port = FindPortByBay(bay);
	if (!ship || !port || port->inUse || bay < 0 || size_t(bay) >= m_shipDocking.size())
		return false;
	ShipDocking &sd = m_shipDocking[bay];
	// A ship flown by hand skips the stage machine: its bay is released at once and the pilot
	// flies it out.
	if (IsHandFlown(ship)) {
		if (Ship::GetHooks().playerTakeoff)
			Ship::GetHooks().playerTakeoff(ship);
		ship->NotifyUndocked(this, bay);
		sd.ship = nullptr;
		sd.stagePos = sd.maxOffset = 0.0;
		port->inUse = false;
		m_doorAnimationStep = -0.3;
		sd.stage = DockStage::NONE;
		return true;
	}
	if (IsUndockStage(sd.stage))
		return true;
	// The port stays in use until LEAVE clears it, which holds back other launches from bays
	// sharing it.
	port->inUse = true;
	sd.ship = ship;
	sd.stagePos = 0.0;
	SetFromShipPose(sd);
	m_doorAnimationStep = 0.3;
	ship->SetFlightState(ShipFlightState::UNDOCKING);
	// On a station without undocking animations this call runs through to LEAVE, so the record may
	// already be empty when it returns.
	SetDockingStage(bay, DockStage::UNDOCK_BEGIN);
	return true;
}

void SpaceStation::SetDocked(Body *body, int bay)
{
	Ship *ship = ShipOfTheWorld(body);
	if (!ship || bay < 0 || size_t(bay) >= m_shipDocking.size())
		return;
	ShipDocking &sd = m_shipDocking[bay];
	sd.ship = ship;
	ship->SetFlightState(ShipFlightState::DOCKED);
	ship->SetVelocity(vector3d(0.0));
	ship->SetAngVelocity(vector3d(0.0));
	PositionDockedShip(ship, bay);
	sd.stage = DockStage::DOCKED;
}

// Some stages are only requests and are never stored: TOUCHDOWN becomes LEVELING, JUST_DOCK
// becomes DOCKED, and UNDOCK_END passes on to LEAVE, which ends in NONE.
void SpaceStation::SetDockingStage(int bay, DockStage stage)
{
	ShipDocking &sd = m_shipDocking[bay];
	Ship *ship = AsShip(sd.ship);
	switch (stage) {
	case DockStage::CLEARANCE_GRANTED:
		m_doorAnimationStep = 0.3;
		sd.stage = stage;
		break;
	case DockStage::TOUCHDOWN: {
		if (ship) {
			StopThrusters(ship);
			// Expressed against the landing pose, the stored values make PositionDockedShip put
			// the ship exactly where it touched down, so levelling starts without a jump.
			const matrix4x4d p = GetLandingPose(bay, ship);
			sd.fromPos = p.Inverse() * ship->GetPosition();
			sd.fromRot = Quaterniond::FromMatrix3x3(p.GetOrient().Transpose() * ship->GetOrient());
		}
		sd.stage = DockStage::LEVELING;
		break;
	}
	case DockStage::JUST_DOCK:
		if (ship) {
			ship->NotifyDocked(this, bay);
			m_doorAnimationStep = -0.3;
			ship->SetDockedWith(this, bay);
		}
		sd.stage = DockStage::DOCKED;
		break;
	case DockStage::UNDOCK_BEGIN:
		if (m_type->lastUndockStage > int32_t(DockStage::UNDOCK_ANIMATION_NONE)) {
			sd.stage = DockStage::UNDOCK_ANIMATION_1;
			break;
		}
		[[fallthrough]];
	case DockStage::UNDOCK_END:
		if (ship) {
			// The ship leaves with the station's own spin, so it does not start turning relative
			// to the bay.
			ship->SetAngVelocity(vector3d(0.0, m_type->angVel, 0.0));
			if (IsGroundStation())
				ship->GetPropulsion()->SetLinThrusterState(1, 1.0);
			else
				ship->GetPropulsion()->SetLinThrusterState(2, -1.0);
			ship->SetFlightState(ShipFlightState::FLYING);
		}
		SetDockingStage(bay, DockStage::LEAVE);
		break;
	case DockStage::LEAVE: {
		if (ship)
			ship->NotifyUndocked(this, bay);
		sd.ship = nullptr;
		sd.stagePos = sd.maxOffset = 0.0;
		if (SpaceStationType::Port *port = FindPortByBay(bay))
			port->inUse = false;
		m_doorAnimationStep = -0.3;
		sd.stage = DockStage::NONE;
		break;
	}
	default:
		sd.stage = stage;
		break;
	}
}

// Turns the stored rotation until the ship's up axis meets the pad's, and drops its height to
// zero. Sideways offset is left to REPOSITION. The result is judged on the values before the
// correction, so a ship that needed one is reported level on a later call.
bool SpaceStation::LevelShip(int bay, float timeStep)
{
	ShipDocking &sd = m_shipDocking[bay];
	const vector3d u = sd.fromRot.ToMatrix3x3() * vector3d(0.0, 1.0, 0.0);
	const double c = u.y;
	if (c < 0.999999) {
		// Beyond about 10 degrees of tilt (cosine below 0.985) the ship turns at 0.8 radians a
		// second; the rest is closed in one step. From 30 degrees that takes a little under half a
		// second.
		const double angle = c < 0.985 ? -0.8 * timeStep : -std::acos(std::clamp(c, -1.0, 1.0));
		vector3d axis(u.z, 0.0, -u.x);
		// An upside-down ship has no sideways part in its up vector to derive an axis from, so x
		// is used.
		axis = axis.LengthSqr() < 1e-18 ? vector3d(1.0, 0.0, 0.0) : axis.Normalized();
		sd.fromRot = (Quaterniond(angle, axis) * sd.fromRot).Normalized();
	}
	const double y = sd.fromPos.y;
	if (std::fabs(y) > 0.01)
		sd.fromPos.y = 0.0;
	return std::fabs(y) < 0.01 && c >= 0.999999;
}

void SpaceStation::PositionDockedShip(Body *body, int bay)
{
	const ShipDocking &sd = m_shipDocking[bay];
	const matrix4x4d p = GetLandingPose(bay, body);
	body->SetPosition(p * sd.fromPos);
	body->SetOrient(p.GetOrient() * sd.fromRot.ToMatrix3x3());
}

void SpaceStation::PositionDockingShip(Body *body, int bay)
{
	const ShipDocking &sd = m_shipDocking[bay];
	const int32_t motion = SpaceStationType::DockStageMotion(int32_t(sd.stage));
	if (motion == 0)
		return;
	if (motion == 1) {
		PositionDockedShip(body, bay);
		return;
	}
	const matrix4x4f *stage = m_type->FindStageTransform(bay, DockStage(motion));
	if (!stage)
		return; // not reached from a loaded game (its bays are checked); the ship stays put
	matrix4x4d w(*stage);
	// The last docking stage must end at the landing height, where TOUCHDOWN takes over, and not
	// at the raw pad transform.
	if (int32_t(sd.stage) == m_type->lastDockStage) {
		const auto *s = AsShip(body);
		w = w * matrix4x4d::Translation(0.0, s ? -s->GetLandingHeight() : 0.0, 0.0);
	}
	const float p = float(sd.stagePos);
	// The first docking animation starts at full rate and eases out; the others ease at both ends.
	// Halfway through, the first has covered about 0.71 of the way and the others 0.5. The
	// rotation below uses the second curve in every stage.
	const float t = motion == int32_t(DockStage::DOCK_ANIMATION_1) ? std::sin(float(M_PI) * p / 2.0f) : (1.0f - std::cos(float(M_PI) * p)) / 2.0f;
	const float a = (1.0f - std::cos(float(M_PI) * p)) / 2.0f;
	const vector3d local = sd.fromPos * (1.0 - t) + w.GetTranslate() * double(t);
	body->SetPosition(GetOrient() * local + GetPosition());
	Quaterniond q1 = sd.fromRot, q2 = Quaterniond::FromMatrix3x3(w.GetOrient());
	double d = q1.Dot(q2);
	// A quaternion and its negative are the same rotation; flipping one makes the ship turn the
	// shorter way.
	if (d < 0.0) {
		q2 = -q2;
		d = -d;
	}
	Quaterniond q;
	// For nearly equal rotations sin(theta) goes to zero, so a plain blend replaces the spherical
	// one. This also keeps a dot product rounded above 1 away from acos.
	if (1.0 - d > 1e-4) {
		const double theta = std::acos(d);
		q = (q1 * std::sin((1.0 - a) * theta) + q2 * std::sin(a * theta)) * (1.0 / std::sin(theta));
	} else {
		q = q1 * (1.0 - a) + q2 * double(a);
	}
	body->SetOrient(GetOrient() * q.ToMatrix3x3());
}

void SpaceStation::DockingUpdate(float timeStep)
{
	for (uint32_t bay = 0; bay < m_shipDocking.size(); ++bay) {
		ShipDocking &sd = m_shipDocking[bay];
		if (!sd.ship)
			continue;
		Ship *ship = AsShip(sd.ship);
		switch (sd.stage) {
		case DockStage::CLEARANCE_GRANTED:
			// A clearance holds while its stagePos stays below 1 (nothing advances it here).
			if (sd.stagePos >= 1.0) {
				QueueEvent("onDockingClearanceExpired", this, sd.ship);
				sd.ship = nullptr;
				m_doorAnimationStep = -0.3;
				sd.stage = DockStage::NONE;
			}
			break;
		case DockStage::LEVELING:
			if (LevelShip(int(bay), timeStep))
				sd.stage = DockStage::REPOSITION;
			break;
		case DockStage::REPOSITION:
			// Each call slides the ship 0.1 towards the pad centre until it is within its
			// allowance. With maxOffset 900, a ship 30.25 out needs three calls to get inside 30.
			if (sd.fromPos.LengthSqr() > sd.maxOffset) {
				sd.fromPos -= sd.fromPos.Normalized() * double(0.1f);
			} else if (ship) {
				ship->NotifyDocked(this, int(bay));
				m_doorAnimationStep = -0.3;
				ship->SetDockedWith(this, int(bay));
			}
			break;
		case DockStage::DOCKED:
		case DockStage::NONE:
			break;
		default: {
			const int32_t s = int32_t(sd.stage);
			// A duration left at zero, as at a ground station or for a stage without a transform,
			// ends the stage in this very step. Otherwise it is distance over speed: 90 at 30 a
			// second lasts 3 seconds, and on the last docking stage, at 10, it lasts 9.
			double duration = 0.0;
			const matrix4x4f *stage = m_type->FindStageTransform(int(bay), sd.stage);
			if (!IsGroundStation() && stage) {
				const vector3d target(stage->GetTranslate());
				const float dist = float((sd.fromPos - target).Length());
				duration = dist / (s == m_type->lastDockStage ? 10.0f : (s >= 3 && s <= 12 ? 30.0f : 10.0f));
			}
			sd.stagePos = duration > 0.0 ? sd.stagePos + timeStep / duration : 2.0;
			if (sd.stagePos > 1.0) {
				// After a clear overshoot the ship is first put at the exact end of the stage,
				// because the next stage starts from wherever the ship then is.
				if (sd.stagePos > 1.05) {
					sd.stagePos = 1.0;
					PositionDockingShip(sd.ship, int(bay));
				}
				sd.stagePos = 0.0;
				DockStage next;
				if (s == m_type->lastDockStage)
					next = DockStage::TOUCHDOWN;
				else if (s == m_type->lastUndockStage)
					next = DockStage::UNDOCK_END;
				else {
					next = DockStage(s + 1);
					// Only a following animation needs this pose: TOUCHDOWN stores its own and
					// UNDOCK_END lets the ship go.
					SetFromShipPose(sd);
				}
				SetDockingStage(int(bay), next);
			}
			break;
		}
		}
	}
	// All bays share this one door state, so the latest step set by any of them wins. At 0.3 a
	// second, full travel takes about 3.3 seconds.
	m_doorAnimationState = std::clamp(m_doorAnimationState + double(timeStep) * m_doorAnimationStep, 0.0, 1.0);
	if (m_doorAnimation) {
		m_doorAnimation->SetProgress(m_doorAnimationState);
		m_doorAnimation->Interpolate();
	}
}

void SpaceStation::PlaceDockingShips()
{
	for (uint32_t bay = 0; bay < m_shipDocking.size(); ++bay) {
		const ShipDocking &sd = m_shipDocking[bay];
		if (!sd.ship)
			continue;
		const int32_t s = int32_t(sd.stage);
		// These three stages keep their pose relative to the pad, the animation stages relative to
		// the station, hence the two placing methods. A ship with only a clearance is still flying
		// and is not moved.
		if (sd.stage == DockStage::DOCKED || sd.stage == DockStage::LEVELING || sd.stage == DockStage::REPOSITION)
			PositionDockedShip(sd.ship, int(bay));
		else if (s > int32_t(DockStage::CLEARANCE_GRANTED) && s != int32_t(DockStage::NONE))
			PositionDockingShip(sd.ship, int(bay));
	}
}
