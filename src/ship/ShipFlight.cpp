// The ship over time: flight states, docking, landing and take-off, the landing gear, the
// per-step logic, ECM, missiles, cargo release, fuel scooping and the hyperjump.

#include "ship/Ship.h"

#include "collider/CollMesh.h"
#include "core/Log.h"
#include "core/Random.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "lua/LuaManager.h"
#include "lua/LuaUtils.h"
#include "scenegraph/Animation.h"
#include "scenegraph/Model.h"
#include "ship/Missile.h"
#include "ship/GunManager.h"
#include "ship/HyperspaceCloud.h"
#include "ship/Propulsion.h"
#include "ship/ShipController.h"
#include "sound/Sound.h"
#include "station/SpaceStation.h"
#include "world/CargoBody.h"
#include "world/GameContext.h"
#include "world/Planet.h"
#include "world/Space.h"

#include <algorithm>
#include <cmath>

namespace {

	double GameTime() { return GameContext::Get().GetTime(); }

	// The body the ship's frame belongs to, or null when the frame is unknown or has none; callers
	// have to check.
	Body *FrameBody(const Body *body)
	{
		const Frame *f = Frame::GetFrame(body->GetFrame());
		return f ? f->GetBody() : nullptr;
	}

	void SetModelAnimationActive(SceneGraph::Model *model, SceneGraph::Animation *anim, bool active)
	{
		if (!model || !anim)
			return;
		const int index = model->FindAnimationIndex(anim);
		if (index >= 0)
			model->SetAnimationActive(unsigned(index), active);
	}

} // namespace

void Ship::SetFlightState(ShipFlightState state)
{
	// Setting the same state again must do nothing, or it would restart the launch lock.
	if (state == m_flightState)
		return;
	// Leaving flight cancels a running jump countdown. StaticUpdate sets the countdown to zero
	// before it switches to jumping, so its own jump survives this.
	if (state != ShipFlightState::FLYING && m_hyperspace.countdown > 0.0f)
		AbortHyperjump();
	if (state == ShipFlightState::DOCKED) {
		m_launchLockTimeout = 0.0f;
		m_propulsion->SetLinThrusterState(vector3d(0.0));
		m_propulsion->SetAngThrusterState(vector3d(0.0));
	} else if (state == ShipFlightState::FLYING) {
		m_testLanded = false;
		// This needs the old state, so it has to come before m_flightState is overwritten.
		// Listeners still find m_dockedWith set.
		if (m_flightState == ShipFlightState::DOCKING || m_flightState == ShipFlightState::DOCKED)
			onUndock.emit();
		m_dockedWith = nullptr;
		// The lock keeps TestLanded from setting the ship down again right after launch. It grows
		// with mass between 2 and 20 seconds: 100,000 kg gives 5, while 40,000 kg or less gives 2.
		m_launchLockTimeout = float(std::clamp(GetMass() / 40000.0 * 2.0, 2.0, 20.0));
	}
	m_flightState = state;
	Properties().Set("flightState", ShipFlightStateName(state));
	switch (state) {
	case ShipFlightState::FLYING:
		SetMoving(true);
		SetColliding(true);
		SetStatic(false);
		break;
	case ShipFlightState::LANDED:
		// A landed ship stands still but stays solid, so others can still hit it.
		SetMoving(false);
		SetColliding(true);
		SetStatic(true);
		break;
	// A jumping ship keeps moving but no longer collides.
	case ShipFlightState::JUMPING:
		SetMoving(true);
		SetColliding(false);
		SetStatic(false);
		break;
	default:
		SetMoving(false);
		SetColliding(false);
		SetStatic(false);
		break;
	}
}

// Docking.

