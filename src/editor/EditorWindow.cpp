#include "editor/EditorWindow.h"

using namespace Editor;

void EditorWindow::Update(float deltaTime)
{
	ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(1, 1));
	ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
	// The open flag starts set each frame: Dear ImGui clears it when the close button is clicked.
	bool open = true;
	bool visible = ImGui::Begin(GetWindowName(), m_hasCloseButton ? &open : nullptr);
	ImGui::PopStyleVar(2);
	if (visible)
		OnDraw();
	ImGui::End();
	HandleCloseButton(open);
}

void EditorWindow::HandleCloseButton(bool open)
{
	if (!open && OnCloseRequested())
		Deactivate();
}
