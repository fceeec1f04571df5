/*
 * Turns the player's keys and mouse into thruster demands, once per StaticUpdate, unless an AI
 * command is flying the ship. In the flying modes PollControls fills a ThrustRequest, the current
 * mode reshapes it (speed limiter, set speed or heading), and ApplyThrustRequest hands it to the
 * propulsion. The set-speed mode carries the cruise speed, its lock and the follow target's last
 * velocity from step to step. Loading takes two stages: LoadFromJson keeps body numbers, and
 * PostLoadFixup turns them into targets.
 */
#include "ship/PlayerShipController.h"

#include "core/IniConfig.h"
#include "input/InputBindings.h"
#include "input/InputManager.h"
#include "ship/GunManager.h"
#include "ship/Propulsion.h"
#include "ship/RadarContacts.h"
#include "ship/Ship.h"
#include "world/Frame.h"
#include "world/GameContext.h"
#include "world/Space.h"

#include <SDL_mouse.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
	// The orientation steering reads the ship against: its frame's, or the parent's when the
	// frame rotates.
	matrix3x3d ReferenceOrient(const Ship *ship)
	{
		// Without a frame there is nothing to measure against, so the ship's own orientation
		// serves.
		const Frame *f = Frame::GetFrame(ship->GetFrame());
		if (!f)
			return ship->GetOrient();
		return ship->GetOrientRelTo(f->GetNonRotFrame());
	}

	matrix3x3d FrameOrient(FrameId id)
	{
		const Frame *f = Frame::GetFrame(id);
		return f ? f->GetOrient() : matrix3x3d::Identity();
	}

	bool IsRotatingFrame(FrameId id)
	{
		const Frame *f = Frame::GetFrame(id);
		return f && f->IsRotating();
	}

	// The matrix is stored by rows, so column 1 is elements 1, 4 and 7. For a ship's orientation
	// the columns are its right, up and backward axes, which is why the nose is written as
	// -Column(o, 2).
	vector3d Column(const matrix3x3d &m, int c) { return vector3d(m[c], m[3 + c], m[6 + c]); }

	vector3d NormalisedOr(const vector3d &v, const vector3d &fallback)
	{
		// The bound is on the squared length: vectors shorter than 1e-9 count as having no
		// direction and give the fallback.
		const double l2 = v.LengthSqr();
		return l2 < 1e-18 ? fallback : v * (1.0 / std::sqrt(l2));
	}

	double Sign(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

	// Whether the player's roll input is held on the body: turning the player's ship towards a
	// direction then leaves its roll to the player.
	bool PlayerRollHeld(const DynamicBody *body)
	{
		if (!body || !body->IsType(PhysicsObjectType::PLAYER))
			return false;
		const ShipController *controller = static_cast<const Ship *>(body)->GetController();
		if (!controller || controller->GetType() != ShipController::PLAYER)
			return false;
		const PlayerShipController::InputBinding *input =
			static_cast<const PlayerShipController *>(controller)->GetInputBinding();
		return input && input->roll && input->roll->value != 0.0f;
	}
} // namespace

Seam<void(vector3d *, vector3d *)> PlayerShipController::cameraSource { "PlayerShipController.cameraSource", Seams::Game };
Seam<void(Ship *, Body *)> PlayerShipController::fireMissile { "PlayerShipController.fireMissile", Seams::Game };

PlayerShipController::PlayerShipController()
{
	// The check is a free function that finds the controller through the body it is given, so a
	// further controller installs the same function again.
	Propulsion::SetPlayerRollHeldCheck(&PlayerRollHeld);
	GameContext &game = GameContext::Get();
	if (const IniConfig *config = game.GetConfig()) {
		m_fovY = config->Float("", "FOVVertical", 0.0f);
		m_lowThrustPower = config->Float("", "DefaultLowThrustPower", 0.0f);
		m_aimSensitivity = config->Float("", "AimSensitivity", 1.0f);
	}
	// Without an input manager m_input stays null, and code that reads it has to allow for that.
	if (Input::Manager *manager = game.GetInput()) {
		m_input = std::make_unique<InputBinding>(manager);
		m_input->RegisterBindings();
		manager->AddInputFrame(m_input.get());
		// The handlers capture this, so the connections are kept for the destructor to cut.
		m_connections = {
			m_input->toggleRotationDamping->onPressed.connect([this] { ToggleRotationDamping(); }),
			m_input->secondaryFire->onPressed.connect([this] { FireMissile(); }),
			m_input->toggleCruise->onPressed.connect([this] { ToggleCruise(); }),
			m_input->toggleSpeedLimiter->onPressed.connect([this] { ToggleSpeedLimiter(); }),
			m_input->targetObject->onPressed.connect([this] { PickTarget(); }),
			m_input->cycleHostiles->onPressed.connect([this] { CycleHostiles(); }),
			m_input->toggleLandingGear->onPressed.connect([this] { ToggleLandingGear(); }),
		};
	}
}

PlayerShipController::~PlayerShipController()
{
	// The manager holds a plain pointer to the input frame, so it has to let go before m_input is
	// destroyed.
	if (m_input)
		m_input->manager->RemoveInputFrame(m_input.get());
	for (sigc::connection &c : m_connections)
		c.disconnect();
}

