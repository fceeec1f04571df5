#pragma once
// One planned manoeuvre of the player's ship on the system map: a change of velocity split into
// prograde, normal and radial parts, applied at a start time on the orbit the player flies now.
// The planner only computes; the map draws the resulting orbit.
//
// The galaxy stands below the world, so the planner sees the player through
// TransferPlanner::World, which the game installs (SetWorld). The player's "non-rotating frame"
// is its frame, or that frame's parent when the frame rotates; positions and velocities are
// relative to it.
//
// States: empty (position zero: nothing planned), planned for the present moment (start time
// below 1 s in magnitude), planned at a later time (position and velocity propagated along the
// orbit to the start time). Main thread only.

#include "core/vector3.h"

#include <array>
#include <optional>

class SystemBody;

class TransferPlanner {
public:
	// What the planner reads of the world.
	class World {
	public:
		struct PlayerState {
			vector3d position; // metres, relative to the player's non-rotating frame
			vector3d velocity; // m/s, the same
			const SystemBody *systemBody; // of that frame: the central mass; may be null
		};
		virtual ~World() = default;
		// The player's state; nothing when there is no player or it has no frame (hyperspace).
		virtual std::optional<PlayerState> GetPlayerState() const = 0;
		virtual double GetGameTime() const = 0; // seconds
	};

	// The directions of a delta-v.
	static constexpr int kPrograde = 0;
	static constexpr int kNormal = 1;
	static constexpr int kRadial = 2;

	static constexpr double kFactorStep = 5.0;

	TransferPlanner() = default;

	// Not owned; null (the default) reads as a player without a frame at game time 0.
	void SetWorld(const World *world) { m_world = world; }

	// Moves the start time by step × factor seconds and propagates the burn's position along the
	// player's orbit; a start time at or before the present resets it. Needs the player's frame
	// and its system body; without them nothing changes.
	void AddStartTime(double step);
	void ResetStartTime();
	double GetStartTime() const; // never negative

	// Adds step × factor m/s in a direction (0 prograde, 1 normal, 2 radial; other indices change
	// nothing). The first change of an empty planner starts it at the player's present state.
	// Needs the player's frame and its system body; without them nothing changes.
	void AddDv(int direction, double step);
	void ResetDv(int direction);
	void ResetDvAll();
	double GetDv(int direction) const; // 0 for another index

	void IncreaseFactor(); // × 5, up to the first value above 1000
	void DecreaseFactor(); // ÷ 5, down to the first value below 0.0002
	void ResetFactor();
	double GetFactor() const { return m_factor; }

	const vector3d &GetPosition() const { return m_position; }
	void SetPosition(const vector3d &position) { m_position = position; }
	// The delta-v in the frame's axes: prograde along the velocity, normal along position ×
	// velocity, radial along the position. A part whose direction is undefined (zero velocity, or
	// a velocity parallel to the position) is left out.
	vector3d GetOffsetVel() const;
	vector3d GetVel() const; // velocity before the burn plus GetOffsetVel

private:
	std::optional<World::PlayerState> ReadPlayer() const;
	double GameTime() const;
	void Empty();

	const World *m_world = nullptr;
	std::array<double, 3> m_dv = { 0.0, 0.0, 0.0 };
	double m_factor = 1.0;
	vector3d m_position;
	vector3d m_velocity;
	double m_startTime = 0.0;
};
