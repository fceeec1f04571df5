#pragma once
// The game's own application: its start-up and shut-down of every game service, the requests
// queued for the end of a frame, and the three lifecycles it runs again and again (start-up
// screen, main menu, game loop; the tombstone after a death).

#include "app/GuiApplication.h"
#include "game/Kx.h"

#include <SDL_keyboard.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class JobSet;
class SystemPath;

// The base of the game's lifecycles: anyone holding one may ask it to end at the end of the frame.
class KxLifecycle : public Application::Lifecycle {
public:
	using Application::Lifecycle::Lifecycle;
	void RequestEnd() { RequestEndLifecycle(); }
	using Application::Lifecycle::SetNextLifecycle;
};

class Kx::App : public GuiApplication {
public:
	App();
	~App() override;

	// The start-up screen's background jobs (may run on while later steps run) and the jobs of
	// the step being run (it finishes when they are done).
	JobSet *GetAsyncStartupQueue() const;
	JobSet *GetSyncStartupQueue() const;

	bool IsStartupOnly() const { return m_startupOnly; }
	void AddRequest(RequestType request) { m_requests.push_back(uint32_t(request)); }
	// Tests and tools: any code, also unknown ones.
	void AddRawRequest(uint32_t code) { m_requests.push_back(code); }
	const std::vector<uint32_t> &GetRequests() const { return m_requests; }
	// Tests: the requests queued so far, taken out unhandled.
	std::vector<uint32_t> TakeRequests() { return std::exchange(m_requests, {}); }
	void HandleRequests();

	KxLifecycle *GetStartupScreen() const { return m_startupScreen.Get(); }
	KxLifecycle *GetMainMenu() const { return m_mainMenu.Get(); }
	KxLifecycle *GetGameLoop() const { return m_gameLoop.Get(); }
	void QueueGameLoop() { QueueLifecycle(m_gameLoop); }
	void QueueMainMenu() { QueueLifecycle(m_mainMenu); }
	// Asks the active lifecycle to end (nothing when none is active).
	void EndActiveLifecycle();
	// The Ctrl shortcuts of every lifecycle (KxKeys.cpp): Ctrl+I the debug window, Ctrl+F8 an
	// explosion at the player, Ctrl+F9 the quick save "_quicksave", Ctrl+F10 the object viewer,
	// Ctrl+F11 shader reloading, Ctrl+PrintScreen and Ctrl+keypad * a screenshot. Whatever fails is
	// reported in the comms log or the log; nothing leaves the handler.
	// Keys are handled before the frame is drawn (on a cleared target): the screenshot key only asks
	// for one, which PostUpdate takes once the lifecycle has drawn the frame and before it is shown.
	void HandleKeyPress(const SDL_Keysym *key);
	bool IsScreenshotRequested() const { return m_screenshotRequested; }
	// The screenshot's file name for that local time: "screenshot-%Y%m%d-%H%M%S.png".
	static std::string ScreenshotName(std::time_t when);
	// Writes what the renderer has drawn so far as "screenshots/<ScreenshotName(now)>": true when
	// saved ("Screenshot ... saved" logged). No renderer, a dump the renderer cannot give or a file
	// that cannot be written is logged as a failure, writes no file and gives false; nothing leaves.
	static bool TakeScreenshot();

	// Lets the application's main loop go on after a quit request (tests).
	void SetRunning(bool running) { m_running = running; }
	// Runs at the end of every frame, after the requests: the hand of a test that plays the game.
	void SetFrameObserver(std::function<void()> observer) { m_frameObserver = std::move(observer); }

protected:
	void OnStartup() override;
	void OnShutdown() override;
	void PreUpdate() override;
	void PostUpdate() override;
	void OnFocusChange(bool focused) override;

private:
	friend class Kx;
	std::vector<uint32_t> m_requests;
	bool m_startupOnly = false;
	bool m_screenshotRequested = false;
	std::function<void()> m_frameObserver;
	RefCountedPtr<KxLifecycle> m_startupScreen;
	RefCountedPtr<KxLifecycle> m_mainMenu;
	RefCountedPtr<KxLifecycle> m_gameLoop;
};
