#include "editor/Modal.h"

#include "editor/EditorFonts.h"
#include "ui/compat/ImGuiCompat.h"

#include <imgui_internal.h>

using namespace Editor;

Modal::Modal(EditorApp *app, const char *title, bool canClose) :
	m_app(app), m_title(title), m_isOpen(canClose), m_canClose(canClose)
{
}

void Modal::Draw()
{
	if (m_id == 0) {
		m_id = ImGui::GetID(m_title);
		ImGui::OpenPopupEx(m_id);
	}
	ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.5f),
		ImGuiCond_Always, ImVec2(0.5f, 0.5f));

	ImGui::PushFont(GetFont("orvalline", 16));
	const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;
	if (ImGui::BeginPopupModal(m_title, m_canClose ? &m_isOpen : nullptr, flags)) {
		ImGui::PushFont(GetFont("orvalline", 14));
		// Escape answers a dialog that can be closed as its close button would, once no field is
		// being edited (Escape first leaves the field) and no dialog is open over it.
		const bool escape = m_canClose && !ImGui::IsAnyItemActive() && ImGui::GetTopMostPopupModal() == ImGui::GetCurrentWindow() &&
			ImGuiCompat::IsKeyPressed(ImGuiCompat::Key_Escape, false);
		if (escape)
			m_isOpen = false;
		if (m_shouldClose || escape)
			ImGui::CloseCurrentPopup();
		else
			DrawContents();
		ImGui::PopFont();
		if (m_over)
			m_over->Draw();
		ImGui::EndPopup();
	}
	ImGui::PopFont();
}

bool Modal::Ready() const
{
	return m_id != 0 && !ImGui::IsPopupOpen(m_id, ImGuiPopupFlags_AnyPopupLevel);
}
