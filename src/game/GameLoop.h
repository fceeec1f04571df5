#pragma once
// The lifecycles after the loading: the main menu, and the game loop that turns frame time into
// fixed physics steps and draws the current view and the UI.

#include "game/KxApp.h"
#include "galaxy/SystemPath.h"

#include <functional>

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

private:
	bool m_startGame = false;
	SystemPath m_startPath;
};

class GameLoop : public KxLifecycle {
public:
	const PhysicsStepper &GetStepper() const { return m_stepper; }

protected:
	void Start() override;
	void Update(float deltaTime) override;
	void End() override;

private:
	PhysicsStepper m_stepper;
	int m_frames = 0;
	int m_physicsSteps = 0;
};
