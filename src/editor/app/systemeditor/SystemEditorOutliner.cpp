// The system editor's outliner: the body tree with selection, drag-and-drop reordering and each
// body's context menu.

#include "editor/app/systemeditor/SystemEditor.h"

#include "core/Log.h"
#include "editor/ActionRegistry.h"
#include "editor/EditorDraw.h"
#include "editor/EditorFonts.h"
#include "editor/app/systemeditor/BodyIcons.h"
#include "editor/app/systemeditor/SystemBodyEditorAPI.h"
#include "editor/app/systemeditor/SystemEditorViewport.h"
#include "galaxy/SystemBody.h"

#include <fmt/format.h>
#include <imgui.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace Editor;

// ---- outliner

void SystemEditor::DrawOutliner()
{
	ImGui::PushFont(GetFont("orvalline", 16));
	const std::string label = fmt::format("System: {}", m_system ? m_system->GetName() : std::string("<None>"));
	if (ImGui::Selectable(label.c_str(), m_selectedBody == nullptr))
		m_selectedBody = nullptr;
	ImGui::Spacing();

	if (m_system && m_system->GetRootBody()) {
		ImGui::BeginChild("OutlinerList");
		SystemBody *root = m_system->GetRootBody();
		if (DrawOutlinerEntry(root, true)) {
			// Walks the tree without recursion. Each stack entry pairs an open node with the index
			// of its next child, and stands for one pushed tree level, so dropping an entry must
			// go with exactly one TreePop.
			std::vector<std::pair<SystemBody *, size_t>> stack { { root, 0 } };
			while (!stack.empty()) {
				auto &[body, next] = stack.back();
				if (next >= body->GetChildren().size()) {
					stack.pop_back();
					ImGui::TreePop();
					continue;
				}
				// The index advances before the push below, since growing the vector can
				// invalidate the references body and next.
				SystemBody *child = body->GetChildren()[next++];
				if (DrawOutlinerEntry(child, false))
					stack.emplace_back(child, 0);
			}
		}
		ImGui::EndChild();
	}
	ImGui::PopFont();
}

bool SystemEditor::DrawOutlinerEntry(SystemBody *body, bool isRoot)
{
	// Dear ImGui hashes only the part from ### on, so renaming a body keeps its node's identity
	// and open state.
	const std::string label = fmt::format("{} {}###{:x}", Draw::GetBodyIcon(body), body->name, uintptr_t(body));
	ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_SpanFullWidth | ImGuiTreeNodeFlags_FramePadding |
		ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_DefaultOpen;
	const bool hasChildren = !body->GetChildren().empty();
	// A leaf still reports itself open but pushes no level, which is why the return value also
	// requires children: the caller would otherwise pop a level that was never pushed.
	if (!hasChildren)
		flags |= ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen;
	if (body == m_selectedBody)
		flags |= ImGuiTreeNodeFlags_Selected;

	const bool open = ImGui::TreeNodeEx(label.c_str(), flags);
	if (body == m_selectedBody)
		ImGui::SetItemDefaultFocus();
	// These queries refer to the last item submitted, so they must directly follow the tree node.
	const bool activated = ImGui::IsItemActivated();
	const bool doubleClicked = ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);

	if (!isRoot)
		HandleOutlinerDragDrop(body);

	if (activated) {
		if (m_viewport)
			m_viewport->SelectBody(body);
		SetSelectedBody(body);
	}
	if (doubleClicked)
		CenterOnBody(body);

	DrawBodyContextMenu(body);
	return open && hasChildren;
}

void SystemEditor::HandleOutlinerDragDrop(SystemBody *body)
{
	SystemBody *dropped = nullptr;
	const int where = Draw::ReorderDropTarget("SystemBody", 0, &body, &dropped, sizeof(SystemBody *));
	if (where == 0 || !dropped || dropped == body)
		return;
	// Code 2 drops onto the body and makes the dropped one its first child. Otherwise it becomes a
	// sibling: for a body at index 3, code 1 asks for index 3 and the remaining code for 4.
	if (where == 2) {
		RequestMoveBody(dropped, body, 0);
	} else {
		SystemBody *parent = body->GetParent();
		const size_t index = SystemBody::EditorAPI::GetIndexInParent(body);
		RequestMoveBody(dropped, parent, where == 1 ? index : index + 1);
	}
}

bool SystemEditor::RequestMoveBody(SystemBody *body, SystemBody *parent, size_t index)
{
	// The root has no parent and therefore can't be moved.
	if (!body || !parent || !m_system || !body->GetParent())
		return false;
	// A body cannot become a child of itself or of anything below it: the subtree would be cut
	// off the tree and lost.
	if (SystemBody::EditorAPI::IsSelfOrDescendant(parent, body)) {
		Log::Warning("Cannot move {} into its own subtree.", body->name);
		return false;
	}
	// The move is only recorded here, because the outliner may still be walking the child lists. A
	// later request replaces an earlier one.
	m_bodyRequest = BodyRequest();
	m_bodyRequest.kind = BodyRequest::Kind::Move;
	m_bodyRequest.body = body;
	m_bodyRequest.parent = parent;
	m_bodyRequest.index = index;
	return true;
}

void SystemEditor::DrawBodyContextMenu(SystemBody *body)
{
	if (!ImGui::BeginPopupContextItem())
		return;
	ImGui::PushFont(GetFont("orvalline", 15));
	// The menu's actions apply to the body under the menu, which need not be the selected one;
	// afterwards the target returns to the selection.
	m_actionBody = body;
	if (const ActionGroup *group = m_actions->GetGroup("Edit.Body"))
		m_actions->DrawMenu(const_cast<ActionGroup *>(group), false);
	m_actionBody = m_selectedBody;
	ImGui::PopFont();
	ImGui::EndPopup();
}