// Saved games.

void PlayerShipController::SaveToJson(Json &shipObj, Space *space)
{
	Json obj = Json::object();
	obj["flight_control_state"] = uint32_t(m_flightControlState);
	obj["cruise_speed"] = m_cruiseSpeed;
	obj["cruise_direction"] = uint32_t(m_cruiseDirection);
	obj["speed_limit"] = m_speedLimit;
	obj["speed_limiter_active"] = m_speedLimiterActive;
	obj["follow_mode"] = uint32_t(m_followMode);
	obj["low_thrust_power"] = m_lowThrustPower;
	obj["rotation_damping"] = m_rotationDamping;
	// Targets are saved as body numbers of the space, since pointers mean nothing in a later
	// session.
	obj["index_for_combat_target"] = space ? space->GetIndexForBody(m_combatTarget) : 0u;
	obj["index_for_nav_target"] = space ? space->GetIndexForBody(m_navTarget) : 0u;
	obj["index_for_follow_target"] = space ? space->GetIndexForBody(m_followTarget) : 0u;
	shipObj["player_ship_controller"] = obj;
}

void PlayerShipController::LoadFromJson(const Json &shipObj)
{
	// A missing or mistyped required key throws the document's type error, which ends the load.
	const Json &obj = shipObj.at("player_ship_controller");
	const uint32_t state = obj.at("flight_control_state").get<uint32_t>();
	// A state beyond the known ones reads as manual flight rather than an unnamed state.
	m_flightControlState = state <= CONTROL_AUTOPILOT ? ShipControllerFlightControlState(state) : CONTROL_MANUAL;
	// Keys read with value() may be missing and take a default, while those read with at() are
	// required.
	m_cruiseSpeed = obj.value("cruise_speed", 0.0);
	m_cruiseDirection = obj.value("cruise_direction", 0u) == 1u ? CRUISE_UP : CRUISE_FWD;
	m_speedLimit = obj.value("speed_limit", 0.0);
	m_speedLimiterActive = obj.value("speed_limiter_active", false);
	m_followMode = obj.value("follow_mode", 0u) == 1u ? FOLLOW_ORI : FOLLOW_POS;
	m_lowThrustPower = obj.at("low_thrust_power").get<float>();
	m_rotationDamping = obj.at("rotation_damping").get<bool>();
	// Only the numbers are kept here; the pointers are looked up in PostLoadFixup, which has the
	// space to search.
	m_combatTargetIndex = int32_t(obj.at("index_for_combat_target").get<uint32_t>());
	m_navTargetIndex = int32_t(obj.at("index_for_nav_target").get<uint32_t>());
	m_followTargetIndex = obj.value("index_for_follow_target", -1);
}

void PlayerShipController::PostLoadFixup(Space *space)
{
	if (space) {
		// A saved number may name a ship its hyperspace cloud carries: out of the world it has
		// no frame to steer or aim by, and it would not tell the player when it goes.
		m_combatTarget = space->GetBodyInWorldByIndex(uint32_t(m_combatTargetIndex));
		m_navTarget = space->GetBodyInWorldByIndex(uint32_t(m_navTargetIndex));
		m_followTarget = space->GetBodyInWorldByIndex(uint32_t(m_followTargetIndex));
	}
	// Recorded before the first step so that ControlSetSpeed does not take the target's whole
	// velocity for a sudden change: with 0 stored, a target at 500 m/s would seem to have gained
	// 500 at once.
	m_followTargetVel = FollowTargetVelocity();
	onChangeTarget.emit();
}

// Targets and settings.

vector3d PlayerShipController::FollowTargetVelocity() const
{
	if (!m_followTarget || !m_ship)
		return vector3d(0.0);
	return m_followTarget->GetVelocityRelTo(m_ship->GetFrame());
}

void PlayerShipController::SetCombatTarget(Body *target, bool setFollowTo)
{
	// With setFollowTo, onChangeTarget fires twice, and at the first signal the combat target is
	// still the old one.
	if (setFollowTo)
		SetFollowTarget(target);
	m_combatTarget = target;
	// Gun group 0 aims at the combat target, so a null target is passed on to clear its aim as
	// well.
	if (m_ship && m_ship->GetGunManager())
		m_ship->GetGunManager()->SetGroupTarget(0, target);
	onChangeTarget.emit();
}

void PlayerShipController::SetNavTarget(Body *target)
{
	m_navTarget = target;
	onChangeTarget.emit();
}

void PlayerShipController::SetFollowTarget(Body *target)
{
	m_followTarget = target;
	// Starts the velocity record afresh, so the difference between the old and the new target is
	// not read as acceleration.
	m_followTargetVel = FollowTargetVelocity();
	onChangeTarget.emit();
}

void PlayerShipController::SetRotationDamping(bool enabled)
{
	if (enabled == m_rotationDamping)
		return;
	m_rotationDamping = enabled;
	onRotationDampingChanged.emit();
}

void PlayerShipController::ToggleRotationDamping()
{
	m_rotationDamping = !m_rotationDamping;
	onRotationDampingChanged.emit();
}

