#include "ship/Player.h"

#include "core/IniConfig.h"
#include "core/KeplerOrbit.h"
#include "core/Random.h"
#include "galaxy/SystemBody.h"
#include "galaxy/TransferPlanner.h"
#include "lang/Lang.h"
#include "ship/HyperspaceCloud.h"
#include "ship/Propulsion.h"
#include "ship/ShipCockpit.h"
#include "ship/ShipType.h"
#include "sound/Event.h"
#include "station/SpaceStation.h"
#include "sound/Sound.h"
#include "world/GameContext.h"
#include "world/Space.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
	// Shared by every player and never freed.
	Sound::Event &LandingGearEvent()
	{
		static Sound::Event *e = new Sound::Event();
		return *e;
	}
	Sound::Event &HyperspaceEvent()
	{
		static Sound::Event *e = new Sound::Event();
		return *e;
	}
	Sound::Event &LargeThrusterEvent()
	{
		static Sound::Event *e = new Sound::Event();
		return *e;
	}
	Sound::Event &SmallThrusterEvent()
	{
		static Sound::Event *e = new Sound::Event();
		return *e;
	}

} // namespace

namespace {
	// At namespace scope: its seams are listed from the start, before anyone asks for them.
	Player::Hooks s_playerHooks;
} // namespace

Player::Hooks &Player::GetHooks()
{
	return s_playerHooks;
}

void Player::Hooks::Clear()
{
	shipView.Clear();
	isExteriorView.Clear();
	bodyRemoved.Clear();
}

Player::Player(const std::string &shipId) :
	Ship(shipId)
{
	SetController(new PlayerShipController());
	Construct();
}

Player::Player(const Json &jsonObj, Space *space) :
	Ship(jsonObj, space)
{
	Construct();
}

Player::~Player()
{
	if (m_creakSound)
		m_creakSound->Stop();
}

void Player::Construct()
{
	// A saved player whose "controller_type" is not the player's gets a fresh player controller
	// rather than one that cannot hold its targets.
	if (!GetController() || GetController()->GetType() != ShipController::PLAYER)
		SetController(new PlayerShipController());
	m_creakSound = std::make_unique<Sound::Event>();
	InitCockpit();
}

void Player::RegisterLoader()
{
	Body::RegisterLoader(PhysicsObjectType::PLAYER, [](const Json &obj, Space *space) -> Body * {
		// The equipment's figures (masses, capacity, hyperspace range) are not saved: worked out
		// again from what the ship carries.
		auto *ship = new Player(obj, space);
		ship->UpdateEquipStats();
		return ship;
	});
	ShipController::playerFactory.Fill("Player::RegisterLoader", [] { return new PlayerShipController(); });
	Ship::Hooks &hooks = Ship::GetHooks();
	hooks.playerTakeoff.Fill("Player::RegisterLoader", [](Ship *ship) {
		if (ship->IsType(PhysicsObjectType::PLAYER))
			static_cast<Player *>(ship)->DoFixspeedTakeoff(ship->GetDockedWith());
	});
	hooks.thrusterSounds.Fill("Player::RegisterLoader", [](Ship *ship) {
		if (ship->IsType(PhysicsObjectType::PLAYER))
			static_cast<Player *>(ship)->UpdateThrusterSounds();
	});
	// The ship an arrival cloud lets out is what the player was waiting for when the cloud was
	// the navigation target: it becomes the combat target (and the follow target when the cloud
	// was followed), unless the player already fights something else.
	HyperspaceCloud::release.Fill("Player::RegisterLoader", [](HyperspaceCloud *cloud, Ship *ship) {
		Body *body = GameContext::Get().GetPlayer();
		if (!body || !body->IsType(PhysicsObjectType::PLAYER))
			return;
		auto *player = static_cast<Player *>(body);
		if (player->GetNavTarget() == cloud && !player->GetCombatTarget())
			player->SetCombatTarget(ship, player->GetFollowTarget() == cloud);
	});
}

PlayerShipController *Player::GetPlayerController() const
{
	// Always a player's controller (see Construct).
	return static_cast<PlayerShipController *>(GetController());
}

// The cockpit.

void Player::InitCockpit()
{
	m_cockpit.reset();
	GameContext &game = GameContext::Get();
	const IniConfig *config = game.GetConfig();
	if (!config || config->Int("", "EnableCockpit", 0) == 0)
		return;
	// The type's own cockpit, else the default one; none when neither model exists.
	std::string name = GetShipType() ? GetShipType()->cockpitName : std::string();
	if (name.empty() || !game.FindModel(name, false))
		name = game.FindModel("default_cockpit", false) ? "default_cockpit" : "";
	if (name.empty())
		return;
	m_cockpit = std::make_unique<ShipCockpit>(name, GetHooks().shipView ? GetHooks().shipView() : nullptr);
	m_cockpit->SetThrusterSource([this] {
		const Propulsion *p = GetPropulsion();
		return ShipCockpit::ThrusterState { p ? p->GetLinThrusterState() : vector3d(0.0),
			p ? p->GetAngThrusterState() : vector3d(0.0) };
	});
	OnCockpitActivated();
}

