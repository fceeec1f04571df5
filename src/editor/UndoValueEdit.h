#pragma once
// Value widgets under undo. Some widgets change their value in the very frame they become active
// (a slider jumps to the clicked position), so the value is taken before the widget is drawn and
// that earlier value is what the step restores.

#include "editor/EditorDraw.h"
#include "editor/UndoStepTypes.h"

#include <utility>

namespace Editor {

	// Draws the widget (a callable returning whether it changed the value) followed by the undo
	// helper of entryName; on activation records a step that restores the value from before.
	template <typename T, typename Widget>
	bool UndoValueEdit(const char *entryName, UndoSystem *undo, T *field, Widget &&widget)
	{
		const T before = *field;
		const bool changed = widget();
		if (Draw::UndoHelper(entryName, undo)) {
			T now = *field;
			*field = before;
			undo->AddStep<UndoSingleValueStep<T>>(field, now);
		}
		return changed;
	}

	// The same with a closure run after every undo and redo (to recompute derived values).
	template <typename T, typename Widget, typename F>
	bool UndoValueEditClosure(const char *entryName, UndoSystem *undo, T *field, F closure, Widget &&widget)
	{
		const T before = *field;
		const bool changed = widget();
		if (Draw::UndoHelper(entryName, undo)) {
			T now = *field;
			*field = before;
			undo->AddStep<UndoClosure<F, T>>(field, now, std::move(closure));
		}
		return changed;
	}

} // namespace Editor
