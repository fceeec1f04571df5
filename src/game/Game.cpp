/*
 * Builds a running game from a start path, steps it, bounds its time acceleration and takes it
 * apart again. The constructor checks the path and ship type, makes the world and the player under
 * this game's context, and only then publishes itself and creates the views. While the game runs,
 * the situation measured by GetTimeAccelSituation goes into UpdateTimeAccel, where LimitTimeAccel
 * bounds the stored request and SetTimeAccel applies the result. TimeStep advances clock and world
 * together and carries out a pending jump afterwards. Release undoes the construction in an order
 * that keeps borrowed pointers valid.
 */
#include "game/Game.h"

#include "core/Log.h"
#include "galaxy/Galaxy.h"
#include "galaxy/GalaxyGenerator.h"
#include "galaxy/Sector.h"
#include "galaxy/StarSystem.h"
#include "game/GameAmbientSounds.h"
#include "game/GameLog.h"
#include "game/GameViews.h"
#include "game/Kx.h"
#include "game/WorldViewStats.h"
#include "lua/LuaEvent.h"
#include "ship/HyperspaceCloud.h"
#include "ship/Player.h"
#include "sound/AmbientSounds.h"
#include "ui/Lua.h"
#include "views/WorldView.h"
#include "world/Body.h"
#include "ui/PerfInfo.h"
#include "core/MathUtil.h"
#include "galaxy/SystemBody.h"
#include "ship/HyperspaceCloud.h"
#include "ship/Player.h"
#include "ship/Propulsion.h"
#include "ship/ShipType.h"
#include "world/Frame.h"
#include "world/Sfx.h"
#include "world/Space.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

Game::Game(const SystemPath &path, double startTime, const std::string &shipType) :
	m_galaxy(GalaxyGenerator::Create())
{
	time = startTime;
	timeAccel = TimeAccel::X1;
	if (!m_galaxy)
		throw InvalidGameStartLocation("No galaxy to start a game in");
	// NONE is ruled out for both indices first; the size checks below then need real positions:
	// with 3 systems in the sector, indices 0 to 2 pass and 3 is refused.
	if (path.systemIndex == SystemPath::NONE || path.bodyIndex == SystemPath::NONE)
		throw InvalidGameStartLocation("SystemPath is not a body path");
	RefCountedPtr<const Sector> sector = m_galaxy->GetSectorCache()->GetCached(path);
	if (!sector || sector->m_systems.size() <= path.systemIndex)
		throw InvalidGameStartLocation(fmt::format("System {} in sector <{},{},{}> does not exist", path.systemIndex,
			path.sectorX, path.sectorY, path.sectorZ));
	RefCountedPtr<StarSystem> system = m_galaxy->GetStarSystemCache()->GetCached(path);
	if (!system || system->GetNumBodies() <= path.bodyIndex)
		throw InvalidGameStartLocation(fmt::format("Body {} in system <{},{},{} : {} ('{}')> does not exist",
			int32_t(path.bodyIndex), path.sectorX, path.sectorY, path.sectorZ, path.systemIndex,
			system ? system->GetName() : std::string()));
	// A ship type nobody defined would leave the player without a hull; refused before anything
	// is built.
	if (!ShipType::types.count(shipType))
		throw InvalidGameStartLocation(fmt::format("No ship type '{}' to start the game in", shipType));

	// The world and the player's ship are built under this game (its time, its random
	// generator); a start that fails puts the earlier context back.
	m_previousContext = &GameContext::Get();
	GameContext::Set(this, "Game");
	try {
		m_space = std::make_unique<Space>(this, m_galaxy, path);
		m_startBody = m_space->FindBodyForPath(path);
		// A system body the world made no body for (a surface feature, a body not generated): no
		// place to put the player, so no game rather than a half-built one.
		if (!m_startBody)
			throw InvalidGameStartLocation(fmt::format("No body for path <{},{},{} : {} : {}> in its system",
				path.sectorX, path.sectorY, path.sectorZ, path.systemIndex, path.bodyIndex));
		m_player = std::make_unique<Player>(shipType);
		player = m_player.get();
		m_space->AddBody(m_player.get());
		PlacePlayer(m_startBody);
	} catch (...) {
		// A constructor that throws gets no destructor call, so the undoing happens here. m_player
		// is filled only after m_space, so a player at this point implies a world to take it out
		// of.
		if (m_player) {
			m_space->RemoveBody(m_player.get());
			m_space->UpdateBodies();
		}
		m_space.reset();
		m_player.reset();
		player = nullptr;
		GameContext::Set(m_previousContext, "Game");
		throw;
	}

	Kx::SetView(nullptr);
	// Published only once world and player stand: a start that failed above has left Kx::game and
	// Kx::player as they were.
	Kx::game = this;
	Kx::player = m_player.get();
	m_views = std::make_unique<GameViews>();
	m_views->Init(Kx::renderer);
	// The cast gives null if the World entry is no WorldView, which GameAmbientSounds accepts.
	m_ambientSounds =
		std::make_unique<GameAmbientSounds>(dynamic_cast<WorldView *>(m_views->Get(GameViews::Index::World)));
	m_log = std::make_unique<GameLog>();
	if (Kx::perfInfo)
		Kx::perfInfo->SetWorldView(WorldViewStats::Available, WorldViewStats::Draw);
	EmitPauseState(timeAccel == TimeAccel::Paused);
}

