/*
 * Keeps one planned burn: the position and velocity where it happens, a start time and three
 * delta-v amounts. AddDv and AddStartTime take the position and velocity from the player's state,
 * and GetOffsetVel turns the amounts into a vector along axes derived from the two. A zero
 * position marks an empty plan, for which GetOffsetVel returns zero even if amounts are stored.
 */
#include "galaxy/TransferPlanner.h"

#include "core/KeplerOrbit.h"
#include "galaxy/SystemBody.h"

#include <algorithm>
#include <cmath>

namespace {

	constexpr double kMaxFactor = 1000.0;
	constexpr double kMinFactor = 0.0002;

	bool IsZero(const vector3d &v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }

	// A start time this close to zero means "now".
	bool NoStartTime(double startTime) { return std::abs(startTime) < 1.0; }

	bool ValidDirection(int direction) { return direction >= 0 && direction < 3; }

} // namespace

std::optional<TransferPlanner::World::PlayerState> TransferPlanner::ReadPlayer() const
{
	return m_world ? m_world->GetPlayerState() : std::nullopt;
}

double TransferPlanner::GameTime() const
{
	return m_world ? m_world->GetGameTime() : 0.0;
}

void TransferPlanner::Empty()
{
	m_position = vector3d();
	m_velocity = vector3d();
	m_startTime = 0.0;
}

void TransferPlanner::AddStartTime(double step)
{
	const std::optional<World::PlayerState> player = ReadPlayer();
	if (!player || !player->systemBody)
		return;

	const double now = GameTime();
	const double base = NoStartTime(m_startTime) ? now : m_startTime;
	// With the clock at 1000, no start time set, step 10 and factor 5, the start becomes 1050 and
	// ahead is 50 seconds.
	m_startTime = base + step * m_factor;
	const double ahead = m_startTime - now;
	if (ahead <= 0.0) {
		ResetStartTime();
		return;
	}
	const double mass = player->systemBody->GetMass();
	// The orbit is rebuilt from the player's present state, so repeated steps do not build on an
	// earlier propagated position.
	const KeplerOrbit orbit = KeplerOrbit::FromBodyState(player->position, player->velocity, mass);
	m_position = orbit.OrbitalPosAtTime(ahead);
	m_velocity = orbit.OrbitalVelocityAtTime(mass, ahead);
}

void TransferPlanner::ResetStartTime()
{
	m_startTime = 0.0;
	const std::optional<World::PlayerState> player = ReadPlayer();
	// The offset is computed from the old position and velocity, before either is replaced. When
	// it is zero, or there is no player, both are cleared, but m_dv keeps its amounts.
	if (player && !IsZero(GetOffsetVel())) {
		// The burn now happens where the player is.
		m_position = player->position;
		m_velocity = player->velocity;
	} else {
		m_position = vector3d();
		m_velocity = vector3d();
	}
}

double TransferPlanner::GetStartTime() const
{
	return std::max(0.0, m_startTime);
}

void TransferPlanner::AddDv(int direction, double step)
{
	const std::optional<World::PlayerState> player = ReadPlayer();
	if (!player || !player->systemBody)
		return;
	if (IsZero(m_position)) {
		m_position = player->position;
		m_velocity = player->velocity;
		m_startTime = GameTime();
	}
	if (ValidDirection(direction))
		m_dv[direction] += step * m_factor;
}

void TransferPlanner::ResetDv(int direction)
{
	if (ValidDirection(direction))
		m_dv[direction] = 0.0;
	if (NoStartTime(m_startTime) && IsZero(GetOffsetVel()))
		Empty();
}

void TransferPlanner::ResetDvAll()
{
	m_dv = { 0.0, 0.0, 0.0 };
	if (NoStartTime(m_startTime))
		Empty();
}

double TransferPlanner::GetDv(int direction) const
{
	return ValidDirection(direction) ? m_dv[direction] : 0.0;
}

void TransferPlanner::IncreaseFactor()
{
	// The limit is tested before the step: from 1 the factor climbs through 5, 25, 125 and 625 and
	// stops at 3125.
	if (m_factor <= kMaxFactor)
		m_factor *= kFactorStep;
}

void TransferPlanner::DecreaseFactor()
{
	if (m_factor >= kMinFactor)
		m_factor /= kFactorStep;
}

void TransferPlanner::ResetFactor()
{
	m_factor = 1.0;
}

vector3d TransferPlanner::GetOffsetVel() const
{
	if (IsZero(m_position))
		return vector3d();
	const vector3d &r = m_position, &v = m_velocity;
	// Along a zero velocity, or normal to a velocity parallel to the position, there is no
	// direction: those parts are left out rather than turned into NaN.
	vector3d offset;
	// Dividing by each axis's length keeps the amounts in m/s: a velocity of (0,3,0) with 6
	// prograde adds (0,6,0).
	const double radius = r.Length();
	if (radius > 0.0)
		offset += r * (m_dv[kRadial] / radius);
	const double speed = v.Length();
	if (speed > 0.0)
		offset += v * (m_dv[kPrograde] / speed);
	const vector3d n = r.Cross(v);
	const double nLength = n.Length();
	if (nLength > 0.0)
		offset += n * (m_dv[kNormal] / nLength);
	return offset;
}

vector3d TransferPlanner::GetVel() const
{
	return m_velocity + GetOffsetVel();
}
