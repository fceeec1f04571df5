#pragma once
// The hand-made star systems of one galaxy, grouped by sector. Sector generation reads it, also on
// worker threads, after it was filled on the main thread by Load, which reads every ".json" file
// below the folder.

#include "galaxy/CustomSystem.h"
#include "core/Json.h"
#include "galaxy/SystemPath.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Galaxy;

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

	Galaxy *GetGalaxy() const { return m_galaxy; }
	const std::string &GetFolder() const { return m_folder; }

private:
	Galaxy *m_galaxy;
	std::string m_folder;
	std::vector<std::unique_ptr<CustomSystem>> m_owned;
	std::map<SystemPath, SystemList, SystemPath::LessSectorOnly> m_sectorMap;
};
