#include "editor/app/EditorWelcomeScreen.h"

#include "core/Log.h"
#include "editor/app/EditorApp.h"
#include "editor/app/EditorDraw.h"

#include <imgui.h>

namespace Editor {

	EditorWelcomeScreen::ModeFactory &EditorWelcomeScreen::ModelViewerFactory()
	{
		static ModeFactory factory;
		return factory;
	}

	EditorWelcomeScreen::ModeFactory &EditorWelcomeScreen::SystemEditorFactory()
	{
		static ModeFactory factory;
		return factory;
	}

	void EditorWelcomeScreen::Choose(const ModeFactory &factory, const char *modeName)
	{
		RefCountedPtr<Application::Lifecycle> mode = factory ? factory(m_app) : RefCountedPtr<Application::Lifecycle>();
		if (!mode) {
			// Ending the screen without a mode to follow would close the editor.
			Log::Warning("The {} is not available in this build.", modeName);
			return;
		}
		m_app->QueueLifecycle(mode);
		m_app->SetModeName(modeName);
		RequestEndLifecycle();
	}

	void EditorWelcomeScreen::Update(float deltaTime)
	{
		Draw::BeginHostWindow("##fullscreen");

		const ImGuiStyle &style = ImGui::GetStyle();
		const ImVec2 button = Draw::LargeIconButtonSize("Model Viewer", ICON_SIZE);
		const ImVec2 window = ImGui::GetWindowSize();
		ImGui::SetCursorPos(ImVec2((window.x - (2.0f * button.x + style.ItemSpacing.x)) * 0.5f,
			(window.y - button.y) * 0.5f));
		ImGui::BeginGroup();

		KxGui::Instance *ui = m_app->GetGUI();
		if (Draw::LargeIconButton("Model Viewer", "\xEF\x81\xB3", ui, ICON_SIZE)) // U+F073
			Choose(ModelViewerFactory(), "Model Viewer");
		ImGui::SameLine();
		if (Draw::LargeIconButton("System Editor", "\xEF\x82\x8E", ui, ICON_SIZE)) // U+F08E
			Choose(SystemEditorFactory(), "System Editor");

		ImGui::EndGroup();
		ImGui::End();
	}

} // namespace Editor