void PlayerShipController::SetCruiseDirection(CruiseDirection direction)
{
	m_cruiseDirection = direction;
	// The stored speed belonged to the old axis. A ship flying 100 m/s straight along its nose
	// gets a cruise speed of 0 when the direction changes to up.
	if (m_flightControlState == CONTROL_FIXSPEED)
		MatchCruiseSpeedToVelocity();
}

void PlayerShipController::SetFlightControlState(ShipControllerFlightControlState state)
{
	// Asking for the current state does nothing at all: no AI command is cancelled and no signal
	// is sent.
	if (state == m_flightControlState)
		return;
	m_flightControlState = state;
	// A real change of state drops the running AI command, so a new command has to be given after
	// the switch to autopilot, not before it.
	if (m_ship)
		m_ship->CancelAI();
	if (state == CONTROL_FIXSPEED)
		MatchCruiseSpeedToVelocity();
	// Manual flight keeps a target followed in FOLLOW_ORI, because StaticUpdate goes on turning
	// the ship with it.
	if (state == CONTROL_AUTOPILOT || (state == CONTROL_MANUAL && m_followMode == FOLLOW_POS)) {
		m_followTarget = nullptr;
		m_followTargetVel = vector3d(0.0);
		onChangeTarget.emit();
	}
	onChangeFlightControlState.emit();
}

// Queries.

vector3d PlayerShipController::GetFollowReferenceVelocity() const
{
	if (!m_followTarget || !m_ship)
		return vector3d(0.0);
	vector3d v = m_followTarget->GetVelocityRelTo(m_ship->GetFrame());
	// Adds the speed of a point carried round by the target's turn: at 0.01 rad/s and 1000 m from
	// the axis this is 10 m/s.
	if (m_followMode == FOLLOW_ORI)
		v += m_followTarget->GetAngVelocity().Cross(m_ship->GetPositionRelTo(m_followTarget));
	return v;
}

bool PlayerShipController::IsShipDrifting() const
{
	if (!m_ship)
		return false;
	const matrix3x3d &o = m_ship->GetOrient();
	const vector3d axis = m_cruiseDirection == CRUISE_UP ? Column(o, 1) : -Column(o, 2);
	const vector3d set = GetFollowReferenceVelocity() + axis * m_cruiseSpeed;
	const double d2 = (m_ship->GetVelocity() - set).LengthSqr();
	// The bounds are squares: drifting means being more than 10 but less than 1000 m/s away from
	// the set velocity. Being 50 off gives 2500 and counts, 5 off gives 25 and does not.
	return d2 > 100.0 && d2 < 1000000.0;
}

vector3d PlayerShipController::GetMouseDirectionInFrame() const
{
	return m_ship ? FrameOrient(m_ship->GetFrame()) * m_mouseDir : m_mouseDir;
}

vector3d PlayerShipController::GetMouseDirection(const matrix3x3d &cameraOrient) const
{
	const vector3d dir = cameraOrient.Transpose() * GetMouseDirectionInFrame();
	const double radius = m_ship ? m_ship->GetPhysRadius() : 0.0;
	// The result is as long as 1.5 ship radii, 30 m for a radius of 20 m, and has zero length
	// without a ship.
	return (m_invertMouse ? -dir : dir) * (1.5 * radius);
}

// A false result also proves that m_ship and m_input are not null; PollControls and
// ControlSetSpeed use them on the strength of it.
bool PlayerShipController::IsInputBlocked() const
{
	const GameContext &game = GameContext::Get();
	if (game.GetTimeAccel() == GameContext::TimeAccel::Paused)
		return true;
	if (!m_ship || m_ship->IsDead() || m_ship->GetFlightState() != ShipFlightState::FLYING)
		return true;
	if (const Body *player = game.GetPlayer(); player && player->IsDead())
		return true;
	if (!m_input || !m_input->active)
		return true;
	const GameContext::PlayerView view = game.GetCurrentView();
	return view != GameContext::PlayerView::World && view != GameContext::PlayerView::System;
}

double PlayerShipController::AxisValue(const InputBindings::Axis *axis) const
{
	return axis ? double(axis->value) : 0.0;
}

bool PlayerShipController::ActionHeld(const InputBindings::Action *action) const
{
	return action && action->active;
}

// Reads the axes without asking IsInputBlocked, so a held key counts even when it does not move
// the ship.
bool PlayerShipController::IsAnyLinearThrusterKeyDown() const
{
	return m_input &&
		(AxisValue(m_input->thrustForward) != 0.0 || AxisValue(m_input->thrustUp) != 0.0 ||
			AxisValue(m_input->thrustLeft) != 0.0);
}

bool PlayerShipController::IsAnyAngularThrusterKeyDown() const
{
	return m_input &&
		(AxisValue(m_input->pitch) != 0.0 || AxisValue(m_input->yaw) != 0.0 || AxisValue(m_input->roll) != 0.0);
}

