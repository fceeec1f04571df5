/*
 * Makes structural edits reversible by letting each swap reverse the one before it, with the held
 * pointers recording which way comes next. The marker steps leave swapping empty and run their
 * operation in one direction only.
 */
#include "editor/app/systemeditor/SystemEditorUndo.h"

#include "editor/app/systemeditor/StarSystemEditorAPI.h"
#include "editor/app/systemeditor/SystemBodyEditorAPI.h"

namespace Editor::SystemEditorUndo {

	void SystemBodiesStep::Undo()
	{
		if (!m_onRedo)
			m_operation(m_system);
	}

	void SystemBodiesStep::Redo()
	{
		if (m_onRedo)
			m_operation(m_system);
	}

	ReorderStarSystemBodies::ReorderStarSystemBodies(StarSystem *system, bool onRedo) :
		SystemBodiesStep(system, onRedo, &StarSystem::EditorAPI::ReorderBodyIndex) {}

	SortStarSystemBodies::SortStarSystemBodies(StarSystem *system, bool onRedo) :
		SystemBodiesStep(system, onRedo, &StarSystem::EditorAPI::ReorderBodyHierarchy) {}

	ManageStarSystemBody::ManageStarSystemBody(StarSystem *system, SystemBody *addBody, SystemBody *removeBody, bool apply) :
		m_system(system), m_addBody(addBody), m_removeBody(removeBody)
	{
		if (apply)
			Swap();
	}

	void ManageStarSystemBody::Swap()
	{
		if (m_addBody)
			StarSystem::EditorAPI::AddBody(m_system, m_addBody.Get());
		if (m_removeBody)
			StarSystem::EditorAPI::RemoveBody(m_system, m_removeBody.Get());
		// Exchanging the roles turns the next call around: a body just added is now the one to
		// remove.
		std::swap(m_addBody, m_removeBody);
	}

	void AddRemoveChildBody::Swap()
	{
		// A held child means the next swap inserts it; an empty pointer means it takes out
		// whatever sits at m_index.
		if (m_child) {
			SystemBody::EditorAPI::AddChild(m_parent, m_child.Get(), m_index);
			m_child.Reset();
		} else {
			m_child.Reset(SystemBody::EditorAPI::RemoveChild(m_parent, m_index));
		}
	}

} // namespace Editor::SystemEditorUndo