void Player::OnCockpitActivated()
{
	if (m_cockpit)
		m_cockpit->OnActivated(this);
}

// Damage.

void Player::WarningNoise()
{
	if (!IsDead() && GetPercentHull() < 25.0f)
		Sound::BodyMakeNoise(this, "warning", 0.5f);
}

bool Player::OnDamage(Body *attacker, float kgDamage, const CollisionContact &contactData)
{
	const bool r = Ship::OnDamage(attacker, kgDamage, contactData);
	WarningNoise();
	return r;
}

bool Player::ApplyEnvironmentalDamage(float amount)
{
	const bool r = Ship::ApplyEnvironmentalDamage(amount);
	const double u = GameContext::Get().GetRandom().Double();
	if (double(amount) * 0.01 > u) {
		WarningNoise();
		const bool small = amount * 0.01f < float(GetShipType()->hullMass) * 0.01f;
		Sound::BodyMakeNoise(this, small ? "Hull_hit_Small" : "Hull_Hit_Medium", 1.0f);
	}
	return r;
}

// Docking, gear, jumps.

void Player::NotifyDocked(Body *station, int port)
{
	Ship::NotifyDocked(station, port);
	QueueEvent("onPlayerDocked", this, station, double(port));
}

void Player::NotifyUndocked(Body *station, int port)
{
	Ship::NotifyUndocked(station, port);
	QueueEvent("onPlayerUndocked", this, station, double(port));
}

bool Player::SetWheelState(bool down)
{
	const bool changed = Ship::SetWheelState(down);
	if (changed) {
		LandingGearEvent().Play(down ? "UC_out" : "UC_in", 1.0f, 1.0f, 0);
		GetPlayerController()->SetCruiseDirection(down ? PlayerShipController::CRUISE_UP : PlayerShipController::CRUISE_FWD);
	}
	return changed;
}

ShipJumpStatus Player::InitiateHyperjumpTo(const SystemPath &dest, int warmupTime, double duration,
	const std::string &jumpSound, const std::string &warmupSound, const std::string &abortSound,
	const LuaRef &checks)
{
	const ShipJumpStatus status = Ship::InitiateHyperjumpTo(dest, warmupTime, duration, jumpSound, warmupSound, abortSound, checks);
	if (status == ShipJumpStatus::OK)
		HyperspaceEvent().Play(warmupSound, 1.0f, 1.0f, 0);
	return status;
}

void Player::AbortHyperjump()
{
	// The sounds come from the jump's own record, which a saved game keeps with its countdown.
	if (!GetHyperspaceAbortSound().empty())
		HyperspaceEvent().Play(GetHyperspaceAbortSound(), 1.0f, 1.0f, 0);
	Ship::AbortHyperjump();
}

Missile *Player::SpawnMissile(const MissileParameters &params, Body *target)
{
	Missile *missile = Ship::SpawnMissile(params, target);
	if (missile)
		Sound::PlaySfx("Missile_launch", 1.0f, 1.0f, 0);
	return missile;
}

void Player::SetShipType(const std::string &shipId)
{
	Ship::SetShipType(shipId);
	InitCockpit();
}

void Player::SetAlertState(ShipAlertStatus status)
{
	const ShipAlertStatus old = GetAlertState();
	GameContext &game = GameContext::Get();
	switch (status) {
	case ShipAlertStatus::NONE:
		if (old != ShipAlertStatus::NONE)
			game.AddCommsLogLine(Lang::ALERT_CANCELLED);
		break;
	case ShipAlertStatus::SHIP_NEARBY:
		game.AddCommsLogLine(old == ShipAlertStatus::NONE ? Lang::SHIP_DETECTED_NEARBY : Lang::DOWNGRADING_ALERT_STATUS);
		Sound::PlaySfx("OK", 1.0f, 1.0f, 0);
		break;
	case ShipAlertStatus::SHIP_FIRING:
		game.AddCommsLogLine(Lang::LASER_FIRE_DETECTED);
		Sound::PlaySfx("warning", 0.2f, 0.2f, 0);
		break;
	case ShipAlertStatus::MISSILE_DETECTED:
		game.AddCommsLogLine(Lang::MISSILE_DETECTED);
		Sound::PlaySfx("warning", 0.2f, 0.2f, 0);
		break;
	}
	Ship::SetAlertState(status);
}