void Ship::SetDockedWith(Body *station, int port)
{
	// A station docks the ship; null launches it from the station it is docked with.
	if (station) {
		m_dockedWith = station;
		m_dockedWithPort = port;
		// The gear goes straight to fully down, with any movement under way cancelled, since
		// SetWheelState refuses to work outside flight.
		m_wheelState = 1.0f;
		m_wheelTransition = 0;
		m_gearAnimationDirty = true;
		if (station->IsType(PhysicsObjectType::SPACESTATION))
			static_cast<SpaceStation *>(station)->SetDocked(this, port);
		onDock.emit();
	} else if (m_dockedWith && m_dockedWith->IsType(PhysicsObjectType::SPACESTATION)) {
		static_cast<SpaceStation *>(m_dockedWith)->LaunchShip(this, m_dockedWithPort);
	}
}

// The station does the launching and its answer is passed on. m_dockedWith stays set until
// SetFlightState switches to flying.
bool Ship::Undock()
{
	if (!m_dockedWith || !m_dockedWith->IsType(PhysicsObjectType::SPACESTATION))
		return false;
	return static_cast<SpaceStation *>(m_dockedWith)->LaunchShip(this, m_dockedWithPort);
}

void Ship::NotifyDocked(Body *station, int bay)
{
	QueueEvent("onShipDocked", this, station, double(bay));
}

void Ship::NotifyUndocked(Body *station, int bay)
{
	QueueEvent("onShipUndocked", this, station, double(bay));
}

void Ship::NotifyLanded(Body *planet)
{
	QueueEvent("onShipLanded", this, planet);
}

void Ship::NotifyTakeOff(Body *planet)
{
	QueueEvent("onShipTakeOff", this, planet);
}

// Landing gear, landing and take-off.

bool Ship::SetWheelState(bool down)
{
	if (m_flightState != ShipFlightState::FLYING)
		return false;
	const float target = down ? 1.0f : 0.0f;
	// Exact comparison works because StaticUpdate clamps the gear state to exactly 0 or 1 at the
	// ends.
	if (m_wheelState == target)
		return false;
	const int32_t transition = down ? 1 : -1;
	if (transition == m_wheelTransition)
		return false;
	// Just the direction is set here; StaticUpdate moves the gear. Reversing halfway is allowed
	// and goes on from the present position.
	m_wheelTransition = transition;
	SetModelAnimationActive(GetModel(), m_gearAnimation, true);
	return true;
}

// The lowest point of the collision mesh in the ship's own axes, negative when the mesh reaches
// below the origin; 0 without a mesh.
double Ship::GetCollisionMinY() const
{
	RefCountedPtr<CollMesh> mesh = GetCollMesh();
	return mesh ? mesh->GetAabb().min.y : 0.0;
}

void Ship::PlaceOnGround(Body *planet, const vector3d &up, double height)
{
	(void)planet;
	// The height is measured from the frame's centre and up must be a unit vector. With a lowest
	// point of -4, the origin ends up 4 m above the ground, so the mesh just touches it.
	SetPosition(up * (height - GetCollisionMinY()));
}

void Ship::TestLanded()
{
	// Cleared before the checks, so each contact is tested once and a failed test waits for the
	// next contact.
	m_testLanded = false;
	if (m_launchLockTimeout > 0.0f || m_wheelState < 1.0f)
		return;
	Body *planet = FrameBody(this);
	if (!planet || !planet->IsType(PhysicsObjectType::PLANET))
		return;
	const auto *terrain = dynamic_cast<const TerrainSurface *>(planet);
	// A position at the centre has no up direction to normalise.
	if (!terrain || GetPosition().LengthSqr() <= 0.0)
		return;
	const vector3d up = GetPosition().Normalized();
	const double height = terrain->GetTerrainHeight(up);
	// The ship must be slow and upright: 0.99 is the cosine of about 8 degrees. The negated form
	// also refuses NaN.
	if (!(GetVelocity().Length() < 30.0) || !(GetOrient().VectorY().Dot(up) > 0.99))
		return;
	PlaceOnGround(planet, up, height);
	// The ship is levelled but keeps its heading: x is square to up and the old z axis, and z is
	// then rebuilt from x and up. The upright test above keeps the first product from vanishing.
	const vector3d x = up.Cross(GetOrient().VectorZ()).Normalized();
	const vector3d z = x.Cross(up);
	SetOrient(matrix3x3d::FromVectors(x, up, z));
	SetVelocity(vector3d(0.0));
	SetAngVelocity(vector3d(0.0));
	m_propulsion->SetLinThrusterState(vector3d(0.0));
	m_propulsion->SetAngThrusterState(vector3d(0.0));
	// The state changes before the event and the signal, so listeners already see a landed ship.
	SetFlightState(ShipFlightState::LANDED);
	Sound::BodyMakeNoise(this, "Rough_Landing", 1.0f);
	NotifyLanded(planet);
	onLanded.emit();
}

