#pragma once
// The system editor's operations on a star system as a whole: its body list, the numbering and
// order of its bodies, its star list, new bodies, and the panes that edit the system's own values.
//
// Body numbers follow a pre-order walk of the body tree (root 0) and the body list stays sorted by
// them; every operation that changes the tree's shape is followed, by its caller, by
// ReorderBodyIndex.

#include "galaxy/StarSystem.h"

class FactionsDatabase;
class Random;

namespace Editor {
	class UndoSystem;
	struct CustomSystemInfo;
} // namespace Editor

class StarSystem::EditorAPI {
public:
	// Detaches the system from the galaxy's star-system cache: the cache hands out a fresh copy for
	// its path afterwards, and edits of this object reach no one else.
	static void RemoveFromCache(StarSystem *system);

	// A body with default parameters, appended to the body list; not linked into the tree.
	static SystemBody *NewBody(StarSystem *system);
	// A body generated in orbit around parent, to become its child number index (the caller links
	// it); none when no orbit fits between its neighbours. The body is in the body list.
	static SystemBody *NewBodyAround(StarSystem *system, Random &random, SystemBody *parent, size_t index);

	// index -1: at the end.
	static void AddBody(StarSystem *system, SystemBody *body, size_t index = size_t(-1));
	// Removes the first occurrence; nothing when absent.
	static void RemoveBody(StarSystem *system, SystemBody *body);

	// Numbers the bodies in pre-order from the root and sorts the body list by number.
	static void ReorderBodyIndex(StarSystem *system);
	// Sorts every body's children and the body list by body number (after undoing a sort).
	static void ReorderBodyHierarchy(StarSystem *system);
	// Sorts every body's children by semi-major axis, renumbering, with undo steps in the caller's
	// open entry.
	static void SortBodyHierarchy(StarSystem *system, Editor::UndoSystem *undo);
	// The star list and count from the stars of the body tree.
	static void RebuildStarList(StarSystem *system);

	// Panes of the "Properties" window for the system itself.
	static void EditName(StarSystem *system, Random &random, Editor::UndoSystem *undo);
	static void EditProperties(StarSystem *system, Editor::CustomSystemInfo &info, FactionsDatabase *factions,
		Editor::UndoSystem *undo);
};
