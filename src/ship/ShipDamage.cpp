// How a ship takes damage and dies, answers collisions and keeps its alert status.

#include "ship/Ship.h"

#include "collider/CollisionContact.h"
#include "core/Random.h"
#include "ship/Missile.h"
#include "ship/GunManager.h"
#include "ship/Propulsion.h"
#include "ship/Shields.h"
#include "sound/Sound.h"
#include "world/CargoBody.h"
#include "world/GameContext.h"
#include "world/Sfx.h"
#include "world/Space.h"

#include <algorithm>
#include <ctime>

namespace {

	double GameTime() { return GameContext::Get().GetTime(); }

	// An unset or zero property counts as no scoop, and OnCollision then treats cargo like any
	// other body.
	bool CargoScoopOn(const Body *body) { return body->Properties().GetNumber(Ship::kCargoScoopProperty) > 0.0; }

} // namespace

// The shields take damage first and the return value is what is left for the hull. With 3 t of
// shield left, a hit of 5 t empties the shields and returns 2, while a hit of 2 t leaves 1 and
// returns 0.
float Ship::AbsorbByShields(float tonnes)
{
	if (m_shieldMassLeft > 0.0f) {
		const float through = tonnes > m_shieldMassLeft ? tonnes - m_shieldMassLeft : 0.0f;
		m_shieldMassLeft = std::max(0.0f, m_shieldMassLeft - tonnes);
		// The property mirrors the member and has to be written with it, or readers of the
		// property would see the old value.
		Properties().SetProperty(InternedString("shieldMassLeft"), PropertyValue(double(m_shieldMassLeft)));
		return through;
	}
	return tonnes;
}

void Ship::Destroy()
{
	// Without a space there is nothing to take the ship out of, so it just marks itself dead.
	if (Space *space = GameContext::Get().GetSpace())
		space->KillBody(this);
	else
		SetDead(true);
	const Body *player = GameContext::Get().GetPlayer();
	if (player && player->GetFrame() == GetFrame()) {
		SfxManager::AddExplosion(this);
		Sound::BodyMakeNoise(this, "Explosion_1", 1.0f);
	}
	m_propulsion->SetLinThrusterState(vector3d(0.0));
	m_propulsion->SetAngThrusterState(vector3d(0.0));
}

// The check for a dead ship keeps a second call from repeating the explosion and its sound.
void Ship::Explode()
{
	if (m_invulnerable || IsDead())
		return;
	Destroy();
}

bool Ship::OnDamage(Body *attacker, float kgDamage, const CollisionContact &contactData)
{
	if (m_invulnerable) {
		Sound::BodyMakeNoise(this, "Hull_hit_Small", 0.5f);
		return true;
	}
	if (IsDead())
		return true;
	// Shields and hull count in tonnes, so the factor turns kilograms into them: 500 kg becomes
	// 0.5 t.
	const float damage = AbsorbByShields(kgDamage * 0.001f);
	m_shieldCooldown = 1.0f;
	// The contact point is in frame coordinates. The transpose of a rotation is its inverse, so
	// this turns the offset from the ship's centre into the ship's own axes.
	m_shields->AddHit(GetOrient().Transpose() * (contactData.pos - GetPosition()));
	SetHullMassLeft(m_hullMassLeft - damage);
	// The test is strict: a hull at exactly 0 still holds.
	if (m_hullMassLeft < 0.0f) {
		if (attacker)
			QueueEvent("onShipDestroyed", this, attacker);
		Destroy();
		return true;
	}
	// The chance of the effect grows with the raw hit, before shields: with a draw between 0 and
	// 1, 0.25 kg shows it about one time in four.
	if (double(kgDamage) > GameContext::Get().GetRandom().Double())
		SfxManager::Add(this, SfxType::DAMAGE);
	if (damage > float(m_type->hullMass) / 1000.0f) {
		// For a hull mass of 100, damage up to 0.1 is silent, below 1 it sounds small and from
		// there medium. A hit the shields absorb completely makes no sound.
		const bool small = float(m_type->hullMass) * 0.01f > damage;
		Sound::BodyMakeNoise(this, small ? "Hull_hit_Small" : "Hull_Hit_Medium", 1.0f);
	}
	return true;
}

