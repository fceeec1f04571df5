#pragma once
// The star-system editor's "Viewport" window: the edited system drawn by the system map into the
// window's off-screen target, with a strip of time controls and a clickable label per body.

#include "core/RefCounted.h"
#include "editor/ViewportWindow.h"
#include "galaxy/StarSystem.h"

namespace Editor {

	class EditorApp;
	class SystemEditor;

	class SystemEditorViewport : public ViewportWindow {
	public:
		SystemEditorViewport(EditorApp *app, SystemEditor *editor);
		~SystemEditorViewport() override;

		// Shows another system (or none), with the map clock back at the epoch.
		void SetSystem(RefCountedPtr<StarSystem> system);
		// The map's selected object becomes the body.
		void SelectBody(SystemBody *body);
		// The map's view centres on the body.
		void CenterOnBody(SystemBody *body);

		const char *GetWindowName() override { return "Viewport"; }
		bool OnCloseRequested() override { return false; }
		void OnDraw() override;

	protected:
		void OnUpdate(float deltaTime) override;
		void OnRender(Graphics::Renderer *r) override;
		void OnHandleInput(bool clicked, bool released, ImVec2 mousePos) override;

	private:
		EditorApp *m_app;
		SystemEditor *m_editor;
		RefCountedPtr<StarSystem> m_system;
	};

} // namespace Editor