void Ship::SetLandedOn(Body *planet, float latitude, float longitude)
{
	m_wheelState = 1.0f;
	m_wheelTransition = 0;
	m_gearAnimationDirty = true;
	// The rotating frame carries the ship along with the ground, and the position set below is
	// relative to it.
	if (const Frame *f = Frame::GetFrame(planet->GetFrame()))
		SetFrame(f->GetRotFrame());
	const double lat = latitude, lon = longitude;
	// Angles are in radians. Latitude 0 and longitude 0 give (0, 0, 1), and latitude pi/2 gives
	// the y axis.
	const vector3d up(std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon));
	const auto *terrain = dynamic_cast<const TerrainSurface *>(planet);
	const double height = terrain ? terrain->GetTerrainHeight(up) : 0.0;
	PlaceOnGround(planet, up, height);
	// On the equator at longitude 0 or pi, up is parallel to the reference axis and the cross
	// product vanishes: the x axis of the frame serves instead.
	vector3d x = up.Cross(vector3d(0.0, 0.0, 1.0));
	// For up = (0, 0, 1) the replacement works out as (1, 0, 0), already square to up.
	if (x.LengthSqr() < 1e-12)
		x = up.Cross(vector3d(1.0, 0.0, 0.0)).Cross(up);
	x = x.Normalized();
	const vector3d z = x.Cross(up);
	SetOrient(matrix3x3d::FromVectors(x, up, z));
	SetVelocity(vector3d(0.0));
	SetAngVelocity(vector3d(0.0));
	m_propulsion->SetLinThrusterState(vector3d(0.0));
	m_propulsion->SetAngThrusterState(vector3d(0.0));
	SetFlightState(ShipFlightState::LANDED);
	NotifyLanded(planet);
	onLanded.emit();
}

void Ship::BlastOff()
{
	if (m_flightState != ShipFlightState::LANDED)
		return;
	Body *planet = FrameBody(this);
	const vector3d up = GetPosition().LengthSqr() > 0.0 ? GetPosition().Normalized() : vector3d(0.0, 1.0, 0.0);
	// A manually flown ship is left to the player's hook, which gets it still landed.
	if (IsManuallyFlown()) {
		if (!IsType(PhysicsObjectType::PLAYER) || !GetHooks().playerTakeoff) {
			Log::Warning("It wasn't the player's ship that tried to take off without an autopilot!");
			return;
		}
		GetHooks().playerTakeoff(this);
	} else {
		const auto *terrain = dynamic_cast<const TerrainSurface *>(planet);
		// The ship starts with its lowest point 2 m clear of the ground; without terrain its
		// present distance from the centre stands in for the height.
		const double height = (terrain ? terrain->GetTerrainHeight(up) : GetPosition().Length()) + 2.0;
		SetVelocity(vector3d(0.0));
		SetAngVelocity(vector3d(0.0));
		// Switching to flight also starts the launch lock, so a touch during the climb doesn't
		// land the ship again.
		SetFlightState(ShipFlightState::FLYING);
		PlaceOnGround(planet, up, height);
		m_propulsion->SetLinThrusterState(1, 1.0);
	}
	NotifyTakeOff(planet);
}

// Weapons, ECM, missiles and cargo.

