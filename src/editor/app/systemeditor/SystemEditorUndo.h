#pragma once
// Undo steps of structural edits of a star system: a body's place in the system's body list, a
// body's place among its parent's children, and the markers that restore the numbering and order
// of the bodies at either end of an entry. Each of them always counts as a change.

#include "core/RefCounted.h"
#include "editor/UndoStep.h"
#include "galaxy/StarSystem.h"
#include "galaxy/SystemBody.h"

namespace Editor::SystemEditorUndo {

	// Runs an operation on the system's bodies after the entry was undone (onRedo false) or
	// redone (onRedo true).
	class SystemBodiesStep : public UndoStep {
	public:
		void Undo() override;
		void Redo() override;
		void Swap() override {}
		bool HasChanged() const override { return true; }

	protected:
		using Operation = void (*)(StarSystem *);
		SystemBodiesStep(StarSystem *system, bool onRedo, Operation operation) :
			m_system(system), m_onRedo(onRedo), m_operation(operation) {}

	private:
		StarSystem *m_system;
		bool m_onRedo;
		Operation m_operation;
	};

	// Renumbers the bodies.
	class ReorderStarSystemBodies : public SystemBodiesStep {
	public:
		ReorderStarSystemBodies(StarSystem *system, bool onRedo);
	};

	// Restores the child order that the body numbers describe.
	class SortStarSystemBodies : public SystemBodiesStep {
	public:
		SortStarSystemBodies(StarSystem *system, bool onRedo);
	};

	// Puts a body into the system's body list or takes it out, holding it while it is out.
	class ManageStarSystemBody : public UndoStep {
	public:
		ManageStarSystemBody(StarSystem *system, SystemBody *addBody, SystemBody *removeBody, bool apply);
		void Swap() override;
		bool HasChanged() const override { return true; }

	private:
		StarSystem *m_system;
		RefCountedPtr<SystemBody> m_addBody;
		RefCountedPtr<SystemBody> m_removeBody;
	};

	// Inserts a held child into parent's children at index, or takes the child at index out and
	// holds it. The caller swaps once right after construction.
	class AddRemoveChildBody : public UndoStep {
	public:
		AddRemoveChildBody(SystemBody *parent, SystemBody *child, size_t index) :
			m_parent(parent), m_child(child), m_index(index) {}
		void Swap() override;
		bool HasChanged() const override { return true; }

	private:
		SystemBody *m_parent;
		RefCountedPtr<SystemBody> m_child;
		size_t m_index;
	};

} // namespace Editor::SystemEditorUndo