void Player::OnEnterHyperspace()
{
	Ship::OnEnterHyperspace();
	QueueEvent("onLeaveSystem", this);
}

void Player::EnterHyperspace()
{
	if (!GetHyperspaceJumpSound().empty())
		HyperspaceEvent().Play(GetHyperspaceJumpSound(), 1.0f, 1.0f, 0);
	PlayerShipController *c = GetPlayerController();
	c->SetNavTarget(nullptr);
	c->SetCombatTarget(nullptr);
	c->SetFollowTarget(nullptr);
	c->SetFlightControlState(CONTROL_MANUAL);
	if (Propulsion *p = GetPropulsion()) {
		p->SetLinThrusterState(vector3d(0.0));
		p->SetAngThrusterState(vector3d(0.0));
	}
	GameContext::Get().WantHyperspace();
}

void Player::OnEnterSystem()
{
	GetPlayerController()->SetFlightControlState(CONTROL_MANUAL);
}

namespace {
	// The departure cloud a ship left in, while it is a body of the world that is not going: a
	// target must be one that tells the player when it goes. Looked up by address before it is
	// read, so that a cloud already gone is never touched.
	HyperspaceCloud *CloudInWorld(HyperspaceCloud *cloud)
	{
		const Space *space = GameContext::Get().GetSpace();
		if (!cloud || !space)
			return nullptr;
		const std::vector<Body *> &bodies = space->GetBodies();
		if (std::find(bodies.begin(), bodies.end(), cloud) == bodies.end())
			return nullptr;
		return cloud->IsDead() || cloud->IsBeingKilled() ? nullptr : cloud;
	}
} // namespace

void Player::NotifyRemoved(const Body *removedBody)
{
	PlayerShipController *c = GetPlayerController();
	if (removedBody == c->GetNavTarget())
		c->SetNavTarget(nullptr);
	if (removedBody == c->GetCombatTarget()) {
		c->SetCombatTarget(nullptr, false);
		if (!c->GetNavTarget() && removedBody->IsType(PhysicsObjectType::SHIP))
			c->SetNavTarget(CloudInWorld(static_cast<const Ship *>(removedBody)->GetHyperspaceCloud()));
	}
	if (removedBody == c->GetFollowTarget()) {
		c->SetFollowTarget(nullptr);
		if (c->GetFlightControlState() == CONTROL_FIXSPEED)
			c->SetFlightControlState(CONTROL_MANUAL);
	}
	PlayerShipController::NotifyBodyRemoved(removedBody);
	if (GetHooks().bodyRemoved)
		GetHooks().bodyRemoved(removedBody);
	Ship::NotifyRemoved(removedBody);
}

// Each step: hull creaking under changing aerodynamic load.

bool Player::IsCreaking() const
{
	return m_creakSound && m_creakSound->IsPlaying();
}

void Player::StaticUpdate(const float timeStep)
{
	Ship::StaticUpdate(timeStep);

	const double m = GetMass();
	const vector3d a = m > 0.0 ? GetAtmosForce() * (1.0 / m) : vector3d(0.0);
	m_jerk = (a - m_accelPrev) * GameContext::GetInverseTimeAccelRate(GameContext::Get().GetTimeAccel());

	const matrix3x3d &o = GetInterpOrient();
	const vector3d y(o[1], o[4], o[7]);
	const bool load = std::abs(m_accelPrev.Dot(y)) > 10.0 && std::abs(m_jerk.Dot(y)) > 2.5;
	const bool playing = IsCreaking();
	if (load && !playing) {
		const float w = float(std::min(0.3, (m_jerk.Length() - 50.0) * 0.05));
		m_creakSound->Play("metal_creaking", w, w, Sound::OpLoop);
		m_creakSound->VolumeAnimate(w, w, 0.3f, 0.3f);
	} else if (!load && playing) {
		m_creakSound->FadeOut(1.5f, 0);
	}
	m_accelPrev = a;

	if (m_cockpit) {
		// The world view (and so its ship view) may have come or gone since the last step.
		m_cockpit->SetView(GetHooks().shipView ? GetHooks().shipView() : nullptr);
		m_cockpit->Update(this, timeStep);
	}
}

