#pragma once
// The running game: the galaxy, the world of the current star system, the game's views, the
// game time and time acceleration. It makes itself current (Kx::game, and the world's
// GameContext) while it is constructed and stops being current when it is deleted.
//
// Not built yet: the player's ship (ships do not exist yet), so a new game has no player; with it
// the acceleration limits by flight state, hyperspace travel and the comms log.

#include "core/RefCounted.h"
#include "galaxy/Galaxy.h"
#include "galaxy/SystemPath.h"
#include "world/GameContext.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class GameViews;
class Space;

// A new game's start path that names no place to start at; the message names the path.
class InvalidGameStartLocation : public std::runtime_error {
public:
	explicit InvalidGameStartLocation(const std::string &message) :
		std::runtime_error(message) {}
};

// What limits time acceleration: the player's ship's situation, gathered by the caller (the
// player's ship is not part of this world yet).
struct TimeAccelSituation {
	enum class Flight { Flying,
		Docking,
		Undocking,
		Docked,
		Landed,
		Jumping,
		Hyperspace };
	enum class Alert { None,
		ShipNearby,
		ShipFiring };
	struct Near {
		double distance; // from the player, metres
		double radius; // the body's physical radius, metres
	};
	Flight flight = Flight::Flying;
	Alert alert = Alert::None;
	bool aiCommand = false; // an autopilot command runs: spin does not count
	double spin = 0.0; // angular speed, rad/s
	std::vector<Near> bodies; // every body but the player and hyperspace clouds
};

class Game : public GameContext {
public:
	using TimeAccel = GameContext::TimeAccel;

	// A new game at the body of path, at game time startTime. Throws InvalidGameStartLocation.
	Game(const SystemPath &path, double startTime, const std::string &shipType);
	~Game() override;
	Game(const Game &) = delete;
	Game &operator=(const Game &) = delete;

	GameViews *GetViews() const { return m_views.get(); }
	Space *GetSpace() const { return m_space.get(); }
	Body *GetStartBody() const { return m_startBody; }

	TimeAccel GetRequestedTimeAccel() const { return m_requestedTimeAccel; }
	bool IsForced() const { return m_forceTimeAccel; }
	void SetTimeAccel(TimeAccel t);
	void RequestTimeAccel(TimeAccel t, bool force = false);
	void RequestTimeAccelInc(bool force = false);
	void RequestTimeAccelDec(bool force = false);
	// Queues "onGamePaused" or "onGameResumed" on the game's and the UI's event queues and
	// delivers the game's.
	void EmitPauseState(bool paused);

	// The acceleration the situation allows for the request; may lower the stored request or
	// clear the force flag as the situation demands.
	static TimeAccel LimitTimeAccel(TimeAccel &requested, bool &force, const TimeAccelSituation &situation);
	// Applies the request within the situation's limits; true when the acceleration changed.
	bool UpdateTimeAccel(const TimeAccelSituation &situation);

	void TimeStep(float step);

	// GameContext
	RefCountedPtr<Galaxy> GetGalaxy() const override { return m_galaxy; }
	Graphics::Renderer *GetRenderer() const override;
	SceneGraph::Model *FindModel(const std::string &name, bool allowPlaceholder) override;
	float GetFrameTime() const override;

private:
	RefCountedPtr<Galaxy> m_galaxy;
	std::unique_ptr<GameViews> m_views;
	std::unique_ptr<Space> m_space;
	Body *m_startBody = nullptr;
	TimeAccel m_requestedTimeAccel = TimeAccel::X1;
	bool m_forceTimeAccel = false;
};