void PlayerShipController::UpdateLandingGearFromAxis()
{
	if (!m_input || !m_ship)
		return;
	const double value = AxisValue(m_input->controlLandingGear);
	// A centred axis leaves the gear as it is, so that the toggle key's choice stands.
	if (value == 0.0)
		return;
	const float wanted = value > 0.0 ? 1.0f : 0.0f;
	// The wheel state is a fraction, so while the gear is still moving the wish is repeated on
	// each step.
	if (m_ship->GetWheelState() != wanted)
		m_ship->SetWheelState(value > 0.0);
}

// The step.

void PlayerShipController::StaticUpdate(float timeStep)
{
	if (!m_ship)
		return;
	if (m_ship->GetAICommand()) {
		m_ship->AITimeStep(timeStep);
		// Cleared on each step under AI, so the limiter is off when the player gets the ship back.
		m_speedLimiterActive = false;
		return;
	}

	ThrustRequest request;
	std::array<int, 2> mouseMotion = { 0, 0 };
	if (m_input)
		mouseMotion = { m_input->manager->mouseMotion[0], m_input->manager->mouseMotion[1] };
	// Comes before the flight state check, so the gear axis is also read while the ship is not
	// flying.
	UpdateLandingGearFromAxis();

	const ShipFlightState flight = m_ship->GetFlightState();
	if (flight != ShipFlightState::FLYING) {
		SetFlightControlState(CONTROL_MANUAL);
		// Leaving flight gives the mouse back only once the ship is docked.
		if (flight == ShipFlightState::DOCKED && m_mouseCaptured) {
			if (m_input)
				m_input->manager->SetCapturingMouse(false);
			m_mouseCaptured = false;
		}
		return;
	}

	if (m_followTarget) {
		const double d2 = m_followTarget->GetPositionRelTo(m_ship).LengthSqr();
		// Squared distances: a target is lost beyond 10 km when its orientation is followed, and
		// beyond 1000 km otherwise.
		const double limit = m_followMode == FOLLOW_ORI ? 1e8 : 1e12;
		if (d2 > limit) {
			m_followTarget = nullptr;
			m_followTargetVel = vector3d(0.0);
			onChangeTarget.emit();
		}
	}

	switch (m_flightControlState) {
	case CONTROL_MANUAL:
		PollControls(timeStep, mouseMotion, request);
		ApplySpeedLimiter(request, timeStep);
		if (m_followTarget && m_followMode == FOLLOW_ORI)
			request.angular += m_ship->GetOrient().Transpose() * m_followTarget->GetAngVelocity();
		// Replaces the value from PollControls. Following a target's turn needs damping even when
		// the player has switched it off, as the added angular velocity is a rate to be held.
		request.dampRotation = m_rotationDamping || (m_followTarget && m_followMode == FOLLOW_ORI);
		ApplyThrustRequest(request);
		break;
	case CONTROL_FIXSPEED:
		PollControls(timeStep, mouseMotion, request);
		// The speed limiter is not applied separately here, because ControlSetSpeed caps the
		// cruise speed itself.
		ControlSetSpeed(timeStep, request);
		ApplyThrustRequest(request);
		break;
	case CONTROL_FIXHEADING_FORWARD:
	case CONTROL_FIXHEADING_BACKWARD:
	case CONTROL_FIXHEADING_NORMAL:
	case CONTROL_FIXHEADING_ANTINORMAL:
	case CONTROL_FIXHEADING_RADIALLY_INWARD:
	case CONTROL_FIXHEADING_RADIALLY_OUTWARD:
	case CONTROL_FIXHEADING_KILLROT: {
		PollControls(timeStep, mouseMotion, request);
		ApplySpeedLimiter(request, timeStep);
		const vector3d v = NormalisedOr(m_ship->GetVelocity(), vector3d(1.0, 0.0, 0.0));
		const vector3d p = NormalisedOr(m_ship->GetPosition(), vector3d(1.0, 0.0, 0.0));
		vector3d heading;
		// The state is read again because PollControls may just have changed it to
		// CONTROL_FIXHEADING_KILLROT.
		switch (m_flightControlState) {
		case CONTROL_FIXHEADING_FORWARD: heading = v; break;
		case CONTROL_FIXHEADING_BACKWARD: heading = -v; break;
		// The cross product is at right angles to both velocity and position. It vanishes when the
		// ship moves straight towards or away from the frame's centre, and then the fallback
		// applies.
		case CONTROL_FIXHEADING_NORMAL: heading = NormalisedOr(v.Cross(p), vector3d(1.0, 0.0, 0.0)); break;
		case CONTROL_FIXHEADING_ANTINORMAL: heading = NormalisedOr((-v).Cross(p), vector3d(1.0, 0.0, 0.0)); break;
		case CONTROL_FIXHEADING_RADIALLY_INWARD:
			heading = NormalisedOr(-m_ship->GetPosition(), vector3d(-1.0, 0.0, 0.0));
			break;
		case CONTROL_FIXHEADING_RADIALLY_OUTWARD: heading = p; break;
		default:
			// Stopping rotation aims at the present nose, which adds no turn of its own and leaves
			// the damping to slow the spin. Below 1e-4 rad/s the ship goes back to manual flight.
			heading = -Column(m_ship->GetOrient(), 2);
			if (m_ship->GetAngVelocity().Length() < 1e-4)
				SetFlightControlState(CONTROL_MANUAL);
			break;
		}
		request.angular += AngVelToFaceDirection(heading, request.angularLimits, timeStep);
		ApplyThrustRequest(request);
		break;
	}
	case CONTROL_AUTOPILOT:
		// Reached only without an AI command, as StaticUpdate returns earlier while one runs. Time
		// goes back to normal and the spin is stopped before control is handed over.
		GameContext::Get().RequestTimeAccel(GameContext::TimeAccel::X1, false);
		if (Propulsion *prop = m_ship->GetPropulsion())
			prop->MatchModelAngularVelocity(vector3d(0.0), vector3d(1.0), false);
		SetFlightControlState(IsRotatingFrame(m_ship->GetFrame()) ? CONTROL_FIXSPEED : CONTROL_MANUAL);
		// Has to follow the switch of state, since entering CONTROL_FIXSPEED sets the cruise speed
		// from the ship's velocity.
		m_cruiseSpeed = 0.0;
		break;
	}
}

