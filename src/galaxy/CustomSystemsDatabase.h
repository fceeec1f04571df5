#pragma once
// The hand-made star systems of one galaxy, grouped by sector. Sector generation reads it, also on
// worker threads, after it was filled on the main thread by Load, which runs every ".lua" builder
// script below the folder and reads every ".json" file there.
//
// Builder scripts run code, so only those of the installed data folder run: the file must come
// from a trusted directory source of the game data and, with links resolved, lie inside its root.
// A script of a mod or of the user's data is skipped with a warning naming it.

#include "galaxy/CustomSystem.h"
#include "core/Json.h"
#include "galaxy/SystemPath.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Galaxy;
struct lua_State;

class CustomSystemsDatabase {
public:
	using SystemList = std::vector<const CustomSystem *>;

	CustomSystemsDatabase(Galaxy *galaxy, const std::string &folder) : m_galaxy(galaxy), m_folder(folder) {}
	CustomSystemsDatabase(const CustomSystemsDatabase &) = delete;
	CustomSystemsDatabase &operator=(const CustomSystemsDatabase &) = delete;

	void Load();

	// One system from a custom-system document, kept by the database. Null, with a warning naming
	// the file and the fault, when the document is malformed (wrong types, missing keys, links that
	// do not form a tree, unknown type names, a zero aspect ratio, an orbit inside its parent).
	const CustomSystem *LoadSystemFromJSON(std::string_view fileName, const Json &doc);
	// The same, for the caller to keep.
	std::unique_ptr<CustomSystem> ReadSystemFromJSON(std::string_view fileName, const Json &doc) const;

	// The systems of a sector in the order they were added; empty for a sector without any.
	const SystemList &GetCustomSystemsForSector(int32_t x, int32_t y, int32_t z) const;

	// Main thread, before generation. A system that does not override a random one gets the next
	// index of its sector.
	const CustomSystem *AddCustomSystem(std::unique_ptr<CustomSystem> system);

	// A fresh state for builder scripts: the sandbox, "Vector3", "fixed", "Constants", the globals
	// "f" and "v", and the classes "CustomSystem" and "CustomSystemBody". The caller closes it.
	static lua_State *CreateLuaState();
	// Runs one builder script (a path of the game data) and returns the system it added last, or
	// null: nothing added, the script failed (logged with its message), or the file is not one of
	// the installed data folder (logged naming the path).
	const CustomSystem *LoadSystemFromLuaScript(const std::string &path);
	// The database whose scripts are running (main thread, during Load and LoadSystemFromLuaScript).
	static CustomSystemsDatabase *Running();

	Galaxy *GetGalaxy() const { return m_galaxy; }
	const std::string &GetFolder() const { return m_folder; }

private:
	// Runs the script in state l unless it is outside the installed data; false with a log line.
	bool RunScript(lua_State *l, const std::string &path);
	void LoadLuaScripts();

	Galaxy *m_galaxy;
	const CustomSystem *m_lastAdded = nullptr;
	std::string m_folder;
	std::vector<std::unique_ptr<CustomSystem>> m_owned;
	std::map<SystemPath, SystemList, SystemPath::LessSectorOnly> m_sectorMap;
};
