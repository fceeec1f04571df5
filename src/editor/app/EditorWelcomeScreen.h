#pragma once
// The screen that offers the editor's two modes when the command line chose none.

#include "app/Application.h"
#include "editor/app/StartOptions.h"

namespace Editor {

	class EditorApp;

	class EditorWelcomeScreen : public Application::Lifecycle {
	public:
		explicit EditorWelcomeScreen(EditorApp *app) :
			m_app(app) {}

		static constexpr float kIconSize = 128.0f;

	protected:
		void Update(float deltaTime) override;

	private:
		// Starts the mode (from the application's factory of it) and ends the screen; a mode that
		// cannot start leaves the screen up.
		void Choose(StartOptions::Mode mode, const char *modeName);

		EditorApp *m_app;
	};

} // namespace Editor