void PlayerShipController::PollControls(float timeStep, const std::array<int, 2> &mouseMotion, ThrustRequest &request)
{
	if (IsInputBlocked())
		return;
	const GameContext &game = GameContext::Get();
	const double power = ActionHeld(m_input->thrustLowPower) ? double(m_lowThrustPower) : 1.0;
	request.angularLimits = vector3d(power);
	request.dampRotation = true;

	const double forward = AxisValue(m_input->thrustForward);
	const double up = AxisValue(m_input->thrustUp);
	const double left = AxisValue(m_input->thrustLeft);
	// The nose points along -z and left along -x, so these two axes are negated: full forward at a
	// low power of 0.5 gives z = -0.5.
	if (forward != 0.0)
		request.linear.z = -forward * power;
	if (up != 0.0)
		request.linear.y = up * power;
	if (left != 0.0)
		request.linear.x = -left * power;

	// The system map moves the ship but neither turns it nor fires.
	if (game.GetCurrentView() == GameContext::PlayerView::System)
		return;

	GunManager *guns = m_ship->GetGunManager();
	// Firing is cleared on each step and set again below only while a trigger is held, so letting
	// go stops the guns.
	if (guns)
		guns->SetAllGroupsFiring(false);

	// Mouse steering with the right button held.
	Input::Manager *manager = m_input->manager;
	const bool steer = (manager->mouseButton[SDL_BUTTON_RIGHT] & (Input::STATE_PRESSED | Input::STATE_HELD)) != 0;
	if (!steer) {
		if (m_mouseCaptured)
			manager->SetCapturingMouse(false);
		m_mouseCaptured = false;
	} else {
		const matrix3x3d r = ReferenceOrient(m_ship);
		if (!m_mouseCaptured && !m_disableMouseFacing) {
			// Steering starts from the present nose, so pressing the button does not swing the
			// ship towards an old direction.
			m_mouseDir = -Column(r, 2);
			m_mouseYawRemainder = m_mousePitchRemainder = 0.0;
			m_mouseCaptured = true;
			manager->SetCapturingMouse(true);
		} else if (m_followTarget && m_followMode == FOLLOW_ORI) {
			// Turns the aim by as much as the target has turned since the last steering step, so
			// it stays fixed relative to the target.
			m_mouseDir = m_followTarget->GetOrient() * m_followTargetPrevOrient.Transpose() * m_mouseDir;
		}
		if (m_followTarget)
			m_followTargetPrevOrient = m_followTarget->GetOrient();

		const double ox = m_mouseDir.Dot(Column(r, 0));
		const double oy = m_mouseDir.Dot(Column(r, 1));
		const double oz = m_mouseDir.Dot(Column(r, 2));
		// A narrower view gives finer steering: a field of 50 degrees makes 0.001 radians per
		// pixel before acceleration.
		const double radPerPixel = double(m_fovY) * 2e-5;
		// Faster motion counts for more, up to a cap. With a field of 60 degrees, 4 pixels give a
		// factor of 1, and from 6 pixels on it stays at 1.5.
		const double accel = m_fovY > 0.0f ? std::min(90.0 / double(m_fovY), 0.25 * std::max(std::abs(mouseMotion[0]), std::abs(mouseMotion[1]))) : 0.25 * std::max(std::abs(mouseMotion[0]), std::abs(mouseMotion[1]));
		auto apply = [](double want, double o) {
			return (o * o > 0.7 && o * want > 0.0) ? 0.0 : std::clamp(want, -0.2, 0.2);
		};
		const double yawWant = mouseMotion[0] * accel * radPerPixel * m_aimSensitivity + m_mouseYawRemainder;
		const double yaw = apply(yawWant, ox);
		// What the limit in apply held back is carried over: a wish of 0.5 turns the aim by 0.2
		// now and leaves 0.3 for the next step.
		m_mouseYawRemainder = yawWant - yaw;
		double pitchRaw = mouseMotion[1] * accel * radPerPixel;
		// The two inversion settings cancel each other when both are on.
		if (m_invertMouse != manager->mouseYInverted)
			pitchRaw = -pitchRaw;
		const double pitchWant = pitchRaw * m_aimSensitivity + m_mousePitchRemainder;
		const double pitch = apply(pitchWant, oy);
		m_mousePitchRemainder = pitchWant - pitch;
		if (std::abs(yaw) > 1e-6 || std::abs(pitch) > 1e-6) {
			const double cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
			// The turn is worked out in the ship's axes, and r then takes the result back to the
			// reference axes in which m_mouseDir is kept.
			const vector3d local(cy * ox + sy * sp * oy - sy * cp * oz, cp * oy + sp * oz,
				sy * ox - cy * sp * oy + cy * cp * oz);
			m_mouseDir = NormalisedOr(r * local, m_mouseDir);
		}
	}

	double pitch = AxisValue(m_input->pitch) * power;
	double yaw = AxisValue(m_input->yaw) * power;
	double roll = AxisValue(m_input->roll) * power;
	if (game.GetTimeAccel() != GameContext::TimeAccel::X1) {
		// Only the keys' turn is scaled down. The mouse turn is added afterwards, as
		// AngVelToFaceDirection already allows for the length of the step.
		const double k = GameContext::GetInverseTimeAccelRate(game.GetTimeAccel());
		pitch *= k;
		yaw *= k;
		roll *= k;
	}
	const bool mouseSteers = m_mouseCaptured && !m_disableMouseFacing;
	if (mouseSteers) {
		const vector3d turn = AngVelToFaceDirection(GetMouseDirectionInFrame(), request.angularLimits, timeStep);
		pitch += turn.x;
		yaw += turn.y;
		roll += turn.z;
	}

	if (guns) {
		auto down = [manager](int button) {
			return (manager->mouseButton[button] & (Input::STATE_PRESSED | Input::STATE_HELD)) != 0;
		};
		// The left button fires only together with the right one, that is, while the mouse steers.
		const bool fire = ActionHeld(m_input->primaryFire) || (down(SDL_BUTTON_LEFT) && down(SDL_BUTTON_RIGHT));
		if (fire)
			guns->SetGroupFiring(unsigned(std::max(0, game.GetActiveWeapon())), true);
	}

	// The set-speed mode is left alone, so this key does not end a held cruise speed.
	if (ActionHeld(m_input->killRot) && m_flightControlState != CONTROL_FIXSPEED)
		SetFlightControlState(CONTROL_FIXHEADING_KILLROT);

	request.angular = vector3d(pitch, yaw, roll);
	if (pitch != 0.0 || yaw != 0.0 || roll != 0.0) {
		// A key pressed halfway gets half the thrust, and an idle axis gets the full allowed power
		// so that its rotation is still damped.
		auto limit = [power](double v) { return std::abs(v) > 1e-5 ? std::min(1.0, std::abs(v)) : power; };
		request.angularLimits.z = limit(roll);
		// With mouse steering, pitch and yaw hold angular velocities rather than key fractions, so
		// they must not set the limits.
		if (!mouseSteers) {
			request.angularLimits.x = limit(pitch);
			request.angularLimits.y = limit(yaw);
		}
	}
}

