#pragma once
// The system editor's operations on one body: its place among its parent's children, its default
// name, and the panes of the "Properties" window that edit its values under undo.

#include "galaxy/SystemBody.h"

class LuaNameGen;
class Random;

namespace Editor {
	class UndoSystem;
}

class SystemBody::EditorAPI {
public:
	// Inserts child among parent's children at index (-1: at the end) and makes parent its parent.
	static void AddChild(SystemBody *parent, SystemBody *child, size_t index = size_t(-1));
	// Takes the child at index (-1: the last one) out of parent's children and clears its parent;
	// null when there is no such child.
	static SystemBody *RemoveChild(SystemBody *parent, size_t index = size_t(-1));
	// The body's position among its parent's children; -1 without a parent or when not among them.
	static size_t GetIndexInParent(const SystemBody *body);
	// True when body is ancestor itself or lies below it.
	static bool IsSelfOrDescendant(const SystemBody *body, const SystemBody *ancestor);
	static void SetBodyIndex(SystemBody *body, uint32_t index) { body->m_path.bodyIndex = index; }
	static SystemPath &GetPathForEdit(SystemBody *body) { return body->m_path; }

	// The name a body gets from its parent and its place among its siblings.
	static void GenerateDefaultName(SystemBody *body);

	// Physics derived from the edited values: the atmosphere, and the masses of the barycentres
	// above the body.
	static void UpdateBodyPhysics(SystemBody *body);

	static void EditName(SystemBody *body, Random &random, LuaNameGen *nameGen, Editor::UndoSystem *undo);
	static void EditProperties(SystemBody *body, Random &random, Editor::UndoSystem *undo);
	static void EditOrbitalParameters(SystemBody *body, Editor::UndoSystem *undo);
	static void EditStarportProperties(SystemBody *body, Editor::UndoSystem *undo);
	static void EditEconomicProperties(SystemBody *body, Editor::UndoSystem *undo);
	static void GenerateBodyStats(SystemBody *body, Random &random, Editor::UndoSystem *undo);
};
