#pragma once
// The editor's application: brings up the services its modes need, keeps "editor.ini", and in a
// dump run (editor --dump ...) stops before any window, renderer, input or UI.

#include "app/GuiApplication.h"
#include "editor/app/DumpRequest.h"

#include <memory>
#include <string>

class IniConfig;

namespace Editor {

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

		// The "WorkerThreads" setting made concrete: 0 means one fewer than the processors,
		// at least one.
		static int WorkerThreadCount(int setting, int processors);

	protected:
		void OnStartup() override;
		void OnShutdown() override;

	private:
		std::unique_ptr<IniConfig> m_config;
		DumpRequest m_request;
		bool m_dumpRun = false;
		bool m_luaStarted = false;
	};

} // namespace Editor