void Ship::SetGunState(int group, bool firing)
{
	// A negative group has to be refused before the cast, which would turn -1 into a huge index.
	if (m_flightState != ShipFlightState::FLYING || group < 0)
		return;
	m_gunManager->SetGroupFiring(unsigned(group), firing);
}

float Ship::GetECMRechargeTime() const
{
	return float(Properties().GetNumber(kECMRechargeProperty));
}

// Returns 2 while recharging, 0 without a working ECM and 1 when it goes off. Recharging is tested
// first, so it wins over a missing ECM.
int Ship::UseECM()
{
	const double powerValue = Properties().GetNumber(kECMPowerProperty);
	// Converting a double that is not finite or doesn't fit an int is undefined, so such values
	// count as no power.
	const int power = std::isfinite(powerValue) && std::fabs(powerValue) < 2e9 ? int(powerValue) : 0;
	if (m_ecmRecharge > 0.0f)
		return 2;
	if (power <= 0)
		return 0;
	Sound::BodyMakeNoise(this, "ECM", 1.0f);
	m_ecmRecharge = GetECMRechargeTime();
	Space *space = GameContext::Get().GetSpace();
	if (!space)
		return 1;
	Random &rng = GameContext::Get().GetRandom();
	const std::vector<Body *> near = space->GetBodiesMaybeNear(this, 4000.0);
	for (Body *body : near) {
		// Positions are subtracted directly below, which makes sense just within one frame.
		if (body == this || body->GetFrame() != GetFrame())
			continue;
		const double dist = (body->GetPosition() - GetPosition()).Length();
		if (!(dist < 4000.0))
			continue;
		if (body->IsType(PhysicsObjectType::MISSILE)) {
			// The chance of affecting a missile falls evenly with distance: about three in four at
			// 1000 m, none at 4000 m.
			if (rng.Double() > dist / 4000.0)
				static_cast<Missile *>(body)->ECMAttack(power);
		} else if (body->IsType(PhysicsObjectType::SPACESTATION)) {
			QueueEvent("unlawfulDischargeECM", this);
		}
	}
	return 1;
}

// Takes ownership of the cargo. On false it has been deleted, so the caller must not touch it
// again; on true it waits in the queue for ReleaseQueuedCargo.
bool Ship::SpawnCargo(CargoBody *cargo)
{
	if (m_flightState != ShipFlightState::FLYING) {
		delete cargo;
		return false;
	}
	m_cargoQueue.push_back(cargo);
	return true;
}

// Lets out at most one piece every 0.2 seconds of game time. The queue must not be empty when this
// is called, as the front is read unchecked.
void Ship::ReleaseQueuedCargo()
{
	const double now = GameTime();
	// A clock that has gone back would otherwise block the queue until it passed the old time.
	if (m_lastCargoRelease > now)
		m_lastCargoRelease = 0.0;
	if (now < m_lastCargoRelease + 0.2)
		return;
	m_lastCargoRelease = now;
	CargoBody *cargo = m_cargoQueue.front();
	m_cargoQueue.pop_front();
	if (!cargo)
		return;
	Random &rng = GameContext::Get().GetRandom();
	const double r1 = rng.Double(), r2 = rng.Double(), r3 = rng.Double();
	cargo->SetFrame(GetFrame());
	// The cargo starts 5 m below the ship's lowest point, in the ship's axes, to keep it clear of
	// the hull.
	cargo->SetPosition(GetPosition() + GetOrient() * vector3d(0.0, GetCollisionMinY() - 5.0, 0.0));
	// It leaves downwards at about 10 m/s relative to the ship, with up to half a metre per second
	// of scatter on each axis.
	cargo->SetVelocity(GetVelocity() + GetOrient() * vector3d(r1 - 0.5, r2 - 0.5 - 10.0, r3 - 0.5));
	if (Space *space = GameContext::Get().GetSpace())
		space->AddBody(cargo);
	else
		delete cargo;
}

// The per-step logic.

