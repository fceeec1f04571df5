#pragma once
// Asks whether to save the edited file before a file action replaces it.

#include "editor/Modal.h"

namespace Editor {

	class UnsavedFileModal : public Modal {
	public:
		enum Result : int {
			RESULT_None = 0, // closed with the close button
			RESULT_No = 1,
			RESULT_Yes = 2,
		};

		explicit UnsavedFileModal(EditorApp *app) :
			Modal(app, "Unsaved Changes", true) {}
		Result GetResult() const { return m_result; }

	protected:
		void DrawContents() override;

	private:
		Result m_result = RESULT_None;
	};

} // namespace Editor
