#pragma once
// The editor's application: brings up the services its modes need, keeps "editor.ini", and in a
// dump run (editor --dump ...) stops before any window, renderer, input or UI.

#include "app/GuiApplication.h"
#include "core/RefCounted.h"
#include "editor/app/DumpRequest.h"

#include <memory>
#include <string>
#include <vector>

class IniConfig;
class TaskSet;

namespace Editor {

	class Modal;

	class EditorApp : public GuiApplication {
	public:
		// The one application, made on first use and destroyed at exit.
		static EditorApp *Get();

		EditorApp();
		~EditorApp() override;

		void Initialize(const DumpRequest &request);
		bool IsDumpRun() const { return m_dumpRun; }
		IniConfig *GetConfig() const { return m_config.get(); }

		// Performs the dump of the request given to Initialize; false (with the error logged)
		// when the system cannot be generated or the file cannot be written.
		bool Dump();

		// The mode that runs after the loading phase when the command line chose none.
		void QueueWelcomeScreen();
		// Names the running mode (used only as the name of a requested profile frame).
		void SetModeName(const std::string &name) { m_modeName = name; }
		const std::string &GetModeName() const { return m_modeName; }

		// Puts a modal on top of the stack; it is drawn at the end of every frame until it is ready.
		void PushModal(RefCountedPtr<Modal> modal);
		size_t GetNumModals() const { return m_modals.size(); }

		// Start-up work the loading phase waits for before it ends.
		std::vector<TaskSet *> &GetStartupTaskSets() { return m_startupTaskSets; }

	protected:
		void OnStartup() override;
		void OnShutdown() override;
		void PreUpdate() override;
		void PostUpdate() override;

	private:
		// Drops the ready modals, then draws the others bottom first.
		void DrawModals();

		std::vector<TaskSet *> m_startupTaskSets;
		std::vector<RefCountedPtr<Modal>> m_modals; // bottom first
		std::string m_modeName;
		std::unique_ptr<IniConfig> m_config;
		DumpRequest m_request;
		bool m_dumpRun = false;
		bool m_luaStarted = false;
		bool m_videoStarted = false;
	};

} // namespace Editor