bool Ship::ApplyEnvironmentalDamage(float amount)
{
	if (m_invulnerable || IsDead())
		return true;
	// The amount is a plain excess over a limit, such as hull temperature or pressure, and is
	// scaled to tonnes here: 50 becomes 0.5.
	const float damage = AbsorbByShields(amount * 0.01f);
	m_shieldCooldown = 1.0f;
	// Hits within one second of the wall clock land on one point.
	Random clock(uint32_t(std::time(nullptr)));
	const double r = GetPhysRadius() * 0.75;
	const double x = clock.Double(-1.0, 1.0), y = clock.Double(-1.0, 1.0), z = clock.Double(-1.0, 1.0);
	// The point is already in the ship's own axes, so it needs no rotation as the contact in
	// OnDamage does.
	m_shields->AddHit(vector3d(x, y, z) * r);
	SetHullMassLeft(m_hullMassLeft - damage);
	if (m_hullMassLeft < 0.0f) {
		Destroy();
		return true;
	}
	if (double(damage) > GameContext::Get().GetRandom().Double())
		SfxManager::Add(this, SfxType::DAMAGE);
	return true;
}

bool Ship::OnCollision(Body *other, uint32_t flags, double relVel)
{
	// A station contact with either of the two lowest flag bits set ends here, with no event and
	// no call to the base class.
	if (other->IsType(PhysicsObjectType::SPACESTATION) && (flags & 3u))
		return true;
	if (CargoScoopOn(this) && other->IsType(PhysicsObjectType::CARGOBODY) && !other->IsDead()) {
		auto *cargo = static_cast<CargoBody *>(other);
		// The hook decides whether the cargo is taken. If it is unset or refuses, the contact goes
		// on as an ordinary collision.
		if (GetHooks().scoopCargo && GetHooks().scoopCargo(this, cargo)) {
			if (Space *space = GameContext::Get().GetSpace())
				space->KillBody(cargo);
			return true;
		}
	}
	if (other->IsType(PhysicsObjectType::PLANET)) {
		if (m_flightState != ShipFlightState::FLYING)
			return false;
		// A slow touch just raises a flag; StaticUpdate later calls TestLanded, which checks gear,
		// attitude and launch lock. At 30 m/s or more the contact counts as a crash and falls
		// through to the event and the base class.
		if (GetVelocity().Length() < 30.0) {
			m_testLanded = true;
			return true;
		}
	}
	if (other->IsType(PhysicsObjectType::SHIP) || other->IsType(PhysicsObjectType::PLAYER) ||
		other->IsType(PhysicsObjectType::SPACESTATION) || other->IsType(PhysicsObjectType::PLANET) ||
		other->IsType(PhysicsObjectType::STAR) || other->IsType(PhysicsObjectType::CARGOBODY))
		QueueEvent("onShipCollided", this, other);
	return DynamicBody::OnCollision(other, flags, relVel);
}

// Queues no event itself, so a caller can pass through two states and report just the final one.
void Ship::SetAlertState(ShipAlertStatus status)
{
	m_alertState = status;
	Properties().Set("alertStatus", ShipAlertStatusName(status));
}

