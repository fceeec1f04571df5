#pragma once
// The galaxy settings "galaxy.ini" in the user folder: the distances (in sectors) within which
// systems are explored at the start of a game. Missing keys keep their defaults, and a missing
// file is written with them.

#include "core/IniConfig.h"

namespace FileSystem {
	class FileSourceFS;
}

class GalaxyConfig : public IniConfig {
public:
	GalaxyConfig(); // reads (and maybe writes) the file at once

	// Where "galaxy.ini" is read and written: the user folder unless set (tests use a scratch
	// folder). Main thread, before galaxies are made.
	static void SetFileSource(FileSystem::FileSourceFS *source);
};
