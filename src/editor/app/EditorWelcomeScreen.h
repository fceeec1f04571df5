#pragma once
// The screen that offers the editor's two modes when the command line chose none.

#include "app/Application.h"

#include <functional>

namespace Editor {

	class EditorApp;

	class EditorWelcomeScreen : public Application::Lifecycle {
	public:
		// Makes the lifecycle of a mode; empty while the mode is not part of the program.
		using ModeFactory = std::function<RefCountedPtr<Application::Lifecycle>(EditorApp *)>;

		explicit EditorWelcomeScreen(EditorApp *app) : m_app(app) {}

		static constexpr float ICON_SIZE = 128.0f;
		static ModeFactory &ModelViewerFactory();
		static ModeFactory &SystemEditorFactory();

	protected:
		void Update(float deltaTime) override;

	private:
		void Choose(const ModeFactory &factory, const char *modeName);

		EditorApp *m_app;
	};

} // namespace Editor
