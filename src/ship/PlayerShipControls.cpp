// The "ShipControls" binding page, the controller's input frame and its one-shot actions.

#include "input/InputBindings.h"
#include "input/InputManager.h"
#include "ship/GunManager.h"
#include "ship/PlayerShipController.h"
#include "ship/RadarContacts.h"
#include "ship/Ship.h"
#include "world/Frame.h"
#include "world/GameContext.h"
#include "world/Space.h"

#include <SDL_keycode.h>

#include <cmath>
#include <vector>

namespace {
	// The constant exists for its initialiser, which registers the page function; its value is
	// read only by the cast in RegisterInputBindings.
	const bool s_bindingsRegistered = Input::AddBindingRegistrar(&PlayerShipController::RegisterInputBindings);

	// The body the last pick chose; only ever compared, and forgotten when its body leaves.
	const Body *s_lastPick = nullptr;

	// Whether a owns a frame in b's chain of frames (b lies inside a's frame).
	bool ContainsFrameOf(const Body *a, const Body *b)
	{
		// Starts at b's own frame and climbs until GetFrame gives null, so a planet also matches
		// for a ship several frames below it.
		for (const Frame *f = Frame::GetFrame(b->GetFrame()); f; f = Frame::GetFrame(f->GetParent())) {
			if (f->GetBody() == a)
				return true;
		}
		return false;
	}

	// Decides which of the two target slots a body belongs to: ships and missiles go to
	// m_combatTarget, other kinds to m_navTarget.
	bool IsCombatKind(const Body *b)
	{
		return b->IsType(PhysicsObjectType::SHIP) || b->IsType(PhysicsObjectType::MISSILE);
	}
} // namespace

void PlayerShipController::RegisterInputBindings(Input::Manager *input)
{
	using InputBindings::Action;
	using InputBindings::Axis;
	using InputBindings::JoyAxis;
	using InputBindings::KeyBinding;
	using InputBindings::KeyChord;
	auto key = [](SDL_Keycode k) { return KeyChord(KeyBinding::Key(k)); };
	auto none = [] { return KeyChord(); };

	(void)s_bindingsRegistered;
	Input::BindingPage &page = input->bindingPages["ShipControls"];
	Input::BindingGroup &weapons = page["Weapons"];
	// InputBinding::RegisterBindings looks each binding up by these strings, so both places must
	// change together. This first name is also its test for a page already registered.
	input->AddActionBinding("BindTargetObject", weapons, Action(key(SDLK_y), none()));
	input->AddActionBinding("BindCycleHostiles", weapons, Action(key(SDLK_t), none()));
	input->AddActionBinding("BindPrimaryFire", weapons, Action(key(SDLK_SPACE), none()));
	input->AddActionBinding("BindSecondaryFire", weapons, Action(key(SDLK_m), none()));
	Input::BindingGroup &orient = page["ShipOrient"];
	input->AddAxisBinding("BindAxisPitch", orient, Axis(JoyAxis(), key(SDLK_k), key(SDLK_i)));
	input->AddAxisBinding("BindAxisYaw", orient, Axis(JoyAxis(), key(SDLK_j), key(SDLK_l)));
	input->AddAxisBinding("BindAxisRoll", orient, Axis(JoyAxis(), key(SDLK_q), key(SDLK_e)));
	input->AddActionBinding("BindKillRot", orient, Action(key(SDLK_p), key(SDLK_x)));
	input->AddActionBinding("BindToggleRotationDamping", orient, Action(key(SDLK_c), none()));
	Input::BindingGroup &manual = page["ManualControl"];
	input->AddAxisBinding("BindAxisThrustForward", manual, Axis(JoyAxis(), key(SDLK_w), key(SDLK_s)));
	input->AddAxisBinding("BindAxisThrustUp", manual, Axis(JoyAxis(), key(SDLK_r), key(SDLK_f)));
	input->AddAxisBinding("BindAxisThrustLeft", manual, Axis(JoyAxis(), key(SDLK_a), key(SDLK_d)));
	input->AddActionBinding("BindThrustLowPower", manual, Action(key(SDLK_LSHIFT), none()));
	Input::BindingGroup &speed = page["SpeedControl"];
	input->AddAxisBinding("BindSpeedControl", speed, Axis(JoyAxis(), key(SDLK_RETURN), key(SDLK_RSHIFT)));
	input->AddActionBinding("BindToggleCruise", speed, Action(key(SDLK_v), none()));
	input->AddActionBinding("BindToggleSpeedLimiter", speed,
		Action(KeyChord(KeyBinding::Key(SDLK_l), KeyBinding::Key(SDLK_RALT)), none()));
	Input::BindingGroup &landing = page["LandingControl"];
	input->AddActionBinding("BindToggleLandingGear", landing, Action(key(SDLK_n), none()));
	input->AddAxisBinding("BindControlLandingGear", landing, Axis(JoyAxis(), none(), none()));
}

