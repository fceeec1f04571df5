/*
 * Holds a counted reference to the system given to SetSystem, so that system stays alive until
 * another one, or none, replaces it or the window is destroyed. The application and the editor are
 * plain pointers that this class does not delete.
 */
#include "editor/app/SystemEditorViewport.h"

#include "editor/app/EditorApp.h"
#include "editor/app/SystemEditor.h"

using namespace Editor;

SystemEditorViewport::SystemEditorViewport(EditorApp *app, SystemEditor *editor) :
	ViewportWindow(app), m_app(app), m_editor(editor)
{
}

SystemEditorViewport::~SystemEditorViewport() = default;

void SystemEditorViewport::SetSystem(RefCountedPtr<StarSystem> system)
{
	m_system = std::move(system);
}

void SystemEditorViewport::SelectBody(SystemBody *) {}

void SystemEditorViewport::CenterOnBody(SystemBody *) {}

void SystemEditorViewport::OnUpdate(float) {}

void SystemEditorViewport::OnRender(Graphics::Renderer *) {}

void SystemEditorViewport::OnHandleInput(bool, bool, ImVec2) {}

void SystemEditorViewport::OnDraw() {}
