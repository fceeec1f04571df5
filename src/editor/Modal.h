#pragma once
// Base of the editor's modal dialogs. A mode creates one, pushes it onto the application's modal
// stack and keeps its own reference to read the result; the application draws every stacked modal
// at the end of each frame and drops one once it is ready: its popup was shown and is closed again.

#include "core/RefCounted.h"

#include <imgui.h>

namespace Editor {

	class EditorApp;

	class Modal : public RefCounted {
	public:
		Modal(EditorApp *app, const char *title, bool canClose);

		// Once per frame while on the stack: opens the popup on the first call, then draws it.
		virtual void Draw();
		// The popup was opened and is no longer open at any popup level.
		bool Ready() const;
		// Closes the popup at its next draw.
		void Close() { m_shouldClose = true; }
		// The dialog stacked over this one (set by the modal stack): it is drawn inside this
		// popup, since a modal popup opened beside an open one would close it.
		void SetOver(Modal *over) { m_over = over; }

	protected:
		virtual void DrawContents() {}

		EditorApp *m_app;
		const char *m_title;
		ImGuiID m_id = 0;
		bool m_shouldClose = false;
		bool m_isOpen; // the close button's open flag, when the popup has one
		bool m_canClose;
		Modal *m_over = nullptr;
	};

} // namespace Editor
