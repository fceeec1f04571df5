#pragma once
// Picks a system of the galaxy, by sector and index, as the start of a new custom system: load it
// as a template, or start an empty system at the first free index of the sector.

#include "editor/Modal.h"

class SystemPath;

namespace Editor {

	class SystemEditor;

	class NewSystemModal : public Modal {
	public:
		// path belongs to the editor and is edited in place.
		NewSystemModal(EditorApp *app, SystemEditor *editor, SystemPath *path) :
			Modal(app, "New System from Galaxy", true), m_editor(editor), m_path(path) {}
		void Draw() override;

	protected:
		void DrawContents() override;

	private:
		SystemEditor *m_editor;
		SystemPath *m_path;
	};

} // namespace Editor
