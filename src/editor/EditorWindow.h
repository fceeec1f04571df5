#pragma once
// Base of the editor's dockable windows, which their mode owns, updates every frame and destroys
// through the concrete type.

#include <imgui.h>

namespace Editor {

	class EditorApp;

	class EditorWindow {
	public:
		explicit EditorWindow(EditorApp *app) :
			m_app(app) {}

		// Called by the owning mode when it starts.
		virtual void Activate() = 0;
		// Called by the window itself once it agreed to close.
		virtual void Deactivate() = 0;
		// Draws the window; once per frame inside the UI frame.
		virtual void Update(float deltaTime);
		virtual const char *GetWindowName() = 0;
		virtual void OnDraw() = 0;
		// Asked when the title bar's close button is clicked; true lets the window deactivate.
		virtual bool OnCloseRequested() = 0;

		bool HasCloseButton() const { return m_hasCloseButton; }
		void SetCloseButton(bool enabled) { m_hasCloseButton = enabled; }
		EditorApp *GetApp() const { return m_app; }

	protected:
		// After End: when the close button was clicked, ask the window and deactivate it on yes.
		void HandleCloseButton(bool open);

		EditorApp *m_app;
		bool m_hasCloseButton = true;
	};

} // namespace Editor
