/*
 * Shows a fixed waiting message in a modal with wider padding.
 */
#include "editor/app/systemeditor/FileActionOpenModal.h"

using namespace Editor;

void FileActionOpenModal::Draw()
{
	// ImGui reads the padding when the window begins, so it is pushed around the whole base call.
	ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(30, 30));
	Modal::Draw();
	ImGui::PopStyleVar();
}

void FileActionOpenModal::DrawContents()
{
	ImGui::TextUnformatted("Waiting on a file action to complete...");
}
