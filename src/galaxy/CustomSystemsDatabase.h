#pragma once
// The hand-made star systems of one galaxy, grouped by sector. Sector generation reads it, also on
// worker threads, after it was filled on the main thread.
//
// Reading the "systems" folder is not part of this library yet: Load finds nothing, and systems
// are entered through AddCustomSystem.

#include "galaxy/CustomSystem.h"
#include "galaxy/SystemPath.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class Galaxy;

class CustomSystemsDatabase {
public:
	using SystemList = std::vector<const CustomSystem *>;

	CustomSystemsDatabase(Galaxy *galaxy, const std::string &folder) : m_galaxy(galaxy), m_folder(folder) {}
	CustomSystemsDatabase(const CustomSystemsDatabase &) = delete;
	CustomSystemsDatabase &operator=(const CustomSystemsDatabase &) = delete;

	void Load() {}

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
