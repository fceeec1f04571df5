#pragma once
// Blocks the editor while a native file dialog is open; the editor closes it when the dialog ends.

#include "editor/Modal.h"

namespace Editor {

	class FileActionOpenModal : public Modal {
	public:
		explicit FileActionOpenModal(EditorApp *app) :
			Modal(app, "File Window Open", false) {}
		void Draw() override;

	protected:
		void DrawContents() override;
	};

} // namespace Editor
