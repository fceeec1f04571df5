#pragma once
// Picks a system of the galaxy, by sector and index, as the start of a new custom system: load it
// as a template, or start an empty system at the first free index of the sector.

#include "core/RefCounted.h"
#include "editor/Modal.h"

#include <functional>

class Galaxy;
class SystemPath;

namespace Editor {

	class NewSystemModal : public Modal {
	public:
		// What the dialog asks of the editor that opened it, each with the chosen path.
		struct Callbacks {
			// "New System": an empty system at the sector's first free index.
			std::function<void(const SystemPath &)> newSystem;
			// "Edit Selected" or a double click: the galaxy's system as a template.
			std::function<void(const SystemPath &)> loadSystemFromGalaxy;
		};

		// The sectors are read from galaxy; path belongs to the editor and is edited in place.
		NewSystemModal(EditorApp *app, RefCountedPtr<Galaxy> galaxy, SystemPath *path, Callbacks callbacks);
		~NewSystemModal() override;
		void Draw() override;

	protected:
		void DrawContents() override;

	private:
		RefCountedPtr<Galaxy> m_galaxy;
		SystemPath *m_path;
		Callbacks m_callbacks;
	};

} // namespace Editor
