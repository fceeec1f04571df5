#pragma once
// PNG window dumps under "screenshots" in the user folder.

#include "graphics/ScreendumpState.h"

namespace Graphics {

	// Writes the dump, flipped so that its last row (the window's top) comes first, as a 24-bit
	// PNG named fileName inside "screenshots" (4-byte pixels lose their fourth byte). The file
	// is replaced atomically. True, and "Screenshot <relative path> saved" logged, only when the
	// PNG was written; a name that is absolute or climbs out of the folder, a dump that is not
	// 3 or 4 bytes per pixel or whose rows are shorter than its width, and a failed write are
	// logged and give false.
	bool WriteScreenshot(const ScreendumpState &sd, const char *fileName);

} // namespace Graphics
