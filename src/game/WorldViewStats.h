#pragma once
// The performance window's "WorldView Stats" tab: where the player's ship is and in which frame,
// the terrain debug switches and, while the sector view is current, the two dumps of the system
// selected there. The game installs it in the performance window for as long as it runs.

#include "core/Seam.h"

#include <string>

class Galaxy;
class SystemPath;

namespace FileSystem {
	class FileSourceFS;
}

namespace WorldViewStats {

	// The tab shows while a game runs and the player is not in hyperspace.
	bool Available();
	void Draw();

	// The sector view's selected system, false unless the sector view is the current view; the
	// dump buttons show only then. Filled by the game's start-up.
	extern Seam<bool(SystemPath &selected)> selectedSystem;

	// The system's full debug dump into the log. False, with a warning naming the path, when
	// the galaxy has no system there.
	bool DumpSystem(Galaxy &galaxy, const SystemPath &path);
	// The system's custom-system JSON, indented with one tab per level, written atomically to
	// "<system name>.json" (the name made fit for a file name) in folder. False when the system
	// cannot be had or the file cannot be written; nothing is left behind then.
	bool DumpSystemEditorJson(Galaxy &galaxy, const SystemPath &path, FileSystem::FileSourceFS &folder,
		std::string &fileName);

} // namespace WorldViewStats
