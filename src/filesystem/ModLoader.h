#pragma once
// Mods: directories and zip archives in the folder "mods" of the user folder. Every enabled mod
// is put in front of the game data union, so its files hide those of the user data and the
// installed data, and a mod later in the load order hides the earlier ones.
//
// The configuration section "ModLoader" holds one key per mod name: its load-order number, or
// "disabled". Mods with equal numbers keep the order in which they were found (name order).

#include <memory>
#include <string>
#include <vector>

class IniConfig;

namespace FileSystem {
	class FileSource;
	class FileSourceFS;
	class FileSourceUnion;
} // namespace FileSystem

class ModLoader {
public:
	struct ModInfo {
		std::string name; // entry name in "mods", without ".zip" for an archive; the key in the section
		std::string path; // absolute path of the entry, for the log
		std::unique_ptr<FileSystem::FileSource> source;
		int loadOrder = 0; // smaller numbers enter the union first, so larger ones win
		bool enabled = true;
	};

	// Creates "mods" below the user folder (an existing folder stays as it is).
	static void Init();
	// Finds the mods, writes their state back to the section and prepends the enabled ones to the
	// game data union. Called once per run, after the configuration was read.
	static void LoadMods(IniConfig &config);
	// The same over any user folder and union (the forms above use FileSystem::userFiles and
	// FileSystem::gameDataFiles).
	static void Init(FileSystem::FileSourceFS &userFolder);
	static void LoadMods(IniConfig &config, FileSystem::FileSourceFS &userFolder, FileSystem::FileSourceUnion &target);
	// Sorts the mods by load order and stores each one's state in the section (in memory only).
	static void SaveModConfig(IniConfig &config);
	// Takes the mods out of the union and destroys them with their sources.
	static void UnloadMods();

	// Every mod found, enabled or not; in load order once SaveModConfig has run.
	static const std::vector<ModInfo> &GetMods();
};
