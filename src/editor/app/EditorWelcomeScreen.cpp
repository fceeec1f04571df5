#include "editor/app/EditorWelcomeScreen.h"

#include "editor/app/EditorApp.h"
#include "editor/app/EditorDraw.h"

#include <imgui.h>

namespace Editor {

	void EditorWelcomeScreen::Choose(StartOptions::Mode chosen, const char *modeName)
	{
		StartOptions options;
		options.mode = chosen;
		// Ending the screen without a mode to follow would close the editor: the failure is
		// logged by the application and the screen stays.
		RefCountedPtr<Application::Lifecycle> mode = m_app->CreateMode(chosen, options);
		if (!mode)
			return;
		m_app->QueueLifecycle(mode);
		m_app->SetModeName(modeName);
		RequestEndLifecycle();
	}

	void EditorWelcomeScreen::Update(float deltaTime)
	{
		Draw::BeginHostWindow("##fullscreen");

		const ImGuiStyle &style = ImGui::GetStyle();
		const ImVec2 button = Draw::LargeIconButtonSize("Model Viewer", kIconSize);
		const ImVec2 window = ImGui::GetWindowSize();
		ImGui::SetCursorPos(ImVec2((window.x - (2.0f * button.x + style.ItemSpacing.x)) * 0.5f,
			(window.y - button.y) * 0.5f));
		ImGui::BeginGroup();

		KxGui::Instance *ui = m_app->GetGUI();
		if (Draw::LargeIconButton("Model Viewer", "\xEF\x81\xB3", ui, kIconSize)) // U+F073
			Choose(StartOptions::Mode::ModelViewer, "Model Viewer");
		ImGui::SameLine();
		if (Draw::LargeIconButton("System Editor", "\xEF\x82\x8E", ui, kIconSize)) // U+F08E
			Choose(StartOptions::Mode::SystemEditor, "System Editor");

		ImGui::EndGroup();
		ImGui::End();
	}

} // namespace Editor
