#pragma once
// The undo history of an editor: named entries of steps on an undo and a redo stack.
//
// BeginEntry/EndEntry nest so that one user action made of several recorded changes is one entry;
// an entry whose steps changed nothing is dropped when its outermost EndEntry comes. The state hash
// identifies which entries are applied, so an owner can tell whether the data is as last saved.

#include "editor/UndoEntry.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace Editor {

	class UndoSystem {
	public:
		static constexpr uint64_t kHashSeed = 0x8cd65798ee2172c0ull;

		UndoSystem() = default;
		~UndoSystem();
		UndoSystem(const UndoSystem &) = delete;
		UndoSystem &operator=(const UndoSystem &) = delete;

		void BeginEntry(std::string_view name);
		// Appends a step to the open entry. With no entry open the step is logged and discarded.
		void AddUndoStep(std::unique_ptr<UndoStep> step);
		template <typename T, typename... Args>
		T *AddStep(Args &&...args)
		{
			if (!m_openEntry) {
				AddUndoStep(nullptr);
				return nullptr;
			}
			auto step = std::make_unique<T>(std::forward<Args>(args)...);
			T *raw = step.get();
			AddUndoStep(std::move(step));
			return raw;
		}
		void EndEntry();
		// Undoes and drops every step of the open entry; the entry stays open.
		void ResetEntry();

		void Undo();
		void Redo();
		void Clear();

		size_t GetNumEntries() const { return m_undoStack.size() + m_redoStack.size(); }
		size_t GetCurrentIndex() const { return m_undoStack.size(); }
		// Timeline order: applied entries bottom first, then the undone ones, next redo first.
		const UndoEntry *GetEntry(size_t index) const;
		uint64_t GetStateHash() const;
		uint64_t GetEntryDepth() const { return m_depth; }
		const UndoEntry *GetOpenEntry() const { return m_openEntry.get(); }

	private:
		static void ClearStack(std::vector<std::unique_ptr<UndoEntry>> &stack);

		std::vector<std::unique_ptr<UndoEntry>> m_undoStack;
		std::vector<std::unique_ptr<UndoEntry>> m_redoStack;
		std::unique_ptr<UndoEntry> m_openEntry;
		uint64_t m_depth = 0;
		uint64_t m_counter = 0;
	};

} // namespace Editor
