#pragma once
// The lifecycles after the loading: the main menu over the intro, the game loop that turns frame
// time into fixed physics steps and draws the current view and the UI, and the tombstone shown
// after the player's death before the menu comes back.

#include "game/KxApp.h"
#include "galaxy/SystemPath.h"

#include <sigc++/connection.h>

#include <functional>
#include <memory>

class Tombstone;

// Fixed physics steps of 1/60 s of real time at any time acceleration. The cycle limit is tested
// before each step, so a frame runs at most limit - 1 steps; when the limit stops a frame, the
// time left over is dropped (the game falls behind rather than catching up) and the counted
// steps grow by the limit.
class PhysicsStepper {
public:
	// Accumulator at one step of the rate, as a game starts.
	void Reset(float rate, int maxCycles);
	// One frame of delta seconds at rate (game seconds per real second). Runs step(stepLength)
	// for each physics step; returns the count added to the frame statistics. When paused
	// (rate 0) nothing runs and the interpolation fraction keeps its value; docked forces it to 1.
	int Advance(float rate, float delta, bool docked, const std::function<void(float)> &step);

	double GetAccumulator() const { return m_accumulator; }
	void SetAccumulator(double value) { m_accumulator = value; }
	float GetAlpha() const { return m_alpha; }
	int GetMaxCycles() const { return m_maxCycles; }

private:
	double m_accumulator = 0.0;
	float m_alpha = 0.0f;
	int m_maxCycles = 4;
};

class MainMenu : public KxLifecycle {
public:
	MainMenu();
	// The next Start begins a new game at path at once.
	void SetStartPath(const SystemPath &path);

protected:
	void Start() override;
	void Update(float deltaTime) override;
	void End() override;

private:
	bool m_startGame = false;
	SystemPath m_startPath;
};

class GameLoop : public KxLifecycle {
public:
	// Game seconds the death view shows before the tombstone follows.
	static constexpr double kDeathViewSeconds = 8.0;

	const PhysicsStepper &GetStepper() const { return m_stepper; }
	double GetDeathTime() const { return m_deathTime; }
	int GetPhysicsStepCount() const { return m_physicsSteps; }

protected:
	void Start() override;
	void Update(float deltaTime) override;
	void End() override;

private:
	// The death view from the first frame the player is dead; the tombstone once the game time is
	// past the death by more than kDeathViewSeconds.
	void CheckPlayerDeath();
	// Docking, undocking and landing bring the game back to 1x at once.
	static void OnPlayerSignal();

	// The debug window's frame and step rates, once a second while it is shown.
	void UpdateFrameInfo();

	PhysicsStepper m_stepper;
	sigc::connection m_playerSignals[3];
	double m_deathTime = 0.0;
	int m_frames = 0;
	int m_physicsSteps = 0;
	uint32_t m_statsTick = 0; // SDL_GetTicks at the last rate update
};

// The death screen: the tombstone for eight seconds, or until the left or right mouse button or
// Space is down after the first two.
class TombstoneLoop : public KxLifecycle {
public:
	static constexpr double kShowSeconds = 8.0;
	static constexpr double kSkippableAfter = 2.0;

	TombstoneLoop();
	~TombstoneLoop() override;
	double GetTimeShown() const { return m_time; }
	Tombstone *GetTombstone() const { return m_tombstone.get(); }
	// Whether a frame of delta seconds ends the screen, after time shown, with a skip key or
	// button down.
	static bool Ends(double timeShown, bool skipDown);

protected:
	void Start() override;
	void Update(float deltaTime) override;

private:
	double m_time = 0.0;
	std::unique_ptr<Tombstone> m_tombstone;
};
