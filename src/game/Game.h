#pragma once
// The running game: the galaxy, the world of the current star system (or of hyperspace), the
// player's ship, the game's views, the game time, time acceleration and hyperspace travel. It
// makes itself current (Kx::game, Kx::player and the world's GameContext) while it is constructed
// and stops being current when it is deleted.

#include "core/Json.h"
#include "core/RefCounted.h"
#include "galaxy/Galaxy.h"
#include "galaxy/SystemPath.h"
#include "game/KxContext.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class GameAmbientSounds;
class GameLog;
class GameViews;
class HyperspaceCloud;
class Player;
class Ship;
class View;
class Space;

// A new game's start path that names no place to start at; the message names the path.
class InvalidGameStartLocation : public std::runtime_error {
public:
	explicit InvalidGameStartLocation(const std::string &message) :
		std::runtime_error(message) {}
};

// What limits time acceleration: the player's ship's situation (Game::GetTimeAccelSituation).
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

class Game : public KxContext {
public:
	using TimeAccel = GameContext::TimeAccel;
	enum class State : int32_t {
		Normal = 0,
		Hyperspace = 1,
	};
	// A new game at the body of path, at game time startTime, in a new ship of the type: docked
	// at a station's first port, else in a circular orbit at 1.2 radii of the body. Throws
	// InvalidGameStartLocation for a path that names no body and for an unknown ship type.
	Game(const SystemPath &path, double startTime, const std::string &shipType);
	// A saved game's document (GameSave.cpp). Throws SavedGameWrongVersionException for another
	// version and SavedGameCorruptException for a document that does not describe a game (a
	// missing or mistyped key, a player index naming no body); nothing built stays behind.
	explicit Game(const Json &document);
	~Game() override;
	Game(const Game &) = delete;
	Game &operator=(const Game &) = delete;

	GameViews *GetViews() const { return m_views.get(); }
	// The object viewer, the one view scripts do not reach by name.
	View *GetObjectViewerView() const;
	GameLog *GetGameLog() const { return m_log.get(); }
	// The player's situation the ambient sounds follow while the game loop runs.
	GameAmbientSounds *GetAmbientSounds() const { return m_ambientSounds.get(); }
	Space *GetSpace() const override { return m_space.get(); }
	Body *GetStartBody() const { return m_startBody; }
	// The game's own player ship (GetPlayer answers whatever body stands in as the player).
	Player *GetPlayerShip() const { return m_player.get(); }

	TimeAccel GetRequestedTimeAccel() const { return m_requestedTimeAccel; }
	bool IsForced() const { return m_forceTimeAccel; }
	void SetTimeAccel(TimeAccel t);
	void RequestTimeAccel(TimeAccel t, bool force = false) override;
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

	// The situation of the player: its ship's flight state, alert, autopilot and spin (a body
	// that is no ship counts as flying, calm and still), and the distance to every other body
	// but hyperspace clouds. Empty without a player.
	TimeAccelSituation GetTimeAccelSituation() const;

	// One physics step: the game time, the world's step, and the jumps: into hyperspace once the
	// player's drive has fired, out of it at the jump's end time.
	void TimeStep(float step);

	// Fills an empty document with this game (GameSave.cpp). Lua serializer failures
	// (LuaSerializer::SaveError) reach the caller, which writes nothing then.
	void ToJson(Json &document);
	// Playing time in seconds: the saved games' before this one, and this one's whole seconds.
	double GetPlayingTime() const;

	State GetState() const { return m_state; }
	double GetHyperspaceProgress() const { return m_hyperspaceProgress; }
	double GetHyperspaceDuration() const { return m_hyperspaceDuration; }
	double GetHyperspaceEndTime() const { return m_hyperspaceEndTime; }
	// From 0 at the start of a jump to 1 at its end, quickly at first.
	double GetHyperspaceArrivalProgress() const;
	const SystemPath &GetHyperspaceSource() const { return m_hyperspaceSource; }
	bool IsHyperspaceWanted() const { return m_wantHyperspace; }
	// The departure clouds of ships bound for the player's destination, carried through the
	// jump (they belong to no world meanwhile).
	const std::vector<HyperspaceCloud *> &GetHyperspaceClouds() const { return m_hyperspaceClouds; }
	// Forgets a listed cloud (it expired); the caller keeps it.
	void RemoveHyperspaceCloud(HyperspaceCloud *cloud);

	// Where an arriving ship has got to since its cloud was due: a flight at full forward thrust
	// (accel, m/s^2) for half the distance and braking for the rest, replayed in steps of one
	// second for elapsed seconds (two days at most, a cloud's life). travelled: metres flown;
	// arrived: the distance is covered, or the ship has braked to rest.
	struct ArrivalFlight {
		double travelled = 0.0;
		bool arrived = false;
	};
	static ArrivalFlight ReplayArrivalFlight(double distance, double accel, double elapsed);

	// GameContext
	RefCountedPtr<Galaxy> GetGalaxy() const override { return m_galaxy; }
	bool IsHyperspace() const override { return m_state == State::Hyperspace; }
	SystemPath GetHyperspaceDest() const override { return m_hyperspaceDest; }
	void WantHyperspace() override { m_wantHyperspace = true; }
	void AddCommsLogLine(const std::string &text) override;

private:
	// Lets go of everything in the order the destructor needs (also a half-loaded game's parts).
	void Release();
	void PlacePlayer(Body *body);
	void SwitchToHyperspace();
	void SwitchToNormalSpace();
	// Destroys the current world once the player (and the clouds brought along) have been taken
	// out of it, after telling them that its bodies are gone.
	void LeaveWorld();
	// A carried ship whose cloud was due before the player's arrival: out of its cloud and where
	// its flight since then has taken it.
	void PlaceArrivedShip(HyperspaceCloud *cloud, Ship *ship);

	std::unique_ptr<GameLog> m_log;
	std::unique_ptr<Player> m_player;
	GameContext *m_previousContext = nullptr; // the application's, back in place when this goes
	RefCountedPtr<Galaxy> m_galaxy;
	std::unique_ptr<GameViews> m_views;
	std::unique_ptr<GameAmbientSounds> m_ambientSounds;
	std::unique_ptr<Space> m_space;
	Body *m_startBody = nullptr;
	TimeAccel m_requestedTimeAccel = TimeAccel::X1;
	bool m_forceTimeAccel = false;
	State m_state = State::Normal;
	bool m_wantHyperspace = false;
	std::vector<HyperspaceCloud *> m_hyperspaceClouds; // owned while listed
	SystemPath m_hyperspaceSource { 0, 0, 0, SystemPath::NONE, SystemPath::NONE };
	SystemPath m_hyperspaceDest { 0, 0, 0, SystemPath::NONE, SystemPath::NONE };
	double m_hyperspaceProgress = 0.0;
	double m_hyperspaceDuration = 0.0;
	double m_hyperspaceEndTime = 0.0;
	std::chrono::steady_clock::time_point m_startInstant = std::chrono::steady_clock::now();
	double m_earlierPlayingTime = 0.0; // "duration" of the saved game this one was loaded from
};
