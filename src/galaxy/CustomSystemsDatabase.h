#pragma once
// The hand-made star systems of one galaxy, grouped by sector. Sector generation reads it, also on
// worker threads, after it was filled on the main thread by Load, which runs every ".lua" builder
// script below the folder, then reads the ".json" files (any letter case) directly in the folder,
// below its "factions", below its "custom" and, holding several systems each, below its
// "partial". A later system of an earlier one's name replaces it.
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

	CustomSystemsDatabase(Galaxy *galaxy, const std::string &folder) :
		m_galaxy(galaxy), m_folder(folder) {}
	CustomSystemsDatabase(const CustomSystemsDatabase &) = delete;
	CustomSystemsDatabase &operator=(const CustomSystemsDatabase &) = delete;

	void Load();

	// One system from a custom-system document, added to the database (AddCustomSystem). Null, with
	// a warning naming the file and the fault, when the document is malformed (wrong types, missing
	// keys, numbers out of their range, links that do not form a tree or nest deeper than
	// kMaxCustomBodyDepth, unknown type names, a zero aspect ratio, an orbit inside its parent);
	// null as well when the database dropped it. A faction named before the factions are loaded
	// is given to the system when a faction of that name is added.
	const CustomSystem *LoadSystemFromJSON(std::string_view fileName, const Json &doc);
	// The same read, for the caller to keep; its faction is left unresolved when the factions are
	// not loaded yet.
	std::unique_ptr<CustomSystem> ReadSystemFromJSON(std::string_view fileName, const Json &doc) const;
	// Every system of a document of several: the elements of an array, the member values of an
	// object, the value itself otherwise; each element that is an object is read and added as by
	// LoadSystemFromJSON. Returns how many were added.
	size_t LoadSystemsFromJSON(std::string_view fileName, const Json &doc);

	// The systems of a sector in the order they were added; empty for a sector without any.
	const SystemList &GetCustomSystemsForSector(int32_t x, int32_t y, int32_t z) const;

	// Main thread, before generation. A system that does not override a random one gets the next
	// index of its sector. A system named like one already in its sector replaces it in its place
	// and with its index; when it has no bodies it is dropped instead (null) and the earlier one
	// stays.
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
	// The JSON files directly in folder, or in it and below it.
	void LoadJsonFiles(const std::string &folder, bool recurse, bool several);
	void WithdrawFromFactions(const CustomSystem *system);

	Galaxy *m_galaxy;
	const CustomSystem *m_lastAdded = nullptr;
	std::string m_folder;
	std::vector<std::unique_ptr<CustomSystem>> m_owned;
	std::map<SystemPath, SystemList, SystemPath::LessSectorOnly> m_sectorMap;
};
