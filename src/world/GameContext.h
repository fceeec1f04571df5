#pragma once
// What the world reads from the running game, which sits above it: the game time and step, time
// acceleration and hyperspace, the galaxy and the player, the process-wide random generator and
// script timer, the renderer, the model lookup, the comms log, the background settings with their
// refresh request, and the frame and application clocks.
//
// The world owns this interface; the game application subclasses it and installs its instance
// with Set. Until then (and in tests that install nothing) the base class answers: paused at time
// 0, not in hyperspace, no galaxy, no player, Random::Process(), no renderer, no models, no comms
// log. Tests subclass it or set its plain members. Main thread only.

#include "core/RefCounted.h"
#include "galaxy/SystemPath.h"

#include <string>

class Body;
class Galaxy;
class IniConfig;
class LuaTimer;
class Random;
class Space;
class TransferPlanner;

namespace Graphics {
	class Renderer;
}
namespace SceneGraph {
	class Model;
}
namespace Input {
	class Manager;
}

class GameContext {
public:
	// Time-acceleration levels.
	enum class TimeAccel : int {
		Paused = 0,
		X1 = 1,
		X10 = 2,
		X100 = 3,
		X1000 = 4,
		X10000 = 5,
		Hyperspace = 6,
	};
	// Game seconds per real second at each acceleration level, Paused to Hyperspace: the one
	// table the step length, the game loop and everything timed by the game clock read.
	static constexpr float kTimeAccelRates[7] = { 0.f, 1.f, 10.f, 100.f, 1000.f, 10000.f, 100000.f };
	// The rate of a level; 0 for a value outside the table.
	static constexpr float GetTimeAccelRate(TimeAccel accel)
	{
		const int level = int(accel);
		return level >= 0 && level < 7 ? kTimeAccelRates[level] : 0.f;
	}
	// Real seconds per game second at each level, 0 while paused: what scales the steering input,
	// the jerk and the aerodynamic torque so that they do not grow with the time rate.
	static constexpr double kInverseTimeAccelRates[7] = { 0.0, 1.0, 0.1, 0.01, 0.001, 0.0001, 0.00001 };
	// The inverse rate of a level; 0 for a value outside the table.
	static constexpr double GetInverseTimeAccelRate(TimeAccel accel)
	{
		const int level = int(accel);
		return level >= 0 && level < 7 ? kInverseTimeAccelRates[level] : 0.0;
	}

	GameContext();
	virtual ~GameContext();

	// The installed context, or a process-wide default one.
	static GameContext &Get();
	// The caller keeps ownership; null goes back to the default. filler names who installs it.
	static void Set(GameContext *context, const char *filler = "GameContext::Set");

	virtual double GetTime() const { return time; } // game time, seconds
	// Rate of the acceleration level times 1/60, as a float.
	virtual float GetTimeStep() const;
	virtual TimeAccel GetTimeAccel() const { return timeAccel; }
	virtual bool IsHyperspace() const { return hyperspace; }
	virtual SystemPath GetHyperspaceDest() const { return hyperspaceDest; }
	virtual RefCountedPtr<Galaxy> GetGalaxy() const;
	virtual Body *GetPlayer() const { return player; }
	// The world the game runs now (bodies kill themselves through it); null when there is none.
	virtual Space *GetSpace() const { return space; }
	virtual Random &GetRandom();
	virtual LuaTimer *GetLuaTimer() const { return luaTimer; }
	virtual Graphics::Renderer *GetRenderer() const { return renderer; }
	// The model of that name; when it is missing, logs "Could not find model: <name>" and gives
	// the placeholder "error" when allowed, else null.
	virtual SceneGraph::Model *FindModel(const std::string &name, bool allowPlaceholder);
	virtual void AddCommsLogLine(const std::string &text) {}

	// The view the player looks at: the ship's controls read input only in the world and
	// system views. (Not "View": every game context would hide the views' class of that name.)
	enum class PlayerView : int {
		World = 0,
		System = 1,
		Other = 2,
	};
	virtual PlayerView GetCurrentView() const { return currentView; }
	// The weapon group the world view fires.
	virtual int GetActiveWeapon() const { return activeWeapon; }
	// A wish for a time-acceleration level; the default records it.
	virtual void RequestTimeAccel(TimeAccel accel, bool force)
	{
		requestedTimeAccel = accel;
		timeAccelRequested = true;
	}
	// The player's ship has left for hyperspace: the game performs the jump. The default records it.
	virtual void WantHyperspace() { hyperspaceWanted = true; }
	// The game's input manager and configuration; null when there are none (the editor, tests).
	virtual Input::Manager *GetInput() const { return input; }
	virtual IniConfig *GetConfig() const { return config; }
	// The player's planned manoeuvre; null outside a game.
	virtual const TransferPlanner *GetPlanner() const { return planner; }

	// Background: the application's starfield settings and the refresh request the world's step
	// answers by rebuilding its background.
	virtual float GetAmountOfBackgroundStars() const { return amountOfBackgroundStars; }
	virtual float GetStarFieldStarSizeFactor() const { return starFieldStarSizeFactor; }
	virtual void SetBackgroundStarSettings(float amount, float sizeFactor)
	{
		amountOfBackgroundStars = amount;
		starFieldStarSizeFactor = sizeFactor;
	}
	virtual void RequestBackgroundRefresh() { backgroundRefreshRequested = true; }
	// True once per request: the request is cleared.
	virtual bool TakeBackgroundRefreshRequest();

	virtual float GetFrameTime() const { return frameTime; } // seconds of the last rendered frame
	// The share of a physics step the game loop has gathered but not simulated yet (0 to 1): what
	// is drawn between two steps is that far on from the last one.
	virtual float GetGameTickAlpha() const { return gameTickAlpha; }
	virtual double GetRealTime() const { return realTime; } // the application's clock, seconds

	// The default answers; a subclass may use or ignore them.
	double time = 0.0;
	TimeAccel timeAccel = TimeAccel::Paused;
	bool hyperspace = false;
	SystemPath hyperspaceDest;
	Galaxy *galaxy = nullptr;
	Body *player = nullptr;
	Space *space = nullptr;
	LuaTimer *luaTimer = nullptr;
	Graphics::Renderer *renderer = nullptr;
	float amountOfBackgroundStars = 0.25f;
	float starFieldStarSizeFactor = 0.7f;
	bool backgroundRefreshRequested = false;
	float frameTime = 0.0f;
	float gameTickAlpha = 0.0f;
	double realTime = 0.0;
	PlayerView currentView = PlayerView::World;
	int activeWeapon = 0;
	TimeAccel requestedTimeAccel = TimeAccel::Paused;
	bool timeAccelRequested = false;
	bool hyperspaceWanted = false;
	Input::Manager *input = nullptr;
	IniConfig *config = nullptr;
	const TransferPlanner *planner = nullptr;
};