void Game::PlacePlayer(Body *body)
{
	Player *ship = m_player.get();
	if (body->IsType(PhysicsObjectType::SPACESTATION)) {
		ship->SetFrame(body->GetFrame());
		ship->SetDockedWith(body, 0);
		return;
	}
	// A circular orbit at 1.2 radii, in the body's non-rotating frame, through a random point
	// and in a random direction across the radius.
	FrameId frame = body->GetFrame();
	// The orbital velocity set below is meant for a frame that does not spin with the body. An id
	// with no Frame behind it is kept as it is.
	if (const Frame *f = Frame::GetFrame(frame))
		frame = f->GetNonRotFrame();
	ship->SetFrame(frame);
	const double radius = 1.2 * body->GetPhysRadius();
	const vector3d p = MathUtil::RandomPointOnSphere(radius, radius);
	const vector3d n = p.Normalized();
	// a and b are two axes across the radius n. (n.y, -n.x, 0) is perpendicular to n but shrinks
	// to nothing as n nears the z axis and could not be normalized there, so the x axis stands in.
	const vector3d a = std::abs(n.z) > 0.999999 ? vector3d(1.0, 0.0, 0.0) : vector3d(n.y, -n.x, 0.0).Normalized();
	const vector3d b = n.Cross(a);
	const vector3d c = MathUtil::RandomPointInCircle(1.0, 1.0);
	const vector3d u = a * c.x + b * c.y + n * c.z;
	const SystemBody *sbody = body->GetSystemBody();
	const double mass = sbody ? sbody->GetMass() : 0.0;
	// Circular orbit speed, sqrt(G * M / r). A body of radius 6.0e6 m puts the ship at 7.2e6 m;
	// with G * M = 3.6e14 that is sqrt(5.0e7), about 7071 m/s. Without a system body the mass is 0
	// and the ship starts at rest in the frame.
	const double v = std::sqrt(SystemBody::kGravConst * mass / p.Length());
	ship->SetPosition(p);
	ship->SetVelocity(u * v);
}

Game::~Game()
{
	Release();
}

