// The system editor's structural edits (add, delete, move, sort), carried out after the frame's
// interface as one undo entry each.

#include "editor/app/systemeditor/SystemEditor.h"

#include "core/Log.h"
#include "editor/UndoSystem.h"
#include "editor/app/systemeditor/StarSystemEditorAPI.h"
#include "editor/app/systemeditor/SystemBodyEditorAPI.h"
#include "editor/app/systemeditor/SystemEditorUndo.h"
#include "galaxy/SystemBody.h"

#include <vector>

using namespace Editor;

// ---- body requests

void SystemEditor::HandleBodyRequest()
{
	// The request is copied and reset before anything runs, so a refused edit, or one with no
	// system loaded, is dropped instead of coming back next frame.
	const BodyRequest request = m_bodyRequest;
	m_bodyRequest = BodyRequest();
	if (request.kind == BodyRequest::Kind::None || !m_system)
		return;
	using namespace SystemEditorUndo;
	StarSystem *system = m_system.Get();

	switch (request.kind) {
	case BodyRequest::Kind::Add: {
		SystemBody *body = nullptr;
		if (request.parent) {
			body = StarSystem::EditorAPI::NewBodyAround(system, m_random, request.parent, request.index);
			if (!body) {
				Log::Error("Body parameters could not be automatically generated for the new body.");
				body = StarSystem::EditorAPI::NewBody(system);
			}
		} else {
			body = StarSystem::EditorAPI::NewBody(system);
		}
		// Without a requested parent the body goes under the root. If there is no root either, the
		// entry holds no child step.
		SystemBody *parent = request.parent ? request.parent : system->GetRootBody();
		m_undo->BeginEntry("Add Body");
		// Add, delete and move each put one reorder step before the tree changes and one after
		// ReorderBodyIndex.
		m_undo->AddStep<ReorderStarSystemBodies>(system, false);
		m_undo->AddStep<ManageStarSystemBody>(system, nullptr, body, false);
		if (parent)
			m_undo->AddStep<AddRemoveChildBody>(parent, body, request.index)->Swap();
		StarSystem::EditorAPI::ReorderBodyIndex(system);
		m_undo->AddStep<ReorderStarSystemBodies>(system, true);
		m_undo->AddStep<UndoSetSelection>(this, body);
		m_undo->EndEntry();
		SystemBody::EditorAPI::GenerateDefaultName(body);
		break;
	}
	case BodyRequest::Kind::Delete: {
		if (!request.body || !request.body->GetParent())
			break;
		std::vector<SystemBody *> bodies { request.body };
		// Collects the subtree breadth first: A with children B and C, and D under B, gives A, B,
		// C, D. The loop counts by index because push_back may reallocate the vector.
		for (size_t i = 0; i < bodies.size(); i++)
			for (SystemBody *child : bodies[i]->GetChildren())
				bodies.push_back(child);
		m_undo->BeginEntry("Delete Body");
		m_undo->AddStep<ReorderStarSystemBodies>(system, false);
		// Backwards, here D, C, B, A, so each body is unlinked while its parent is still in place
		// and its index can still be read.
		for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) {
			SystemBody *body = *it;
			m_undo->AddStep<AddRemoveChildBody>(body->GetParent(), nullptr, SystemBody::EditorAPI::GetIndexInParent(body))->Swap();
			m_undo->AddStep<ManageStarSystemBody>(system, nullptr, body, true);
		}
		StarSystem::EditorAPI::ReorderBodyIndex(system);
		m_undo->AddStep<ReorderStarSystemBodies>(system, true);
		m_undo->AddStep<UndoSetSelection>(this, nullptr);
		m_undo->EndEntry();
		// The action body may have been the deleted one or part of its subtree.
		if (!IsInTree(m_actionBody))
			m_actionBody = nullptr;
		break;
	}
	case BodyRequest::Kind::Move: {
		SystemBody *body = request.body;
		SystemBody *oldParent = body ? body->GetParent() : nullptr;
		if (!oldParent || !request.parent || SystemBody::EditorAPI::IsSelfOrDescendant(request.parent, body))
			break;
		const size_t old = SystemBody::EditorAPI::GetIndexInParent(body);
		size_t index = request.index;
		// The index was counted with the body still in the list. Moving A from 0 to 3 in A, B, C,
		// D means before D, which is place 2 once A is taken out.
		if (request.parent == oldParent && index > old)
			--index;
		m_undo->BeginEntry("Reorder Body");
		m_undo->AddStep<ReorderStarSystemBodies>(system, false);
		m_undo->AddStep<AddRemoveChildBody>(oldParent, nullptr, old)->Swap();
		m_undo->AddStep<AddRemoveChildBody>(request.parent, body, index)->Swap();
		StarSystem::EditorAPI::ReorderBodyIndex(system);
		m_undo->AddStep<ReorderStarSystemBodies>(system, true);
		m_undo->EndEntry();
		break;
	}
	case BodyRequest::Kind::Sort:
		m_undo->BeginEntry("Sort by Semi-Major Axis");
		// The sort receives the undo system to add its steps to the open entry.
		StarSystem::EditorAPI::SortBodyHierarchy(system, m_undo.get());
		m_undo->EndEntry();
		break;
	default: break;
	}
}