void Ship::UpdateAlertState()
{
	// Without radar the alert falls back to none, and the event goes out once, on the step the
	// state changes.
	if (m_radarLevel <= 0) {
		if (m_alertState != ShipAlertStatus::NONE) {
			SetAlertState(ShipAlertStatus::NONE);
			QueueEvent("onShipAlertChanged", this, nullptr, std::string(ShipAlertStatusName(ShipAlertStatus::NONE)));
		}
		return;
	}
	const double now = GameTime();
	// The clock can run behind the stored time, for instance after another game is loaded. Without
	// this reset no scan would run until it caught up.
	if (m_lastAlertUpdate > now) {
		m_lastAlertUpdate = 0.0;
		m_shipNear = m_shipFiring = m_missileDetected = false;
	}
	Space *space = GameContext::Get().GetSpace();
	// Scanning is limited to once a second; the state changes below run on each call with the last
	// results.
	if (now >= m_lastAlertUpdate + 1.0 && space) {
		m_lastAlertUpdate = now;
		m_shipNear = m_shipFiring = m_missileDetected = false;
		const std::vector<Body *> near = space->GetBodiesMaybeNear(this, 100000.0);
		for (Body *body : near) {
			if (body == this)
				continue;
			const double dist = body->GetPositionRelTo(this).Length();
			// The space returns candidates that may be farther away, hence the exact test. Written
			// negated, it also skips a distance that is NaN.
			if (!(dist < 100000.0))
				continue;
			if (body->IsType(PhysicsObjectType::SHIP)) {
				const auto *ship = static_cast<const Ship *>(body);
				if (ship->GetShipType()->tag == ShipTypeTag::STATIC_SHIP ||
					ship->GetFlightState() == ShipFlightState::DOCKED || ship->GetFlightState() == ShipFlightState::LANDED)
					continue;
				m_shipNear = true;
				// A firing ship or a foreign missile ends the scan, whichever comes first in the
				// list.
				if (ship->GetGunManager() && ship->GetGunManager()->IsFiring()) {
					m_shipFiring = true;
					break;
				}
			} else if (body->IsType(PhysicsObjectType::MISSILE)) {
				if (static_cast<const Missile *>(body)->GetOwner() == this)
					continue;
				m_missileDetected = true;
				m_shipFiring = false;
				break;
			}
		}
	}
	auto go = [this](ShipAlertStatus status) {
		SetAlertState(status);
		QueueEvent("onShipAlertChanged", this, nullptr, std::string(ShipAlertStatusName(status)));
	};
	switch (m_alertState) {
	// An alert of this level lasts 60 seconds past the last sign of danger: last seen at 100, it
	// drops to nearby at 160. With neither ship nor missile left it ends at once.
	case ShipAlertStatus::SHIP_FIRING:
	case ShipAlertStatus::MISSILE_DETECTED:
		if (!m_shipNear && !m_missileDetected)
			go(ShipAlertStatus::NONE);
		else if (m_shipFiring || m_missileDetected)
			m_lastFiringAlert = now;
		else if (now >= m_lastFiringAlert + 60.0)
			go(ShipAlertStatus::SHIP_NEARBY);
		break;
	case ShipAlertStatus::SHIP_NEARBY:
		if (!m_shipNear && !m_missileDetected) {
			go(ShipAlertStatus::NONE);
		} else if (m_shipFiring) {
			m_lastFiringAlert = now;
			go(ShipAlertStatus::SHIP_FIRING);
		} else if (m_missileDetected) {
			m_lastFiringAlert = now;
			go(ShipAlertStatus::MISSILE_DETECTED);
		}
		break;
	case ShipAlertStatus::NONE: {
		bool changed = false;
		ShipAlertStatus result = ShipAlertStatus::NONE;
		if (m_shipNear) {
			SetAlertState(result = ShipAlertStatus::SHIP_NEARBY);
			changed = true;
		}
		if (m_shipFiring) {
			m_lastFiringAlert = now;
			SetAlertState(result = ShipAlertStatus::SHIP_FIRING);
			changed = true;
		} else if (m_missileDetected) {
			m_lastFiringAlert = now;
			SetAlertState(result = ShipAlertStatus::MISSILE_DETECTED);
			changed = true;
		}
		// A firing ship sets two states in a row above, yet one event goes out, carrying the final
		// one.
		if (changed)
			QueueEvent("onShipAlertChanged", this, nullptr, std::string(ShipAlertStatusName(result)));
		break;
	}
	}
}