// Gives the angular velocity, in the ship's axes, that turns the nose to direction, which must
// have unit length. ApplyThrustRequest later has the propulsion match it.
vector3d PlayerShipController::AngVelToFaceDirection(const vector3d &direction, const vector3d &limits, float timeStep) const
{
	const matrix3x3d &o = m_ship->GetOrient();
	const vector3d nose = -Column(o, 2);
	// Rounding can push the dot product just past 1, where acos gives no number.
	const double angle = std::acos(std::clamp(direction.Dot(nose), -1.0, 1.0));
	if (std::abs(angle) <= 1e-5)
		return vector3d(0.0);
	// With the direction straight behind, the cross product vanishes and the turn goes about the
	// ship's x axis.
	const vector3d axis = NormalisedOr(o.Transpose() * nose.Cross(direction), vector3d(1.0, 0.0, 0.0));
	const Propulsion *prop = m_ship->GetPropulsion();
	const double inertia = m_ship->GetAngularInertia();
	const double accel = prop && inertia > 0.0 ? prop->GetAngThrust() / inertia : 0.0;
	// The smallest limit is used because the turn may need any of the three axes.
	const double lim = std::min({ limits.x, limits.y, limits.z });
	// The highest rate from which the ship can still stop within the angle, less 5 percent: an
	// acceleration of 0.5 and an angle of 1 radian give 0.95 rad/s.
	double speed = 0.95 * std::sqrt(std::max(0.0, 2.0 * accel * lim * angle));
	if (timeStep > 0.0f)
		speed = std::min(speed, 0.5 * angle / timeStep);
	return axis * speed;
}

void PlayerShipController::ApplyZeroCrossing(double before)
{
	// A cruise speed that reaches or passes zero stops there and locks, so a held brake key does
	// not run on into reverse. Going from 5 to -3 gives 0 and the lock; starting from 0 never
	// locks.
	if ((before < 0.0 && m_cruiseSpeed >= 0.0) || (before > 0.0 && m_cruiseSpeed <= 0.0)) {
		m_cruiseLock = true;
		m_cruiseSpeed = 0.0;
	}
	m_cruiseSpeed = std::clamp(m_cruiseSpeed, -kMaxCruiseSpeed, kMaxCruiseSpeed);
}