void Game::Release()
{
	Kx::SetView(nullptr);
	// The ambient sounds must not follow a situation that is gone (the loop normally lets go first).
	AmbientSounds::Uninit();
	// Holds a bare pointer to the world view, which m_views owns, so it goes before the views.
	m_ambientSounds.reset();
	m_views.reset();
	m_log.reset();
	// The player is owned by m_player and not by the world, so it is taken out before the world is
	// destroyed. Either may be null in a game that was only partly built.
	if (m_space && m_player)
		m_space->RemoveBody(m_player.get());
	m_space.reset();
	// Compared while m_player still holds its pointer; after the reset the test could no longer
	// recognise this game's ship. A player published by someone else stays.
	if (Kx::player == m_player.get())
		Kx::player = nullptr;
	m_player.reset();
	player = nullptr;
	if (m_galaxy)
		m_galaxy->FlushCaches();
	// Clouds carried through a jump that never ended belong to no world: they go with the game.
	for (HyperspaceCloud *cloud : m_hyperspaceClouds)
		delete cloud;
	m_hyperspaceClouds.clear();
	if (Kx::game == this)
		Kx::game = nullptr;
	// The application's context comes back (the default one when this game was made outside it).
	if (&GameContext::Get() == this)
		GameContext::Set(m_previousContext, "Game");
}

View *Game::GetObjectViewerView() const
{
	return m_views ? m_views->Get(GameViews::Index::ObjectViewer) : nullptr;
}

void Game::AddCommsLogLine(const std::string &text)
{
	// The log is the last of the parts to be made and goes early in Release; lines that come
	// outside that span are dropped.
	if (m_log)
		m_log->Add(text, "", 0);
}

double Game::GetHyperspaceArrivalProgress() const
{
	if (m_hyperspaceDuration <= 0.0)
		return 1.0;
	// The factor is 1 / (1 - e^-4), which stretches the curve to end at exactly 1. Halfway
	// through, (1 - e^-2) * 1.01866 gives about 0.88.
	return (1.0 - std::exp(-4.0 * m_hyperspaceProgress / m_hyperspaceDuration)) * 1.018657360363774;
}

TimeAccelSituation Game::GetTimeAccelSituation() const
{
	using Flight = TimeAccelSituation::Flight;
	using Alert = TimeAccelSituation::Alert;
	TimeAccelSituation situation;
	const Body *me = GetPlayer();
	// The default situation (flying, no alert, no spin, no bodies) puts no limit on the request.
	if (!me || !m_space)
		return situation;
	if (me->IsType(PhysicsObjectType::SHIP)) {
		const auto *ship = static_cast<const Ship *>(me);
		switch (ship->GetFlightState()) {
		case ShipFlightState::FLYING: situation.flight = Flight::Flying; break;
		case ShipFlightState::DOCKING: situation.flight = Flight::Docking; break;
		case ShipFlightState::UNDOCKING: situation.flight = Flight::Undocking; break;
		case ShipFlightState::DOCKED: situation.flight = Flight::Docked; break;
		case ShipFlightState::LANDED: situation.flight = Flight::Landed; break;
		case ShipFlightState::JUMPING: situation.flight = Flight::Jumping; break;
		case ShipFlightState::HYPERSPACE: situation.flight = Flight::Hyperspace; break;
		}
		switch (ship->GetAlertState()) {
		case ShipAlertStatus::SHIP_NEARBY: situation.alert = Alert::ShipNearby; break;
		case ShipAlertStatus::SHIP_FIRING: situation.alert = Alert::ShipFiring; break;
		default: situation.alert = Alert::None; break; // a missile limits like no alert
		}
		situation.aiCommand = ship->GetAICommand() != nullptr;
		situation.spin = ship->GetAngVelocity().Length();
	}
	for (const Body *b : m_space->GetBodies()) {
		if (b == me || b->IsType(PhysicsObjectType::HYPERSPACECLOUD))
			continue;
		// Both positions are taken in the player's frame, since coordinates from different frames
		// cannot be subtracted. The distance runs to the body's centre, not its surface.
		const double distance = (me->GetPosition() - b->GetPositionRelTo(me->GetFrame())).Length();
		situation.bodies.push_back({ distance, b->GetPhysRadius() });
	}
	return situation;
}

