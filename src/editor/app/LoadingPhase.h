#pragma once
// The editor's first lifecycle: a pulsing "Loading..." in the middle of the window until the
// start-up work is done and at least a second of application time has passed.

#include "app/Application.h"

namespace Editor {

	class EditorApp;

	class LoadingPhase : public Application::Lifecycle {
	public:
		explicit LoadingPhase(EditorApp *app) :
			Application::Lifecycle(true), m_app(app) {}

		// The text's alpha at total application time t: cos(4 t) clamped to [0, 1].
		static float TextAlpha(double t);

	protected:
		void Update(float deltaTime) override;

	private:
		EditorApp *m_app;
		float m_minRunTime = 1.0f;
	};

} // namespace Editor