void PlayerShipController::MatchCruiseSpeedToVelocity()
{
	if (!m_ship)
		return;
	const matrix3x3d &o = m_ship->GetOrient();
	const vector3d axis = m_cruiseDirection == CRUISE_UP ? Column(o, 1) : -Column(o, 2);
	const double before = m_cruiseSpeed;
	// Amounts to setting the cruise speed to the ship's speed along the axis, relative to the
	// follow target. A change of sign from the old value still stops at zero and locks.
	m_cruiseSpeed += (m_ship->GetVelocity() - GetFollowReferenceVelocity()).Dot(axis) - m_cruiseSpeed;
	ApplyZeroCrossing(before);
}

// Here request.linear becomes a velocity to reach, built from the follow target's motion, the side
// keys and the cruise speed; the thruster fractions from PollControls are discarded.
void PlayerShipController::ControlSetSpeed(float timeStep, ThrustRequest &request)
{
	const matrix3x3d &o = m_ship->GetOrient();
	const vector3d x = Column(o, 0), y = Column(o, 1), z = Column(o, 2);
	const vector3d nose = -z;
	const double m = m_ship->GetMass();
	const Propulsion *prop = m_ship->GetPropulsion();

	request.velocityControl = true;
	request.linear = vector3d(0.0);
	// PollControls sets dampRotation unless input is blocked, and with blocked input the ship is
	// asked to stop turning.
	if (!request.dampRotation) {
		request.dampRotation = true;
		request.angular = vector3d(0.0);
	}

	vector3d dv(0.0);
	if (m_followTarget) {
		const vector3d vel = m_followTarget->GetVelocityRelTo(m_ship->GetFrame());
		dv = vel - m_followTargetVel;
		m_followTargetVel = vel;
		if (m_followMode == FOLLOW_ORI) {
			const vector3d w = m_followTarget->GetAngVelocity();
			const double w2 = w.LengthSqr();
			// Below about 0.003 rad/s the target's turn is ignored, which also keeps the division
			// away from zero.
			if (w2 > 1e-5) {
				const vector3d rel = m_followTarget->GetPositionRelTo(m_ship);
				const vector3d axis = w * (1.0 / std::sqrt(w2));
				// Riding along with a turn needs a pull towards its axis of w squared times the
				// distance: 0.1 rad/s at 100 m gives 1 m/s².
				dv += (rel - axis * rel.Dot(axis)) * w2;
			}
		}
	}
	// Motion the ship has to share with the target is counted as a force against it, so the thrust
	// limits below make room for it.
	const vector3d fext = m_ship->GetExternalForce() - dv * m;
	const double fx = fext.Dot(x), fy = fext.Dot(y), fz = fext.Dot(z);

	const bool blocked = IsInputBlocked();
	const double power = !blocked && ActionHeld(m_input->thrustLowPower) ? double(m_lowThrustPower) : 1.0;
	request.linear = GetFollowReferenceVelocity() + dv * double(timeStep);
	if (m_followTarget && m_followMode == FOLLOW_ORI)
		request.angular += o.Transpose() * m_followTarget->GetAngVelocity();

	// Keys are read only while input reaches the ship; the set velocity is held regardless.
	double f = blocked ? 0.0 : AxisValue(m_input->thrustForward);
	double u = blocked ? 0.0 : AxisValue(m_input->thrustUp);
	double l = blocked ? 0.0 : AxisValue(m_input->thrustLeft);
	const double s = blocked ? 0.0 : AxisValue(m_input->speedControl);
	auto thrustAccel = [&](ShipTypeThruster d) { return prop && m > 0.0 ? double(prop->GetThrust(d)) / m : 0.0; };
	if (f != 0.0 || u != 0.0 || l != 0.0) {
		// A sideways key asks for a velocity far off, so the thrusters keep pushing while it is
		// held; the key's fraction limits the thrust through linearLimits.
		const double step = m_speedLimiterActive ? m_speedLimit : 1000.0;
		vector3d offset(0.0);
		if (f != 0.0 && !m_cruiseLock) {
			f *= power;
			request.linearLimits.z = std::abs(f);
			if (m_cruiseDirection == CRUISE_FWD) {
				// Unless the ship is drifting, the change starts from the speed it really flies,
				// so the cruise speed does not run ahead of it.
				if (!IsShipDrifting() && std::abs(m_cruiseSpeed) > 1.0)
					MatchCruiseSpeedToVelocity();
				// Checked again because matching the speed may just have set the lock.
				if (!m_cruiseLock) {
					const double a = thrustAccel(f >= 0.0 ? THRUSTER_FORWARD : THRUSTER_REVERSE);
					const double before = m_cruiseSpeed;
					// The cruise speed grows no faster than thrust and outside forces allow: full
					// forward at 20 m/s² over 0.1 s adds 2 m/s. The nose is -z, hence the minus on
					// fz.
					ChangeCruiseSpeed((f * a - fz / m) * timeStep);
					ApplyZeroCrossing(before);
				}
			} else {
				offset += nose * Sign(f) * step;
			}
		}
		if (u != 0.0 && !m_cruiseLock) {
			u *= power;
			request.linearLimits.y = std::abs(u);
			if (m_cruiseDirection == CRUISE_UP) {
				if (!IsShipDrifting() && std::abs(m_cruiseSpeed) > 1.0)
					MatchCruiseSpeedToVelocity();
				if (!m_cruiseLock) {
					const double a = thrustAccel(u >= 0.0 ? THRUSTER_UP : THRUSTER_DOWN);
					const double before = m_cruiseSpeed;
					// As for forward thrust, but fy is added, since up is the positive y axis.
					ChangeCruiseSpeed((u * a + fy / m) * timeStep);
					ApplyZeroCrossing(before);
				}
			} else {
				offset += y * Sign(u) * step;
			}
		}
		if (l != 0.0) {
			l *= power;
			offset -= x * Sign(l) * step;
			request.linearLimits.x = std::abs(l);
		}
		request.linear += offset;
	} else {
		request.linearLimits = vector3d(power);
	}

	if (s != 0.0 && !m_cruiseLock) {
		const double before = m_cruiseSpeed;
		// Each step changes the speed by 5 percent but by at least 1: at 400 m/s by 20, at 10 m/s
		// by 1. The floor lets the control leave zero.
		ChangeCruiseSpeed(s * std::max(1.0, 0.05 * std::abs(m_cruiseSpeed)));
		ApplyZeroCrossing(before);
	}
	if (m_speedLimiterActive && std::abs(m_cruiseSpeed) > m_speedLimit)
		m_cruiseSpeed = std::max(m_speedLimit, 0.0) * Sign(m_cruiseSpeed);

	request.linear += m_cruiseDirection == CRUISE_UP ? y * m_cruiseSpeed : -z * m_cruiseSpeed;

	const double cruiseAxis = m_cruiseDirection == CRUISE_FWD ? f : u;
	// The lock opens only when the speed control and the key along the cruise axis are both
	// released, so a new press is needed to go on past zero.
	if (m_cruiseLock && s == 0.0 && cruiseAxis == 0.0)
		m_cruiseLock = false;

	// Let the thrusters exceed the keys' fraction to hold the set velocity against an opposing
	// force.
	if (prop && m > 0.0) {
		// The velocity still missing, in the ship's axes, less what outside forces will add during
		// the step.
		const vector3d e = o.Transpose() * (request.linear - m_ship->GetVelocity()) -
			vector3d(fx, fy, fz) * (double(timeStep) / m);
		const vector3d t = prop->GetCappedThrust(e);
		const double fe[3] = { fx, fy, fz };
		for (int i = 0; i < 3; ++i) {
			if (t[i] > 0.0)
				request.linearLimits[i] = std::clamp(request.linearLimits[i] - std::min(0.0, Sign(e[i]) * fe[i] / t[i]), 0.0, 1.0);
		}
	}
}

