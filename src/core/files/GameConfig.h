#pragma once
// The game's configuration: "config.ini" in the user folder over the built-in defaults, with
// start-up overrides winning over both. An override is a value like any other once set: the next
// save (of whichever owner) writes it to the file, where it then stays. Every default lives in
// the section "" (the top of the file, before any header); other sections of the file (input
// bindings, joysticks, mod switches) are loaded and saved with it. Nothing is saved until an
// owner calls Save.

#include "core/IniConfig.h"

#include <map>
#include <string>

class GameConfig : public IniConfig {
public:
	using OverrideMap = std::map<std::string, std::string>;

	explicit GameConfig(const OverrideMap &overrides = OverrideMap());
	// The same over another file: for tools and tests that keep their settings elsewhere.
	GameConfig(FileSystem::FileSourceFS &source, const std::string &path, const OverrideMap &overrides = OverrideMap());

private:
	void Load(FileSystem::FileSourceFS &source, const std::string &path, const OverrideMap &overrides);
};
