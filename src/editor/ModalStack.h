#pragma once
// The editor's stack of modal dialogs, bottom first. Every mode may push one; the application
// updates the stack once per frame, inside the UI frame: closed dialogs are dropped, the rest are
// drawn bottom to top so the newest one lies over the others.

#include "core/RefCounted.h"
#include "editor/Modal.h"

#include <vector>

namespace Editor {

	class ModalStack {
	public:
		// Holds one reference until the dialog is ready (shown and closed again).
		void Push(RefCountedPtr<Modal> modal);
		// Drops every ready dialog (from the top down, those above moving down), then draws the
		// others from the bottom up.
		void Update();
		void Clear() { m_modals.clear(); }

		bool Empty() const { return m_modals.empty(); }
		size_t Size() const { return m_modals.size(); }
		Modal *Top() const { return m_modals.empty() ? nullptr : m_modals.back().Get(); }
		const std::vector<RefCountedPtr<Modal>> &GetModals() const { return m_modals; }

	private:
		std::vector<RefCountedPtr<Modal>> m_modals;
	};

} // namespace Editor