void PlayerShipController::ApplySpeedLimiter(ThrustRequest &request, float timeStep)
{
	if (!m_speedLimiterActive)
		return;
	const Propulsion *prop = m_ship->GetPropulsion();
	const double m = m_ship->GetMass();
	// Written as a negated comparison so that a mass that is not a number is turned away too.
	if (!prop || !(m > 0.0))
		return;
	const vector3d thrust = prop->GetCappedThrust(request.linear);
	const vector3d force(request.linear.x * thrust.x, request.linear.y * thrust.y, request.linear.z * thrust.z);
	// Foresees the velocity at the end of the step, so the limiter acts before the limit is
	// passed. The ship's thrust is turned into the frame's axes before it is added to the outside
	// force.
	const vector3d predicted = m_ship->GetVelocity() +
		(m_ship->GetExternalForce() + m_ship->GetOrient() * force) * (double(timeStep) / m);
	const double len = predicted.Length();
	if (len > m_speedLimit) {
		// Over the limit, the request changes from thruster fractions to a velocity in the same
		// direction: a predicted 320 m/s with a limit of 300 asks for 300.
		request.velocityControl = true;
		request.linear = predicted * (1.0 / len) * std::max(m_speedLimit, 0.0);
	}
}

void PlayerShipController::ApplyThrustRequest(const ThrustRequest &request)
{
	Propulsion *prop = m_ship->GetPropulsion();
	if (!prop)
		return;
	// The flag decides what request.linear means: a velocity to match, or thruster fractions in
	// the ship's axes. Velocity control does not wait for the launch lock.
	if (request.velocityControl) {
		if (m_ship->GetMass() > 0.0)
			prop->MatchVelocity(request.linear, request.linearLimits);
	} else if (m_ship->GetLaunchLockTimeout() <= 0.0f) {
		prop->SetLinThrusterState(request.linear);
	} else if (request.linear.LengthSqr() > 0.0) {
		// The first thrust cancels the launch lock and is swallowed.
		m_ship->SetLaunchLockTimeout(0.0f);
	}
	// Rotation is passed on in either case, even while the launch lock holds back linear thrust.
	prop->MatchModelAngularVelocity(request.angular, request.angularLimits, !request.dampRotation);
}
