#include "app/Application.h"

#include "app/SdlMessageBox.h"
#include "core/InternedStringTable.h"
#include "core/Log.h"
#include "core/SyncJobQueue.h"
#include "core/TaskGraph.h"
#include "core/TaskGraphJobQueueImpl.h"
#include "filesystem/FileSystem.h"
#include "filesystem/OS.h"

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>

Application::Lifecycle::~Lifecycle() = default;

Application::Application() = default;

Application::~Application()
{
	// The queue and lifecycles go before the job queues: a lifecycle may still hold job handles.
	m_queue.clear();
	m_priorityLifecycle.Reset();
	m_activeLifecycle.Reset();
	DestroyJobQueues();
}

void Application::Startup()
{
	OS::EarlyStartupHook();
	OS::StartupHook();
	InstallSdlMessageBoxHandler();

	CreateJobQueues();

	FileSystem::Init();
	FileSystem::userFiles.MakeDirectory("");

	SDL_Init(SDL_INIT_EVENTS);

	OnStartup();
}

void Application::Shutdown()
{
	OnShutdown();
	DestroyJobQueues();
	FileSystem::Uninit();
	SDL_Quit();
}

void Application::CreateJobQueues()
{
	// The old graph must be gone (its workers joined) before the new one becomes thread 0's.
	m_taskGraph.reset();
	m_taskGraph = std::make_unique<TaskGraph>();
	m_syncJobQueue = std::make_unique<SyncJobQueue>();
}

void Application::DestroyJobQueues()
{
	m_taskGraph.reset();
	m_syncJobQueue.reset();
}

JobQueue *Application::GetAsyncJobQueue()
{
	return m_taskGraph ? m_taskGraph->GetJobQueue() : nullptr;
}

void Application::QueueLifecycle(RefCountedPtr<Lifecycle> lifecycle)
{
	if (!lifecycle)
		throw std::runtime_error("Invalid Lifecycle object pushed to Application queue!");
	m_queue.push_back(std::move(lifecycle));
}

void Application::ClearQueue()
{
	while (!m_queue.empty())
		m_queue.pop_front();
}

bool Application::StartLifecycle()
{
	if (m_priorityLifecycle) {
		if (m_activeLifecycle)
			throw std::runtime_error("Attempt to start a new lifecycle object while one is still active!");
		m_activeLifecycle = std::move(m_priorityLifecycle);
	} else {
		if (m_queue.empty())
			return false;
		if (m_activeLifecycle)
			throw std::runtime_error("Attempt to start a new lifecycle object while one is still active!");
		m_activeLifecycle = std::move(m_queue.front());
		m_queue.pop_front();
	}
	m_activeLifecycle->m_application = this;
	m_activeLifecycle->Start();
	return true;
}

void Application::EndLifecycle()
{
	if (!m_activeLifecycle)
		return;
	if (m_priorityLifecycle)
		throw std::runtime_error("Unable to prioritize lifecycle object due to already-prioritized lifecycle. Did you mess up your control flow?");
	Lifecycle *ending = m_activeLifecycle.Get();
	ending->End();
	ending->m_application = nullptr;
	ending->m_endRequested = false;
	m_priorityLifecycle = ending->m_nextLifecycle;
	m_activeLifecycle.Reset();
}

void Application::HandleJobs()
{
	m_taskGraph->RunMainThreadTasks();
	m_syncJobQueue->RunJobs(1);
	m_syncJobQueue->FinishJobs();
	if (m_fixedFrameTime > 0.0) {
		// A fixed clock alone is not enough for a run to play alike: terrain, sectors and the
		// like come back from the workers whenever they are done, a frame sooner or later on a
		// busier machine. Here every job ordered so far comes back in the frame that ordered it.
		TaskGraphJobQueueImpl *jobs = m_taskGraph->GetJobQueue();
		jobs->FinishAllJobs(m_fixedFrameJobLimit);
		if (jobs->GetNumInFlight() > 0) {
			// A wait that ran out would run out again on every later frame: a run of a frame a
			// minute serves no test, and one that goes on without the jobs no longer plays alike.
			if (m_taskGraph->GetNumWorkerThreads() > 0)
				Log::Fatal("Fixed frame time: {} background jobs still not delivered after waiting {} ms for them at "
						   "the end of a frame (a job that never ends, or jobs that keep ordering more)",
					jobs->GetNumInFlight(),
					std::chrono::duration_cast<std::chrono::milliseconds>(m_fixedFrameJobLimit).count());
			if (!m_warnedOfIdleJobs) {
				m_warnedOfIdleJobs = true;
				Log::Warning("{} background jobs wait with no worker thread to run them: frames go on without them\n",
					jobs->GetNumInFlight());
			}
		}
	} else {
		m_taskGraph->GetJobQueue()->FinishJobs();
	}
	InternedStringTable::PurgeIfDue(false);
}

void Application::Run()
{
	if (m_queue.empty())
		throw std::runtime_error("Application::Run must have a queued lifecycle object (did you forget to queue one?)");

	using Clock = std::chrono::steady_clock;
	const Clock::time_point t0 = Clock::now();
	Clock::time_point last = Clock::now();
	// Summing the steps keeps totalTime exactly the time since t0 however many frames pass.
	Clock::duration sum = last - t0;
	m_totalTime = std::chrono::duration<double>(sum).count();
	m_running = true;

	for (uint64_t frames = 1;; ++frames) {
		if (m_fixedFrameTime > 0.0) {
			// Counted, not summed: the clock reads the same after n frames on any machine.
			if (!RunFrame(static_cast<float>(m_fixedFrameTime), double(frames) * m_fixedFrameTime))
				break;
			continue;
		}
		const Clock::time_point now = Clock::now();
		sum += now - last;
		last = now;
		const double total = std::chrono::duration<double>(sum).count();
		if (!RunFrame(static_cast<float>(total - m_totalTime), total))
			break;
	}
}

bool Application::RunFrame(float frameTime, double totalTime)
{
	m_frameTime = frameTime;
	m_totalTime = totalTime;

	if (!m_activeLifecycle) {
		if (!StartLifecycle() || !m_activeLifecycle)
			return false;
	}

	// Held for the frame, so that nothing inside it can delete the lifecycle mid-update.
	RefCountedPtr<Lifecycle> active = m_activeLifecycle;
	BeginFrame();
	PreUpdate();
	active->Update(m_frameTime);
	HandleJobs();
	PostUpdate();
	EndFrame();

	// The lifecycle may have been ended from inside the frame (through EndLifecycle).
	if (!m_activeLifecycle || m_activeLifecycle->m_endRequested || !m_running) {
		EndLifecycle();
		if (!m_running)
			return false;
	}
	return true;
}
