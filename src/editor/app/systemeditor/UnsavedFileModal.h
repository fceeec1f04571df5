#pragma once
// Asks whether to save the edited file before a file action replaces it.

#include "editor/Modal.h"

namespace Editor {

	class UnsavedFileModal : public Modal {
	public:
		enum class Result : int {
			None = 0, // closed with the close button
			No = 1,
			Yes = 2,
		};

		explicit UnsavedFileModal(EditorApp *app) :
			Modal(app, "Unsaved Changes", true) {}
		Result GetResult() const { return m_result; }

	protected:
		void DrawContents() override;

	private:
		Result m_result = Result::None;
	};

} // namespace Editor
