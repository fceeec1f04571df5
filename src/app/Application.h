#pragma once
// The base of every interactive program: starts and stops the core services (task graph,
// synchronous job queue, file system, SDL events), keeps a queue of lifecycles (units of program
// flow: a loading phase, a menu, a game loop) and runs the main loop that drives one lifecycle at
// a time, frame by frame, on the main thread. Windowing, rendering, input and the UI are added by
// GuiApplication.
//
// Calling order: construct; Startup (OnStartup queues the first lifecycle); Run; Shutdown.
//
// A lifecycle hands over control either by naming a successor (SetNextLifecycle, then
// RequestEndLifecycle: the successor runs next, ahead of the queue) or by queueing further
// lifecycles and requesting its end (they run in queue order).

#include "core/RefCounted.h"

#include <chrono>
#include <deque>
#include <memory>
#include <string>

class JobQueue;
class SyncJobQueue;
class TaskGraph;

class Application {
public:
	class Lifecycle : public RefCounted {
	public:
		explicit Lifecycle(bool profileFlag = false) :
			m_profileFlag(profileFlag) {}
		~Lifecycle() override;

		bool IsEndRequested() const { return m_endRequested; }
		const RefCountedPtr<Lifecycle> &GetNextLifecycle() const { return m_nextLifecycle; }

	protected:
		friend class Application;

		virtual void Start() {}
		virtual void Update(float deltaTime) = 0; // deltaTime: seconds since the previous frame
		virtual void End() {}

		void SetNextLifecycle(RefCountedPtr<Lifecycle> next) { m_nextLifecycle = std::move(next); }
		void RequestEndLifecycle() { m_endRequested = true; }
		// The owner while this lifecycle is active; null otherwise.
		Application *GetApplication() const { return m_application; }
		// Given at construction (loading phases pass true); for subclasses that ask for a frame
		// profile with Application::RequestProfileFrame.
		bool GetProfileFlag() const { return m_profileFlag; }

	private:
		bool m_profileFlag;
		bool m_endRequested = false;
		RefCountedPtr<Lifecycle> m_nextLifecycle;
		Application *m_application = nullptr;
	};

	Application();
	virtual ~Application();
	Application(const Application &) = delete;
	Application &operator=(const Application &) = delete;

	void Startup();
	void Run(); // throws std::runtime_error when nothing is queued
	// Set before Run: seconds each frame advances the clock by, whatever the wall clock did (0:
	// the wall clock). Each frame then hands its lifecycle the same frame time, so that what a run
	// does depends on its count of frames, not on how fast the machine draws them.
	void SetFixedFrameTime(double seconds) { m_fixedFrameTime = seconds > 0.0 ? seconds : 0.0; }
	double GetFixedFrameTime() const { return m_fixedFrameTime; }
	// How long a fixed-time frame waits for its background jobs (a minute unless a test shortens
	// it). A wait that runs out ends the run with a fatal error: a job that never ends, or a chain
	// of jobs that never stops ordering more, would otherwise cost the whole wait on every frame.
	void SetFixedFrameJobLimit(std::chrono::steady_clock::duration limit) { m_fixedFrameJobLimit = limit; }
	// One pass of Run's loop with the frame time and the clock reading given (tests drive the
	// lifecycles frame by frame with it): starts the next lifecycle when none is active, updates
	// it, pumps the jobs and ends it when asked. False when the loop would stop.
	bool RunFrame(float frameTime, double totalTime);
	void Shutdown();

	// Throws std::runtime_error for a null lifecycle.
	void QueueLifecycle(RefCountedPtr<Lifecycle> lifecycle);
	void ClearQueue();

	SyncJobQueue *GetSyncJobQueue() { return m_syncJobQueue.get(); }
	JobQueue *GetAsyncJobQueue(); // runs jobs on the task graph's worker threads
	TaskGraph *GetTaskGraph() { return m_taskGraph.get(); }

	float GetFrameTime() const { return m_frameTime; } // seconds between the last two frames
	double GetTotalTime() const { return m_totalTime; } // seconds since the loop's first clock reading
	bool IsRunning() const { return m_running; }
	Lifecycle *GetActiveLifecycle() const { return m_activeLifecycle.Get(); }

	// Hooks for a frame profiler, which this program does not include: they do nothing.
	void RequestProfileFrame(const std::string &path = "") {}
	void SetProfilerPath(const std::string &path) {}

protected:
	virtual void OnStartup() {}
	virtual void OnShutdown() {}
	// The per-frame job pump, after the lifecycle's update: main-thread tasks, one synchronous
	// job, the completions of both job queues, and the main thread's interned-string purge.
	virtual void HandleJobs();
	virtual void BeginFrame() {}
	virtual void PreUpdate() {}
	virtual void PostUpdate() {}
	virtual void EndFrame() {}

	// Makes the next lifecycle active and starts it: the prioritised successor first, else the
	// front of the queue. False when there is none. Throws when one is still active.
	bool StartLifecycle();
	// Ends the active lifecycle and makes its successor the prioritised one.
	void EndLifecycle();
	// A fresh task graph (no workers yet) and synchronous job queue, replacing earlier ones.
	void CreateJobQueues();
	void DestroyJobQueues();

	bool m_running = false; // cleared to stop the loop at the end of the frame
	bool m_profileSlowFrames = false;
	bool m_profileZones = false;
	bool m_profileTrace = false;

private:
	float m_frameTime = 0.0f;
	double m_totalTime = 0.0;
	double m_fixedFrameTime = 0.0;
	std::chrono::steady_clock::duration m_fixedFrameJobLimit = std::chrono::seconds(60);
	bool m_warnedOfIdleJobs = false;
	RefCountedPtr<Lifecycle> m_activeLifecycle;
	RefCountedPtr<Lifecycle> m_priorityLifecycle;
	std::deque<RefCountedPtr<Lifecycle>> m_queue;
	std::unique_ptr<SyncJobQueue> m_syncJobQueue;
	std::unique_ptr<TaskGraph> m_taskGraph;
};