void Ship::StaticUpdate(const float timeStep)
{
	if (IsType(PhysicsObjectType::PLAYER) && GetHooks().thrusterSounds)
		GetHooks().thrusterSounds(this);
	if (IsDead())
		return;
	// Steering comes first, so the rest of the step works with the state the controller leaves.
	if (m_controller)
		m_controller->StaticUpdate(timeStep);

	const double temperature = GetHullTemperature();
	if (temperature > 1.0)
		ApplyEnvironmentalDamage(float(temperature));

	Body *frameBody = FrameBody(this);
	const bool overPlanet = frameBody && frameBody->IsType(PhysicsObjectType::PLANET);
	if (m_flightState == ShipFlightState::FLYING && overPlanet) {
		if (const auto *air = dynamic_cast<const PlanetAtmosphere *>(frameBody)) {
			double pressure = 0.0, density = 0.0;
			air->GetAtmosphericState(GetPosition().Length(), &pressure, &density);
			if (pressure > GetAtmosphericPressureLimit())
				ApplyEnvironmentalDamage(float(pressure - m_type->atmosphericPressureLimit));
		}
	}

	UpdateAlertState();

	if (m_flightState == ShipFlightState::FLYING && m_fuelScoopLevel > 0 && overPlanet && m_freeCapacity > 0) {
		const SystemBody *sbody = frameBody->GetSystemBody();
		const auto *air = dynamic_cast<const PlanetAtmosphere *>(frameBody);
		if (sbody && sbody->IsScoopable() && air) {
			double pressure = 0.0, density = 0.0;
			air->GetAtmosphericState(GetPosition().Length(), &pressure, &density);
			const vector3d v = GetVelocity();
			const double speed = v.Length();
			// Scooping needs the nose within about 26 degrees of the direction of flight and
			// enough air flowing in. Testing the speed first avoids a division by zero.
			if (speed > 0.0 && (v / speed).Dot(-GetOrient().VectorZ()) > 0.9 && speed * density > 30.0) {
				// At level 1, a speed of 3000 and a density of 0.1 add 0.06 a second, so a unit
				// takes about 17 seconds.
				m_fuelScoopAccumulator += timeStep * m_fuelScoopLevel * (speed * density * 0.0002);
				if (m_fuelScoopAccumulator > 1.0) {
					// Whole units go out in the event and the fraction is carried over: 1.2
					// reports 1 and keeps 0.2.
					const double units = std::floor(m_fuelScoopAccumulator);
					QueueEvent("onShipScoopFuel", this, frameBody, units);
					m_fuelScoopAccumulator -= units;
				}
			}
		}
	}

	// The lock runs down just in flight, where SetFlightState started it.
	if (m_flightState == ShipFlightState::FLYING)
		m_launchLockTimeout -= timeStep;
	if (m_launchLockTimeout < 0.0f || m_flightState == ShipFlightState::JUMPING ||
		m_flightState == ShipFlightState::HYPERSPACE)
		m_launchLockTimeout = 0.0f;

	m_gunManager->StaticUpdate(timeStep);
	bool anyFired = false;
	for (size_t i = 0; i < m_gunManager->GetNumWeapons(); i++) {
		const bool fired = m_gunManager->FiredThisStep(i);
		anyFired = anyFired || fired;
		if (!m_gunManager->IsBeam(i)) {
			if (fired)
				Sound::BodyMakeNoise(this, "Pulse_Laser", 1.0f);
			continue;
		}
		// A beam loops its sound while its trigger is held and follows the ship's place in the
		// stereo field; letting go stops it.
		Sound::Event &beamSound = m_beamSounds[i % 2];
		if (m_gunManager->IsGroupFiring(m_gunManager->GetWeaponGroup(i))) {
			float left = 0.0f, right = 0.0f;
			Sound::CalculateStereo(this, 1.0f, left, right);
			// The step of a shot starts the loop; steps in between just update the volumes, so the
			// sound isn't restarted.
			if (fired)
				beamSound.Play("Beam_laser", left, right, Sound::OpLoop);
			else
				beamSound.SetVolume(left, right);
		} else if (m_gunManager->StoppedLastStep(i)) {
			beamSound.Stop();
		}
	}
	// One event a step, however many weapons fired.
	if (anyFired)
		QueueEvent("onShipFiring", this);

	if (m_ecmRecharge > 0.0f)
		m_ecmRecharge = std::max(0.0f, m_ecmRecharge - timeStep);
	if (m_shieldCooldown > 0.0f)
		m_shieldCooldown = std::max(0.0f, m_shieldCooldown - timeStep);

	if (m_shieldMass > m_shieldMassLeft) {
		const double recharge = Properties().GetNumber(kShieldRechargeProperty);
		// A recharge property of 0 counts as 1. That restores 0.4% of the full shield mass a
		// second, 250 seconds from empty; a value of 2 halves the time.
		const double r = 0.004 * (recharge != 0.0 ? recharge : 1.0);
		SetShieldMassLeft(float(m_shieldMassLeft + r * m_shieldMass * timeStep));
	}

	if (m_wheelTransition != 0) {
		// A full gear movement takes about 3.3 seconds. The clamp returns the exact limits, which
		// the comparison below relies on.
		m_wheelState = std::clamp(m_wheelState + float(m_wheelTransition) * 0.3f * timeStep, 0.0f, 1.0f);
		if (m_wheelState == 0.0f || m_wheelState == 1.0f) {
			m_wheelTransition = 0;
			m_gearAnimationDirty = true;
			SetModelAnimationActive(GetModel(), m_gearAnimation, false);
		}
	}

	if (m_testLanded)
		TestLanded();

	// Repair adds 0.1 of hull mass a second and stops at the type's full mass.
	if (m_hullAutorepairLevel != 0 && m_hullMassLeft < float(m_type->hullMass))
		SetHullMassLeft(std::min(float(m_type->hullMass), m_hullMassLeft + 0.1f * timeStep));

	// The flag is set further down, so the jump happens one step after the countdown ends. The
	// ship spends that step in the jumping state.
	if (m_hyperspace.now) {
		m_hyperspace.now = false;
		DoHyperjump();
	}

	if (m_hyperspace.countdown > 0.0f) {
		if (m_hyperspace.checks.IsValid()) {
			auto lock = Lua::LockState();
			lua_State *l = m_hyperspace.checks.GetLua();
			const int top = lua_gettop(l);
			m_hyperspace.checks.PushCopyToStack();
			// The checks function runs on each step of the countdown, and a result of false or nil
			// calls the jump off. Anything that isn't a function is skipped.
			if (lua_isfunction(l, -1)) {
				kx_lua_protected_call(l, 0, 1);
				const bool ok = lua_toboolean(l, -1);
				// Drops the result along with the function, so the Lua stack doesn't grow from
				// step to step.
				lua_settop(l, top);
				if (!ok) {
					AbortHyperjump();
					return;
				}
			}
			lua_settop(l, top);
		}
		m_hyperspace.countdown -= timeStep;
		if (m_hyperspace.countdown <= 0.0f && m_wheelState == 0.0f) {
			// Must be zero before the state changes, or SetFlightState would take it for a running
			// countdown and abort the jump.
			m_hyperspace.countdown = 0.0f;
			m_hyperspace.now = true;
			SetFlightState(ShipFlightState::JUMPING);
			OnEnterHyperspace();
		} else if (m_wheelState != 0.0f && IsType(PhysicsObjectType::PLAYER)) {
			// For the player, gear that isn't fully up cancels the jump on any step of the
			// countdown, not just at its end.
			AbortHyperjump();
			Sound::BodyMakeNoise(this, "Missile_Inbound", 1.0f);
		}
	}
}

