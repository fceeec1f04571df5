#include "editor/app/systemeditor/UnsavedFileModal.h"

using namespace Editor;

void UnsavedFileModal::DrawContents()
{
	ImGui::TextUnformatted("The current file has unsaved changes.");
	ImGui::Spacing();
	ImGui::TextUnformatted("Do you want to save the current file before proceeding?");
	ImGui::NewLine();
	const float width = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) * 0.5f;
	if (ImGui::Button("No", ImVec2(width, 0))) {
		m_result = Result::No;
		ImGui::CloseCurrentPopup();
	}
	ImGui::SameLine();
	if (ImGui::Button("Yes", ImVec2(width, 0))) {
		m_result = Result::Yes;
		ImGui::CloseCurrentPopup();
	}
}