void PlayerShipController::InputBinding::RegisterBindings()
{
	// The page may not have been registered yet (tests, a program without the registrars run).
	if (!manager->HasActionBinding("BindTargetObject"))
		PlayerShipController::RegisterInputBindings(manager);
	targetObject = AddAction("BindTargetObject");
	cycleHostiles = AddAction("BindCycleHostiles");
	primaryFire = AddAction("BindPrimaryFire");
	secondaryFire = AddAction("BindSecondaryFire");
	pitch = AddAxis("BindAxisPitch");
	yaw = AddAxis("BindAxisYaw");
	roll = AddAxis("BindAxisRoll");
	killRot = AddAction("BindKillRot");
	toggleRotationDamping = AddAction("BindToggleRotationDamping");
	thrustForward = AddAxis("BindAxisThrustForward");
	thrustUp = AddAxis("BindAxisThrustUp");
	thrustLeft = AddAxis("BindAxisThrustLeft");
	thrustLowPower = AddAction("BindThrustLowPower");
	speedControl = AddAxis("BindSpeedControl");
	toggleCruise = AddAction("BindToggleCruise");
	toggleSpeedLimiter = AddAction("BindToggleSpeedLimiter");
	toggleLandingGear = AddAction("BindToggleLandingGear");
	controlLandingGear = AddAxis("BindControlLandingGear");
}

// Drops only the memory of the last pick; the target slots are not touched here. Without this, a
// new body allocated at the old address would compare equal to the last pick and throw off the
// cycling in PickTarget.
void PlayerShipController::NotifyBodyRemoved(const Body *body)
{
	if (s_lastPick == body)
		s_lastPick = nullptr;
}

const Body *PlayerShipController::GetLastPick() { return s_lastPick; }

void PlayerShipController::FireMissile()
{
	if (!m_combatTarget || !m_ship)
		return;
	if (fireMissile)
		fireMissile(m_ship, m_combatTarget);
}

void PlayerShipController::ToggleCruise()
{
	if (!m_ship || m_ship->GetFlightState() != ShipFlightState::FLYING)
		return;
	// Any state other than CONTROL_FIXSPEED leads to it, so a press during some third state enters
	// cruise, not manual control.
	SetFlightControlState(m_flightControlState == CONTROL_FIXSPEED ? CONTROL_MANUAL : CONTROL_FIXSPEED);
}

void PlayerShipController::ToggleLandingGear()
{
	if (m_ship)
		m_ship->SetWheelState(m_ship->GetWheelState() == 0.0f);
}

void PlayerShipController::CycleHostiles()
{
	if (!m_ship || !m_ship->GetRadarContacts())
		return;
	// Mode 1 asks for the hostile after the current target by distance. With hostiles at 1 km and
	// 3 km, presses give the near one, the far one, none, then the near one again, since a null
	// target restarts the search.
	Body *next = m_ship->GetRadarContacts()->GetNearestHostile(1, m_combatTarget);
	m_combatTarget = next;
	if (GunManager *guns = m_ship->GetGunManager())
		guns->SetGroupTarget(0, next);
	onChangeTarget.emit();
}

