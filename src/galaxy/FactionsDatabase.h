#pragma once
// The factions of one galaxy. Sector and star-system generation ask it, also on worker threads,
// whether a system is a faction's home and which faction claims a system; both only read data
// filled on the main thread before generation starts.
//
// Loading the faction scripts is not part of this library yet: the database starts empty, with
// only the no-faction answer, and factions are added through Add.

#include "galaxy/Faction.h"
#include "galaxy/SystemPath.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class Galaxy;
class Sector;

class FactionsDatabase {
public:
	FactionsDatabase(Galaxy *galaxy, const std::string &folder);
	~FactionsDatabase();
	FactionsDatabase(const FactionsDatabase &) = delete;
	FactionsDatabase &operator=(const FactionsDatabase &) = delete;

	void Init(); // main thread
	bool IsLoaded() const { return m_loaded; }

	// Main thread, before generation: the database owns the faction.
	void Add(std::unique_ptr<Faction> faction);
	size_t GetNumFactions() const { return m_factions.size(); }
	Faction *GetFaction(size_t index) const { return m_factions[index].get(); }
	Faction *GetNoFaction() { return &m_noFaction; }

	// The sector, x, y, z and system index equal a faction's homeworld.
	bool IsHomeSystem(const SystemPath &path) const;
	// Never null: the no-faction faction when none applies.
	Faction *GetNearestClaimant(const SystemPath &recordPath);

	// The home sectors of the factions with a homeworld, held while the caches are filled.
	void FindHomeSectors();
	void DropHomeSectors();

	const std::string &GetFolder() const { return m_folder; }

private:
	Galaxy *m_galaxy;
	std::string m_folder;
	Faction m_noFaction;
	std::vector<std::unique_ptr<Faction>> m_factions;
	std::set<SystemPath, SystemPath::LessFull> m_homeSystems;
	std::vector<Sector *> m_homeSectors; // one reference each
	bool m_loaded = false;
};