void Player::UpdateThrusterSounds()
{
	Propulsion *p = GetPropulsion();
	if (!p)
		return;
	const bool exterior = !GetHooks().isExteriorView || GetHooks().isExteriorView();
	const float f = Sound::GetSfxVolume() * (exterior ? 1.0f : 0.5f);
	const vector3d &lin = p->GetLinThrusterState();
	const double base = 0.5 * std::abs(lin.z) + 0.5 * std::abs(lin.y);
	const double left = lin.x > 0.0 ? base + 0.5 * lin.x : base;
	const double right = lin.x <= 0.0 ? base - 0.5 * lin.x : base;
	const float l = float(std::clamp(left, 0.0, 1.0)) * f;
	const float r = float(std::clamp(right, 0.0, 1.0)) * f;
	if (!LargeThrusterEvent().VolumeAnimate(l, r, 4.0f, 4.0f)) {
		LargeThrusterEvent().Play("Thruster_large", 0.0f, 0.0f, Sound::OpLoop);
		LargeThrusterEvent().VolumeAnimate(l, r, 4.0f, 4.0f);
	}
	const float v = float(p->GetAngThrusterState().Length()) * f * 0.1f;
	if (!SmallThrusterEvent().VolumeAnimate(v, v, 5.0f, 5.0f)) {
		SmallThrusterEvent().Play("Thruster_Small", 0.0f, 0.0f, Sound::OpLoop);
		SmallThrusterEvent().VolumeAnimate(v, v, 5.0f, 5.0f);
	}
}

// Take-off.

void Player::DoFixspeedTakeoff(Body *station)
{
	PlayerShipController *c = GetPlayerController();
	c->SetCruiseDirection(PlayerShipController::CRUISE_UP);
	SetFlightState(ShipFlightState::FLYING);
	c->SetFlightControlState(CONTROL_FIXSPEED);
	c->ChangeCruiseSpeed(2.0 - c->GetCruiseSpeed());
	if (!station || (station->IsType(PhysicsObjectType::SPACESTATION) && static_cast<SpaceStation *>(station)->IsGroundStation()))
		return;
	c->SetFollowTarget(station);
	c->SetFollowMode(PlayerShipController::FOLLOW_ORI);
	const vector3d p = GetPosition();
	const matrix3x3d &o = GetOrient();
	const vector3d y(o[1], o[4], o[7]);
	const vector3d w = station->GetAngVelocity();
	SetAngVelocity(w);
	SetPosition(p + y * 0.01);
	SetVelocity(w.Cross(p) + y * 0.05);
}

// The planned manoeuvre.

vector3d Player::GetManeuverVelocity() const
{
	const TransferPlanner *planner = GameContext::Get().GetPlanner();
	const Frame *frame = Frame::GetFrame(GetFrame());
	// In hyperspace there is no frame and so no orbit to plan on.
	if (!planner || !frame)
		return vector3d(0.0);
	const Frame *ref = Frame::GetFrame(frame->GetNonRotFrame());
	const SystemBody *sbody = ref ? ref->GetSystemBody() : nullptr;
	const vector3d offset = planner->GetOffsetVel();
	if (!sbody || (offset.x == 0.0 && offset.y == 0.0 && offset.z == 0.0))
		return vector3d(0.0);
	const KeplerOrbit orbit = ComputeOrbit();
	if (orbit.GetSemiMajorAxis() == 0.0)
		return vector3d(0.0);
	const double mass = sbody->GetMass();
	const double t = orbit.OrbitalTimeAtPos(planner->GetPosition(), mass);
	return planner->GetVel() - orbit.OrbitalVelocityAtTime(mass, t);
}

int32_t Player::GetManeuverTime() const
{
	const TransferPlanner *planner = GameContext::Get().GetPlanner();
	if (!planner)
		return 0;
	const vector3d offset = planner->GetOffsetVel();
	if (offset.x == 0.0 && offset.y == 0.0 && offset.z == 0.0)
		return 0;
	// Scripts may put any number in the planner: a time past what 32 bits hold (infinity among
	// them) is the latest one they hold, and one that is not a number none.
	const double start = planner->GetStartTime();
	if (std::isnan(start))
		return 0;
	if (start >= double(std::numeric_limits<int32_t>::max()))
		return std::numeric_limits<int32_t>::max();
	return int32_t(start);
}

// The planner's view of the player.

std::optional<TransferPlanner::World::PlayerState> PlayerPlannerWorld::GetPlayerState() const
{
	const Body *player = GameContext::Get().GetPlayer();
	const Frame *frame = player ? Frame::GetFrame(player->GetFrame()) : nullptr;
	if (!frame)
		return std::nullopt;
	const FrameId ref = frame->GetNonRotFrame();
	const Frame *refFrame = Frame::GetFrame(ref);
	return PlayerState { player->GetPositionRelTo(ref), player->GetVelocityRelTo(ref), refFrame ? refFrame->GetSystemBody() : nullptr };
}

double PlayerPlannerWorld::GetGameTime() const { return GameContext::Get().GetTime(); }