void Game::SetTimeAccel(TimeAccel t)
{
	const TimeAccel old = timeAccel;
	// A damped ship stops turning as time speeds up rather than spinning out of control.
	if (int(t) >= int(TimeAccel::X10) && t != old && m_player && m_player->GetPlayerController() &&
		m_player->GetPlayerController()->GetRotationDamping()) {
		m_player->SetAngVelocity(vector3d(0.0));
		m_player->SetTorque(vector3d(0.0));
		if (Propulsion *p = m_player->GetPropulsion())
			p->SetAngThrusterState(vector3d(0.0));
	}
	// Slowing down: the autopilots take back half a step of the faster rate's force.
	if (int(t) < int(old) && m_space) {
		// Half of one step's game time at the old rate, taking 60 steps a second: a rate of 100
		// gives 100 / 60 * 0.5, about 0.83 s.
		const float halfStep = float(double(kTimeAccelRates[int(old)]) / 60.0) * 0.5f;
		for (Body *b : m_space->GetBodies())
			if (b->IsType(PhysicsObjectType::SHIP))
				static_cast<Ship *>(b)->TimeAccelAdjust(halfStep);
	}
	timeAccel = t;
	if (old != TimeAccel::Paused && t == TimeAccel::Paused)
		EmitPauseState(true);
	else if (old == TimeAccel::Paused && t != TimeAccel::Paused)
		EmitPauseState(false);
	// These two also replace the stored request; otherwise the next UpdateTimeAccel would go back
	// to the older one.
	if (t == TimeAccel::Paused || t == TimeAccel::Hyperspace) {
		m_requestedTimeAccel = t;
		m_forceTimeAccel = false;
	}
}

void Game::RequestTimeAccel(TimeAccel t, bool force)
{
	m_requestedTimeAccel = t;
	m_forceTimeAccel = force;
}

void Game::RequestTimeAccelInc(bool force)
{
	// Steps through the enum's order, so X1 to X10000 must stay consecutive. Paused, X10000 and
	// Hyperspace requests are left alone, but the force flag is taken over in any case.
	if (m_requestedTimeAccel >= TimeAccel::X1 && m_requestedTimeAccel <= TimeAccel::X1000)
		m_requestedTimeAccel = TimeAccel(int(m_requestedTimeAccel) + 1);
	m_forceTimeAccel = force;
}

void Game::RequestTimeAccelDec(bool force)
{
	// X1 is the floor: slowing down step by step never reaches Paused.
	if (m_requestedTimeAccel >= TimeAccel::X10 && m_requestedTimeAccel <= TimeAccel::X10000)
		m_requestedTimeAccel = TimeAccel(int(m_requestedTimeAccel) - 1);
	m_forceTimeAccel = force;
}

