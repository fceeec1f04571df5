#pragma once
// One recorded change of one piece of data. A step holds a stored state and exchanges it with the
// live state: undoing and redoing are both that exchange unless a step needs them to differ.

namespace Editor {

	class UndoStep {
	public:
		virtual ~UndoStep() = default;
		virtual void Undo() { Swap(); }
		virtual void Redo() { Swap(); }
		virtual void Swap() = 0;
		// Whether the live state differs from the stored one; an entry of unchanged steps is dropped.
		virtual bool HasChanged() const = 0;
	};

} // namespace Editor