// The hyperjump.

ShipJumpStatus Ship::CheckHyperjumpCapability() const
{
	switch (m_flightState) {
	case ShipFlightState::FLYING:
	case ShipFlightState::JUMPING: return ShipJumpStatus::OK;
	case ShipFlightState::HYPERSPACE: return ShipJumpStatus::DRIVE_ACTIVE;
	default: return ShipJumpStatus::SAFETY_LOCKOUT;
	}
}

ShipJumpStatus Ship::InitiateHyperjumpTo(const SystemPath &dest, int warmupTime, double duration,
	const std::string &jumpSound, const std::string &warmupSound, const std::string &abortSound, const LuaRef &checks)
{
	// Both refusals come before anything is stored, so a countdown already running isn't disturbed
	// by a rejected request.
	if (dest.systemIndex == SystemPath::NONE || warmupTime <= 0 || m_flightState != ShipFlightState::FLYING)
		return ShipJumpStatus::SAFETY_LOCKOUT;
	if (Space *space = GameContext::Get().GetSpace()) {
		RefCountedPtr<StarSystem> here = space->GetStarSystem();
		if (here && here->GetPath().IsSameSystem(dest))
			return ShipJumpStatus::CURRENT_SYSTEM;
	}
	m_hyperspace.dest = dest;
	// This just arms the jump; StaticUpdate counts the seconds down and carries it out.
	m_hyperspace.countdown = float(warmupTime);
	m_hyperspace.now = false;
	m_hyperspace.duration = duration;
	m_hyperspace.checks = checks;
	m_hyperspace.jumpSound = jumpSound;
	m_hyperspace.warmupSound = warmupSound;
	m_hyperspace.abortSound = abortSound;
	return ShipJumpStatus::OK;
}

