// The running game's jumps: into hyperspace with the clouds of the ships bound for the same
// system, and out of it into the destination's new world, where those ships come out of their
// clouds at the places their flights since then have taken them.

#include "game/Game.h"

#include "collider/CollisionContainer.h"
#include "core/Log.h"
#include "core/MathUtil.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"
#include "galaxy/TransferPlanner.h"
#include "galaxy/background/Container.h"
#include "game/Kx.h"
#include "ship/HyperspaceCloud.h"
#include "ship/Player.h"
#include "ship/Propulsion.h"
#include "ship/Ship.h"
#include "world/Frame.h"
#include "world/Space.h"

#include <algorithm>
#include <cmath>

namespace {
	// Background draw flags: the starfield alone in hyperspace, starfield and skybox in a system.
	constexpr uint32_t kDrawStarfield = 1;
	constexpr uint32_t kDrawStarfieldAndSkybox = 5;

	// Facing along the direction of travel: the ship's forward axis (-z) points along d.
	matrix3x3d OrientAlong(const vector3d &velocity)
	{
		const double speed = velocity.Length();
		if (!(speed > 0.0) || !std::isfinite(speed))
			return matrix3x3d::Identity();
		const vector3d d = velocity / speed;
		const double ax = std::abs(d.x), ay = std::abs(d.y), az = std::abs(d.z);
		vector3d p;
		if (ax <= ay && ax <= az)
			p = vector3d(0.0, -d.z, d.y);
		else if (ay <= az)
			p = vector3d(d.z, 0.0, -d.x);
		else
			p = vector3d(-d.y, d.x, 0.0);
		p = p.Normalized();
		const vector3d q = p.Cross(d).Normalized();
		return matrix3x3d::FromVectors(p, q, -d);
	}
} // namespace

Game::ArrivalFlight Game::ReplayArrivalFlight(double distance, double accel, double elapsed)
{
	ArrivalFlight flight;
	// A ship that cannot thrust stays where it came out.
	if (!(accel > 0.0) || !std::isfinite(accel) || !std::isfinite(distance))
		return flight;
	// A cloud lives two days at most, so no flight since its due time is longer; a saved due
	// time far in the past cannot make the replay endless.
	double t = std::min(elapsed, HyperspaceCloud::kLifetime);
	double v = 0.0, s = 0.0;
	while (t > 0.0 && s <= distance / 2.0) {
		v += accel;
		s += v;
		t -= 1.0;
	}
	while (t > 0.0 && s < distance) {
		// Braked to rest: it has come to its target. (Braking on would fly it backwards, past its
		// cloud and out of the system, the longer ago it arrived.)
		if (v <= accel) {
			s = distance;
			t -= 1.0;
			break;
		}
		v -= accel;
		s += v;
		t -= 1.0;
	}
	flight.arrived = s >= distance;
	flight.travelled = flight.arrived ? distance : s;
	return flight;
}

void Game::RemoveHyperspaceCloud(HyperspaceCloud *cloud)
{
	m_hyperspaceClouds.erase(std::remove(m_hyperspaceClouds.begin(), m_hyperspaceClouds.end(), cloud),
		m_hyperspaceClouds.end());
}

void Game::LeaveWorld()
{
	// The removals queued go out first (to the clouds and the player too, still in the list).
	m_space->UpdateBodies();
	// What goes on to the next world would not hear of the bodies that die with this one. The
	// player twice: told that its combat target went, it takes that ship's departure cloud as its
	// navigation target, a body of this world it may have been told of already.
	m_space->NotifyAllRemoved(m_player.get());
	m_space->NotifyAllRemoved(m_player.get());
	for (HyperspaceCloud *cloud : m_hyperspaceClouds)
		m_space->NotifyAllRemoved(cloud);
	// Nor would they hear that the frames go: a frame number kept would name one of the next
	// world's frames, or none of the table.
	m_player->NotifyFramesDeleted();
	for (HyperspaceCloud *cloud : m_hyperspaceClouds)
		cloud->NotifyFramesDeleted();
	m_space.reset();
}

void Game::SwitchToHyperspace()
{
	RefCountedPtr<StarSystem> here = m_space->GetStarSystem();
	m_hyperspaceSource = here ? here->GetPath() : SystemPath();
	m_hyperspaceDest = m_player->GetHyperspaceDest();

	// The departure clouds of ships bound for the same system come along as arrivals there. Each
	// ship keeps its own target, which its arrival needs to place it.
	m_hyperspaceClouds.clear();
	const std::vector<Body *> bodies = m_space->GetBodies();
	for (Body *b : bodies) {
		if (!b->IsType(PhysicsObjectType::HYPERSPACECLOUD))
			continue;
		auto *cloud = static_cast<HyperspaceCloud *>(b);
		Ship *ship = cloud->GetShip();
		if (cloud->IsArrival() || cloud->IsBeingKilled() || !ship ||
			!ship->GetHyperspaceDest().IsSameSystem(m_hyperspaceDest))
			continue;
		m_space->RemoveBody(cloud);
		m_player->NotifyRemoved(cloud);
		cloud->SetIsArrival(true);
		m_hyperspaceClouds.push_back(cloud);
	}
	Log::LogPrintf(Log::Severity::Info, "%zu clouds brought over\n", m_hyperspaceClouds.size());

	m_space->RemoveBody(m_player.get());
	LeaveWorld();
	m_space = std::make_unique<Space>(this, m_galaxy);
	if (Background::Container *background = m_space->GetBackground())
		background->SetDrawFlags(kDrawStarfield);
	if (Kx::planner) {
		Kx::planner->ResetStartTime();
		Kx::planner->ResetDvAll();
	}

	m_player->SetFrame(m_space->GetRootFrame());
	m_space->AddBody(m_player.get());
	m_player->SetPosition(vector3d(0.0));
	m_player->SetVelocity(vector3d(0.0));
	m_player->SetOrient(matrix3x3d::Identity());

	m_hyperspaceProgress = 0.0;
	m_hyperspaceDuration = m_player->GetHyperspaceDuration();
	m_hyperspaceEndTime = time + m_hyperspaceDuration;
	m_state = State::Hyperspace;
	m_wantHyperspace = false;
	Log::Info("Started hyperspacing...\n");
}

