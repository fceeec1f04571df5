#include "editor/ModalStack.h"

using namespace Editor;

void ModalStack::Push(RefCountedPtr<Modal> modal)
{
	if (modal)
		m_modals.push_back(std::move(modal));
}

void ModalStack::Update()
{
	for (size_t i = m_modals.size(); i-- > 0;)
		if (m_modals[i]->Ready()) {
			m_modals[i]->SetOver(nullptr);
			m_modals.erase(m_modals.begin() + i);
		}
	if (m_modals.empty())
		return;
	// Each dialog opens inside the one below it: ImGui keeps nested modal popups open together,
	// while one opened beside another would close it. Closing a lower dialog thus closes the
	// ones over it as well. A dialog pushed during the draw is linked and drawn from the next frame.
	const std::vector<RefCountedPtr<Modal>> modals = m_modals;
	for (size_t i = 0; i < modals.size(); ++i)
		modals[i]->SetOver(i + 1 < modals.size() ? modals[i + 1].Get() : nullptr);
	modals.front()->Draw();
}