// Steps through the bodies in the view cone, one per call. With planets A, B and C in sorted
// order, calls choose A, B, C, then A again through the fallback. When the only candidate is
// already the target there is nothing to choose, and a target is cleared instead.
void PlayerShipController::PickTarget()
{
	Space *space = GameContext::Get().GetSpace();
	if (!m_ship || !space)
		return;
	// In the ship's coordinates; without a camera, the ship's nose from its origin.
	vector3d camPos(0.0), camDir(0.0, 0.0, -1.0);
	if (cameraSource)
		cameraSource(&camPos, &camDir);
	std::vector<Space::BodyDist> candidates = space->GetBodiesInCone(m_ship, camPos, camDir, kPickConeCos);

	// Near-equal distances put the body whose frame holds the other first (a planet before the
	// ship orbiting it); otherwise the nearer first. An insertion sort keeps this order well
	// defined even though it is not a strict weak order.
	auto before = [](const Space::BodyDist &a, const Space::BodyDist &b) {
		const double sum = a.dist + b.dist;
		// The gap is measured against the sum: 100 and 110 give 10/210, about 0.048, and count as
		// near-equal, while 100 and 111 give 0.052 and do not. Testing the sum first avoids
		// dividing zero by zero.
		if (sum > 0.0 && std::abs(a.dist - b.dist) / sum < 0.05) {
			if (ContainsFrameOf(a.body, b.body))
				return true;
			if (ContainsFrameOf(b.body, a.body))
				return false;
		}
		return a.dist < b.dist;
	};
	for (size_t i = 1; i < candidates.size(); ++i) {
		for (size_t j = i; j > 0 && before(candidates[j], candidates[j - 1]); --j)
			std::swap(candidates[j], candidates[j - 1]);
	}

	const double range = m_ship->GetRadarLevel() > 0 ? kPickRangeRadar : kPickRange;
	auto isCurrent = [this](const Body *b) { return b == (IsCombatKind(b) ? m_combatTarget : m_navTarget); };
	Body *chosen = nullptr;
	Body *fallback = nullptr;
	for (const Space::BodyDist &c : candidates) {
		Body *b = c.body;
		if (b->IsType(PhysicsObjectType::PROJECTILE))
			continue;
		// Only these kinds are cut off by the pick range; a planet or station stays selectable at
		// whatever distance the cone query returns it.
		const bool ranged = b->IsType(PhysicsObjectType::SHIP) || b->IsType(PhysicsObjectType::CARGOBODY) ||
			b->IsType(PhysicsObjectType::HYPERSPACECLOUD);
		if (ranged && c.dist > range)
			continue;
		// Recorded before the skipping below, so that a body is at hand when the last pick was the
		// final candidate or has left the cone.
		if (!fallback && !isCurrent(b))
			fallback = b;
		// While a last pick is set, candidates are passed over up to and including it; clearing it
		// here lets the next one be chosen. The code after the loop gives it its new value.
		if (s_lastPick) {
			if (b == s_lastPick)
				s_lastPick = nullptr;
			continue;
		}
		if (!isCurrent(b)) {
			chosen = b;
			break;
		}
	}
	if (!chosen)
		chosen = fallback;

	if (chosen) {
		s_lastPick = chosen;
		if (IsCombatKind(chosen)) {
			m_combatTarget = chosen;
			if (GunManager *guns = m_ship->GetGunManager())
				guns->SetGroupTarget(0, chosen);
		} else {
			m_navTarget = chosen;
		}
	} else {
		// One slot is emptied per call, the combat target first; the nav target goes only on a
		// later call that again finds nothing.
		if (m_combatTarget) {
			m_combatTarget = nullptr;
			if (GunManager *guns = m_ship->GetGunManager())
				guns->SetGroupTarget(0, nullptr);
		} else {
			m_navTarget = nullptr;
		}
		s_lastPick = nullptr;
	}
	onChangeTarget.emit();
}