void Game::SwitchToNormalSpace()
{
	m_space->RemoveBody(m_player.get());
	LeaveWorld();
	m_state = State::Normal;
	m_space = std::make_unique<Space>(this, m_galaxy, m_hyperspaceDest);

	const FrameId root = m_space->GetRootFrame();
	m_player->SetFrame(root);
	m_space->AddBody(m_player.get());
	vector3d pos, vel;
	m_space->GetHyperspaceExitPoint(m_hyperspaceSource, m_hyperspaceDest, pos, vel);
	m_player->SetPosition(pos);
	m_player->SetVelocity(vel);
	m_player->SetOrient(OrientAlong(vel));

	auto *arrival = new HyperspaceCloud(nullptr, time, true);
	arrival->SetFrame(root);
	arrival->SetPosition(m_player->GetPosition());
	m_space->AddBody(arrival);

	for (HyperspaceCloud *cloud : m_hyperspaceClouds) {
		cloud->SetFrame(root);
		vector3d cloudPos, cloudVel;
		m_space->GetHyperspaceExitPoint(m_hyperspaceSource, m_hyperspaceDest, cloudPos, cloudVel);
		cloud->SetPosition(cloudPos);
		m_space->AddBody(cloud);
		// Due already: its ship came out before the player and has flown on since. Otherwise the
		// cloud releases it by itself when it is due.
		if (time > cloud->GetDueDate()) {
			Ship *ship = cloud->EvictShip();
			if (!ship)
				continue;
			PlaceArrivedShip(cloud, ship);
			m_space->AddBody(ship);
			// Flying, done with its cloud, and announced ("onShipEnterSystem"), as a cloud's own
			// release does it.
			ship->EnterSystem();
		}
	}
	m_hyperspaceClouds.clear();

	Body::QueueEvent("onEnterSystem", m_player.get());
	if (Background::Container *background = m_space->GetBackground())
		background->SetDrawFlags(kDrawStarfieldAndSkybox);
	if (Frame *frame = Frame::GetFrame(m_player->GetFrame()))
		if (CollisionContainer *collisions = frame->GetCollisionContainer())
			collisions->RebuildObjectTrees();
}

void Game::PlaceArrivedShip(HyperspaceCloud *cloud, Ship *ship)
{
	ship->SetFrame(cloud->GetFrame());
	ship->SetVelocity(vector3d(0.0, 0.0, -100.0));
	ship->SetOrient(matrix3x3d::Identity());
	ship->SetFlightState(ShipFlightState::FLYING);

	const SystemPath &target = ship->GetHyperspaceDest();
	// Bound for the system as a whole, or for a body this world has none for: it waits at its
	// cloud rather than at a place nobody can name.
	Body *targetBody = target.IsBodyPath() ? m_space->FindBodyForPath(target) : nullptr;
	if (!targetBody) {
		ship->SetPosition(cloud->GetPosition());
		return;
	}

	const vector3d targetPos = targetBody->GetPositionRelTo(cloud->GetFrame());
	const vector3d toCloud = cloud->GetPosition() - targetPos;
	const double distance = toCloud.Length();
	const double mass = ship->GetMass();
	const double accel = mass > 0.0 && ship->GetPropulsion() ? double(ship->GetPropulsion()->GetThrust(THRUSTER_FORWARD)) / mass : 0.0;
	const ArrivalFlight flight = ReplayArrivalFlight(distance, accel, time - cloud->GetDueDate());
	if (!flight.arrived) {
		// Still under way, on the line from its cloud to its target.
		const vector3d dir = distance > 0.0 ? toCloud / distance : vector3d(0.0);
		ship->SetPosition(targetPos + dir * (distance - flight.travelled));
		return;
	}

	// Arrived: waiting near an orbital station, or at twice the radius of any other body (a
	// surface port's planet for a surface port).
	const SystemBody *sbody = targetBody->GetSystemBody();
	if (sbody && sbody->type == SystemBodyType::TYPE_STARPORT_ORBITAL) {
		ship->SetFrame(targetBody->GetFrame());
		ship->SetPosition(MathUtil::RandomPointOnSphere(1000.0, 1000.0) * 1000.0);
		return;
	}
	if (sbody && sbody->type == SystemBodyType::TYPE_STARPORT_SURFACE && sbody->GetParent()) {
		if (Body *planet = m_space->FindBodyForPath(sbody->GetParent()->GetPath())) {
			targetBody = planet;
			sbody = planet->GetSystemBody();
		}
	}
	const double radius = sbody ? sbody->GetRadius() : targetBody->GetPhysRadius();
	ship->SetFrame(targetBody->GetFrame());
	ship->SetPosition(MathUtil::RandomPointOnSphere(2.0 * radius, 2.0 * radius));
}