void Ship::AbortHyperjump()
{
	m_hyperspace.countdown = 0.0f;
	m_hyperspace.now = false;
	m_hyperspace.duration = 0.0;
	// Letting go of the reference frees the Lua function for collection. The destination and
	// sounds stay until the next request overwrites them.
	m_hyperspace.checks = LuaRef();
}

ShipFlightState Ship::DoHyperjump()
{
	if (m_flightState != ShipFlightState::FLYING && m_flightState != ShipFlightState::JUMPING)
		return m_flightState;
	// The AI command is dropped before the ship leaves the space its targets are in.
	CancelAI();
	SetFlightState(ShipFlightState::HYPERSPACE);
	EnterHyperspace();
	return m_flightState;
}

void Ship::OnEnterHyperspace()
{
	QueueEvent("onShipLeaveSystem", this);
}

void Ship::EnterHyperspace()
{
	if (!m_hyperspace.jumpSound.empty())
		Sound::BodyMakeNoise(this, m_hyperspace.jumpSound, 1.0f);
	Space *space = GameContext::Get().GetSpace();
	if (!space)
		return;
	// The cloud takes the ship's place in the space, with the same frame and position, and gets
	// the arrival time as the present time plus the duration.
	auto *cloud = new HyperspaceCloud(this, GameTime() + m_hyperspace.duration, false);
	cloud->SetFrame(GetFrame());
	cloud->SetPosition(GetPosition());
	m_hyperspaceCloud = cloud;
	space->RemoveBody(this);
	space->AddBody(cloud);
}

void Ship::OnEnterSystem()
{
	m_hyperspaceCloud = nullptr;
}

// The cloud is forgotten first; the switch to flight then makes the ship solid again and starts a
// launch lock.
void Ship::EnterSystem()
{
	OnEnterSystem();
	SetFlightState(ShipFlightState::FLYING);
	QueueEvent("onShipEnterSystem", this);
}

void Ship::TimeAccelAdjust(float timeStep)
{
	if (!m_aiCommand)
		return;
	const double mass = GetMass();
	if (!(mass > 0.0))
		return;
	// Corrects the speed by the last step's force. With 10,000 N, 1000 kg and a step of 0.1 s, one
	// step is worth 1 m/s: a decelerating ship gets 1 more along the force, any other has 2 taken
	// off.
	const vector3d dv = IsDecelerating() ? GetLastForce() * double(timeStep) / mass : -2.0 * GetLastForce() * double(timeStep) / mass;
	SetVelocity(GetVelocity() + dv);
}
