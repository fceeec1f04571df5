#pragma once
// The game's first lifecycle: loads the game's data in a fixed list of labelled steps, one step
// started per frame, while the scripts' "init" handler draws a loading screen with the progress.
// Every step and the whole load are timed into the log. It ends once every step is done and the
// background jobs steps left behind have finished.

#include "game/KxApp.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class StartupScreen : public KxLifecycle {
public:
	struct Step {
		std::function<void()> run;
		std::string label;
	};

	StartupScreen();
	~StartupScreen() override;

	void AddStep(const std::string &label, std::function<void()> run);
	// Jobs that may run on while later steps run; the screen waits for them at the end.
	JobSet *GetBackgroundJobs() const { return m_backgroundJobs.get(); }
	// Jobs of the step being run: the step finishes when they are done.
	JobSet *GetStepJobs() const { return m_stepJobs.get(); }

	size_t GetCurrentStep() const { return m_current; }
	size_t GetNumSteps() const { return m_steps.size(); }
	float GetProgress() const { return m_steps.empty() ? 1.0f : float(m_current) / float(m_steps.size()); }

protected:
	void Start() override;
	void Update(float deltaTime) override;
	void End() override;

private:
	using Clock = std::chrono::steady_clock;
	void RunNextStep();
	void FinishStep();
	void AddGameSteps();
	void DrawFrame(float progress);

	std::unique_ptr<JobSet> m_backgroundJobs;
	std::unique_ptr<JobSet> m_stepJobs;
	std::vector<Step> m_steps;
	size_t m_current = 0;
	bool m_waiting = false;
	Clock::time_point m_totalStart;
	Clock::time_point m_stepStart;
};