// Works out the highest rate allowed, each rule only ever lowering r. The docking, undocking,
// jumping and hyperspace cases overwrite the request and drop the force flag. While flying, the
// request is left as it was, so the rate climbs back by itself once the limiting body, ship or
// spin is gone.
Game::TimeAccel Game::LimitTimeAccel(TimeAccel &requested, bool &force, const TimeAccelSituation &s)
{
	using Flight = TimeAccelSituation::Flight;
	using Alert = TimeAccelSituation::Alert;
	auto atMost = [](TimeAccel a, TimeAccel b) { return int(a) < int(b) ? a : b; };
	TimeAccel r = requested;
	bool proximity = true, spin = true;
	switch (s.flight) {
	case Flight::Docking:
	case Flight::Undocking:
	case Flight::Jumping:
		r = atMost(requested, TimeAccel::X10);
		requested = r;
		force = false;
		return r;
	case Flight::Docked:
	case Flight::Landed:
		return requested;
	case Flight::Hyperspace:
		requested = TimeAccel::Hyperspace;
		force = false;
		return TimeAccel::Hyperspace;
	case Flight::Flying:
		// Firing caps the rate at X1 even when forced. Without firing, a forced request passes
		// with no further limits. A ship nearby caps at X10 and switches the distance rules off,
		// so being within 1000 m of it does not force X1; the spin rules still apply.
		if (s.alert == Alert::ShipFiring) {
			r = atMost(requested, TimeAccel::X1);
			if (force)
				return r;
		} else if (force) {
			return requested;
		} else if (s.alert == Alert::ShipNearby) {
			r = atMost(requested, TimeAccel::X10);
			proximity = false;
		}
		break;
	}
	if (proximity) {
		for (const TimeAccelSituation::Near &b : s.bodies) {
			// Small bodies count as 10 km in radius, so a 500 m station has bounds at 1, 11, 25,
			// 50 and 5000 km, and at 12 km the limit is X100. For very large bodies the additive
			// bound is the smaller one: the first takes over above a radius of 149,598,000 m,
			// where 0.1 * R exceeds 14,959,800 m.
			const double d = b.distance, R = std::max(10000.0, b.radius);
			if (d < 1000.0)
				r = atMost(r, TimeAccel::X1);
			else if (d < std::min(1.1 * R, R + 14959800.0))
				r = atMost(r, TimeAccel::X10);
			else if (d < std::min(2.5 * R, R + 149598000.0))
				r = atMost(r, TimeAccel::X100);
			else if (d < std::min(5.0 * R, R + 1495980000.0))
				r = atMost(r, TimeAccel::X1000);
			else if (d < std::min(500.0 * R, R + 14959800000.0))
				r = atMost(r, TimeAccel::X10000);
		}
	}
	// An autopilot may turn the ship at speed, so its spin is ignored. Otherwise 0.5 rad/s allows
	// X10, and 0.002 rad/s or less sets no limit.
	if (spin && !s.aiCommand) {
		const double w = s.spin;
		if (w > 2.0)
			r = atMost(r, TimeAccel::X1);
		else if (w > 0.2)
			r = atMost(r, TimeAccel::X10);
		else if (w > 0.02)
			r = atMost(r, TimeAccel::X100);
		else if (w > 0.002)
			r = atMost(r, TimeAccel::X1000);
	}
	return r;
}

bool Game::UpdateTimeAccel(const TimeAccelSituation &situation)
{
	// A pause bypasses the limiter, whose hyperspace case would overwrite the request and so make
	// pausing during a jump impossible.
	if (m_requestedTimeAccel == TimeAccel::Paused) {
		SetTimeAccel(TimeAccel::Paused);
		return false;
	}
	const TimeAccel r = LimitTimeAccel(m_requestedTimeAccel, m_forceTimeAccel, situation);
	// An unchanged rate skips SetTimeAccel, which would otherwise stop a damped ship's turning
	// whenever it is called with a new rate of X10 or more.
	if (r == timeAccel)
		return false;
	SetTimeAccel(r);
	return true;
}

void Game::EmitPauseState(bool paused)
{
	// Without Lua nobody can listen; the UI queue is likewise skipped when it is not valid.
	if (!Lua::manager)
		return;
	const char *name = paused ? "onGamePaused" : "onGameResumed";
	LuaEvent::Queue(LuaEvent::GetEventQueue(), name);
	LuaRef uiQueue = KxGui::GetEventQueue();
	if (uiQueue.IsValid())
		LuaEvent::Queue(uiQueue, name);
	LuaEvent::Emit();
}

void Game::TimeStep(float step)
{
	time += step;
	// Clamped so that a jump ends exactly on its end time: with the end at 100.0, a step of 0.5
	// from 99.8 gives 100.0 and the test below ends the jump.
	if (m_state == State::Hyperspace)
		time = std::min(time, m_hyperspaceEndTime);
	if (m_space) {
		m_space->TimeStep(step);
		SfxManager::TimeStepAll(m_space->GetRootFrame(), step);
	}
	if (m_state == State::Hyperspace) {
		if (time >= m_hyperspaceEndTime) {
			SwitchToNormalSpace();
			if (m_player)
				m_player->EnterSystem();
			// The request still says Hyperspace from the jump, so it is reset for the new system.
			m_requestedTimeAccel = TimeAccel::X1;
			m_forceTimeAccel = false;
		} else {
			m_hyperspaceProgress += step;
		}
	} else if (m_wantHyperspace) {
		// Done after the world's step: the drive only raises a flag through WantHyperspace, and
		// the world is not swapped while its bodies are being stepped.
		SwitchToHyperspace();
	}
}
