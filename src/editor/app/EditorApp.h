#pragma once
// The editor's application: brings up the services its modes need, keeps "editor.ini", owns the
// stack of modal dialogs every mode may push, and in a dump run (editor --dump ...) stops before
// any window, renderer, input or UI.
//
// The working modes plug in through RegisterModeFactory: the command line (or the welcome screen)
// chooses a mode, and the application asks that mode's factory for its lifecycle. A mode without
// a factory is reported and the welcome screen opens instead.

#include "app/GuiApplication.h"
#include "editor/ModalStack.h"
#include "editor/app/StartOptions.h"

#include <sigc++/connection.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CommandLine;
class IniConfig;
class TaskSet;

namespace Editor {

	class EditorApp : public GuiApplication {
	public:
		// Makes the lifecycle of a working mode from the start options (the model to show, the
		// system file to load); null when the mode cannot start.
		using ModeFactory = std::function<RefCountedPtr<Application::Lifecycle>(EditorApp *, const StartOptions &)>;

		// The one application, made on first use and destroyed at exit.
		static EditorApp *Get();

		EditorApp();
		~EditorApp() override;

		// Reads the start options; a run with "--dump" brings up no window.
		void Initialize(const CommandLine &cmd);
		// After start-up: queues the chosen mode (or the welcome screen) and returns true, or
		// performs the dump (or refuses a mode a dump run cannot show) and returns false.
		bool HandleCommandLine(const CommandLine &cmd);
		// 0, or 1 when the dump failed or the command line asked for something impossible.
		int GetExitStatus() const { return m_exitStatus; }

		bool IsDumpRun() const { return m_options.dumpRun; }
		const StartOptions &GetStartOptions() const { return m_options; }
		IniConfig *GetConfig() const { return m_config.get(); }

		// Performs the dump of the start options; false (with the error logged) when the system
		// cannot be generated or the file cannot be written.
		bool Dump();

		// Plugs a working mode in (replacing an earlier factory of that mode).
		void RegisterModeFactory(StartOptions::Mode mode, ModeFactory factory);
		bool HasModeFactory(StartOptions::Mode mode) const;
		// The mode's lifecycle from its factory; null (with an Error naming the mode) when it has
		// no factory or the factory made none.
		RefCountedPtr<Application::Lifecycle> CreateMode(StartOptions::Mode mode, const StartOptions &options);

		// The mode that runs after the loading phase when the command line chose none.
		void QueueWelcomeScreen();
		// Names the running mode (used only as the name of a requested profile frame).
		void SetModeName(const std::string &name) { m_modeName = name; }
		const std::string &GetModeName() const { return m_modeName; }

		// Modal dialogs: drawn at the end of every frame, the top one over the others, and dropped
		// once closed. While one is open the actions' shortcuts wait.
		void PushModal(RefCountedPtr<Modal> modal) { m_modals.Push(std::move(modal)); }
		ModalStack &GetModals() { return m_modals; }

		// Start-up work the loading phase waits for before it ends.
		std::vector<TaskSet *> &GetStartupTaskSets() { return m_startupTaskSets; }

	protected:
		void OnStartup() override;
		void OnShutdown() override;
		void PreUpdate() override;
		void PostUpdate() override;

	private:
		// Starts the task graph's workers as "WorkerThreads" asks, held to what the machine has.
		void StartWorkerThreads();

		std::vector<TaskSet *> m_startupTaskSets;
		ModalStack m_modals;
		std::string m_modeName;
		std::unique_ptr<IniConfig> m_config;
		StartOptions m_options;
		std::map<StartOptions::Mode, ModeFactory> m_modeFactories;
		int m_exitStatus = 0;
		bool m_luaStarted = false;
		bool m_videoStarted = false;
		// A dump run's informational log lines, written to standard error (see Initialize), and
		// the console threshold it replaced.
		sigc::connection m_dumpConsole;
		int m_consoleThresholdBeforeDump = 0;
	};

} // namespace Editor
